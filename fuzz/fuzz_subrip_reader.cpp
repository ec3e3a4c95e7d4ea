// The SubRip reader on arbitrary file contents. The first byte picks the encoding
// and the ignore flag; every event kept must be valid UTF-8 without line feeds
// at its end, as the Kate encoder expects.

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "subtitles/subrip_reader.h"
#include "subtitles/text_encoding.h"

namespace {
FILE *quiet_frontend() {
  static FILE *sink = std::fopen("/dev/null", "w");
  return sink;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  static const char *const encodings[] = {"", "UTF-8", "UTF8", "utf-8", "latin1", "UTF-16LE"};
  const uint8_t selector = data[0];
  subtitle_source source;
  source.filename = "fuzz.srt";
  source.encoding = encodings[(selector >> 1) % (sizeof encodings / sizeof encodings[0])];
  const std::string_view content(reinterpret_cast<const char *>(data + 1), size - 1);
  const int result = parse_subrip_text(source, content, selector & 1, quiet_frontend());
  if (result < 0 ? !source.events.empty() : static_cast<size_t>(result) != source.events.size())
    __builtin_trap();
  for (const subtitle_event &event : source.events) {
    if (!is_valid_utf8(event.text) || event.text.size() > 4095) __builtin_trap();
    if (!event.text.empty() && event.text.back() == '\n') __builtin_trap();
  }
  return 0;
}
