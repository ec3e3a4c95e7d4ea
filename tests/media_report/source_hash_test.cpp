#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "media_report/media_report.h"
#include "test_env.h"

namespace {

// A file whose 8-byte little-endian words are 1, 2, 3, ... (the tail that is
// not a whole word is filled with 0xFF so that it would show if it were counted).
std::string words_file(const std::string &name, size_t size) {
  std::string bytes(size, '\xFF');
  for (size_t w = 0; (w + 1) * 8 <= size; ++w) {
    uint64_t value = w + 1;
    for (int b = 0; b < 8; ++b) bytes[w * 8 + b] = static_cast<char>(value >> (8 * b));
  }
  std::string path = test_dir() + "/" + name;
  write_file(path, bytes);
  return path;
}

// The sum of words first..last (1-based values equal to their position).
uint64_t sum_of_word_values(uint64_t first, uint64_t last) {
  return (first + last) * (last - first + 1) / 2;
}

TEST(SourceOshash, SmallFiles) {
  EXPECT_EQ(source_oshash(words_file("empty", 0).c_str()), 0u);
  EXPECT_EQ(source_oshash(words_file("seven", 7).c_str()), 7u);
  uint64_t h16 = source_oshash(words_file("sixteen", 16).c_str());
  EXPECT_EQ(h16, 16u + 1 + 2);
  EXPECT_EQ(oshash_text(h16), "0000000000000013");
}

TEST(SourceOshash, JustBelowOneBlockReadsEveryWholeWord) {
  // 65535 bytes: 8191 whole words, 7 bytes left over.
  EXPECT_EQ(source_oshash(words_file("below", 65535).c_str()),
            65535u + sum_of_word_values(1, 8191));
}

TEST(SourceOshash, ExactlyOneBlockCountsItTwice) {
  EXPECT_EQ(source_oshash(words_file("one_block", 65536).c_str()),
            65536u + 2 * sum_of_word_values(1, 8192));
}

TEST(SourceOshash, TwoBlocksAreTheFirstAndTheLast) {
  EXPECT_EQ(source_oshash(words_file("two_blocks", 131072).c_str()),
            131072u + sum_of_word_values(1, 16384));
}

TEST(SourceOshash, OverlappingBlocks) {
  // 65536 + 8 bytes: words 1..8192 and 2..8193.
  EXPECT_EQ(source_oshash(words_file("overlap", 65544).c_str()),
            65544u + sum_of_word_values(1, 8192) + sum_of_word_values(2, 8193));
}

TEST(SourceOshash, LargeSparseFileReadsOnlyItsEnds) {
  std::string path = test_dir() + "/sparse";
  const off_t size = off_t{1} << 30;  // 1 GiB, almost all holes
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  uint64_t head = 0x0102030405060708ull, middle = 0xFFFFFFFFFFFFFFFFull, tail = 42;
  unsigned char bytes[8];
  auto put = [&](uint64_t v, off_t at) {
    for (int b = 0; b < 8; ++b) bytes[b] = static_cast<unsigned char>(v >> (8 * b));
    ASSERT_EQ(pwrite(fd, bytes, 8, at), 8);
  };
  put(head, 0);
  put(middle, size / 2);  // outside both blocks: must not count
  put(tail, size - 8);
  close(fd);
  EXPECT_EQ(source_oshash(path.c_str()), static_cast<uint64_t>(size) + head + tail);
  unlink(path.c_str());
}

TEST(SourceOshash, SameContentSameHashWhateverTheName) {
  std::string a = words_file("a.avi", 70000);
  std::string dir = test_dir();
  std::string b = dir + "/renamed.bin";
  write_file(b, read_file(a));
  EXPECT_EQ(source_oshash(a.c_str()), source_oshash(b.c_str()));
}

TEST(SourceOshash, WrapsModulo64Bits) {
  std::string path = test_dir() + "/wrap";
  std::string bytes(16, '\xFF');  // two words of 2^64-1
  write_file(path, bytes);
  EXPECT_EQ(source_oshash(path.c_str()), uint64_t{16} - 2);
}

TEST(SourceOshash, NonRegularFilesAreZeroAndNotRead) {
  EXPECT_EQ(source_oshash("/no/such/file"), 0u);
  EXPECT_EQ(source_oshash("pipe:"), 0u);
  EXPECT_EQ(source_oshash("/dev/zero"), 0u);
  EXPECT_EQ(source_oshash(test_dir().c_str()), 0u);  // a directory

  // A named pipe with data waiting: hashing neither blocks nor takes the data.
  std::string fifo = test_dir() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "12345678", 8), 8);
  EXPECT_EQ(source_oshash(fifo.c_str()), 0u);
  char got[9] = {};
  EXPECT_EQ(read(reader, got, 8), 8);
  EXPECT_STREQ(got, "12345678");
  close(writer);
  close(reader);

  // Standard input as a pipe keeps its data too.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abcdefgh", 8), 8);
  int saved = dup(0);
  dup2(fds[0], 0);
  EXPECT_EQ(source_oshash("/dev/stdin"), 0u);
  char in[9] = {};
  EXPECT_EQ(read(0, in, 8), 8);
  dup2(saved, 0);
  close(saved);
  close(fds[0]);
  close(fds[1]);
  EXPECT_STREQ(in, "abcdefgh");
}

TEST(OshashText, SixteenLowerCaseDigits) {
  EXPECT_EQ(oshash_text(0), "0000000000000000");
  EXPECT_EQ(oshash_text(0xABCDEF0123456789ull), "abcdef0123456789");
  EXPECT_EQ(oshash_text(UINT64_MAX), "ffffffffffffffff");
}

}  // namespace
