#pragma once
// Shared by the Opus tests: test signals, the encoder run over a whole signal,
// libopus's own decoder over the packets, and a small Ogg writer for files
// that independent readers decode.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "encoders/opus_encoder.h"

// A packet the encoder gave, copied out of its buffer.
struct kept_packet {
  std::vector<unsigned char> bytes;
  int64_t granulepos = 0;
  int64_t start_granule = 0;
  int64_t packetno = 0;
  bool e_o_s = false;
};

struct encoded_opus {
  std::vector<unsigned char> head;
  std::vector<unsigned char> tags;
  std::vector<kept_packet> packets;
  int channels = 0;
  int pre_skip = 0;
};

// Encodes the interleaved samples handed in blocks of block_frames sample
// frames, then the end, and keeps every packet.
encoded_opus encode_signal(const opus_settings &settings, std::span<const int16_t> samples,
                           size_t block_frames, std::span<const std::string> comments = {});

// The speaker layout the program's audio line hands over for `channels`, in
// the media library's order, and the source of each Opus channel in it.
std::vector<int> program_channel_source(int channels);

// Each channel carries a sine tone alone during its own slot, channel 0 first.
std::vector<int16_t> channel_slots(int channels, int slot_frames);
// Several sine tones with noise on every channel (music-like material).
std::vector<int16_t> music_like(int channels, int frames);
// A sine tone on every channel.
std::vector<int16_t> tone(int channels, int frames, double hz);

// The fields of an OpusHead, read back from its bytes by the published layout.
struct parsed_head {
  bool ok = false;
  int version = 0, channels = 0, pre_skip = 0;
  uint32_t input_rate = 0;
  int gain = 0, family = 0, streams = 1, coupled = 0;
  std::vector<unsigned char> mapping;
};
parsed_head parse_opus_head(const std::vector<unsigned char> &bytes);

// The packets decoded by libopus with the OpusHead's layout, pre-skip and
// end trimming applied as a player applies them (the samples from pre-skip to
// the last granule position), interleaved.
struct decoded_opus {
  std::vector<int16_t> samples;
  int channels = 0;
  int64_t decoded_frames = 0;  // before trimming
  std::string error;           // empty when every packet decoded
};
decoded_opus decode_with_libopus(const encoded_opus &encoded);

// Root mean square of one channel over frames [from, to).
double channel_rms(std::span<const int16_t> samples, int channels, int channel, int64_t from,
                   int64_t to);
// The loudest channel over frames [from, to) when it is louder than every
// other by `margin` times; -1 otherwise.
int clearly_loudest_channel(std::span<const int16_t> samples, int channels, int64_t from,
                            int64_t to, double margin);

// Writes an Ogg Opus file with libogg: OpusHead alone on the first page,
// OpusTags ending its page, the data packets in pages as libogg fills them.
void write_ogg_opus(const std::string &path, const encoded_opus &encoded, int serial = 0x0b5);
