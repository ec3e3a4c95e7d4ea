// The Opus encoder and its headers: bit-rate rules, the OpusHead and OpusTags
// bytes, granule positions, and what libopus's own decoder makes of the
// packets (length, channels, timing).
#include <gtest/gtest.h>

#include <vorbis/codec.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "encoders/opus_encoder.h"
#include "fatal_message.h"
#include "ogg_reader.h"
#include "opus_test_support.h"

namespace {

struct bitrate_case {
  int channels;
  int default_kbps;
  int highest_kbps;
  int quality_minus_2, quality_10;
};

TEST(OpusBitrate, DefaultsLimitsAndQualityRule) {
  const bitrate_case cases[] = {
      {1, 64, 300, 32, 160},   {2, 96, 510, 48, 240},   {3, 96, 510, 48, 240},
      {4, 128, 510, 64, 320},  {5, 128, 510, 64, 320},  {6, 128, 510, 64, 320},
      {7, 144, 510, 72, 360},  {8, 160, 510, 80, 400},
  };
  for (const bitrate_case &c : cases) {
    SCOPED_TRACE(c.channels);
    EXPECT_EQ(opus_default_bitrate_kbps(c.channels), c.default_kbps);
    EXPECT_EQ(opus_bitrate_limits(c.channels).lowest, 6);
    EXPECT_EQ(opus_bitrate_limits(c.channels).highest, c.highest_kbps);
    // The default quality gives the default rate.
    EXPECT_EQ(opus_bitrate_for_quality(1.0, c.channels), c.default_kbps);
    EXPECT_EQ(opus_bitrate_for_quality(-2.0, c.channels), c.quality_minus_2);
    EXPECT_EQ(opus_bitrate_for_quality(10.0, c.channels), std::min(c.quality_10, c.highest_kbps));
  }
  // Fractions of a step, and qualities that would leave the limits.
  EXPECT_EQ(opus_bitrate_for_quality(1.5, 2), 104);
  EXPECT_EQ(opus_bitrate_for_quality(-4.99, 2), 6);
  EXPECT_EQ(opus_bitrate_for_quality(100.0, 2), 510);
  EXPECT_EQ(opus_bitrate_for_quality(10.0, 1), 160);
}

TEST(OpusEncoder, RefusesChannelCountsAndBitRatesOutOfRange) {
  struct refused {
    int channels, kbps;
    const char *message;
  };
  const refused cases[] = {
      {0, 0, "The Opus encoder takes 1 to 8 audio channels, not 0.\n"},
      {9, 0, "The Opus encoder takes 1 to 8 audio channels, not 9.\n"},
      {2, 5, "The Opus bit rate must be 6 to 510 kb/s for 2 channels, not 5.\n"},
      {2, 511, "The Opus bit rate must be 6 to 510 kb/s for 2 channels, not 511.\n"},
      {1, 301, "The Opus bit rate must be 6 to 300 kb/s for 1 channel, not 301.\n"},
      {6, -1, "The Opus bit rate must be 6 to 510 kb/s for 6 channels, not -1.\n"},
  };
  for (const refused &c : cases) {
    opus_settings settings;
    settings.channels = c.channels;
    settings.bitrate_kbps = c.kbps;
    EXPECT_EQ(fatal_message_of([&] { opus_encoder encoder(settings); }), c.message);
  }
}

TEST(OpusEncoder, TakesTheBitRateAskedForOrTheDefault) {
  const int cases[][3] = {{1, 0, 64}, {2, 0, 96}, {6, 0, 128}, {8, 0, 160},
                          {1, 6, 6},  {1, 300, 300}, {2, 510, 510}, {8, 510, 510}};
  for (const auto &c : cases) {
    opus_settings settings;
    settings.channels = c[0];
    settings.bitrate_kbps = c[1];
    opus_encoder encoder(settings);
    EXPECT_EQ(encoder.bitrate_kbps(), c[2]) << c[0] << " channels, " << c[1] << " kb/s";
  }
}

class OpusHeadBytes : public testing::TestWithParam<int> {};

TEST_P(OpusHeadBytes, FollowTheMappingLayout) {
  const int channels = GetParam();
  opus_settings settings;
  settings.channels = channels;
  settings.input_sample_rate = 44100;
  opus_encoder encoder(settings);
  ogg_packet head, tags;
  encoder.headers({}, head, tags);
  const std::vector<unsigned char> bytes(head.packet, head.packet + head.bytes);
  const parsed_head parsed = parse_opus_head(bytes);
  ASSERT_TRUE(parsed.ok) << head.bytes << " bytes";
  EXPECT_EQ(parsed.version, 1);
  EXPECT_EQ(parsed.channels, channels);
  // libopus's lookahead at 48 kHz: 2.5 ms plus its delay compensation of 4 ms.
  EXPECT_EQ(parsed.pre_skip, 312);
  EXPECT_EQ(parsed.pre_skip, encoder.pre_skip());
  // 44.1 kHz is no rate Opus decodes at: the head names 48 kHz.
  EXPECT_EQ(parsed.input_rate, 48000u);
  EXPECT_EQ(parsed.gain, 0);
  EXPECT_EQ(parsed.family, channels <= 2 ? 0 : 1);
  EXPECT_EQ(head.bytes, channels <= 2 ? 19 : 21 + channels);
  // Every output channel comes from one place of one stream.
  EXPECT_EQ(parsed.streams + parsed.coupled, channels);
  EXPECT_EQ(parsed.streams, encoder.head_fields().stream_count);
  EXPECT_EQ(parsed.coupled, encoder.head_fields().coupled_count);
  std::vector<unsigned char> sorted = parsed.mapping;
  std::sort(sorted.begin(), sorted.end());
  std::vector<unsigned char> all(static_cast<size_t>(channels));
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(sorted, all);
  if (channels > 2) EXPECT_EQ(parsed.mapping, encoder.head_fields().mapping);
  // The first packet of the stream; OpusTags follows it as packet 1.
  EXPECT_TRUE(head.b_o_s);
  EXPECT_EQ(head.packetno, 0);
  EXPECT_EQ(head.granulepos, 0);
  EXPECT_FALSE(tags.b_o_s);
  EXPECT_EQ(tags.packetno, 1);
  EXPECT_EQ(tags.granulepos, 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, OpusHeadBytes, testing::Range(1, 9));

TEST(OpusHeadBytes, StereoAndFiveOneByteForByte) {
  opus_head_fields stereo;
  stereo.channels = 2;
  stereo.pre_skip = 312;
  stereo.input_sample_rate = 48000;
  const std::vector<unsigned char> stereo_bytes = {
      'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 0x01, 0x80, 0xbb, 0, 0, 0, 0, 0};
  EXPECT_EQ(opus_head_packet(stereo), stereo_bytes);

  opus_head_fields surround = stereo;
  surround.channels = 6;
  surround.input_sample_rate = 44100;
  surround.output_gain = -256;  // -1 dB in Q7.8
  surround.mapping_family = 1;
  surround.stream_count = 4;
  surround.coupled_count = 2;
  surround.mapping = {0, 4, 1, 2, 3, 5};
  const std::vector<unsigned char> surround_bytes = {
      'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 6, 0x38, 0x01, 0x44, 0xac, 0, 0,
      0x00, 0xff, 1, 4, 2, 0, 4, 1, 2, 3, 5};
  EXPECT_EQ(opus_head_packet(surround), surround_bytes);
}

TEST(OpusTagsBytes, CarryTheVendorAndTheCommentsOfTheCommentRecord) {
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "ENCODER", "brindlecaster 0.26");
  vorbis_comment_add_tag(&comment, "SOURCE_OSHASH", "00ff00ff00ff00ff");
  vorbis_comment_add_tag(&comment, "TITLE", "Gr\xc3\xbc\xc3\x9f" "e = 2");
  const std::vector<std::string> comments = comments_of(comment);
  vorbis_comment_clear(&comment);
  ASSERT_EQ(comments.size(), 3u);
  EXPECT_EQ(comments[0], "ENCODER=brindlecaster 0.26");
  EXPECT_EQ(comments[2], "TITLE=Gr\xc3\xbc\xc3\x9f" "e = 2");

  opus_settings settings;
  settings.channels = 2;
  opus_encoder encoder(settings);
  ogg_packet head, tags;
  encoder.headers(comments, head, tags);
  const std::vector<uint8_t> bytes(tags.packet, tags.packet + tags.bytes);
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(std::memcmp(bytes.data(), "OpusTags", 8), 0);
  const size_t vendor_length = read_le32(bytes, 8);
  const std::string vendor(bytes.begin() + 12, bytes.begin() + 12 + static_cast<long>(vendor_length));
  EXPECT_EQ(vendor, opus_get_version_string());
  EXPECT_EQ(vendor.rfind("libopus ", 0), 0u) << vendor;
  size_t at = 12 + vendor_length;
  ASSERT_EQ(read_le32(bytes, at), comments.size());
  at += 4;
  for (const std::string &expected : comments) {
    const size_t length = read_le32(bytes, at);
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(at + 4),
                          bytes.begin() + static_cast<long>(at + 4 + length)),
              expected);
    at += 4 + length;
  }
  // No framing bit or padding after the last comment.
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(opus_tags_packet("v", {}),
            (std::vector<unsigned char>{'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 1, 0, 0, 0, 'v', 0,
                                        0, 0, 0}));
}

