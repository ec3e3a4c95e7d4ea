// Mistakes on the batch tool's command line end it with status 2 and a
// message before anything is converted or made; --help gives the usage.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "batch_support.h"
#include "run_test_names.h"

namespace fs = std::filesystem;

namespace {

struct mistake {
  std::vector<std::string> args;
  std::string message;  // a part of what standard error says
};

class BatchCommandLine : public ::testing::TestWithParam<mistake> {};

TEST_P(BatchCommandLine, IsRefusedBeforeAnything) {
  const std::string dir = test_dir();
  make_collection(dir, {{"films/one.mkv", "films/one.ogv", content_kind::video}});
  const run_result r = run_batch(dir, GetParam().args);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/out")) << "a refused batch made its output folder";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchCommandLine,
    ::testing::Values(
        mistake{{"collection"}, "give the output folder with -O."},
        mistake{{"-O", "out"}, "give inputs: files, folders or --list FILE."},
        mistake{{"--jobs", "0", "-O", "out", "collection"}, "--jobs takes a whole number above 0."},
        mistake{{"--cores", "two", "-O", "out", "collection"}, "--cores takes a whole number above 0."},
        mistake{{"--shared", "-O", "out", "collection"}, "--shared goes with --hosts."},
        mistake{{"--hosts", "no-such-file", "-O", "out", "collection"}, "cannot read the login file `no-such-file'."},
        mistake{{"--bogus", "-O", "out", "collection"}, "unknown option or missing value."},
        mistake{{"-O", "out", "collection", "--", "-o", "x.ogv"}, "the conversion option `-o' is refused"},
        mistake{{"-O", "out", "collection", "--", "--frontendfile", "f"}, "the conversion option `--frontendfile' is refused"},
        mistake{{"-O", "out", "collection", "--", "--info"}, "the conversion option `--info' is refused"},
        mistake{{"-O", "out", "collection", "--", "--title", "{1}"},
                "the conversion option `{1}' holds `{', which GNU parallel would replace."},
        mistake{{"-O", "collection", "collection"}, "is the input folder `collection'"},
        mistake{{"-O", "out", "--list", "/dev/null"}, "no input found."}),
    [](const ::testing::TestParamInfo<mistake> &info) { return case_name(info.index, joined(info.param.args)); });

TEST(BatchTool, HelpGivesTheUsage) {
  const run_result r = run_command({batch_tool(), "--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Usage: brindlecaster-batch [options] -O OUTPUT-FOLDER INPUT...", 0), 0u) << r.out;
}

// Every long option of the usage has its entry in the installed manual page.
TEST(BatchTool, ManualKnowsEveryOption) {
  const std::string usage = run_command({batch_tool(), "--help"}).out;
  const std::string manual = read_file(std::string(BATCH_PREFIX) + "/share/man/man1/brindlecaster-batch.1");
  ASSERT_FALSE(manual.empty());
  const std::regex option("--([a-z][a-z-]+)");
  int options = 0;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it) {
    std::string escaped = "\\-\\-";
    for (char c : (*it)[1].str()) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(escaped), std::string::npos) << (*it)[0];
    ++options;
  }
  EXPECT_GE(options, 9);
}

// The options after -- reach every conversion (and the dry run that names
// its output): without a Skeleton, sound alone is .ogg.
TEST(BatchTool, ConversionOptionsReachEveryConversion) {
  const std::string dir = test_dir();
  make_collection(dir, {{"music/a.wav", "music/a.ogg", content_kind::sound}});
  const run_result r = run_batch(dir, {"-O", "out", "collection", "--", "--no-skeleton", "-a", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_playable(dir + "/out/music/a.ogg", content_kind::sound);
  EXPECT_NE(read_file(dir + "/out/batch-report.parallel/command").find(" --no-skeleton -a 2 -o "), std::string::npos);
}

}  // namespace

namespace {

// The installed completion's replies for a command line whose last word is
// being typed, with the program's own completion loaded beside it.
std::vector<std::string> batch_completions(const std::vector<std::string> &words, const std::string &cwd) {
  const std::string completions = std::string(BATCH_PREFIX) + "/share/bash-completion/completions/";
  std::string script = "source \"$0/brindlecaster\"; source \"$0/brindlecaster-batch\"; cd \"$1\"; "
                       "COMP_WORDS=(brindlecaster-batch";
  for (size_t i = 0; i < words.size(); ++i) script += " \"${" + std::to_string(i + 2) + "}\"";
  script += "); COMP_CWORD=" + std::to_string(words.size()) +
            "; _brindlecaster_batch; printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::vector<std::string> argv{"bash", "-c", script, completions, cwd};
  argv.insert(argv.end(), words.begin(), words.end());
  const run_result r = run_command(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> replies;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) replies.push_back(line);
  return replies;
}

// The tool's options, folders where a folder is asked for, and the
// program's options after `--'.
TEST(BatchTool, CompletionKnowsItsOptionsAndThoseOfTheConversions) {
  const std::string dir = test_dir();
  fs::create_directories(dir + "/my films");
  write_file(dir + "/my list.txt", "");
  using words = std::vector<std::string>;
  EXPECT_EQ(batch_completions({"--ho"}, dir), words{"--hosts"});
  EXPECT_EQ(batch_completions({"-O", "my"}, dir), words{"my films"});
  EXPECT_EQ(batch_completions({"--list", "my l"}, dir), words{"my list.txt"});
  EXPECT_EQ(batch_completions({"-O", "out", "my films", "--", "--qu"}, dir), words{"--quiet"});
  EXPECT_EQ(batch_completions({"-O", "out", "--", "-p", "ke"}, dir), (words{"ketra", "ketra-stream"}));

  // Every option the usage lists in its table (lines that begin with one).
  const std::string usage = run_command({batch_tool(), "--help"}).out;
  const std::regex listed("\n  (?:-[a-zA-Z], |    )(--[a-z][a-z-]+)");
  int options = 0;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), listed); it != std::sregex_iterator(); ++it, ++options)
    EXPECT_EQ(batch_completions({(*it)[1].str()}, dir), words{(*it)[1].str()});
  EXPECT_GE(options, 9) << usage;
}

}  // namespace
