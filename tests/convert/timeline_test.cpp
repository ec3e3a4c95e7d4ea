// Picture and sound stay together: inputs with a flash and a beep at every
// whole second, converted and decoded back with ffmpeg, must show each marker
// at its input time on one time line (0 = the start of the input as a player
// shows it, minus the start time), whatever the container, the streams' start
// offsets, the start and end times or the output frame rate.

#include <cmath>
#include <filesystem>

#include "convert_fixtures.h"
#include "markers.h"

namespace {

// A white picture for 0.2 s (several pictures at any rate) and a 20 ms beep at
// every whole second of the source but the third, so that a cut at the wrong
// instant shows.
constexpr const char *FLASH_FILTER =
    "drawbox=x=0:y=0:w=64:h=48:color=white:t=fill:"
    "enable='lt(mod(t+0.001,1),0.2)*(1-eq(floor(t+0.001),3))'";
std::string flash_source(const std::string &seconds, const std::string &rate = "25") {
  return "color=black:size=64x48:rate=" + rate + ":duration=" + seconds + "," + FLASH_FILTER;
}
std::string beep_source(const std::string &seconds) {
  return "aevalsrc='0.8*sin(2*PI*1000*t)*lt(mod(t,1),0.02)*(1-eq(floor(t),3))':s=44100:d=" +
         seconds;
}

// The marker clip (6 s) in the given codecs and container.
std::string marker_clip(const std::string &name, const std::vector<std::string> &output) {
  std::vector<std::string> args{"-f", "lavfi", "-i", flash_source("6"), "-f", "lavfi", "-i", beep_source("6")};
  args.insert(args.end(), output.begin(), output.end());
  return make_fixture(name, args);
}

std::string h264_aac_mkv() {
  return marker_clip("timeline_h264_aac.mkv", {"-c:v", "libx264", "-c:a", "aac", "-f", "matroska"});
}

// Every marker of the input between start and end (seconds on the input's time
// line) is in the output at its time minus start, within tolerance, and the
// output has no other; the sound's offset from the picture is the input's.
constexpr double TOLERANCE = 0.025;
constexpr double EDGE = 0.1;  // markers this close to the end may be cut off

void expect_markers_moved(const std::vector<double> &input, double shift, double length,
                          const std::vector<double> &output, const char *what, double &mean_error) {
  std::vector<double> expected;
  for (double t : input)
    if (t - shift >= -TOLERANCE && t - shift < length - EDGE) expected.push_back(t - shift);
  std::vector<double> found;
  for (double t : output)
    if (t < length - EDGE) found.push_back(t);
  ASSERT_EQ(found.size(), expected.size()) << what << ": " << testing::PrintToString(found)
                                           << " expected " << testing::PrintToString(expected);
  ASSERT_FALSE(found.empty()) << what;
  double sum = 0.0;
  for (size_t i = 0; i < found.size(); i++) {
    EXPECT_NEAR(found[i], expected[i], TOLERANCE) << what << " " << i;
    sum += found[i] - expected[i];
  }
  mean_error = sum / static_cast<double>(found.size());
}

void expect_same_time_line(const marker_times &in, const marker_times &out, double start_time,
                           double length) {
  const double shift = in.start + start_time;
  double flash_error = 0.0, beep_error = 0.0;
  expect_markers_moved(in.flashes, shift, length, out.flashes, "flashes", flash_error);
  expect_markers_moved(in.beeps, shift, length, out.beeps, "beeps", beep_error);
  EXPECT_NEAR(beep_error - flash_error, 0.0, TOLERANCE) << "beep minus flash differs from the input's";
}

void expect_decodes_silently(const std::string &path) {
  run_result r = run_command({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

struct timeline_case {
  const char *name;
  std::string (*input)();
  std::vector<std::string> options;
  double length;  // seconds of input on its time line
};

std::string audio_late_mkv() {
  return make_fixture("timeline_audio_late.mkv",
                      {"-f", "lavfi", "-i", flash_source("6"), "-itsoffset", "1.5", "-f", "lavfi",
                       "-i", beep_source("6"), "-c:v", "libx264", "-c:a", "aac", "-f", "matroska"});
}

std::string video_late_mkv() {
  // The pictures begin half a second into the source, so that the first one,
  // held until the video starts, is dark.
  return make_fixture("timeline_video_late.mkv",
                      {"-itsoffset", "1", "-f", "lavfi", "-i",
                       flash_source("6.5") + ",trim=start=0.5,setpts=PTS-STARTPTS", "-f", "lavfi",
                       "-i", beep_source("6"), "-c:v", "libx264", "-c:a", "aac", "-f", "matroska"});
}

// Transport streams are not indexed: a seek lands on any picture, and decoding
// goes on from the next keyframe. Every picture is one here, so that the start
// time is seen to the picture.
std::string transport_stream() {
  return marker_clip("timeline_h264_aac_intra.ts",
                     {"-c:v", "libx264", "-g", "1", "-c:a", "aac", "-f", "mpegts"});
}

std::string late_transport_stream() {
  return marker_clip("timeline_intra_at_1000.ts", {"-c:v", "libx264", "-g", "1", "-c:a", "aac",
                                             "-output_ts_offset", "1000", "-f", "mpegts"});
}

std::string mpeg4_mp3_avi() {
  return marker_clip("timeline_mpeg4_mp3.avi",
                     {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "libmp3lame", "-f", "avi"});
}

void PrintTo(const timeline_case &c, std::ostream *os) { *os << c.name; }

// Pictures and sound both from 0 (no encoder priming), the pictures on whole
// seconds, where every output rate has a frame.
std::string h264_pcm_mkv() {
  return marker_clip("timeline_h264_pcm.mkv",
                     {"-c:v", "libx264", "-c:a", "pcm_s16le", "-f", "matroska"});
}

std::string ntsc_h264_pcm_mkv() {
  return make_fixture("timeline_ntsc_h264_pcm.mkv",
                      {"-f", "lavfi", "-i", flash_source("6", "30000/1001"), "-f", "lavfi", "-i",
                       beep_source("6"), "-c:v", "libx264", "-c:a", "pcm_s16le", "-f", "matroska"});
}

class Timeline : public testing::TestWithParam<timeline_case> {};

TEST_P(Timeline, MarkersKeepTheirTimes) {
  const timeline_case &c = GetParam();
  std::string input = c.input();
  marker_times in = measure_markers(input);
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "-s 2 -e 5" : "whole input");
    std::vector<std::string> args = c.options;
    if (cut) args.insert(args.end(), {"-s", "2", "-e", "5"});
    args.push_back(input);
    std::string dir = test_dir() + (cut ? "/cut" : "/whole");
    std::filesystem::create_directories(dir);
    converted out = convert_ok(args, 0, dir);
    expect_decodes_silently(out.path);
    marker_times seen = measure_markers(out.path);
    EXPECT_NEAR(seen.start, 0.0, 1e-6);
    expect_same_time_line(in, seen, cut ? 2.0 : 0.0, cut ? 3.0 : c.length);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Timeline,
    testing::Values(timeline_case{"H264AacMkv", h264_aac_mkv, {}, 6.0},
                    timeline_case{"AudioStartsLate", audio_late_mkv, {}, 7.5},
                    timeline_case{"VideoStartsLate", video_late_mkv, {}, 7.0},
                    timeline_case{"TransportStream", transport_stream, {}, 6.0},
                    timeline_case{"TransportStreamAt1000s", late_transport_stream, {}, 6.0},
                    timeline_case{"Mpeg4Mp3Avi", mpeg4_mp3_avi, {}, 6.0},
                    timeline_case{"Rate12", h264_pcm_mkv, {"-F", "12"}, 6.0},
                    timeline_case{"Rate15", h264_pcm_mkv, {"-F", "15"}, 6.0},
                    timeline_case{"Rate23976", h264_pcm_mkv, {"-F", "24000:1001"}, 6.0},
                    timeline_case{"Rate50", h264_pcm_mkv, {"-F", "50"}, 6.0},
                    timeline_case{"Rate25From2997", ntsc_h264_pcm_mkv, {"-F", "25"}, 6.0},
                    // Opus: the first sample after the pre-skip at time 0.
                    timeline_case{"OpusH264AacMkv", h264_aac_mkv, {"--audio-codec", "opus"}, 6.0},
                    timeline_case{"OpusAudioStartsLate", audio_late_mkv, {"--audio-codec", "opus"}, 7.5},
                    timeline_case{"OpusAudioStartsLateOneEncoder", audio_late_mkv,
                                  {"--audio-codec", "opus", "--threads", "1"}, 7.5},
                    timeline_case{"OpusVideoStartsLate", video_late_mkv, {"--audio-codec", "opus"}, 7.0},
                    timeline_case{"OpusTransportStream", transport_stream, {"--audio-codec", "opus"}, 6.0}),
    [](const testing::TestParamInfo<timeline_case> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// 25 pictures a second with a one-second gap (75 pictures in 4 s): the input
// runs at its real base rate, 25, and the gap is filled with repeats.
TEST(TimelineRate, VariableRateInputRunsAtItsBaseRate) {
  for (const char *format : {"mp4", "matroska"}) {
    SCOPED_TRACE(format);
    std::string input = make_fixture(
        std::string("timeline_gap.") + (format[0] == 'm' && format[1] == 'p' ? "mp4" : "mkv"),
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "4", "-vf",
         "select='not(between(t,1,1.99))'", "-fps_mode", "passthrough", "-c:v", "mpeg4", "-f",
         format});
    ASSERT_EQ(ffprobe_count_frames(input), 75);
    std::string dir = test_dir() + "/" + format;
    std::filesystem::create_directories(dir);
    converted c = convert_ok({input}, 0, dir);
    EXPECT_EQ(c.out.theora.fps_numerator, 25u);
    EXPECT_EQ(c.out.theora.fps_denominator, 1u);
    EXPECT_EQ(c.out.theora_data_packets, 100);
    expect_decodes_silently(c.path);
  }
}

std::string marker_ts(const std::string &name, const std::string &offset) {
  return make_fixture(name, {"-f", "lavfi", "-i", flash_source("2"), "-f", "lavfi", "-i",
                             beep_source("2"), "-c:v", "libx264", "-c:a", "aac",
                             "-output_ts_offset", offset, "-f", "mpegts"});
}

// Two recordings joined with cat, the second's timestamps three hours later:
// one warning, and the time line goes on after the jump with the sound in step.
TEST(TimelineJump, JoinedTransportStreamsStayTogether) {
  std::string first = marker_ts("timeline_part1.ts", "0");
  std::string second = marker_ts("timeline_part2.ts", "10800");
  std::string dir = test_dir();
  std::string joined = dir + "/joined.ts";
  write_file(joined, read_file(first) + read_file(second));
  converted c = convert_ok({joined}, 0, dir);
  EXPECT_EQ(count_occurrences(c.run.err, "timestamp jump of"), 1) << c.run.err;
  EXPECT_NE(c.run.err.find("WARNING - timestamp jump of 1079"), std::string::npos) << c.run.err;
  EXPECT_NE(c.run.err.find(" s in the input; continuing the time line after it.\n"), std::string::npos);
  expect_decodes_silently(c.path);
  // The two parts' 4 s, with a pause of about a tenth of a second at the join.
  EXPECT_NEAR(c.out.theora_data_packets, 103, 3);
  EXPECT_NEAR(static_cast<double>(c.out.vorbis_samples) / 44100, 4.1, 0.1);
  double duration = probed_number({"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                   "-of", "csv=p=0", c.path});
  EXPECT_NEAR(duration, 4.1, 0.1);

  marker_times in = measure_markers(first);
  ASSERT_EQ(in.flashes.size(), 2u);
  ASSERT_EQ(in.beeps.size(), 2u);
  const double offset = in.beeps[0] - in.flashes[0];
  marker_times out = measure_markers(c.path);
  ASSERT_EQ(out.flashes.size(), 4u) << testing::PrintToString(out.flashes);
  ASSERT_EQ(out.beeps.size(), 4u) << testing::PrintToString(out.beeps);
  for (size_t i = 0; i < 4; i++) {
    // The second part follows the first after the pause.
    EXPECT_NEAR(out.flashes[i], in.flashes[i % 2] - in.start + (i / 2) * 2.1, 0.05) << i;
    EXPECT_NEAR(out.beeps[i] - out.flashes[i], offset, TOLERANCE) << i;
  }
}

// Sound whose timestamps begin far (more than the jump limit) after the
// pictures' is a jump too, not hours of silence.
TEST(TimelineJump, SoundFarAfterThePicturesIsNotWaitedFor) {
  std::string input = make_fixture(
      "timeline_sound_10s_late.mkv",
      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-itsoffset", "10", "-f",
       "lavfi", "-i", "sine=d=2", "-c:v", "mpeg4", "-c:a", "aac", "-f", "matroska"});
  converted c = convert_ok({input});
  EXPECT_EQ(count_occurrences(c.run.err, "timestamp jump of"), 1) << c.run.err;
  EXPECT_EQ(c.out.theora_data_packets, 50);
  EXPECT_NEAR(static_cast<double>(c.out.vorbis_samples) / 44100, 2.0, 0.1);
  expect_decodes_silently(c.path);

  // A cut of it is that conversion cut: the sound, taken back to the start of
  // the time line, ends with the pictures, whether the input seeks to the
  // start time (where the first timestamps measure no jump) or is read through
  // a pipe from its beginning.
  for (bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "through a pipe" : "seeking");
    const std::string path = test_dir() + "/cut.ogv";
    run_result r = run_program({"-s", "1", piped ? "-" : input, "-o", path}, piped ? input : "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_occurrences(r.err, "timestamp jump of"), 1) << r.err;
    conversion_output out = read_conversion_output(path);
    EXPECT_EQ(out.theora_data_packets, 25);
    EXPECT_NEAR(static_cast<double>(out.vorbis_samples) / 44100, 1.0, 0.05);
  }
}

}  // namespace

namespace {

// Repeats cost no encode: apart from one encoded picture per keyframe
// interval, they are empty packets.
TEST(TimelineRepeats, RepeatsAreEmptyPackets) {
  std::string input = video_fixture("convert_1fps.avi", "1", "3");
  converted c = convert_ok({"-F", "100", input});
  ASSERT_EQ(c.out.theora_data_packets, 300);
  int encoded = 0;
  for (const auto &[serial, packets] : c.out.file.packets) {
    if (ogg_stream_kind(c.out.file, serial) != "theora") continue;
    for (size_t i = 3; i < packets.size(); i++) encoded += !packets[i].data.empty();
  }
  // 3 pictures of 100 frames each: a full encode where each picture starts,
  // and at most one more per keyframe interval (or segment) of 64 frames.
  EXPECT_GE(encoded, 3);
  EXPECT_LE(encoded, 3 + (300 + 63) / 64);
}

}  // namespace
