// Damaged inputs as a user meets them: a Matroska file cut inside a cluster
// with a run of 0xff bytes in it, a transport stream whose timestamps jump by
// about their wrap period and back, an MP4 whose video never decodes. The
// default (segment encoders) does what one encoder does; the wrapped stream
// ends at once and stops within a second of a signal.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fault_fixtures.h"
#include "piped_run.h"
#include "run/staged_output.h"
#include "stream_damage.h"

namespace {

// --- Damaged Matroska -----------------------------------------------------

std::string h264_mkv() {
  return make_fixture("faults_h264.mkv",
                      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "6", "-c:v", "libx264",
                       "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
                       "-shortest"});
}

std::string mpeg4_vorbis_mkv() {
  return make_fixture("faults_mpeg4.mkv",
                      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "6", "-c:v", "mpeg4", "-q:v",
                       "4", "-g", "25", "-c:a", "libvorbis", "-shortest"});
}

struct mkv_damage {
  const char *name;
  std::string (*source)();
  void (*damage)(std::vector<uint8_t> &bytes);
};

void PrintTo(const mkv_damage &c, std::ostream *os) { *os << c.name; }

// Track 1 holds the pictures, track 2 the sound.
template <int SOUND_BLOCK, int PICTURE_BLOCK>
void break_sound_and_picture(std::vector<uint8_t> &d) {
  // A sound block whose lacing cannot be parsed: the demuxer gives up the
  // rest of its cluster, which a reader of the video alone would still see;
  // a damaged picture, which sends a worker to read the input as the pass did.
  EXPECT_TRUE(break_simple_block(d, 2, SOUND_BLOCK));
  EXPECT_TRUE(damage_simple_block(d, 1, PICTURE_BLOCK));
  cut_with_ones(d, 0.9, 0.0, 0);
}

const mkv_damage mkv_damages[] = {
    {"broken_sound_block_and_picture", h264_mkv, break_sound_and_picture<20, 30>},
    {"cut_with_ones", h264_mkv, [](std::vector<uint8_t> &d) { cut_with_ones(d, 0.7, 0.35, 2000); }},
    // Kept aside: other places, other codecs.
    {"broken_sound_block_and_later_picture", h264_mkv, break_sound_and_picture<60, 100>},
    {"cut_with_ones_early", h264_mkv, [](std::vector<uint8_t> &d) { cut_with_ones(d, 0.6, 0.15, 300); }},
    {"cut_with_ones_mpeg4", mpeg4_vorbis_mkv, [](std::vector<uint8_t> &d) { cut_with_ones(d, 0.8, 0.45, 3000); }},
};

class DamagedMatroska : public ::testing::TestWithParam<mkv_damage> {};

