// SSA / ASS and timed-text extraction on arbitrary packets, and the event store
// that takes their text.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "subtitles/stream_subtitles.h"
#include "subtitles/text_encoding.h"

namespace {
FILE *quiet_frontend() {
  static FILE *sink = std::fopen("/dev/null", "w");
  return sink;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string packet(reinterpret_cast<const char *>(data), size);  // zero-terminated copy
  const char *text = packet.c_str();
  const size_t text_length = std::string::traits_type::length(text);

  if (std::optional<std::string> dialogue = ssa_dialogue_text(text)) {
    // Extraction only removes and replaces: it never grows the text.
    if (dialogue->size() > text_length) __builtin_trap();
  }
  if (std::optional<std::string> fields = ass_event_text(text)) {
    if (fields->size() > text_length) __builtin_trap();
  }
  const float duration = ssa_duration(text);
  (void)ssa_time(text);

  std::vector<subtitle_source> table(2);
  table[0].stream_index = 1;
  table[1].stream_index = 1;
  if (std::optional<std::string_view> timed = timed_text(data, size)) {
    if (timed->size() + 2 > size) __builtin_trap();
    // Memory running out leaves the table as it was: the checks below hold either way.
    (void)store_stream_event(table, 1, 0.0f, duration, *timed, quiet_frontend());
  }
  (void)store_stream_event(table, 1, 1.0f, duration, std::string_view(packet), quiet_frontend());
  for (const subtitle_source &source : table)
    for (const subtitle_event &event : source.events)
      if (!is_valid_utf8(event.text) || (!event.text.empty() && event.text.back() == '\n'))
        __builtin_trap();
  return 0;
}
