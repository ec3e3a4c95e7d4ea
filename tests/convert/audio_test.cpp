// Audio conversion: sample rate, channel count, downmix, sample formats.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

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

// --- Speaker order -------------------------------------------------------

constexpr int WALK_RATE = 22050;
constexpr double WALK_SEGMENT = 0.5;  // seconds each channel sounds alone
// Mean square of the 0.5-amplitude tone in signed 16-bit samples.
constexpr double TONE_ENERGY = 16384.0 * 16384.0 / 2;

std::string file_safe(std::string name) {
  for (auto &c : name)
    if (c == '(' || c == ')') c = '_';
  return name;
}

// Each channel of the layout carries a tone alone during its own segment, in
// channel order (440 Hz; 60 Hz on the low-frequency channel's segment too, so a
// low-passed LFE still sounds).
std::string channel_walk(const std::string &layout, int channels) {
  std::string expressions;
  for (int k = 0; k < channels; k++) {
    if (k) expressions += "|";
    const std::string from = std::to_string(k * WALK_SEGMENT);
    const std::string to = std::to_string((k + 1) * WALK_SEGMENT);
    expressions += "0.25*(sin(2*PI*440*t)+sin(2*PI*60*t))*gte(t," + from + ")*lt(t," + to + ")";
  }
  return make_fixture("audio_walk_" + file_safe(layout) + ".wav",
                      {"-f", "lavfi", "-i",
                       "aevalsrc='" + expressions + "':s=" + std::to_string(WALK_RATE) +
                           ":d=" + std::to_string(channels * WALK_SEGMENT) +
                           ":channel_layout=" + layout,
                       "-c:a", "pcm_s16le"});
}

// The decoded layout and per-segment, per-channel energy of a file's first audio
// stream as FFmpeg decodes it (channels in FFmpeg's order for that layout).
struct decoded_walk {
  std::string layout;
  int channels = 0;
  std::vector<std::vector<double>> energy;  // [segment][channel], over the middle of the segment
};

decoded_walk decode_walk(const std::string &path, int segments) {
  decoded_walk walk;
  run_result probe = run_command({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                  "-show_entries", "stream=channel_layout,channels", "-of",
                                  "default=noprint_wrappers=1", path});
  EXPECT_EQ(probe.status, 0) << probe.err;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("channels=", 0) == 0) walk.channels = std::atoi(line.c_str() + 9);
    if (line.rfind("channel_layout=", 0) == 0) walk.layout = line.substr(15);
  }
  run_result pcm = run_command({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f",
                                "s16le", "-c:a", "pcm_s16le", "-ar", std::to_string(WALK_RATE),
                                "-"});
  EXPECT_EQ(pcm.status, 0) << pcm.err;
  if (walk.channels <= 0) return walk;
  const auto *samples = reinterpret_cast<const int16_t *>(pcm.out.data());
  const size_t frames = pcm.out.size() / sizeof(int16_t) / walk.channels;
  for (int k = 0; k < segments; k++) {
    // The middle 60%: clear of the codec's smearing at the edges.
    const auto first = static_cast<size_t>((k + 0.2) * WALK_SEGMENT * WALK_RATE);
    const auto last = std::min(frames, static_cast<size_t>((k + 0.8) * WALK_SEGMENT * WALK_RATE));
    std::vector<double> energy(walk.channels, 0.0);
    for (size_t i = first; i < last; i++)
      for (int c = 0; c < walk.channels; c++) {
        const double v = samples[i * walk.channels + c];
        energy[c] += v * v;
      }
    for (auto &e : energy) e /= last > first ? static_cast<double>(last - first) : 1.0;
    walk.energy.push_back(energy);
  }
  return walk;
}

// Checks that during input channel k's segment exactly the decoded channels in
// loud[k] sound (loud empty: channel k alone).
void expect_walk(const decoded_walk &walk, const std::string &layout, int input_channels,
                 const std::vector<unsigned> &loud) {
  ASSERT_EQ(static_cast<int>(walk.energy.size()), input_channels);
  constexpr double SOUNDS = 0.05 * TONE_ENERGY;   // a remixed share is still well above
  constexpr double SILENT = 0.002 * TONE_ENERGY;  // -27 dB under the tone
  for (int k = 0; k < input_channels; k++) {
    const unsigned expected = loud.empty() ? 1u << k : loud[k];
    for (int c = 0; c < walk.channels; c++) {
      const double e = walk.energy[k][c];
      if (expected & (1u << c))
        EXPECT_GT(e, SOUNDS) << layout << ": input channel " << k << ", decoded channel " << c;
      else
        EXPECT_LT(e, SILENT) << layout << ": input channel " << k << ", decoded channel " << c;
    }
  }
}

