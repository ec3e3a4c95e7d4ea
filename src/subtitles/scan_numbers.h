#pragma once
// The few scanf conversions the subtitle parsers need, without scanf's undefined
// behaviour on out-of-range numbers: a %d reads like scanf's (leading white space,
// an optional sign, digits) and saturates at the int range.

#include <cctype>
#include <climits>
#include <cstdint>

namespace subtitle_scan {

inline bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// %d at *p; advances p past the number on success.
inline bool scan_int(const char *&p, int &value) {
  const char *q = p;
  while (is_space(*q)) ++q;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = (*q++ == '-');
  if (!is_digit(*q)) return false;
  int64_t magnitude = 0;
  while (is_digit(*q)) {
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*q - '0');
    ++q;
  }
  if (negative) magnitude = -magnitude;
  if (magnitude > INT_MAX) magnitude = INT_MAX;
  if (magnitude < INT_MIN) magnitude = INT_MIN;
  value = static_cast<int>(magnitude);
  p = q;
  return true;
}

// A literal character of the format.
inline bool scan_char(const char *&p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

// A white-space directive: any amount of white space, none included.
inline void skip_space(const char *&p) {
  while (is_space(*p)) ++p;
}

}  // namespace subtitle_scan
