// Audio conversion: sample rate, channel count, downmix, sample formats.

#include <cstdlib>

#include "convert_fixtures.h"

namespace {

std::string stereo_s16() {
  return audio_fixture("convert_tone_44k.wav", {"-ac", "2", "-c:a", "pcm_s16le"});
}

TEST(ConvertAudio, Resample22050) {
  converted c = convert_ok({"-H", "22050", stereo_s16()});
  EXPECT_NE(c.run.err.find("  Resample: 44100Hz => 22050Hz\n"), std::string::npos) << c.run.err;
  EXPECT_EQ(c.run.err.find("  Channels:"), std::string::npos);
  EXPECT_EQ(c.out.vorbis_rate, 22050);
  EXPECT_EQ(c.out.vorbis_channels, 2);
  EXPECT_NEAR(static_cast<double>(c.out.vorbis_samples), 22050.0, 64.0);
}

TEST(ConvertAudio, StereoToMono) {
  converted c = convert_ok({"-c", "1", stereo_s16()});
  EXPECT_NE(c.run.err.find("  Channels: 2 => 1\n"), std::string::npos) << c.run.err;
  EXPECT_EQ(c.run.err.find("  Resample:"), std::string::npos);
  EXPECT_EQ(c.out.vorbis_channels, 1);
  EXPECT_EQ(c.out.vorbis_samples, 44100);
}

// libvorbisenc itself leaks one block when it sets up a six-channel encoder
// (vorbis_encode_setup_init, also in a plain C program); under the leak checker
// that one allocation is suppressed for the program run by this test.
void suppress_libvorbis_multichannel_leak() {
  std::string file = std::string(TEST_WORK_DIR) + "/convert_lsan.supp";
  write_file(file, "leak:vorbis_encode_setup_init\n");
  std::string options = "suppressions=" + file;
  if (const char *old = std::getenv("LSAN_OPTIONS")) options = std::string(old) + ":" + options;
  setenv("LSAN_OPTIONS", options.c_str(), 1);
}

TEST(ConvertAudio, SixChannelsDownmixedToTwo) {
  suppress_libvorbis_multichannel_leak();
  std::string input = audio_fixture("convert_six.wav", {"-af", "aformat=channel_layouts=5.1",
                                                        "-c:a", "pcm_s16le"});
  converted six = convert_ok({input});
  EXPECT_EQ(six.out.vorbis_channels, 6);
  converted c = convert_ok({"-c", "2", input});
  EXPECT_NE(c.run.err.find("  Channels: 6 => 2\n"), std::string::npos) << c.run.err;
  EXPECT_EQ(c.out.vorbis_channels, 2);
  EXPECT_EQ(c.out.vorbis_samples, 44100);
}

TEST(ConvertAudio, FourChannelsCanBeResampled) {
  std::string input = audio_fixture("convert_four.wav", {"-af", "aformat=channel_layouts=quad",
                                                         "-c:a", "pcm_s16le"});
  converted c = convert_ok({"-H", "22050", input});
  EXPECT_EQ(c.out.vorbis_channels, 4);
  EXPECT_EQ(c.out.vorbis_rate, 22050);
}

TEST(ConvertAudio, FloatInputIsConvertedSilently) {
  std::string input = audio_fixture("convert_float.wav", {"-ac", "2", "-c:a", "pcm_f32le"});
  converted c = convert_ok({input});
  EXPECT_EQ(c.run.err.find("  Resample:"), std::string::npos);
  EXPECT_EQ(c.run.err.find("  Channels:"), std::string::npos);
  EXPECT_EQ(c.out.vorbis_rate, 44100);
  EXPECT_EQ(c.out.vorbis_channels, 2);
  EXPECT_EQ(c.out.vorbis_samples, 44100);
}

TEST(ConvertAudio, NoUpscalingKeepsInputRate) {
  converted c = convert_ok({"--no-upscaling", "-H", "96000", stereo_s16()});
  EXPECT_EQ(c.out.vorbis_rate, 44100);
  EXPECT_EQ(c.run.err.find("  Resample:"), std::string::npos);
}

}  // namespace
