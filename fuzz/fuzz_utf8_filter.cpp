// The UTF-8 filter of --subtitles-ignore-non-utf8 on arbitrary text: it only drops
// bytes, keeps valid text unchanged and never leaves a zero byte inside.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "subtitles/text_encoding.h"

namespace {
FILE *quiet_frontend() {
  static FILE *sink = std::fopen("/dev/null", "w");
  return sink;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const char *text = input.c_str();
  const size_t length = std::strlen(text);
  const std::optional<std::string> filtered = convert_to_utf8("UTF-8", text, 1, quiet_frontend());
  if (!filtered) return 0;
  if (filtered->size() > length) __builtin_trap();
  if (filtered->find('\0') != std::string::npos) __builtin_trap();
  if (is_valid_utf8(std::string_view(text, length)) && *filtered != std::string_view(text, length))
    __builtin_trap();
  return 0;
}
