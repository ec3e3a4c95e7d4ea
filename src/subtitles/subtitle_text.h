#pragma once
// Small text rules shared by the subtitle sources.

#include <cstddef>
#include <cstring>
#include <string>

// Languages and categories keep at most this many bytes.
inline constexpr size_t SUBTITLE_TAG_LIMIT = 15;

// The first bytes of a tag, cut at SUBTITLE_TAG_LIMIT.
inline std::string subtitle_tag(const char *value) {
  return std::string(value, strnlen(value, SUBTITLE_TAG_LIMIT));
}

// Event texts never end in line feeds.
inline void strip_trailing_newlines(std::string &text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
}
