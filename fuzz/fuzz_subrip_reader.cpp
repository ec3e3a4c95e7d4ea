// The SubRip reader on arbitrary file contents. The first byte picks the encoding
// and the ignore flag; every event kept must be valid UTF-8 without line feeds
// at its end or carriage returns, as the Kate encoder expects, and no longer
// than a block's text limit once converted.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "subtitles/subrip_reader.h"
#include "subtitles/text_encoding.h"

namespace {

constexpr size_t BLOCK_TEXT_LIMIT = 4095;  // bytes of a block's text as read

FILE *quiet_frontend() {
  static FILE *sink = std::fopen("/dev/null", "w");
  return sink;
}

// The limit holds for the bytes read; conversion may make them longer: a
// Latin-1 byte becomes up to 2 bytes of UTF-8, two UTF-16 bytes up to 3.
size_t converted_text_limit(const char *encoding) {
  return names_utf8(encoding) || std::strcmp(encoding, "utf-8") == 0 ? BLOCK_TEXT_LIMIT
                                                                      : 2 * BLOCK_TEXT_LIMIT;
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
  const size_t limit = converted_text_limit(source.encoding.c_str());
  for (const subtitle_event &event : source.events) {
    if (!is_valid_utf8(event.text) || event.text.size() > limit) __builtin_trap();
    if (!event.text.empty() && event.text.back() == '\n') __builtin_trap();
    if (event.text.find('\r') != std::string::npos) __builtin_trap();
  }
  return 0;
}
