// oggmux_init: serial numbers and every header page of the output in its
// fixed order.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "common/fatal.h"
#include "common/warning.h"
#include "oggmux/oggmux_internal.h"

namespace {

// The default index goes into regular files only: a seekable device or the
// like gets one only when it is asked for.
bool output_is_regular_file(const oggmux_state &state) {
  struct stat facts {};
  return fstat(fileno(state.output_file), &facts) == 0 && S_ISREG(facts.st_mode);
}

// The Skeleton head page, written first of all; its write decides whether the
// output can seek, and so whether an index can be written.
void write_skeleton_head(oggmux_state &state) {
  const bool index_requested = state.index_in_effect;
  const bool version4 = state.settings.skeleton == skeleton_version::v4;
  state.index_in_effect = false;
  if (version4)
    add_fishead_packet(state, 4, 0);
  else
    add_fishead_packet(state, 3, 0);
  write_header_page_or_die(state, state.skeleton_stream.state);

  // Only an index asked for is missed; the default one is simply not there.
  if (!state.output_seekable && index_requested && state.settings.with_seek_index)
    warn(state.frontend, WARNING_COLON,
         "Can't write keyframe-seek-index into non-seekable output stream!");
  state.index_in_effect = index_requested && state.output_seekable == 1 &&
                          (state.settings.with_seek_index || output_is_regular_file(state));
  // The 4.0 head keeps its place and size: it is written again at the end.
  state.head_rewritten_at_end = version4 && state.output_seekable == 1;
  if (!state.index_in_effect || version4) return;

  // The 3.3 head is longer than the 3.0 one and replaces it completely.
  if (fseeko(state.output_file, 0, SEEK_SET) != 0)
    fatal("ERROR: failed to seek in seekable output file!?!\n");
  const int serial = state.skeleton_stream.state.serialno;
  state.skeleton_stream.init(serial);
  add_fishead_packet(state, 3, 3);
  write_header_page_or_die(state, state.skeleton_stream.state);
}

// Every header packet goes into the track's stream; the first alone makes the
// first page (libogg gives the first packet of a stream a page of its own),
// and the others wait in the stream.
void write_head(oggmux_state &state, ogg_track &track) {
  const auto &headers = track.description.header_packets;
  BC_ASSERT(!headers.empty());
  for (const std::vector<unsigned char> &header : headers) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char *>(header.data());  // libogg copies it
    packet.bytes = static_cast<long>(header.size());
    packet.b_o_s = track.next_packetno == 0 ? 1 : 0;
    packet.granulepos = 0;
    packet.packetno = track.next_packetno++;
    ogg_stream_packetin(&track.stream.state, &packet);
  }
  write_header_page_or_die(state, track.stream.state);
}

void write_skeleton_end(oggmux_state &state) {
  ogg_packet end{};
  end.e_o_s = 1;
  ogg_stream_packetin(&state.skeleton_stream.state, &end);
  flush_stream_to_output(state, state.skeleton_stream.state);
}

// Serials in the order the streams appear in the file: Skeleton, then the
// tracks in the order they were added.
void draw_stream_serials(oggmux_state &state, bool skeleton) {
  state.serials.begin_output();
  if (skeleton) state.skeleton_stream.init(state.serials.next());
  for (ogg_track &track : state.tracks) track.stream.init(state.serials.next());
}

}  // namespace

void oggmux_init(oggmux_state &state) {
  const bool analysis = is_analysis_pass(state);
  const bool skeleton = state.skeleton_in_effect && !analysis;
  draw_stream_serials(state, skeleton);
  for (ogg_track &track : state.tracks) keyframe_index_init(track.index, state.settings.index_interval);

  if (state.index_in_effect && state.duration == -1.0) {
    if (state.settings.with_seek_index)
      warn(state.frontend, WARNING_COLON, "Can't get duration of media, not indexing.");
    state.index_in_effect = false;
  }
  BC_ASSERT(!state.index_in_effect || state.skeleton_in_effect);
  if (analysis) return;

  if (skeleton) write_skeleton_head(state);
  for (ogg_track &track : state.tracks) write_head(state, track);

  if (skeleton) {
    add_fisbone_packets(state);
    flush_stream_to_output(state, state.skeleton_stream.state);
  }
  for (ogg_track &track : state.tracks) flush_stream_to_output(state, track.stream.state);

  if (skeleton) {
    if (state.index_in_effect) write_index_placeholders(state);
    write_skeleton_end(state);
    state.content_offset = ftello(state.output_file);
  }
  // For the size estimate; a pipe cannot tell its position.
  state.header_bytes = std::max<int64_t>(ftello(state.output_file), 0);
}
