#pragma once
// Inputs and checks shared by the fault tests: small media made with ffmpeg,
// the output's track lengths as independent readers decode them, and the
// front-end's result line.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ogg_reader.h"
#include "test_env.h"

// Two seconds of a small test pattern and a tone (MPEG-4 Part 2 and PCM in AVI).
inline std::string small_av_clip() {
  return make_fixture("faults_small.avi",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=22050", "-t", "2", "-c:v", "mpeg4", "-q:v",
                       "4", "-c:a", "pcm_s16le", "-shortest", "-f", "avi"});
}

// Long enough to take seconds on any machine, so that a signal or a change of
// the input comes while the segments are being encoded.
inline std::string long_720p_mp4() {
  return make_fixture("parallel_720p.mp4",
                      {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "20", "-c:v", "libx264",
                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

inline uint32_t serial_of_kind(const ogg_file &file, const std::string &kind) {
  for (const auto &[serial, packets] : file.packets)
    if (ogg_stream_kind(file, serial) == kind) return serial;
  return 0;
}

// Output frames of the Theora track: its data packets (an empty one repeats a frame).
inline long long theora_frames(const ogg_file &file) {
  const auto found = file.packets.find(serial_of_kind(file, "theora"));
  return found == file.packets.end() ? -1 : static_cast<long long>(found->second.size()) - 3;
}

// Seconds of sound ffmpeg decodes from the file.
inline double decoded_sound_seconds(const std::string &path, int sample_rate) {
  return static_cast<double>(ffprobe_count_audio_samples(path)) / sample_rate;
}

// The media position of a front-end progress line; -1 for any other line.
inline double progress_position(const std::string &line) {
  const size_t at = line.find("\"position\": ");
  return at == std::string::npos ? -1.0 : std::stod(line.substr(at + 12));
}

// Whether a front-end line is the success result.
inline bool is_ok_result(const std::string &line) { return line.rfind("{\"result\": \"ok\"", 0) == 0; }

// The last line of a front-end stream.
inline std::string last_line_of(const std::string &lines) {
  const size_t end = lines.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t start = lines.rfind('\n', end);
  return lines.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Waits (at most 20 s) until the process holds a descriptor of the file at
// path: a loaded machine may take a while to get that far.
inline void wait_until_open(pid_t pid, const std::string &path) {
  namespace fs = std::filesystem;
  const fs::path wanted = fs::absolute(path);
  for (int i = 0; i < 20000; i++) {
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      std::error_code link_error;
      if (fs::read_symlink(entry.path(), link_error) == wanted) return;
    }
    if (error) return;  // the process is gone
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The file plays to its end with ffmpeg, and oggz-validate accepts it.
inline void expect_plays_to_the_end(const std::string &path) {
  std::string report;
  EXPECT_TRUE(oggz_validate(path, &report)) << report;
  const run_result ff = run_command({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
  EXPECT_EQ(ff.status, 0);
  EXPECT_EQ(ff.err, "");
}
