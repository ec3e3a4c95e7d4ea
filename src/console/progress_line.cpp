#include "console/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Before this much wall-clock time a speed is mostly the set-up of the pass...
constexpr double SPEED_AFTER_SECONDS = 0.5;
// ...but once the work is done its speed is what it was, however short.
constexpr double FINAL_SPEED_AFTER_SECONDS = 0.01;
// The time left is shown after this many seconds...
constexpr double ESTIMATE_AFTER_SECONDS = 3.0;
// ...or, after the first second, once this part of the work is done.
constexpr double ESTIMATE_AFTER_FRACTION = 0.05;
constexpr double ESTIMATE_MIN_SECONDS = 1.0;
// The bar: narrower than this it says nothing; wider it only takes room.
constexpr int BAR_MIN_WIDTH = 10;
constexpr int BAR_MAX_WIDTH = 32;
// What the parts beside the bar take at their widest usual forms (position,
// percentage, speed, time left or elapsed, both bit rates, the spaces between):
// the bar's width follows the terminal's alone, so that it keeps one width
// while their digits change.
constexpr int BAR_RESERVED_COLUMNS = 69;
// Times no input reaches (an absurd end time) are held here instead of overflowing.
constexpr double TIME_LIMIT = 3.6e12;

int64_t whole_seconds(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<int64_t>(std::min(seconds, TIME_LIMIT));
}

std::string printed(const char *format, auto... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string bar(double fraction, int width) {
  const int inner = width - 2;
  const int filled = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * inner));
  return "[" + std::string(filled, '#') + std::string(inner - filled, '-') + "]";
}

// Beyond this a speed is not worth its digits (an absurd end time makes one).
constexpr double SPEED_SHOWN_LIMIT = 1000;

std::string speed_text(double speed) {
  if (speed <= 0) return "-.-x";
  if (speed >= SPEED_SHOWN_LIMIT) return ">999x";
  return printed(speed < 10 ? "%.1fx" : "%.0fx", speed);
}

std::string time_text(const progress_figures &f) {
  if (f.finished || f.duration <= 0) return "elapsed: " + format_wall_time(f.elapsed);
  if (!estimate_is_meaningful(f)) return "ET: --:--:--";
  return "ET: " + format_wall_time(remaining_estimate(f));
}

std::string kbps_text(const progress_figures &f) {
  if (f.has_audio && f.has_video)
    return printed("audio %d video %d kbps", f.audio_kbps, f.video_kbps);
  if (f.has_video) return printed("video %d kbps", f.video_kbps);
  if (f.has_audio) return printed("audio %d kbps", f.audio_kbps);
  return {};
}

// The parts of a line in the order shown; the bar is sized last.
struct line_parts {
  std::string position, percent, speed, time, kbps, size;
  bool with_bar = false;
};

line_parts parts_of(const progress_figures &f, line_style style) {
  line_parts p;
  p.position = (f.analysis ? "Scanning first pass " : "  ") + format_position(f.position);
  const double fraction = done_fraction(f);
  if (fraction >= 0) {
    p.percent = printed("%3d%%", static_cast<int>(std::floor(fraction * 100)));
    p.with_bar = style == line_style::terminal;
  }
  p.speed = speed_text(f.finished ? final_speed(f.position, f.elapsed)
                                  : speed_factor(f.position, f.elapsed));
  p.time = time_text(f);
  if (f.show_kbps) {
    p.kbps = kbps_text(f);
    if (!f.finished && f.estimated_mb > 0 && estimate_is_meaningful(f)) p.size = printed("est. size: %.1f MB", f.estimated_mb);
  }
  return p;
}

size_t joined_length(const std::vector<const std::string *> &parts) {
  size_t length = 0;
  for (const std::string *part : parts) length += part->size() + (length ? 1 : 0);
  return length;
}

}  // namespace

std::string format_position(double seconds) {
  const int64_t whole = whole_seconds(seconds);
  const int hundredths =
      seconds > 0 && seconds < TIME_LIMIT ? static_cast<int>((seconds - whole) * 100) : 0;
  return printed("%lld:%02d:%02d.%02d", static_cast<long long>(whole / 3600),
                 static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60), hundredths);
}

std::string format_wall_time(double seconds) {
  const int64_t whole = whole_seconds(seconds);
  return printed("%02lld:%02d:%02d", static_cast<long long>(whole / 3600),
                 static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60));
}

double done_fraction(const progress_figures &f) {
  if (!(f.duration > 0)) return -1;
  if (f.finished) return 1;
  return std::clamp(f.position / f.duration, 0.0, 1.0);
}

