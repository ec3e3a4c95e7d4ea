// Progress lines: redrawn in place on standard error, or one JSON object per
// line on the front-end stream.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "theorautils/oggmux_internal.h"

namespace {

// Truncates a time in seconds; times no input can reach (an absurd end time
// makes the expected duration one) are clamped instead of overflowing.
int64_t whole_seconds(double seconds) {
  // Just below 2^63, about 9.22e18, so the cast stays in range. NaN is handled separately because
  // clamp would let it through.
  constexpr double limit = 9.0e18;
  if (std::isnan(seconds)) return 0;
  return static_cast<int64_t>(std::clamp(seconds, -limit, limit));
}


struct clock_fields {
  int hours, minutes, seconds;
};

// 3725 seconds become 1:02:05. Hours are not wrapped into days.
clock_fields split_seconds(int64_t whole) {
  return {static_cast<int>(whole / 3600), static_cast<int>((whole / 60) % 60),
          static_cast<int>(whole % 60)};
}

double elapsed_seconds(const oggmux_state &state) {
  return static_cast<double>(std::time(nullptr) - state.wallclock_start);
}

void print_analysis_line(const oggmux_state &state, double position, double remaining,
                         clock_fields at, int hundredths, clock_fields left) {
  // A front end gets JSON instead of the terminal line, flushed at once so that it can follow the
  // progress live.
  if (state.frontend) {
    std::fprintf(state.frontend, "{\"duration\": %lf, \"position\": %.02lf, \"remaining\": %.02lf}\n",
                 state.duration, position, remaining);
    std::fflush(state.frontend);
    return;
  }
  // The carriage return redraws the line in place, and the trailing blanks cover what a longer
  // line left behind.
  std::fprintf(stderr, "\rScanning first pass pos: %d:%02d:%02d.%02d ET: %02d:%02d:%02d             ",
               at.hours, at.minutes, at.seconds, hundredths, left.hours, left.minutes,
               left.seconds);
}

void print_encoding_line(const oggmux_state &state, double position, double remaining,
                         clock_fields at, int hundredths, clock_fields left) {
  if (state.frontend) {
    std::fprintf(state.frontend,
                 "{\"duration\": %lf, \"position\": %.02lf, \"audio_kbps\":  %d, \"video_kbps\": "
                 "%d, \"remaining\": %.02lf}\n",
                 state.duration, position, state.audio_kbps, state.video_kbps, remaining);
    std::fflush(state.frontend);
    return;
  }
  if (!(position > 0)) return;
  // Zero means that the end is reached or that the duration is unknown; either way there is
  // nothing to estimate, so the time spent is shown.
  if (remaining == 0) {
    const clock_fields elapsed = split_seconds(whole_seconds(elapsed_seconds(state)));
    std::fprintf(stderr,
                 "\r  %d:%02d:%02d.%02d audio: %dkbps video: %dkbps, time elapsed: "
                 "%02d:%02d:%02d           ",
                 at.hours, at.minutes, at.seconds, hundredths, state.audio_kbps, state.video_kbps,
                 elapsed.hours, elapsed.minutes, elapsed.seconds);
    return;
  }
  std::fprintf(stderr,
               "\r  %d:%02d:%02d.%02d audio: %dkbps video: %dkbps, ET: %02d:%02d:%02d, est. "
               "size: %.01lf MB   ",
               at.hours, at.minutes, at.seconds, hundredths, state.audio_kbps, state.video_kbps,
               left.hours, left.minutes, left.seconds, estimated_size_mb(state, position));
}

}  // namespace

// Handed out by reference so that code outside `print_stats` can read or reset it. The start value
// of -2.0 lets a first report at position 0 through.
double &progress_last_position() {
  static double last = -2.0;
  return last;
}

double remaining_seconds(const oggmux_state &state, double position) {
  if (state.duration == -1.0 || !(position > 0)) return 0;
  const double elapsed = elapsed_seconds(state);
  const double left = state.duration - position;
  // Assumes the speed so far continues: 10 seconds spent on 25 of 100 seconds leave 10 / 25 * 75 =
  // 30.
  return left > 0 ? elapsed / position * left : 0;
}

double estimated_size_mb(const oggmux_state &state, double position) {
  if (state.duration == -1.0 || !(position > 0)) return 0;
  // Scales the bytes written so far to the whole duration: 5 MiB after 25 of 100 seconds give 20.
  return static_cast<double>(state.audio_bytes_out + state.video_bytes_out) / position *
         state.duration / 1024 / 1024;
}

void print_stats(oggmux_state &state, double position) {
  double &last = progress_last_position();
  const int64_t whole = whole_seconds(position);
  const clock_fields at = split_seconds(whole);
  // For 12.34 this is 1234 - 1200 = 34. The clamp keeps two digits where very large positions lose
  // precision.
  const double fraction = 100 * position - 100 * static_cast<double>(whole);
  const int hundredths = static_cast<int>(std::clamp(fraction, -99.0, 99.0));
  const double remaining = remaining_seconds(state, position);
  const clock_fields left = split_seconds(whole_seconds(remaining));

  if (is_analysis_pass(state)) {
    if (!(position - last > 0.5 || last > position)) return;
    last = position;
    print_analysis_line(state, position, remaining, at, hundredths, left);
    return;
  }
  // Prints after more than half a second of progress or when the position jumps back, as with a
  // new input. Zero remaining time also passes, so the final line is not held back; with an
  // unknown duration that lets every call print.
  if (!(position - last > 0.5 || last > position || remaining == 0)) return;
  last = position;
  print_encoding_line(state, position, remaining, at, hundredths, left);
}
