#pragma once
// Joining Theora streams encoded in segments: each segment's encoder counts
// frames from its own start, so its packets are re-based onto the frame line of
// the whole stream before they reach the multiplexer. Pure logic: no encoder.

#include <cstdint>
#include <span>
#include <vector>

#include "common/media_packet.h"

// A packet copied out of an encoder (whose own buffer is reused by the next call).
struct encoded_packet {
  std::vector<unsigned char> bytes;
  int64_t granulepos = -1;
  bool end_of_stream = false;
};

encoded_packet copy_packet(const media_packet &packet);

// The data packets of one segment, copied out of its encoder into one buffer
// that keeps its capacity when cleared (no allocation per packet).
struct encoded_segment {
  struct entry {
    size_t offset = 0;
    size_t length = 0;
    int64_t granulepos = -1;
    bool end_of_stream = false;
  };
  std::vector<unsigned char> bytes;
  std::vector<entry> packets;

  void add(const media_packet &packet);
  void clear() {
    bytes.clear();
    packets.clear();
  }
};

// The segment length in frames for `total_frames` frames and keyframe interval
// `keyint`: the smallest multiple of `keyint` that cuts the stream into at most
// MAX_SEGMENTS segments, but no more than MAX_SEGMENT_FRAMES (or one interval
// when that is longer): a long input has more segments. It depends only on
// the input, so the joined stream is the same whatever the number of encoders.
inline constexpr int64_t MAX_SEGMENTS = 64;
// About ten seconds at 25 frames per second: what a worker still has to do when
// the run is interrupted, and how far progress lags, stays short; the seek and
// decoding up to each segment's start stay small beside its encoding.
inline constexpr int64_t MAX_SEGMENT_FRAMES = 256;
int64_t segment_length_frames(int64_t total_frames, int keyint);

// `granulepos` of a segment whose first frame is `first_frame` on the whole
// stream's frame line; -1 (no granule position) stays -1. The segment starts
// with a keyframe, so every keyframe number moves by the same count and the
// offsets from the keyframes stay as they are.
int64_t rebase_granulepos(int64_t granulepos, int granule_shift, int64_t first_frame);

// True when two encoders wrote the same header packets, byte for byte: only
// then can their data packets share one stream.
bool same_headers(std::span<const encoded_packet> a, std::span<const encoded_packet> b);

// Hands a segment's data packets over with continuous granule positions; end
// of stream only on the last packet of the last segment.
class theora_segment_joiner {
 public:
  explicit theora_segment_joiner(int granule_shift);

  // Re-bases `segment` (frames [first_frame, ...)) in place, in order; false
  // when its first frame is not where the previous segment ended.
  [[nodiscard]] bool join(encoded_segment &segment, int64_t first_frame, int64_t frame_count,
            bool last_segment);
  // Packet i of a joined segment; valid while the segment's bytes are.
  static media_packet packet_of(const encoded_segment &segment, size_t i);

  int64_t frames_joined() const { return frames_joined_; }

 private:
  int granule_shift_;
  int64_t frames_joined_ = 0;
};
