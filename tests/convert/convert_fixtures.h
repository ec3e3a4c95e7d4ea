#pragma once
// Small inputs made at test time with ffmpeg, and a conversion run that checks
// what every output must satisfy.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output_check.h"
#include "test_env.h"

// 64x48 test pattern at the given rate, for seconds, as mpeg4 in AVI (no audio).
inline std::string video_fixture(const std::string &name, const std::string &rate, const std::string &seconds) {
  return make_fixture(name, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=" + rate, "-t", seconds,
                             "-c:v", "mpeg4", "-q:v", "3", "-f", "avi"});
}

inline std::string mpeg4_pcm_avi() {
  return make_fixture("convert_mpeg4_pcm.avi",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "2", "-ac", "2", "-c:v",
                       "mpeg4", "-c:a", "pcm_s16le", "-shortest", "-f", "avi"});
}

inline std::string audio_fixture(const std::string &name, const std::vector<std::string> &extra) {
  std::vector<std::string> args{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return make_fixture(name, args);
}

struct converted {
  run_result run;
  conversion_output out;
  std::string path;
};

// Runs the program with args plus "-o <dir>/out.ogv" and reads the output back.
// Every output must exist and pass oggz-validate.
// dir: where the output goes (default: a fresh test directory).
inline converted convert_ok(std::vector<std::string> args, int decode_pictures = 0,
                            std::string dir = "") {
  converted c;
  c.path = (dir.empty() ? test_dir() : dir) + "/out.ogv";
  args.push_back("-o");
  args.push_back(c.path);
  c.run = run_program(args);
  EXPECT_EQ(c.run.status, 0) << c.run.err;
  std::string report;
  EXPECT_TRUE(oggz_validate(c.path, &report)) << report;
  c.out = read_conversion_output(c.path, decode_pictures);
  EXPECT_TRUE(c.out.file.ok) << c.out.file.error;
  return c;
}
