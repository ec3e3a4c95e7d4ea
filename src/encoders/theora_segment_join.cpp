/*
 * Chooses how long the segments of a stream are and turns their separately encoded packets back
 * into one stream. Packets are gathered per segment with encoded_segment::add, re-based in place
 * by join, then read through packet_of. The joiner's only running state is the count of frames
 * joined so far, so segments must arrive in stream order, each once.
 */
#include "encoders/theora_segment_join.h"

#include <algorithm>

encoded_packet copy_packet(const media_packet &packet) {
  encoded_packet copy;
  copy.bytes.assign(packet.bytes.begin(), packet.bytes.end());
  copy.granulepos = packet.granulepos;
  copy.end_of_stream = packet.end_of_stream;
  return copy;
}

void encoded_segment::add(const media_packet &packet) {
  entry added;
  // An offset, not a pointer: the buffer may move as it grows.
  added.offset = bytes.size();
  added.length = packet.bytes.size();
  added.granulepos = packet.granulepos;
  added.end_of_stream = packet.end_of_stream;
  bytes.insert(bytes.end(), packet.bytes.begin(), packet.bytes.end());
  packets.push_back(added);
}

int64_t segment_length_frames(int64_t total_frames, int keyint) {
  const int64_t step = std::max(keyint, 1);
  // Both divisions round up. 10000 frames at interval 64 make 157 intervals, so 3 per segment: 192
  // frames and 53 segments. For 100000 frames the cap of 4 intervals applies, giving 256 frames.
  const int64_t intervals = (std::max<int64_t>(total_frames, 1) + step - 1) / step;
  const int64_t longest = std::max<int64_t>(1, MAX_SEGMENT_FRAMES / step);
  const int64_t intervals_per_segment = std::min((intervals + MAX_SEGMENTS - 1) / MAX_SEGMENTS, longest);
  return intervals_per_segment * step;
}

int64_t rebase_granulepos(int64_t granulepos, int granule_shift, int64_t first_frame) {
  if (granulepos < 0) return granulepos;
  // With shift 6, position 645 is keyframe number 10 and offset 5; a first frame of 192 makes it
  // 202 and 5, or 12933.
  const int64_t keyframe_number = granulepos >> granule_shift;
  const int64_t offset = granulepos - (keyframe_number << granule_shift);
  return ((keyframe_number + first_frame) << granule_shift) | offset;
}

bool same_headers(std::span<const encoded_packet> a, std::span<const encoded_packet> b) {
  // The four-iterator form also fails on differing packet counts.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const encoded_packet &x, const encoded_packet &y) {
                      return x.bytes == y.bytes && x.granulepos == y.granulepos;
                    });
}

theora_segment_joiner::theora_segment_joiner(int granule_shift) : granule_shift_(granule_shift) {}

bool theora_segment_joiner::join(encoded_segment &segment, int64_t first_frame,
                                 int64_t frame_count, bool last_segment) {
  // A refused segment is left untouched. An accepted one must not be re-based again, as its
  // positions would move twice.
  if (first_frame != frames_joined_) return false;
  for (encoded_segment::entry &packet : segment.packets) {
    packet.granulepos = rebase_granulepos(packet.granulepos, granule_shift_, first_frame);
    // Each segment's encoder may have marked its own end, which would close the joined stream
    // early.
    packet.end_of_stream = false;
  }
  if (last_segment && !segment.packets.empty()) segment.packets.back().end_of_stream = true;
  frames_joined_ += frame_count;
  return true;
}

// Requires i below the packet count. The result views the segment's buffer, so add or clear can
// invalidate it.
media_packet theora_segment_joiner::packet_of(const encoded_segment &segment, size_t i) {
  const encoded_segment::entry &packet = segment.packets[i];
  media_packet out;
  out.bytes = std::span<const unsigned char>(segment.bytes.data() + packet.offset, packet.length);
  out.granulepos = packet.granulepos;
  out.end_of_stream = packet.end_of_stream;
  return out;
}
