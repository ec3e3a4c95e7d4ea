// Golden outputs: with --serial the program's output is reproducible, so the
// MD5 of each conversion of a table of small inputs is recorded here. A change
// of any output byte shows up as a failure; a change made on purpose records
// the new digest in the same commit and says why.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ogg_reader.h"
#include "test_env.h"

namespace {

// Fixtures made with single-threaded encoders, so their bytes never vary.
std::string av_input() {
  return make_fixture("golden_av.avi",
                      {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "2", "-ac", "2", "-threads",
                       "1", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", "-shortest",
                       "-fflags", "+bitexact", "-flags:v", "+bitexact", "-f", "avi"});
}

std::string audio_input() {
  return make_fixture("golden_audio.wav", {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=22050",
                                           "-t", "1.5", "-fflags", "+bitexact", "-f", "wav"});
}

// Written per process: the tests of this table run side by side.
std::string subrip_file() {
  const std::string dir = std::string(TEST_WORK_DIR) + "/fixtures";
  std::filesystem::create_directories(dir);
  const std::string srt = dir + "/golden-" + std::to_string(getpid()) + ".srt";
  write_file(srt, "1\n00:00:00,200 --> 00:00:00,900\nfirst line\n\n"
                  "2\n00:00:01,000 --> 00:00:01,700\nsecond\nline\n\n");
  return srt;
}

std::string stream_subtitle_input() {
  const std::string srt = subrip_file();
  return make_fixture("golden_subs.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-i", srt, "-t", "2",
                       "-threads", "1", "-c:v", "mpeg4", "-c:s", "srt", "-metadata:s:s:0",
                       "language=eng", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-f",
                       "matroska"});
}

// Long enough for ten segments of 16 frames: the parallel path.
std::string segments_input() {
  return make_fixture("golden_segments.avi",
                      {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "6", "-ac", "2", "-threads",
                       "1", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", "-shortest",
                       "-fflags", "+bitexact", "-flags:v", "+bitexact", "-f", "avi"});
}

std::vector<std::string> parallel_args(const char *threads) {
  return {"--threads", threads, "-K", "16", "--seek-index", "--subtitles", subrip_file(),
          "--subtitles-language", "en", segments_input()};
}

struct golden_case {
  const char *name;
  std::vector<std::string> (*args)();
  const char *md5;
};

// The files as they were before Skeleton 4.0 became the default: every case
// runs with --skeleton-version 3, which must keep them byte for byte.
const golden_case cases[] = {
    {"video_audio", [] { return std::vector<std::string>{av_input()}; },
     "38dd9397bb8a3a98d99dd4760d38f170"},
    {"audio_only", [] { return std::vector<std::string>{audio_input()}; },
     "c1fd028110d5a12f51c2e997ca628d96"},
    {"video_only", [] { return std::vector<std::string>{"--noaudio", av_input()}; },
     "a88086ed0eaa10b958201450456e4da3"},
    {"subtitle_file",
     [] {
       return std::vector<std::string>{"--subtitles", subrip_file(), "--subtitles-language", "en",
                                       av_input()};
     },
     "049a723d9c776e245ae41b92d28e33ab"},
    {"subtitle_stream", [] { return std::vector<std::string>{stream_subtitle_input()}; },
     "ccd8b26bb7398566ad7ebcc7023d0561"},
    {"seek_index", [] { return std::vector<std::string>{"--seek-index", av_input()}; },
     "5ae4d220b5d0bc2568afa88f3104049a"},
    {"two_pass", [] { return std::vector<std::string>{"--two-pass", "-V", "150", av_input()}; },
     "f3e90ad6eeeef8752b94077c767c0a8c"},
    {"no_skeleton", [] { return std::vector<std::string>{"--no-skeleton", av_input()}; },
     "92325876bbc876e919e77c38e2ec7405"},
    {"standard_output", [] { return std::vector<std::string>{av_input()}; },
     "38dd9397bb8a3a98d99dd4760d38f170"},
    // The same file whatever the number of segment encoders.
    {"two_encoders", [] { return parallel_args("2"); }, "a2221860144c10acc6a2bd22c126199c"},
    {"eight_encoders", [] { return parallel_args("8"); }, "a2221860144c10acc6a2bd22c126199c"},
    // 38 segments: more than are planned ahead, so segments join while the
    // input is still being read.
    {"joins_while_reading_3",
     [] { return std::vector<std::string>{"--threads", "3", "-K", "4", segments_input()}; }, "a381fa761369c0f22543ab8fb7bb334a"},
    {"joins_while_reading_7",
     [] { return std::vector<std::string>{"--threads", "7", "-K", "4", segments_input()}; }, "a381fa761369c0f22543ab8fb7bb334a"},
};

