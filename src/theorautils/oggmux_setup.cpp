// oggmux_init: serial numbers, the Kate encoders, the comments and
// every header page of the output in its fixed order.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/fatal.h"
#include "theorautils/oggmux_internal.h"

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

void set_up_kate_encoder(oggmux_state &state, oggmux_kate_stream &stream) {
  stream.encoder.start(ENCODER_NAME);
  keyframe_index_init(stream.index, state.index_interval);
}

// The Skeleton head page, written first of all; its write decides whether the
// output can seek, and so whether an index can be written.
void write_skeleton_head(oggmux_state &state) {
  const int index_requested = state.with_seek_index;
  state.with_seek_index = 0;
  add_fishead_packet(state, 3, 0);
  write_header_page_or_die(state, state.so);

  if (!state.output_seekable && index_requested)
    std::fprintf(stderr,
                 "WARNING: Can't write keyframe-seek-index into non-seekable output stream!\n");
  state.with_seek_index = (index_requested && state.output_seekable == 1) ? 1 : 0;
  if (!state.with_seek_index) return;

  // The 3.3 head is longer than the 3.0 one and replaces it completely.
  if (fseeko(state.output_file, 0, SEEK_SET) != 0)
    fatal("ERROR: failed to seek in seekable output file!?!\n");
  const int serial = state.so.serialno;
  ogg_stream_clear(&state.so);
  ogg_stream_init(&state.so, serial);
  add_fishead_packet(state, 3, 3);
  write_header_page_or_die(state, state.so);
}

// Draws every Theora header from the encoder; outside the analysis pass the
// first goes out on its own page and the others wait in `to`.
void write_theora_head(oggmux_state &state) {
  const bool analysis = is_analysis_pass(state);
  ogg_packet packet;
  if (state.video_encoder->next_header(state.tc, packet) <= 0)
    fatal("Internal Theora library error.\n");
  if (!analysis) {
    ogg_stream_packetin(&state.to, &packet);
    write_header_page_or_die(state, state.to);
  }
  for (;;) {
    const int result = state.video_encoder->next_header(state.tc, packet);
    if (result < 0) fatal("Internal Theora library error.\n");
    if (result == 0) break;
    if (!analysis) ogg_stream_packetin(&state.to, &packet);
  }
}

void write_vorbis_head(oggmux_state &state) {
  ogg_packet identification, comment, codebooks;
  state.audio_encoder->headers(state.vc, identification, comment, codebooks);
  ogg_stream_packetin(&state.vo, &identification);
  write_header_page_or_die(state, state.vo);
  ogg_stream_packetin(&state.vo, &comment);
  ogg_stream_packetin(&state.vo, &codebooks);
}

// A failing header encoder would fail the same way again, so the first failure
// ends the run like the other Kate set-up failures.
void write_kate_head(oggmux_state &state, oggmux_kate_stream &stream) {
  for (;;) {
    owned_ogg_packet header;
    const int result = stream.encoder.next_header(header.packet);
    if (result < 0) fatal("kate_encode_headers: %d\n", result);
    if (result > 0) break;
    ogg_stream_packetin(&stream.ko, &header.packet);
  }
  write_header_page_or_die(state, stream.ko);
}

void write_skeleton_end(oggmux_state &state) {
  ogg_packet end{};
  end.packet = nullptr;
  end.bytes = 0;
  end.b_o_s = 0;
  end.e_o_s = 1;
  end.granulepos = 0;
  end.packetno = 0;
  ogg_stream_packetin(&state.so, &end);
  flush_stream_to_output(state, state.so);
}

// Serials in the order the streams appear in the file: Skeleton, Theora,
// Vorbis, then the Kate tracks. A stream state the output does not use still
// gets set up (with serial 0), because the close clears every one of them.
void draw_stream_serials(oggmux_state &state, bool skeleton, bool kate) {
  state.serials.begin_output();
  if (skeleton) ogg_stream_init(&state.so, state.serials.next());
  ogg_stream_init(&state.to, state.no_video ? 0 : state.serials.next());
  ogg_stream_init(&state.vo, state.no_audio ? 0 : state.serials.next());
  if (kate)
    for (auto &stream : state.kate_streams) ogg_stream_init(&stream.ko, state.serials.next());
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
  const bool kate = state.with_kate && !analysis;
  const bool skeleton = state.with_skeleton && !analysis;
  draw_stream_serials(state, skeleton, kate);
  if (!analysis) add_comment_tags(state);
  if (!state.no_video) keyframe_index_init(state.theora_index, state.index_interval);
  if (!state.no_audio) keyframe_index_init(state.vorbis_index, state.index_interval);
  if (kate)
    for (auto &stream : state.kate_streams) set_up_kate_encoder(state, stream);

  if (state.with_seek_index && state.duration == -1.0) {
    std::fprintf(stderr, "WARNING: Can't get duration of media, not indexing.\n");
    state.with_seek_index = 0;
  }
  BC_ASSERT(!state.with_seek_index || state.with_skeleton);

  if (skeleton) write_skeleton_head(state);
  if (!state.no_video) write_theora_head(state);
  if (!state.no_audio && !analysis) write_vorbis_head(state);
  if (kate)
    for (auto &stream : state.kate_streams) write_kate_head(state, stream);

  if (skeleton) {
    add_fisbone_packets(state);
    flush_stream_to_output(state, state.so);
  }
  if (!state.no_video && !analysis) flush_stream_to_output(state, state.to);
  if (!state.no_audio && !analysis) flush_stream_to_output(state, state.vo);
  if (kate)
    for (auto &stream : state.kate_streams) flush_stream_to_output(state, stream.ko);

  if (!skeleton) return;
  if (state.with_seek_index) write_index_placeholders(state);
  write_skeleton_end(state);
  state.content_offset = ftello(state.output_file);
}
