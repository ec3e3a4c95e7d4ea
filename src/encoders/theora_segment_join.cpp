#include "encoders/theora_segment_join.h"

#include <algorithm>

encoded_packet copy_packet(const ogg_packet &packet) {
  encoded_packet copy;
  copy.bytes.assign(packet.packet, packet.packet + packet.bytes);
  copy.granulepos = packet.granulepos;
  copy.end_of_stream = packet.e_o_s != 0;
  return copy;
}

void encoded_segment::add(const ogg_packet &packet) {
  entry added;
  added.offset = bytes.size();
  added.length = static_cast<size_t>(packet.bytes);
  added.granulepos = packet.granulepos;
  added.end_of_stream = packet.e_o_s != 0;
  bytes.insert(bytes.end(), packet.packet, packet.packet + packet.bytes);
  packets.push_back(added);
}

int64_t segment_length_frames(int64_t total_frames, int keyint) {
  const int64_t step = std::max(keyint, 1);
  const int64_t intervals = (std::max<int64_t>(total_frames, 1) + step - 1) / step;
  const int64_t longest = std::max<int64_t>(1, MAX_SEGMENT_FRAMES / step);
  const int64_t intervals_per_segment = std::min((intervals + MAX_SEGMENTS - 1) / MAX_SEGMENTS, longest);
  return intervals_per_segment * step;
}

int64_t rebase_granulepos(int64_t granulepos, int granule_shift, int64_t first_frame) {
  if (granulepos < 0) return granulepos;
  const int64_t keyframe_number = granulepos >> granule_shift;
  const int64_t offset = granulepos - (keyframe_number << granule_shift);
  return ((keyframe_number + first_frame) << granule_shift) | offset;
}

bool same_headers(std::span<const encoded_packet> a, std::span<const encoded_packet> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const encoded_packet &x, const encoded_packet &y) {
                      return x.bytes == y.bytes && x.granulepos == y.granulepos;
                    });
}

theora_segment_joiner::theora_segment_joiner(int granule_shift, int64_t first_packetno)
    : granule_shift_(granule_shift), next_packetno_(first_packetno) {}

bool theora_segment_joiner::join(encoded_segment &segment, int64_t first_frame,
                                 int64_t frame_count, bool last_segment) {
  if (first_frame != frames_joined_) return false;
  for (encoded_segment::entry &packet : segment.packets) {
    packet.granulepos = rebase_granulepos(packet.granulepos, granule_shift_, first_frame);
    packet.end_of_stream = false;
  }
  if (last_segment && !segment.packets.empty()) segment.packets.back().end_of_stream = true;
  frames_joined_ += frame_count;
  return true;
}

ogg_packet theora_segment_joiner::as_ogg_packet(encoded_segment &segment, size_t i) {
  const encoded_segment::entry &packet = segment.packets[i];
  ogg_packet out{};
  out.packet = segment.bytes.data() + packet.offset;
  out.bytes = static_cast<long>(packet.length);
  out.granulepos = packet.granulepos;
  out.e_o_s = packet.end_of_stream ? 1 : 0;
  out.packetno = next_packetno_++;
  return out;
}
