#pragma once
// The two header packets of an Opus stream in Ogg, OpusHead and OpusTags, as
// bytes, and the figures of the Ogg mapping that a track of the stream needs.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorbis/codec.h>

// What every Opus stream in Ogg has in common, whatever its channels or rate.
inline constexpr const char *OPUS_MIME_TYPE = "audio/opus";
// Granule positions count samples at 48 kHz, whatever rate the input had.
inline constexpr int OPUS_SAMPLE_RATE = 48000;
inline constexpr uint64_t OPUS_GRANULE_RATE_NUMERATOR = 48000;
inline constexpr uint64_t OPUS_GRANULE_RATE_DENOMINATOR = 1;
inline constexpr unsigned char OPUS_GRANULE_SHIFT = 0;
inline constexpr uint32_t OPUS_HEADER_PACKETS = 2;  // OpusHead, OpusTags
// What a decoder should decode before a seek target to converge: 80 ms at
// 48 kHz (four 20 ms packets), the Skeleton fisbone's preroll of the track.
inline constexpr uint32_t OPUS_PREROLL = 3840;

// Seconds of a granule position: the first pre_skip samples are the encoder's
// delay and decode to nothing, so time 0 is the first sample after them.
double opus_granule_time(int64_t granulepos, int pre_skip);

// The fields of an OpusHead packet. Family 0 (one stream of one or two
// channels) has no stream counts or mapping table; family 1 has both.
struct opus_head_fields {
  int channels = 0;
  int pre_skip = 0;                  // 48 kHz samples to drop at the start
  uint32_t input_sample_rate = 0;    // the input's rate, for information only
  int16_t output_gain = 0;           // Q7.8 dB
  int mapping_family = 0;
  int stream_count = 1;
  int coupled_count = 0;
  std::vector<unsigned char> mapping;  // one entry per output channel (family 1)
};

std::vector<unsigned char> opus_head_packet(const opus_head_fields &fields);

// OpusTags: the vendor string and the comments, each "KEY=value" as in a
// Vorbis comment header (with no framing bit).
std::vector<unsigned char> opus_tags_packet(std::string_view vendor,
                                            std::span<const std::string> comments);

// The comments of a Vorbis comment record (where the multiplexer collects the
// program's tags) as "KEY=value" texts, in their order.
std::vector<std::string> comments_of(const vorbis_comment &comment);
