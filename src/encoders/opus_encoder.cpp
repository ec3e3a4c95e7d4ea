#include "encoders/opus_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "common/fatal.h"
#include "encoders/channel_source.h"

namespace {

// The bit rates Opus is defined for, and the most libopus spends on a channel.
constexpr int OPUS_LOWEST_KBPS = 6;
constexpr int OPUS_HIGHEST_KBPS = 510;
constexpr int LIBOPUS_HIGHEST_KBPS_PER_CHANNEL = 300;

// Defaults by channel count (index 1 to 8): see opus_default_bitrate_kbps.
constexpr int MONO_KBPS = 64;
constexpr int FRONT_KBPS = 96;
constexpr int SURROUND_CHANNEL_KBPS = 16;
// The surround channels of each Vorbis layout: all but front left, right,
// centre and LFE (3.0 none; quad and 5.0 two; 5.1 two; 6.1 three; 7.1 four).
constexpr std::array<int, OPUS_MAX_CHANNELS + 1> SURROUND_CHANNELS = {0, 0, 0, 0, 2, 2, 2, 3, 4};

// -a runs from -2 to 10 with 1 as its default: the default rate is reached at
// 1 and scaled linearly by (QUALITY_OFFSET + quality) / (QUALITY_OFFSET + 1).
constexpr double QUALITY_OFFSET = 5.0;

// The rates libopus decodes at.
constexpr std::array<uint32_t, 5> OPUS_DECODING_RATES = {8000, 12000, 16000, 24000, 48000};

// Mapping family 0 is one stream of one or two channels; family 1 the Vorbis
// channel order of one to eight.
constexpr int FAMILY_MONO_STEREO = 0;
constexpr int FAMILY_VORBIS_ORDER = 1;
constexpr int MAX_FAMILY_0_CHANNELS = 2;

// The largest packet: per stream, up to three frames of the largest size
// with their lengths (what a 60 ms packet may need; 20 ms needs less).
constexpr int MAX_STREAM_PACKET_BYTES = 1275 * 3 + 7;

constexpr int BITS_PER_KBIT = 1000;

// Ogg packet numbers: the two headers are packets 0 and 1.
constexpr int64_t FIRST_DATA_PACKETNO = OPUS_HEADER_PACKETS;

}  // namespace

uint32_t opus_head_input_rate(uint32_t input_rate) {
  const bool decodable = std::find(OPUS_DECODING_RATES.begin(), OPUS_DECODING_RATES.end(),
                                   input_rate) != OPUS_DECODING_RATES.end();
  return decodable ? input_rate : OPUS_SAMPLE_RATE;
}

opus_bitrate_range opus_bitrate_limits(int channels) {
  return {OPUS_LOWEST_KBPS,
          std::min(OPUS_HIGHEST_KBPS, LIBOPUS_HIGHEST_KBPS_PER_CHANNEL * std::max(channels, 1))};
}

int opus_default_bitrate_kbps(int channels) {
  if (channels <= 1) return MONO_KBPS;
  const int surround = SURROUND_CHANNELS[static_cast<size_t>(std::min(channels, OPUS_MAX_CHANNELS))];
  return FRONT_KBPS + SURROUND_CHANNEL_KBPS * surround;
}

int opus_bitrate_for_quality(double quality, int channels) {
  const double scale = (QUALITY_OFFSET + quality) / (QUALITY_OFFSET + 1.0);
  const long kbps = std::lround(opus_default_bitrate_kbps(channels) * scale);
  const opus_bitrate_range limits = opus_bitrate_limits(channels);
  return static_cast<int>(std::clamp<long>(kbps, limits.lowest, limits.highest));
}

opus_encoder::opus_encoder(opus_settings settings) : settings_(std::move(settings)) {
  check_settings();
  create_surround_encoder();
  settings_.channel_source =
      channel_source_or_identity(std::move(settings_.channel_source), settings_.channels);
  packet_bytes_.resize(static_cast<size_t>(MAX_STREAM_PACKET_BYTES * head_.stream_count));
  pending_.reserve(static_cast<size_t>(OPUS_FRAME_SAMPLES * settings_.channels));
}

void opus_encoder::check_settings() {
  const int channels = settings_.channels;
  if (channels < 1 || channels > OPUS_MAX_CHANNELS)
    fatal("The Opus encoder takes 1 to %d audio channels, not %d.\n", OPUS_MAX_CHANNELS, channels);
  if (settings_.bitrate_kbps == 0) settings_.bitrate_kbps = opus_default_bitrate_kbps(channels);
  const opus_bitrate_range limits = opus_bitrate_limits(channels);
  if (settings_.bitrate_kbps < limits.lowest || settings_.bitrate_kbps > limits.highest)
    fatal("The Opus bit rate must be %d to %d kb/s for %d channel%s, not %d.\n", limits.lowest,
          limits.highest, channels, channels == 1 ? "" : "s", settings_.bitrate_kbps);
}

