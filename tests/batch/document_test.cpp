// docs/BATCH.md as a reader uses it: every GNU parallel command it shows
// belongs to one of its runs (which the other batch tests make, comparing
// the command with what the batch kept), its report lines are those the
// batch writes, and its Slurm recipe, run task by task as a job array would,
// gives the batch's outputs and report lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "batch_support.h"
#include "json_validate.h"

namespace fs = std::filesystem;

namespace {

TEST(BatchDocument, EveryCommandBelongsToARunOfTheExamples) {
  const std::vector<std::string> runs = documented_runs();
  const std::vector<documented_command> commands = documented_commands();
  ASSERT_EQ(runs.size(), 3u);  // one machine, hosts, hosts on a shared folder
  ASSERT_EQ(commands.size(), 4u);
  for (const documented_command &command : commands) {
    EXPECT_NE(std::find(runs.begin(), runs.end(), command.run), runs.end()) << command.run;
    EXPECT_EQ(command.command.rfind("parallel ", 0), 0u) << command.command;
  }
  for (const std::string &run : runs) {
    const bool shown = std::any_of(commands.begin(), commands.end(), [&](const documented_command &c) {
      return c.run == run && c.kept_in == "converted/batch-report.parallel/command";
    });
    EXPECT_TRUE(shown) << "no conversion command for: " << run;
  }
}

TEST(BatchDocument, ReportLinesHaveTheBatchsKeys) {
  const std::vector<std::string> keys = {"input", "output", "status", "duration", "size", "error"};
  int lines = 0;
  for (const auto &block : document_blocks("json"))
    for (const std::string &line : block) {
      std::vector<json_member> members;
      ASSERT_TRUE(json_object_members(line, members)) << line;
      std::vector<std::string> found;
      for (const json_member &member : members) found.push_back(member.key);
      EXPECT_EQ(found, keys) << line;
      ++lines;
    }
  EXPECT_GT(lines, 0);
}

// The recipe's commands in order, with sbatch replaced by what a job array
// does: the task script once per list line, with SLURM_ARRAY_TASK_ID set.
TEST(BatchDocument, SlurmRecipeGivesTheBatchsOutputsAndReportLines) {
  const std::string dir = test_dir();
  make_collection(dir, twelve_inputs());
  std::string script;
  for (const auto &block : document_blocks("bash"))
    if (!block.empty() && block[0] == "#!/bin/bash")
      for (const std::string &line : block) script += line + "\n";
  ASSERT_NE(script.find("SLURM_ARRAY_TASK_ID"), std::string::npos) << "no task script in docs/BATCH.md";
  write_file(dir + "/convert-task.sh", script);

  std::vector<std::string> commands;
  for (const auto &block : document_blocks("sh"))
    if (std::any_of(block.begin(), block.end(), [](const std::string &l) { return l.rfind("$ sbatch ", 0) == 0; }))
      for (const std::string &line : block) commands.push_back(line.substr(2));
  ASSERT_EQ(commands.size(), 4u);
  const std::string tasks =
      "for i in $(seq $(wc -l < list)); do "
      "(SLURM_ARRAY_TASK_ID=$i bash convert-task.sh > reports/$i.log 2>&1; echo $? > reports/$i.status) & "
      "done; wait";
  fs::create_directories(dir + "/home");
  for (const std::string &command : commands) {
    const bool array = command.rfind("sbatch ", 0) == 0;
    ASSERT_TRUE(!array || command.find("--array=1-$(wc -l < list)") != std::string::npos) << command;
    const run_result r = run_command({"env", "-C", dir, "HOME=" + dir + "/home",
                                      "PATH=" + installed_bin_dir() + ":" + std::getenv("PATH"), "bash",
                                      "-c", array ? tasks : command});
    ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
  }
  expect_report(dir, "converted", twelve_inputs(), {}, "report.jsonl");
  // A task whose input failed ends with status 1, the others with 0.
  for (size_t task = 1; task <= twelve_inputs().size(); ++task)
    EXPECT_EQ(read_file(dir + "/reports/" + std::to_string(task) + ".status"),
              twelve_inputs()[task - 1].output.empty() ? "1\n" : "0\n")
        << twelve_inputs()[task - 1].input;
}

}  // namespace
