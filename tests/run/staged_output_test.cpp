// The output written under a temporary name beside its target: the target
// changes only at the commit, a failed run leaves it as it was, and pipes and
// devices are written in place.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run/staged_output.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// The names in a folder, hidden ones included.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void write_and_close(FILE *file, const std::string &bytes) {
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  ASSERT_EQ(std::fclose(file), 0);
}

mode_t mode_of(const std::string &path) {
  struct stat facts {};
  EXPECT_EQ(stat(path.c_str(), &facts), 0) << path;
  return facts.st_mode & 07777;
}

TEST(PartialOutputName, MarksTheNameBeforeItsExtension) {
  EXPECT_EQ(partial_output_name("out.ogv"), "out.partial.ogv");
  EXPECT_EQ(partial_output_name("/media/x.y/film.ogv"), "/media/x.y/film.partial.ogv");
  EXPECT_EQ(partial_output_name("dir.d/clip"), "dir.d/clip.partial");
  EXPECT_EQ(partial_output_name("a.tar.gz"), "a.tar.partial.gz");
  EXPECT_EQ(partial_output_name(".hidden"), ".hidden.partial");
  // A name at the folder entry limit is cut so that the mark still fits.
  const std::string partial = partial_output_name(std::string(251, 'a') + ".ogv");
  EXPECT_EQ(partial.size(), 255u);
  EXPECT_EQ(partial.substr(partial.size() - 12), ".partial.ogv");
}

TEST(StagedOutput, TargetAppearsOnlyAtTheCommit) {
  const std::string dir = test_dir();
  const std::string target = dir + "/out.ogv";
  staged_output output;
  FILE *file = output.open(target);
  ASSERT_TRUE(output.staged());
  // A hidden file of its own in the target's folder; the target not yet.
  const std::string temporary = output.temporary_path();
  EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(dir));
  EXPECT_EQ(fs::path(temporary).filename().string().rfind(".out.ogv.", 0), 0u) << temporary;
  EXPECT_FALSE(fs::exists(target));
  write_and_close(file, "new bytes");
  EXPECT_FALSE(fs::exists(target));
  ASSERT_TRUE(output.commit(false));
  EXPECT_EQ(read_file(target), "new bytes");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.ogv"});
}

TEST(StagedOutput, ExistingTargetKeepsItsBytesUntilTheCommit) {
  const std::string dir = test_dir();
  const std::string target = dir + "/out.ogv";
  write_file(target, "old bytes");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  {
    staged_output failed;
    write_and_close(failed.open(target), "half of a new file");
    EXPECT_EQ(read_file(target), "old bytes");
  }  // a run that fails: the temporary file goes, the target stays
  EXPECT_EQ(read_file(target), "old bytes");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.ogv"});

  staged_output output;
  write_and_close(output.open(target), "new bytes");
  ASSERT_TRUE(output.commit(false));
  EXPECT_EQ(read_file(target), "new bytes");
  EXPECT_EQ(mode_of(target), 0640u);  // the replaced file's mode
}

TEST(StagedOutput, NewFileGetsTheModeTheUmaskLeaves) {
  const std::string dir = test_dir();
  const mode_t old_mask = umask(027);
  staged_output output;
  write_and_close(output.open(dir + "/out.ogv"), "x");
  umask(old_mask);
  ASSERT_TRUE(output.commit(false));
  EXPECT_EQ(mode_of(dir + "/out.ogv"), 0640u);
}

TEST(StagedOutput, TwoRunsOnOneTargetWriteTheirOwnFiles) {
  const std::string dir = test_dir();
  const std::string target = dir + "/out.ogv";
  staged_output first, second;
  FILE *a = first.open(target);
  FILE *b = second.open(target);
  EXPECT_NE(first.temporary_path(), second.temporary_path());
  write_and_close(a, "first");
  write_and_close(b, "second");
  ASSERT_TRUE(second.commit(false));
  ASSERT_TRUE(first.commit(false));
  EXPECT_EQ(read_file(target), "first");  // the last to finish
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.ogv"});
}

