// The tracks of the list and what each codec brings to them.

#include "common/fatal.h"
#include "oggmux/oggmux_internal.h"

namespace {

constexpr codec_description THEORA{"theora", "Content-Type: video/theora\r\n", 1, 0, false};
constexpr codec_description VORBIS{"vorbis", "Content-Type: audio/vorbis\r\n", 2, 2, false};
constexpr codec_description KATE{"kate", "Content-Type: application/x-kate\r\n", 1, 0, true};
// Theora and Vorbis streams start with three header packets each.
constexpr uint32_t MEDIA_HEADER_PACKETS = 3;

}  // namespace

// The switch has no default: Kate leaves it by break and shares the final return, so a kind
// without a case of its own would be taken for Kate. The reference is to a constant, so it
// outlives the track.
const codec_description &codec_of(const ogg_track &track) {
  switch (track.kind) {
    case track_kind::theora: return THEORA;
    case track_kind::vorbis: return VORBIS;
    case track_kind::kate: break;
  }
  return KATE;
}

// The flags have opposite senses: video and audio are in unless switched off, Kate is out unless
// with_kate is nonzero.
bool track_in_output(const oggmux_state &state, const ogg_track &track) {
  switch (track.kind) {
    case track_kind::theora: return !state.no_video;
    case track_kind::vorbis: return !state.no_audio;
    case track_kind::kate: break;
  }
  return state.with_kate != 0;
}

granule_facts granule_facts_of(const oggmux_state &state, const ogg_track &track) {
  switch (track.kind) {
    case track_kind::theora:
      // Theora's granule rate is its frame rate, so 30000/1001 stays an exact fraction; state.ti
      // must be filled in before this is called.
      return {MEDIA_HEADER_PACKETS, state.ti.fps_numerator, state.ti.fps_denominator,
              static_cast<unsigned char>(state.ti.keyframe_granule_shift)};
    case track_kind::vorbis:
      // Vorbis granules count samples, hence a rate over 1 and no shift: 48000 Hz gives 48000/1.
      return {MEDIA_HEADER_PACKETS, static_cast<uint64_t>(state.audio_encoder->sample_rate()), 1,
              0};
    case track_kind::kate: break;
  }
  // Kate's header count comes from the track's own info, not from MEDIA_HEADER_PACKETS.
  const kate_info &ki = track.kate->info();
  return {static_cast<uint32_t>(ki.num_headers), ki.gps_numerator, ki.gps_denominator,
          ki.granule_shift};
}

// Converts through the encoder that owns the granule format, which must exist by then.
double track_granule_time(const oggmux_state &state, const ogg_track &track, int64_t granulepos) {
  switch (track.kind) {
    case track_kind::theora: return state.video_encoder->granule_time(granulepos);
    case track_kind::vorbis: return state.audio_encoder->granule_time(granulepos);
    case track_kind::kate: break;
  }
  return track.kate->granule_time(granulepos);
}

// The option is per codec, so several Kate tracks get the same value.
int index_reserve_option(const oggmux_state &state, const ogg_track &track) {
  switch (track.kind) {
    case track_kind::theora: return state.theora_index_reserve;
    case track_kind::vorbis: return state.vorbis_index_reserve;
    case track_kind::kate: break;
  }
  return state.kate_index_reserve;
}
