// Outputs with nothing or almost nothing in a track: still valid files whose
// Skeleton head holds defined times.

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "regression_support.h"

namespace {

// A 2 s Matroska file whose video stream has no packet at all (all dropped by
// the bitstream filter) and whose audio is fine: the video never decodes.
std::string video_never_decodes() {
  return make_fixture("regress_video_never_decodes.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi",
                       "-i", "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-bsf:v",
                       "noise=drop=1", "-c:a", "libvorbis"});
}

uint32_t serial_of_kind(const ogg_file &file, const std::string &kind) {
  for (const auto &[serial, packets] : file.packets)
    if (ogg_stream_kind(file, serial) == kind) return serial;
  return 0;
}

ogg_file valid_output(const std::string &path) {
  std::string report;
  EXPECT_TRUE(oggz_validate(path, &report)) << report;
  ogg_file file = read_ogg_file(path);
  EXPECT_TRUE(file.ok) << file.error;
  return file;
}

}  // namespace

// The run fails (a video stream that gives no picture is no video); what it
// wrote in place (standard output, here a file) is still valid and in time order.
TEST(DegenerateOutput, VideoThatNeverDecodesEndsInTimeOrder) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "with index" : "without index");
    const std::string path = test_dir() + "/out.ogv";
    const run_result r = run_command(
        {"sh", "-c", std::string("\"$0\" ") + (indexed ? "--skeleton-version 3 --seek-index " : "") + "-o - \"$1\" > \"$2\"",
         BRINDLECASTER_BIN, video_never_decodes(), path});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("The video stream gave no picture"), std::string::npos) << r.err;
    const ogg_file file = valid_output(path);
    const uint32_t theora = serial_of_kind(file, "theora");
    ASSERT_NE(theora, 0u);
    const auto &video = file.packets.at(theora);
    ASSERT_EQ(video.size(), 4u);  // three headers and the empty end packet
    EXPECT_TRUE(video.back().data.empty());
    EXPECT_TRUE(file.pages[video.back().last_page].eos());
    EXPECT_GT(ffprobe_count_audio_samples(path), 80000);  // the sound is all there
    if (indexed) {
      const skeleton_head head = skeleton_head_of(file);
      ASSERT_TRUE(head.found);
      EXPECT_EQ(head.first_time, 0);  // from the audio; the empty video has no times
      EXPECT_GE(head.last_time, 1900);
      EXPECT_LE(head.last_time, 2100);
    }
  }
}

// Nothing after the start time: whatever file is written (the run counts as
// having converted nothing) is valid and its Skeleton times are 0, not the
// extremes of a 64-bit number. A file output of a failed run is never kept,
// and a start past the duration the container tells is refused at once: what
// is left is standard output (here a file, so that the index is written) and
// an input that claims more than it holds.
TEST(DegenerateOutput, StartBeyondTheEndGivesDefinedSkeletonTimes) {
  const std::string dir = test_dir();
  const std::string path = dir + "/out.ogv";
  const run_result r = run_command(
      {"sh", "-c", "\"$0\" --noaudio -s 1000 --skeleton-version 3 --seek-index -o - \"$1\" > \"$2\"", BRINDLECASTER_BIN,
       mp4_claiming_136_years(dir), path});
  expect_clean_end(r);
  EXPECT_NE(r.err.find("Nothing converted"), std::string::npos) << r.err;
  ASSERT_TRUE(std::filesystem::exists(path)) << r.err;
  const ogg_file file = valid_output(path);
  const skeleton_head head = skeleton_head_of(file);
  ASSERT_TRUE(head.found);
  EXPECT_EQ(head.first_time, 0);
  EXPECT_EQ(head.last_time, 0);
  EXPECT_EQ(head.first_denominator, 1000);
  EXPECT_EQ(head.segment_length, static_cast<int64_t>(std::filesystem::file_size(path)));
}

// 20 ms of sound, less than one Vorbis page: the first sample time is 0, not
// below it, and every Vorbis keypoint time is at or after 0.
TEST(DegenerateOutput, VorbisShorterThanAPageStartsAtZero) {
  const std::string path = test_dir() + "/out.ogv";
  const std::string input = make_fixture(
      "regress_20ms.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.02", "-c:a", "pcm_s16le"});
  const run_result r = run_program({"--skeleton-version", "3", "--seek-index", "-o", path, input});
  ASSERT_EQ(r.status, 0) << r.err;
  const ogg_file file = valid_output(path);
  const skeleton_head head = skeleton_head_of(file);
  ASSERT_TRUE(head.found);
  EXPECT_EQ(head.first_time, 0);
  EXPECT_GE(head.last_time, 15);
  EXPECT_LE(head.last_time, 25);
  for (const auto &index : index_packets_of(file)) expect_keypoints_on_their_pages(file, index, 25);
}

// An MPEG-2 sequence display extension whose colour primaries byte holds 200, a
// value no enumeration knows: the picture converts as one without primaries.
TEST(DegenerateOutput, UnknownColourPrimariesConvert) {
  const std::string dir = test_dir();
  std::string bytes = read_file(make_fixture(
      "regress_primaries.ts", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1",
                               "-c:v", "mpeg2video", "-color_primaries", "bt470bg", "-color_trc",
                               "bt709", "-colorspace", "bt709"}));
  int patched = 0;
  for (size_t at = bytes.find(std::string("\0\0\1\xB5", 4)); at != std::string::npos;
       at = bytes.find(std::string("\0\0\1\xB5", 4), at + 4)) {
    const auto id_and_flags = static_cast<unsigned char>(bytes[at + 4]);
    if (id_and_flags >> 4 == 2 && (id_and_flags & 1)) {  // sequence display, with colour
      bytes[at + 5] = static_cast<char>(200);
      patched++;
    }
  }
  ASSERT_GT(patched, 0);
  write_file(dir + "/in.ts", bytes);
  const run_result r = run_program({"-o", dir + "/out.ogv", dir + "/in.ts"});
  expect_clean_end(r);
  ASSERT_EQ(r.status, 0) << r.err;
  valid_output(dir + "/out.ogv");
  EXPECT_EQ(ffprobe_count_frames(dir + "/out.ogv"), 25);
  // Theora's colour space stays unspecified (the identification header's byte 39).
  const ogg_file file = read_ogg_file(dir + "/out.ogv");
  const uint32_t theora = serial_of_kind(file, "theora");
  ASSERT_NE(theora, 0u);
  EXPECT_EQ(file.packets.at(theora)[0].data.at(39), 0);
}
