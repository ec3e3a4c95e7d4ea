// The Skeleton track's head (fishead) and bone (fisbone) packets.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "oggmux/oggmux_internal.h"

namespace {

constexpr size_t FISHEAD_3_0_SIZE = 64;
constexpr size_t FISHEAD_3_3_SIZE = 112;
constexpr uint32_t FISBONE_MESSAGE_OFFSET = 44;
constexpr size_t FISBONE_FIELDS_SIZE = 52;

void put_le16(std::vector<unsigned char> &b, size_t at, uint16_t v) {
  for (int i = 0; i < 2; i++) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_le32(std::vector<unsigned char> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_le64(std::vector<unsigned char> &b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; i++) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

bool final_index_known(const oggmux_state &state) {
  return state.index_in_effect && state.index_rewritten;
}

// The keyframe indexes of the tracks.
template <typename Visit>
void for_each_content_index(const oggmux_state &state, Visit visit) {
  for (const ogg_track &track : state.tracks) visit(track.index);
}

// A stream that got no data packet (nothing after the start time, a video
// stream that never decoded) has no sample times and is left out of both.
bool has_sample_times(const keyframe_index &index) { return index.start_time <= index.end_time; }

// An output without any sample starts and ends at 0.
int64_t first_sample_time(const oggmux_state &state) {
  if (!final_index_known(state)) return -1;
  int64_t first = INT64_MAX;
  for_each_content_index(state, [&](const keyframe_index &i) {
    if (has_sample_times(i)) first = std::min(first, i.start_time);
  });
  return first == INT64_MAX ? 0 : first;
}

int64_t last_sample_time(const oggmux_state &state) {
  if (!final_index_known(state)) return -1;
  int64_t last = INT64_MIN;
  for_each_content_index(state, [&](const keyframe_index &i) {
    if (has_sample_times(i)) last = std::max(last, i.end_time);
  });
  return last == INT64_MIN ? 0 : last;
}

int64_t segment_length(const oggmux_state &state) {
  if (!final_index_known(state)) return -1;
  const off_t here = ftello(state.output_file);
  if (here < 0 || fseeko(state.output_file, 0, SEEK_END) != 0)
    fatal("ERROR: Can't seek output file to write index!\n");
  const off_t length = ftello(state.output_file);
  if (length < 0 || fseeko(state.output_file, here, SEEK_SET) != 0)
    fatal("ERROR: Can't seek output file to write index!\n");
  return length;
}

void submit_packet(ogg_stream_state &stream, std::vector<unsigned char> &bytes, int bos,
                   int64_t packetno) {
  ogg_packet packet{};
  packet.packet = bytes.data();
  packet.bytes = static_cast<long>(bytes.size());
  packet.b_o_s = bos;
  packet.e_o_s = 0;
  packet.granulepos = 0;
  packet.packetno = packetno;
  ogg_stream_packetin(&stream, &packet);
}

// The fisbone's message: each header field as "Name: value", CR LF ended.
std::string fisbone_message(const track_description &track) {
  std::string message;
  for (const message_header &field : track.message_headers)
    message += field.name + ": " + field.value + "\r\n";
  return message;
}

void add_fisbone(oggmux_state &state, const ogg_track &track) {
  const track_description &description = track.description;
  std::vector<unsigned char> bytes;
  std::string message;
  try {
    message = fisbone_message(description);
    bytes.assign(FISBONE_FIELDS_SIZE + message.size(), 0);
  } catch (const std::bad_alloc &) {
    fatal_out_of_memory("writing the Skeleton track");
  }
  std::memcpy(bytes.data(), "fisbone", 8);
  put_le32(bytes, 8, FISBONE_MESSAGE_OFFSET);
  put_le32(bytes, 12, static_cast<uint32_t>(track.stream.state.serialno));
  put_le32(bytes, 16, static_cast<uint32_t>(description.header_packets.size()));
  put_le64(bytes, 20, description.clock.rate_numerator);
  put_le64(bytes, 28, description.clock.rate_denominator);
  put_le64(bytes, 36, 0);  // base granule
  put_le32(bytes, 44, description.preroll);
  bytes[48] = static_cast<unsigned char>(description.clock.shift);
  std::memcpy(bytes.data() + FISBONE_FIELDS_SIZE, message.data(), message.size());
  submit_packet(state.skeleton_stream.state, bytes, 0, 0);
}

}  // namespace

void add_fishead_packet(oggmux_state &state, int major, int minor) {
  if (major != 3 || (minor != 0 && minor != 3)) fatal("ERROR: Unknown skeleton version\n");
  std::vector<unsigned char> bytes;
  try {
    bytes.assign(minor == 0 ? FISHEAD_3_0_SIZE : FISHEAD_3_3_SIZE, 0);
  } catch (const std::bad_alloc &) {
    fatal_out_of_memory("writing the Skeleton track");
  }
  std::memcpy(bytes.data(), "fishead", 8);
  put_le16(bytes, 8, static_cast<uint16_t>(major));
  put_le16(bytes, 10, static_cast<uint16_t>(minor));
  put_le64(bytes, 12, 0);     // presentation time numerator
  put_le64(bytes, 20, 1000);  // presentation time denominator
  put_le64(bytes, 28, 0);     // base time numerator
  put_le64(bytes, 36, 1000);  // base time denominator
  if (minor == 3) {
    put_le64(bytes, 64, static_cast<uint64_t>(first_sample_time(state)));
    put_le64(bytes, 72, 1000);
    put_le64(bytes, 80, static_cast<uint64_t>(last_sample_time(state)));
    put_le64(bytes, 88, 1000);
    put_le64(bytes, 96, static_cast<uint64_t>(segment_length(state)));
    put_le64(bytes, 104, static_cast<uint64_t>(state.content_offset));
  }
  submit_packet(state.skeleton_stream.state, bytes, 1, 0);
}

void add_fisbone_packets(oggmux_state &state) {
  for (const ogg_track &track : state.tracks) add_fisbone(state, track);
}
