// --dry-run: the input opened and its streams chosen as a conversion would,
// the output's name printed (the name the conversion then writes), and
// nothing written: no output, no temporary file, no process id file, no
// two-pass data. A failure is told as a conversion's.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run_test_names.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

std::string film() {
  return make_fixture("dry_run_film.mkv", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi",
                                           "-i", "sine", "-t", "1"});
}

std::string sound() { return make_fixture("dry_run_sound.wav", {"-f", "lavfi", "-i", "sine", "-t", "1"}); }

std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A folder with the input under the name given, where the run is made.
struct dry_case {
  std::string input;              // "film.mkv" or "song.wav" (copied), or another name (missing)
  std::vector<std::string> args;  // before the input
  std::string printed;            // standard output of the run
};

class DryRun : public ::testing::TestWithParam<dry_case> {};

TEST_P(DryRun, PrintsTheNameAndWritesNothing) {
  const dry_case &c = GetParam();
  const std::string dir = test_dir();
  if (c.input.find("film") == 0) fs::copy_file(film(), dir + "/" + c.input);
  if (c.input.find("song") == 0) fs::copy_file(sound(), dir + "/" + c.input);
  const std::set<std::string> before = names_in(dir);
  std::vector<std::string> argv{"env", "-C", dir, BRINDLECASTER_BIN, "--dry-run"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  argv.push_back(c.input);
  const run_result r = run_command(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, c.printed);
  EXPECT_EQ(names_in(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DryRun,
    ::testing::Values(dry_case{"film.mkv", {}, "film.ogv\n"},
                      dry_case{"song.wav", {}, "song.oga\n"},
                      dry_case{"song.wav", {"--no-skeleton"}, "song.ogg\n"},
                      dry_case{"film.mkv", {"--novideo"}, "film.oga\n"},
                      // An Ogg input keeps its name and gets the extension.
                      dry_case{"film.ogv", {}, "film.ogv.ogv\n"},
                      dry_case{"film", {}, "film.ogv\n"},
                      dry_case{"film.mkv", {"-o", "other.ogv"}, "other.ogv\n"},
                      dry_case{"film.mkv", {"-o", "-"}, "/dev/stdout\n"},
                      // Files the run would write are left alone too.
                      dry_case{"film.mkv", {"-P", "run.pid"}, "film.ogv\n"},
                      dry_case{"film.mkv", {"--first-pass", "stats.bin", "-V", "200"}, ""},
                      dry_case{"film.mkv", {"--two-pass", "-V", "200"}, "film.ogv\n"},
                      dry_case{"film.mkv", {"--frontend"}, "{\"result\": \"dry-run\", \"output\": \"film.ogv\"}\n"},
                      dry_case{"film.mkv", {"--frontend", "--first-pass", "stats.bin", "-V", "200"},
                               "{\"result\": \"dry-run\", \"output\": null}\n"}),
    [](const ::testing::TestParamInfo<dry_case> &info) {
      return case_name(info.index, info.param.input + " " + joined(info.param.args));
    });

// The name a dry run prints is the one the conversion writes.
TEST(DryRunName, IsTheNameTheConversionWrites) {
  const std::string dir = test_dir();
  for (const std::string input : {"film.mkv", "song.wav"}) {
    fs::copy_file(input == "film.mkv" ? film() : sound(), dir + "/" + input);
    const run_result named = run_command({"env", "-C", dir, BRINDLECASTER_BIN, "--dry-run", "--quiet", input});
    ASSERT_EQ(named.status, 0) << named.err;
    const run_result converted = run_command({"env", "-C", dir, BRINDLECASTER_BIN, "--frontend", "--quiet", input});
    ASSERT_EQ(converted.status, 0) << converted.err;
    const std::string name = named.out.substr(0, named.out.size() - 1);
    EXPECT_NE(converted.out.find("{\"result\": \"ok\", \"output\": \"" + name + "\""), std::string::npos)
        << converted.out;
    EXPECT_TRUE(oggz_validate(dir + "/" + name));
  }
}

// Failures: those of a conversion, with status 1, and still nothing written.
TEST(DryRunFailure, IsToldAsAConversionsFailure) {
  const std::string dir = test_dir();
  write_file(dir + "/noise.mp4", std::string(4096, '\x5a'));
  fs::copy_file(film(), dir + "/film.mkv");
  const run_result bad = run_command({"env", "-C", dir, BRINDLECASTER_BIN, "--dry-run", "--frontend", "noise.mp4"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("{\"result\": \"failed\", \"error\": \"File `noise.mp4' has an unknown format.\"}"),
            std::string::npos)
      << bad.out;
  const run_result over = run_command({"env", "-C", dir, BRINDLECASTER_BIN, "--dry-run", "-o", "film.mkv", "film.mkv"});
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("is the same file as the input"), std::string::npos) << over.err;
  const run_result info = run_command({"env", "-C", dir, BRINDLECASTER_BIN, "--dry-run", "--info", "film.mkv"});
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.err, "Cannot use --info and --dry-run options together: --dry-run names the output of a conversion.\n");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"film.mkv", "noise.mp4"}));
}

}  // namespace
