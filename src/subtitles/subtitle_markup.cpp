// Plain text from SubRip markup.

#include "subtitles/subtitle_markup.h"

#include <algorithm>

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the tag that starts at text[at] ("<i>", "</font>", "<font
// color=...>"), or 0 when the '<' opens none: a tag name begins with a letter
// and the tag closes before the end of the line.
size_t tag_length(std::string_view text, size_t at) {
  size_t name = at + 1;
  if (name < text.size() && text[name] == '/') ++name;
  if (name >= text.size() || !is_ascii_letter(text[name])) return 0;
  const size_t close = text.find_first_of(">\n<", name);
  if (close == std::string_view::npos || text[close] != '>') return 0;
  return close + 1 - at;
}

// The length of the override block at text[at] ("{\an8}", "{\i1}"), or 0.
size_t override_length(std::string_view text, size_t at) {
  if (at + 1 >= text.size() || text[at + 1] != '\\') return 0;
  const size_t close = text.find_first_of("}\n", at + 2);
  if (close == std::string_view::npos || text[close] != '}') return 0;
  return close + 1 - at;
}

}  // namespace

std::string plain_subrip_text(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    const size_t markup = c == '<' ? tag_length(text, at) : c == '{' ? override_length(text, at) : 0;
    if (markup > 0) {
      at += markup;
      continue;
    }
    if (c != '\r') plain += c;
    ++at;
  }
  return plain;
}

void drop_carriage_returns(std::string &text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
}
