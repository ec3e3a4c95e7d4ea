// The Skeleton track's head (fishead) and bone (fisbone) packets, of
// version 3.0 / 3.3 (--skeleton-version 3) or 4.0.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "oggmux/oggmux_internal.h"
#include "skeleton/skeleton_bone.h"
#include "skeleton/skeleton_head.h"
#include "skeleton/little_endian.h"
#include "skeleton/track_roles.h"

namespace {

constexpr size_t FISHEAD_3_0_SIZE = 64;
constexpr size_t FISHEAD_3_3_SIZE = 112;

bool final_index_known(const oggmux_state &state) {
  if (state.settings.skeleton == skeleton_version::v4) return state.index_rewritten;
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

content_kind content_kind_of(media_kind kind) {
  switch (kind) {
  case media_kind::video: return content_kind::video;
  case media_kind::audio: return content_kind::audio;
  case media_kind::text: break;
  }
  return content_kind::text;
}

// The message headers of every bone, in track order: a 3.x bone names its
// Content-Type only (as files before 4.0 did); a 4.0 bone adds Role, a Name
// unique in the file, Language and Title (track_roles.h).
std::vector<std::vector<message_header>> bone_headers(const oggmux_state &state) {
  std::vector<std::vector<message_header>> headers;
  if (state.settings.skeleton == skeleton_version::v3) {
    for (const ogg_track &track : state.tracks)
      headers.push_back({{"Content-Type", fisbone_content_type(*track.codec, 3)}});
    return headers;
  }
  std::vector<skeleton_track> tracks;
  for (const ogg_track &track : state.tracks) {
    skeleton_track described;
    described.content_type = fisbone_content_type(*track.codec, 4);
    described.kind = content_kind_of(track.codec->kind);
    described.disposition = track.description.disposition;
    described.language = track.description.language;
    described.title = track.description.title;
    tracks.push_back(std::move(described));
  }
  return skeleton_message_headers(tracks);
}

void add_fisbone(oggmux_state &state, const ogg_track &track, std::span<const message_header> headers) {
  const track_description &description = track.description;
  fisbone_fields fields;
  fields.serial = static_cast<uint32_t>(track.stream.state.serialno);
  fields.header_packets = static_cast<uint32_t>(description.header_packets.size());
  fields.granule_rate_numerator = description.clock.rate_numerator;
  fields.granule_rate_denominator = description.clock.rate_denominator;
  fields.preroll = description.preroll;
  fields.granule_shift = static_cast<unsigned char>(description.clock.shift);
  std::vector<unsigned char> bytes = fisbone_packet(fields, headers);
  submit_packet(state.skeleton_stream.state, bytes, 0, 0);
}

// The 4.0 head; its segment length and content offset are known once the
// final head goes out (0 until then: not known).
std::vector<unsigned char> fishead4_of(const oggmux_state &state) {
  fishead4_fields fields;
  if (state.index_rewritten) {
    fields.segment_length = static_cast<uint64_t>(segment_length(state));
    fields.content_offset = static_cast<uint64_t>(state.content_offset);
  }
  return fishead4_packet(fields);
}

}  // namespace

void add_fishead_packet(oggmux_state &state, int major, int minor) {
  if (major == 4 && minor == 0) {
    try {
      std::vector<unsigned char> head = fishead4_of(state);
      submit_packet(state.skeleton_stream.state, head, 1, 0);
    } catch (const std::bad_alloc &) {
      fatal_out_of_memory("writing the Skeleton track");
    }
    return;
  }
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
  try {
    const std::vector<std::vector<message_header>> headers = bone_headers(state);
    for (size_t i = 0; i < state.tracks.size(); i++) add_fisbone(state, state.tracks[i], headers[i]);
  } catch (const std::bad_alloc &) {
    fatal_out_of_memory("writing the Skeleton track");
  }
}