struct speaker_case {
  const char *name;
  const char *layout;                    // of the input
  int channels;                          // of the input
  std::vector<std::string> options;      // extra options
  const char *decoded;                   // the layout FFmpeg decodes the output to
  std::vector<unsigned> loud;            // per input channel (empty: the same channel)
};

// Layouts Vorbis describes: every channel stays on its speaker.
const speaker_case SAME_SPEAKER_CASES[] = {
    {"Mono", "mono", 1, {}, "mono", {}},
    {"Stereo", "stereo", 2, {}, "stereo", {}},
    {"Three", "3.0", 3, {}, "3.0", {}},
    {"Quad", "quad", 4, {}, "quad", {}},
    {"Five", "5.0", 5, {}, "5.0", {}},
    {"FivePointOne", "5.1", 6, {}, "5.1", {}},
    {"FivePointOneSide", "5.1(side)", 6, {}, "5.1", {}},  // side pair on the rear speakers
    {"SixPointOne", "6.1", 7, {}, "6.1", {}},
    {"SevenPointOne", "7.1", 8, {}, "7.1", {}},
};

// Remixes to a layout Vorbis describes.
const speaker_case REMIX_CASES[] = {
    // FL FR FC BC: the centres are shared out over quad's pairs.
    {"FourPointZeroToQuad", "4.0", 4, {}, "quad", {0x1, 0x2, 0x3, 0xc}},
    // 5.1 to 3.0 (FL FR FC): the rear pair to its side, the LFE left out.
    {"FivePointOneToThree", "5.1", 6, {"-c", "3"}, "3.0", {0x1, 0x2, 0x4, 0x0, 0x1, 0x2}},
};

void PrintTo(const speaker_case &c, std::ostream *os) { *os << c.name; }

class SpeakerOrder : public ::testing::TestWithParam<speaker_case> {};

TEST_P(SpeakerOrder, EachChannelOnItsSpeaker) {
  const speaker_case &c = GetParam();
  suppress_libvorbis_multichannel_leak();
  std::vector<std::string> args = c.options;
  args.push_back(channel_walk(c.layout, c.channels));
  converted out = convert_ok(args);
  decoded_walk walk = decode_walk(out.path, c.channels);
  EXPECT_EQ(walk.layout, c.decoded);
  expect_walk(walk, c.layout, c.channels, c.loud);
}

// The check itself, on FFmpeg's own Vorbis encoder, which orders the channels
// right for the layouts Vorbis describes.
class ReferenceOrder : public ::testing::TestWithParam<speaker_case> {};

TEST_P(ReferenceOrder, FfmpegEncoderPassesTheCheck) {
  const speaker_case &c = GetParam();
  std::string reference = test_dir() + "/reference.ogg";
  run_result r = run_command({"ffmpeg", "-v", "error", "-i", channel_walk(c.layout, c.channels),
                              "-c:a", "libvorbis", reference});
  ASSERT_EQ(r.status, 0) << r.err;
  decoded_walk walk = decode_walk(reference, c.channels);
  EXPECT_EQ(walk.layout, c.decoded);
  expect_walk(walk, c.layout, c.channels, c.loud);
}