TEST(OpusHeadBytes, NameTheInputRateWhenOpusDecodesAtIt) {
  const uint32_t cases[][2] = {{8000, 8000},   {12000, 12000}, {16000, 16000}, {24000, 24000},
                               {48000, 48000}, {44100, 48000}, {96000, 48000}, {22050, 48000},
                               {0, 48000}};
  for (const auto &c : cases) {
    EXPECT_EQ(opus_head_input_rate(c[0]), c[1]) << c[0];
    opus_settings settings;
    settings.channels = 1;
    settings.input_sample_rate = c[0];
    opus_encoder encoder(settings);
    ogg_packet head, tags;
    encoder.headers({}, head, tags);
    EXPECT_EQ(parse_opus_head(std::vector<unsigned char>(head.packet, head.packet + head.bytes)).input_rate,
              c[1]);
  }
}

// Packet numbers, granule positions and the end mark for inputs of every
// length around a frame and the pre-skip.
class OpusGranules : public testing::TestWithParam<int> {};

TEST_P(OpusGranules, CountDecodedSamplesAndTrimTheLastToTheInput) {
  const int frames = GetParam();
  opus_settings settings;
  settings.channels = 2;
  const encoded_opus encoded = encode_signal(settings, tone(2, frames, 440.0), 1024);
  const int64_t pre_skip = encoded.pre_skip;
  // Enough packets to decode the pre-skip and the whole input, and no more.
  const size_t expected_packets =
      static_cast<size_t>(std::max<int64_t>(1, (pre_skip + frames + 959) / 960));
  ASSERT_EQ(encoded.packets.size(), expected_packets);
  int64_t previous_end = 0;
  for (size_t k = 0; k < encoded.packets.size(); k++) {
    const kept_packet &packet = encoded.packets[k];
    const bool last = k + 1 == encoded.packets.size();
    SCOPED_TRACE(k);
    EXPECT_EQ(packet.packetno, static_cast<int64_t>(k) + 2);
    EXPECT_EQ(packet.start_granule, previous_end);
    EXPECT_EQ(packet.granulepos, last ? pre_skip + frames : 960 * static_cast<int64_t>(k + 1));
    EXPECT_GT(packet.granulepos, packet.start_granule);
    EXPECT_EQ(packet.e_o_s, last);
    previous_end = packet.granulepos;
  }
  const decoded_opus decoded = decode_with_libopus(encoded);
  EXPECT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.decoded_frames, 960 * static_cast<int64_t>(expected_packets));
  EXPECT_EQ(decoded.samples.size(), static_cast<size_t>(frames) * 2);
}

