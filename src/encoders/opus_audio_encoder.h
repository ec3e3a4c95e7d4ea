#pragma once
// The Opus encoder as a conversion's sound encoder: the audio sample line
// hands it 48 kHz blocks like any sound encoder (audio_encoder.h), and its
// track counts granules at 48 kHz from the pre-skip on, so that the first
// sample after the encoder's delay sits at time 0.

#include <memory>
#include <string>
#include <vector>

#include "encoders/audio_encoder.h"
#include "encoders/opus_encoder.h"

// The Opus settings of a conversion: the bit rate of -A (kbit/s; 0 or none:
// the default for the channel count) or the one the -a quality maps to.
opus_settings opus_settings_for(const audio_encoder_settings &settings);

class opus_audio_encoder final : public audio_encoder {
 public:
  explicit opus_audio_encoder(opus_settings settings) : encoder_(std::move(settings)) {}

  int sample_rate() const override { return encoder_.sample_rate(); }
  // OpusHead and OpusTags with the comments.
  track_description describe_track(const stream_comments &comments) override;
  void encode(const int16_t *samples, int frames, bool end) override;
  bool next_packet(media_packet &packet) override;
  int64_t granule_after(int64_t samples) const override { return encoder_.pre_skip() + samples; }

 private:
  opus_encoder encoder_;
  opus_packet packet_;  // the last packet given out
};

std::unique_ptr<audio_encoder> make_opus_audio_encoder(const audio_encoder_settings &settings);