bool estimate_is_meaningful(const progress_figures &f) {
  const double fraction = done_fraction(f);
  if (fraction < 0 || !(f.position > 0)) return false;
  return f.elapsed >= ESTIMATE_AFTER_SECONDS ||
         (f.elapsed >= ESTIMATE_MIN_SECONDS && fraction >= ESTIMATE_AFTER_FRACTION);
}

double remaining_estimate(const progress_figures &f) {
  if (!(f.duration > 0) || !(f.position > 0) || f.position >= f.duration) return 0;
  return f.elapsed / f.position * (f.duration - f.position);
}

double speed_factor(double media_seconds, double elapsed) {
  if (!(elapsed >= SPEED_AFTER_SECONDS) || !(media_seconds > 0)) return 0;
  return media_seconds / elapsed;
}

double final_speed(double media_seconds, double elapsed) {
  if (!(elapsed >= FINAL_SPEED_AFTER_SECONDS) || !(media_seconds > 0)) return 0;
  return media_seconds / elapsed;
}

std::string format_progress_line(const progress_figures &f, int width, line_style style) {
  const line_parts p = parts_of(f, style);
  const size_t room = static_cast<size_t>(std::max(width - 1, 1));
  // Parts in the order they give up their place, the bar among them.
  std::vector<const std::string *> kept = {&p.position};
  for (const std::string *part : {&p.percent, &p.speed, &p.time})
    if (!part->empty()) kept.push_back(part);
  const int bar_width =
      std::clamp(static_cast<int>(room) - BAR_RESERVED_COLUMNS, BAR_MIN_WIDTH, BAR_MAX_WIDTH);
  const std::string filled_bar = p.with_bar ? bar(done_fraction(f), bar_width) : std::string();
  if (p.with_bar && joined_length(kept) + 1 + filled_bar.size() <= room) kept.push_back(&filled_bar);
  for (const std::string *part : {&p.kbps, &p.size}) {
    if (part->empty()) continue;
    kept.push_back(part);
    if (joined_length(kept) > room) {
      kept.pop_back();
      break;
    }
  }
  // Shown in a fixed order whatever was dropped.
  std::string line;
  for (const std::string *part : {&p.position, &p.percent, &filled_bar, &p.speed, &p.time, &p.kbps, &p.size}) {
    if (std::find(kept.begin(), kept.end(), part) == kept.end() || part->empty()) continue;
    if (!line.empty()) line += ' ';
    line += *part;
  }
  if (line.size() > room) line.resize(room);
  return line;
}

std::string format_output_line(const std::string &output_name) {
  return "Output: " + output_name + "\n";
}

std::string format_size(int64_t bytes) {
  constexpr double MB = 1024.0 * 1024.0;
  if (bytes < 1024 * 1024) return printed("%.1f kB", static_cast<double>(bytes) / 1024);
  return printed("%.1f MB", static_cast<double>(bytes) / MB);
}

namespace {

// Parts joined by ", " into lines of at most width - 1 columns; a part that
// does not fit where a line ends starts the next line, indented by two spaces.
std::string wrapped_lines(const std::vector<std::string> &parts, int width) {
  const size_t room = static_cast<size_t>(std::max(width - 1, 1));
  std::string text, line;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string part = parts[i] + (i + 1 < parts.size() ? "," : "");
    if (!line.empty() && line.size() + 1 + part.size() > room) {
      text += line + "\n";
      line = "  " + part;
    } else {
      line += (line.empty() ? "" : " ") + part;
    }
  }
  return text + line + "\n";
}

}  // namespace

std::string format_summary(const run_summary &s, int width) {
  std::vector<std::string> done;
  done.push_back("Done:");
  if (s.output_bytes >= 0) done.back() += " " + format_size(s.output_bytes);
  const std::string duration = "duration " + format_position(s.duration);
  if (s.output_bytes >= 0) done.push_back(duration);
  else done.back() += " " + duration;
  done.push_back("elapsed " + format_wall_time(s.elapsed));
  const double speed = final_speed(s.duration, s.elapsed);
  if (speed > 0) done.push_back("speed " + speed_text(speed));
  std::string text = wrapped_lines(done, width);
  if (!s.has_video && !s.has_audio) return text;
  std::vector<std::string> average;
  if (s.has_video) average.push_back(printed("video %d kbps", s.video_kbps));
  if (s.has_audio) average.push_back(printed("audio %d kbps", s.audio_kbps));
  average.front() = "  average " + average.front();
  return text + wrapped_lines(average, width);
}
