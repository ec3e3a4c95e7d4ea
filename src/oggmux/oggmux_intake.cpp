// Packet intake: every data packet goes into its track's Ogg stream here, its
// keypoint candidacy and times recorded for the index; packets of tracks
// paced by another wait until that one reaches their time.

#include <algorithm>
#include <cmath>

#include "common/fatal.h"
#include "oggmux/oggmux_internal.h"

namespace {

bool recording_packets(const oggmux_state &state) { return state.index_in_effect; }

// The packet's times and whether it can start decoding, for the index.
void record_packet(ogg_track &track, const media_packet &packet, int64_t packetno) {
  media_span_ms span = track.codec->index_span(track.description.clock, packet);
  if (track.codec->keypoint_from_previous_end) {
    if (track.last_span_end >= 0) span.start = track.last_span_end;
    track.last_span_end = span.end;
  }
  if (keyframe_index_add_packet(track.index, static_cast<int32_t>(packetno), span.start, span.end,
                                track.codec->starts_decoding(packet)) != 0)
    fatal_out_of_memory("recording the keypoints of the keyframe index");
}

void packet_into_stream(ogg_track &track, const media_packet &packet, bool cut_on_arrival) {
  ogg_packet raw{};
  raw.packet = const_cast<unsigned char *>(packet.bytes.data());  // libogg copies it
  raw.bytes = static_cast<long>(packet.bytes.size());
  raw.granulepos = packet.granulepos;
  raw.e_o_s = packet.end_of_stream ? 1 : 0;
  raw.packetno = track.next_packetno++;
  ogg_stream_packetin(&track.stream.state, &raw);
  if (is_media(track)) {
    track.packets_pending++;
    track.packets_uncut++;
  }
  if (cut_on_arrival) cut_arrived_pages(track);
}

// A packet goes into its stream, recorded for the index; after the end a stop
// set, the packet that reaches it ends the stream there and the rest are
// dropped, as is anything after the stream's end.
void put_packet(oggmux_state &state, ogg_track &track, media_packet packet) {
  if (track.ended) return;
  if (track.end_granule >= 0 && packet.granulepos >= track.end_granule) {
    // Never below a granule position already in the stream.
    packet.granulepos = std::max(track.end_granule, track.last_granule);
    packet.end_of_stream = true;
  }
  if (packet.end_of_stream) track.ended = true;
  track.last_granule = std::max(track.last_granule, packet.granulepos);
  if (recording_packets(state)) record_packet(track, packet, track.next_packetno);
  packet_into_stream(track, packet, state.cut_pages_on_arrival);
}

bool is_held(const oggmux_state &state, const ogg_track &track) {
  return state.pacing_track && &state.tracks[*state.pacing_track] != &track && is_media(track);
}

void hold_packet(ogg_track &track, const media_packet &packet) {
  held_packet &held = track.held.emplace_back();
  if (!track.spare_held.empty()) {
    held.bytes = std::move(track.spare_held.back());
    track.spare_held.pop_back();
  }
  held.bytes.assign(packet.bytes.begin(), packet.bytes.end());
  held.packet = packet;
  held.packet.bytes = held.bytes;
}

// Held packets up to `seconds` (all of them with INFINITY) go into their streams.
void release_held_until(oggmux_state &state, double seconds) {
  for (ogg_track &track : state.tracks) {
    while (!track.held.empty()) {
      held_packet &held = track.held.front();
      if (track_granule_time(track, held.packet.granulepos) > seconds) break;
      put_packet(state, track, held.packet);
      track.spare_held.push_back(std::move(held.bytes));
      track.held.pop_front();
    }
  }
}

}  // namespace

void oggmux_add_packet(oggmux_state &state, track_id id, const media_packet &packet) {
  ogg_track &track = state.tracks[id.index];
  // The analysis pass never writes a page: its packets are only counted, so
  // that memory stays flat however long the input.
  if (is_analysis_pass(state)) {
    track.packets_pending++;
    return;
  }
  if (is_held(state, track)) return hold_packet(track, packet);
  put_packet(state, track, packet);
  // The packets the pacing track has reached may go out now.
  if (state.pacing_track == id.index && packet.granulepos >= 0)
    release_held_until(state, track_granule_time(track, packet.granulepos));
}

void oggmux_pace_by(oggmux_state &state, track_id pacing) {
  if (is_analysis_pass(state)) return;
  // Alone, it has no track to pace.
  const bool others = std::any_of(state.tracks.begin(), state.tracks.end(), [&](const ogg_track &t) {
    return &t != &state.tracks[pacing.index] && is_media(t);
  });
  if (others) state.pacing_track = pacing.index;
}

void oggmux_stop_pacing(oggmux_state &state) {
  release_held_until(state, INFINITY);
  state.pacing_track.reset();
}

void oggmux_end_track_at(oggmux_state &state, track_id track, int64_t end) {
  state.tracks[track.index].end_granule = end;
  oggmux_stop_pacing(state);
}

void oggmux_end_track(oggmux_state &state, track_id id) {
  ogg_track &track = state.tracks[id.index];
  if (is_analysis_pass(state) || track.ended) return;
  media_packet end;
  end.granulepos = track.last_granule;  // 0 for a track that got no packet
  end.end_of_stream = true;
  track.ended = true;
  packet_into_stream(track, end, state.cut_pages_on_arrival);
}