// The default: a Skeleton 4.0 track with a keyframe index on regular files.
const golden_case skeleton4_cases[] = {
    {"video_audio", [] { return std::vector<std::string>{av_input()}; },
     "553fee26678218f317161f395470eeda"},
    {"audio_only", [] { return std::vector<std::string>{audio_input()}; },
     "6714ac762d1d2507e0ead275c741967a"},
    {"subtitle_stream", [] { return std::vector<std::string>{stream_subtitle_input()}; },
     "de5bc53a65d1743d4a977ff0237caf1b"},
    {"no_seek_index", [] { return std::vector<std::string>{"--no-seek-index", av_input()}; },
     "acb3944838b3c98d63fd139565c3adb8"},
    {"two_pass", [] { return std::vector<std::string>{"--two-pass", "-V", "150", av_input()}; },
     "fe885862d844cf67892d8a91b3c7e012"},
    // Standard output that is a regular file is written as a named output is.
    {"standard_output", [] { return std::vector<std::string>{av_input()}; },
     "553fee26678218f317161f395470eeda"},
    {"two_encoders", [] { return parallel_args("2"); },
     "72fa5f058ad2b0c50a7458dd95520b46"},
    {"eight_encoders", [] { return parallel_args("8"); },
     "72fa5f058ad2b0c50a7458dd95520b46"},
};

std::string md5_of(const std::string &path) {
  run_result r = run_command({"md5sum", path});
  return r.status == 0 ? r.out.substr(0, 32) : "md5sum failed: " + r.err;
}

void PrintTo(const golden_case &c, std::ostream *os) { *os << c.name; }

// Converts the case with the arguments in front of its own and compares the digest.
void expect_recorded_digest(const golden_case &c, std::vector<std::string> args) {
  const std::string out = test_dir() + "/out.ogv";
  args.insert(args.end(), {"--serial", "1000"});
  const std::vector<std::string> case_args = c.args();
  // The one-encoder path unless the case asks for encoders of its own.
  if (std::find(case_args.begin(), case_args.end(), "--threads") == case_args.end())
    args.insert(args.end(), {"--threads", "1"});
  args.insert(args.end(), case_args.begin(), case_args.end());
  run_result r;
  if (std::string(c.name) == "standard_output") {
    args.insert(args.end(), {"-o", "-"});
    r = run_program(args);
    write_file(out, r.out);
  } else {
    args.insert(args.end(), {"-o", out});
    r = run_program(args);
  }
  ASSERT_EQ(r.status, 0) << r.err;
  std::string report;
  EXPECT_TRUE(oggz_validate(out, &report)) << report;
  EXPECT_EQ(md5_of(out), c.md5) << "output of " << c.name << " changed";
}

class GoldenOutput : public ::testing::TestWithParam<golden_case> {};

TEST_P(GoldenOutput, MatchesRecordedDigest) {
  expect_recorded_digest(GetParam(), {"--skeleton-version", "3"});
}

INSTANTIATE_TEST_SUITE_P(Table, GoldenOutput, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

class GoldenSkeleton4Output : public ::testing::TestWithParam<golden_case> {};

TEST_P(GoldenSkeleton4Output, MatchesRecordedDigest) { expect_recorded_digest(GetParam(), {}); }

INSTANTIATE_TEST_SUITE_P(Table, GoldenSkeleton4Output, ::testing::ValuesIn(skeleton4_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The serials follow the streams' order in the file from the number given.
TEST(SerialOption, NumbersStreamsInFileOrder) {
  const std::string out = test_dir() + "/out.ogv";
  run_result r = run_program({"--serial", "4294967295", "--subtitles", subrip_file(),
                              "--subtitles-language", "en", av_input(), "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  ogg_file file = read_ogg_file(out);
  ASSERT_TRUE(file.ok) << file.error;
  std::vector<uint32_t> bos_serials;
  for (const auto &page : file.pages)
    if (page.bos()) bos_serials.push_back(page.serial);
  // Skeleton, Theora, Vorbis, Kate; the count wraps around past 2^32 - 1.
  EXPECT_EQ(bos_serials, (std::vector<uint32_t>{4294967295u, 0u, 1u, 2u}));
  EXPECT_EQ(ogg_stream_kind(file, 4294967295u), "skeleton");
  EXPECT_EQ(ogg_stream_kind(file, 0u), "theora");
  EXPECT_EQ(ogg_stream_kind(file, 1u), "vorbis");
  EXPECT_EQ(ogg_stream_kind(file, 2u), "kate");
}

// Without --serial the serials are drawn afresh for every run.
TEST(SerialOption, RandomWithoutTheOption) {
  const std::string dir = test_dir();
  run_result a = run_program({"--noaudio", av_input(), "-o", dir + "/a.ogv"});
  run_result b = run_program({"--noaudio", av_input(), "-o", dir + "/b.ogv"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_NE(read_ogg_file(dir + "/a.ogv").pages.at(0).serial,
            read_ogg_file(dir + "/b.ogv").pages.at(0).serial);
}

TEST(SerialOption, RefusesWhatIsNotANumber) {
  for (const char *bad : {"-1", "4294967296", "12x", ""}) {
    run_result r = run_program({"--serial", bad, av_input(), "-o", test_dir() + "/out.ogv"});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.err, "Only values from 0 to 4294967295 are valid for the serial number.\n") << bad;
  }
}

}  // namespace
