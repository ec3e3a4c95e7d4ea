#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "media_report/media_report.h"
#include "media_report/report_parts.h"

namespace {

constexpr int64_t HASH_BLOCK = 65536;

// Reads up to length bytes at offset; bytes that cannot be read stay zero.
void read_block(int fd, unsigned char *into, int64_t length, int64_t offset) {
  int64_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, into + done, static_cast<size_t>(length - done), offset + done);
    if (n <= 0) return;
    done += n;
  }
}

uint64_t sum_words(const unsigned char *bytes, int64_t words) {
  uint64_t sum = 0;
  for (int64_t w = 0; w < words; ++w) {
    uint64_t word = 0;
    for (int b = 7; b >= 0; --b) word = (word << 8) | bytes[w * 8 + b];
    sum += word;
  }
  return sum;
}

// An open descriptor of a regular file, or -1. Names of pipes and devices are
// never opened, so no data is taken from a stream that is read elsewhere.
int open_regular_file(const char *path, struct stat &info) {
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

uint64_t descriptor_oshash(int fd) {
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const int64_t size = info.st_size;
  uint64_t hash = static_cast<uint64_t>(size);
  std::vector<unsigned char> buffer(2 * HASH_BLOCK, 0);
  int64_t words;
  if (size < HASH_BLOCK) {
    read_block(fd, buffer.data(), size, 0);
    words = size / 8;
  } else {
    read_block(fd, buffer.data(), HASH_BLOCK, 0);
    read_block(fd, buffer.data() + HASH_BLOCK, HASH_BLOCK, size - HASH_BLOCK);
    words = 2 * HASH_BLOCK / 8;
  }
  return hash + sum_words(buffer.data(), words);
}

uint64_t source_oshash(const char *path) {
  struct stat info{};
  int fd = open_regular_file(path, info);
  if (fd < 0) return 0;
  const uint64_t hash = descriptor_oshash(fd);
  close(fd);
  return hash;
}

std::string oshash_text(uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

int64_t file_size(const char *path) {
  struct stat info{};
  int fd = open_regular_file(path, info);
  if (fd < 0) return 0;
  close(fd);
  return info.st_size;
}
