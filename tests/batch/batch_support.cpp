/*
 * Builds a small media collection, runs the installed batch tool on it and checks what the tool
 * leaves behind. The list of inputs drives both ends: `make_collection` creates a source file for
 * each entry, and `expect_report` later matches the report and the output tree against the same
 * entries in the same order. The tool can be run to completion or started in the background. A
 * second group of helpers reads the command examples out of docs/BATCH.md, so that tests can hold
 * the documentation against what really ran.
 */
#include "batch_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "json_validate.h"

namespace fs = std::filesystem;

namespace {

// One second of a test picture at 10 pictures a second, and of a tone.
const std::vector<std::string> PICTURES = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1"};
const std::vector<std::string> TONE = {"-f", "lavfi", "-i", "sine=frequency=440", "-t", "1"};

// Takes the first list by value, so the shared constants stay unchanged when arguments are
// appended.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The ffmpeg arguments of each input's fixture, by its name in the collection.
std::vector<std::string> fixture_arguments(const std::string &input) {
  const std::vector<std::string> film = joined(PICTURES, TONE);
  const std::map<std::string, std::vector<std::string>> arguments = {
      {"films/one.mkv", film},
      {"films/two.avi", joined(PICTURES, {"-c:v", "mpeg4"})},
      {"films/three.mp4", joined(film, {"-c:v", "mpeg4"})},
      {"films/four.webm", joined(PICTURES, {"-c:v", "libvpx", "-deadline", "realtime"})},
      {"music/a.wav", TONE},
      {"music/b.flac", TONE},
      {"music/c.mp3", TONE},
      {"music/d.ogg", joined(TONE, {"-c:a", "libvorbis"})},
      {"mixed/e.mpg", joined(film, {"-c:v", "mpeg2video"})},
      {"mixed/f.mov", joined(PICTURES, {"-c:v", "mjpeg"})},
      {"mixed/g.ogv", joined(film, {"-c:v", "libtheora", "-c:a", "libvorbis"})},
  };
  // Throws for an input without a recipe, so a new entry in the collection needs one here too,
  // unless its output is empty.
  return arguments.at(input);
}

// Bytes no media library can make sense of, the same in every run.
std::string random_bytes() {
  // The fixed seed makes the bytes repeatable.
  std::mt19937 generator(25);
  std::string bytes(4096, '\0');
  for (char &byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

// Goes up from tests/batch/batch_support.cpp to the root of the source tree, so this file cannot
// change its depth without changing the count.
std::string source_dir() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

// The lines of the fenced blocks of the document with this info string.
std::vector<std::vector<std::string>> blocks_of(const std::string &document, const std::string &info) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream in(document);
  for (std::string line; std::getline(in, line);) {
    // The opening fence must match the whole line: with the info string "sh", a fence marked
    // "shell" is passed over. The inner loop then consumes the lines up to the closing fence.
    if (line != "```" + info) continue;
    std::vector<std::string> block;
    while (std::getline(in, line) && line != "```") block.push_back(line);
    blocks.push_back(block);
  }
  return blocks;
}

bool starts_with(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The entries are sorted by input path. `expect_report` compares line by line, so a new entry has
// to go where the report will list it.
const std::vector<collection_entry> &twelve_inputs() {
  static const std::vector<collection_entry> entries = {
      {"films/four.webm", "films/four.ogv", content_kind::video},
      {"films/one.mkv", "films/one.ogv", content_kind::video},
      {"films/three.mp4", "films/three.ogv", content_kind::video},
      {"films/two.avi", "films/two.ogv", content_kind::video},
      {"mixed/e.mpg", "mixed/e.ogv", content_kind::video},
      {"mixed/f.mov", "mixed/f.ogv", content_kind::video},
      // An Ogg input keeps its name and gets the extension appended.
      {"mixed/g.ogv", "mixed/g.ogv.ogv", content_kind::video},
      {"mixed/noise.mp4", "", content_kind::none},
      {"music/a.wav", "music/a.oga", content_kind::sound},
      {"music/b.flac", "music/b.oga", content_kind::sound},
      {"music/c.mp3", "music/c.oga", content_kind::sound},
      {"music/d.ogg", "music/d.oga", content_kind::sound},
  };
  return entries;
}

void make_collection(const std::string &dir, const std::vector<collection_entry> &entries) {
  for (const collection_entry &entry : entries) {
    const fs::path target = fs::path(dir) / "collection" / entry.input;
    fs::create_directories(target.parent_path());
    // An empty output marks an input that must fail, so it gets noise instead of a fixture.
    if (entry.output.empty()) {
      write_file(target, random_bytes());
      continue;
    }
    // Flattens the path into a single file name: films/one.mkv becomes batch-films-one.mkv,
    // extension kept.
    std::string name = "batch-" + entry.input;
    for (char &c : name)
      if (c == '/') c = '-';
    // `copy_file` throws if the target exists, so each collection needs a fresh directory.
    fs::copy_file(make_fixture(name, fixture_arguments(entry.input)), target);
  }
}

std::string installed_bin_dir() { return std::string(BATCH_PREFIX) + "/bin"; }

std::string batch_tool() { return installed_bin_dir() + "/brindlecaster-batch"; }

// The tool's command line, run in dir with HOME dir/home.
static std::vector<std::string> batch_command(const std::string &dir, const std::vector<std::string> &args) {
  fs::create_directories(fs::path(dir) / "home");
  // env changes into `dir` before it starts the tool, which lets the tests pass relative paths
  // such as collection/. The separate HOME keeps the user's own settings out of the run.
  std::vector<std::string> argv{"env", "-C", dir, "HOME=" + dir + "/home", batch_tool()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

run_result run_batch(const std::string &dir, const std::vector<std::string> &args) {
  return run_command(batch_command(dir, args));
}

// Returns while the tool is still running. The caller has to wait for the process, and gets -1 if
// the fork failed. Output goes to batch.out and batch.err in `dir`.
pid_t start_batch(const std::string &dir, const std::vector<std::string> &args) {
  std::vector<std::string> argv = batch_command(dir, args);
  std::vector<char *> pointers;
  // execvp wants a null-terminated array of writable strings. The pointers refer into `argv`,
  // which must not change from here on.
  for (std::string &arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const std::string out = dir + "/batch.out", err = dir + "/batch.err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit codes follow the shell: 126 when the redirections could not be set up, 127 when the
    // program could not be started. _exit skips the test program's own exit handlers and buffered
    // output, which the child has inherited.
    if (in < 0 || out_fd < 0 || err_fd < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  return pid;
}

// Adds the quotes only and escapes nothing, so it suits texts without quotes, backslashes or
// control characters.
std::string quoted(const std::string &text) { return "\"" + text + "\""; }

std::vector<report_line> read_report(const std::string &path) {
  std::vector<report_line> lines;
  std::istringstream in(read_file(path));
  for (std::string text; std::getline(in, text);) {
    std::vector<json_member> members;
    // A malformed line fails the test but is still added, so the line count stays meaningful.
    EXPECT_TRUE(json_object_members(text, members)) << text;
    report_line line;
    for (const json_member &member : members) {
      // The key list preserves order and repeats, which the map cannot, so a check of the exact
      // member sequence is possible.
      line.keys.push_back(member.key);
      line.values[member.key] = member.text;
    }
    lines.push_back(line);
  }
  return lines;
}

void expect_playable(const std::string &path, content_kind kind) {
  std::string validation;
  EXPECT_TRUE(oggz_validate(path, &validation)) << path << ": " << validation;
  const long long pictures = ffprobe_count_frames(path);
  const long long samples = ffprobe_count_audio_samples(path);
  // One second at 10 pictures a second gives exactly 10.
  if (kind == content_kind::video) EXPECT_EQ(pictures, 10) << path;
  // Sound alone has no picture; the films with a tone have about a second
  // of it (the inputs' own encoders pad it a little).
  if (kind == content_kind::sound) {
    // The counting helper answers -1 here for a file without video. The tone lasts one second at
    // 44100 Hz, so the sample count must be exact.
    EXPECT_EQ(pictures, -1) << path;
    EXPECT_EQ(samples, 44100) << path;
  } else if (samples > 0) {
    EXPECT_GE(samples, 44100) << path;
    EXPECT_LT(samples, 46100) << path;
  }
}

void expect_report(const std::string &dir, const std::string &output_folder,
                   const std::vector<collection_entry> &entries,
                   const std::map<std::string, std::string> &status_of, const std::string &report) {
  const std::vector<report_line> lines =
      read_report(dir + "/" + (report.empty() ? output_folder + "/batch-report.jsonl" : report));
  // Stops here on a mismatch, because the loop below indexes both lists with the same number.
  ASSERT_EQ(lines.size(), entries.size());
  const std::vector<std::string> keys = {"input", "output", "status", "duration", "size", "error"};
  std::set<std::string> expected_files;
  for (size_t i = 0; i < entries.size(); ++i) {
    const collection_entry &entry = entries[i];
    const report_line &line = lines[i];
    SCOPED_TRACE(entry.input);
    EXPECT_EQ(line.keys, keys);
    EXPECT_EQ(line.values.at("input"), quoted("collection/" + entry.input));
    if (entry.output.empty()) {
      EXPECT_EQ(line.values.at("status"), quoted("failed"));
      EXPECT_EQ(line.values.at("output"), "null");
      EXPECT_EQ(line.values.at("size"), "null");
      EXPECT_EQ(line.values.at("error"),
                quoted("File `collection/" + entry.input + "' has an unknown format."));
      continue;
    }
    const std::string output = output_folder + "/" + entry.output;
    expected_files.insert(entry.output);
    const auto status = status_of.find(entry.input);
    // Inputs missing from `status_of` are expected to be "done", so a test names only the
    // exceptions.
    const std::string wanted = status == status_of.end() ? "done" : status->second;
    EXPECT_EQ(line.values.at("status"), quoted(wanted));
    EXPECT_EQ(line.values.at("output"), quoted(output));
    EXPECT_EQ(line.values.at("error"), "null");
    std::error_code error;
    // With an error code, `file_size` returns its largest value for a missing file instead of
    // throwing, so the comparison fails as an ordinary expectation.
    EXPECT_EQ(line.values.at("size"), std::to_string(fs::file_size(dir + "/" + output, error)));
    // Any digit will do, since the exact duration depends on the input; a null has none.
    if (wanted == "done") EXPECT_NE(line.values.at("duration").find_first_of("0123456789"), std::string::npos);
    if (wanted == "skipped") EXPECT_EQ(line.values.at("duration"), "null");
    expect_playable(dir + "/" + output, entry.kind);
  }
  // Nothing else in the output tree: no temporary or partial file.
  std::set<std::string> files;
  const fs::path root = fs::path(dir) / output_folder;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    // The contents of this folder are left out of the comparison by not descending into it.
    // Directories themselves are not counted, only regular files.
    if (relative == "batch-report.parallel") it.disable_recursion_pending();
    else if (it->is_regular_file() && relative != "batch-report.jsonl") files.insert(relative);
  }
  EXPECT_EQ(files, expected_files);
}

// Combines the inode with the time of its last change. Two equal results around a run show that
// the file was neither replaced nor rewritten, which equal contents alone would not.
std::string file_identity(const std::string &path) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0) return "missing";
  return std::to_string(facts.st_ino) + "@" + std::to_string(facts.st_ctim.tv_sec) + "." +
         std::to_string(facts.st_ctim.tv_nsec);
}

std::string batch_document() { return read_file(source_dir() + "/docs/BATCH.md"); }

std::vector<std::string> words_of(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<std::vector<std::string>> document_blocks(const std::string &info) {
  return blocks_of(batch_document(), info);
}

std::vector<std::string> documented_runs() {
  std::vector<std::string> runs;
  const std::string prompt = "$ brindlecaster-batch ";
  for (const auto &block : blocks_of(batch_document(), "sh"))
    for (const std::string &line : block)
      if (starts_with(line, prompt)) runs.push_back(line.substr(prompt.size()));
  return runs;
}

std::vector<documented_command> documented_commands() {
  std::vector<documented_command> commands;
  const std::string run_by = "# run by: ", kept_in = "# kept in: ";
  for (const auto &block : blocks_of(batch_document(), "sh")) {
    // Only blocks that open with both marker lines, in this order, and hold at least one command
    // line count; other shell examples are skipped.
    if (block.size() < 3 || !starts_with(block[0], run_by) || !starts_with(block[1], kept_in)) continue;
    documented_command command{block[0].substr(run_by.size()), block[1].substr(kept_in.size()), ""};
    for (size_t i = 2; i < block.size(); ++i) {
      std::string line = block[i];
      // Joins a command continued over several lines into one: "tool -a \" followed by "  -b"
      // becomes "tool -a -b". On a blank line the search finds nothing and the erase empties it.
      line.erase(0, line.find_first_not_of(' '));
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, " \\") == 0) line.resize(line.size() - 2);
      command.command += (command.command.empty() ? "" : " ") + line;
    }
    commands.push_back(command);
  }
  return commands;
}

void expect_documented_commands(const std::string &dir, const std::string &run) {
  int found = 0;
  for (const documented_command &command : documented_commands()) {
    if (command.run != run) continue;
    ++found;
    EXPECT_EQ(read_file(dir + "/" + command.kept_in), command.command + "\n") << command.kept_in;
  }
  // Without this count, a run whose wording changed in the document would match no block and the
  // test would pass without comparing anything.
  EXPECT_GT(found, 0) << "docs/BATCH.md shows no command of: " << run;
}
