#pragma once
// The Vorbis encoder: takes blocks of interleaved 16-bit samples, hands back
// Ogg packets with the times the keyframe index needs.

#include <cstdint>
#include <optional>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

struct vorbis_settings {
  int channels = 0;
  int sample_rate = 0;
  double quality = 0.0;  // libvorbis's scale, -0.1 to 1.0; -99 or below: use the bit rate
  int bitrate = 0;
  // Vorbis channel c takes channel channel_source[c] of the interleaved samples
  // (speakers in Vorbis order); the identity when empty or unusable.
  std::vector<int> channel_source;
};

// One Vorbis data packet and the span of sample times it carries.
struct vorbis_packet {
  ogg_packet packet{};
  int64_t start_granule = 0;  // the first sample it completes (never below 0)
};

class vorbis_encoder {
 public:
  // Sets the encoder up; a quality below what libvorbis's template for the rate
  // and channel count reaches is raised to the lowest it accepts
  // (raised_quality). No usable mode ends the run.
  explicit vorbis_encoder(vorbis_settings settings);
  ~vorbis_encoder();
  vorbis_encoder(const vorbis_encoder &) = delete;  // libvorbis keeps pointers into it
  vorbis_encoder &operator=(const vorbis_encoder &) = delete;

  // The quality used when the one asked for had to be raised.
  std::optional<double> raised_quality() const { return raised_quality_; }
  int sample_rate() const { return static_cast<int>(info_.rate); }

  // The three header packets (identification, comment, codebooks).
  void headers(vorbis_comment &comment, ogg_packet &identification, ogg_packet &comment_packet,
               ogg_packet &codebooks);
  // Submits `frames` frames of interleaved samples (`count` values); `end`
  // marks the end of the track (also with no samples).
  void encode(const int16_t *samples, int count, int frames, bool end);
  // The next complete packet; false when none is left.
  bool next_packet(vorbis_packet &out);
  double granule_time(int64_t granulepos) { return vorbis_granule_time(&dsp_, granulepos); }

 private:
  bool init_vbr(double quality);
  bool init_at_quality();

  vorbis_settings settings_;
  std::optional<double> raised_quality_;
  vorbis_info info_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  int previous_block_size_ = -1;
};
