#pragma once
// The Vorbis encoder: takes blocks of interleaved 16-bit samples, hands back
// packets with the times the keyframe index needs.

#include <cstdint>
#include <optional>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "encoders/audio_encoder.h"

struct vorbis_settings {
  int channels = 0;
  int sample_rate = 0;
  double quality = 0.0;  // libvorbis's scale, -0.1 to 1.0; -99 or below: use the bit rate
  int bitrate = 0;
  // Vorbis channel c takes channel channel_source[c] of the interleaved samples
  // (speakers in Vorbis order); the identity when empty or unusable.
  std::vector<int> channel_source;
};

// The Vorbis settings of the options: libvorbis's quality scale is a tenth of
// the option's.
vorbis_settings vorbis_settings_for(const audio_encoder_settings &settings);

class vorbis_encoder final : public audio_encoder {
 public:
  // Sets the encoder up; a quality below what libvorbis's template for the rate
  // and channel count reaches is raised to the lowest it accepts
  // (raised_quality). No usable mode ends the run.
  explicit vorbis_encoder(vorbis_settings settings);
  ~vorbis_encoder() override;
  vorbis_encoder(const vorbis_encoder &) = delete;  // libvorbis keeps pointers into it
  vorbis_encoder &operator=(const vorbis_encoder &) = delete;

  // The quality used when the one asked for had to be raised.
  std::optional<double> raised_quality() const { return raised_quality_; }
  int sample_rate() const override { return static_cast<int>(info_.rate); }

  // The three header packets (identification, comment, codebooks) in the track.
  track_description describe_track(const stream_comments &comments) override;
  void encode(const int16_t *samples, int frames, bool end) override;
  // Each packet with the first sample it completes (never below 0).
  bool next_packet(media_packet &packet) override;

 private:
  [[nodiscard]] bool init_vbr(double quality);
  [[nodiscard]] bool init_at_quality();

  vorbis_settings settings_;
  std::optional<double> raised_quality_;
  vorbis_info info_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  int previous_block_size_ = -1;
  ogg_packet packet_{};  // the last packet given out
};

// The Vorbis encoder of a conversion; a quality it had to raise is said (but
// not in the analysis pass, which the final pass follows).
std::unique_ptr<audio_encoder> make_vorbis_encoder(const audio_encoder_settings &settings);

// Says that the audio quality asked for was raised to `used` (libvorbis's
// scale), through the warning channel.
void warn_about_raised_quality(FILE *frontend, const vorbis_settings &settings, double used);
