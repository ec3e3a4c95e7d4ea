#pragma once
// The comments of a stream's comment header ("KEY=value" fields after the
// encoder library's vendor string), in order: the options' metadata, the
// input's, then the program's own. The Theora and Vorbis headers carry them.

#include <string>
#include <string_view>
#include <vector>

struct stream_comment {
  std::string key;
  std::string value;
};

struct stream_comments {
  std::vector<stream_comment> entries;

  void add(std::string key, std::string value) { entries.push_back({std::move(key), std::move(value)}); }
  // Whether a comment has this key; readers compare keys without regard to case.
  bool has(std::string_view key) const;
};
