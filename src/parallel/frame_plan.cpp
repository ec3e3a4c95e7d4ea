/*
 * Copies a frame's timestamps and packet position by value, so frames decoded later can be matched
 * or ordered against them.
 */
#include "parallel/frame_plan.h"

picture_identity picture_identity::of(const AVFrame &frame, int64_t ordinal) {
  picture_identity id;
  id.ordinal = ordinal;
  id.best_effort = frame.best_effort_timestamp;
  id.pts = frame.pts;
  id.position = frame.pkt_pos;
  return id;
}

bool picture_identity::same_picture(const AVFrame &frame) const {
  // A negative position on either side counts as agreement, leaving the timestamps to decide.
  const bool positions_agree = position < 0 || frame.pkt_pos < 0 || position == frame.pkt_pos;
  if (timed_by_packet()) return pts == frame.pts && positions_agree;
  return best_effort == frame.best_effort_timestamp && pts == frame.pts && positions_agree;
}

bool picture_identity::shown_after(const AVFrame &frame) const {
  // AV_NOPTS_VALUE is the lowest int64_t, so an untimed frame counts as before any timed picture.
  if (timed_by_packet()) return frame.pts < pts;
  return frame.best_effort_timestamp < best_effort;
}
