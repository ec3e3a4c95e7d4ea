// How a run ends when it does not simply go to the end of its input: times
// given as clock times, signals, failures reported as such (status 1 and a
// failed result on the front-end stream), outputs that cannot take the whole
// file, outputs that cannot seek back, and files that must not be written over
// the input.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json_validate.h"
#include "ogg_reader.h"
#include "piped_run.h"
#include "run_test_names.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

constexpr int CLIP_FPS = 10;
constexpr int CLIP_RATE = 22050;

// Three seconds of a small picture and a tone.
std::string clip() {
  return make_fixture("control_clip.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=22050", "-t", "3", "-c:v", "mpeg4", "-c:a",
                       "pcm_s16le"});
}

constexpr int NOISY_FRAMES = 100;

// Four seconds at 25 fps that compress badly, in a container that can be read
// through a pipe and still tells its duration: about 400 KB of output.
std::string long_noisy_clip() {
  return make_fixture("control_noise.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25,noise=alls=60:allf=t",
                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "4",
                       "-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le"});
}

std::string last_line(const std::string &lines) {
  if (lines.size() < 2) return lines;
  size_t start = lines.rfind('\n', lines.size() - 2);
  return lines.substr(start == std::string::npos ? 0 : start + 1);
}

std::string failed_result(const std::string &error) {
  return "{\"result\": \"failed\", \"error\": \"" + error + "\"}\n";
}

// ffmpeg decodes the whole file without a word of error.
void expect_decodes_cleanly(const std::string &path) {
  run_result r = run_command({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << path;
}

int count_eos_pages(const ogg_file &ogg) {
  int n = 0;
  for (const auto &page : ogg.pages) n += page.eos();
  return n;
}

// --- Times -------------------------------------------------------------

TEST(ClockTimes, StartAndEndAsClockTimesConvertOneSecond) {
  std::string out = test_dir() + "/out.ogv";
  run_result r = run_program({"-s", "00:00:01", "-e", "00:00:02", "-o", out, clip()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(oggz_validate(out));
  EXPECT_EQ(ffprobe_count_frames(out), CLIP_FPS);
  EXPECT_EQ(ffprobe_count_audio_samples(out), CLIP_RATE);
}

TEST(ClockTimes, TextThatIsNoTimeIsRefused) {
  for (const char *text : {"00:00:1O", "1:2:3:4", "", "-0:30", "ten"}) {
    std::string out = test_dir() + "/out.ogv";
    run_result r = run_program({"-s", text, "-o", out, clip()});
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_EQ(r.err, "Invalid time `" + std::string(text) +
                         "': use seconds or [[hh:]mm:]ss[.fraction].\n");
    EXPECT_FALSE(fs::exists(out)) << text;
  }
}

// --- Failures reported as such -------------------------------------------

// The container tells the input's duration: a start past it is refused before
// anything is written.
TEST(NothingConverted, StartPastTheEndFails) {
  std::string dir = test_dir();
  const std::string message =
      "Nothing converted: the start time (0:16:40.00) lies past the end of the input (0:00:03.00).";
  run_result plain = run_program({"-s", "1000", "-o", dir + "/plain.ogv", clip()});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("\n" + message + "\n"), std::string::npos) << plain.err;
  EXPECT_FALSE(fs::exists(dir + "/plain.ogv"));

  run_result frontend = run_program({"--frontend", "-s", "1000", "-o", dir + "/fe.ogv", clip()});
  EXPECT_EQ(frontend.status, 1);
  EXPECT_TRUE(every_line_is_json(frontend.out)) << frontend.out;
  EXPECT_EQ(last_line(frontend.out), failed_result(message));
}

TEST(NothingConverted, NoStreamFailsAndLeavesNoEmptyFile) {
  std::string out = test_dir() + "/out.ogv";
  run_result r = run_program({"--frontend", "--novideo", "--noaudio", "-o", out, clip()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No video or audio stream found.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - last_line(r.out).size()),
            failed_result("No video or audio stream found."));
  EXPECT_TRUE(every_line_is_json(r.out)) << r.out;
  EXPECT_FALSE(fs::exists(out));
}

// A fatal error keeps its message on standard error byte for byte; the
// front-end stream ends with the failed result, which carries it.
TEST(FrontendStream, FatalErrorEndsTheStreamWithAFailedResult) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--frontend", "-v", "11", "clip.avi"},
       "Only values from 0 to 10 are valid for video quality.\n"},
      {{"--frontend", "--soft-target", "clip.avi"},
       "Soft rate target (--soft-tagret) requested without a bitrate (-V).\n"},
      {{"--frontend", "-e", "0.04", "-s", "0.01", "-o", test_dir() + "/out.ogv", clip()},
       "End time has to be bigger than start time.\n"},
  };
  for (const auto &c : cases) {
    run_result r = run_program(c.args);
    EXPECT_EQ(r.status, 1) << joined(c.args);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(every_line_is_json(r.out)) << r.out;
    std::string error = c.message.substr(0, c.message.size() - 1);
    EXPECT_EQ(last_line(r.out), failed_result(error)) << joined(c.args);
  }
}

