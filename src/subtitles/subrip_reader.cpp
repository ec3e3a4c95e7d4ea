// The SubRip (.srt) reader: numbered blocks of a timing line and text lines,
// strict about structure (any line that does not fit rejects the whole file).

#include "subtitles/subrip_reader.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "common/console_text.h"
#include "subtitles/scan_numbers.h"
#include "subtitles/subtitle_markup.h"
#include "subtitles/subtitle_text.h"
#include "subtitles/subtitles.h"
#include "subtitles/text_encoding.h"

namespace {

constexpr size_t SUBRIP_LINE_LIMIT = 4095;  // bytes per line read, line feed included
constexpr size_t SUBRIP_TEXT_LIMIT = 4095;  // bytes of text per block

// Lines as a 4096-byte fgets would give them: at most 4095 bytes, a longer physical
// line arriving in pieces; the end of input is noticed only by a read that runs
// into it, so a last line without a line feed ends the input unhandled.
class subrip_lines {
public:
  explicit subrip_lines(std::string_view content) : content_(content) {}

  void read(std::string &line) {
    line.clear();
    while (line.size() < SUBRIP_LINE_LIMIT) {
      if (position_ >= content_.size()) {
        at_end_ = true;
        break;
      }
      const char c = content_[position_++];
      line.push_back(c);
      if (c == '\n') break;
    }
    // A zero byte ends the line as text; a carriage return ends it as a line feed.
    const size_t zero = line.find('\0');
    if (zero != std::string::npos) line.resize(zero);
    const size_t cr = line.find('\r');
    if (cr != std::string::npos) {
      line.resize(cr + 1);
      line[cr] = '\n';
    }
  }

  bool at_end() const { return at_end_; }

private:
  std::string_view content_;
  size_t position_ = 0;
  bool at_end_ = false;
};

void strip_final_newline(std::string &text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
}

bool parse_block_number(const std::string &line, int &id) {
  const char *p = line.c_str();
  return subtitle_scan::scan_int(p, id) && id >= 0;
}

// "%d:%d:%d%*[.,]%d --> %d:%d:%d%*[.,]%d" with no negative value.
bool parse_time(const char *&p, double &seconds) {
  using namespace subtitle_scan;
  int h, m, s, ms;
  if (!scan_int(p, h) || !scan_char(p, ':') || !scan_int(p, m) || !scan_char(p, ':') ||
      !scan_int(p, s))
    return false;
  if (*p != '.' && *p != ',') return false;
  while (*p == '.' || *p == ',') ++p;
  if (!scan_int(p, ms)) return false;
  if (h < 0 || m < 0 || s < 0 || ms < 0) return false;
  seconds = subrip_time(h, m, s, ms);
  return true;
}

bool parse_timing_line(const std::string &line, double &t0, double &t1) {
  using namespace subtitle_scan;
  const char *p = line.c_str();
  if (!parse_time(p, t0)) return false;
  skip_space(p);
  if (!scan_char(p, '-') || !scan_char(p, '-') || !scan_char(p, '>')) return false;
  skip_space(p);
  return parse_time(p, t1);
}

class subrip_parser {
public:
  subrip_parser(subtitle_source &source, int ignore_non_utf8, FILE *frontend)
      : source_(source), ignore_non_utf8_(ignore_non_utf8), frontend_(frontend) {}

  int run(std::string_view content) {
    source_.events.clear();
    subrip_lines lines(content);
    std::string line;
    lines.read(line);
    while (!lines.at_end()) {
      if (!handle(line)) {
        source_.events.clear();
        return -1;
      }
      lines.read(line);
      ++line_number_;
    }
    if (!end_of_input(line)) {
      source_.events.clear();
      return -1;
    }
    return static_cast<int>(source_.events.size());
  }

private:
  enum class state { block_number, timing, text };

  __attribute__((format(printf, 2, 3))) void warn_at_line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    report_warning_v(frontend_, source_.filename, line_number_, format, args);
    va_end(args);
  }

  bool syntax_error(const std::string &line) {
    warn_at_line("Syntax error: %s", line.c_str());
    return false;
  }

  bool handle(const std::string &line) {
    switch (state_) {
    case state::block_number: return handle_block_number(line);
    case state::timing: return handle_timing(line);
    case state::text: return handle_text(line);
    }
    return false;
  }

  bool handle_block_number(const std::string &line) {
    if (line == "\n") return true;
    int id = 0;
    if (!parse_block_number(line, id)) return syntax_error(line);
    if (static_cast<int64_t>(id) != previous_id_ + 1)
      warn_at_line("Non consecutive ids: %s - pretending not to have noticed", line.c_str());
    previous_id_ = id;
    text_.clear();
    state_ = state::timing;
    return true;
  }

  bool handle_timing(const std::string &line) {
    if (!parse_timing_line(line, t0_, t1_)) return syntax_error(line);
    state_ = state::text;
    return true;
  }

  bool handle_text(const std::string &line) {
    if (!line.empty() && line[0] == '\n') return end_block();
    if (text_.size() + line.size() > SUBRIP_TEXT_LIMIT)
      warn_at_line("Subtitle text is too long - truncated");
    text_.append(line, 0, SUBRIP_TEXT_LIMIT - text_.size());
    return true;
  }

  // Many files end without the empty line that closes the last block, some
  // without a final line feed: the block is kept all the same. An unfinished
  // line elsewhere (a block number or timing cut short) is ignored.
  bool end_of_input(const std::string &last_line) {
    if (state_ != state::text) return true;
    if (!last_line.empty() && !handle_text(last_line)) return false;
    return end_block();
  }

  bool end_block() {
    state_ = state::block_number;
    strip_final_newline(text_);
    std::optional<std::string> utf8 =
        convert_to_utf8(source_.encoding.c_str(), text_.c_str(), ignore_non_utf8_, frontend_);
    if (!utf8) {
      warn_at_line("Failed to get UTF-8 text");
      return false;
    }
    // The terminating zero is part of what is checked.
    if (!is_valid_utf8(std::string_view(utf8->c_str(), utf8->size() + 1))) {
      if (!invalid_text_reported_) {
        warn_at_line("subtitle is not valid UTF-8: %s", utf8->c_str());
        if (!frontend_) write_console_note("  further invalid subtitles will NOT be flagged\n");
        invalid_text_reported_ = true;
      }
      return true;
    }
    std::string text = plain_subrip_text(*utf8);
    strip_trailing_newlines(text);
    try {
      source_.events.push_back(subtitle_event{std::move(text), t0_, t1_});
    } catch (const std::bad_alloc &) {
      report_warning(frontend_, nullptr, 0, "Out of memory");
      return false;
    }
    return true;
  }

  subtitle_source &source_;
  const int ignore_non_utf8_;
  FILE *const frontend_;
  state state_ = state::block_number;
  int64_t previous_id_ = 0;
  unsigned line_number_ = 1;
  double t0_ = 0.0;
  double t1_ = 0.0;
  std::string text_;
  bool invalid_text_reported_ = false;
};

}  // namespace

double subrip_time(int hours, int minutes, int seconds, int milliseconds) {
  // 64-bit, so that any hour count a file can state stays exact.
  const int64_t whole = static_cast<int64_t>(hours) * 3600 + static_cast<int64_t>(minutes) * 60 +
                        seconds;
  return static_cast<double>(whole) + milliseconds / 1000.0;
}

int parse_subrip_text(subtitle_source &source, std::string_view content, int ignore_non_utf8,
                      FILE *frontend) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  return subrip_parser(source, ignore_non_utf8, frontend).run(content);
}
