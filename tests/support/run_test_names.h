#pragma once
// Helpers shared by the run tests: readable names for table-driven cases and
// the comments a comment set holds.

#include <cctype>
#include <string>
#include <vector>

#include "common/stream_comments.h"

// Longest part of a case name taken from its text; the index keeps names unique,
// and short names keep the test listing readable.
inline constexpr size_t CASE_NAME_TEXT_LIMIT = 40;

// A readable test name from any text: letters and digits kept, the rest '_'.
inline std::string case_name(size_t index, const std::string &text) {
  std::string name = std::to_string(index) + "_";
  for (char c : text.substr(0, CASE_NAME_TEXT_LIMIT))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// The arguments of a command line as one text.
inline std::string joined(const std::vector<std::string> &args) {
  std::string text;
  for (const auto &a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

// Every "KEY=value" entry of a comment set, in order.
inline std::vector<std::string> comment_entries(const stream_comments &comments) {
  std::vector<std::string> out;
  for (const stream_comment &comment : comments.entries) out.push_back(comment.key + "=" + comment.value);
  return out;
}
