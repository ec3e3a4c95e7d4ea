// brindlecaster-batch on one machine, as installed: a collection converted
// by GNU parallel into a mirrored tree, run again to skip what is done, and
// once more after outputs were deleted; the report lines, the summary and the
// outputs (decoded) of each run; the commands docs/BATCH.md shows.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "batch_support.h"

namespace fs = std::filesystem;

namespace {

// The document's run on one machine: its arguments, which the test runs.
std::vector<std::string> one_machine_run() {
  for (const std::string &run : documented_runs())
    if (run.find("--jobs 3") != std::string::npos) return words_of(run);
  ADD_FAILURE() << "docs/BATCH.md shows no run with --jobs 3";
  return {};
}

std::string joined_words(const std::vector<std::string> &words) {
  std::string text;
  for (const std::string &word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::map<std::string, std::string> identities(const std::string &dir) {
  std::map<std::string, std::string> found;
  for (const collection_entry &entry : twelve_inputs())
    if (!entry.output.empty()) found[entry.output] = file_identity(dir + "/converted/" + entry.output);
  return found;
}

TEST(OneMachine, ConvertsSkipsWhatIsDoneAndRedoesWhatWasDeleted) {
  const std::string dir = test_dir();
  make_collection(dir, twelve_inputs());
  const std::vector<std::string> run = one_machine_run();
  ASSERT_FALSE(run.empty());

  const run_result first = run_batch(dir, run);
  EXPECT_EQ(first.status, 1) << first.err;  // one input failed
  EXPECT_TRUE(std::regex_search(first.out, std::regex("^12 inputs: 11 done, 0 skipped, 1 failed, in [0-9.]+ s\\.\n"
                                                      "Report: converted/batch-report.jsonl\n$")))
      << first.out;
  EXPECT_NE(first.err.find("Failed: collection/mixed/noise.mp4: File `collection/mixed/noise.mp4' has an unknown format.\n"),
            std::string::npos)
      << first.err;
  expect_report(dir, "converted", twelve_inputs(), {});
  expect_documented_commands(dir, joined_words(run));
  const std::map<std::string, std::string> converted = identities(dir);

  // Again: every output is there, so nothing is converted (the files are
  // the same ones) and the unreadable input fails again.
  const run_result second = run_batch(dir, run);
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_NE(second.out.find("12 inputs: 0 done, 11 skipped, 1 failed"), std::string::npos) << second.out;
  std::map<std::string, std::string> all_skipped;
  for (const collection_entry &entry : twelve_inputs()) all_skipped[entry.input] = "skipped";
  expect_report(dir, "converted", twelve_inputs(), all_skipped);
  EXPECT_EQ(identities(dir), converted);

  // Two outputs deleted: exactly those two are converted again.
  fs::remove(dir + "/converted/films/two.ogv");
  fs::remove(dir + "/converted/music/c.oga");
  const run_result third = run_batch(dir, run);
  EXPECT_EQ(third.status, 1) << third.err;
  EXPECT_NE(third.out.find("12 inputs: 2 done, 9 skipped, 1 failed"), std::string::npos) << third.out;
  std::map<std::string, std::string> two_redone = all_skipped;
  two_redone.erase("films/two.avi");
  two_redone.erase("music/c.mp3");
  expect_report(dir, "converted", twelve_inputs(), two_redone);
  std::map<std::string, std::string> after = identities(dir);
  EXPECT_NE(after["films/two.ogv"], converted.at("films/two.ogv"));
  EXPECT_NE(after["music/c.oga"], converted.at("music/c.oga"));
  after.erase("films/two.ogv");
  after.erase("music/c.oga");
  std::map<std::string, std::string> untouched = converted;
  untouched.erase("films/two.ogv");
  untouched.erase("music/c.oga");
  EXPECT_EQ(after, untouched);
}

// The conversion itself fails (its output's name is taken by a folder): the
// job's own failed result gives the report its message; the other input is
// converted.
TEST(OneMachine, AConversionThatFailsReportsTheProgramsMessage) {
  const std::string dir = test_dir();
  const std::vector<collection_entry> entries = {{"films/one.mkv", "films/one.ogv", content_kind::video},
                                                 {"music/a.wav", "music/a.oga", content_kind::sound}};
  make_collection(dir, entries);
  fs::create_directories(dir + "/converted/films/one.ogv");
  const run_result r = run_batch(dir, {"--jobs", "2", "-O", "converted", "collection"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("2 inputs: 1 done, 0 skipped, 1 failed"), std::string::npos) << r.out;
  const std::vector<report_line> lines = read_report(dir + "/converted/batch-report.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].values.at("status"), quoted("failed"));
  EXPECT_EQ(lines[0].values.at("output"), quoted("converted/films/one.ogv"));
  EXPECT_EQ(lines[0].values.at("error"),
            quoted("Unable to open output file `converted/films/one.ogv': Is a directory"));
  EXPECT_NE(lines[0].values.at("duration"), "null");  // the job ran
  EXPECT_EQ(lines[1].values.at("status"), quoted("done"));
  expect_playable(dir + "/converted/music/a.oga", content_kind::sound);
}

// Folders are walked without hidden names and without the batch's own files
// when the output folder lies inside the input; a list names inputs one a
// line, placed below --base; two inputs of one output name: the second fails.
TEST(OneMachine, FindsInputsInFoldersAndListsButNotItsOwnFiles) {
  const std::string dir = test_dir();
  const std::vector<collection_entry> entries = {{"films/one.mkv", "films/one.ogv", content_kind::video},
                                                 {"films/two.avi", "films/two.ogv", content_kind::video},
                                                 {"music/a.wav", "music/a.oga", content_kind::sound}};
  make_collection(dir, entries);
  fs::copy_file(dir + "/collection/films/one.mkv", dir + "/collection/films/.hidden.mkv");
  fs::create_directories(dir + "/collection/.cache");
  fs::copy_file(dir + "/collection/films/one.mkv", dir + "/collection/.cache/three.mkv");
  for (int run = 0; run < 2; ++run) {
    const run_result r = run_batch(dir, {"-O", "collection/ogg", "collection"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(run == 0 ? "3 inputs: 3 done, 0 skipped, 0 failed" : "3 inputs: 0 done, 3 skipped, 0 failed"),
              std::string::npos)
        << r.out;
  }
  EXPECT_TRUE(fs::exists(dir + "/collection/ogg/films/two.ogv"));
  EXPECT_FALSE(fs::exists(dir + "/collection/ogg/films/.hidden.ogv"));

  // A list of names relative to the folder the batch runs in, placed below
  // --base: films/two.avi and a copy of it as films/two.mkv would both write
  // films/two.ogv, so the second fails.
  fs::copy_file(dir + "/collection/films/two.avi", dir + "/collection/films/two.mkv");
  write_file(dir + "/list", "collection/films/two.avi\ncollection/films/two.mkv\n\ncollection/music/a.wav\n");
  const run_result listed = run_batch(dir, {"--list", "list", "--base", "collection", "-O", "listed"});
  EXPECT_EQ(listed.status, 1) << listed.err;
  EXPECT_NE(listed.out.find("3 inputs: 2 done, 0 skipped, 1 failed"), std::string::npos) << listed.out;
  const std::vector<report_line> lines = read_report(dir + "/listed/batch-report.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].values.at("output"), quoted("listed/films/two.ogv"));
  EXPECT_EQ(lines[1].values.at("input"), quoted("collection/films/two.mkv"));
  EXPECT_EQ(lines[1].values.at("status"), quoted("failed"));
  EXPECT_EQ(lines[1].values.at("error"),
            quoted("its output `listed/films/two.ogv' is also that of `collection/films/two.avi'."));
  EXPECT_EQ(lines[2].values.at("output"), quoted("listed/music/a.oga"));
  expect_playable(dir + "/listed/films/two.ogv", content_kind::video);
}

// The processes whose command line names the folder (the batch's jobs).
std::vector<std::string> processes_naming(const std::string &dir) {
  std::vector<std::string> found;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(getpid())) continue;
    std::string command = read_file(entry.path().string() + "/cmdline");
    for (char &c : command)
      if (c == '\0') c = ' ';
    if (command.find(dir) != std::string::npos) found.push_back(name + ": " + command);
  }
  return found;
}

// A batch stopped by SIGTERM stops its conversions (none runs on), and
// writes its report, every input either done or "stopped", with status 130.
TEST(OneMachine, AStoppedBatchStopsItsJobsAndWritesItsReport) {
  const std::string dir = test_dir();
  const std::string film = make_fixture("batch-long.avi", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                                                           "-t", "60", "-c:v", "mpeg4", "-q:v", "10"});
  fs::create_directories(dir + "/collection");
  for (const char *name : {"first.avi", "second.avi", "third.avi"})
    fs::copy_file(film, dir + "/collection/" + name);
  const pid_t batch = start_batch(dir, {"--jobs", "2", "--cores", "2", "-O", dir + "/converted", "collection"});
  ASSERT_GT(batch, 0);
  // Stopped while a conversion runs (not the dry runs that name the outputs
  // first): on a loaded machine the moment a file appears says nothing.
  const auto converting = [&] {
    for (const std::string &process : processes_naming(dir + "/converted"))
      if (process.find("brindlecaster --frontend") != std::string::npos && process.find("--dry-run") == std::string::npos)
        return true;
    return false;
  };
  for (int wait = 0; wait < 1200 && !converting(); ++wait) usleep(50000);
  ASSERT_TRUE(converting()) << "no conversion started";
  kill(batch, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(batch, &status, 0), batch);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status << read_file(dir + "/batch.err");
  EXPECT_NE(read_file(dir + "/batch.out").find("3 inputs: "), std::string::npos);
  const std::vector<report_line> lines = read_report(dir + "/converted/batch-report.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  int stopped = 0;
  for (const report_line &line : lines) {
    if (line.values.at("status") == quoted("done")) continue;
    EXPECT_EQ(line.values.at("status"), quoted("failed"));
    EXPECT_EQ(line.values.at("error"), quoted("not converted: the batch was stopped."));
    ++stopped;
  }
  EXPECT_GT(stopped, 0);
  // GNU parallel has ended its jobs before the batch ends.
  EXPECT_EQ(processes_naming(dir + "/converted"), std::vector<std::string>{});
}

}  // namespace
