/*
 * Does the arithmetic that maps times in seconds to output frame numbers, without keeping state
 * between calls. place_picture rounds a time with nearest_frame, measures the error with
 * frame_distance and compares both with the buffered picture, whose frame and distance the caller
 * carries from call to call. The other functions recognise jumps and wraps in timestamps and turn
 * an end time into repeats or limits.
 */
#include "convert/sync_rule.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Beyond this a double no longer holds every integer.
constexpr double FRAME_LIMIT = 9007199254740992.0;

}  // namespace

int truncated_to_int(double v) {
  if (std::isnan(v)) return 0;
  // The bounds are tested before the cast, because converting an out-of-range double to int is
  // undefined.
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

bool is_timestamp_jump(double previous_time, double time) {
  return std::fabs(time - previous_time) > TIMESTAMP_JUMP_SECONDS;
}

double timestamp_wrap_period(int wrap_bits, double seconds_per_tick) {
  if (wrap_bits <= 0 || wrap_bits >= 63 || !(seconds_per_tick > 0)) return 0.0;
  return std::ldexp(seconds_per_tick, wrap_bits);
}

int64_t wraps_in_step(double step, double period) {
  // A period over twice the jump limit keeps the windows around neighbouring multiples from
  // overlapping, so a step matches one count at most.
  if (!(period > TIMESTAMP_JUMP_SECONDS * 2) || !std::isfinite(step)) return 0;
  const double wraps = std::nearbyint(step / period);
  if (wraps == 0 || std::fabs(step - wraps * period) > TIMESTAMP_JUMP_SECONDS) return 0;
  return static_cast<int64_t>(std::clamp(wraps, -1e9, 1e9));
}

// At t * rate = 2.5 this gives 2, at 2.6 it gives 3.
int64_t nearest_frame(double t, double rate) {
  // Halfway between two frames is the earlier one: of pictures at twice the
  // output rate, those on a frame's instant are kept.
  double n = std::ceil(t * rate - 0.5 - FRAME_TIE);
  if (std::isnan(n)) return 0;
  return static_cast<int64_t>(std::clamp(n, -FRAME_LIMIT, FRAME_LIMIT));
}

double frame_distance(double t, double rate, int64_t n) {
  return std::fabs(t * rate - static_cast<double>(n));
}

bool before_first_frame(double t, double rate) { return t * rate < -0.5 - FRAME_TIE; }

namespace {

bool is_halfway(double distance) { return std::fabs(distance - 0.5) <= FRAME_TIE; }

}  // namespace

picture_decision place_picture(double t, double rate, int64_t buffered_frame,
                               double buffered_distance) {
  picture_decision decision;
  int64_t n = nearest_frame(t, rate);
  const double distance = frame_distance(t, rate, n);
  // With frame 3 buffered at distance 0.5, a picture at 3.5 also rounds to 3 and moves on to 4
  // instead of being dropped.
  if (n == buffered_frame && is_halfway(distance) && is_halfway(buffered_distance)) n++;
  if (n > buffered_frame) {
    // From buffered frame 3 to n = 6, the 2 repeats fill frames 4 and 5.
    decision.dups = n - buffered_frame - 1;
  } else if (n == buffered_frame && distance < buffered_distance - FRAME_TIE) {
    decision.place = picture_place::replace_buffered;
  } else {
    decision.place = picture_place::drop;
  }
  return decision;
}

int64_t repeats_until(double end_time, double rate, int64_t n) {
  // The frame at the end instant is left out: an end at frame 10 with n = 7 gives 2 repeats,
  // frames 8 and 9.
  return std::max<int64_t>(0, nearest_frame(end_time, rate) - n - 1);
}

end_limits compute_end_limits(double start_time, double end_time, double fps, int sample_rate) {
  end_limits limits;
  // Ten seconds at 25 fps give 249 here, and 480000 samples below at 48000 Hz.
  limits.frames_needed = truncated_to_int((end_time - start_time) * fps - 1.0);
  limits.samples_needed = truncated_to_int((end_time - start_time) * sample_rate);
  return limits;
}
