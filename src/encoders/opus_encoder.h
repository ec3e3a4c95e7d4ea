#pragma once
// The Opus encoder: takes blocks of interleaved 16-bit samples at 48 kHz of
// one to eight channels, hands back Ogg packets of 20 ms with the times the
// keyframe index and the page interleaving need, and builds the stream's two
// header packets (opus_headers.h).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <opus_multistream.h>

#include "encoders/opus_headers.h"

inline constexpr int OPUS_MAX_CHANNELS = 8;  // what mapping family 1 describes
// Every packet holds one 20 ms frame.
inline constexpr int OPUS_FRAME_SAMPLES = OPUS_SAMPLE_RATE / 50;

struct opus_settings {
  int channels = 0;      // 1 to OPUS_MAX_CHANNELS
  int bitrate_kbps = 0;  // 0: opus_default_bitrate_kbps(channels)
  uint32_t input_sample_rate = 0;  // the input's rate (0 unknown): see opus_head_input_rate
  // Opus channel c takes channel channel_source[c] of the interleaved samples
  // (speakers in Vorbis order); the identity when empty or unusable.
  std::vector<int> channel_source;
};

// The input rate the OpusHead names, for information only (the samples are
// at 48 kHz): the input's rate when Opus decodes at it (8, 12, 16, 24 or
// 48 kHz), else 48000. GStreamer's opusdec takes the named rate as a rate to
// decode at and refuses to link to a stream that names another (44100).
uint32_t opus_head_input_rate(uint32_t input_rate);

// The bit rates, in kbit/s, -A may ask for: 6 to 510 as Opus defines them,
// and no more than libopus spends on so many channels (300 each).
struct opus_bitrate_range {
  int lowest;
  int highest;
};
opus_bitrate_range opus_bitrate_limits(int channels);

// The bit rate without -A: 64 kbit/s for mono; otherwise 96 for the front
// (left, right, centre) and 16 for each surround channel, the LFE counting
// for nothing (libopus gives it a narrow band): 96 for stereo and 3.0, 128
// for quad, 5.0 and 5.1, 144 for 6.1, 160 for 7.1.
int opus_default_bitrate_kbps(int channels);

// The bit rate for an -a quality (-2 to 10): the default for the channel count
// at the default quality 1, scaled by (5 + quality) / 6 (so half of it at -2
// and 2.5 times at 10), kept within the limits.
int opus_bitrate_for_quality(double quality, int channels);

// One Opus data packet. packet.granulepos is its end: the samples decoded up
// to it, pre-skip included; on the last packet, the input's end.
struct opus_packet {
  ogg_packet packet{};         // its bytes stay valid until the next call
  int64_t start_granule = 0;   // the granule position where its samples start
};

class opus_encoder {
 public:
  // Sets up libopus's surround encoder: mapping family 0 for one or two
  // channels, family 1 for three to eight. A channel count or bit rate out of
  // range, or a library failure, ends the run.
  explicit opus_encoder(opus_settings settings);
  opus_encoder(const opus_encoder &) = delete;
  opus_encoder &operator=(const opus_encoder &) = delete;

  int channels() const { return settings_.channels; }
  int sample_rate() const { return OPUS_SAMPLE_RATE; }
  // The bit rate asked of libopus, in kbit/s: the settings' or the default.
  int bitrate_kbps() const { return settings_.bitrate_kbps; }
  // The encoder's lookahead: samples at the start that decode to nothing.
  int pre_skip() const { return head_.pre_skip; }
  const opus_head_fields &head_fields() const { return head_; }
  int64_t input_samples() const { return input_samples_; }

  // OpusHead (beginning of stream, packet 0) and OpusTags (packet 1) with the
  // comments ("KEY=value") and libopus's version as vendor. Their bytes stay
  // valid until the next call.
  void headers(std::span<const std::string> comments, ogg_packet &head, ogg_packet &tags);

  // Takes any number of sample frames (channels() values each); `end` marks
  // the end of the track (also with no samples). Nothing may follow the end.
  void encode(std::span<const int16_t> samples, bool end);

  // The next packet: each 20 ms of input once it is complete; after the end,
  // the last frame padded with silence and as many more as the pre-skip takes,
  // the last with the end-of-stream mark. False when none is due.
  [[nodiscard]] bool next_packet(opus_packet &out);

  double granule_time(int64_t granulepos) const {
    return opus_granule_time(granulepos, head_.pre_skip);
  }

 private:
  struct encoder_deleter {
    void operator()(OpusMSEncoder *encoder) const { opus_multistream_encoder_destroy(encoder); }
  };

  void check_settings();
  void create_surround_encoder();
  int64_t pending_frames() const;
  bool encoded_all() const;

  opus_settings settings_;
  std::unique_ptr<OpusMSEncoder, encoder_deleter> encoder_;
  opus_head_fields head_;
  // Samples in Opus channel order not yet encoded, from frame consumed_ on;
  // grows to the largest block and is reused.
  std::vector<int16_t> pending_;
  int64_t consumed_ = 0;
  std::vector<unsigned char> packet_bytes_;  // room for the largest packet
  std::vector<unsigned char> head_bytes_;
  std::vector<unsigned char> tags_bytes_;
  int64_t input_samples_ = 0;
  int64_t packets_out_ = 0;
  bool ended_ = false;
};
