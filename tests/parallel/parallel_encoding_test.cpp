// Parallel video encoding, judged against the one-encoder path by independent
// readers: the same frames showing the same pictures, the sound untouched,
// keyframes where segments start, a valid file that plays to its end, a seek
// index that points at keyframes; and the inputs that keep one encoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

#include "kate_track.h"
#include "ogg_reader.h"
#include "piped_run.h"
#include "test_env.h"

namespace {

// Segments of 16 frames: an input of a few seconds has many.
constexpr int KEYINT = 16;
// Two encodes of one picture agree far better than this; a neighbouring
// picture of these moving test patterns far worse (about 23 dB).
constexpr double SAME_PICTURE_PSNR = 35.0;

std::string h264_aac_mp4() {
  return make_fixture("parallel_h264.mp4",
                      {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "6", "-c:v", "libx264",
                       "-preset", "veryfast", "-bf", "3", "-g", "48", "-pix_fmt", "yuv420p",
                       "-c:a", "aac", "-shortest"});
}

// Seeking in a transport stream is by timestamp, not by keyframe.
std::string mpeg2_ts() {
  return make_fixture("parallel_mpeg2.ts",
                      {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "6", "-c:v", "mpeg2video",
                       "-q:v", "4", "-g", "30", "-c:a", "mp2", "-shortest", "-f", "mpegts"});
}

std::string audio_late_mkv() {
  return make_fixture("parallel_audio_late.mkv",
                      {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=6", "-itsoffset",
                       "1", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4",
                       "-c:v", "mpeg4", "-q:v", "4", "-c:a", "libvorbis", "-f", "matroska"});
}

struct converted_file {
  std::string path;
  run_result run;
  ogg_file file;
};

converted_file convert(std::vector<std::string> args, const std::string &path) {
  converted_file c;
  c.path = path;
  args.insert(args.end(), {"-o", c.path});
  c.run = run_program(args);
  c.file = read_ogg_file(c.path);
  return c;
}

uint32_t serial_of(const ogg_file &file, const std::string &kind) {
  for (const auto &[serial, packets] : file.packets)
    if (ogg_stream_kind(file, serial) == kind) return serial;
  return 0;
}

// The data packets of the stream of that kind (header packets left out).
std::vector<ogg_packet_view> data_packets(const ogg_file &file, const std::string &kind, size_t headers) {
  const auto found = file.packets.find(serial_of(file, kind));
  if (found == file.packets.end() || found->second.size() < headers) return {};
  return {found->second.begin() + static_cast<long>(headers), found->second.end()};
}

// A Theora data packet that is a keyframe (an empty packet repeats a frame).
bool is_keyframe(const ogg_packet_view &packet) {
  return !packet.data.empty() && (packet.data[0] & 0xc0) == 0;
}

struct psnr_figures {
  int frames = 0;
  double lowest = 0.0;
};

// Per-frame PSNR of the luma of two files' pictures, frame by frame at the
// output rate: a repeated frame (an empty packet) shows the picture before it.
psnr_figures compare_pictures(const std::string &a, const std::string &b, const std::string &rate) {
  const std::string stats = b + ".psnr";
  run_command({"ffmpeg", "-v", "error", "-i", a, "-i", b, "-lavfi",
               "[0:v]fps=" + rate + "[a];[1:v]fps=" + rate + "[b];[a][b]psnr=stats_file=" + stats,
               "-f", "null", "-"});
  psnr_figures figures;
  figures.lowest = 1e9;
  std::istringstream lines(read_file(stats));
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("psnr_y:");
    if (at == std::string::npos) continue;
    const std::string value = line.substr(at + 7, line.find(' ', at) - at - 7);
    const double psnr = value == "inf" ? 1e9 : std::stod(value);
    figures.lowest = std::min(figures.lowest, psnr);
    figures.frames++;
  }
  return figures;
}

