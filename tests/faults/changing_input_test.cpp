// An input that is renamed, removed, replaced or cut short while it is being
// converted: the segment workers read the file the run opened (never its name
// again), so the first three change nothing; a truncated file still gives a
// valid output, and a failure says that the input became shorter.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "fault_fixtures.h"
#include "piped_run.h"
#include "run/staged_output.h"

namespace fs = std::filesystem;

namespace {

constexpr int INPUT_FRAMES = 500;

// Twenty seconds: the later segment workers start long after the run did.
std::string changing_input_source() {
  return make_fixture("faults_360p.mp4",
                      {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "20", "-c:v", "libx264",
                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// The same structure, other pictures.
std::string other_input_source() {
  return make_fixture("faults_360p_other.mp4",
                      {"-f", "lavfi", "-i", "smptehdbars=size=640x360:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=880:sample_rate=44100", "-t", "20", "-c:v", "libx264",
                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

struct changed_run {
  int status = -1;
  std::string lines;  // the front-end stream
};

// When a change comes: `after` the start, once the program has opened the
// input, or (while_encoding) once it writes progress lines as well: a loaded
// machine may take longer to get there.
struct change_time {
  std::chrono::milliseconds after;
  bool while_encoding = false;
};

// Converts `input` and changes it at `when`.
changed_run convert_while_changing(const std::string &input, const std::string &out,
                                   change_time when, const std::function<void()> &change) {
  ::signal(SIGPIPE, SIG_IGN);
  const auto started = std::chrono::steady_clock::now();
  piped_run run({"--frontend", input, "-o", out});
  changed_run result;
  if (!run.started()) return result;
  wait_until_open(run.pid(), input);
  std::string first_lines;
  if (when.while_encoding)
    for (std::string line; !(line = run.next_line()).empty();) {
      first_lines += line;
      if (progress_position(line) >= 0) break;
    }
  std::this_thread::sleep_until(started + when.after);
  change();
  result.lines = first_lines + run.rest();
  const int status = run.wait_status();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

struct name_change {
  const char *name;
  int after_ms;
  void (*change)(const std::string &input);
};

void PrintTo(const name_change &c, std::ostream *os) { *os << c.name; }

const name_change name_changes[] = {
    {"renamed_at_0_1_s", 100, [](const std::string &in) { fs::rename(in, in + ".moved"); }},
    {"renamed_at_0_3_s", 300, [](const std::string &in) { fs::rename(in, in + ".moved"); }},
    {"removed_at_0_2_s", 200, [](const std::string &in) { fs::remove(in); }},
    {"replaced_at_0_2_s", 200,
     [](const std::string &in) {
       fs::copy_file(other_input_source(), in + ".other");
       fs::rename(in + ".other", in);
     }},
};

class ChangedName : public ::testing::TestWithParam<name_change> {};

// Every frame, and every picture from the file that was opened.
TEST_P(ChangedName, ChangesNothing) {
  const std::string dir = test_dir();
  const std::string input = dir + "/input.mp4", out = dir + "/out.ogv";
  fs::copy_file(changing_input_source(), input);
  other_input_source();  // made before the clock starts
  const changed_run r = convert_while_changing(input, out, {std::chrono::milliseconds(GetParam().after_ms)},
                                               [&] { GetParam().change(input); });
  EXPECT_EQ(r.status, 0) << r.lines;
  EXPECT_TRUE(is_ok_result(last_line_of(r.lines))) << r.lines;
  expect_plays_to_the_end(out);
  EXPECT_EQ(theora_frames(read_ogg_file(out)), INPUT_FRAMES);
  // A picture near the end is the original's, not the replacement's.
  const std::string stats = dir + "/psnr.txt";
  const std::string frame = "fps=25,trim=start_frame=480:end_frame=481";
  run_command({"ffmpeg", "-v", "error", "-i", out, "-i", changing_input_source(), "-lavfi",
               "[0:v]" + frame + "[a];[1:v]" + frame + "[b];[a][b]psnr=stats_file=" + stats, "-f",
               "null", "-"});
  const std::string psnr = read_file(stats);
  const size_t at = psnr.find("psnr_y:");
  ASSERT_NE(at, std::string::npos) << psnr;
  EXPECT_GT(std::stod(psnr.substr(at + 7)), 30.0) << psnr;
}

INSTANTIATE_TEST_SUITE_P(Inputs, ChangedName, ::testing::ValuesIn(name_changes),
                         [](const auto &info) { return std::string(info.param.name); });

// Cut to 30% of its length 0.5 s after the start: the file is valid whatever
// had been read by then, and a failure names the cause.
TEST(TruncatedInput, StillGivesAValidFile) {
  const std::string dir = test_dir();
  const std::string input = dir + "/input.mp4", out = dir + "/out.ogv";
  fs::copy_file(changing_input_source(), input);
  const uintmax_t size = fs::file_size(input);
  const changed_run r = convert_while_changing(input, out, {std::chrono::milliseconds(500), true},
                                               [&] { fs::resize_file(input, size * 3 / 10); });
  ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
  const std::string result = last_line_of(r.lines);
  // A run that fails keeps what it converted beside the output.
  const std::string written = r.status == 0 ? out : partial_output_name(out);
  if (r.status == 1)
    EXPECT_NE(result.find("The input became shorter during the conversion"), std::string::npos) << result;
  else
    EXPECT_TRUE(is_ok_result(result)) << result;
  expect_plays_to_the_end(written);
  const ogg_file file = read_ogg_file(written);
  EXPECT_GT(theora_frames(file), 0);
  EXPECT_LT(theora_frames(file), INPUT_FRAMES);
}

}  // namespace

namespace {

run_result convert_with_descriptors(int limit, const std::vector<std::string> &args) {
  std::vector<std::string> command{"sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"",
                                   BRINDLECASTER_BIN};
  command.insert(command.end(), args.begin(), args.end());
  return run_command(command);
}

// As few descriptors as one encoder needs (`ulimit -n`; 8 for the program
// alone, more under a sanitizer's runtime): the segment workers read the run's
// own descriptor and need none of their own. AddressSanitizer's runtime fails
// to start threads when descriptors run out, so its builds skip this.
TEST(FewDescriptors, SegmentWorkersNeedNoneOfTheirOwn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs descriptors for threads";
#endif
  const std::string out = test_dir() + "/out.ogv";
  int limit = 8;
  while (limit < 64 &&
         convert_with_descriptors(limit, {"--threads", "1", "-e", "1", changing_input_source(), "-o", out}).status != 0)
    limit++;
  ASSERT_LT(limit, 64) << "one encoder fails with any number of descriptors";
  const run_result r = convert_with_descriptors(limit, {"--threads", "4", changing_input_source(), "-o", out});
  ASSERT_EQ(r.status, 0) << limit << " descriptors: " << r.err;
  expect_plays_to_the_end(out);
  EXPECT_EQ(theora_frames(read_ogg_file(out)), INPUT_FRAMES);
}

}  // namespace
