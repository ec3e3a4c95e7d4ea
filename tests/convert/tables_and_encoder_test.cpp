// Correction tables, the sync rule, the end limits and the encoder's numbers.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "filters/correction_tables.h"
#include "convert/encoder_setup.h"
#include "convert/sync_rule.h"
#include "job/conversion_plan.h"

namespace {

// Checks the numbers worked out from a job's options before any picture or sound is converted. For
// the correction tables, each test fills a fresh conversion_plan and calls
// build_correction_tables, which writes the lookup tables and their used flags into job.video and
// returns a report line, empty in the cases where nothing is corrected. The end limits turn a
// start and end time into frame and sample counts. The encoder helpers are tested alone first, and
// their results then reappear in the structure that theora_parameters_for fills from the options
// and the video plan.
TEST(CorrectionTables, Gamma2) {
  conversion_plan job;
  job.options.video_gamma = 2.0;
  EXPECT_EQ(build_correction_tables(job.options, job.video), "  Video correction: gamma=2, contrast=1, brightness=0\n");
  EXPECT_TRUE(job.video.y_lut_used);
  EXPECT_FALSE(job.video.uv_lut_used);
  EXPECT_EQ(job.video.y_lut[0], 0);
  // Gamma 2 is a square root on the 0 to 255 scale: 255 x sqrt(64 / 255) = 127.7, rounded to 128.
  EXPECT_EQ(job.video.y_lut[64], 128);
  EXPECT_EQ(job.video.y_lut[128], 181);
  EXPECT_EQ(job.video.y_lut[255], 255);
}

TEST(CorrectionTables, Contrast2) {
  conversion_plan job;
  job.options.video_contrast = 2.0;
  build_correction_tables(job.options, job.video);
  EXPECT_EQ(job.video.y_lut[64], 128);
  EXPECT_EQ(job.video.y_lut[127], 254);
  // 128 x 2 = 256 must clamp to 255; kept in eight bits without the clamp it would wrap to black.
  EXPECT_EQ(job.video.y_lut[128], 255);
}

TEST(CorrectionTables, Brightness) {
  conversion_plan job;
  job.options.video_bright = 1.0;
  build_correction_tables(job.options, job.video);
  EXPECT_EQ(job.video.y_lut[0], 26);
  conversion_plan out_of_range;
  out_of_range.options.video_bright = 1.5;
  // A brightness outside the accepted range is dropped, not clamped to the nearest limit, so no
  // table is used.
  EXPECT_EQ(build_correction_tables(out_of_range.options, out_of_range.video), "");
  EXPECT_FALSE(out_of_range.video.y_lut_used);
}

TEST(CorrectionTables, NotANumberMeansNoCorrection) {
  conversion_plan job;
  job.options.video_gamma = job.options.video_contrast = job.options.video_bright = job.options.video_saturation = std::nan("");
  EXPECT_EQ(build_correction_tables(job.options, job.video), "");
  EXPECT_FALSE(job.video.y_lut_used);
  EXPECT_FALSE(job.video.uv_lut_used);
  // Each setting falls back on its own: the invalid brightness counts as 0 while the valid gamma
  // still builds its table.
  conversion_plan gamma;
  gamma.options.video_gamma = 2.0;
  gamma.options.video_bright = std::nan("");
  EXPECT_EQ(build_correction_tables(gamma.options, gamma.video), "  Video correction: gamma=2, contrast=1, brightness=0\n");
  EXPECT_EQ(gamma.video.y_lut[64], 128);
}

TEST(CorrectionTables, FreshJobHasNoTables) {
  conversion_plan job;  // gamma 0 and contrast 0 mean 1.0
  EXPECT_EQ(build_correction_tables(job.options, job.video), "");
  EXPECT_FALSE(job.video.y_lut_used);
  EXPECT_FALSE(job.video.uv_lut_used);
}

TEST(CorrectionTables, Saturation) {
  conversion_plan job;
  job.options.video_saturation = 2.0;
  EXPECT_EQ(build_correction_tables(job.options, job.video), "  Color correction: saturation=2\n");
  // Chroma is scaled about 127 and clamped: 127 + (0 - 127) x 2 = -127 gives 0, and 127 + (191 -
  // 127) x 2 = 255.
  EXPECT_EQ(job.video.uv_lut[0], 0);
  EXPECT_EQ(job.video.uv_lut[127], 127);
  EXPECT_EQ(job.video.uv_lut[128], 129);
  EXPECT_EQ(job.video.uv_lut[191], 255);
  conversion_plan grey;
  // Unlike gamma and contrast, a saturation of 0 is a real setting: it flattens all chroma to the
  // centre value.
  grey.options.video_saturation = 0.0;
  build_correction_tables(grey.options, grey.video);
  for (int i = 0; i < 256; i++) ASSERT_EQ(grey.video.uv_lut[i], 127) << i;
}

TEST(EndLimits, FramesAndSamples) {
  end_limits l = compute_end_limits(1.0, 3.0, 25.0, 44100);
  // One less than the frames in the span: (3 - 1) x 25 - 1 = 49. The sample limit has no such
  // subtraction.
  EXPECT_EQ(l.frames_needed, 49);
  EXPECT_EQ(l.samples_needed, 88200);
  EXPECT_LE(compute_end_limits(10.0, 10.04, 25.0, 44100).frames_needed, 0);
  // An empty span gives 0 - 1, so a negative limit is a possible result that callers must expect.
  EXPECT_LT(compute_end_limits(0.0, 0.0, 25.0, 44100).frames_needed, 0);
}

// Converting a double that is out of int's range, or not a number, is undefined in C++, so the
// limits must saturate, and NaN must become 0.
TEST(EndLimits, FarEndTimeIsAVeryLargeLimit) {
  end_limits far = compute_end_limits(0.0, 1e12, 25.0, 44100);
  EXPECT_EQ(far.frames_needed, INT_MAX);
  EXPECT_EQ(far.samples_needed, INT_MAX);
  end_limits inf = compute_end_limits(0.0, HUGE_VAL, 25.0, 44100);
  EXPECT_EQ(inf.frames_needed, INT_MAX);
  end_limits nan = compute_end_limits(0.0, std::nan(""), 25.0, 44100);
  EXPECT_EQ(nan.frames_needed, 0);
  EXPECT_EQ(nan.samples_needed, 0);
  EXPECT_EQ(truncated_to_int(-2.9), -2);
  EXPECT_EQ(truncated_to_int(-1e300), INT_MIN);
}

// The shift is the smallest s for which 2^s reaches the keyframe interval: 64 fits in 6 bits of
// shift, 65 already needs 7.
TEST(EncoderNumbers, GranuleShift) {
  EXPECT_EQ(keyframe_granule_shift(1), 0);
  EXPECT_EQ(keyframe_granule_shift(2), 1);
  EXPECT_EQ(keyframe_granule_shift(16), 4);
  EXPECT_EQ(keyframe_granule_shift(64), 6);
  EXPECT_EQ(keyframe_granule_shift(65), 7);
  EXPECT_EQ(keyframe_granule_shift(100), 7);
  EXPECT_EQ(keyframe_granule_shift(256), 8);
}

TEST(EncoderNumbers, TargetBitrate) {
  // The product, 38922000000, does not fit in 32 bits, hence the LL; the shift then drops the
  // fraction.
  EXPECT_EQ(theora_target_bitrate(600000), static_cast<int>((600000LL * 64870) >> 16));
  EXPECT_EQ(theora_target_bitrate(600000), 593902);
  EXPECT_EQ(theora_target_bitrate(0), 0);
}

TEST(EncoderNumbers, SoftTargetBuffer) {
  // These values fit the larger of 3.5 keyframe intervals and five seconds of frames: 64 x 3.5 =
  // 224 beats 125, while 5 x 29.97 = 149.85 beats 56 and is cut to 149.
  EXPECT_EQ(soft_target_buffer(64, AVRational{25, 1}), 224);
  EXPECT_EQ(soft_target_buffer(16, AVRational{30, 1}), 150);
  EXPECT_EQ(soft_target_buffer(16, AVRational{30000, 1001}), 149);
}

TEST(EncoderNumbers, TheoraInfo) {
  conversion_plan job;
  job.video.frame_width = 320;
  job.video.frame_height = 256;
  job.video.picture_width = 320;
  job.video.picture_height = 241;
  job.video.frame_y_offset = 6;
  job.video.pixel_aspect = AVRational{1, 1};
  job.options.video_quality = 38;
  job.options.video_bitrate = 600000;
  job.options.keyint = 100;
  job.video.color_space = 2;
  job.video.input_rate = AVRational{25, 1};
  theora_stream_parameters ti = theora_parameters_for(job.options, job.video);
  EXPECT_EQ(ti.frame_width, 320);
  EXPECT_EQ(ti.picture_height, 241);
  EXPECT_EQ(ti.picture_y, 6);
  EXPECT_EQ(ti.fps_numerator, 25);
  EXPECT_EQ(ti.fps_denominator, 1);
  EXPECT_EQ(ti.aspect_numerator, 0);  // square pixels are written as unspecified
  EXPECT_EQ(ti.aspect_denominator, 0);
  EXPECT_EQ(ti.color_space, TH_CS_ITU_REC_470BG);
  EXPECT_EQ(ti.target_bitrate, 593902);
  EXPECT_EQ(ti.quality, 38);
  EXPECT_EQ(ti.keyframe_granule_shift, 7);
  EXPECT_TRUE(theora_encoder::takes(ti));
  // The test sets only input_rate, so this shows the rate chosen without a requested framerate
  // being stored back in the plan.
  EXPECT_EQ(av_cmp_q(job.video.output_rate, AVRational{25, 1}), 0);

  // input_rate is still 25 here, so the results show that a requested framerate wins over it, and
  // that a non-square pixel aspect is passed on unchanged.
  job.video.framerate = AVRational{30000, 1001};
  job.video.pixel_aspect = AVRational{16, 15};
  ti = theora_parameters_for(job.options, job.video);
  EXPECT_EQ(ti.fps_numerator, 30000);
  EXPECT_EQ(ti.fps_denominator, 1001);
  EXPECT_EQ(ti.aspect_numerator, 16);
  EXPECT_EQ(ti.aspect_denominator, 15);
}

}  // namespace