void opus_encoder::create_surround_encoder() {
  const int channels = settings_.channels;
  head_.channels = channels;
  head_.input_sample_rate = opus_head_input_rate(settings_.input_sample_rate);
  head_.mapping_family = channels <= MAX_FAMILY_0_CHANNELS ? FAMILY_MONO_STEREO : FAMILY_VORBIS_ORDER;
  head_.mapping.resize(static_cast<size_t>(channels));
  int error = OPUS_OK;
  encoder_.reset(opus_multistream_surround_encoder_create(
      OPUS_SAMPLE_RATE, channels, head_.mapping_family, &head_.stream_count, &head_.coupled_count,
      head_.mapping.data(), OPUS_APPLICATION_AUDIO, &error));
  if (error == OPUS_ALLOC_FAIL) fatal_out_of_memory("setting up the Opus encoder");
  if (!encoder_ || error != OPUS_OK)
    fatal("The Opus encoder could not be set up for %d channels: %s.\n", channels,
          opus_strerror(error));
  // The stream's pre-skip is what the encoder delays its input by.
  int lookahead = 0;
  if (opus_multistream_encoder_ctl(encoder_.get(),
                                   OPUS_SET_BITRATE(settings_.bitrate_kbps * BITS_PER_KBIT)) != OPUS_OK ||
      opus_multistream_encoder_ctl(encoder_.get(), OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK)
    fatal("The Opus encoder refused a bit rate of %d kb/s.\n", settings_.bitrate_kbps);
  head_.pre_skip = lookahead;
}

void opus_encoder::headers(std::span<const std::string> comments, ogg_packet &head,
                           ogg_packet &tags) {
  head_bytes_ = opus_head_packet(head_);
  tags_bytes_ = opus_tags_packet(opus_get_version_string(), comments);
  head = ogg_packet{};
  head.packet = head_bytes_.data();
  head.bytes = static_cast<long>(head_bytes_.size());
  head.b_o_s = 1;
  head.packetno = 0;
  tags = ogg_packet{};
  tags.packet = tags_bytes_.data();
  tags.bytes = static_cast<long>(tags_bytes_.size());
  tags.packetno = 1;
}

int64_t opus_encoder::pending_frames() const {
  return static_cast<int64_t>(pending_.size()) / settings_.channels - consumed_;
}

bool opus_encoder::encoded_all() const {
  // The decoder gives the pre-skip first: the input ends pre_skip samples
  // later in the decoded stream, and the last packet must reach that far.
  return ended_ && packets_out_ * OPUS_FRAME_SAMPLES >= head_.pre_skip + input_samples_;
}

void opus_encoder::encode(std::span<const int16_t> samples, bool end) {
  BC_ASSERT(!ended_);
  const size_t channels = static_cast<size_t>(settings_.channels);
  BC_ASSERT(samples.size() % channels == 0);
  const size_t frames = samples.size() / channels;
  // What was encoded goes; what is left (less than a frame) moves to the front.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(consumed_ * channels));
  consumed_ = 0;
  const size_t start = pending_.size();
  pending_.resize(start + samples.size());
  int16_t *out = pending_.data() + start;
  const int *source = settings_.channel_source.data();
  for (size_t i = 0; i < frames; i++)
    for (size_t c = 0; c < channels; c++)
      out[i * channels + c] = samples[i * channels + static_cast<size_t>(source[c])];
  input_samples_ += static_cast<int64_t>(frames);
  if (end) ended_ = true;
}

bool opus_encoder::next_packet(opus_packet &out) {
  if (encoded_all()) return false;
  const size_t channels = static_cast<size_t>(settings_.channels);
  if (pending_frames() < OPUS_FRAME_SAMPLES) {
    if (!ended_) return false;
    // After the end the frame is filled with silence.
    pending_.resize(static_cast<size_t>(consumed_ + OPUS_FRAME_SAMPLES) * channels, 0);
  }
  const int16_t *frame = pending_.data() + static_cast<size_t>(consumed_) * channels;
  const opus_int32 bytes =
      opus_multistream_encode(encoder_.get(), frame, OPUS_FRAME_SAMPLES, packet_bytes_.data(),
                              static_cast<opus_int32>(packet_bytes_.size()));
  if (bytes < 0) fatal("The Opus encoder failed: %s.\n", opus_strerror(bytes));
  consumed_ += OPUS_FRAME_SAMPLES;
  if (consumed_ * static_cast<int64_t>(channels) == static_cast<int64_t>(pending_.size())) {
    pending_.clear();
    consumed_ = 0;
  }
  out.start_granule = packets_out_ * OPUS_FRAME_SAMPLES;
  out.packet = ogg_packet{};
  out.packet.packet = packet_bytes_.data();
  out.packet.bytes = bytes;
  out.packet.packetno = FIRST_DATA_PACKETNO + packets_out_;
  packets_out_++;
  out.packet.granulepos = packets_out_ * OPUS_FRAME_SAMPLES;
  if (encoded_all()) {
    // End trimming: the decoder drops what lies past the input's end.
    out.packet.granulepos = head_.pre_skip + input_samples_;
    out.packet.e_o_s = 1;
  }
  return true;
}