auto case_name = [](const auto &info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Same, SpeakerOrder, ::testing::ValuesIn(SAME_SPEAKER_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(Remixed, SpeakerOrder, ::testing::ValuesIn(REMIX_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(Same, ReferenceOrder, ::testing::ValuesIn(SAME_SPEAKER_CASES), case_name);

// --- Quality below the encoder's range -----------------------------------

struct low_quality_case {
  int rate, channels;
  const char *warning;
};

void PrintTo(const low_quality_case &c, std::ostream *os) { *os << c.rate << " Hz"; }

class LowQuality : public ::testing::TestWithParam<low_quality_case> {};

TEST_P(LowQuality, RaisedToTheLowestAccepted) {
  const low_quality_case &c = GetParam();
  std::string input = make_fixture(
      "audio_low_q_" + std::to_string(c.rate) + "_" + std::to_string(c.channels) + ".wav",
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(c.rate), "-t", "1",
       "-ac", std::to_string(c.channels), "-c:a", "pcm_s16le"});
  converted out = convert_ok({"-a", "-2", input});
  EXPECT_EQ(count_occurrences(out.run.err, std::string("WARNING: ") + c.warning + "\n"), 1)
      << out.run.err;
  EXPECT_EQ(out.out.vorbis_rate, c.rate);
  EXPECT_EQ(out.out.vorbis_channels, c.channels);
  EXPECT_EQ(out.out.vorbis_samples, c.rate);
  // FFmpeg's decoder leaves out the first block's overlap.
  EXPECT_NEAR(static_cast<double>(ffprobe_count_audio_samples(out.path)), c.rate, 1024.0);
  // The tone is still there when decoded.
  run_result volume = run_command({"ffmpeg", "-v", "info", "-i", out.path, "-af", "volumedetect",
                                   "-f", "null", "-"});
  EXPECT_NE(volume.err.find("max_volume: -"), std::string::npos) << volume.err;
  EXPECT_EQ(volume.err.find("mean_volume: -91"), std::string::npos) << volume.err;

  // A front-end gets it as one JSON object.
  converted front = convert_ok({"--frontend", "-a", "-2", input});
  EXPECT_EQ(count_occurrences(front.run.out, std::string("{\"WARNING\": \"") + c.warning + "\"}\n"), 1)
      << front.run.out;
  // A quality the encoder takes is used without a word.
  converted plain = convert_ok({"-a", "-1", input});
  EXPECT_EQ(plain.run.err.find("WARNING"), std::string::npos) << plain.run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, LowQuality,
    ::testing::Values(
        low_quality_case{44100, 2,
                         "audio quality -2 is below what the Vorbis encoder accepts for 44100 Hz "
                         "and 2 channels; using -1.0"},
        low_quality_case{8000, 1,
                         "audio quality -2 is below what the Vorbis encoder accepts for 8000 Hz "
                         "and 1 channel; using -1.0"}),
    [](const auto &info) { return "Rate" + std::to_string(info.param.rate); });

// --- Layout changes within the stream ------------------------------------

std::string vorbis_tone(const std::string &name, int channels) {
  std::string expressions = "0.5*sin(2*PI*440*t)";
  for (int k = 1; k < channels; k++) expressions += "|0.5*sin(2*PI*440*t)";
  return make_fixture(name, {"-f", "lavfi", "-i", "aevalsrc='" + expressions + "':s=44100:d=1",
                             "-c:a", "libvorbis"});
}

struct chain_case {
  const char *name;
  int first, second;  // channels of the two chained streams
};

void PrintTo(const chain_case &c, std::ostream *os) { *os << c.name; }

class LayoutChange : public ::testing::TestWithParam<chain_case> {};

// Nine channels carry no layout the resampler can remix: that part becomes
// silence of its length, with one warning, and the file stays whole.
TEST_P(LayoutChange, UnconvertiblePartBecomesSilence) {
  const chain_case &c = GetParam();
  suppress_libvorbis_multichannel_leak();
  const std::string dir = test_dir();
  const std::string chained = dir + "/chained.ogg";
  write_file(chained, read_file(vorbis_tone("audio_chain_" + std::to_string(c.first) + ".ogg", c.first)) +
                          read_file(vorbis_tone("audio_chain_" + std::to_string(c.second) + ".ogg", c.second)));
  converted out = convert_ok({chained}, 0, dir);
  EXPECT_EQ(count_occurrences(out.run.err, "WARNING: audio changed to a format that can't be "
                                           "converted"),
            1)
      << out.run.err;
  EXPECT_EQ(out.out.vorbis_channels, c.first);
  EXPECT_TRUE(out.out.vorbis_eos_on_last_page);
  EXPECT_NEAR(static_cast<double>(ffprobe_count_audio_samples(out.path)), 88200.0, 1100.0);
  // The first second sounds, the second is silent (the first channel of each).
  run_result pcm = run_command({"ffmpeg", "-v", "error", "-i", out.path, "-f", "s16le", "-c:a",
                                "pcm_s16le", "-"});
  ASSERT_EQ(pcm.status, 0) << pcm.err;
  const auto *samples = reinterpret_cast<const int16_t *>(pcm.out.data());
  const size_t count = pcm.out.size() / sizeof(int16_t) / c.first;
  ASSERT_GT(count, 80000u);
  auto peak = [&](size_t from, size_t to) {
    int value = 0;
    for (size_t i = from; i < std::min(to, count); i++)
      value = std::max(value, std::abs(int{samples[i * c.first]}));
    return value;
  };
  EXPECT_GT(peak(4410, 39690), 8000);
  EXPECT_LT(peak(48510, 83790), 100);
}

INSTANTIATE_TEST_SUITE_P(Chains, LayoutChange,
                         ::testing::Values(chain_case{"StereoThenNine", 2, 9},
                                           chain_case{"NineThenStereo", 9, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
