/*
 * Checks how a codec is named in the report and which PCM formats have a fixed sample size. The
 * name comes from the decoder when there is one, otherwise from the codec id or the text of its
 * tag, and passes through a small renaming table. The tests cover the table and the tag text
 * alone, then the whole chain.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "media_report/media_report.h"
#include "media_report/report_parts.h"

namespace {

TEST(CodecDisplayName, RenamesTheTableAndKeepsTheRest) {
  // Matching is exact and case-sensitive: "vp6f" is renamed, "vp6" and "MPEG2VIDEO" pass through.
  const struct {
    const char *found, *shown;
  } cases[] = {{"libschrodinger", "dirac"}, {"vp6f", "vp6"},     {"mpeg2video", "mpeg2"},
               {"mpeg1video", "mpeg1"},     {"0x0000", "mu-law"}, {"h264", "h264"},
               {"vp6", "vp6"},              {"", ""},             {"MPEG2VIDEO", "MPEG2VIDEO"}};
  for (const auto &c : cases) EXPECT_STREQ(codec_display_name(c.found), c.shown) << c.found;
}

// The tag's lowest byte is the first letter, so 'X' (0x58) ends the hex number. With unprintable
// bytes only the number is given, padded to four digits.
TEST(CodecTagText, PrintableAndUnprintableCodes) {
  EXPECT_EQ(codec_tag_text(MKTAG('X', 'V', 'I', 'D')), "XVID / 0x44495658");
  EXPECT_EQ(codec_tag_text(0), "0x0000");
  EXPECT_EQ(codec_tag_text(0x50), "0x0050");
  EXPECT_EQ(codec_tag_text(0x12345), "0x12345");
}

// Value initialisation zeroes the other fields, so a test depends on the id and tag alone.
AVCodecParameters params_for(AVCodecID id, uint32_t tag = 0) {
  AVCodecParameters p{};
  p.codec_id = id;
  p.codec_tag = tag;
  return p;
}

TEST(CodecNameOf, DecoderNameFirst) {
  EXPECT_EQ(codec_name_of(params_for(AV_CODEC_ID_THEORA)), "theora");
  EXPECT_EQ(codec_name_of(params_for(AV_CODEC_ID_MPEG2VIDEO)), "mpeg2");
  EXPECT_EQ(codec_name_of(params_for(AV_CODEC_ID_MPEG1VIDEO)), "mpeg1");
  EXPECT_EQ(codec_name_of(params_for(AV_CODEC_ID_PCM_S16LE)), "pcm_s16le");
}

TEST(CodecNameOf, WithoutDecoder) {
  EXPECT_EQ(codec_name_of(params_for(AV_CODEC_ID_MPEG2TS)), "mpeg2ts");
  // No id and a zero tag give the text "0x0000", which the renaming table turns into "mu-law".
  EXPECT_EQ(codec_name_of(params_for(AV_CODEC_ID_NONE, 0)), "mu-law");
  EXPECT_EQ(codec_name_of(params_for(AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 'd'))),
            "abcd / 0x64636261");
}

TEST(PcmBitsPerSample, TheFormatsWithAFixedRate) {
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_PCM_U8), 8);
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_PCM_ALAW), 8);
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_PCM_ZORK), 8);
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_PCM_S16BE), 16);
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_PCM_S16LE_PLANAR), 16);
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_PCM_S24DAUD), 24);
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_PCM_U24LE), 24);
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_PCM_F32BE), 32);
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_PCM_S32LE), 32);
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_PCM_F64LE), 64);
  // Zero means no fixed size, for a PCM variant as well as for a compressed codec.
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_PCM_DVD), 0);
  EXPECT_EQ(pcm_bits_per_sample(AV_CODEC_ID_VORBIS), 0);
}

}  // namespace
