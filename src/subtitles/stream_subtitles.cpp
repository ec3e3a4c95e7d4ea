// Text subtitle streams of the input: their sources, the text of SSA / ASS and
// timed-text packets, and the store of their events.

#include "subtitles/stream_subtitles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/fatal.h"
#include "subtitles/scan_numbers.h"
#include "subtitles/subtitle_markup.h"
#include "subtitles/subtitle_text.h"
#include "subtitles/subtitles.h"
#include "subtitles/text_encoding.h"

namespace {

constexpr float DEFAULT_SSA_DURATION = 2.0f;

// After the n-th comma from p, or null when there are fewer.
const char *after_commas(const char *p, int n) {
  for (int i = 0; i < n; ++i) {
    p = std::strchr(p, ',');
    if (!p) return nullptr;
    ++p;
  }
  return p;
}

// Copies one line of SSA text from p up to the end of the string or the next line
// feed: override blocks in braces are hidden (the depth may go below zero, which
// hides the rest), \N and \n give a line feed, \h a space, \{ and \} a literal
// brace, any other escaped character vanishes with its backslash. Returns where
// the copy stopped.
const char *copy_ssa_text(const char *p, std::string &out) {
  int depth = 0;
  while (*p && *p != '\n') {
    const char c = *p++;
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (depth != 0) {
      // hidden
    } else if (c == '\\') {
      // An escape never reaches past the line: a backslash at its end vanishes alone.
      if (*p == '\0' || *p == '\n') break;
      const char escaped = *p++;
      if (escaped == 'N' || escaped == 'n')
        out += '\n';
      else if (escaped == 'h')
        out += ' ';
      else if (escaped == '{' || escaped == '}')
        out += escaped;  // how decoders of other formats escape a literal brace
    } else {
      out += c;
    }
  }
  return p;
}

void strip_line_ends(std::string &text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

// The Kate encoder refuses an event that starts before the previous one: a
// packet that comes late goes among the events not yet handed over, after those
// that start no later (so equal starts keep their order).
void insert_in_start_order(subtitle_source &source, subtitle_event event) {
  const auto pending = source.events.begin() +
                       static_cast<std::ptrdiff_t>(std::min(source.cursor, source.events.size()));
  const auto at = std::upper_bound(pending, source.events.end(), event.t0,
                                   [](double t0, const subtitle_event &e) { return t0 < e.t0; });
  source.events.insert(at, std::move(event));
}

}  // namespace

void add_subtitle_stream(std::vector<subtitle_source> &sources, int stream_index, const char *language,
                         const char *category) {
  try {
    sources.emplace_back();
  } catch (const std::bad_alloc &) {
    fatal("Out of memory while adding a subtitle source.\n");
  }
  subtitle_source &source = sources.back();
  source.stream_index = stream_index;
  source.category = category ? subtitle_tag(category) : "SUB";
  if (language) source.language = subtitle_tag(language);
}

std::optional<std::string> ssa_dialogue_text(const char *text) {
  std::optional<std::string> result;
  const char *p = text;
  while ((p = std::strstr(p, "Dialogue:")) != nullptr) {
    const char *line_text = after_commas(p, 9);
    if (!line_text) return std::nullopt;
    std::string line;
    p = copy_ssa_text(line_text, line);
    strip_line_ends(line);
    if (!result)
      result.emplace();
    else
      *result += '\n';
    *result += line;
  }
  return result;
}

std::optional<std::string> ass_event_text(const char *text) {
  const char *event_text = after_commas(text, 8);
  if (!event_text) return std::nullopt;
  std::string result;
  copy_ssa_text(event_text, result);
  strip_line_ends(result);
  return result;
}

float ssa_time(const char *text) {
  using namespace subtitle_scan;
  const char *p = text;
  int h, m, s, hundredths;
  if (!scan_int(p, h) || !scan_char(p, ':') || !scan_int(p, m) || !scan_char(p, ':') ||
      !scan_int(p, s) || *p++ == '\0' || !scan_int(p, hundredths))
    return 0.0f;
  const int64_t total = ((static_cast<int64_t>(h) * 60 + m) * 60 + s) * 100 + hundredths;
  return static_cast<float>(total) / 100.0f;
}

float ssa_duration(const char *text) {
  const char *start = std::strchr(text, ',');
  if (!start) return DEFAULT_SSA_DURATION;
  ++start;
  const float t0 = ssa_time(start);
  const char *end = std::strchr(start, ',');
  if (!end) return DEFAULT_SSA_DURATION;
  ++end;
  return ssa_time(end) - t0;
}

std::optional<std::string_view> timed_text(const unsigned char *data, size_t size) {
  if (size < 2) return std::nullopt;
  const size_t stated = (static_cast<size_t>(data[0]) << 8) | data[1];
  const size_t length = std::min(stated, size - 2);
  if (length == 0) return std::nullopt;
  return std::string_view(reinterpret_cast<const char *>(data + 2), length);
}

int store_stream_event(std::vector<subtitle_source> &subtitles, int stream_index, float start,
                       float duration, std::string_view text, FILE *frontend) {
  for (subtitle_source &source : subtitles) {
    if (source.stream_index != stream_index) continue;
    if (!is_valid_utf8(text)) {
      const std::string printable(text.data(), strnlen(text.data(), text.size()));
      report_warning(frontend, nullptr, 0, "stream %d: subtitle %s is not valid UTF-8",
                     stream_index, printable.c_str());
      continue;
    }
    try {
      std::string copy(text);
      drop_carriage_returns(copy);
      strip_trailing_newlines(copy);
      const float end = start + duration;
      insert_in_start_order(source, subtitle_event{std::move(copy), start, end});
    } catch (const std::bad_alloc &) {
      report_warning(frontend, nullptr, 0, "Out of memory");
      return -1;
    }
  }
  return 0;
}
