// Cuts with a start and an end time, judged as a viewer would: the output,
// decoded by ffmpeg, shows from its first frame the picture that the source
// shows at the start time, every picture once, and the sound cut at the same
// instant, on the containers and codecs people bring every day (transport
// and program streams that land anywhere on a seek, open GOPs, B-frames, a
// keyframe every ten seconds, start times on a half frame).

#include <sstream>

#include "convert_fixtures.h"
#include "markers.h"
#include "parallel/parallel_choice.h"

namespace {

struct cut_input {
  const char *name;
  std::string (*make)();
};

void PrintTo(const cut_input &c, std::ostream *os) { *os << c.name; }

constexpr double TOLERANCE = 0.025;
constexpr double CLIP = 5.0;

// The markers of the source in [start, start + CLIP) on its own time line (0 =
// the container's start), moved to the output's.
std::vector<double> markers_in_clip(const std::vector<double> &source, double container_start, double start) {
  std::vector<double> moved;
  for (double t : source) {
    const double out = t - container_start - start;
    if (out >= -1e-6 && out < CLIP - 1e-6) moved.push_back(out);
  }
  return moved;
}

void expect_markers_at(const std::vector<double> &found, const std::vector<double> &expected,
                       const char *what) {
  ASSERT_EQ(found.size(), expected.size())
      << what << ": " << testing::PrintToString(found) << " expected " << testing::PrintToString(expected);
  for (size_t i = 0; i < found.size(); i++) EXPECT_NEAR(found[i], expected[i], TOLERANCE) << what << " " << i;
}

std::string seconds(double t) {
  std::ostringstream text;
  text << t;
  return text.str();
}

// Without --threads the video is encoded in segments wherever there is more
// than one core.
std::vector<std::vector<std::string>> both_modes() { return {{}, {"--threads", "1"}}; }

class Cut : public testing::TestWithParam<cut_input> {};

TEST_P(Cut, ShowsTheSourceFromTheStartTime) {
  const std::string input = GetParam().make();
  const marker_times in = measure_markers(input);
  ASSERT_EQ(in.flashes.size(), 12u) << testing::PrintToString(in.flashes);
  ASSERT_EQ(in.beeps.size(), 12u) << testing::PrintToString(in.beeps);
  // Measured after the first second, which no cut here shows (ffmpeg's AVI
  // muxer holds the first picture two frames).
  const double input_offset = in.beeps[1] - in.flashes[1];
  for (double start : {2.0, 1.1, 3.3}) {
    for (const std::vector<std::string> &mode : both_modes()) {
      SCOPED_TRACE("-s " + seconds(start) + (mode.empty() ? "" : " --threads 1"));
      std::vector<std::string> args{"-s", seconds(start), "-e", seconds(start + CLIP)};
      args.insert(args.end(), mode.begin(), mode.end());
      args.push_back(input);
      converted c = convert_ok(args);
      if (mode.empty() && usable_cores() > 1)
        EXPECT_EQ(c.run.err.find("Using one video encoder"), std::string::npos) << c.run.err;
      EXPECT_EQ(count_occurrences(c.run.err, "timestamp jump"), 0) << c.run.err;
      EXPECT_NEAR(c.out.theora_data_packets, 125, 1);
      const marker_times out = measure_markers(c.path);
      const std::vector<double> flashes = markers_in_clip(in.flashes, in.start, start);
      const std::vector<double> beeps = markers_in_clip(in.beeps, in.start, start);
      expect_markers_at(out.flashes, flashes, "flashes");
      expect_markers_at(out.beeps, beeps, "beeps");
      if (out.flashes.size() != out.beeps.size()) continue;
      for (size_t i = 0; i < out.flashes.size(); i++)
        EXPECT_NEAR(out.beeps[i] - out.flashes[i], input_offset, TOLERANCE) << "beep minus flash " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, Cut,
    testing::Values(cut_input{"H264BFramesTransportStream", h264_transport_stream},
                    cut_input{"Mpeg2OpenGopTransportStream", mpeg2_transport_stream},
                    cut_input{"Mpeg2OpenGopProgramStream", mpeg2_program_stream},
                    cut_input{"Mpeg4Mp3Avi", mpeg4_mp3_avi}, cut_input{"H264Mp4", h264_mp4}),
    [](const testing::TestParamInfo<cut_input> &info) { return std::string(info.param.name); });

// A raw H.264 stream carries no timestamps, and its seek fails after reading
// on to its end: it is read from its beginning, and the pictures before the
// start are counted out at its rate.
TEST(CutRawStream, ShowsTheSourceFromTheStartTime) {
  const std::string input = h264_raw_stream();
  const marker_times in = measure_markers(input, false);
  ASSERT_EQ(in.flashes.size(), 12u) << testing::PrintToString(in.flashes);
  for (double start : {2.0, 1.1, 3.3}) {
    SCOPED_TRACE("-s " + seconds(start));
    converted c = convert_ok({"-s", seconds(start), "-e", seconds(start + CLIP), input});
    EXPECT_NEAR(c.out.theora_data_packets, 125, 1);
    expect_markers_at(measure_markers(c.path, false).flashes, markers_in_clip(in.flashes, in.start, start),
                      "flashes");
  }
}

// A moving test picture: every source picture differs from the one before.
std::string moving_input(const std::string &name, const std::vector<std::string> &output) {
  std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=12"};
  args.insert(args.end(), output.begin(), output.end());
  return make_fixture(name, args);
}

std::string moving_mp4() { return moving_input("cut_moving.mp4", {"-c:v", "libx264", "-f", "mp4"}); }
std::string moving_avi() { return moving_input("cut_moving.avi", {"-c:v", "mpeg4", "-q:v", "3", "-f", "avi"}); }
std::string moving_ts() {
  return moving_input("cut_moving.ts", {"-c:v", "libx264", "-bf", "3", "-f", "mpegts"});
}

// The output decoded at its own rate (a repeat shows the picture before again):
// one MD5 per frame.
std::vector<std::string> frame_digests(const std::string &path) {
  run_result r = run_command({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-vf", "fps=25", "-f",
                              "framemd5", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> digests;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    digests.push_back(line.substr(line.rfind(',') + 1));
  }
  return digests;
}

class CutMoving : public testing::TestWithParam<cut_input> {};

TEST_P(CutMoving, EveryFrameShowsAnotherPicture) {
  const std::string input = GetParam().make();
  struct clip {
    double start, end;
    int frames;
  };
  for (clip cut : {clip{3.3, 9.7, 160}, clip{1.1, 6.1, 125}}) {
    for (const std::vector<std::string> &mode : both_modes()) {
      SCOPED_TRACE("-s " + seconds(cut.start) + " -e " + seconds(cut.end) +
                   (mode.empty() ? "" : " --threads 1"));
      std::vector<std::string> args{"-s", seconds(cut.start), "-e", seconds(cut.end)};
      args.insert(args.end(), mode.begin(), mode.end());
      args.push_back(input);
      converted c = convert_ok(args);
      EXPECT_EQ(c.out.theora_data_packets, cut.frames);
      const std::vector<std::string> digests = frame_digests(c.path);
      EXPECT_EQ(static_cast<int>(digests.size()), cut.frames);
      for (size_t i = 1; i < digests.size(); i++)
        EXPECT_NE(digests[i], digests[i - 1]) << "frame " << i << " repeats the one before";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, CutMoving,
                         testing::Values(cut_input{"H264Mp4", moving_mp4}, cut_input{"Mpeg4Avi", moving_avi},
                                         cut_input{"H264BFramesTransportStream", moving_ts}),
                         [](const testing::TestParamInfo<cut_input> &info) { return std::string(info.param.name); });

}  // namespace
