/*
 * Checks how an input name or format decides the capture options a run opens its input with. Two
 * predicates sort the inputs: image sequences by file name, video capture by demuxer.
 * prepare_capture_options then fills frame rate, size and channel as strings from the job and run
 * settings. Its prepared flag outlives the call, so most checks start from a fresh
 * capture_options.
 */
#include <gtest/gtest.h>

#include "job/conversion_options.h"
#include "run/input_open.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace {

// The extension must follow a dot and is compared without regard to case: "img-%03d.JPG" matches,
// a bare "png" does not.
TEST(IsImageSequenceName, KnowsTheImageReadersExtensions) {
  EXPECT_TRUE(is_image_sequence_name("frame%06d.png"));
  EXPECT_TRUE(is_image_sequence_name("shots/img-%03d.JPG"));
  EXPECT_TRUE(is_image_sequence_name("a.tiff"));
  EXPECT_FALSE(is_image_sequence_name("clip.avi"));
  EXPECT_FALSE(is_image_sequence_name("clip.ogv"));
  EXPECT_FALSE(is_image_sequence_name("png"));
  EXPECT_FALSE(is_image_sequence_name("pipe:"));
}

TEST(IsVideoCaptureFormat, OnlyVideo4linux) {
  // Device demuxers are found by name only after this registration.
  avdevice_register_all();
  EXPECT_FALSE(is_video_capture_format(nullptr));
  EXPECT_FALSE(is_video_capture_format(av_find_input_format("avi")));
  EXPECT_FALSE(is_video_capture_format(av_find_input_format("wav")));  // sorts after "video4linux"
  // Looked up under both names and skipped when absent, since a media library may be built without
  // the demuxer.
  if (const AVInputFormat *v4l2 = av_find_input_format("video4linux2")) {
    EXPECT_TRUE(is_video_capture_format(v4l2));
  }
  if (const AVInputFormat *v4l2 = av_find_input_format("v4l2")) {
    EXPECT_TRUE(is_video_capture_format(v4l2));
  }
}

TEST(PrepareCaptureOptions, NothingForOrdinaryInputs) {
  conversion_options job;
  run_settings settings;
  settings.input_name = "clip.avi";
  capture_options options;
  prepare_capture_options(options, job, settings);
  EXPECT_FALSE(options.prepared);
}

TEST(PrepareCaptureOptions, ImageSequenceTakesOnlyTheFrameRate) {
  conversion_options job;
  run_settings settings;
  settings.input_name = "frame%04d.png";
  capture_options options;
  prepare_capture_options(options, job, settings);
  EXPECT_TRUE(options.prepared);
  EXPECT_EQ(options.framerate, "");
  EXPECT_EQ(options.video_size, "");
  EXPECT_EQ(options.channel, "");

  capture_options with_rate;
  job.framerate = AVRational{25, 2};
  prepare_capture_options(with_rate, job, settings);
  EXPECT_EQ(with_rate.framerate, "25/2");
  // job.framerate still holds 25/2 here, so the result shows precedence and not just a lone value.
  job.input_fps = AVRational{30000, 1001};  // --inputfps wins over -F
  capture_options with_input_fps;
  prepare_capture_options(with_input_fps, job, settings);
  EXPECT_EQ(with_input_fps.framerate, "30000/1001");
}

TEST(PrepareCaptureOptions, CaptureDefaultsAndOverrides) {
  avdevice_register_all();
  const AVInputFormat *v4l2 = av_find_input_format("video4linux2");
  if (!v4l2) GTEST_SKIP() << "no video4linux2 demuxer in this media library";
  conversion_options job;
  run_settings settings;
  settings.input_name = "/dev/video0";
  settings.forced_format = v4l2;
  capture_options defaults;
  prepare_capture_options(defaults, job, settings);
  EXPECT_TRUE(defaults.prepared);
  EXPECT_EQ(defaults.framerate, "25/2");
  EXPECT_EQ(defaults.video_size, "384x288");
  EXPECT_EQ(defaults.channel, "0");

  job.picture_width = 160;
  job.input_fps = AVRational{15, 1};
  capture_options given;
  prepare_capture_options(given, job, settings);
  // Only the width was given, so the height stays at the default: 384x288 becomes 160x288.
  EXPECT_EQ(given.video_size, "160x288");
  EXPECT_EQ(given.framerate, "15/1");

  // Prepared once, kept for the later pass.
  job.picture_width = 320;
  // The same object goes in again, so the new width of 320 must not reach it.
  prepare_capture_options(given, job, settings);
  EXPECT_EQ(given.video_size, "160x288");
}

}  // namespace
