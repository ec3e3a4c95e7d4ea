#include "common/json.h"

#include <cstdio>

namespace {

void append_code_escape(std::string &out, unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", code);
  out += buf;
}

// Length of the well-formed UTF-8 sequence starting at s[i] (no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when the byte does not start one.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  auto continuation = [&](size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  unsigned char c = byte(i);
  if (c >= 0xC2 && c <= 0xDF) return continuation(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!continuation(i + 1) || !continuation(i + 2)) return 0;
    unsigned char c1 = byte(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 >= 0xA0) return 0; // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return 0;
    unsigned char c1 = byte(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0; // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string json_escape(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    switch (c) {
    case '\\': out += "\\\\"; continue;
    case '"': out += "\\\""; continue;
    case '\n': out += "\\n"; continue;
    case '\r': out += "\\r"; continue;
    case '\t': out += "\\t"; continue;
    default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_code_escape(out, c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (size_t n = utf8_sequence_length(value, i)) {
      out.append(value.substr(i, n));
      i += n - 1;
    } else {
      // Not UTF-8 (a Latin-1 file name, say): JSON text must be UTF-8, so the byte
      // is written as the code point of the same number.
      append_code_escape(out, c);
    }
  }
  return out;
}
