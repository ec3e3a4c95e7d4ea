/*
 * Checks the guard that keeps a run from overwriting its own input, and the test for names that
 * mean standard output. The guard has to compare the files themselves and not their paths, so the
 * cases build links, redirects and special files in a test directory and ask about each pair.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "run/output_target.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

TEST(OutputIsInput, SameFileWhateverThePath) {
  std::string dir = test_dir();
  std::string input = dir + "/in.avi";
  write_file(input, "data");
  fs::create_directories(dir + "/sub");
  fs::create_symlink(input, dir + "/link.avi");
  fs::create_hard_link(input, dir + "/hard.avi");
  EXPECT_TRUE(output_is_input(input, input));
  EXPECT_TRUE(output_is_input(input, dir + "/sub/../in.avi"));
  EXPECT_TRUE(output_is_input(input, dir + "/link.avi"));
  EXPECT_TRUE(output_is_input(input, dir + "/hard.avi"));
  // The "file:" prefix has to come off before the path is looked up.
  EXPECT_TRUE(output_is_input("file:" + input, input));
}

// "-" becomes "pipe:", which reads standard input: a shell redirect from the
// output file is the same file.
TEST(OutputIsInput, StandardInputRedirectedFromTheOutput) {
  std::string dir = test_dir();
  std::string input = dir + "/in.avi";
  write_file(input, "data");
  write_file(dir + "/other.ogv", "other");
  int file = open(input.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  dup2(file, STDIN_FILENO);
  // The answers are stored and checked only after standard input is restored, so a failed
  // expectation cannot leave the test process reading from this file.
  bool same = output_is_input("pipe:", input);
  bool same_by_number = output_is_input("pipe:" + std::to_string(file), input);
  bool other = output_is_input("pipe:", dir + "/other.ogv");
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(file);
  EXPECT_TRUE(same);
  EXPECT_TRUE(same_by_number);
  EXPECT_FALSE(other);
}

TEST(OutputIsInput, OtherFilesAndMissingOutputsPass) {
  std::string dir = test_dir();
  std::string input = dir + "/in.avi";
  write_file(input, "data");
  write_file(dir + "/other.ogv", "other");
  EXPECT_FALSE(output_is_input(input, dir + "/other.ogv"));
  EXPECT_FALSE(output_is_input(input, dir + "/new.ogv"));
  // Equal paths do not count when no file exists there.
  EXPECT_FALSE(output_is_input(dir + "/missing.avi", dir + "/missing.avi"));
  EXPECT_FALSE(output_is_input("pipe:", "-"));
}

// Each node is compared with itself, so only its type can make the answer false. Opening the FIFO
// for reading would block here, as it has no writer.
TEST(OutputIsInput, OnlyRegularInputsCount) {
  std::string dir = test_dir();
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(output_is_input(fifo, fifo));
  EXPECT_FALSE(output_is_input("/dev/null", "/dev/null"));
}

TEST(NamesStandardOutput, DashAndDevStdout) {
  EXPECT_TRUE(names_standard_output("-"));
  EXPECT_TRUE(names_standard_output("/dev/stdout"));
  EXPECT_FALSE(names_standard_output("out.ogv"));
  // The usual way to name a real file called "-".
  EXPECT_FALSE(names_standard_output("./-"));
}

}  // namespace
