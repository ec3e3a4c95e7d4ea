#pragma once
// The output frame line of a video encoded in segments, as the pass decided it:
// which decoded picture each output frame shows. The pass places pictures
// exactly as it does for one encoder; the segment workers decode the input
// again and find the same pictures by their identity.

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

// What tells a decoded picture apart from every other of the stream.
struct picture_identity {
  // Among the pictures the pass's decoder gave out, from 0; -1 when the pass
  // timed the picture by its packet (no decoder of the pass gave it out).
  int64_t ordinal = -1;
  int64_t best_effort = AV_NOPTS_VALUE;
  int64_t pts = AV_NOPTS_VALUE;
  int64_t position = -1;  // of the packet it came from; -1 when unknown

  static picture_identity of(const AVFrame &frame, int64_t ordinal);
  // The time a reading seeks to for it.
  int64_t presentation_time() const { return pts != AV_NOPTS_VALUE ? pts : best_effort; }
  bool timed_by_packet() const { return ordinal < 0; }
  // The decoder's timestamps and the packet position agree (the ordinal counts
  // only when decoding started where the pass's did). A picture timed by its
  // packet is its packet's: the presentation timestamp and the position.
  bool same_picture(const AVFrame &frame) const;
  // The frame comes before this picture in the order shown.
  bool shown_after(const AVFrame &frame) const;
};

// A decoded picture shown at output frames [first_frame, first_frame + frames):
// the picture and its repeats.
struct planned_picture {
  int64_t first_frame = 0;
  int64_t frames = 1;
  picture_identity picture;
  bool last = false;  // the stream's last picture
};
