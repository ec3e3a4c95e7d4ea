// Opus audio (--audio-codec opus), judged as a listener would: the file
// decodes in ffmpeg and in GStreamer (oggdemux ! opusdec) without a word,
// its sound is as long as the input's, each speaker's tone comes out of its
// own channel, the Skeleton and the keyframe index describe the Opus track,
// and an output of Opus alone is a .opus file with that one stream.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "convert_fixtures.h"
#include "kate_track.h"
#include "parallel/parallel_choice.h"
#include "skeleton_reader.h"

namespace {

constexpr int OPUS_RATE = 48000;
constexpr int FRAME_SAMPLES = OPUS_RATE / 50;  // one 20 ms packet
constexpr int PREROLL_MS = 80;

const std::vector<std::string> OPUS{"--audio-codec", "opus"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Like the phone videos people bring: H.264 and AAC at 44.1 kHz in MP4, with a title.
std::string h264_aac_mp4() {
  return make_fixture("opus_h264_aac.mp4",
                      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi",
                       "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2", "-c:v",
                       "libx264", "-c:a", "aac", "-metadata", "title=Opus fixture", "-f", "mp4"});
}

// Sound that begins 1.5 s after the pictures, in Matroska.
std::string late_audio_mkv() {
  return make_fixture("opus_audio_late.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=5", "-itsoffset", "1.5", "-f",
                       "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3.5", "-ac", "2", "-c:v",
                       "libx264", "-c:a", "aac", "-metadata", "title=Opus fixture", "-f", "matroska"});
}

// Seconds from the earliest stream's start to the first audio stream's.
double audio_lead_seconds(const std::string &path) {
  const run_result r = run_command({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time",
                                    "-of", "csv=p=0", path});
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  double earliest = 1e9, audio = 0.0;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double start = std::atof(line.c_str() + comma + 1);
    earliest = std::min(earliest, start);
    if (line.compare(0, comma, "audio") == 0) audio = start;
  }
  return audio - earliest;
}

uint32_t serial_of_kind(const ogg_file &file, const std::string &kind) {
  for (const auto &[serial, packets] : file.packets)
    if (ogg_stream_kind(file, serial) == kind) return serial;
  return 0;
}

