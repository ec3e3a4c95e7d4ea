// oggmux_init: serial numbers, the Kate encoders, the comments and
// every header page of the output in its fixed order.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/fatal.h"
#include "common/warning.h"
#include "oggmux/oggmux_internal.h"

namespace {

constexpr const char *NO_SOURCE_HASH = "0000000000000000";

// libtheora's tag call takes non-const strings but only copies them.
void add_theora_tag(th_comment &tc, const char *name, const char *value) {
  th_comment_add_tag(&tc, const_cast<char *>(name), const_cast<char *>(value));
}

void add_comment_tags(oggmux_state &state) {
  add_theora_tag(state.tc, "ENCODER", ENCODER_NAME);
  vorbis_comment_add_tag(&state.vc, "ENCODER", ENCODER_NAME);
  if (std::strcmp(state.source_hash.c_str(), NO_SOURCE_HASH) > 0) {
    add_theora_tag(state.tc, "SOURCE_OSHASH", state.source_hash.c_str());
    vorbis_comment_add_tag(&state.vc, "SOURCE_OSHASH", state.source_hash.c_str());
  }
}

// The Skeleton head page, written first of all; its write decides whether the
// output can seek, and so whether an index can be written.
void write_skeleton_head(oggmux_state &state) {
  const int index_requested = state.with_seek_index;
  state.with_seek_index = 0;
  add_fishead_packet(state, 3, 0);
  write_header_page_or_die(state, state.skeleton_stream.state);

  if (!state.output_seekable && index_requested)
    warn(state.frontend, WARNING_COLON,
         "Can't write keyframe-seek-index into non-seekable output stream!");
  state.with_seek_index = (index_requested && state.output_seekable == 1) ? 1 : 0;
  if (!state.with_seek_index) return;

  // The 3.3 head is longer than the 3.0 one and replaces it completely.
  if (fseeko(state.output_file, 0, SEEK_SET) != 0)
    fatal("ERROR: failed to seek in seekable output file!?!\n");
  const int serial = state.skeleton_stream.state.serialno;
  state.skeleton_stream.init(serial);
  add_fishead_packet(state, 3, 3);
  write_header_page_or_die(state, state.skeleton_stream.state);
}

// Whether the track takes part in this pass: the analysis pass has no Kate tracks.
bool in_pass(const oggmux_state &state, const ogg_track &track) {
  return track_in_output(state, track) &&
         !(track.kind == track_kind::kate && is_analysis_pass(state));
}

// Draws every Theora header from the encoder; outside the analysis pass the
// first goes out on its own page and the others wait in the track's stream.
void write_theora_head(oggmux_state &state, ogg_stream_state &stream) {
  const bool analysis = is_analysis_pass(state);
  ogg_packet packet;
  if (state.video_encoder->next_header(state.tc, packet) <= 0)
    fatal("Internal Theora library error.\n");
  if (!analysis) {
    ogg_stream_packetin(&stream, &packet);
    write_header_page_or_die(state, stream);
  }
  for (;;) {
    const int result = state.video_encoder->next_header(state.tc, packet);
    if (result < 0) fatal("Internal Theora library error.\n");
    if (result == 0) break;
    if (!analysis) ogg_stream_packetin(&stream, &packet);
  }
}

void write_vorbis_head(oggmux_state &state, ogg_stream_state &stream) {
  ogg_packet identification, comment, codebooks;
  state.audio_encoder->headers(state.vc, identification, comment, codebooks);
  ogg_stream_packetin(&stream, &identification);
  write_header_page_or_die(state, stream);
  ogg_stream_packetin(&stream, &comment);
  ogg_stream_packetin(&stream, &codebooks);
}

// A failing header encoder would fail the same way again, so the first failure
// ends the run like the other Kate set-up failures.
void write_kate_head(oggmux_state &state, ogg_track &track) {
  for (;;) {
    owned_ogg_packet header;
    const int result = track.kate->next_header(header.packet);
    if (result < 0) fatal("kate_encode_headers: %d\n", result);
    if (result > 0) break;
    ogg_stream_packetin(&track.stream.state, &header.packet);
  }
  write_header_page_or_die(state, track.stream.state);
}

// The first header page of a track; the other headers wait in its stream.
void write_head(oggmux_state &state, ogg_track &track) {
  switch (track.kind) {
    case track_kind::theora: write_theora_head(state, track.stream.state); break;
    case track_kind::vorbis:
      if (!is_analysis_pass(state)) write_vorbis_head(state, track.stream.state);
      break;
    case track_kind::kate: write_kate_head(state, track); break;
  }
}

void write_skeleton_end(oggmux_state &state) {
  ogg_packet end{};
  end.packet = nullptr;
  end.bytes = 0;
  end.b_o_s = 0;
  end.e_o_s = 1;
  end.granulepos = 0;
  end.packetno = 0;
  ogg_stream_packetin(&state.skeleton_stream.state, &end);
  flush_stream_to_output(state, state.skeleton_stream.state);
}

// Serials in the order the streams appear in the file: Skeleton, then the
// tracks of the list.
void draw_stream_serials(oggmux_state &state, bool skeleton) {
  state.serials.begin_output();
  if (skeleton) state.skeleton_stream.init(state.serials.next());
  for (ogg_track &track : state.tracks)
    if (in_pass(state, track)) track.stream.init(static_cast<int>(state.serials.next()));
}

}  // namespace

void oggmux_use_video_encoder(oggmux_state &state, theora_encoder &encoder) {
  state.video_encoder = &encoder;
}

void oggmux_use_audio_encoder(oggmux_state &state, vorbis_encoder &encoder) {
  state.audio_encoder = &encoder;
}

void oggmux_init(oggmux_state &state) {
  const bool analysis = is_analysis_pass(state);
  state.sound_end = -1;
  state.sound_ended = false;
  state.last_sound_granule = 0;
  const bool skeleton = state.with_skeleton && !analysis;
  draw_stream_serials(state, skeleton);
  if (!analysis) add_comment_tags(state);
  for (ogg_track &track : state.tracks) {
    if (!in_pass(state, track)) continue;
    if (track.kate) track.kate->start(ENCODER_NAME);
    keyframe_index_init(track.index, state.index_interval);
  }

  if (state.with_seek_index && state.duration == -1.0) {
    warn(state.frontend, WARNING_COLON, "Can't get duration of media, not indexing.");
    state.with_seek_index = 0;
  }
  BC_ASSERT(!state.with_seek_index || state.with_skeleton);

  if (skeleton) write_skeleton_head(state);
  for (ogg_track &track : state.tracks)
    if (in_pass(state, track)) write_head(state, track);

  if (skeleton) {
    add_fisbone_packets(state);
    flush_stream_to_output(state, state.skeleton_stream.state);
  }
  if (!analysis)
    for (ogg_track &track : state.tracks)
      if (in_pass(state, track)) flush_stream_to_output(state, track.stream.state);

  if (skeleton) {
    if (state.with_seek_index) write_index_placeholders(state);
    write_skeleton_end(state);
    state.content_offset = ftello(state.output_file);
  }
  // For the size estimate; a pipe cannot tell its position.
  if (!analysis) state.header_bytes = std::max<int64_t>(ftello(state.output_file), 0);
}
