#include "oggmux/stream_serials.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

stream_serials::stream_serials() : random_(std::random_device{}()) {}

void stream_serials::begin_output() {
  drawn_.clear();
  if (first_) next_fixed_ = *first_;
}

int stream_serials::next() {
  uint32_t serial;
  if (first_) {
    serial = next_fixed_++;  // wraps around after 4294967295, as the field does
  } else {
    do serial = static_cast<uint32_t>(random_());
    while (std::find(drawn_.begin(), drawn_.end(), serial) != drawn_.end());
  }
  drawn_.push_back(serial);
  // libogg takes the 32-bit field as an int and stores its bits unchanged.
  return static_cast<int>(serial);
}

std::optional<uint32_t> parse_serial(const char *text) {
  if (!text || *text < '0' || *text > '9') return std::nullopt;
  errno = 0;
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}
