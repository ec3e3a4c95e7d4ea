// The codec table: one row per codec the multiplexer carries, with the
// granule arithmetic of its Ogg mapping.

#include "oggmux/codec_table.h"

#include <algorithm>
#include <iterator>

#include "common/fatal.h"

namespace {

// A granule position split at the keyframe shift: the granules up to the
// last keyframe and those since.
struct split_granule {
  int64_t base;
  int64_t offset;
};

split_granule split(const granule_clock &clock, int64_t granulepos) {
  const int64_t base = granulepos >> clock.shift;
  return {base, granulepos - (base << clock.shift)};
}

// Theora (3.2.1 and later): a granule position counts the frames up to and
// including its own, so it is the end of that frame.
double theora_end_time(const granule_clock &clock, int64_t granulepos) {
  const split_granule g = split(clock, granulepos);
  return static_cast<double>(g.base + g.offset) *
         (static_cast<double>(clock.rate_denominator) / static_cast<double>(clock.rate_numerator));
}

// The frame a packet is, from 0, and the milliseconds from its start to its end.
media_span_ms theora_index_span(const granule_clock &clock, const media_packet &packet) {
  const split_granule g = split(clock, packet.granulepos);
  const int64_t frame = g.base + g.offset - 1;
  const int64_t denominator_ms = static_cast<int64_t>(static_cast<uint32_t>(clock.rate_denominator) * 1000u);
  const int64_t numerator = static_cast<int64_t>(clock.rate_numerator);
  return {denominator_ms * frame / numerator, denominator_ms * (frame + 1) / numerator};
}

// A keyframe: a data packet (its first bit clear) with the intra bit clear.
// Empty packets repeat the frame before them.
bool theora_starts_decoding(const media_packet &packet) {
  return !packet.bytes.empty() && !(packet.bytes[0] & 0x80) && !(packet.bytes[0] & 0x40);
}

// Sound: a granule position counts samples (less the pre-skip).
double sample_end_time(const granule_clock &clock, int64_t granulepos) {
  return static_cast<double>(granulepos - clock.pre_skip) / static_cast<double>(clock.rate_numerator);
}

// From the first sample the packet completes to its last, in milliseconds.
media_span_ms sample_index_span(const granule_clock &clock, const media_packet &packet) {
  const int64_t rate = static_cast<int64_t>(clock.rate_numerator);
  const int64_t start = packet.start_granule < 0 ? packet.granulepos : packet.start_granule;
  return {(start - clock.pre_skip) * 1000 / rate, (packet.granulepos - clock.pre_skip) * 1000 / rate};
}

// Opus's first packet starts pre-skip samples before time 0: the index has
// no time before the first sample.
media_span_ms opus_index_span(const granule_clock &clock, const media_packet &packet) {
  const media_span_ms span = sample_index_span(clock, packet);
  return {std::max<int64_t>(span.start, 0), std::max<int64_t>(span.end, 0)};
}

bool every_packet_starts_decoding(const media_packet &) { return true; }

// Kate: both halves of the granule position count in the track's rate, in
// single precision as libkate counts them.
double kate_end_time(const granule_clock &clock, int64_t granulepos) {
  const split_granule g = split(clock, granulepos);
  const float per_granule_numerator = static_cast<float>(clock.rate_denominator);
  const float numerator = static_cast<float>(clock.rate_numerator);
  const float base = static_cast<float>(g.base) * per_granule_numerator / numerator;
  const float offset = static_cast<float>(g.offset) * per_granule_numerator / numerator;
  return base + offset;
}

// A subtitle event carries its own times.
media_span_ms own_index_span(const granule_clock &, const media_packet &packet) {
  return packet.own_span.value_or(media_span_ms{});
}

// What an Opus decoder should decode before a seek target (RFC 7845): 80 ms,
// 3840 samples at 48 kHz.
constexpr uint32_t OPUS_PREROLL_SAMPLES = 3840;
constexpr int64_t OPUS_PREROLL_MS = 80;

constexpr codec_row CODECS[] = {
    {ogg_codec::theora, "theora", "video/theora", media_kind::video, 0, 1, 0, false, false,
     theora_end_time, theora_index_span, theora_starts_decoding},
    {ogg_codec::vorbis, "vorbis", "audio/vorbis", media_kind::audio, 2, 2, 0, false, false,
     sample_end_time, sample_index_span, every_packet_starts_decoding},
    {ogg_codec::kate, "kate", "application/kate", media_kind::text, 0, 1, 0, true, true,
     kate_end_time, own_index_span, every_packet_starts_decoding, "application/x-kate"},
    // Every Opus packet decodes alone, but its sound is whole only after the
    // preroll: the keypoint of a page is its first packet, 80 ms on.
    {ogg_codec::opus, "opus", "audio/opus", media_kind::audio, OPUS_PREROLL_SAMPLES, 1,
     OPUS_PREROLL_MS, false, false, sample_end_time, opus_index_span, every_packet_starts_decoding},
};
static_assert(std::size(CODECS) == OGG_CODEC_COUNT);

}  // namespace

size_t codec_index(ogg_codec codec) {
  for (size_t i = 0; i < std::size(CODECS); i++)
    if (CODECS[i].codec == codec) return i;
  BC_ASSERT(!"every codec has a row");
  return 0;
}

const codec_row &codec_row_of(ogg_codec codec) { return CODECS[codec_index(codec)]; }

const codec_row *codec_row_named(std::string_view name) {
  for (const codec_row &row : CODECS)
    if (name == row.name) return &row;
  return nullptr;
}

const char *fisbone_content_type(const codec_row &row, int skeleton_major) {
  return skeleton_major < 4 && row.skeleton3_mime_type ? row.skeleton3_mime_type : row.mime_type;
}