// No input, shorter than the pre-skip's remainder of a frame, exactly one and
// two frames, one sample either side of where the pre-skip needs another packet.
INSTANTIATE_TEST_SUITE_P(Lengths, OpusGranules,
                         testing::Values(0, 1, 647, 648, 649, 960, 1920, 47999, 48000));

TEST(OpusEncoder, BlockSizesDoNotChangeThePackets) {
  opus_settings settings;
  settings.channels = 3;
  const std::vector<int16_t> input = music_like(3, 24000 + 17);
  const encoded_opus whole = encode_signal(settings, input, 24017);
  for (size_t block : {1, 7, 480, 960, 961, 4096}) {
    const encoded_opus blocks = encode_signal(settings, input, block);
    ASSERT_EQ(blocks.packets.size(), whole.packets.size()) << block;
    for (size_t k = 0; k < whole.packets.size(); k++) {
      EXPECT_EQ(blocks.packets[k].bytes, whole.packets[k].bytes) << block << ", packet " << k;
      EXPECT_EQ(blocks.packets[k].granulepos, whole.packets[k].granulepos);
    }
  }
}

TEST(OpusEncoder, TheEndMayComeWithTheLastBlock) {
  opus_settings settings;
  settings.channels = 1;
  const std::vector<int16_t> input = tone(1, 5000, 300.0);
  opus_encoder encoder(settings);
  encoder.encode(input, true);
  opus_packet out;
  std::vector<int64_t> granules;
  bool ended = false;
  while (encoder.next_packet(out)) {
    granules.push_back(out.packet.granulepos);
    ended = out.packet.e_o_s != 0;
  }
  EXPECT_EQ(granules, (std::vector<int64_t>{960, 1920, 2880, 3840, 4800, 312 + 5000}));
  EXPECT_TRUE(ended);
  EXPECT_EQ(encoder.input_samples(), 5000);
  EXPECT_FALSE(encoder.next_packet(out));
}

