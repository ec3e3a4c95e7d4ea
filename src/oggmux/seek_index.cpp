// The keyframe index packets of the Skeleton track: placeholders sized and
// written at set-up, and the final indexes written over them at the end.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/fatal.h"
#include "common/warning.h"
#include "oggmux/oggmux_internal.h"
#include "skeleton/keypoint_density.h"
#include "skeleton/skeleton_index.h"

namespace {

constexpr size_t INDEX_HEADER_SIZE = 26;
constexpr uint32_t RESERVE_NOT_SIZED = 0xFFFFFFFFu;
// A keypoint takes two variable-length deltas (offset, time) of some 2 to 3
// bytes each; 5.1 bytes leaves a little room over the usual 4 to 5.
constexpr double RESERVED_BYTES_PER_KEYPOINT = 5.1;
// Coded media of any real input takes more than this per second (container
// overhead alone comes near it), so an input of n bytes holds at most n / 64 s:
// a header that claims more cannot make the placeholders outgrow the input.
constexpr double MIN_INPUT_BYTES_PER_SECOND = 64.0;
// Where the input's size is unknown (a pipe, a device), the claim is believed up
// to a day: a wrong claim then costs at most some 220 KB per indexed stream.
constexpr double MAX_UNSIZED_INDEX_SECONDS = 24.0 * 3600.0;

void put_le(std::vector<unsigned char> &b, size_t at, uint64_t v, int size) {
  for (int i = 0; i < size; i++) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

bool stream_has_no_pending_data(const ogg_stream_state &stream) {
  return stream.lacing_fill == 0 && stream.body_fill == stream.body_returned;
}

void submit_index_packet(oggmux_state &state, std::vector<unsigned char> &bytes) {
  BC_ASSERT(stream_has_no_pending_data(state.skeleton_stream.state));
  ogg_packet packet{};
  packet.packet = bytes.data();
  packet.bytes = static_cast<long>(bytes.size());
  packet.granulepos = 0;
  ogg_stream_packetin(&state.skeleton_stream.state, &packet);
}

// A reserve option of -1 (or any other negative value) leaves the size to be computed.
void apply_reserve_option(keyframe_index &index, int reserve) {
  if (reserve >= 0) index.reserved_bytes = static_cast<uint32_t>(reserve);
}

// The index messages go to standard output, except when standard output carries
// the Ogg data itself (-o - into a file: text would land inside the file) or the
// front-end's JSON lines (a plain line there would break the front-end's reader).
FILE *index_message_stream(const oggmux_state &state) {
  return state.output_file == stdout || state.frontend == stdout ? stderr : stdout;
}

// Writes the pages of the index packet in the Skeleton stream at the current output position.
void write_index_packet_pages(oggmux_state &state) {
  ogg_page page;
  while (ogg_stream_pageout(&state.skeleton_stream.state, &page) > 0) {
    BC_ASSERT((page.header[5] & 0x06) == 0);
    write_page(state, page);
  }
  if (ogg_stream_flush(&state.skeleton_stream.state, &page) > 0) {
    BC_ASSERT((page.header[5] & 0x06) == 0);
    write_page(state, page);
  }
}

// The Skeleton head rewritten with the final figures, and the Skeleton stream
// brought back to where it stood before the first placeholder.
void rewrite_skeleton_head(oggmux_state &state) {
  state.index_rewritten = true;
  const int serial = state.skeleton_stream.state.serialno;
  state.skeleton_stream.init(serial);
  if (state.settings.skeleton == skeleton_version::v4)
    add_fishead_packet(state, 4, 0);
  else
    add_fishead_packet(state, 3, 3);
  ogg_page page;
  if (ogg_stream_flush(&state.skeleton_stream.state, &page) != 1)
    fatal("Internal Ogg library error.\n");
  if (fseeko(state.output_file, 0, SEEK_SET) != 0)
    fatal("ERROR: Can't seek output file to rewrite skeleton BOS!\n");
  write_page(state, page);

  add_fisbone_packets(state);
  for (;;) {
    const int result = ogg_stream_flush(&state.skeleton_stream.state, &page);
    if (result < 0) fatal("Internal Ogg library error.\n");
    if (result == 0) break;
  }
}

}  // namespace

void write_vl_int(std::vector<unsigned char> &out, uint64_t value) {
  do {
    unsigned char byte = value & 0x7F;
    value >>= 7;
    if (value == 0) byte |= 0x80;
    out.push_back(byte);
  } while (value != 0);
}

int bytes_required(uint64_t value) {
  int bytes = 1;
  while (value >>= 7) bytes++;
  return bytes;
}

double indexable_duration(double claimed, int64_t input_size) {
  const double bound = input_size > 0 ? static_cast<double>(input_size) / MIN_INPUT_BYTES_PER_SECOND
                                      : MAX_UNSIZED_INDEX_SECONDS;
  return std::min(claimed, bound);
}

int expected_keypoints(const keyframe_index &index, double duration) {
  // A spacing of 0 or below asks for no keypoints at all.
  if (index.min_interval <= 0) return 0;
  const double interval = static_cast<double>(index.min_interval) / 1000.0;
  const double keypoints = std::ceil(duration / interval);
  if (!(keypoints >= 0)) return 2;
  if (keypoints > INT_MAX / 8) return INT_MAX / 8;  // far beyond any real file
  return static_cast<int>(keypoints) + 2;
}

std::vector<unsigned char> create_index_packet(uint32_t reserved_bytes, uint32_t serial,
                                               int64_t keypoint_count) {
  std::vector<unsigned char> bytes(INDEX_HEADER_SIZE + reserved_bytes, 0xFF);
  std::memcpy(bytes.data(), "index", 6);
  put_le(bytes, 6, serial, 4);
  put_le(bytes, 10, static_cast<uint64_t>(keypoint_count), 8);
  put_le(bytes, 18, 1000, 8);
  return bytes;
}

void write_index_placeholder_for_stream(oggmux_state &state, keyframe_index &index,
                                        uint32_t serial) {
  const int keypoints =
      expected_keypoints(index, indexable_duration(state.duration, state.input_size));
  if (index.reserved_bytes == RESERVE_NOT_SIZED)
    index.reserved_bytes = static_cast<uint32_t>(keypoints * RESERVED_BYTES_PER_KEYPOINT);
  std::vector<unsigned char> packet;
  try {
    if (state.settings.skeleton == skeleton_version::v4)
      packet = index4_packet(index4_fields{serial}, {}, INDEX4_HEADER_SIZE + index.reserved_bytes);
    else
      packet = create_index_packet(index.reserved_bytes, serial, 0);
  } catch (const std::bad_alloc &) {
    fatal_out_of_memory("making room for the keyframe index");
  }
  index.max_keypoints = keypoints;
  index.page_location = ftello(state.output_file);
  submit_index_packet(state, packet);
  flush_stream_to_output(state, state.skeleton_stream.state);
}

void write_index_placeholders(oggmux_state &state) {
  for (ogg_track &track : state.tracks) {
    apply_reserve_option(track.index, state.settings.index_reserve[codec_index(track.description.codec)]);
    write_index_placeholder_for_stream(state, track.index,
                                       static_cast<uint32_t>(track.stream.state.serialno));
  }
}

namespace {

// Calls visit(offset, time) for each keypoint candidate of the index in file
// order: the keypoint_rank-th candidate that starts on a written page, at the
// offset of that page and at its start plus preroll_ms (the codec row's
// keypoint_preroll_ms), until visit returns false.
template <typename Visit>
void for_each_keypoint_candidate(const keyframe_index &index, int keypoint_rank,
                                 int header_packets, int64_t preroll_ms, Visit visit) {
  int p = 0;
  int64_t packets_counted = header_packets - 1;
  int previous_page = -2147483647;
  int run = 0;
  for (int i = 0; i < index.packet_num; i++) {
    const keyframe_packet &packet = index.packets[i];
    while (p < index.pages_num && index.pages[p].packets_starting + packets_counted <
                                      packet.packet_number) {
      packets_counted += index.pages[p].packets_starting;
      p++;
    }
    // A candidate whose page was never written cannot be a keypoint, nor can any after it.
    if (p >= index.pages_num) break;
    if (p == previous_page) {
      run++;
    } else {
      run = 1;
      previous_page = p;
    }
    if (run != keypoint_rank) continue;
    if (!visit(index.pages[p].offset, packet.start_time + preroll_ms)) break;
  }
}

}  // namespace

keypoint_selection select_keypoints(const keyframe_index &index, int keypoint_rank,
                                    int header_packets, int64_t preroll_ms) {
  keypoint_selection selection;
  if (index.max_keypoints <= 0) return selection;
  selection.keypoints.reserve(static_cast<size_t>(index.max_keypoints));
  int64_t last_time = -2147483647;
  int64_t previous_offset = 0, previous_time = 0;
  for_each_keypoint_candidate(index, keypoint_rank, header_packets, preroll_ms, [&](int64_t offset, int64_t time) {
    if (time <= last_time + index.min_interval) return true;
    const keypoint point{offset, time};
    selection.keypoints.push_back(point);
    selection.total_bytes += bytes_required(static_cast<uint64_t>(point.offset - previous_offset)) +
                             bytes_required(static_cast<uint64_t>(point.time_ms - previous_time));
    previous_offset = point.offset;
    previous_time = point.time_ms;
    if (selection.total_bytes <= index.reserved_bytes)
      selection.fitting = static_cast<int>(selection.keypoints.size());
    last_time = time;
    return static_cast<int>(selection.keypoints.size()) < index.max_keypoints;
  });
  return selection;
}

std::vector<skeleton_keypoint> thinned_keypoints(const keyframe_index &index, int keypoint_rank,
                                                 int header_packets, int64_t preroll_ms) {
  std::vector<skeleton_keypoint> candidates;
  if (index.min_interval <= 0) return candidates;  // no keypoints asked for, as in 3.3
  for_each_keypoint_candidate(index, keypoint_rank, header_packets, preroll_ms, [&](int64_t offset, int64_t time) {
    candidates.push_back({static_cast<uint64_t>(offset), time});
    return true;
  });
  keypoint_spacing spacing = recommended_keypoint_spacing(1000);
  spacing.time = index.min_interval;
  return thin_keypoints(candidates, spacing);
}

namespace {

// Advice on the index's size comes when the index was asked for (not when it
// is there by default), and --quiet silences it.
bool index_advice_wanted(const oggmux_state &state) {
  return state.settings.with_seek_index && !state.settings.quiet;
}

// A shortfall is a warning; room left over is advice.
void report_index_fit(const oggmux_state &state, const keyframe_index &index, const char *name,
                      size_t selected, int64_t total_bytes, int fitting) {
  FILE *messages = index_message_stream(state);
  const int64_t reserved = index.reserved_bytes;
  if (total_bytes > reserved) {
    char message[512];
    std::snprintf(message, sizeof message,
        "Underestimated space for %s keyframe index, dropped %d keyframes, only part of "
        "the file may be indexed. Rerun with --%s-index-reserve %d to ensure a complete index, or "
        "use OggIndex to re-index.",
        name, static_cast<int>(selected) - fitting, name, static_cast<int>(total_bytes));
    emit_warning(state.frontend, WARNING_COLON, message, messages);
  } else if (total_bytes < reserved && index_advice_wanted(state))
    std::fprintf(messages,
        "Allocated %d bytes for %s keyframe index, %d are unused. Rerun with '--%s-index-reserve "
        "%d' to encode with the optimal sized %s index, or use OggIndex to re-index.\n",
        static_cast<int>(reserved), name, static_cast<int>(reserved - total_bytes), name,
        static_cast<int>(total_bytes), name);
}

// Writes one stream's final index over its placeholder. A stream without a
// placeholder put nothing into the Skeleton stream at set-up and gets nothing now.
// The end of the media tracks' last samples (ms); none without media samples.
std::optional<int64_t> media_end_time(const oggmux_state &state) {
  std::optional<int64_t> end;
  for (const ogg_track &track : state.tracks)
    if (is_media(track) && track.index.start_time <= track.index.end_time)
      end = std::max(end.value_or(INT64_MIN), track.index.end_time);
  return end;
}

// The serial and the first and last sample times of a stream's 4.0 index. A
// stream without data packets has no sample times: 0 to 0. Readers take the
// latest last sample time as the file's duration: a subtitle that goes on
// past the end of the pictures and sound (cut by -e) ends, for them, where
// those end.
index4_fields index4_sample_times(const oggmux_state &state, const keyframe_index &index,
                                  uint32_t serial) {
  index4_fields fields{serial};
  if (index.start_time > index.end_time) return fields;
  fields.first_sample_time = index.start_time;
  fields.last_sample_time = index.end_time;
  const std::optional<int64_t> media_end = media_end_time(state);
  if (media_end && fields.last_sample_time > *media_end) {
    fields.last_sample_time = *media_end;
    fields.first_sample_time = std::min(fields.first_sample_time, *media_end);
  }
  return fields;
}

// The 4.0 index packet of a stream: its thinned keypoints, as many as fit in
// the placeholder's size, and the stream's first and last sample times.
std::vector<unsigned char> final_index4_packet(const oggmux_state &state, const keyframe_index &index,
                                               const char *name, const index4_fields &sample_times,
                                               int keypoint_rank, int header_packets, int64_t preroll_ms) {
  const std::vector<skeleton_keypoint> keypoints =
      thinned_keypoints(index, keypoint_rank, header_packets, preroll_ms);
  const size_t packet_size = INDEX4_HEADER_SIZE + index.reserved_bytes;
  const size_t fitting = index4_keypoints_that_fit(keypoints, packet_size);
  report_index_fit(state, index, name, keypoints.size(),
                   static_cast<int64_t>(index4_keypoint_bytes(keypoints)), static_cast<int>(fitting));
  return index4_packet(sample_times, std::span(keypoints).first(fitting), packet_size);
}

// The final index packet goes onto the pages of its placeholder, of the same size.
void write_over_placeholder(oggmux_state &state, const keyframe_index &index,
                            std::vector<unsigned char> &packet) {
  submit_index_packet(state, packet);
  if (fseeko(state.output_file, index.page_location, SEEK_SET) != 0)
    fatal("ERROR: Can't seek output file to write index.!\n");
  write_index_packet_pages(state);
}

void write_index_pages(keyframe_index &index, const char *name, oggmux_state &state,
                       uint32_t serial, int keypoint_rank, int header_packets,
                       int64_t preroll_ms) {
  if (index.page_location <= 0) return;
  if (state.settings.skeleton == skeleton_version::v4) {
    std::vector<unsigned char> packet;
    try {
      packet = final_index4_packet(state, index, name, index4_sample_times(state, index, serial),
                                   keypoint_rank, header_packets, preroll_ms);
    } catch (const std::bad_alloc &) {
      fatal_out_of_memory("writing the keyframe index");
    }
    write_over_placeholder(state, index, packet);
    return;
  }
  keypoint_selection selection;
  try {
    selection = select_keypoints(index, keypoint_rank, header_packets, preroll_ms);
  } catch (const std::bad_alloc &) {
    fatal_out_of_memory("writing the keyframe index");
  }
  report_index_fit(state, index, name, selection.keypoints.size(), selection.total_bytes,
                   selection.fitting);

  std::vector<unsigned char> packet;
  try {
    packet = create_index_packet(index.reserved_bytes, serial, selection.fitting);
    std::vector<unsigned char> keypoint_bytes;
    int64_t previous_offset = 0, previous_time = 0;
    for (int i = 0; i < selection.fitting; i++) {
      const keypoint &point = selection.keypoints[i];
      write_vl_int(keypoint_bytes, static_cast<uint64_t>(point.offset - previous_offset));
      write_vl_int(keypoint_bytes, static_cast<uint64_t>(point.time_ms - previous_time));
      previous_offset = point.offset;
      previous_time = point.time_ms;
    }
    BC_ASSERT(keypoint_bytes.size() <= index.reserved_bytes);
    if (!keypoint_bytes.empty())
      std::memcpy(packet.data() + INDEX_HEADER_SIZE, keypoint_bytes.data(), keypoint_bytes.size());
  } catch (const std::bad_alloc &) {
    fatal_out_of_memory("writing the keyframe index");
  }
  write_over_placeholder(state, index, packet);
}

}  // namespace

void write_seek_index(oggmux_state &state) {
  if (!state.index_in_effect && !state.head_rewritten_at_end) return;
  rewrite_skeleton_head(state);
  if (!state.index_in_effect) return;
  if (index_advice_wanted(state)) std::fputc('\n', index_message_stream(state));
  for (ogg_track &track : state.tracks)
    write_index_pages(track.index, track.codec->name, state,
                      static_cast<uint32_t>(track.stream.state.serialno),
                      track.description.keypoint_rank,
                      static_cast<int>(track.description.header_packets.size()),
                      track.codec->keypoint_preroll_ms);
}
