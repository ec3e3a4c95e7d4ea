// The codec table's granule arithmetic is each codec library's own: times,
// frames and keyframes of granule positions and packets, compared with what
// libtheora, libvorbis and libkate say for the same values.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <kate/kate.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "oggmux/codec_table.h"

namespace {

struct rate {
  uint32_t numerator, denominator;
};
// Whole and fractional frame rates, one frame a second, a millisecond clock, and 120/7, whose
// frame time of 58.33 ms is not a whole number.
const rate RATES[] = {{25, 1}, {30000, 1001}, {24000, 1001}, {1, 1}, {1000, 1}, {120, 7}};

// Granule positions split at `shift`: keyframe numbers with offsets below 2^shift.
std::vector<int64_t> granules(int shift, std::mt19937 &random) {
  // The two smallest positions are tested in each run, whatever the generator draws.
  std::vector<int64_t> out{0, 1};
  std::uniform_int_distribution<int64_t> keyframes(0, 1000000);
  // The offset must stay below 2^shift or it would spill into the keyframe number: shift 3 allows
  // 0 to 7, shift 0 just 0. Large shifts are capped at 2^20 - 1, which is 1048575.
  std::uniform_int_distribution<int64_t> offsets(0, shift ? (int64_t{1} << std::min(shift, 20)) - 1 : 0);
  // The largest keyframe number at the largest shift used here, 1000000 << 32, is about 4.3e15:
  // far inside int64_t and still exact in a double.
  for (int i = 0; i < 2000; i++) out.push_back((keyframes(random) << shift) + offsets(random));
  return out;
}

TEST(CodecTable, TheoraTimesFramesAndKeyframesAreLibtheoras) {
  const codec_row &row = codec_row_of(ogg_codec::theora);
  // A fixed seed, so a failing granule position comes up again on the next run.
  std::mt19937 random(1);
  for (const rate r : RATES) {
    for (int shift : {0, 3, 6, 31}) {
      SCOPED_TRACE(::testing::Message() << r.numerator << "/" << r.denominator << " shift " << shift);
      th_info info;
      th_info_init(&info);
      info.frame_width = info.pic_width = 16;
      info.frame_height = info.pic_height = 16;
      info.fps_numerator = r.numerator;
      info.fps_denominator = r.denominator;
      info.keyframe_granule_shift = shift;
      info.quality = 10;
      info.pixel_fmt = TH_PF_420;
      // The encoder encodes nothing: th_granule_time and th_granule_frame need a context that
      // knows the rate and the shift. The unique_ptr frees it even when an ASSERT leaves the test
      // early.
      std::unique_ptr<th_enc_ctx, void (*)(th_enc_ctx *)> encoder(th_encode_alloc(&info), th_encode_free);
      ASSERT_NE(encoder, nullptr);
      const granule_clock clock{r.numerator, r.denominator, shift, 0};
      for (int64_t granulepos : granules(shift, random)) {
        // Exact equality of doubles, not EXPECT_NEAR: the table has to round just as the library
        // does.
        ASSERT_EQ(row.end_time(clock, granulepos), th_granule_time(encoder.get(), granulepos)) << granulepos;
        media_packet packet;
        packet.granulepos = granulepos;
        const int64_t frame = th_granule_frame(encoder.get(), granulepos);
        const media_span_ms span = row.index_span(clock, packet);
        const int64_t ms = int64_t{r.denominator} * 1000;
        // Frames count from 0 and milliseconds are cut off, not rounded. At 30000/1001 frame 1
        // starts at 1001000 / 30000 = 33 and ends at 2002000 / 30000 = 66, which is where frame 2
        // starts.
        ASSERT_EQ(span.start, ms * frame / r.numerator) << granulepos;
        ASSERT_EQ(span.end, ms * (frame + 1) / r.numerator) << granulepos;
      }
    }
  }
  // A keyframe, a delta frame, an empty packet (a repeat) and a header.
  for (const std::vector<unsigned char> &bytes : std::vector<std::vector<unsigned char>>{
           {0x00, 0x12}, {0x40, 0x12}, {}, {0x80, 't', 'h'}}) {
    media_packet packet;
    packet.bytes = bytes;
    ogg_packet raw{};
    raw.packet = const_cast<unsigned char *>(bytes.data());
    raw.bytes = static_cast<long>(bytes.size());
    // The library answers 1 for a keyframe, 0 for a delta frame or an empty packet and a negative
    // value for a header, so comparing with 1 makes the last three cases all false.
    EXPECT_EQ(row.starts_decoding(packet), th_packet_iskeyframe(&raw) == 1) << bytes.size();
  }
}

TEST(CodecTable, VorbisTimesAreLibvorbis) {
  const codec_row &row = codec_row_of(ogg_codec::vorbis);
  for (int sample_rate : {8000, 22050, 44100, 48000}) {
    vorbis_info info;
    vorbis_info_init(&info);
    ASSERT_EQ(vorbis_encode_init_vbr(&info, 2, sample_rate, 0.1f), 0);
    vorbis_dsp_state dsp;
    ASSERT_EQ(vorbis_analysis_init(&dsp, &info), 0);
    // One granule is one sample: the rate is samples per second over 1, with no keyframe shift and
    // nothing to skip.
    const granule_clock clock{static_cast<uint64_t>(sample_rate), 1, 0, 0};
    std::mt19937 random(2);
    for (int64_t granulepos : granules(8, random))
      ASSERT_EQ(row.end_time(clock, granulepos), vorbis_granule_time(&dsp, granulepos)) << granulepos;
    // The analysis state refers to the info, so it is cleared first.
    vorbis_dsp_clear(&dsp);
    vorbis_info_clear(&info);
  }
  // The index spans a packet from the first sample it completes.
  media_packet packet;
  // Samples 88200 to 132300 at 44100 Hz are the third second, 2000 to 3000 ms.
  packet.granulepos = 44100 * 3;
  packet.start_granule = 44100 * 2;
  const media_span_ms span = row.index_span({44100, 1, 0, 0}, packet);
  EXPECT_EQ(span.start, 2000);
  EXPECT_EQ(span.end, 3000);
  EXPECT_TRUE(row.starts_decoding(packet));
}

// Opus counts 48 kHz samples from the pre-skip on; the index has nothing
// before time 0, where the pre-skip would put the first packet's start.
TEST(CodecTable, OpusTimesCountFromThePreSkip) {
  const codec_row &row = codec_row_of(ogg_codec::opus);
  EXPECT_STREQ(row.mime_type, "audio/opus");
  EXPECT_EQ(row.kind, media_kind::audio);
  // 3840 samples at 48 kHz are the same 80 ms as keypoint_preroll_ms below.
  EXPECT_EQ(row.preroll, 3840u);
  EXPECT_EQ(row.keypoint_rank, 1);
  EXPECT_EQ(row.keypoint_preroll_ms, 80);
  // The last field is the pre-skip: granule position 312 is time 0.
  const granule_clock clock{48000, 1, 0, 312};
  EXPECT_EQ(row.end_time(clock, 312), 0.0);
  EXPECT_EQ(row.end_time(clock, 312 + 48000 * 2), 2.0);
  EXPECT_EQ(row.end_time(clock, 960), (960.0 - 312.0) / 48000.0);
  media_packet first;
  first.start_granule = 0;
  first.granulepos = 960;
  // Unclamped, the start would be (0 - 312) / 48 = -6.5 ms. The end is 648 samples, 13.5 ms, cut
  // to 13.
  EXPECT_EQ(row.index_span(clock, first).start, 0);
  EXPECT_EQ(row.index_span(clock, first).end, (960 - 312) * 1000 / 48000);
  media_packet later;
  later.start_granule = 312 + 48000;
  later.granulepos = 312 + 48000 + 960;
  EXPECT_EQ(row.index_span(clock, later).start, 1000);
  EXPECT_EQ(row.index_span(clock, later).end, 1020);
  EXPECT_TRUE(row.starts_decoding(later));
  EXPECT_FALSE(row.page_per_packet);
}

TEST(CodecTable, KateTimesAreLibkates) {
  const codec_row &row = codec_row_of(ogg_codec::kate);
  kate_info info;
  kate_info_init(&info);
  info.granule_shift = 32;
  std::mt19937 random(3);
  for (const rate r : RATES) {
    info.gps_numerator = r.numerator;
    info.gps_denominator = r.denominator;
    const granule_clock clock{r.numerator, r.denominator, 32, 0};
    for (int64_t granulepos : granules(32, random))
      ASSERT_EQ(row.end_time(clock, granulepos), kate_granule_time(&info, granulepos)) << granulepos;
  }
  kate_info_clear(&info);
  // A subtitle event's index span is its own.
  media_packet packet;
  // Neither the granule position nor the clock enters into it; the packet's own times come back
  // unchanged.
  packet.own_span = media_span_ms{1250, 1750};
  EXPECT_EQ(row.index_span({1000, 1, 32, 0}, packet).start, 1250);
  EXPECT_EQ(row.index_span({1000, 1, 32, 0}, packet).end, 1750);
}

}  // namespace
