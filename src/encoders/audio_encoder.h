#pragma once
// The sound encoder of a conversion, whatever its codec: interleaved 16-bit
// sample blocks in, packets out. The audio sample line talks to this
// interface only; each codec's encoder implements it (vorbis_encoder.h,
// opus_audio_encoder.h).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/audio_codec.h"
#include "common/media_packet.h"
#include "common/stream_comments.h"
#include "oggmux/track_description.h"

// What the options and the planned sample format ask of a sound encoder.
struct audio_encoder_settings {
  int channels = 0;
  int sample_rate = 0;
  // -a on the option's scale (-2 to 10); none: the bit rate rules (-A).
  std::optional<float> quality = 1.0f;
  int bitrate = 0;  // bits per second
  // The input's sample rate (0: unknown), which an Opus header names.
  int input_sample_rate = 0;
  // Channel c of the stream takes channel channel_source[c] of the interleaved
  // samples (speakers in the stream's order); the identity when empty or unusable.
  std::vector<int> channel_source;
  // Where the encoder's warnings go (the front-end stream, or null).
  FILE *frontend = nullptr;
  bool quiet_warnings = false;  // the analysis pass: the final pass says it
};

class audio_encoder {
 public:
  virtual ~audio_encoder() = default;
  // The sample rate the stream has (a codec may have one of its own).
  virtual int sample_rate() const = 0;
  // Draws every header packet with these comments, once, before the first
  // block: the stream's track for the multiplexer.
  virtual track_description describe_track(const stream_comments &comments) = 0;
  // Submits `frames` frames of interleaved samples; `end` marks the end of the
  // track (also with no samples).
  virtual void encode(const int16_t *samples, int frames, bool end) = 0;
  // The next complete packet (valid until the next call); false when none is left.
  virtual bool next_packet(media_packet &packet) = 0;
  // The granule position at the end of the first `samples` sample frames
  // (a codec's pre-skip counts in it).
  virtual int64_t granule_after(int64_t samples) const { return samples; }
};

// The encoder of the codec, set up for the settings; a codec that cannot take
// them ends the run.
std::unique_ptr<audio_encoder> make_audio_encoder(audio_codec codec, audio_encoder_settings settings);
