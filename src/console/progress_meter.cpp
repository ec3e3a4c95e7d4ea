/*
 * Turns progress figures into text that the caller writes; nothing here prints. update() stamps
 * the elapsed time, then draws the figures or holds them in undrawn_, and finish() draws what is
 * still held. start_pass() restarts the pacing for each pass, while run_start_ stays at the first.
 */
#include "console/progress_meter.h"

#include <algorithm>
#include <utility>

#include "console/terminal.h"

progress_meter::progress_meter()
    : progress_meter(monotonic_seconds, stderr_terminal_width, stderr_is_terminal()) {}

progress_meter::progress_meter(clock_source clock, width_source width, bool terminal)
    : clock_(std::move(clock)), width_(std::move(width)), terminal_(terminal) {}

void progress_meter::start_pass() {
  pass_start_ = clock_();
  if (!run_start_) run_start_ = pass_start_;
  // A terminal shows the first figures at once; a log gets its first line
  // once there is something to tell.
  last_draw_.reset();
  if (!terminal_) last_draw_ = pass_start_;
  undrawn_.reset();
}

void progress_meter::start_if_needed() {
  if (!run_start_) start_pass();
}

double progress_meter::pass_elapsed() const {
  return run_start_ ? std::max(clock_() - pass_start_, 0.0) : 0.0;
}

double progress_meter::run_elapsed() const {
  return run_start_ ? std::max(clock_() - *run_start_, 0.0) : 0.0;
}

std::string progress_meter::update(progress_figures figures) {
  start_if_needed();
  const double now = clock_();
  figures.elapsed = std::max(now - pass_start_, 0.0);
  const double interval = terminal_ ? TERMINAL_INTERVAL : PLAIN_INTERVAL;
  // On a terminal, after a draw at 10.0 s, figures at 10.3 s are held and those at 10.5 s drawn.
  if (last_draw_ && now - *last_draw_ < interval) {
    undrawn_ = figures;
    return {};
  }
  last_draw_ = now;
  return draw(figures);
}

std::string progress_meter::draw(const progress_figures &figures) {
  undrawn_.reset();
  if (!terminal_)
    return format_progress_line(figures, DEFAULT_TERMINAL_WIDTH, line_style::plain) + "\n";
  const int width = width_();
  std::string line = format_progress_line(figures, width, line_style::terminal);
  // Blanks over what is left of a longer line before, within the width.
  const size_t room = static_cast<size_t>(std::max(width - 1, 1));
  const size_t length = line.size();
  // At width 80, a line of 55 characters after one of 60 gets 5 blanks.
  if (last_length_ > length) line.append(std::min(last_length_, room) - length, ' ');
  // Counted without the blanks, which leave nothing to erase next time.
  last_length_ = length;
  line_open_ = true;
  return "\r" + line;
}

std::string progress_meter::finish() {
  std::string text;
  if (undrawn_) {
    progress_figures last = *undrawn_;
    // The held figures carry the time of their update; the closing line shows the time now.
    last.elapsed = pass_elapsed();
    text = draw(last);
  }
  if (line_open_) text += "\n";
  line_open_ = false;
  last_length_ = 0;
  return text;
}
