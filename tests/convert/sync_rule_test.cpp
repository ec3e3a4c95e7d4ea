// The placement of pictures on the output's frame line, as pure functions.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "convert/sync_rule.h"

namespace {

// The output frame each input picture shows at (-1: dropped), placing the
// pictures one after the other as the conversion loop does.
std::vector<int64_t> frames_of(const std::vector<double> &times, double rate) {
  std::vector<int64_t> frame(times.size(), -1);
  int64_t buffered_frame = 0;
  double distance = 0.0;
  size_t buffered = 0;
  bool first = true;
  for (size_t k = 0; k < times.size(); k++) {
    if (before_first_frame(times[k], rate)) continue;
    if (first) {
      first = false;
      buffered = k;
      frame[k] = 0;
      distance = frame_distance(times[k], rate, 0);
      continue;
    }
    picture_decision d = place_picture(times[k], rate, buffered_frame, distance);
    if (d.place == picture_place::drop) continue;
    if (d.place == picture_place::replace_buffered) {
      frame[buffered] = -1;
    } else {
      buffered_frame += d.dups + 1;
    }
    buffered = k;
    frame[k] = buffered_frame;
    distance = frame_distance(times[k], rate, buffered_frame);
  }
  return frame;
}

std::vector<double> regular_times(double rate, int count, double first = 0.0) {
  std::vector<double> times;
  for (int k = 0; k < count; k++) times.push_back(first + k / rate);
  return times;
}

TEST(SyncRule, RegularInputKeepsEveryPicture) {
  std::vector<int64_t> frames = frames_of(regular_times(25.0, 100), 25.0);
  for (int k = 0; k < 100; k++) EXPECT_EQ(frames[k], k);
}

TEST(SyncRule, HalfRateRepeatsEachPictureOnce) {
  std::vector<int64_t> frames = frames_of(regular_times(12.5, 50), 25.0);
  for (int k = 0; k < 50; k++) EXPECT_EQ(frames[k], 2 * k);
}

TEST(SyncRule, DoubleRateKeepsThePictureAtEachFrame) {
  std::vector<int64_t> frames = frames_of(regular_times(50.0, 20), 25.0);
  for (int k = 0; k < 20; k++) EXPECT_EQ(frames[k], k % 2 ? -1 : k / 2) << k;
}

// Each kept picture lies within half an output frame of its frame's instant,
// and every output frame up to the last has a picture.
TEST(SyncRule, RateChangesKeepPicturesWithinHalfAFrame) {
  for (double rate : {12.0, 15.0, 24000.0 / 1001.0, 30000.0 / 1001.0, 50.0}) {
    std::vector<double> times = regular_times(25.0, 250);
    std::vector<int64_t> frames = frames_of(times, rate);
    int64_t expected_next = 0;
    for (size_t k = 0; k < times.size(); k++) {
      if (frames[k] < 0) continue;
      if (frames[k] > 0) EXPECT_LE(std::fabs(times[k] * rate - frames[k]), 0.5 + 1e-9) << rate << " " << k;
      EXPECT_GE(frames[k], expected_next);
      expected_next = frames[k] + 1;
    }
    // The last picture lasts until the end of the input (10 s).
    int64_t last = expected_next - 1;
    int64_t total = last + 1 + repeats_until(10.0, rate, last);
    EXPECT_NEAR(static_cast<double>(total) / rate, 10.0, 1.0 / rate + 1e-9) << rate;
  }
}

TEST(SyncRule, LateFirstPictureIsHeldFromTheStart) {
  // Pictures from 1 s on at 25 fps: the first one shows from frame 0, the
  // second at its own time.
  std::vector<int64_t> frames = frames_of(regular_times(25.0, 10, 1.0), 25.0);
  EXPECT_EQ(frames[0], 0);
  EXPECT_EQ(frames[1], 26);
  EXPECT_EQ(frames[9], 34);
}

TEST(SyncRule, GapIsFilledWithRepeats) {
  std::vector<double> times = regular_times(25.0, 25);
  std::vector<double> after = regular_times(25.0, 50, 2.0);
  times.insert(times.end(), after.begin(), after.end());
  std::vector<int64_t> frames = frames_of(times, 25.0);
  EXPECT_EQ(frames[24], 24);
  EXPECT_EQ(frames[25], 50);
  EXPECT_EQ(frames.back(), 99);
}

// A 25 fps input cut at a start time on a half frame, its times computed as
// the conversion does (ticks times the time base, minus the origin and the
// start time), so that the halves come out a little above or below: every
// picture from the one the source shows at the start on goes to the next
// frame, none twice and none dropped.
TEST(SyncRule, StartOnAHalfFrameShowsEachPictureOnce) {
  struct clock {
    double time_base;
    int64_t ticks_per_picture;
    int64_t origin_ticks;
  };
  for (clock c : {clock{1.0 / 90000, 3600, 126000}, clock{1.0 / 12800, 512, 0}, clock{1.0 / 1000, 40, 0},
                  clock{1.0 / 25, 1, 0}}) {
    for (double start : {1.1, 3.3, 5.7, 0.02, 100.1}) {
      SCOPED_TRACE(testing::Message() << "time base " << c.time_base << ", start " << start);
      std::vector<double> times;
      for (int64_t k = 0; k < 3000; k++) {
        const int64_t ticks = c.origin_ticks + k * c.ticks_per_picture;
        times.push_back(c.time_base * static_cast<double>(ticks) - c.time_base * static_cast<double>(c.origin_ticks) - start);
      }
      std::vector<int64_t> frames = frames_of(times, 25.0);
      // The first picture shown is the one half a frame before the start.
      const auto first = static_cast<size_t>(std::llround((start - 0.02) * 25));
      for (size_t k = 0; k < first; k++) EXPECT_EQ(frames[k], -1) << k;
      for (size_t k = first; k < times.size(); k++) ASSERT_EQ(frames[k], static_cast<int64_t>(k - first)) << k;
    }
  }
}

// Of two pictures equally near to a frame the earlier one shows there: the
// later one, halfway after it, takes the next frame; a picture halfway after
// a frame that shows a nearer one is dropped, as at twice the output rate.
TEST(SyncRule, TiesGoToTheEarlierPicture) {
  picture_decision halfway = place_picture(0.5 / 25, 25.0, 0, 0.5);
  EXPECT_EQ(halfway.place, picture_place::after_buffered);
  EXPECT_EQ(halfway.dups, 0);
  EXPECT_EQ(place_picture(0.5 / 25, 25.0, 0, 0.0).place, picture_place::drop);
  EXPECT_EQ(place_picture(0.25 / 25, 25.0, 0, 0.25).place, picture_place::drop);
  EXPECT_EQ(place_picture(0.2 / 25, 25.0, 0, 0.25).place, picture_place::replace_buffered);
  // Rounding of the times does not decide a tie.
  EXPECT_EQ(nearest_frame(0.5 / 25 + 1e-15, 25.0), 0);
  EXPECT_EQ(nearest_frame(0.5 / 25 - 1e-15, 25.0), 0);
  EXPECT_TRUE(before_first_frame(-0.5 / 25 - 1e-6, 25.0));
  EXPECT_FALSE(before_first_frame(-0.5 / 25 - 1e-15, 25.0));
  EXPECT_FALSE(before_first_frame(-0.5 / 25 + 1e-15, 25.0));
}

TEST(SyncRule, HugeGapAsksForAsManyRepeatsAsItTakes) {
  EXPECT_EQ(place_picture(1e12, 25.0, 0, 0.0).dups, 25000000000000 - 1);
  EXPECT_EQ(nearest_frame(HUGE_VAL, 25.0), 9007199254740992);
  EXPECT_EQ(nearest_frame(std::nan(""), 25.0), 0);
  EXPECT_EQ(repeats_until(0.5, 25.0, 20), 0);
}

TEST(SyncRule, TimestampJumps) {
  EXPECT_FALSE(is_timestamp_jump(10.0, 11.0));
  EXPECT_FALSE(is_timestamp_jump(10.0, 15.0));
  EXPECT_TRUE(is_timestamp_jump(10.0, 15.5));
  EXPECT_TRUE(is_timestamp_jump(10800.0, 2.0));
}

}  // namespace

