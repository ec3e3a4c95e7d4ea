// Frame-rate and geometry planning as a pure function of the input's facts.

#include <gtest/gtest.h>

#include "convert/geometry.h"
#include "job/conversion_plan.h"

namespace {

// Each test sets options, describes an input with facts_of, and runs both through plan, which
// chains the planning steps into one job whose video plan and report text are then compared with
// fixed values. No media is opened. The defaults describe 25 fps consistently in all three rate
// fields, and 0/1 stands for an unknown sample aspect, so a test overrides just the fact it is
// about.
video_input_facts facts_of(int w, int h, AVRational codec_sar = {0, 1},
                           AVRational stream_sar = {0, 1}) {
  video_input_facts f;
  f.width = w;
  f.height = h;
  f.stream_time_base = AVRational{1, 25};
  f.decoder_rate = AVRational{25, 1};
  f.real_base_rate = AVRational{25, 1};
  f.codec_sar = codec_sar;
  f.stream_sar = stream_sar;
  return f;
}

// The options of a case and what the planning makes of them.
struct planned {
  // Set these before calling plan: the video plan is rebuilt from them there, so later changes
  // have no effect on it.
  conversion_options options;
  video_plan video;
  std::string report;
  AVRational input_rate;
};

// The order matters: start_video_plan replaces the whole video plan, and plan_input_rate then
// records the input rate in it before plan_geometry receives it. The returned reference is the job
// passed in, so tests may read the results through either name.
planned &plan(planned &job, const video_input_facts &f, bool quiet = false) {
  job.video = start_video_plan(job.options);
  job.input_rate = plan_input_rate(job.options, job.video, f);
  job.report = plan_geometry(job.options, job.video, f, quiet);
  return job;
}

// The stream tells no aspect, so the codec's 16/15 is used: 720 * 16 / (576 * 15) = 1.33. Both
// sides are already multiples of 16, so the frame needs no padding.
TEST(Geometry, AnamorphicPalWithoutOptions) {
  planned job;
  planned &p = plan(job, facts_of(720, 576, {16, 15}, {0, 1}));
  EXPECT_EQ(job.video.pixel_aspect.num, 16);
  EXPECT_EQ(job.video.pixel_aspect.den, 15);
  EXPECT_EQ(p.report, "  Pixel Aspect Ratio: 1.07/1   Frame Aspect Ratio: 1.33/1\n");
  EXPECT_EQ(job.video.picture_width, 720);
  EXPECT_EQ(job.video.picture_height, 576);
  EXPECT_EQ(job.video.frame_width, 720);
  EXPECT_EQ(job.video.frame_height, 576);
  EXPECT_EQ(job.video.frame_x_offset, 0);
  EXPECT_EQ(job.video.frame_y_offset, 0);
  // With the size unchanged the resize line is a bare newline, whereas framerate_report_line gives
  // an empty string when there is nothing to tell.
  EXPECT_EQ(resize_report_line(job.options, job.video, 720, 576), "\n");
}

// Deinterlacing is switched on in both runs because it adds a second report line, so quiet has to
// suppress that one as well as the aspect line.
TEST(Geometry, QuietPrintsNothing) {
  planned job;
  job.options.deinterlace = 1;
  EXPECT_EQ(plan(job, facts_of(720, 576, {16, 15}), true).report, "");
  planned loud;
  loud.options.deinterlace = 1;
  EXPECT_EQ(plan(loud, facts_of(720, 576, {16, 15})).report,
            "  Pixel Aspect Ratio: 1.07/1   Frame Aspect Ratio: 1.33/1\n  Deinterlace: on\n");
}

struct size_case {
  const char *name;
  // Input size, then the size asked for, where 0 means not given: one given side derives the other
  // from the input's shape, and two zeros keep the input size.
  int in_w, in_h;
  int given_w, given_h;
  int picture_w, picture_h, frame_w, frame_h, x_offset, y_offset;
};

class GeometrySizes : public testing::TestWithParam<size_case> {};

TEST_P(GeometrySizes, PictureFrameAndOffsets) {
  const size_case &c = GetParam();
  planned job;
  job.options.picture_width = c.given_w;
  job.options.picture_height = c.given_h;
  plan(job, facts_of(c.in_w, c.in_h));
  EXPECT_EQ(job.video.picture_width, c.picture_w);
  EXPECT_EQ(job.video.picture_height, c.picture_h);
  EXPECT_EQ(job.video.frame_width, c.frame_w);
  EXPECT_EQ(job.video.frame_height, c.frame_h);
  EXPECT_EQ(job.video.frame_x_offset, c.x_offset);
  EXPECT_EQ(job.video.frame_y_offset, c.y_offset);
}

// Frame sides are the picture sides rounded up to a multiple of 16: 321 gives 336 and 1080 gives
// 1088. A derived picture side is not simply cut to a whole number: a height of 241 gives 241 *
// 640 / 480 = 321.33, which becomes 320. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeometrySizes,
    // The picture sits at the frame's top left corner whatever the padding.
    testing::Values(size_case{"width320", 720, 576, 320, 0, 320, 256, 320, 256, 0, 0},
                    size_case{"width321", 720, 576, 321, 0, 321, 256, 336, 256, 0, 0},
                    size_case{"height241", 640, 480, 0, 241, 320, 241, 320, 256, 0, 0},
                    size_case{"high100", 128, 100, 0, 0, 128, 100, 128, 112, 0, 0},
                    size_case{"high102", 128, 102, 0, 0, 128, 102, 128, 112, 0, 0},
                    size_case{"odd_input", 66, 50, 0, 0, 66, 50, 80, 64, 0, 0},
                    size_case{"width854", 854, 480, 0, 0, 854, 480, 864, 480, 0, 0},
                    size_case{"size360p", 640, 360, 0, 0, 640, 360, 640, 368, 0, 0},
                    size_case{"size1080p", 1920, 1080, 0, 0, 1920, 1080, 1920, 1088, 0, 0},
                    size_case{"size180p", 320, 180, 0, 0, 320, 180, 320, 192, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Geometry, CropSetsPictureToCroppedSize) {
  planned job;
  job.options.crop_top = 8;
  job.options.crop_left = 16;
  plan(job, facts_of(720, 576));
  EXPECT_EQ(job.video.picture_width, 704);
  EXPECT_EQ(job.video.picture_height, 568);
  // 720 - 16 = 704 and 576 - 8 = 568. A crop without scaling is reported as a single step.
  EXPECT_EQ(resize_report_line(job.options, job.video, 720, 576), "  Resize: 720x576 => 704x568\n");
  planned scaled;
  scaled.options.crop_top = 8;
  scaled.options.picture_width = 352;
  plan(scaled, facts_of(720, 576));
  // Crop and scaling together show the cropped size as a middle step. The height of 280 follows
  // the uncropped shape (352 * 576 / 720 = 281.6), not the cropped one (277.7).
  EXPECT_EQ(resize_report_line(scaled.options, scaled.video, 720, 576), "  Resize: 720x576 => 720x568 => 352x280\n");
}

TEST(Geometry, ResizeLineWithoutCrop) {
  planned job;
  job.options.picture_width = 320;
  plan(job, facts_of(640, 480));
  EXPECT_EQ(resize_report_line(job.options, job.video, 640, 480), "  Resize: 640x480 => 320x240\n");
}

TEST(Geometry, MaxSizeSquarePixels) {
  planned job;
  job.options.max_size_width = 640;
  job.options.max_size_height = 480;
  plan(job, facts_of(1920, 1080, {1, 1}));
  // The frame aspect is compared by its terms, so it must stay unreduced: 1920/1080, not 16/9.
  EXPECT_EQ(job.video.frame_aspect.num, 1920);
  EXPECT_EQ(job.video.frame_aspect.den, 1080);
  EXPECT_EQ(job.video.picture_width, 640);
  EXPECT_EQ(job.video.picture_height, 360);
}

// The 4/3 pixels go into the aspect's denominator, 1080 * 3 / 4 = 810. The display shape is thus
// 16:9, and the width limit of 640 gives a height of 360.
TEST(Geometry, MaxSizeAnamorphic) {
  planned job;
  job.options.max_size_width = 640;
  job.options.max_size_height = 480;
  plan(job, facts_of(1440, 1080, {4, 3}));
  EXPECT_EQ(job.video.frame_aspect.num, 1440);
  EXPECT_EQ(job.video.frame_aspect.den, 810);
  EXPECT_EQ(job.video.picture_width, 640);
  EXPECT_EQ(job.video.picture_height, 360);
}

// A 3:4 picture meets the height limit first: 480 * 480 / 640 = 360, well inside the width limit.
TEST(Geometry, MaxSizePortraitUsesHeight) {
  planned job;
  job.options.max_size_width = 640;
  job.options.max_size_height = 480;
  plan(job, facts_of(480, 640, {1, 1}));
  EXPECT_EQ(job.video.picture_height, 480);
  EXPECT_EQ(job.video.picture_width, 360);
}

TEST(Geometry, NoUpscalingKeepsInputSize) {
  planned job;
  job.options.no_upscaling = 1;
  job.options.picture_width = 1280;
  plan(job, facts_of(640, 480, {1, 1}));
  EXPECT_EQ(job.video.picture_width, 640);
  EXPECT_EQ(job.video.picture_height, 480);
}

// Without a sample aspect the limit must still work from width and height alone, here for a given
// height twice the input's.
TEST(Geometry, NoUpscalingWithUnknownAspectUsesInputShape) {
  planned job;
  job.options.no_upscaling = 1;
  job.options.picture_height = 960;
  plan(job, facts_of(640, 480));  // no sample aspect anywhere
  EXPECT_EQ(job.video.picture_width, 640);
  EXPECT_EQ(job.video.picture_height, 480);
}

TEST(Geometry, NoUpscalingLimitsFrameRate) {
  planned job;
  job.options.no_upscaling = 1;
  job.options.framerate = AVRational{50, 1};
  plan(job, facts_of(64, 48));
  EXPECT_EQ(job.video.framerate.num, 25);
  EXPECT_EQ(job.video.framerate.den, 1);
  // The limited rate equals the input's 25, so there is no resampling to report.
  EXPECT_EQ(framerate_report_line(job.video), "");
}

TEST(Geometry, FramerateLine) {
  planned job;
  job.options.framerate = AVRational{50, 1};
  plan(job, facts_of(64, 48));
  EXPECT_EQ(framerate_report_line(job.video), "  Resample Framerate: 25.000 => 50.000\n");
  planned same;
  same.options.framerate = AVRational{25, 1};
  plan(same, facts_of(64, 48));
  EXPECT_EQ(framerate_report_line(same.video), "");
}

TEST(Geometry, FrameAspectGiven) {
  planned job;
  job.options.frame_aspect = AVRational{16, 9};
  planned &p = plan(job, facts_of(720, 576));
  // The pixel aspect is worked back from the display shape: 16/9 * 576/720 = 64/45, about 1.42.
  EXPECT_EQ(job.video.pixel_aspect.num, 64);
  EXPECT_EQ(job.video.pixel_aspect.den, 45);
  EXPECT_EQ(p.report, "  Pixel Aspect Ratio: 1.42/1   Frame Aspect Ratio: 1.78/1\n");
}

// The option overrides the codec's square pixels, and the frame aspect follows it: 720 * 10 / (480
// * 11) = 1.36.
TEST(Geometry, UserPixelAspectWins) {
  planned job;
  job.options.user_pixel_aspect = AVRational{10, 11};
  planned &p = plan(job, facts_of(720, 480, {1, 1}));
  EXPECT_EQ(job.video.pixel_aspect.num, 10);
  EXPECT_EQ(job.video.pixel_aspect.den, 11);
  EXPECT_EQ(p.report, "  Pixel Aspect Ratio: 0.91/1   Frame Aspect Ratio: 1.36/1\n");
}

TEST(Geometry, ScaledAnamorphicKeepsDisplayShape) {
  // The sample aspect comes from the codec only; a resize keeps the display shape.
  planned job;
  job.options.picture_width = 360;
  plan(job, facts_of(720, 576, {16, 15}));
  EXPECT_EQ(job.video.picture_height, 288);
  // Both sides are halved, so the pixels keep their 16/15 shape.
  EXPECT_EQ(job.video.pixel_aspect.num, 16);
  EXPECT_EQ(job.video.pixel_aspect.den, 15);
}

TEST(Geometry, StreamSampleAspectPreferredWhenItDiffers) {
  planned job;
  plan(job, facts_of(720, 576, {16, 15}, {64, 45}));
  EXPECT_EQ(job.video.pixel_aspect.num, 64);
  EXPECT_EQ(job.video.pixel_aspect.den, 45);
}

// At 64/45 the input displays as 1024x576, which is 16:9. The preset turns that into 640x360 with
// square pixels.
TEST(Geometry, KetraPresetOnAnamorphicPal) {
  planned job;
  job.options.preset = PRESET_KETRA;
  plan(job, facts_of(720, 576, {64, 45}));
  EXPECT_EQ(job.video.picture_width, 640);
  EXPECT_EQ(job.video.picture_height, 360);
  EXPECT_EQ(job.video.pixel_aspect.num, 1);
  EXPECT_EQ(job.video.pixel_aspect.den, 1);
}

// The input size is the same in both halves, so the rate alone selects the preset's size:
// 30000/1001 gives 320x240, 25 gives 384x288.
TEST(Geometry, PreviewPresetByRate) {
  planned job;
  job.options.preset = PRESET_PREVIEW;
  video_input_facts ntsc = facts_of(640, 480);
  ntsc.stream_time_base = AVRational{1001, 30000};
  ntsc.real_base_rate = AVRational{30000, 1001};
  plan(job, ntsc);
  EXPECT_EQ(job.video.picture_width, 320);
  EXPECT_EQ(job.video.picture_height, 240);
  planned pal;
  pal.options.preset = PRESET_PREVIEW;
  plan(pal, facts_of(640, 480));
  EXPECT_EQ(pal.video.picture_width, 384);
  EXPECT_EQ(pal.video.picture_height, 288);
}

TEST(Geometry, ColourPrimaries) {
  EXPECT_EQ(theora_color_space(AVCOL_PRI_BT470M, 0), 1);
  EXPECT_EQ(theora_color_space(AVCOL_PRI_BT470BG, 0), 2);
  EXPECT_EQ(theora_color_space(AVCOL_PRI_BT709, 0), 0);
  planned job;
  video_input_facts f = facts_of(64, 48);
  // The second half checks that the planning carries the input's primaries through to the plan.
  f.primaries = AVCOL_PRI_BT470BG;
  plan(job, f);
  EXPECT_EQ(job.video.color_space, 2);
}

// These cases call plan_input_rate directly on a fresh plan. av_cmp_q compares by value, so an
// unreduced but equal rate would pass too.
TEST(InputRate, Steps) {
  video_input_facts f = facts_of(64, 48);
  {
    planned job;  // stream time base 1/25
    EXPECT_EQ(av_cmp_q(plan_input_rate(job.options, job.video, f), AVRational{25, 1}), 0);
    EXPECT_DOUBLE_EQ(job.video.input_fps, 25.0);
  }
  {
    planned job;  // --inputfps above the real base rate is capped
    job.options.input_fps = AVRational{30, 1};
    EXPECT_EQ(av_cmp_q(plan_input_rate(job.options, job.video, f), AVRational{25, 1}), 0);
  }
  {
    planned job;  // a 1/90000 time base leaves the decision to the decoder
    video_input_facts g = f;
    g.stream_time_base = AVRational{1, 90000};
    g.decoder_rate = AVRational{24000, 1001};
    g.real_base_rate = AVRational{24000, 1001};
    EXPECT_EQ(av_cmp_q(plan_input_rate(job.options, job.video, g), AVRational{24000, 1001}), 0);
  }
  {
    planned job;  // 12.5 fps in a 2/25 time base
    // The decoder still says 25 here, so 12.5 shows that its rate does not override a plausible
    // time base.
    video_input_facts g = f;
    g.stream_time_base = AVRational{2, 25};
    g.real_base_rate = AVRational{25, 2};
    EXPECT_DOUBLE_EQ(av_q2d(plan_input_rate(job.options, job.video, g)), 12.5);
  }
  {
    planned job;  // nothing known: never a zero rate
    video_input_facts g = f;
    g.stream_time_base = AVRational{1, 1000};
    g.decoder_rate = AVRational{0, 1};
    // 0/0 has no value at all. Were it passed on, av_q2d would give NaN, which also fails the
    // comparison below.
    g.real_base_rate = AVRational{0, 0};
    EXPECT_GT(av_q2d(plan_input_rate(job.options, job.video, g)), 0.0);
  }
}

}  // namespace