TEST_P(DamagedMatroska, DefaultConvertsWhatOneEncoderDoes) {
  const std::string dir = test_dir();
  const std::string input = dir + "/damaged.mkv";
  std::vector<uint8_t> bytes = bytes_of(read_file(GetParam().source()));
  GetParam().damage(bytes);
  write_file(input, text_of(bytes));
  const run_result one = run_program({"--threads", "1", "-K", "16", input, "-o", dir + "/one.ogv"});
  const run_result parallel = run_program({"-K", "16", input, "-o", dir + "/default.ogv"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(parallel.status, 0) << parallel.err;
  expect_plays_to_the_end(dir + "/default.ogv");
  const long long frames = theora_frames(read_ogg_file(dir + "/one.ogv"));
  EXPECT_GT(frames, 25);
  EXPECT_EQ(theora_frames(read_ogg_file(dir + "/default.ogv")), frames);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedMatroska, ::testing::ValuesIn(mkv_damages),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Wrapped transport stream ---------------------------------------------

constexpr double WRAP_SECONDS = static_cast<double>(TS_WRAP) / TS_CLOCK;
// What a mutated stream showed: the timestamps ran 101.7 s short of a wrap ahead.
constexpr double NEAR_WRAP = 95342.0;

std::string eight_second_ts() {
  return make_fixture("faults_8s.ts",
                      {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "8", "-c:v", "mpeg2video",
                       "-q:v", "4", "-g", "25", "-c:a", "mp2", "-shortest", "-f", "mpegts"});
}

struct ts_jump {
  const char *name;
  void (*patch)(std::vector<uint8_t> &bytes);
};

void PrintTo(const ts_jump &c, std::ostream *os) { *os << c.name; }

const ts_jump ts_jumps[] = {
    // The pictures jump ahead and back before the sound does the same.
    {"pictures_then_sound",
     [](std::vector<uint8_t> &d) {
       EXPECT_GT(move_pes_timestamps(d, pes_streams::video, 3.0, 3.5, NEAR_WRAP), 0);
       EXPECT_GT(move_pes_timestamps(d, pes_streams::audio, 3.6, 5.0, NEAR_WRAP), 0);
     }},
    // Kept aside: both together, the sound alone, backwards first, a whole wrap.
    {"both_together",
     [](std::vector<uint8_t> &d) { EXPECT_GT(move_pes_timestamps(d, pes_streams::both, 3.0, 5.0, NEAR_WRAP), 0); }},
    {"sound_alone",
     [](std::vector<uint8_t> &d) { EXPECT_GT(move_pes_timestamps(d, pes_streams::audio, 3.0, 5.0, NEAR_WRAP), 0); }},
    {"sound_then_pictures_backwards",
     [](std::vector<uint8_t> &d) {
       EXPECT_GT(move_pes_timestamps(d, pes_streams::audio, 2.0, 2.6, -NEAR_WRAP), 0);
       EXPECT_GT(move_pes_timestamps(d, pes_streams::video, 2.8, 4.0, -NEAR_WRAP), 0);
     }},
    {"whole_wrap",
     [](std::vector<uint8_t> &d) {
       EXPECT_GT(move_pes_timestamps(d, pes_streams::both, 3.0, 5.0, WRAP_SECONDS - 0.5), 0);
     }},
};

class WrappedTransportStream : public ::testing::TestWithParam<ts_jump> {};

std::string patched_ts(const std::string &dir, const ts_jump &jump) {
  std::vector<uint8_t> bytes = bytes_of(read_file(eight_second_ts()));
  jump.patch(bytes);
  const std::string path = dir + "/jumps.ts";
  write_file(path, text_of(bytes));
  return path;
}

// Ends at once (a day of silence would take minutes), with both tracks about
// as long as the input, ending together; with Vorbis (the input's 44.1 kHz)
// and with Opus (48 kHz).
TEST_P(WrappedTransportStream, EndsSoonWithTheInputsLength) {
  const std::string dir = test_dir();
  const std::string input = patched_ts(dir, GetParam()), out = dir + "/out.ogv";
  const struct {
    const char *codec;
    int sample_rate;
  } codecs[] = {{"vorbis", 44100}, {"opus", 48000}};
  for (const auto &codec : codecs) {
    for (const char *threads : {"1", "0"}) {
      SCOPED_TRACE(std::string(codec.codec) + " --threads " + threads);
      const run_result r = run_command({"timeout", "-s", "KILL", "60", BRINDLECASTER_BIN, "--audio-codec",
                                        codec.codec, "--threads", threads, input, "-o", out});
      ASSERT_EQ(r.status, 0) << r.err;
      expect_plays_to_the_end(out);
      const double video = static_cast<double>(theora_frames(read_ogg_file(out))) / 25;
      const double sound = decoded_sound_seconds(out, codec.sample_rate);
      EXPECT_NEAR(video, 8.0, 1.0);
      EXPECT_NEAR(sound, 8.0, 1.0);
      EXPECT_NEAR(video, sound, 0.5);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jumps, WrappedTransportStream, ::testing::ValuesIn(ts_jumps),
                         [](const auto &info) { return std::string(info.param.name); });

// A signal at any moment of the run is honoured within a second.
TEST(WrappedTransportStreamSignal, StopsWithinASecond) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string dir = test_dir();
  const std::string input = patched_ts(dir, ts_jumps[0]);
  for (const int delay_ms : {0, 50, 150, 300}) {
    SCOPED_TRACE("signal " + std::to_string(delay_ms) + " ms after the input was opened");
    piped_run run({"--frontend", input, "-o", dir + "/out.ogv"});
    ASSERT_TRUE(run.started());
    wait_until_open(run.pid(), input);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const auto signalled = std::chrono::steady_clock::now();
    kill(run.pid(), SIGTERM);
    const std::string lines = run.rest();
    const int status = run.wait_status();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_LT(seconds, 1.0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_LE(WEXITSTATUS(status), 1);
    // What was converted is kept beside the output (stopped before anything
    // was, there is none).
    const std::string kept = partial_output_name(dir + "/out.ogv");
    if (std::filesystem::exists(kept)) expect_plays_to_the_end(kept);
    std::filesystem::remove(kept);
  }
}

// --- Video that never decodes ---------------------------------------------

// Every byte of every video packet replaced: not one picture decodes.
std::string undecodable_video_mp4() {
  return make_fixture("faults_undecodable_video.mp4",
                      {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "3", "-c:v", "libx264",
                       "-preset", "ultrafast", "-bsf:v", "noise=amount=1", "-c:a", "aac",
                       "-shortest"});
}

TEST(UndecodableVideo, FailsWithAClearMessage) {
  const std::string dir = test_dir();
  for (const char *threads : {"1", "0"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    const std::string lines = dir + "/lines";
    const run_result r = run_program({"--threads", threads, "--frontendfile", lines,
                                      undecodable_video_mp4(), "-o", dir + "/out.ogv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The video stream gave no picture: it cannot be decoded. Convert the "
                         "sound alone with --novideo.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(last_line_of(read_file(lines)).rfind("{\"result\": \"failed\"", 0), 0u);
  }
  // As it says: the sound alone converts.
  const run_result sound = run_program({"--novideo", undecodable_video_mp4(), "-o", dir + "/sound.ogv"});
  EXPECT_EQ(sound.status, 0) << sound.err;
  EXPECT_NEAR(decoded_sound_seconds(dir + "/sound.ogv", 44100), 3.0, 0.1);
}

}  // namespace
