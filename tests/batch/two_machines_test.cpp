// brindlecaster-batch across two "machines": an ssh server of the test's
// own on 127.0.0.1, named twice in the login file, runs the installed
// program (its folder reaches the sessions through the server's PATH). The
// same batch as on one machine gives the same outputs and report, with the
// inputs copied to the hosts and the outputs back, or on a shared folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch_support.h"
#include "ssh_server.h"

namespace fs = std::filesystem;

namespace {

// The document's run with --hosts, with or without --shared.
std::string hosts_run(bool shared) {
  for (const std::string &run : documented_runs())
    if (run.find("--hosts") != std::string::npos && (run.find("--shared") != std::string::npos) == shared)
      return run;
  ADD_FAILURE() << "docs/BATCH.md shows no run with --hosts" << (shared ? " --shared" : "");
  return "";
}

// The hosts the joblog says its jobs ran on, by their ssh host name.
std::vector<std::string> hosts_of_jobs(const std::string &joblog) {
  std::vector<std::string> hosts;
  std::istringstream in(read_file(joblog));
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line))
    for (const char *host : {"machine-a", "machine-b"})
      if (line.find(std::string(" ") + host + "\t") != std::string::npos) hosts.push_back(host);
  return hosts;
}

// Every file left below a folder.
std::vector<std::string> files_below(const std::string &dir) {
  std::vector<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto &entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory()) files.push_back(entry.path().string());
  return files;
}

class TwoMachines : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_dir();
    server_.emplace(dir_ + "/ssh", installed_bin_dir() + ":/usr/local/bin:/usr/bin:/bin");
    if (!server_->started()) GTEST_SKIP() << "the ssh server could not start: " << server_->failure();
    // Each host runs the installed program, found on the PATH of its sessions.
    const run_result found = run_command(words_of(server_->login("machine-a") + " command -v brindlecaster"));
    ASSERT_EQ(found.status, 0) << found.err;
    ASSERT_EQ(found.out, installed_bin_dir() + "/brindlecaster\n");
  }

  // Runs the document's batch with --hosts in a folder of its own and
  // checks it against the one-machine batch's outputs and report.
  std::string run_over_ssh(bool shared) {
    const std::string run = hosts_run(shared);
    const std::string folder = dir_ + (shared ? "/shared" : "/copied");
    make_collection(folder, twelve_inputs());
    // Two jobs at once on one host, one on the other: two names for one server.
    write_file(folder + "/hosts", "2/" + server_->login("machine-a") + "\n1/" + server_->login("machine-b") + "\n");
    const run_result r = run_batch(folder, words_of(run));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("12 inputs: 11 done, 0 skipped, 1 failed"), std::string::npos) << r.out << r.err;
    expect_report(folder, "converted", twelve_inputs(), {});
    expect_documented_commands(folder, run);
    const std::vector<std::string> hosts = hosts_of_jobs(folder + "/converted/batch-report.parallel/joblog");
    EXPECT_EQ(hosts.size(), 11u);
    EXPECT_NE(std::count(hosts.begin(), hosts.end(), "machine-a"), 0);
    EXPECT_NE(std::count(hosts.begin(), hosts.end(), "machine-b"), 0);
    return folder;
  }

  std::string dir_;
  std::optional<ssh_server> server_;
};

TEST_F(TwoMachines, CopyInputsToTheHostsAndTheOutputsBack) {
  const std::string folder = run_over_ssh(false);
  // The hosts' copies are gone.
  EXPECT_EQ(files_below(server_->home() + "/.parallel/tmp"), std::vector<std::string>{});
  // Run again, nothing is sent: the outputs are here.
  const run_result again = run_batch(folder, words_of(hosts_run(false)));
  EXPECT_NE(again.out.find("12 inputs: 0 done, 11 skipped, 1 failed"), std::string::npos) << again.out << again.err;
}

TEST_F(TwoMachines, WorkOnASharedFolder) { run_over_ssh(true); }

// A host without the program: its job ends without a result, and the report
// says so with the job's status.
TEST(HostWithoutTheProgram, FailsItsJobsWithTheirStatus) {
  const std::string dir = test_dir();
  ssh_server server(dir + "/ssh", "/usr/bin:/bin");
  if (!server.started()) GTEST_SKIP() << "the ssh server could not start: " << server.failure();
  make_collection(dir, {{"music/a.wav", "music/a.oga", content_kind::sound}});
  write_file(dir + "/hosts", "1/" + server.login("machine-a") + "\n");
  const run_result r = run_batch(dir, {"--hosts", "hosts", "-O", "converted", "collection"});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<report_line> lines = read_report(dir + "/converted/batch-report.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].values.at("status"), quoted("failed"));
  EXPECT_EQ(lines[0].values.at("error"),
            quoted("the job on " + server.login("machine-a") + " ended with status 127 without a result."));
  EXPECT_FALSE(fs::exists(dir + "/converted/music/a.oga"));
}

}  // namespace
