/*
 * Generates test clips with ffmpeg's lavfi sources and decodes a file back into lists of marker
 * times. The generators pair the same picture and sound sources and differ in codecs and
 * container, except the raw stream, which has pictures alone. Measuring takes the container start
 * from ffprobe, then flashes from the brightness of each picture, then beeps from decoded samples.
 * Failed commands are reported through EXPECT, so measuring goes on and may return empty or
 * partial lists.
 */
#include "markers.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "test_env.h"

namespace {

// One white picture and a 20 ms beep of 1 kHz at every whole second, 12 s.
constexpr const char *MARKER_PICTURES =
    "color=black:size=64x48:rate=25:duration=12,"
    "drawbox=x=0:y=0:w=64:h=48:color=white:t=fill:enable='eq(mod(n,25),0)'";
constexpr const char *MARKER_SOUND = "aevalsrc='0.8*sin(2*PI*1000*t)*lt(mod(t,1),0.02)':s=48000:d=12";

std::string marker_input(const std::string &name, const std::vector<std::string> &output) {
  // Both inputs come before the output options because ffmpeg applies options to the next file
  // named.
  std::vector<std::string> args{"-f", "lavfi", "-i", MARKER_PICTURES, "-f", "lavfi", "-i", MARKER_SOUND};
  args.insert(args.end(), output.begin(), output.end());
  return make_fixture(name, args);
}

}  // namespace

// With scenecut=0 the jump to white starts no new GOP: of the 300 pictures, 0 and 250 (10 s) are
// the keyframes.
std::string h264_transport_stream() {
  return marker_input("cut_h264_bframes.ts", {"-c:v", "libx264", "-bf", "3", "-x264-params", "scenecut=0",
                                              "-c:a", "aac", "-f", "mpegts"});
}

std::string mpeg2_transport_stream() {
  return marker_input("cut_mpeg2_open_gop.ts",
                      {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-c:a", "mp2", "-f", "mpegts"});
}

std::string mpeg2_program_stream() {
  return marker_input("cut_mpeg2_open_gop.mpg",
                      {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-c:a", "mp2", "-f", "mpeg"});
}

std::string mpeg4_mp3_avi() {
  return marker_input("cut_mpeg4_mp3.avi", {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "libmp3lame", "-f", "avi"});
}

std::string h264_mp4() {
  return marker_input("cut_h264_aac.mp4", {"-c:v", "libx264", "-c:a", "aac", "-f", "mp4"});
}

std::string h264_raw_stream() {
  return make_fixture("cut_h264_raw.h264", {"-f", "lavfi", "-i", MARKER_PICTURES, "-c:v", "libx264", "-bf", "3",
                                            "-x264-params", "scenecut=0", "-f", "h264"});
}

double probed_number(const std::vector<std::string> &argv) {
  run_result r = run_command(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  // atof reads text that is no number as 0.0.
  return std::atof(r.out.c_str());
}

marker_times measure_markers(const std::string &path, bool with_sound) {
  marker_times m;
  m.start = probed_number({"ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of",
                           "csv=p=0", path});
  // -copyts keeps the file's timestamps and passthrough neither repeats nor drops pictures, so the
  // printed times are the stream's own.
  run_result video = run_command(
      {"ffmpeg", "-v", "error", "-copyts", "-i", path, "-map", "0:v:0", "-vf",
       "signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=-", "-fps_mode",
       "passthrough", "-f", "null", "-"});
  EXPECT_EQ(video.status, 0) << video.err;
  std::istringstream lines(video.out);
  std::string line;
  double time = 0.0;
  bool bright = false;
  while (std::getline(lines, line)) {
    size_t at = line.find("pts_time:");
    // The time stands on a line before its YAVG line, so it is kept across iterations.
    if (at != std::string::npos) time = std::atof(line.c_str() + at + 9);
    at = line.find("YAVG=");
    if (at == std::string::npos) continue;
    bool now_bright = std::atof(line.c_str() + at + 5) > 128;
    // Only the change from dark to bright counts, so adjacent white pictures give one flash, at
    // the first one's time.
    if (now_bright && !bright) m.flashes.push_back(time);
    bright = now_bright;
  }
  if (!with_sound) return m;
  // The raw samples below carry no timestamps, so the first audio frame's time is their origin.
  double audio_start = probed_number({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                      "-read_intervals", "%+#1", "-show_entries", "frame=pts_time",
                                      "-of", "csv=p=0", path});
  constexpr int RATE = 44100;
  run_result audio = run_command({"ffmpeg", "-v", "error", "-copyts", "-i", path, "-map", "0:a:0",
                                  "-ac", "1", "-ar", std::to_string(RATE), "-f", "s16le", "-"});
  EXPECT_EQ(audio.status, 0) << audio.err;
  const size_t count = audio.out.size() / 2;
  // One second before the first sample, so a beep at sample 0 passes the gap test.
  long last_loud = -RATE;
  for (size_t i = 0; i < count; i++) {
    auto lo = static_cast<unsigned char>(audio.out[2 * i]);
    auto hi = static_cast<unsigned char>(audio.out[2 * i + 1]);
    // The unsigned bytes prevent sign extension; the cast restores the sign, so 00 80 becomes
    // -32768.
    int value = static_cast<int16_t>(lo | hi << 8);
    if (std::abs(value) < 8000) continue;
    // A beep's sine dips below the threshold at each zero crossing, so a new beep needs over 13230
    // samples (0.3 s) since the last loud one. Sample 44100 gives audio_start + 1.0.
    if (static_cast<long>(i) - last_loud > RATE * 3 / 10) m.beeps.push_back(audio_start + double(i) / RATE);
    last_loud = static_cast<long>(i);
  }
  return m;
}
