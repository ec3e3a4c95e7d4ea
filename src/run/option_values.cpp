#include <algorithm>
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

AVRational parse_rational(const char *text) {
  AVRational result{-1, 1};
  const char *separator = std::strchr(text, ':');
  if (!separator) separator = std::strchr(text, '/');
  if (separator) {
    char *end = nullptr;
    result.num = static_cast<int>(std::strtol(text, &end, 10));
    if (end == separator) result.den = static_cast<int>(std::strtol(separator + 1, nullptr, 10));
    if (result.num <= 0) result.num = -1;
    if (result.den <= 0) result.den = 1;
  } else if (std::strchr(text, '.')) {
    double scaled = std::atof(text) * 10000;
    // A value too large for the fraction (or not a number) stays "not given".
    if (!(std::fabs(scaled) < 9.0e18)) return result;
    av_reduce(&result.num, &result.den, static_cast<int64_t>(scaled), 10000, 1048576);
  } else {
    result.num = std::atoi(text);
    result.den = 1;
  }
  return result;
}

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole field of a clock time (hours or minutes); nothing when it is no number.
std::optional<double> clock_field(std::string_view text) {
  if (!all_digits(text)) return std::nullopt;
  double value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// Seconds with an optional fraction: "12", "12.", "12.5", ".5".
std::optional<double> seconds_field(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if ((!whole.empty() && !all_digits(whole)) || (!fraction.empty() && !all_digits(fraction)))
    return std::nullopt;
  // strtod reads the checked text exactly as atof read option values before.
  return std::strtod(std::string(text).c_str(), nullptr);
}

// Plain seconds as they were always read: a decimal number, which may carry an
// exponent ("1e3"); no sign, no spaces, no hexadecimal, infinity or NaN.
std::optional<double> plain_seconds(std::string_view text) {
  const size_t exponent = text.find_first_of("eE");
  if (exponent == std::string_view::npos) return seconds_field(text);
  std::string_view power = text.substr(exponent + 1);
  if (!power.empty() && (power[0] == '+' || power[0] == '-')) power.remove_prefix(1);
  if (!seconds_field(text.substr(0, exponent)) || !all_digits(power)) return std::nullopt;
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
  const std::optional<double> seconds = seconds_field(fields.back());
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

int parse_crop(const char *side, const char *text) {
  int value = std::atoi(text);
  if (value < 0) fatal("Incorrect crop size `%s'.\n", side);
  if (value % 2 != 0) fatal("Crop size `%s' must be a multiple of 2.\n", side);
  return value;
}

void parse_max_size(const char *text, int &width, int &height) {
  if (std::sscanf(text, "%dx%d", &width, &height) != 2) width = height = std::atoi(text);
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
