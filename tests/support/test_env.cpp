/*
 * Runs child processes for the tests and keeps their files under TEST_WORK_DIR. The run functions
 * all end in run_in_environment, which forks, sends the child's output to capture files and reads
 * them back once it has exited. Fixture making, the ffprobe counts and the Ogg check build on
 * run_command and judge by its status. Capture files are removed after each run and a test's
 * directory is emptied on request, while fixtures stay for later runs.
 */
#include "test_env.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The process id separates concurrent test processes and the counter separates calls within one,
// as in 4242-0.out and 4242-1.err.
std::string temp_capture_path(const char *what) {
  static std::atomic<int> counter{0};
  fs::path dir = fs::path(TEST_WORK_DIR) / "capture";
  fs::create_directories(dir);
  return (dir / (std::to_string(getpid()) + "-" + std::to_string(counter++) + "." + what)).string();
}

}  // namespace

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

namespace {

run_result run_in_environment(const std::vector<std::string> &argv, const std::string &stdin_path,
                              const std::vector<std::string> &environment) {
  std::string out_path = temp_capture_path("out"), err_path = temp_capture_path("err");
  // Made before the fork: the child only calls what is safe after it.
  std::vector<std::string> entries = environment;
  // Inherited entries follow the added ones, so a first-match lookup such as glibc's getenv finds
  // the added value when a name occurs twice.
  for (char **entry = environ; *entry; ++entry) entries.emplace_back(*entry);
  std::vector<char *> envp;
  // Pointers are taken only once entries is complete, since growing the vector could move the
  // strings.
  for (std::string &entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 tells a failed redirection from 127, a failed exec. _exit leaves the parent's buffered
    // output and exit handlers alone in the child.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  run_result r;
  int wstatus = 0;
  // Waiting first means the child has finished writing before the captures are read. Death by
  // SIGKILL (9) gives 137; if fork or waitpid fails, status stays -1.
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid)
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return r;
}

}  // namespace

run_result run_command(const std::vector<std::string> &argv, const std::string &stdin_path) {
  return run_in_environment(argv, stdin_path, {});
}

run_result run_command_with_env(const std::vector<std::string> &argv,
                                const std::vector<std::string> &environment) {
  return run_in_environment(argv, "", environment);
}

run_result run_program_with_env(const std::vector<std::string> &args,
                                const std::vector<std::string> &environment) {
  std::vector<std::string> argv{BRINDLECASTER_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_in_environment(argv, "", environment);
}

run_result run_program(const std::vector<std::string> &args, const std::string &stdin_path) {
  std::vector<std::string> argv{BRINDLECASTER_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, stdin_path);
}

std::string parallel_threads(const std::string &usual) {
  const char *chosen = std::getenv("BRINDLECASTER_TEST_THREADS");
  // A variable set to nothing counts as unset.
  return chosen && *chosen ? chosen : usual;
}

std::string test_dir() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
  // Parameterized tests have slashes in their names; replacing them keeps one directory level, so
  // "Runs/Cut.Works/3" becomes "Runs_Cut.Works_3".
  for (auto &c : name)
    if (c == '/') c = '_';
  fs::path dir = fs::path(TEST_WORK_DIR) / "tests" / name;
  // A second call within the same test wipes what the first one's directory held.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string make_fixture(const std::string &name, const std::vector<std::string> &ffmpeg_args) {
  fs::path dir = fs::path(TEST_WORK_DIR) / "fixtures";
  fs::create_directories(dir);
  fs::path target = dir / name;
  // Reuse goes by name alone: changed arguments under an old name still return the old file.
  if (fs::exists(target)) return target.string();
  // Write under a unique name, then rename: concurrent makers never see a partial file.
  fs::path tmp = dir / (std::to_string(getpid()) + ".tmp." + name);
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error"};
  argv.insert(argv.end(), ffmpeg_args.begin(), ffmpeg_args.end());
  argv.push_back(tmp.string());
  run_result r = run_command(argv);
  if (r.status != 0) {
    ADD_FAILURE() << "ffmpeg could not make fixture " << name << ": " << r.err;
    // The failure is recorded without ending the test, and the returned path may not exist.
    return target.string();
  }
  // Both paths share a directory, so the rename replaces the target in one step.
  fs::rename(tmp, target);
  return target.string();
}

static long long ffprobe_count(const std::string &path, const char *select, const char *entry) {
  run_result r = run_command({"ffprobe", "-v", "error", "-select_streams", select, "-count_frames",
                              "-show_entries", entry, "-of", "default=nokey=1:noprint_wrappers=1",
                              path});
  if (r.status != 0 || r.out.empty()) return -1;
  // atoll reads the leading number and ignores the newline after it.
  return std::atoll(r.out.c_str());
}

long long ffprobe_count_frames(const std::string &path) {
  return ffprobe_count(path, "v:0", "stream=nb_read_frames");
}

long long ffprobe_count_audio_samples(const std::string &path) {
  // Sum of the decoded frames' sample counts.
  run_result r = run_command({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                              "frame=nb_samples", "-of", "default=nokey=1:noprint_wrappers=1", path});
  // A successful run without frames gives 0, so -1 stands for failure alone.
  if (r.status != 0) return -1;
  std::istringstream in(r.out);
  long long total = 0, n = 0;
  while (in >> n) total += n;
  return total;
}

bool oggz_validate(const std::string &path, std::string *report) {
  run_result r = run_command({"oggz-validate", path});
  // The report is filled on success too, with standard output ahead of standard error.
  if (report) *report = r.out + r.err;
  return r.status == 0;
}
