#include "metadata/chapter_comments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Some 2.8 million hours: a start past it is written as this (and the
// milliseconds stay far within 64 bits).
constexpr double LATEST_TIMESTAMP_SECONDS = 1e10;

}  // namespace

std::string chapter_timestamp(double seconds) {
  // A NaN fails the test and is 0 too.
  const double clamped = seconds > 0 ? std::min(seconds, LATEST_TIMESTAMP_SECONDS) : 0.0;
  const int64_t ms = std::llround(clamped * 1000.0);
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02d:%02d.%03d", static_cast<long long>(ms / 3600000),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
  return text;
}

std::string chapter_comment_name(size_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "CHAPTER%03zu", number);
  return text;
}

std::vector<comment_field> chapter_comments(std::span<const chapter> chapters) {
  std::vector<comment_field> comments;
  for (size_t i = 0; i < chapters.size(); ++i) {
    const std::string name = chapter_comment_name(i + 1);
    comments.push_back({name, chapter_timestamp(chapters[i].start)});
    if (!chapters[i].title.empty()) comments.push_back({name + "NAME", chapters[i].title});
  }
  return comments;
}
