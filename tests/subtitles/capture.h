#pragma once
// Capturing what the subtitle code writes: a temporary front-end stream, and
// standard error through GoogleTest.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

class frontend_capture {
public:
  frontend_capture() : file_(std::tmpfile()) {}
  ~frontend_capture() {
    if (file_) std::fclose(file_);
  }
  frontend_capture(const frontend_capture &) = delete;
  frontend_capture &operator=(const frontend_capture &) = delete;

  FILE *stream() const { return file_; }

  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) out.append(chunk, got);
    return out;
  }

private:
  FILE *file_;
};

// Runs body with standard error captured and returns what it wrote.
template <typename Body>
std::string stderr_of(Body body) {
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

inline int count_of(const std::string &haystack, const std::string &needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}
