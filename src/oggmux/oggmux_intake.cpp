// Packet intake: pictures, sample blocks and subtitle events become packets in
// their track's Ogg stream, with keypoint candidates recorded for the index.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/fatal.h"
#include "oggmux/oggmux_internal.h"

namespace {

void record_theora_packet(oggmux_state &state, const ogg_packet &packet) {
  const int64_t frame = state.video_encoder->granule_frame(packet.granulepos);
  const uint32_t denominator_ms = state.ti.fps_denominator * 1000u;
  const int64_t numerator = state.ti.fps_numerator;
  const int64_t start = static_cast<int64_t>(denominator_ms * frame) / numerator;
  const int64_t end = static_cast<int64_t>(denominator_ms * (frame + 1)) / numerator;
  keyframe_index_add_packet(video_track(state).index, static_cast<int32_t>(packet.packetno), start, end,
                            th_packet_iskeyframe(const_cast<ogg_packet *>(&packet)) == 1);
}

// The stream's end of the previous event becomes the start of a Kate keypoint.
void record_kate_packet(ogg_track &track, const ogg_packet &packet, int64_t start, int64_t end) {
  if (track.last_end_time >= 0) start = track.last_end_time;
  keyframe_index_add_packet(track.index, static_cast<int32_t>(packet.packetno), start, end, 1);
  track.last_end_time = end;
}

// A data packet goes into its track's stream; media packets count until they
// are written.
void put_packet(oggmux_state &state, ogg_track &track, const ogg_packet &packet) {
  ogg_stream_packetin(&track.stream.state, const_cast<ogg_packet *>(&packet));
  if (!codec_of(track).page_per_packet) {
    track.packets_pending++;
    track.packets_uncut++;
  }
  if (state.cut_pages_on_arrival) cut_arrived_pages(track);
}

bool recording_packets(const oggmux_state &state) {
  return state.with_seek_index && !is_analysis_pass(state);
}

}  // namespace

void oggmux_add_video(oggmux_state &state, th_ycbcr_buffer picture, int last) {
  const bool analysis = is_analysis_pass(state);
  theora_encoder &encoder = *state.video_encoder;
  ogg_track &track = video_track(state);
  encoder.encode(picture);

  ogg_packet packet;
  while (encoder.next_packet(last, packet)) {
    if (recording_packets(state)) record_theora_packet(state, packet);
    // The analysis pass never writes a page: its packets are only counted, so
    // that memory stays flat however long the input.
    if (analysis) track.packets_pending++;
    else put_packet(state, track, packet);
  }
  if (last) encoder.finish_statistics();
}

void oggmux_add_video_packet(oggmux_state &state, const ogg_packet &packet) {
  if (recording_packets(state)) record_theora_packet(state, packet);
  put_packet(state, video_track(state), packet);
}

void oggmux_end_video_without_pictures(oggmux_state &state) {
  if (state.no_video || is_analysis_pass(state)) return;
  ogg_packet packet{};
  packet.e_o_s = 1;
  packet.packetno = 3;  // after the three header packets
  ogg_track &track = video_track(state);
  put_packet(state, track, packet);
}

void oggmux_add_audio(oggmux_state &state, const int16_t *samples, int count, int frames,
                      int eos) {
  vorbis_encoder &encoder = *state.audio_encoder;
  ogg_track &track = audio_track(state);
  encoder.encode(samples, count, frames, eos != 0);
  vorbis_packet out;
  while (encoder.next_packet(out)) {
    if (recording_packets(state)) {
      const int64_t rate = encoder.sample_rate();
      keyframe_index_add_packet(track.index, static_cast<int32_t>(out.packet.packetno),
                                out.start_granule * 1000 / rate,
                                out.packet.granulepos * 1000 / rate, 1);
    }
    put_packet(state, track, out.packet);
  }
}

void oggmux_add_kate_text(oggmux_state &state, int stream_index, double start, double end,
                          const char *text, size_t length) {
  BC_ASSERT(stream_index >= 0 && stream_index < kate_track_count(state));
  ogg_track &track = kate_track(state, stream_index);
  owned_ogg_packet event;
  const int result = track.kate->encode_text(static_cast<float>(start), static_cast<float>(end),
                                                text, length, event.packet);
  if (result < 0) {
    std::fprintf(stderr, "Failed to encode kate data packet (%f --> %f, [%s]): %d\n", start, end,
                 text, result);
    return;
  }
  if (recording_packets(state))
    record_kate_packet(track, event.packet, static_cast<int64_t>(1000.0 * start + 0.5),
                       static_cast<int64_t>(1000.0 * end + 0.5));
  put_packet(state, track, event.packet);
}

void oggmux_add_kate_end(oggmux_state &state, int stream_index, double time) {
  BC_ASSERT(stream_index >= 0 && stream_index < kate_track_count(state));
  ogg_track &track = kate_track(state, stream_index);
  owned_ogg_packet end;
  const int result = track.kate->finish(static_cast<float>(time), end.packet);
  if (result < 0) {
    std::fprintf(stderr, "Failed to encode kate end packet at %f: %d\n", time, result);
    return;
  }
  if (recording_packets(state)) {
    const auto ms = static_cast<int64_t>(std::floor(static_cast<float>(1000.0 * time + 0.5)));
    record_kate_packet(track, end.packet, ms, ms);
  }
  put_packet(state, track, end.packet);
}
