/*
 * Fits the Opus encoder to the common sound encoder interface. Settings are translated once at
 * creation; after that blocks go in through encode() and next_packet() is called until it returns
 * false. Header bytes are copied into the track, while data packets remain views of the encoder's
 * buffer, which the next packet overwrites.
 */
#include "encoders/opus_audio_encoder.h"

#include <span>

#include "common/fatal.h"

namespace {

constexpr int BITS_PER_KBIT = 1000;

}  // namespace

opus_settings opus_settings_for(const audio_encoder_settings &settings) {
  opus_settings opus;
  opus.channels = settings.channels;
  // A quality wins over the bit rate: stereo at quality 4 gives 96 * 9 / 6 = 144 kbit/s. Otherwise
  // the division rounds down, so less than 1000 bits per second also ends as the default.
  if (settings.quality)
    opus.bitrate_kbps = opus_bitrate_for_quality(*settings.quality, settings.channels);
  else
    opus.bitrate_kbps = settings.bitrate / BITS_PER_KBIT;  // 0: the default
  opus.input_sample_rate = settings.input_sample_rate > 0 ? static_cast<uint32_t>(settings.input_sample_rate) : 0;
  opus.channel_source = settings.channel_source;
  return opus;
}

track_description opus_audio_encoder::describe_track(const stream_comments &comments) {
  std::vector<std::string> fields;
  fields.reserve(comments.entries.size());
  for (const stream_comment &entry : comments.entries) fields.push_back(entry.key + "=" + entry.value);
  ogg_packet head, tags;
  encoder_.headers(fields, head, tags);
  // The :: is needed: the member of the same name hides the free function here.
  track_description track = ::describe_track(ogg_codec::opus);
  track.clock.rate_numerator = OPUS_GRANULE_RATE_NUMERATOR;
  track.clock.rate_denominator = OPUS_GRANULE_RATE_DENOMINATOR;
  track.clock.shift = OPUS_GRANULE_SHIFT;
  track.clock.pre_skip = encoder_.pre_skip();
  for (const ogg_packet *header : {&head, &tags})
    track.header_packets.emplace_back(header->packet, header->packet + header->bytes);
  return track;
}

void opus_audio_encoder::encode(const int16_t *samples, int frames, bool end) {
  // Without frames the span is empty, so the end can be marked with no samples at all.
  const size_t values = frames > 0 ? static_cast<size_t>(frames) * static_cast<size_t>(encoder_.channels()) : 0;
  encoder_.encode(std::span<const int16_t>(samples, values), end);
}

bool opus_audio_encoder::next_packet(media_packet &out) {
  if (!encoder_.next_packet(packet_)) return false;
  out = media_packet{};
  out.bytes = std::span<const unsigned char>(packet_.packet.packet, static_cast<size_t>(packet_.packet.bytes));
  out.granulepos = packet_.packet.granulepos;
  out.end_of_stream = packet_.packet.e_o_s != 0;
  out.start_granule = packet_.start_granule;
  return true;
}

std::unique_ptr<audio_encoder> make_opus_audio_encoder(const audio_encoder_settings &settings) {
  // Nothing here resamples, so the samples must already come at the encoder's rate.
  BC_ASSERT(settings.sample_rate == OPUS_SAMPLE_RATE);
  return std::make_unique<opus_audio_encoder>(opus_settings_for(settings));
}
