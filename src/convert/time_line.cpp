/*
 * Turns input timestamps into output seconds and keeps, per track, the total seconds that jumps
 * took out. The track that meets a jump first measures it and leaves its total shift pending. The
 * other track adopts that total at its own jump if it fits, else measures anew. A pending measure
 * is cleared before it is tried, so it serves one jump.
 */
#include "convert/time_line.h"

#include <cmath>

#include "convert/sync_rule.h"
#include "subtitles/subtitles.h"

namespace {

// The other track's measure of a jump is taken only where it puts this
// track's time line on without a jump: a jump that track met alone (or a
// different one) is measured anew.
bool measure_fits(double jump, double own_shift, double measured_shift) {
  // With a jump of 100 s, an own shift of 0 and a measured shift of 99.86, 0.14 s is left to test.
  return !is_timestamp_jump(0.0, jump - (measured_shift - own_shift));
}

}  // namespace

time_line::time_line(const conversion_plan &plan, FILE *frontend) : plan_(plan), frontend_(frontend) {}

double time_line::unshifted_time(const AVStream &stream, int64_t ts) const {
  return av_q2d(stream.time_base) * static_cast<double>(ts) - plan_.timeline_origin -
         plan_.options.start_time;
}

double time_line::jump_before_first_timestamp(const AVStream &stream, double t) const {
  // The start time is already subtracted in t; adding it back gives the distance from the time
  // line's origin.
  double jump = t + plan_.options.start_time;
  if (sought_)
    jump = stream.start_time == AV_NOPTS_VALUE
               ? 0.0
               : av_q2d(stream.time_base) * static_cast<double>(stream.start_time) - plan_.timeline_origin;
  if (!(jump > TIMESTAMP_JUMP_SECONDS)) return 0.0;
  warn_of_jump(jump);
  return jump;
}

double time_line::wrapped_seconds(const AVStream &stream, double step) {
  const double period = timestamp_wrap_period(stream.pts_wrap_bits, av_q2d(stream.time_base));
  return static_cast<double>(wraps_in_step(step, period)) * period;
}

void time_line::warn_of_jump(double jump) const {
  if (plan_.options.two_pass == two_pass_mode::both && plan_.pass == encoding_pass::final_pass) return;
  report_warning(frontend_, nullptr, 0,
                 "timestamp jump of %.3f s in the input; continuing the time line after it.", jump);
}

void time_line::shift_pictures_at_jump(double jump, double step) {
  if (pending_jump_ == jump_measure::by_audio) {
    pending_jump_ = jump_measure::none;
    if (measure_fits(jump, video_shift, measured_shift_)) {
      video_shift = measured_shift_;
      return;
    }
  }
  // After a picture at 10 s, one at 110 s with a step of 0.04 adds 99.86, so it lands at 10.14.
  video_shift += jump - step - PAUSE_AT_JUMP;
  if (pending_jump_ == jump_measure::by_audio_until_video) {
    // The sound still to come moves to the pictures' shift.
    pending_jump_ = jump_measure::none;
    // A smaller shift means later output: 100 against 99.86 moves the sound 0.14 s later, 6720
    // samples at 48000 Hz.
    const double moved = audio_shift - video_shift;
    sound_move_ += static_cast<int64_t>(std::llround(moved * plan_.audio.sample_rate));
    audio_shift = video_shift;
    return;
  }
  warn_of_jump(jump);
  if (plan_.has_audio() && !plan_.analysis()) {
    pending_jump_ = jump_measure::by_video;
    measured_shift_ = video_shift;
  }
}

void time_line::shift_sound_at_jump(double gap) {
  if (pending_jump_ == jump_measure::by_video) {
    pending_jump_ = jump_measure::none;
    if (measure_fits(gap, audio_shift, measured_shift_)) {
      audio_shift = measured_shift_;
      return;
    }
  }
  warn_of_jump(gap);
  if (plan_.options.two_pass != two_pass_mode::none && plan_.has_video()) {
    // No pause is added here, as the pictures' own measure will bring it.
    audio_shift += gap;
    pending_jump_ = jump_measure::by_audio_until_video;
    return;
  }
  // The gap already counts from where the block was due, so no step is subtracted as for pictures.
  audio_shift += gap - PAUSE_AT_JUMP;
  if (plan_.has_video()) {
    pending_jump_ = jump_measure::by_audio;
    measured_shift_ = audio_shift;
  }
}

int64_t time_line::take_sound_move() {
  // Moves add up until taken; the reset keeps one from being applied twice.
  const int64_t move = sound_move_;
  sound_move_ = 0;
  return move;
}
