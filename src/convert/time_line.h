#pragma once
// The output's time line as both tracks keep it: where an input timestamp
// lies on it, whether reading began at a seek, and what the timestamp jumps
// of the input took out of each track. A jump is measured by the track that
// meets it first; the other takes the same amount when it meets the jump
// itself, so that the tracks keep their offset after it.

#include <cstdint>
#include <cstdio>

#include "job/conversion_plan.h"

extern "C" {
#include <libavformat/avformat.h>
}

// At a timestamp jump the time line pauses this long (the last picture held,
// silence): the tracks rarely end together before a join, and this way the one
// that ran longer is not cut off.
inline constexpr double PAUSE_AT_JUMP = 0.1;

class time_line {
 public:
  time_line(const conversion_plan &plan, FILE *frontend);

  // Reading began at a seek for the start time: the first timestamps are where
  // it landed. (It landed before the keyframe that the pictures from one frame
  // before the start on need: the pictures decoded with errors after it, which
  // refer to pictures before that keyframe, all lie before the start.)
  void began_at_seek(bool sought) { sought_ = sought; }
  // Whether the reading began where a seek landed (else at the beginning).
  bool sought() const { return sought_; }

  // The input's packets have reached the start time (true without one).
  bool start_reached = true;

  // Seconds of input timestamp on the output's time line, before any jump is
  // taken out.
  double unshifted_time(const AVStream &stream, int64_t ts) const;

  // The jump before a track's first timestamp t: one far after the start of the
  // time line is a jump, not a late start, and is taken out of the track's time
  // line (said once). After a seek the first timestamp is where the seek landed,
  // which measures nothing (nor does its distance to the start time): the
  // stream's own start tells instead.
  double jump_before_first_timestamp(const AVStream &stream, double t) const;

  // Whole wraps of the stream's timestamps in a step of `step` seconds (0
  // for any other step): taken out of the time line exactly, with no pause and
  // nothing said, as if the timestamps had gone on counting.
  static double wrapped_seconds(const AVStream &stream, double step);

  // A jump far beyond any real gap is a discontinuity of the timestamps: the
  // time line goes on after it without the jump. Said once, by the track that
  // meets it first, in the first pass only.
  void warn_of_jump(double jump) const;

  // Seconds taken out of each track's time line.
  double video_shift = 0.0;
  double audio_shift = 0.0;

  // The pictures' shift at a jump (of `jump` seconds after pictures `step`
  // apart), their own measure or the sound's.
  void shift_pictures_at_jump(double jump, double step);
  // The sound's shift at a jump (gap is how far the block lies from where it
  // would go on without one), its own measure or the pictures'.
  void shift_sound_at_jump(double gap);
  // Samples the sound still to come moves by, because the pictures measured a
  // jump the sound met first (in a two-pass encode); taken once.
  int64_t take_sound_move();

 private:
  // Which track measured a timestamp jump that the other has not met yet.
  enum class jump_measure { none, by_video, by_audio, by_audio_until_video };

  const conversion_plan &plan_;
  FILE *frontend_;
  bool sought_ = false;
  jump_measure pending_jump_ = jump_measure::none;
  double measured_shift_ = 0.0;
  int64_t sound_move_ = 0;
};