// A tone that starts after silence starts at the same sample once decoded:
// the pre-skip is the encoder's real delay.
TEST(OpusEncoder, PreSkipAlignsTheDecodedSoundWithTheInput) {
  constexpr int ONSET = 4800;
  std::vector<int16_t> input(2 * ONSET, 0);
  const std::vector<int16_t> burst = tone(2, 9600, 1000.0);
  input.insert(input.end(), burst.begin(), burst.end());
  opus_settings settings;
  settings.channels = 2;
  const decoded_opus decoded = decode_with_libopus(encode_signal(settings, input, 960));
  ASSERT_EQ(decoded.samples.size(), input.size());
  // The first sample at half the tone's level comes within its first cycle
  // (1 ms) of the onset; the samples before it (allowing 1 ms of pre-echo)
  // are near silence.
  const int16_t peak = *std::max_element(input.begin(), input.end());
  int64_t first_loud = -1;
  for (size_t i = 0; i < decoded.samples.size() && first_loud < 0; i += 2)
    if (std::abs(decoded.samples[i]) > peak / 2) first_loud = static_cast<int64_t>(i / 2);
  EXPECT_GE(first_loud, ONSET);
  EXPECT_LE(first_loud, ONSET + 48);
  EXPECT_LT(channel_rms(decoded.samples, 2, 0, 0, ONSET - 48), 100.0);
  EXPECT_EQ(opus_granule_time(312 + 48000, 312), 1.0);
  EXPECT_EQ(opus_granule_time(312, 312), 0.0);
}

// Each channel's tone comes out of its own channel: the samples in the order
// the program's audio line gives (the media library's order of the layout),
// the source map it makes, and libopus's decoder giving the Vorbis order.
class OpusChannels : public testing::TestWithParam<int> {};

TEST_P(OpusChannels, EachToneOnItsOwnChannel) {
  const int channels = GetParam();
  constexpr int SLOT = 9600;  // 200 ms
  opus_settings settings;
  settings.channels = channels;
  settings.channel_source = program_channel_source(channels);
  const std::vector<int16_t> input = channel_slots(channels, SLOT);
  const decoded_opus decoded = decode_with_libopus(encode_signal(settings, input, 1000));
  ASSERT_EQ(decoded.error, "");
  ASSERT_EQ(decoded.samples.size(), input.size());
  for (int slot = 0; slot < channels; slot++) {
    // The Vorbis-order channel that takes input channel `slot`.
    const auto &source = settings.channel_source;
    const int expected = static_cast<int>(std::find(source.begin(), source.end(), slot) - source.begin());
    EXPECT_EQ(clearly_loudest_channel(decoded.samples, channels, slot * SLOT + 1920,
                                      (slot + 1) * SLOT - 1920, 10.0),
              expected)
        << "input channel " << slot;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, OpusChannels, testing::Range(1, 9));

TEST(OpusChannels, WithoutASourceMapTheChannelsStayInPlace) {
  constexpr int SLOT = 9600;
  for (const std::vector<int> &source : {std::vector<int>{}, std::vector<int>{0, 1, 7, 3, 4, 5}}) {
    opus_settings settings;
    settings.channels = 6;
    settings.channel_source = source;  // none, and one naming a channel that is not there
    const std::vector<int16_t> input = channel_slots(6, SLOT);
    const decoded_opus decoded = decode_with_libopus(encode_signal(settings, input, 960));
    for (int slot = 0; slot < 6; slot++)
      EXPECT_EQ(clearly_loudest_channel(decoded.samples, 6, slot * SLOT + 1920,
                                        (slot + 1) * SLOT - 1920, 10.0),
                slot);
  }
}

// The packets carry about the bit rate asked for (Opus is variable in rate).
TEST(OpusEncoder, PacketsCarryAboutTheBitRateAskedFor) {
  constexpr int SECONDS = 10;
  const std::vector<int16_t> input = music_like(2, SECONDS * 48000);
  for (int kbps : {32, 64, 96, 128}) {
    opus_settings settings;
    settings.channels = 2;
    settings.bitrate_kbps = kbps;
    const encoded_opus encoded = encode_signal(settings, input, 4800);
    size_t bytes = 0;
    for (const kept_packet &packet : encoded.packets) bytes += packet.bytes.size();
    const double measured = bytes * 8.0 / 1000.0 / SECONDS;
    EXPECT_NEAR(measured, kbps, 0.2 * kbps) << kbps << " kb/s asked for";
  }
}

}  // namespace