#include "convert/geometry.h"
#include "job/conversion_plan.h"

namespace {

video_input_facts undecided_facts() {
  video_input_facts f;
  f.width = 64;
  f.height = 48;
  f.stream_time_base = AVRational{1, 12800};  // too fine to be the rate
  f.decoder_rate = AVRational{0, 1};         // not known before the first picture
  return f;
}

TEST(InputRate, VariableRateStreamRunsAtItsRealBaseRate) {
  video_input_facts f = undecided_facts();
  f.real_base_rate = AVRational{25, 1};
  f.average_rate = AVRational{75, 4};  // a one-second gap in four seconds
  conversion_options options;
  video_plan video;
  EXPECT_EQ(av_cmp_q(plan_input_rate(options, video, f), AVRational{25, 1}), 0);
}

TEST(InputRate, FieldRateOfAnInterlacedStreamIsNotThePictureRate) {
  video_input_facts f = undecided_facts();
  f.real_base_rate = AVRational{50, 1};
  f.average_rate = AVRational{25, 1};
  f.ticks_per_frame = 2;
  conversion_options options;
  video_plan video;
  EXPECT_EQ(av_cmp_q(plan_input_rate(options, video, f), AVRational{25, 1}), 0);
  f.ticks_per_frame = 1;  // a real 50 fps stream with gaps
  EXPECT_EQ(av_cmp_q(plan_input_rate(options, video, f), AVRational{50, 1}), 0);
}

TEST(InputRate, DecoderRateWhenKnownAndAverageAsLastResort) {
  video_input_facts f = undecided_facts();
  f.decoder_rate = AVRational{30000, 1001};
  f.real_base_rate = AVRational{60000, 1001};
  conversion_options options;
  video_plan video;
  EXPECT_EQ(av_cmp_q(plan_input_rate(options, video, f), AVRational{30000, 1001}), 0);
  video_input_facts g = undecided_facts();
  g.real_base_rate = AVRational{0, 0};
  g.average_rate = AVRational{24, 1};
  EXPECT_EQ(av_cmp_q(plan_input_rate(options, video, g), AVRational{24, 1}), 0);
}


// MPEG-TS timestamps count 90 kHz ticks in 33 bits: they start again after
// about 26.5 hours.
TEST(TimestampWraps, PeriodOfTheTimestampBits) {
  EXPECT_DOUBLE_EQ(timestamp_wrap_period(33, 1.0 / 90000), 8589934592.0 / 90000);
  EXPECT_DOUBLE_EQ(timestamp_wrap_period(32, 0.001), 4294967.296);
  EXPECT_EQ(timestamp_wrap_period(64, 1.0 / 90000), 0.0);  // never in practice
  EXPECT_EQ(timestamp_wrap_period(0, 1.0 / 90000), 0.0);
  EXPECT_EQ(timestamp_wrap_period(33, 0.0), 0.0);
}

// A step of about a whole number of periods (within the jump limit) is that
// many wraps, either way; anything else, a wrap period short by minutes among
// them, is none.
TEST(TimestampWraps, StepsOfAboutWholePeriods) {
  const double period = timestamp_wrap_period(33, 1.0 / 90000);
  struct step_case {
    double step;
    int64_t wraps;
  };
  const step_case cases[] = {
      {-period + 0.04, -1},           {period - 0.04, 1},
      {period + TIMESTAMP_JUMP_SECONDS, 1}, {-2 * period + 1.0, -2},
      {period - 101.7, 0},             {0.04, 0},
      {-95342.0, 0},                   {period + TIMESTAMP_JUMP_SECONDS + 0.1, 0},
      {NAN, 0},                        {INFINITY, 0},
  };
  for (const step_case &c : cases) EXPECT_EQ(wraps_in_step(c.step, period), c.wraps) << c.step;
  EXPECT_EQ(wraps_in_step(period, 0.0), 0);  // no period: no wraps
}

}  // namespace
