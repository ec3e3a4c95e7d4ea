#pragma once
// Progress lines, the output line and the run summary for people, as pure text:
// no clock and no terminal here, so every form can be tested as it is.

#include <cstdint>
#include <string>

// What one progress line shows.
struct progress_figures {
  double position = 0.0;   // seconds of media done
  double duration = -1.0;  // expected seconds; 0 or less when unknown
  double elapsed = 0.0;    // wall-clock seconds since the pass started
  bool show_kbps = true;   // the analysis pass writes nothing: no bit rates, no size
  bool has_audio = true;
  bool has_video = true;
  int audio_kbps = 0;      // averages so far
  int video_kbps = 0;
  double estimated_mb = 0.0;  // expected output size; 0 when unknown
  bool analysis = false;      // the first pass of a two-pass encode
  bool finished = false;      // the last line of the pass
};

// A terminal line is redrawn in place and has a bar; a plain line goes to a
// file or pipe, one after the other.
enum class line_style { terminal, plain };

// A media position as H:MM:SS.hh (hundredths truncated).
std::string format_position(double seconds);
// A wall-clock time as HH:MM:SS (whole seconds).
std::string format_wall_time(double seconds);

// The part of the expected duration done, in [0, 1]; -1 when the duration is unknown.
double done_fraction(const progress_figures &figures);
// True once the time left can be told with some sense: a few seconds into the
// pass, or a few percent of it done after the first second.
bool estimate_is_meaningful(const progress_figures &figures);
// Wall-clock seconds left at the speed so far (0 when past the end).
double remaining_estimate(const progress_figures &figures);
// Media seconds per wall-clock second; 0 before it can be told.
double speed_factor(double media_seconds, double elapsed);
// The same for work that is done, which tells its speed however short it was.
double final_speed(double media_seconds, double elapsed);

// One progress line, never longer than width - 1 columns (the last column is
// left free: writing it makes some terminals wrap). The least useful parts go
// first when the line is narrow: estimated size, bit rates, bar.
std::string format_progress_line(const progress_figures &figures, int width, line_style style);

// The line that names the output before the work starts.
std::string format_output_line(const std::string &output_name);

// What the summary after the work tells.
struct run_summary {
  int64_t output_bytes = -1;  // -1 when the output is not a regular file
  double duration = 0.0;      // seconds of media written
  bool has_video = false;
  bool has_audio = false;
  int video_kbps = 0;
  int audio_kbps = 0;
  double elapsed = 0.0;       // wall-clock seconds of the whole run
};

// A size in kB below one megabyte and in MB above (1024-based, as the estimate).
std::string format_size(int64_t bytes);
// Two lines: size, duration, elapsed time and speed; then the average bit rates.
// A line longer than width - 1 columns goes on in the next one, indented, at
// one of its commas.
std::string format_summary(const run_summary &summary, int width);
