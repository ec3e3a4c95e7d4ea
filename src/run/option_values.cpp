#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

int parse_crop(const char *side, const char *text) {
  int value = std::atoi(text);
  if (value < 0) fatal("Incorrect crop size `%s'.\n", side);
  if (value % 2 != 0) fatal("Crop size `%s' must be a multiple of 2.\n", side);
  return value;
}

void parse_max_size(const char *text, int &width, int &height) {
  if (std::sscanf(text, "%dx%d", &width, &height) != 2) width = height = std::atoi(text);
}
