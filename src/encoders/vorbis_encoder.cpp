#include "encoders/vorbis_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "common/fatal.h"
#include "common/warning.h"
#include "encoders/channel_source.h"

namespace {

// libvorbis's quality scale runs from -0.1 to 1.0, but not every template reaches
// down to -0.1; the search for the lowest accepted quality goes up in these steps.
constexpr double VORBIS_QUALITY_STEP = 0.01;
constexpr double VORBIS_QUALITY_MAX = 1.0;
// Below this the quality is unset and the bit rate rules.
constexpr double QUALITY_UNSET = -99.0;
// A packet's samples start where the window overlap with the previous block
// ends: a quarter of each block size back from its granule position.
constexpr int OVERLAP_DIVISOR = 4;
// libvorbis takes samples as floats of -1.0 to 1.0.
constexpr float SAMPLE_SCALE = 32768.0f;
// The option's scale (-a) is ten times libvorbis's: a step of the option is a
// tenth of libvorbis's (multiplied, not divided, for the very same quality value).
constexpr double AUDIO_OPTION_SCALE = 10.0;
constexpr double LIBVORBIS_QUALITY_PER_OPTION_STEP = 0.1;

}  // namespace

bool vorbis_encoder::init_vbr(double quality) {
  vorbis_info_init(&info_);
  // A failed set-up has cleared info_ already.
  return vorbis_encode_init_vbr(&info_, settings_.channels, settings_.sample_rate,
                                static_cast<float>(quality)) == 0;
}

bool vorbis_encoder::init_at_quality() {
  if (init_vbr(settings_.quality)) return true;
  const long first = std::lround(std::ceil(settings_.quality / VORBIS_QUALITY_STEP));
  const long last = std::lround(VORBIS_QUALITY_MAX / VORBIS_QUALITY_STEP);
  for (long step = first; step <= last; step++) {
    const double quality = static_cast<double>(step) * VORBIS_QUALITY_STEP;
    if (quality <= settings_.quality) continue;
    if (!init_vbr(quality)) continue;
    raised_quality_ = quality;
    return true;
  }
  return false;
}

vorbis_encoder::vorbis_encoder(vorbis_settings settings) : settings_(std::move(settings)) {
  bool ready;
  if (settings_.quality > QUALITY_UNSET) {
    ready = init_at_quality();
  } else {
    vorbis_info_init(&info_);
    ready = vorbis_encode_init(&info_, settings_.channels, settings_.sample_rate, -1,
                               settings_.bitrate, -1) == 0;
  }
  if (!ready)
    fatal(
        "The Vorbis encoder could not set up a mode according to\n"
        "the requested quality or bitrate.\n\n");
  settings_.channel_source =
      channel_source_or_identity(std::move(settings_.channel_source), settings_.channels);
  vorbis_analysis_init(&dsp_, &info_);
  vorbis_block_init(&dsp_, &block_);
}

vorbis_encoder::~vorbis_encoder() {
  vorbis_block_clear(&block_);
  vorbis_dsp_clear(&dsp_);
  vorbis_info_clear(&info_);
}

vorbis_settings vorbis_settings_for(const audio_encoder_settings &settings) {
  vorbis_settings vorbis;
  vorbis.channels = settings.channels;
  vorbis.sample_rate = settings.sample_rate;
  vorbis.quality = settings.quality
                       ? static_cast<double>(*settings.quality) * LIBVORBIS_QUALITY_PER_OPTION_STEP
                       : QUALITY_UNSET;
  vorbis.bitrate = settings.bitrate;
  vorbis.channel_source = settings.channel_source;
  return vorbis;
}

void warn_about_raised_quality(FILE *frontend, const vorbis_settings &settings, double used) {
  char message[192];
  std::snprintf(message, sizeof message,
                "audio quality %g is below what the Vorbis encoder accepts for %d Hz and %d "
                "channel%s; using %.1f",
                settings.quality * AUDIO_OPTION_SCALE, settings.sample_rate, settings.channels,
                settings.channels == 1 ? "" : "s", used * AUDIO_OPTION_SCALE);
  emit_warning(frontend, WARNING_COLON, message);
}

track_description vorbis_encoder::describe_track(const stream_comments &comments) {
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  for (const stream_comment &entry : comments.entries)
    vorbis_comment_add_tag(&comment, entry.key.c_str(), entry.value.c_str());
  ogg_packet identification, comment_packet, codebooks;
  vorbis_analysis_headerout(&dsp_, &comment, &identification, &comment_packet, &codebooks);
  track_description track = ::describe_track(ogg_codec::vorbis);
  track.clock.rate_numerator = static_cast<uint64_t>(sample_rate());
  track.clock.rate_denominator = 1;
  for (const ogg_packet *header : {&identification, &comment_packet, &codebooks})
    track.header_packets.emplace_back(header->packet, header->packet + header->bytes);
  vorbis_comment_clear(&comment);
  return track;
}

void vorbis_encoder::encode(const int16_t *samples, int frames, bool end) {
  if (frames > 0) {
    float **buffer = vorbis_analysis_buffer(&dsp_, frames);
    const int channels = settings_.channels;
    const int *source = settings_.channel_source.data();
    for (int ch = 0; ch < channels; ch++) {
      const int16_t *in = samples + source[ch];
      float *out = buffer[ch];
      for (int i = 0; i < frames; i++)
        out[i] = in[static_cast<size_t>(i) * channels] / SAMPLE_SCALE;
    }
    vorbis_analysis_wrote(&dsp_, frames);
  }
  // A count of 0 tells libvorbis the track ends.
  if (end) vorbis_analysis_wrote(&dsp_, 0);
}

bool vorbis_encoder::next_packet(media_packet &out) {
  while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
    vorbis_analysis(&block_, nullptr);
    vorbis_bitrate_addblock(&block_);
    const bool got = vorbis_bitrate_flushpacket(&dsp_, &packet_) != 0;
    // Without bit-rate management each block makes at most one packet.
    ogg_packet surplus;
    const bool one_packet = vorbis_bitrate_flushpacket(&dsp_, &surplus) == 0;
    BC_ASSERT(one_packet);
    if (!got) continue;
    BC_ASSERT(packet_.granulepos != -1);
    const int block_size = static_cast<int>(block_.pcmend);
    const int64_t offset = previous_block_size_ == -1
                               ? 0
                               : previous_block_size_ / OVERLAP_DIVISOR + block_size / OVERLAP_DIVISOR;
    previous_block_size_ = block_size;
    out = media_packet{};
    out.bytes = std::span<const unsigned char>(packet_.packet, static_cast<size_t>(packet_.bytes));
    out.granulepos = packet_.granulepos;
    out.end_of_stream = packet_.e_o_s != 0;
    out.start_granule = std::max<int64_t>(packet_.granulepos - offset, 0);
    return true;
  }
  return false;
}

std::unique_ptr<audio_encoder> make_vorbis_encoder(const audio_encoder_settings &settings) {
  const vorbis_settings vorbis = vorbis_settings_for(settings);
  auto encoder = std::make_unique<vorbis_encoder>(vorbis);
  if (encoder->raised_quality() && !settings.quiet_warnings)
    warn_about_raised_quality(settings.frontend, vorbis, *encoder->raised_quality());
  return encoder;
}
