/*
 * Scans the entries from the front for a matching key and stops at the first one found.
 */
#include "common/stream_comments.h"

#include <algorithm>
#include <cctype>

namespace {

bool same_key(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads b as far as a reaches.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool stream_comments::has(std::string_view key) const {
  return std::any_of(entries.begin(), entries.end(),
                     [key](const stream_comment &comment) { return same_key(comment.key, key); });
}
