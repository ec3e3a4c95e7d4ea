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

// A sound packet goes into its stream, recorded for the index; after the end
// a stop set, the packet that reaches it ends the stream and the rest are dropped.
void put_sound_packet(oggmux_state &state, ogg_packet packet, int64_t start_granule) {
  if (state.sound_ended) return;
  if (state.sound_end >= 0 && packet.granulepos >= state.sound_end) {
    // Never below a granule position already in the stream.
    packet.granulepos = std::max(state.sound_end, state.last_sound_granule);
    packet.e_o_s = 1;
  }
  if (packet.e_o_s) state.sound_ended = true;
  state.last_sound_granule = std::max(state.last_sound_granule, packet.granulepos);
  ogg_track &track = audio_track(state);
  if (recording_packets(state)) {
    const int64_t rate = state.audio_encoder->sample_rate();
    keyframe_index_add_packet(track.index, static_cast<int32_t>(packet.packetno),
                              start_granule * 1000 / rate, packet.granulepos * 1000 / rate, 1);
  }
  put_packet(state, track, packet);
}

void hold_sound_packet(oggmux_state &state, const vorbis_packet &out) {
  oggmux_state::held_packet &held = state.held_sound.emplace_back();
  if (!state.spare_sound_bytes.empty()) {
    held.bytes = std::move(state.spare_sound_bytes.back());
    state.spare_sound_bytes.pop_back();
  }
  held.bytes.assign(out.packet.packet, out.packet.packet + out.packet.bytes);
  held.packet = out.packet;
  held.start_granule = out.start_granule;
}

// Held sound up to `seconds` (all of it with INFINITY) goes into its stream.
void release_sound_until(oggmux_state &state, double seconds) {
  while (!state.held_sound.empty()) {
    oggmux_state::held_packet &held = state.held_sound.front();
    if (track_granule_time(state, audio_track(state), held.packet.granulepos) > seconds) return;
    held.packet.packet = held.bytes.data();
    put_sound_packet(state, held.packet, held.start_granule);
    state.spare_sound_bytes.push_back(std::move(held.bytes));
    state.held_sound.pop_front();
  }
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
  // The sound the video has reached may go out now.
  if (state.hold_sound && packet.granulepos >= 0)
    release_sound_until(state, track_granule_time(state, video_track(state), packet.granulepos));
}

void oggmux_hold_sound_until_video(oggmux_state &state) {
  state.hold_sound = !state.no_audio && !state.no_video && !is_analysis_pass(state);
}

void oggmux_release_sound(oggmux_state &state) {
  release_sound_until(state, INFINITY);
  state.hold_sound = false;
}

void oggmux_end_sound_at(oggmux_state &state, int64_t end) {
  state.sound_end = end;
  oggmux_release_sound(state);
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
  encoder.encode(samples, count, frames, eos != 0);
  vorbis_packet out;
  while (encoder.next_packet(out)) {
    if (state.hold_sound) hold_sound_packet(state, out);
    else put_sound_packet(state, out.packet, out.start_granule);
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
