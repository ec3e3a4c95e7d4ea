#pragma once
// Keeping the pictures on the output's frame line by their timestamps, and the
// limits that the end time sets.

#include <cstdint>

#include "job/conversion_plan.h"

// Truncated towards zero and held within the int range; NaN gives 0. Times
// and rates from the command line or the input can be as large as they like.
int truncated_to_int(double v);

// Consecutive pictures further apart than this (either way) are a discontinuity
// of the timestamps (joined recordings, a corrupt timestamp), not a real gap.
inline constexpr double TIMESTAMP_JUMP_SECONDS = 5.0;

bool is_timestamp_jump(double previous_time, double time);

// Seconds after which a stream's timestamps of `wrap_bits` bits start again
// from 0 (2^33 ticks of 90 kHz in MPEG-TS: about 26.5 hours); 0 when they
// never do in practice (64 bits).
double timestamp_wrap_period(int wrap_bits, double seconds_per_tick);

// The whole wraps in a step between consecutive timestamps: a step within
// TIMESTAMP_JUMP_SECONDS of k periods (either way) is k wraps, no gap; 0 for
// any other step.
int64_t wraps_in_step(double step, double period);

// The longest gap of the input filled with silence: a longer one is a
// discontinuity like a timestamp jump (said, and taken out of the time line).
inline constexpr double MAX_FILLED_GAP_SECONDS = 600.0;

// Distances (in frames) closer than this are equal: timestamps in ticks and a
// start time in seconds rarely meet half a frame exactly in floating point,
// and ties must go the same way every time.
inline constexpr double FRAME_TIE = 1e-6;

// The output frame whose instant is nearest to time t (seconds on the output's
// time line) at the given output rate, the earlier one at a tie; held within
// +-2^53.
int64_t nearest_frame(double t, double rate);

// How far t lies from the instant of frame n, in frames.
double frame_distance(double t, double rate, int64_t n);

// More than half a frame before frame 0: nearer to a frame before the start.
// A picture halfway before it may show at frame 0 (at a tie with the picture
// after it, the earlier picture does).
bool before_first_frame(double t, double rate);

enum class picture_place {
  drop,              // nothing to do with it
  replace_buffered,  // nearer to the buffered picture's frame than that picture
  after_buffered,    // the buffered picture goes out with dups repeats, this one is buffered
};

struct picture_decision {
  picture_place place = picture_place::after_buffered;
  int64_t dups = 0;  // repeats of the buffered picture (after_buffered)
};

// Where a picture of time t goes. The buffered picture sits at frame
// buffered_frame, buffered_distance frames away from its own time. A frame
// shows the picture nearest to it, the earlier one at a tie; a picture halfway
// between two frames goes to the earlier one, or, when that one shows a
// picture as near (halfway before it), to the later one: each picture of an
// input at the output rate shows once, whatever the offset of the start time.
picture_decision place_picture(double t, double rate, int64_t buffered_frame,
                               double buffered_distance);

// Repeats of the buffered picture at frame n so that it lasts until end_time
// (the end of the input's last picture): at least 0.
int64_t repeats_until(double end_time, double rate, int64_t n);

end_limits compute_end_limits(double start_time, double end_time, double fps, int sample_rate);
