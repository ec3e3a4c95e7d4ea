/*
 * Checks what a preset does to a job: apply_preset writes its quality, rate and audio settings
 * into the options, and apply_preset_size_rule later decides the picture size from the preset and
 * the input's size, frame rate and pixel shape. The size tests set options.preset directly, so the
 * two steps are tested apart. The size rule works on the video_plan made by start_video_plan, and
 * may also change the sample aspect ratio passed to it.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert/geometry.h"
#include "job/conversion_plan.h"
#include "convert/preset_size_rule.h"
#include "run/presets.h"
#include "run_test_names.h"

namespace {

struct size_case {
  const char *what;
  int preset;
  int in_w, in_h;
  // Matters to the preview and pro rows, where a rate near 30 can select another size.
  double fps;
  AVRational sar;
  AVRational frame_aspect;  // as given before the rule
  int crop_lr, crop_tb;     // crop on each side
  int out_w, out_h;
  AVRational aspect_after;  // expected frame_aspect after the rule
  // When false, the ratio has to come back exactly as it was passed in.
  bool sar_made_square;
};

class PresetSizeRule : public ::testing::TestWithParam<size_case> {};

// The options must be complete before start_video_plan, because the plan takes its starting values
// from them.
TEST_P(PresetSizeRule, DecidesThePictureSize) {
  const size_case &c = GetParam();
  conversion_options options;
  options.preset = c.preset;
  options.frame_aspect = c.frame_aspect;
  options.crop_left = options.crop_right = c.crop_lr;
  options.crop_top = options.crop_bottom = c.crop_tb;
  options.picture_width = 320;  // -x / -y never survive a preset
  options.picture_height = 240;
  video_plan video = start_video_plan(options);
  // A copy, because the rule may write to its argument and the original is needed for the
  // comparison below.
  AVRational sar = c.sar;
  apply_preset_size_rule(options, video, c.in_w, c.in_h, c.fps, sar);
  EXPECT_EQ(video.picture_width, c.out_w) << c.what;
  EXPECT_EQ(video.picture_height, c.out_h) << c.what;
  EXPECT_EQ(video.frame_aspect.num, c.aspect_after.num) << c.what;
  EXPECT_EQ(video.frame_aspect.den, c.aspect_after.den) << c.what;
  if (c.sar_made_square) {
    EXPECT_EQ(sar.num, 1) << c.what;
    EXPECT_EQ(sar.den, 1) << c.what;
  } else {
    EXPECT_EQ(sar.num, c.sar.num) << c.what;
    EXPECT_EQ(sar.den, c.sar.den) << c.what;
  }
}

// A zero numerator means that no ratio was given.
constexpr AVRational none{0, 1};
constexpr AVRational unset_sar{0, 1};

// Near 30 fps means above 29.0 and below 31.0, and in these rows the smaller size also needs a
// larger input: 720x480 at 29.97 still gets 720x576. For ketra, 720x576 at 64:45 is 720 * 64 / 45
// = 1024 wide, so 16:9, which gives 640x360 and square pixels. Cropping 240 from both sides of
// 1920x1080 leaves 1440x1080, so 4:3 and 640x480. ketra-stream enlarges 64x48 to 128x96, whereas
// ketra keeps 480x360 and clipcrate keeps 400x300. These three replace frame_aspect with the
// output size; pro leaves a given one alone.
INSTANTIATE_TEST_SUITE_P(
    Table, PresetSizeRule,
    ::testing::Values(
        size_case{"preview 25fps", PRESET_PREVIEW, 640, 480, 25.0, unset_sar, none, 0, 0, 384, 288, none, false},
        size_case{"preview 29.97 640x480", PRESET_PREVIEW, 640, 480, 29.97, unset_sar, none, 0, 0, 320, 240, none, false},
        size_case{"preview 29.97 320x240", PRESET_PREVIEW, 320, 240, 29.97, unset_sar, none, 0, 0, 384, 288, none, false},
        size_case{"preview 31fps", PRESET_PREVIEW, 640, 480, 31.0, unset_sar, none, 0, 0, 384, 288, none, false},
        size_case{"preview 29.0 is not ~30", PRESET_PREVIEW, 640, 480, 29.0, unset_sar, none, 0, 0, 384, 288, none, false},
        size_case{"preview 30.99", PRESET_PREVIEW, 640, 480, 30.99, unset_sar, none, 0, 0, 320, 240, none, false},
        size_case{"pro 29.97 720x480", PRESET_PRO, 720, 480, 29.97, unset_sar, none, 0, 0, 720, 576, none, false},
        size_case{"pro 30 1920x1080", PRESET_PRO, 1920, 1080, 30.0, unset_sar, none, 0, 0, 720, 480, none, false},
        size_case{"pro 25fps", PRESET_PRO, 1920, 1080, 25.0, unset_sar, none, 0, 0, 720, 576, none, false},
        size_case{"pro keeps frame aspect", PRESET_PRO, 640, 480, 25.0, unset_sar, {16, 9}, 0, 0, 720, 576, {16, 9}, false},
        size_case{"ketra 1920x1080", PRESET_KETRA, 1920, 1080, 25.0, unset_sar, none, 0, 0, 640, 360, {640, 360}, false},
        size_case{"ketra 480x360 fits", PRESET_KETRA, 480, 360, 25.0, unset_sar, none, 0, 0, 480, 360, {480, 360}, false},
        size_case{"ketra 1024x768", PRESET_KETRA, 1024, 768, 25.0, unset_sar, none, 0, 0, 640, 480, {640, 480}, false},
        size_case{"ketra 720x576 sar 64:45", PRESET_KETRA, 720, 576, 25.0, {64, 45}, none, 0, 0, 640, 360, {640, 360}, true},
        size_case{"ketra given 4:3 on 16:9 input", PRESET_KETRA, 1920, 1080, 25.0, unset_sar, {4, 3}, 0, 0, 640, 480, {640, 480}, false},
        size_case{"ketra crop to 4:3", PRESET_KETRA, 1920, 1080, 25.0, unset_sar, none, 240, 0, 640, 480, {640, 480}, false},
        size_case{"ketra 640x400 (16:10) taller than the 16:9 box", PRESET_KETRA, 640, 400, 25.0, unset_sar, none, 0, 0, 640, 360, {640, 360}, false},
        size_case{"ketra-stream 4:3", PRESET_KETRA_STREAM, 640, 480, 25.0, unset_sar, none, 0, 0, 128, 96, {128, 96}, false},
        size_case{"ketra-stream 16:9", PRESET_KETRA_STREAM, 1280, 720, 25.0, unset_sar, none, 0, 0, 128, 72, {128, 72}, false},
        size_case{"ketra-stream small 4:3", PRESET_KETRA_STREAM, 64, 48, 25.0, unset_sar, none, 0, 0, 128, 96, {128, 96}, false},
        size_case{"clipcrate 400x300", PRESET_CLIPCRATE, 400, 300, 25.0, unset_sar, none, 0, 0, 400, 300, {400, 300}, false},
        size_case{"clipcrate 1280x720", PRESET_CLIPCRATE, 1280, 720, 25.0, unset_sar, none, 0, 0, 512, 288, {512, 288}, false},
        size_case{"clipcrate 640x480", PRESET_CLIPCRATE, 640, 480, 25.0, unset_sar, none, 0, 0, 448, 336, {448, 336}, false},
        size_case{"clipcrate ignores given aspect", PRESET_CLIPCRATE, 400, 300, 25.0, unset_sar, {16, 9}, 0, 0, 400, 300, {400, 300}, false},
        size_case{"clipcrate 480x270 narrower than box", PRESET_CLIPCRATE, 480, 270, 25.0, unset_sar, none, 0, 0, 480, 270, {480, 270}, false}),
    [](const auto &info) { return case_name(info.index, info.param.what); });

// The ratio starts at 4:3 so that a rule that squared it would show, and the size asked for has to
// survive, unlike with a preset.
TEST(PresetSizeRule, NoPresetChangesNothing) {
  conversion_options options;
  options.picture_width = 320;
  options.picture_height = 200;
  video_plan video = start_video_plan(options);
  AVRational sar{4, 3};
  apply_preset_size_rule(options, video, 640, 480, 25.0, sar);
  EXPECT_EQ(video.picture_width, 320);
  EXPECT_EQ(video.picture_height, 200);
  EXPECT_EQ(sar.num, 4);
  EXPECT_EQ(video.frame_aspect.num, 0);
}

// The expected values for one preset. speed_level has no column because it is 0 for each of them.
struct preset_settings_case {
  const char *name;
  int preset, video_quality, video_bitrate, soft_target;
  float audio_quality;
  int sample_rate, keyint;
};

class ApplyPreset : public ::testing::TestWithParam<preset_settings_case> {};

TEST_P(ApplyPreset, WritesItsSettings) {
  const preset_settings_case &c = GetParam();
  conversion_options job;
  // These three are set before the call so that a preset overwriting them would be noticed.
  job.channels = 6;
  job.audio_bitrate = 0;
  job.crop_top = 8;
  apply_preset(job, c.name, nullptr);
  EXPECT_EQ(job.preset, c.preset);
  EXPECT_EQ(job.video_quality, c.video_quality);
  EXPECT_EQ(job.video_bitrate, c.video_bitrate);
  EXPECT_EQ(job.soft_target, c.soft_target);
  EXPECT_FLOAT_EQ(job.audio_quality, c.audio_quality);
  EXPECT_EQ(job.sample_rate, c.sample_rate);
  EXPECT_EQ(job.keyint, c.keyint);
  EXPECT_EQ(job.speed_level, 0);
  // No preset touches the channel count, the audio bit rate or the crop.
  EXPECT_EQ(job.channels, 6);
  EXPECT_EQ(job.audio_bitrate, 0);
  EXPECT_EQ(job.crop_top, 8);
}

// The rows with a bit rate, clipcrate and ketra-stream, are also the ones that turn soft_target
// on. ketra-stream alone sets a sample rate and a keyint.
INSTANTIATE_TEST_SUITE_P(
    Presets, ApplyPreset,
    ::testing::Values(preset_settings_case{"pro", PRESET_PRO, 50, 0, 0, 3.0f, -1, 0},
                      preset_settings_case{"preview", PRESET_PREVIEW, 38, 0, 0, 1.0f, -1, 0},
                      preset_settings_case{"clipcrate", PRESET_CLIPCRATE, 3, 600000, 1, 3.0f, -1, 0},
                      preset_settings_case{"ketra", PRESET_KETRA, 38, 0, 0, 3.0f, -1, 0},
                      preset_settings_case{"ketra-stream", PRESET_KETRA_STREAM, 0, 180000, 1, -1.0f,
                                           44100, 16}),
    [](const auto &info) { return case_name(info.index, info.param.name); });

// The call ends the process, so it runs in a child. The anchors make the pattern cover the whole
// of standard error, not just a part, and the lower-case "pro" above shows that only the capital
// is at fault.
TEST(ApplyPresetDeathTest, CapitalisedNameIsUnknown) {
  conversion_options job;
  EXPECT_EXIT(apply_preset(job, "Pro", nullptr), ::testing::ExitedWithCode(1), "^\nUnknown preset.\n\n$");
}

// Status 1 applies although the listing was asked for. The empty pattern demands that nothing goes
// to standard error.
TEST(ApplyPresetDeathTest, InfoListsAndEndsWithStatusOne) {
  conversion_options job;
  EXPECT_EXIT(apply_preset(job, "info", nullptr), ::testing::ExitedWithCode(1), "^$");
}

}  // namespace
