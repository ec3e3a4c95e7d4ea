#pragma once
// When to redraw the progress line for people, and how: in place on a terminal
// (carriage return, padded over the last line), as plain lines otherwise. The
// clock, the width and the kind of output are handed in, so tests drive them.

#include <functional>
#include <optional>
#include <string>

#include "console/progress_line.h"

class progress_meter {
 public:
  using clock_source = std::function<double()>;  // seconds on a monotonic clock
  using width_source = std::function<int()>;     // columns of the terminal

  // On a terminal a line is redrawn at most this often...
  static constexpr double TERMINAL_INTERVAL = 0.5;
  // ...and into a file or pipe a line is written this often.
  static constexpr double PLAIN_INTERVAL = 5.0;

  // The monotonic clock and standard error.
  progress_meter();
  progress_meter(clock_source clock, width_source width, bool terminal);

  // Starts the clock of a pass; the clock of the run starts with the first pass.
  void start_pass();
  double pass_elapsed() const;
  double run_elapsed() const;

  // The text to write on standard error for these figures now, or "" when no
  // redraw is due (the figures are kept for finish()). The figures' elapsed
  // time is filled in here.
  std::string update(progress_figures figures);
  // Ends the line of the pass: the last figures if they were not drawn yet,
  // then the newline a terminal line still needs. "" when nothing is open.
  std::string finish();

 private:
  std::string draw(const progress_figures &figures);
  void start_if_needed();

  clock_source clock_;
  width_source width_;
  bool terminal_;
  std::optional<double> run_start_;
  double pass_start_ = 0.0;
  std::optional<double> last_draw_;
  std::optional<progress_figures> undrawn_;
  size_t last_length_ = 0;  // of the line a terminal shows now
  bool line_open_ = false;
};
