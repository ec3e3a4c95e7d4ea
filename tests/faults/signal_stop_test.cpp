// One stop rule for every track: a signal during a conversion ends the video
// at the last frame encoded without a gap and the sound at that frame's end,
// with the default segment encoders as with one encoder, and the file is
// complete (end pages, Skeleton and index rewritten). Judged by what ffmpeg
// and GStreamer decode.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fault_fixtures.h"
#include "kate_track.h"
#include "piped_run.h"
#include "run/staged_output.h"

namespace {

constexpr int RATE = 25;
constexpr int SAMPLE_RATE = 44100;

// Samples of sound GStreamer decodes from the file (mono, 16 bits).
long long gstreamer_sound_samples(const std::string &path, const std::string &decoder) {
  const std::string raw = path + ".pcm";
  const run_result r = run_command({"gst-launch-1.0", "-q", "filesrc", "location=" + path, "!",
                                    "oggdemux", "!", decoder, "!", "audioconvert", "!",
                                    "audio/x-raw,format=S16LE,channels=1", "!", "filesink",
                                    "location=" + raw});
  if (r.status != 0) return -1;
  return static_cast<long long>(read_file(raw).size() / 2);
}

// Where the sound track ends: its last granule position, less Opus's pre-skip.
int64_t sound_end_sample(const ogg_file &file) {
  for (const char *kind : {"vorbis", "opus"}) {
    const uint32_t serial = serial_of_kind(file, kind);
    if (!serial) continue;
    int64_t granule = -1;
    for (const ogg_page_view *page : file.pages_of(serial))
      if (page->granulepos >= 0) granule = page->granulepos;
    const int64_t pre_skip = std::string(kind) == "opus" ? read_le16(file.packets.at(serial).at(0).data, 10) : 0;
    return granule - pre_skip;
  }
  return -1;
}

struct stop_case {
  const char *name;
  std::vector<std::string> options;
  const char *gstreamer_decoder = "vorbisdec";
  int sample_rate = SAMPLE_RATE;  // of the output's sound (Opus: 48 kHz)
};

void PrintTo(const stop_case &c, std::ostream *os) { *os << c.name; }

class SignalStop : public ::testing::TestWithParam<stop_case> {};

// 1.5 s into the 20 s 720p job (and not before half a second of media is done,
// so that a loaded machine still stops it in the middle of the encoding).
TEST_P(SignalStop, EveryTrackEndsAtTheSameInstant) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string out = test_dir() + "/stopped.ogv";
  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {"--frontend", "--skeleton-version", "3", "--seek-index", long_720p_mp4(), "-o", out});
  const auto started = std::chrono::steady_clock::now();
  piped_run run(args);
  ASSERT_TRUE(run.started());
  std::string line;
  while (!(line = run.next_line()).empty() && progress_position(line) < 0.5) {
  }
  ASSERT_FALSE(line.empty()) << "no progress line";
  std::this_thread::sleep_until(started + std::chrono::milliseconds(1500));
  kill(run.pid(), SIGTERM);
  const std::string rest = run.rest();
  const int status = run.wait_status();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(last_line_of(rest).find("Interrupted by signal"), std::string::npos) << rest;

  // What was converted is kept beside the output.
  const std::string kept = partial_output_name(out);
  std::string report;
  EXPECT_TRUE(oggz_validate(kept, &report)) << report;
  const ogg_file file = read_ogg_file(kept);
  ASSERT_TRUE(file.ok) << file.error;
  const double video_end = static_cast<double>(theora_frames(file)) / RATE;
  ASSERT_GT(video_end, 0.0);
  EXPECT_LT(video_end, 19.0) << "not stopped";
  const double ffmpeg_sound_end = decoded_sound_seconds(kept, GetParam().sample_rate);
  const double gstreamer_sound_end =
      static_cast<double>(gstreamer_sound_samples(kept, GetParam().gstreamer_decoder)) / GetParam().sample_rate;
  EXPECT_NEAR(ffmpeg_sound_end, video_end, 0.1);
  EXPECT_NEAR(gstreamer_sound_end, video_end, 0.1);
  EXPECT_NEAR(static_cast<double>(ffprobe_count_frames(kept)) / RATE, video_end, 0.1);
  // The front-end's last progress line says where the kept file ends, not
  // the input's length.
  double last_position = -1.0;
  std::istringstream rest_lines(rest);
  for (std::string rest_line; std::getline(rest_lines, rest_line);)
    if (progress_position(rest_line) >= 0.0) last_position = progress_position(rest_line);
  EXPECT_NEAR(last_position, video_end, 0.1) << rest;
  EXPECT_EQ(sound_end_sample(file), theora_frames(file) * GetParam().sample_rate / RATE)
      << "the sound ends with the last frame, to the sample";
  // Complete: the Skeleton head knows the file's length, the index has keypoints.
  EXPECT_EQ(skeleton_head_of(file).segment_length, static_cast<int64_t>(file.bytes.size()));
  EXPECT_FALSE(find_skeleton_index(file, serial_of_kind(file, "theora")).keypoints.empty());
}

const stop_case stop_cases[] = {
    {"segment_encoders", {}},
    {"one_encoder", {"--threads", "1"}},
    {"opus_segment_encoders", {"--audio-codec", "opus"}, "opusdec", 48000},
    {"opus_one_encoder", {"--audio-codec", "opus", "--threads", "1"}, "opusdec", 48000},
};

INSTANTIATE_TEST_SUITE_P(Encoders, SignalStop, ::testing::ValuesIn(stop_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Long enough that the pass, which plans sixteen segments ahead, is still
// reading it when the first segment is half encoded.
std::string minute_720p_mp4() {
  return make_fixture("parallel_720p_60s.mp4",
                      {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v", "libx264",
                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// A stop while the pass still reads the input, before any segment has joined
// the stream: the sound must wait for the segments to tell where the video
// ends, not end where the joined video stood at the stop (nowhere yet).
// Signalled ever later until the kept file has pictures.
TEST(SignalStopEarly, SoundEndsWithTheSegmentsNotBeforeThem) {
  const std::string out = test_dir() + "/stopped_early.ogv";
  const std::string kept = partial_output_name(out);
  const std::string input = minute_720p_mp4();
  for (int delay_ms : {300, 600, 1000, 1500, 2500, 4000}) {
    std::filesystem::remove(kept);
    piped_run run({"--threads", "4", input, "-o", out});
    ASSERT_TRUE(run.started());
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(run.pid(), SIGTERM);
    run.rest();
    const int status = run.wait_status();
    // A slow start (a sanitizer's) may take the signal before the program
    // listens for it: too early to tell, so try later.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) continue;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 1);
    if (!std::filesystem::exists(kept)) continue;  // stopped before any picture
    const ogg_file file = read_ogg_file(kept);
    ASSERT_TRUE(file.ok) << file.error;
    if (theora_frames(file) <= 0) continue;
    std::string report;
    EXPECT_TRUE(oggz_validate(kept, &report)) << report;
    const double video_end = static_cast<double>(theora_frames(file)) / RATE;
    EXPECT_LT(video_end, 59.0) << "not stopped";
    EXPECT_NEAR(decoded_sound_seconds(kept, SAMPLE_RATE), video_end, 0.1) << "stopped after " << delay_ms << " ms";
    return;
  }
  GTEST_SKIP() << "no picture was encoded before any of the signals";
}

}  // namespace
