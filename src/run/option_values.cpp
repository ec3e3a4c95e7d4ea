#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "common/fatal.h"
#include "run/options.h"

namespace {

// Decimal digits and nothing else; not empty.
bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits with at most one '.' among or after them ("12", "12.", "12.5", ".5"),
// read as strtod reads them; no sign, no exponent, no blanks.
std::optional<double> plain_decimal(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if ((!whole.empty() && !all_digits(whole)) || (!fraction.empty() && !all_digits(fraction)))
    return std::nullopt;
  return std::strtod(std::string(text).c_str(), nullptr);
}

// A count that fits an int: digits only.
std::optional<int> parse_count(std::string_view text) {
  const std::optional<long long> value = parse_whole_number(text);
  if (!value || !all_digits(text)) return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace

std::optional<long long> parse_whole_number(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  if (!all_digits(digits)) return std::nullopt;
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > INT_MAX + 1LL) return std::nullopt;
  }
  if (text[0] == '-') value = -value;
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return value;
}

std::optional<double> parse_number(std::string_view text) {
  // strtod skips leading blanks; an option value with blanks is no number.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  const std::string copy(text);
  char *end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::optional<AVRational> parse_rational(std::string_view text) {
  const size_t separator = text.find_first_of(":/");
  if (separator != std::string_view::npos) {
    const std::optional<int> num = parse_count(text.substr(0, separator));
    const std::optional<int> den = parse_count(text.substr(separator + 1));
    if (!num || !den || *den == 0) return std::nullopt;
    return AVRational{*num, *den};
  }
  if (all_digits(text)) {
    const std::optional<int> whole = parse_count(text);
    if (!whole) return std::nullopt;
    return AVRational{*whole, 1};
  }
  const std::optional<double> decimal = plain_decimal(text);
  if (!decimal) return std::nullopt;
  // Four decimal places, reduced within the usual limit (29.97 is 2997/100).
  const double scaled = *decimal * 10000;
  if (!(scaled < 9.0e18)) return std::nullopt;
  AVRational result{0, 1};
  av_reduce(&result.num, &result.den, static_cast<int64_t>(scaled), 10000, 1048576);
  return result;
}

namespace {

// A whole field of a clock time (hours or minutes); nothing when it is no number.
std::optional<double> clock_field(std::string_view text) {
  if (!all_digits(text)) return std::nullopt;
  double value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// Plain seconds as they were always read: a decimal number, which may carry an
// exponent ("1e3"); no sign, no spaces, no hexadecimal, infinity or NaN.
std::optional<double> plain_seconds(std::string_view text) {
  const size_t exponent = text.find_first_of("eE");
  if (exponent == std::string_view::npos) return plain_decimal(text);
  std::string_view power = text.substr(exponent + 1);
  if (!power.empty() && (power[0] == '+' || power[0] == '-')) power.remove_prefix(1);
  if (!plain_decimal(text.substr(0, exponent)) || !all_digits(power)) return std::nullopt;
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Seconds in a minute and minutes in an hour: the bound of a field that follows
// a larger one.
constexpr double SIXTY = 60;

}  // namespace

std::optional<double> parse_time(std::string_view text) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (fields.size() > 3) return std::nullopt;
  if (fields.size() == 1) return plain_seconds(text);
  const std::optional<double> seconds = plain_decimal(fields.back());
  if (!seconds || (fields.size() > 1 && *seconds >= SIXTY)) return std::nullopt;
  double total = *seconds;
  double unit = SIXTY;
  for (size_t i = fields.size() - 1; i-- > 0; unit *= SIXTY) {
    const std::optional<double> value = clock_field(fields[i]);
    if (!value || (i > 0 && *value >= SIXTY)) return std::nullopt;
    total += *value * unit;
  }
  return total;
}

double parse_time_option(const char *text) {
  const std::optional<double> seconds = parse_time(text);
  if (!seconds) fatal("Invalid time `%s': use seconds or [[hh:]mm:]ss[.fraction].\n", text);
  return *seconds;
}

std::optional<int> parse_crop(const char *side, const char *text) {
  const std::optional<long long> value = parse_whole_number(text);
  if (!value) return std::nullopt;
  if (*value < 0) fatal("Incorrect crop size `%s'.\n", side);
  if (*value % 2 != 0) fatal("Crop size `%s' must be a multiple of 2.\n", side);
  return static_cast<int>(*value);
}

std::optional<max_size_box> parse_max_size(std::string_view text) {
  const size_t x = text.find('x');
  const std::optional<int> width = parse_count(text.substr(0, x));
  const std::optional<int> height =
      x == std::string_view::npos ? width : parse_count(text.substr(x + 1));
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  return max_size_box{*width, *height};
}

std::optional<int> parse_thread_count(const char *text) {
  if (!text || *text < '0' || *text > '9') return std::nullopt;
  int value = 0;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + (*c - '0');
    if (value > MAX_THREADS) return std::nullopt;
  }
  return value;
}