// -n: a file that appeared while the run worked is not replaced.
TEST(StagedOutput, KeepingAnExistingTargetRefusesTheCommit) {
  const std::string dir = test_dir();
  const std::string target = dir + "/out.ogv";
  staged_output output;
  write_and_close(output.open(target), "new bytes");
  write_file(target, "came first");
  errno = 0;
  EXPECT_FALSE(output.commit(true));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(target), "came first");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.ogv"});
}

TEST(StagedOutput, PartialFileIsKeptBesideTheTarget) {
  const std::string dir = test_dir();
  const std::string target = dir + "/out.ogv";
  write_file(target, "old bytes");
  staged_output output;
  write_and_close(output.open(target), "what was converted");
  EXPECT_EQ(output.keep_as_partial(), dir + "/out.partial.ogv");
  EXPECT_EQ(output.partial_path(), dir + "/out.partial.ogv");
  EXPECT_FALSE(output.staged());
  EXPECT_EQ(read_file(target), "old bytes");
  EXPECT_EQ(read_file(dir + "/out.partial.ogv"), "what was converted");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"out.ogv", "out.partial.ogv"}));
}

// A link to the output is followed: the file it names is replaced, the link stays.
TEST(StagedOutput, SymbolicLinkLeadsToTheFileReplaced) {
  const std::string dir = test_dir();
  fs::create_directories(dir + "/real");
  write_file(dir + "/real/out.ogv", "old bytes");
  fs::create_symlink("real/out.ogv", dir + "/link.ogv");
  staged_output output;
  write_and_close(output.open(dir + "/link.ogv"), "new bytes");
  EXPECT_EQ(fs::path(output.temporary_path()).parent_path(), fs::canonical(dir + "/real"));
  ASSERT_TRUE(output.commit(false));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.ogv"));
  EXPECT_EQ(read_file(dir + "/real/out.ogv"), "new bytes");
}

TEST(StagedOutput, PipesDevicesAndStandardOutputAreWrittenInPlace) {
  staged_output dash, stdout_name, null_device;
  EXPECT_EQ(dash.open("-"), stdout);
  EXPECT_EQ(stdout_name.open("/dev/stdout"), stdout);
  FILE *device = null_device.open("/dev/null");
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(null_device.staged());
  std::fclose(device);
  EXPECT_TRUE(null_device.commit(false));  // nothing to rename

  const std::string fifo = test_dir() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading too, so that the open for writing does not wait.
  FILE *reader = std::fopen(fifo.c_str(), "r+");
  ASSERT_NE(reader, nullptr);
  staged_output pipe_output;
  FILE *writer = pipe_output.open(fifo);
  ASSERT_NE(writer, nullptr);
  EXPECT_FALSE(pipe_output.staged());
  std::fclose(writer);
  std::fclose(reader);
}

// As a user without root's rights (a child that gives them up): a folder that
// takes no new file but holds a file the user may write is written in place;
// a file the user may not write is refused, as it always was.
TEST(StagedOutputDeathTest, FolderThatTakesNoNewFileIsWrittenInPlace) {
  const std::string dir = test_dir() + "/locked";
  fs::create_directories(dir);
  write_file(dir + "/out.ogv", "old bytes");
  write_file(dir + "/read-only.ogv", "keep me");
  ASSERT_EQ(chmod((dir + "/out.ogv").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir + "/read-only.ogv").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) std::exit(2);
        staged_output output;
        FILE *file = output.open(dir + "/out.ogv");
        if (!file || output.staged()) std::exit(3);
        std::fputs("new bytes", file);
        std::fclose(file);
        if (!output.commit(false)) std::exit(4);
        staged_output refused;
        errno = 0;
        if (refused.open(dir + "/read-only.ogv") != nullptr || errno != EACCES) std::exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(read_file(dir + "/out.ogv"), "new bytes");
  EXPECT_EQ(read_file(dir + "/read-only.ogv"), "keep me");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"out.ogv", "read-only.ogv"}));
}

TEST(StagedOutput, EmptyNameIsNoOutput) {
  staged_output output;
  errno = 0;
  EXPECT_EQ(output.open(""), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(StagedOutput, MissingFolderIsRefusedWithItsCause) {
  staged_output output;
  errno = 0;
  EXPECT_EQ(output.open(test_dir() + "/no/such/dir/out.ogv"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(output.staged());
}

}  // namespace