// Sample frames at 48 kHz ffmpeg decodes from the file's first audio stream.
long long decoded_samples_at_48k(const std::string &path) {
  const run_result r = run_command({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1",
                                    "-ar", "48000", "-f", "s16le", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  return static_cast<long long>(r.out.size() / 2);
}

// Sample frames GStreamer's Opus decoder gives (mono, 48 kHz), or -1 when the
// pipeline fails; what it said goes to `log`.
long long gstreamer_opus_samples(const std::string &path, std::string &log) {
  const std::string raw = path + ".pcm";
  const run_result r = run_command({"gst-launch-1.0", "-q", "filesrc", "location=" + path, "!", "oggdemux",
                                    "!", "opusdec", "!", "audioconvert", "!", "audioresample", "!",
                                    "audio/x-raw,format=S16LE,channels=1,rate=48000", "!", "filesink",
                                    "location=" + raw});
  log = r.out + r.err;
  if (r.status != 0) return -1;
  return static_cast<long long>(read_file(raw).size() / 2);
}

struct opus_head {
  int channels = 0;
  int pre_skip = 0;
  uint32_t input_rate = 0;
  int family = 0;
};

opus_head read_opus_head(const ogg_file &file, uint32_t serial) {
  opus_head head;
  const auto &d = file.packets.at(serial).at(0).data;
  EXPECT_EQ(std::string(d.begin(), d.begin() + 8), "OpusHead");
  head.channels = d.at(9);
  head.pre_skip = read_le16(d, 10);
  head.input_rate = read_le32(d, 12);
  head.family = d.at(18);
  return head;
}

// The "KEY=value" comments of the OpusTags packet.
std::vector<std::string> opus_comments(const ogg_file &file, uint32_t serial) {
  const auto &d = file.packets.at(serial).at(1).data;
  EXPECT_EQ(std::string(d.begin(), d.begin() + 8), "OpusTags");
  size_t at = 8;
  at += 4 + read_le32(d, at);  // the vendor
  const uint32_t count = read_le32(d, at);
  at += 4;
  std::vector<std::string> comments;
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t length = read_le32(d, at);
    comments.emplace_back(d.begin() + static_cast<long>(at) + 4, d.begin() + static_cast<long>(at + 4 + length));
    at += 4 + length;
  }
  return comments;
}

bool has_comment_starting(const std::vector<std::string> &comments, const std::string &start) {
  for (const std::string &c : comments)
    if (c.rfind(start, 0) == 0) return true;
  return false;
}

int64_t last_granule(const ogg_file &file, uint32_t serial) {
  int64_t granule = -1;
  for (const ogg_page_view *page : file.pages_of(serial))
    if (page->granulepos >= 0) granule = page->granulepos;
  return granule;
}

void expect_decodes_silently(const std::string &path) {
  const run_result ffmpeg = run_command({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
  EXPECT_EQ(ffmpeg.status, 0);
  EXPECT_EQ(ffmpeg.err, "");
  std::string log;
  EXPECT_GT(gstreamer_opus_samples(path, log), 0) << log;
  EXPECT_EQ(log, "");
}

std::vector<std::vector<std::string>> both_modes() { return {{}, {"--threads", "1"}}; }

struct opus_input {
  const char *name;
  std::string (*make)();
};

void PrintTo(const opus_input &c, std::ostream *os) { *os << c.name; }

class OpusInputs : public testing::TestWithParam<opus_input> {};

TEST_P(OpusInputs, TheoraAndOpusDecodeEverywhereWithTheInputsLength) {
  const std::string input = GetParam().make();
  // The input's sound, decoded and resampled to 48 kHz as a player would,
  // after the silence before sound that starts late.
  const long long input_samples =
      decoded_samples_at_48k(input) + std::llround(audio_lead_seconds(input) * OPUS_RATE);
  ASSERT_GT(input_samples, 2 * OPUS_RATE);
  for (const std::vector<std::string> &mode : both_modes()) {
    SCOPED_TRACE(mode.empty() ? "segment encoders" : "one encoder");
    const std::string dir = test_dir() + (mode.empty() ? "/segments" : "/one");
    std::filesystem::create_directories(dir);
    converted c = convert_ok(with(with(OPUS, mode), {"--artist", "Someone", input}), 0, dir);
    if (mode.empty() && usable_cores() > 1)
      EXPECT_EQ(c.run.err.find("Using one video encoder"), std::string::npos) << c.run.err;
    const run_result probe = run_command({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate",
                                          "-of", "csv=p=0", c.path});
    EXPECT_NE(probe.out.find("theora\nopus,48000\n"), std::string::npos) << probe.out;
    expect_decodes_silently(c.path);

    const long long ffmpeg_samples = decoded_samples_at_48k(c.path);
    EXPECT_NEAR(ffmpeg_samples, input_samples, FRAME_SAMPLES);
    std::string log;
    EXPECT_NEAR(gstreamer_opus_samples(c.path, log), input_samples, FRAME_SAMPLES) << log;

    // The granule arithmetic behind it: pre-skip from the encoder, the end
    // trimmed to the samples the encoder took.
    const uint32_t opus = serial_of_kind(c.out.file, "opus");
    ASSERT_NE(opus, 0u);
    const opus_head head = read_opus_head(c.out.file, opus);
    EXPECT_EQ(head.channels, 2);
    EXPECT_EQ(head.family, 0);
    EXPECT_GT(head.pre_skip, 0);
    EXPECT_EQ(head.input_rate, 48000u) << "44100 would make GStreamer's opusdec refuse the stream";
    EXPECT_NEAR(last_granule(c.out.file, opus) - head.pre_skip, input_samples, FRAME_SAMPLES);

    const std::vector<std::string> comments = opus_comments(c.out.file, opus);
    EXPECT_TRUE(has_comment_starting(comments, "ENCODER=")) << testing::PrintToString(comments);
    EXPECT_TRUE(has_comment_starting(comments, "SOURCE_OSHASH=")) << testing::PrintToString(comments);
    EXPECT_TRUE(has_comment_starting(comments, "ARTIST=Someone")) << testing::PrintToString(comments);
    EXPECT_TRUE(has_comment_starting(comments, "TITLE=Opus fixture")) << testing::PrintToString(comments);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, OpusInputs,
                         testing::Values(opus_input{"H264AacMp4", h264_aac_mp4},
                                         opus_input{"AudioStartsLateMkv", late_audio_mkv}),
                         [](const testing::TestParamInfo<opus_input> &info) { return std::string(info.param.name); });

// The Skeleton describes the track as Opus, and every keypoint of its index
// points at a page where an Opus packet begins, its time 80 ms (the preroll)
// after that packet's start.
// Each keypoint is a page of the Opus stream where a packet begins, at that
// packet's start plus the 80 ms of preroll, in time order.
void expect_keypoints_at_opus_packet_starts(const ogg_file &file, uint32_t opus,
                                            const std::vector<index_keypoint> &keypoints) {
  const opus_head head = read_opus_head(file, opus);
  // Where each data packet begins: its page and its start time in ms.
  const auto &packets = file.packets.at(opus);
  std::map<int, double> first_start_on_page;
  for (size_t k = 2; k < packets.size(); k++) {
    const double start_ms = std::max(0.0, (static_cast<double>(k - 2) * FRAME_SAMPLES - head.pre_skip) / 48.0);
    first_start_on_page.emplace(packets[k].first_page, start_ms);
  }
  int64_t previous = -1;
  for (const index_keypoint &point : keypoints) {
    int page = -1;
    for (size_t i = 0; i < file.pages.size(); i++)
      if (file.pages[i].offset == point.offset) page = static_cast<int>(i);
    ASSERT_GE(page, 0) << "no page at " << point.offset;
    EXPECT_EQ(file.pages[page].serial, opus);
    ASSERT_TRUE(first_start_on_page.count(page)) << "no Opus packet begins on the page at " << point.offset;
    EXPECT_NEAR(static_cast<double>(point.time_ms), first_start_on_page[page] + PREROLL_MS, 1.0);
    EXPECT_GT(point.time_ms, previous);
    previous = point.time_ms;
  }
}

// The Opus bone's fields, and the keypoints of its index in both Skeleton
// versions: the 3.3 index asked for, and the 4.0 default's (thinned to one
// keypoint per 64 KiB, so a few on a small sound track).
TEST(OpusOutput, SkeletonAndSeekIndexDescribeTheOpusTrack) {
  const std::string input = make_fixture(
      "opus_index_clip.mkv", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=12", "-f", "lavfi",
                              "-i", "sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "mpeg4",
                              "-c:a", "pcm_s16le", "-f", "matroska"});
  for (const char *version : {"3", "4"}) {
    SCOPED_TRACE(std::string("--skeleton-version ") + version);
    converted c = convert_ok(
        with(OPUS, {"--skeleton-version", version, "--seek-index", "--index-interval", "1000", input}));
    const ogg_file &file = c.out.file;
    const uint32_t opus = serial_of_kind(file, "opus");
    ASSERT_NE(opus, 0u);

    bool described = false;
    for (const fisbone_view &bone : skeleton_fisbones_of(file)) {
      if (bone.serial != opus) continue;
      described = true;
      EXPECT_EQ(header_value(bone, "Content-Type"), "audio/opus");
      EXPECT_EQ(bone.rate_numerator, 48000u);
      EXPECT_EQ(bone.rate_denominator, 1u);
      EXPECT_EQ(bone.header_packets, 2u);
      EXPECT_EQ(bone.preroll, 3840u);
      EXPECT_EQ(bone.granule_shift, 0);
    }
    EXPECT_TRUE(described);

    if (std::string(version) == "3") {
      const skeleton_index index = find_skeleton_index(file, opus);
      ASSERT_TRUE(index.found);
      EXPECT_EQ(index.denominator, 1000u);
      ASSERT_GE(index.keypoints.size(), 8u);
      expect_keypoints_at_opus_packet_starts(file, opus, index.keypoints);
    } else {
      const index4_view index = find_skeleton4_index(file, opus);
      ASSERT_TRUE(index.found);
      EXPECT_TRUE(index.ok);
      EXPECT_EQ(index.denominator, 1000);
      ASSERT_GE(index.keypoints.size(), 1u);
      expect_keypoints_at_opus_packet_starts(file, opus, index.keypoints);
    }
  }
}

struct surround_case {
  const char *name;
  const char *layout;
  // The tone of each channel, in the media library's order of the layout.
  std::vector<int> tones;
};

void PrintTo(const surround_case &c, std::ostream *os) { *os << c.name; }

// The power of one frequency in a channel of interleaved samples (Goertzel).
double tone_power(const std::vector<int16_t> &samples, int channels, int channel, double frequency) {
  const double w = 2.0 * M_PI * frequency / OPUS_RATE;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(channels)) {
    const double s = samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

class OpusSurround : public testing::TestWithParam<surround_case> {};

// Each speaker plays a tone of its own; ffmpeg decodes the Opus file into
// the same layout, and each channel's loudest tone must be its speaker's.
TEST_P(OpusSurround, EachSpeakersToneComesOutOfItsChannel) {
  const surround_case &c = GetParam();
  std::string expression;
  for (int tone : c.tones)
    expression += (expression.empty() ? "" : "|") + std::string("0.4*sin(2*PI*") + std::to_string(tone) + "*t)";
  const std::string input = make_fixture(
      std::string("opus_") + c.name + ".wav",
      {"-f", "lavfi", "-i", "aevalsrc='" + expression + "':c=" + c.layout + ":s=44100:d=2", "-c:a", "pcm_s16le"});
  converted c_out = convert_ok(with(OPUS, {input}));
  const uint32_t opus = serial_of_kind(c_out.out.file, "opus");
  ASSERT_NE(opus, 0u);
  EXPECT_EQ(read_opus_head(c_out.out.file, opus).family, 1);
  const int channels = static_cast<int>(c.tones.size());
  EXPECT_EQ(read_opus_head(c_out.out.file, opus).channels, channels);
  expect_decodes_silently(c_out.path);
  const run_result decoded = run_command({"ffmpeg", "-v", "error", "-i", c_out.path, "-af",
                                          std::string("aformat=channel_layouts=") + c.layout, "-f", "s16le", "-"});
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  std::vector<int16_t> samples(decoded.out.size() / 2);
  std::memcpy(samples.data(), decoded.out.data(), samples.size() * 2);
  ASSERT_GT(samples.size(), static_cast<size_t>(channels * OPUS_RATE));
  for (int ch = 0; ch < channels; ch++) {
    int loudest = -1;
    double best = -1.0;
    for (int tone : c.tones) {
      const double power = tone_power(samples, channels, ch, tone);
      if (power > best) {
        best = power;
        loudest = tone;
      }
    }
    EXPECT_EQ(loudest, c.tones[static_cast<size_t>(ch)]) << "channel " << ch;
  }
}

// The media library's orders: FL FR FC LFE BL BR, and FL FR FC LFE BL BR SL SR.
INSTANTIATE_TEST_SUITE_P(Layouts, OpusSurround,
                         testing::Values(surround_case{"FivePointOne", "5.1", {300, 500, 700, 80, 1100, 1300}},
                                         surround_case{"SevenPointOne", "7.1",
                                                       {300, 500, 700, 80, 1100, 1300, 1500, 1700}}),
                         [](const testing::TestParamInfo<surround_case> &info) { return std::string(info.param.name); });

// More than mapping family 1 describes: mixed down to 7.1, said once.
TEST(OpusOutput, SixteenChannelsAreMixedDownToSevenPointOneWithOneWarning) {
  std::string expression;
  for (int c = 0; c < 16; c++)
    expression += (expression.empty() ? "" : "|") + std::string("0.2*sin(2*PI*") + std::to_string(200 + 100 * c) + "*t)";
  const std::string input = make_fixture(
      "opus_16_channels.wav",
      {"-f", "lavfi", "-i", "aevalsrc='" + expression + "':c=hexadecagonal:s=48000:d=1", "-c:a", "pcm_s16le"});
  converted c = convert_ok(with(OPUS, {input}));
  EXPECT_EQ(count_occurrences(c.run.err, "mixed down to 7.1"), 1) << c.run.err;
  const uint32_t opus = serial_of_kind(c.out.file, "opus");
  ASSERT_NE(opus, 0u);
  EXPECT_EQ(read_opus_head(c.out.file, opus).channels, 8);
  expect_decodes_silently(c.path);
  EXPECT_NEAR(decoded_samples_at_48k(c.path), OPUS_RATE, FRAME_SAMPLES);
}

// -H is no rate for Opus: said once, and the stream is 48 kHz all the same;
// two passes change nothing of that.
TEST(OpusOutput, SampleRateAskedForIsIgnoredWithAWarningAlsoInTwoPasses) {
  const std::string input = mpeg4_pcm_avi();
  for (const std::vector<std::string> &passes : {std::vector<std::string>{}, {"--two-pass", "-V", "200"}}) {
    SCOPED_TRACE(passes.empty() ? "one pass" : "two passes");
    const std::string dir = test_dir() + (passes.empty() ? "/one" : "/two");
    std::filesystem::create_directories(dir);
    converted c = convert_ok(with(with(OPUS, passes), {"-H", "22050", input}), 0, dir);
    EXPECT_EQ(count_occurrences(c.run.err, "Opus audio is always 48000 Hz"), 1) << c.run.err;
    const run_result probe = run_command({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                          "stream=sample_rate", "-of", "csv=p=0", c.path});
    EXPECT_EQ(probe.out, "48000\n");
    expect_decodes_silently(c.path);
    EXPECT_NEAR(decoded_samples_at_48k(c.path), 2 * OPUS_RATE, FRAME_SAMPLES);
  }
}

// A front-end hears the warning as a line of its own, the Opus bit rate in
// the progress lines and the result as with Vorbis.
TEST(OpusOutput, FrontEndHearsTheWarningTheBitRateAndTheResult) {
  const std::string input = mpeg4_pcm_avi();
  const std::string out = test_dir() + "/frontend.ogv";
  const run_result r = run_program({"--frontend", "--audio-codec", "opus", "-H", "32000", input, "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_occurrences(r.out, "{\"WARNING\": \"Opus audio is always 48000 Hz: the sample rate asked for "
                                     "(32000 Hz) is ignored.\"}\n"),
            1)
      << r.out;
  const size_t last_progress = r.out.rfind("\"audio_kbps\": ");
  ASSERT_NE(last_progress, std::string::npos) << r.out;
  const int kbps = std::atoi(r.out.c_str() + last_progress + 14);
  EXPECT_GT(kbps, 80) << r.out;
  EXPECT_LT(kbps, 115) << r.out;
  EXPECT_NE(r.out.find("{\"result\": \"ok\", \"output\": \"" + out + "\""), std::string::npos) << r.out;
}

TEST(OpusOptions, RefusedValues) {
  const std::string input = mpeg4_pcm_avi();
  const std::string out = test_dir() + "/refused.ogv";
  run_result r = run_program({"--audio-codec", "mp3", input, "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Invalid value `mp3' for --audio-codec: use vorbis or opus."), std::string::npos) << r.err;
  r = run_program({"--audio-codec", "opus", "-A", "700", input, "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("The Opus bit rate must be 6 to 510 kb/s for 2 channels, not 700."), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// The bit rate follows -A, and -a by its rule: quality 10 is 2.5 times the
// default (240 kbit/s for stereo), -2 half of it (48).
TEST(OpusOptions, BitRateFollowsTheOptions) {
  const std::string input = make_fixture(
      "opus_noise.wav", {"-f", "lavfi", "-i", "anoisesrc=color=pink:sample_rate=48000:duration=4", "-ac", "2",
                         "-c:a", "pcm_s16le"});
  struct rate_case {
    std::vector<std::string> options;
    double kbps;
  };
  for (const rate_case &r : {rate_case{{"-A", "32"}, 32}, rate_case{{"-a", "10"}, 240}, rate_case{{"-a", "-2"}, 48},
                             rate_case{{}, 96}}) {
    SCOPED_TRACE(testing::PrintToString(r.options));
    converted c = convert_ok(with(with(OPUS, r.options), {input}));
    const uint32_t opus = serial_of_kind(c.out.file, "opus");
    size_t bytes = 0;
    const auto &packets = c.out.file.packets.at(opus);
    for (size_t k = 2; k < packets.size(); k++) bytes += packets[k].data.size();
    const double kbps = static_cast<double>(bytes) * 8 / 4.0 / 1000.0;
    // Opus's own variable rate comes within a quarter of the target on noise.
    EXPECT_NEAR(kbps, r.kbps, r.kbps * 0.25);
  }
}

struct naming_case {
  const char *name;
  std::vector<std::string> options;
  bool with_subtitles;
  const char *extension;
  bool skeleton;
  bool named_by_hand = false;  // -o NAME with the extension, not a derived name
};

void PrintTo(const naming_case &c, std::ostream *os) { *os << c.name; }

class OpusNames : public testing::TestWithParam<naming_case> {};

// Without -o: Opus alone is a .opus file holding the Opus stream alone;
// subtitles or a Skeleton asked for make it .oga, video .ogv. A .opus name
// given with -o holds the Opus stream alone too (as the batch tool names its
// outputs so); another name keeps the Skeleton.
TEST_P(OpusNames, DerivedNameFollowsWhatTheFileHolds) {
  const naming_case &c = GetParam();
  const std::string dir = test_dir();
  const std::string input = dir + "/clip.mkv";
  std::filesystem::copy_file(mpeg4_pcm_avi(), dir + "/clip.avi");
  ASSERT_EQ(run_command({"ffmpeg", "-v", "error", "-i", dir + "/clip.avi", "-c", "copy", input}).status, 0);
  std::vector<std::string> args = with(OPUS, c.options);
  if (c.with_subtitles) {
    write_file(dir + "/clip.srt", "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n");
    args.insert(args.end(), {"--subtitles", dir + "/clip.srt"});
  }
  const std::string out = dir + "/clip" + c.extension;
  if (c.named_by_hand) args.insert(args.end(), {"-o", out});
  args.push_back(input);
  const run_result r = run_program(args);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(std::filesystem::exists(out)) << r.err;
  std::string report;
  EXPECT_TRUE(oggz_validate(out, &report)) << report;
  const ogg_file file = read_ogg_file(out);
  ASSERT_TRUE(file.ok) << file.error;
  EXPECT_EQ(serial_of_kind(file, "skeleton") != 0, c.skeleton);
  EXPECT_NE(serial_of_kind(file, "opus"), 0u);
  if (std::string(c.extension) == ".opus") {
    EXPECT_EQ(file.packets.size(), 1u) << "a .opus file holds the Opus stream alone";
    std::string log;
    EXPECT_GT(gstreamer_opus_samples(out, log), 0) << log;
  }
  expect_decodes_silently(out);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OpusNames,
    testing::Values(naming_case{"OpusAlone", {"--novideo"}, false, ".opus", false},
                    naming_case{"OpusAloneWithoutSkeleton", {"--novideo", "--no-skeleton"}, false, ".opus", false},
                    naming_case{"SkeletonAskedFor", {"--novideo", "--skeleton"}, false, ".oga", true},
                    naming_case{"SeekIndexAskedFor", {"--novideo", "--seek-index"}, false, ".oga", true},
                    naming_case{"WithSubtitles", {"--novideo"}, true, ".oga", true},
                    naming_case{"WithVideo", {}, false, ".ogv", true},
                    naming_case{"OpusAloneNamedByHand", {"--novideo"}, false, ".opus", false, true},
                    naming_case{"OpusAloneNamedOgaByHand", {"--novideo"}, false, ".oga", true, true}),
    [](const testing::TestParamInfo<naming_case> &info) { return std::string(info.param.name); });

}  // namespace