TEST(FrontendStream, FrontendFileEndsWithTheFailedResult) {
  std::string dir = test_dir();
  std::string lines = dir + "/lines.json";
  run_result r = run_program({"--frontendfile", lines, "-o", dir + "/out.ogv", "/no/such/clip.avi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::string text = read_file(lines);
  EXPECT_TRUE(every_line_is_json(text)) << text;
  EXPECT_EQ(last_line(text), failed_result("File `/no/such/clip.avi' does not exist."));
}

TEST(FrontendStream, QuotesInTheMessageAreEscaped) {
  run_result r = run_program({"--frontend", "-s", "\"1\"", "clip.avi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(every_line_is_json(r.out)) << r.out;
  EXPECT_EQ(r.out,
            failed_result("Invalid time `\\\"1\\\"': use seconds or [[hh:]mm:]ss[.fraction]."));
}

// --- Outputs that cannot take the file -------------------------------------

// A filesystem of 64 KiB: the output does not fit, whether it fails at a data
// page, at the index rewrite or at the close.
TEST(FullOutput, TinyFilesystemEndsWithTheCause) {
  std::string dir = test_dir() + "/tiny";
  fs::create_directories(dir);
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  for (const std::vector<std::string> &extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--seek-index"}}) {
    std::string out = dir + "/out.ogv";
    std::vector<std::string> args = extra;
    args.insert(args.end(), {"--frontend", "-o", out, long_noisy_clip()});
    run_result r = run_program(args);
    EXPECT_EQ(r.status, 1) << joined(extra);
    const std::string message = "Error writing output file `" + out + "': No space left on device";
    EXPECT_NE(r.err.find("\n" + message + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(last_line(r.out), failed_result(message));
    fs::remove(out);
  }
  umount(dir.c_str());
}

// An output opened for appending writes at its end whatever the position: it
// cannot have its head rewritten, so it gets no index, and the file stays one
// valid stream with one end per track.
TEST(AppendedOutput, IsNotSeekable) {
  std::string dir = test_dir();
  std::string out = dir + "/appended.ogv";
  write_file(out, "");
  run_result r = run_command(
      {"sh", "-c", "\"$0\" --seek-index -o - \"$1\" >> \"$2\"", BRINDLECASTER_BIN, clip(), out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("WARNING: Can't write keyframe-seek-index into non-seekable output stream!\n"),
            std::string::npos)
      << r.err;
  std::string report;
  EXPECT_TRUE(oggz_validate(out, &report)) << report;
  ogg_file ogg = read_ogg_file(out);
  ASSERT_TRUE(ogg.ok) << ogg.error;
  EXPECT_EQ(count_eos_pages(ogg), 3);  // Skeleton, Theora, Vorbis
  expect_decodes_cleanly(out);
}

// With SIGPIPE ignored, a reader that goes away makes every write fail with
// EPIPE: the run stops at the first with one message.
TEST(ClosedPipe, StopsAtTheFirstFailedWrite) {
  std::string dir = test_dir();
  run_result r = run_command(
      {"bash", "-c",
       "trap '' PIPE; \"$0\" -o - \"$1\" 2>\"$2\" | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}",
       BRINDLECASTER_BIN, long_noisy_clip(), dir + "/err"});
  EXPECT_EQ(r.out, "1\n") << r.err;
  std::string err = read_file(dir + "/err");
  const std::string message = "Error writing output file `/dev/stdout': Broken pipe\n";
  size_t at = err.find(message);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find("Broken pipe", at + message.size()), std::string::npos) << err;
  EXPECT_EQ(err.find("error writing"), std::string::npos) << err;
}

// --- Files written over the input -------------------------------------------

TEST(OtherFilesOverTheInput, AreRefusedAndTheInputKept) {
  const struct {
    const char *option;
    const char *kind;
  } cases[] = {{"--first-pass", "Two-pass file"},
               {"-P", "Process id file"},
               {"--pid", "Process id file"},
               {"--frontendfile", "Front-end file"}};
  std::string dir = test_dir();
  std::string input = dir + "/in.avi";
  fs::copy_file(clip(), input);
  fs::create_hard_link(input, dir + "/hard.avi");
  const std::string original = read_file(input);
  for (const auto &c : cases)
    for (const std::string &name : {input, dir + "/hard.avi"}) {
      run_result r = run_program({c.option, name, "-V", "100", "-o", dir + "/out.ogv", input});
      EXPECT_EQ(r.status, 1) << c.option;
      EXPECT_EQ(r.err, "\n" + std::string(c.kind) + " `" + name +
                           "' is the same file as the input; not writing over it.\n");
      EXPECT_EQ(read_file(input), original) << c.option;
      EXPECT_FALSE(fs::exists(dir + "/out.ogv")) << c.option;
    }
}

// A front-end hears of the refusal on its stream, and of the failure.
TEST(OtherFilesOverTheInput, FrontendGetsTheRefusal) {
  std::string dir = test_dir();
  std::string input = dir + "/in.avi";
  fs::copy_file(clip(), input);
  const std::string original = read_file(input);
  run_result r = run_program({"--frontend", "--first-pass", input, "-V", "100", input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"code\": \"badfile\", \"error\":\"Two-pass file is the same file as the "
                   "input.\"}\n" +
                       failed_result("Two-pass file `" + input +
                                     "' is the same file as the input; not writing over it."));
  EXPECT_EQ(read_file(input), original);
}

// --- Signals ---------------------------------------------------------------

// Whether the signal still waits to be delivered to the process (which has
// not ended).
bool signal_pending(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) {
      return false;
    } else if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
      unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      if (mask & (1ULL << (signal_number - 1))) return true;
    }
  return false;
}

// Waits (bounded) until the main thread of the process waits in a read of its
// standard input; false when that cannot be seen.
bool wait_until_reading_input(pid_t pid) {
  const std::string reading = std::to_string(SYS_read) + " 0x0 ";
  for (int i = 0; i < 100000; ++i) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string call;
    if (!std::getline(file, call)) return false;
    if (call.rfind(reading, 0) == 0) return true;
    usleep(100);
  }
  return false;
}

// Waits (bounded) until the process has taken the signal.
void wait_until_delivered(pid_t pid, int signal_number) {
  for (int i = 0; i < 100000 && signal_pending(pid, signal_number); ++i) usleep(100);
}

class Interrupted : public ::testing::TestWithParam<int> {};

// The first half of the input goes in; once pages come out the signal arrives,
// then the rest of the input, which the program no longer reads. The file ends
// where the input stopped: every track ends, the Skeleton index is rewritten,
// and it plays to its end. It is kept as NAME.partial.EXT; the output that was
// there keeps its bytes.
TEST_P(Interrupted, FileEndsWhereTheInputStopped) {
  ::signal(SIGPIPE, SIG_IGN);  // the program may stop reading the pipe at any time
  const int signal_number = GetParam();
  const std::string input = read_file(long_noisy_clip());
  const std::string dir = test_dir();
  const std::string target = dir + "/out.ogv";
  const std::string out = dir + "/out.partial.ogv";
  write_file(target, "an older output");
  piped_run run({"--frontend", "--seek-index", "-o", target, "-"});
  ASSERT_TRUE(run.started());
  run.feed(input.substr(0, input.size() / 2));
  std::string line;
  while (!(line = run.next_line()).empty() && line.find("\"position\"") == std::string::npos) {
  }
  ASSERT_FALSE(line.empty()) << "no progress line";
  kill(run.pid(), signal_number);
  run.feed(input.substr(input.size() / 2));
  run.close_input();
  std::string lines = line + run.rest();
  int status = run.wait_status();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(every_line_is_json(lines)) << lines;
  EXPECT_EQ(last_line(lines),
            "{\"result\": \"failed\", \"error\": \"Interrupted by signal; what was converted is "
            "kept in `" + out + "'.\", \"partial\": \"" + out + "\"}\n");
  EXPECT_EQ(read_file(target), "an older output");

  std::string report;
  EXPECT_TRUE(oggz_validate(out, &report)) << report;
  ogg_file ogg = read_ogg_file(out);
  ASSERT_TRUE(ogg.ok) << ogg.error;
  EXPECT_EQ(count_eos_pages(ogg), 3);
  expect_decodes_cleanly(out);
  long long frames = ffprobe_count_frames(out);
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, NOISY_FRAMES);  // it stopped early
  // The index was written into its reserved place: the Skeleton carries one
  // index packet per track with keypoints.
  int index_packets = 0;
  for (const auto &[serial, packets] : ogg.packets)
    if (ogg_stream_kind(ogg, serial) == "skeleton")
      for (const auto &p : packets)
        index_packets += p.data.size() > 6 && std::string(p.data.begin(), p.data.begin() + 6) ==
                                                 std::string("index\0", 6);
  EXPECT_EQ(index_packets, 2);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto &info) {
                           return std::string(info.param == SIGINT    ? "SIGINT"
                                              : info.param == SIGTERM ? "SIGTERM"
                                                                      : "SIGHUP");
                         });

// A second signal ends the process at once, as the signal does by default.
// The first comes while the program waits for input that never comes, so only
// the second can end it.
TEST(InterruptedTwice, SecondSignalStopsAtOnce) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds a signal back until the program leaves the blocking
  // read, so a second signal can never arrive while the first waits.
  GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
  ::signal(SIGPIPE, SIG_IGN);
  const std::string input = read_file(long_noisy_clip());
  piped_run run({"--frontend", "-o", test_dir() + "/out.ogv", "-"});
  ASSERT_TRUE(run.started());
  run.feed(input.substr(0, input.size() / 2));
  std::string line;
  while (!(line = run.next_line()).empty() && line.find("\"position\"") == std::string::npos) {
  }
  ASSERT_FALSE(line.empty()) << "no progress line";
  if (!wait_until_reading_input(run.pid())) GTEST_SKIP() << "cannot see the program wait for input";
  kill(run.pid(), SIGINT);
  wait_until_delivered(run.pid(), SIGINT);
  kill(run.pid(), SIGINT);
  int status = run.wait_status();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

}  // namespace