void expect_plays_to_the_end(const std::string &path) {
  run_result ff = run_command({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
  EXPECT_EQ(ff.status, 0);
  EXPECT_EQ(ff.err, "");
  run_result gst = run_command({"gst-launch-1.0", "-q", "filesrc", "location=" + path, "!", "oggdemux",
                                "!", "theoradec", "!", "fakesink"});
  EXPECT_EQ(gst.status, 0) << gst.err << gst.out;
}

struct parallel_case {
  const char *name;
  std::string (*input)();
  std::vector<std::string> options;
  const char *rate;  // of the output
};

void PrintTo(const parallel_case &c, std::ostream *os) { *os << c.name; }

const parallel_case cases[] = {
    {"h264_aac", h264_aac_mp4, {}, "25"},
    {"start_and_end", h264_aac_mp4, {"-s", "1.3", "-e", "4.9"}, "25"},
    {"fewer_frames", h264_aac_mp4, {"-F", "15"}, "15"},
    {"repeated_frames", h264_aac_mp4, {"-F", "50"}, "50"},
    {"transport_stream", mpeg2_ts, {}, "25"},
    {"sound_starts_late", audio_late_mkv, {}, "25"},
};

class ParallelEncoding : public ::testing::TestWithParam<parallel_case> {};

TEST_P(ParallelEncoding, SameFramesPicturesAndSoundAsOneEncoder) {
  const parallel_case &c = GetParam();
  std::vector<std::string> args{"-K", std::to_string(KEYINT)};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(c.input());
  std::vector<std::string> one = args, three = args;
  one.insert(one.begin(), {"--threads", "1"});
  three.insert(three.begin(), {"--threads", parallel_threads("3")});
  const std::string dir = test_dir();
  const converted_file single = convert(one, dir + "/one.ogv");
  const converted_file parallel = convert(three, dir + "/three.ogv");
  ASSERT_EQ(single.run.status, 0) << single.run.err;
  ASSERT_EQ(parallel.run.status, 0) << parallel.run.err;
  EXPECT_EQ(parallel.run.err.find("Using one video encoder"), std::string::npos) << parallel.run.err;
  std::string report;
  EXPECT_TRUE(oggz_validate(parallel.path, &report)) << report;
  ASSERT_TRUE(parallel.file.ok) << parallel.file.error;

  const std::vector<ogg_packet_view> frames = data_packets(parallel.file, "theora", 3);
  const std::vector<ogg_packet_view> single_frames = data_packets(single.file, "theora", 3);
  ASSERT_GT(frames.size(), static_cast<size_t>(3 * KEYINT)) << "too short for segments";
  EXPECT_EQ(frames.size(), single_frames.size());

  // Every frame shows the picture the one-encoder path shows there.
  const psnr_figures pictures = compare_pictures(single.path, parallel.path, c.rate);
  // (A stream that ends on repeats may lose the last one in the rate filter.)
  EXPECT_NEAR(pictures.frames, static_cast<int>(single_frames.size()), 1);
  EXPECT_GE(pictures.lowest, SAME_PICTURE_PSNR);

  // Each segment starts with a keyframe; no two keyframes lie further apart
  // than the interval.
  size_t previous_key = 0;
  for (size_t f = 0; f < frames.size(); f++) {
    if (f % KEYINT == 0) EXPECT_TRUE(is_keyframe(frames[f])) << "frame " << f;
    if (!is_keyframe(frames[f])) continue;
    EXPECT_LE(f - previous_key, static_cast<size_t>(KEYINT)) << "frame " << f;
    previous_key = f;
  }

  // The sound is not touched: the same Vorbis packets, byte for byte, and
  // the same length (pages may be cut elsewhere).
  const std::vector<ogg_packet_view> sound = data_packets(parallel.file, "vorbis", 3);
  const std::vector<ogg_packet_view> single_sound = data_packets(single.file, "vorbis", 3);
  ASSERT_EQ(sound.size(), single_sound.size());
  ASSERT_FALSE(sound.empty());
  for (size_t i = 0; i < sound.size(); i++) EXPECT_EQ(sound[i].data, single_sound[i].data) << "packet " << i;
  EXPECT_EQ(sound.back().granulepos, single_sound.back().granulepos);
  expect_plays_to_the_end(parallel.path);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ParallelEncoding, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The index of the joined stream: each keypoint is the page where a keyframe
// begins, at that keyframe's time.
TEST(ParallelSeekIndex, KeypointsAreKeyframePages) {
  const converted_file c = convert({"--threads", parallel_threads("4"), "-K", std::to_string(KEYINT), "--skeleton-version", "3", "--seek-index",
                                    "--index-interval", "500", h264_aac_mp4()},
                                   test_dir() + "/indexed.ogv");
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  ASSERT_TRUE(c.file.ok) << c.file.error;
  std::string report;
  EXPECT_TRUE(oggz_validate(c.path, &report)) << report;
  const uint32_t theora = serial_of(c.file, "theora");
  const skeleton_index index = find_skeleton_index(c.file, theora);
  ASSERT_TRUE(index.found);
  ASSERT_GE(index.keypoints.size(), 5u);
  const std::vector<ogg_packet_view> frames = data_packets(c.file, "theora", 3);
  for (const index_keypoint &point : index.keypoints) {
    const auto page = std::find_if(c.file.pages.begin(), c.file.pages.end(),
                                   [&](const ogg_page_view &p) { return p.offset == point.offset; });
    ASSERT_NE(page, c.file.pages.end()) << "no page at " << point.offset;
    const int page_index = static_cast<int>(page - c.file.pages.begin());
    const auto keyframe = std::find_if(frames.begin(), frames.end(), [&](const ogg_packet_view &p) {
      return is_keyframe(p) && p.first_page == page_index;
    });
    ASSERT_NE(keyframe, frames.end()) << "no keyframe begins on the page at " << point.offset;
    const int64_t frame = keyframe - frames.begin();
    EXPECT_EQ(point.time_ms, frame * 1000 / 25) << "keypoint at " << point.offset;
  }
}

// Front-end progress with segment workers: the media done (not only the pages
// written) counts, positions never pass the duration, the last one is the
// duration, and the stream ends with the result.
TEST(ParallelProgress, FrontendLinesReachTheDuration) {
  const std::string out = test_dir() + "/progress.ogv";
  const run_result r = run_program({"--frontend", "--threads", parallel_threads("3"), "-K", std::to_string(KEYINT),
                                    h264_aac_mp4(), "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  double last_position = -1.0;
  int progress_lines = 0;
  std::string line, previous;
  while (std::getline(lines, line)) {
    if (line.find("\"position\"") != std::string::npos) {
      const double duration = std::stod(line.substr(line.find(':') + 1));
      const size_t at = line.find("\"position\": ") + 12;
      last_position = std::stod(line.substr(at));
      // null until there is an estimate
      const std::string remaining = line.substr(line.find("\"remaining\": ") + 13);
      EXPECT_LE(last_position, duration + 0.1) << line;
      if (remaining.rfind("null", 0) != 0) EXPECT_GE(std::stod(remaining), 0.0) << line;
      progress_lines++;
    }
    previous = line;
  }
  EXPECT_GE(progress_lines, 5);
  EXPECT_NEAR(last_position, 6.0, 0.1);
  EXPECT_EQ(previous.rfind("{\"result\": \"ok\", \"output\": \"" + out + "\", \"size\": ", 0), 0u)
      << previous;
}

// Long enough to take seconds on any machine, so that a signal after the first
// progress line comes while the segments are being encoded.
std::string long_720p_mp4() {
  return make_fixture("parallel_720p.mp4",
                      {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "20", "-c:v", "libx264",
                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// A signal stops the workers where they are: the file ends at the last frame
// encoded without a gap, valid and playable, with the interrupted status. It is
// kept beside the output's name, which it does not take.
TEST(ParallelInterrupt, EndsAValidFileAtOnce) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string dir = test_dir();
  const std::string target = dir + "/interrupted.ogv";
  const std::string out = dir + "/interrupted.partial.ogv";
  piped_run run({"--frontend", "--threads", parallel_threads("3"), "--serial", "5", long_720p_mp4(), "-o", target});
  ASSERT_TRUE(run.started());
  std::string line;
  while (!(line = run.next_line()).empty() && line.find("\"position\"") == std::string::npos) {
  }
  ASSERT_FALSE(line.empty()) << "no progress line";
  kill(run.pid(), SIGTERM);
  const std::string rest = run.rest();
  const int status = run.wait_status();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(rest.find("Interrupted by signal"), std::string::npos) << rest;
  EXPECT_NE(rest.find("\"partial\": \"" + out + "\""), std::string::npos) << rest;
  EXPECT_FALSE(std::filesystem::exists(target));
  std::string report;
  EXPECT_TRUE(oggz_validate(out, &report)) << report;
  const ogg_file file = read_ogg_file(out);
  ASSERT_TRUE(file.ok) << file.error;
  const std::vector<ogg_packet_view> frames = data_packets(file, "theora", 3);
  // Stopped: far fewer than the 500 frames of the input.
  EXPECT_LT(frames.size(), 400u);
  const auto pages = file.pages_of(serial_of(file, "theora"));
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(pages.back()->eos());
  expect_plays_to_the_end(out);
}

struct fallback_case {
  const char *name;
  std::vector<std::string> args;  // the input comes last (from standard input when "-")
  const char *reason;
};

std::string image_sequence(const std::string &work) {
  const std::string dir = work + "/images";
  run_command({"mkdir", "-p", dir});
  run_command({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25",
               "-t", "4", dir + "/f%03d.png"});
  return dir + "/f%03d.png";
}

TEST(ParallelFallback, SaysWhyOneEncoder) {
  const std::string mp4 = h264_aac_mp4();
  const std::string dir = test_dir();
  const fallback_case fallbacks[] = {
      {"pipe", {"-"}, "the input cannot seek."},
      {"two_pass", {"--two-pass", "-V", "200", mp4}, "two-pass encoding rates the whole video in order."},
      {"nosync", {"--nosync", mp4}, "without sync the pictures have no place on a time line."},
      {"postprocessing", {"--pp", "de", mp4}, "postprocessing filters may depend on earlier pictures."},
      {"images", {image_sequence(dir)}, "image sequences are read in one go."},
  };
  for (const fallback_case &f : fallbacks) {
    for (const bool quiet : {false, true}) {
      std::vector<std::string> args{"--threads", "4", "-K", std::to_string(KEYINT)};
      if (quiet) args.push_back("--quiet");
      args.insert(args.end(), f.args.begin(), f.args.end());
      const std::string out = dir + "/" + f.name + ".ogv";
      args.insert(args.end(), {"-o", out});
      // A transport stream reads from a pipe (an MP4's index may come last).
      const run_result r = run_program(args, f.args.back() == "-" ? mpeg2_ts() : "");
      ASSERT_EQ(r.status, 0) << f.name << ": " << r.err;
      const std::string line = std::string("  Using one video encoder: ") + f.reason + "\n";
      EXPECT_EQ(r.err.find(line) != std::string::npos, !quiet) << f.name << ": " << r.err;
      std::string report;
      EXPECT_TRUE(oggz_validate(out, &report)) << f.name << ": " << report;
    }
  }
}

// One encoder asked for, or segment encoders at work: nothing to say.
TEST(ParallelFallback, SilentWhereNothingIsGivenUp) {
  const std::string mp4 = h264_aac_mp4();
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--threads", "1", mp4}, std::vector<std::string>{"--threads", parallel_threads("4"), mp4}}) {
    std::vector<std::string> full = args;
    full.insert(full.end(), {"-o", test_dir() + "/silent.ogv"});
    const run_result r = run_program(full);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Using one video encoder"), std::string::npos) << r.err;
  }
}

TEST(ThreadsOption, RefusesWhatIsNoCount) {
  for (const char *value : {"-1", "x", "", "2.5", "257", "99999999999"}) {
    const run_result r = run_program({"--threads", value, h264_aac_mp4(), "-o", test_dir() + "/no.ogv"});
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_NE(r.err.find("Only values from 0 to 256 are valid for --threads.\n"), std::string::npos)
        << value << ": " << r.err;
  }
}

}  // namespace
