// The progress line, the output line and the summary as text, and the meter's
// pacing with a clock and a terminal width the tests set.

#include <gtest/gtest.h>

#include <string>

#include "console/progress_line.h"
#include "console/progress_meter.h"

namespace {

progress_figures halfway() {
  progress_figures f;
  f.position = 10.0;
  f.duration = 20.0;
  f.elapsed = 4.0;
  f.audio_kbps = 80;
  f.video_kbps = 1200;
  f.estimated_mb = 3.04;
  return f;
}

TEST(ProgressText, ClockForms) {
  EXPECT_EQ(format_position(3725.509), "1:02:05.50");
  EXPECT_EQ(format_position(0.0), "0:00:00.00");
  EXPECT_EQ(format_position(-3.0), "0:00:00.00");
  EXPECT_EQ(format_wall_time(59.99), "00:00:59");
  EXPECT_EQ(format_wall_time(3661), "01:01:01");
}

TEST(ProgressText, FullLineOnAWideTerminal) {
  EXPECT_EQ(format_progress_line(halfway(), 200, line_style::terminal),
            "  0:00:10.00  50% [###############---------------] 2.5x ET: 00:00:04 "
            "audio 80 video 1200 kbps est. size: 3.0 MB");
}

TEST(ProgressText, PlainLineHasNoBar) {
  EXPECT_EQ(format_progress_line(halfway(), 80, line_style::plain),
            "  0:00:10.00  50% 2.5x ET: 00:00:04 audio 80 video 1200 kbps est. size: 3.0 MB");
}

// Narrow terminals lose the size, then the bit rates, then the bar; the line
// always leaves the last column free.
TEST(ProgressText, NarrowTerminalsDropTheLeastUseful) {
  const progress_figures f = halfway();
  EXPECT_EQ(format_progress_line(f, 100, line_style::terminal),
            "  0:00:10.00  50% [##############--------------] 2.5x ET: 00:00:04 audio 80 video 1200 kbps");
  EXPECT_EQ(format_progress_line(f, 80, line_style::terminal),
            "  0:00:10.00  50% [####----] 2.5x ET: 00:00:04 audio 80 video 1200 kbps");
  EXPECT_EQ(format_progress_line(f, 72, line_style::terminal),
            "  0:00:10.00  50% [####----] 2.5x ET: 00:00:04 audio 80 video 1200 kbps");
  EXPECT_EQ(format_progress_line(f, 50, line_style::terminal),
            "  0:00:10.00  50% [####----] 2.5x ET: 00:00:04");
  EXPECT_EQ(format_progress_line(f, 40, line_style::terminal), "  0:00:10.00  50% 2.5x ET: 00:00:04");
  for (int width = 1; width <= 120; ++width)
    EXPECT_LE(format_progress_line(f, width, line_style::terminal).size(),
              static_cast<size_t>(width > 1 ? width - 1 : 1))
        << width;
}

// The bar's width follows the terminal's alone: it stays put while the other
// parts come, go and grow during a run.
TEST(ProgressText, BarKeepsItsWidthWhileTheFiguresChange) {
  for (int width : {60, 80, 100, 132}) {
    progress_figures f = halfway();
    const auto bar_of = [&] {
      const std::string line = format_progress_line(f, width, line_style::terminal);
      const size_t open = line.find('['), close = line.find(']');
      return open == std::string::npos ? std::string() : line.substr(open, close - open + 1);
    };
    const std::string first = bar_of();
    ASSERT_FALSE(first.empty()) << width;
    f.video_kbps = 12345, f.audio_kbps = 320;  // wider figures
    EXPECT_EQ(bar_of().size(), first.size()) << width;
    f.estimated_mb = 0;  // no size yet
    EXPECT_EQ(bar_of().size(), first.size()) << width;
    f.elapsed = 0.2, f.position = 0.1;  // no estimate yet
    EXPECT_EQ(bar_of().size(), first.size()) << width;
    f.finished = true, f.position = 20, f.elapsed = 9;  // elapsed time instead of ET
    EXPECT_EQ(bar_of().size(), first.size()) << width;
  }
}

// A first estimate from a fraction of a second of work is far off: none before
// three seconds, or before 5 % after the first second.
TEST(ProgressText, EstimateOnlyOnceItMeansSomething) {
  progress_figures f = halfway();
  f.position = 0.12;
  f.duration = 43;
  f.elapsed = 0.9;
  EXPECT_FALSE(estimate_is_meaningful(f));
  EXPECT_NE(format_progress_line(f, 200, line_style::terminal).find(" ET: --:--:-- "), std::string::npos);
  EXPECT_EQ(format_progress_line(f, 200, line_style::terminal).find("est. size"), std::string::npos);
  f.elapsed = 2.9;
  EXPECT_FALSE(estimate_is_meaningful(f));
  f.elapsed = 3.0;
  EXPECT_TRUE(estimate_is_meaningful(f));
  f.position = 2.2, f.elapsed = 1.0;  // 5.1 %
  EXPECT_TRUE(estimate_is_meaningful(f));
  f.elapsed = 0.99;
  EXPECT_FALSE(estimate_is_meaningful(f));
  f.duration = -1;  // unknown duration: never
  f.elapsed = 100;
  EXPECT_FALSE(estimate_is_meaningful(f));
}

TEST(ProgressText, RemainingAndSpeed) {
  progress_figures f = halfway();
  EXPECT_DOUBLE_EQ(remaining_estimate(f), 4.0);
  f.position = 25;  // past the expected end
  EXPECT_EQ(remaining_estimate(f), 0);
  EXPECT_DOUBLE_EQ(done_fraction(f), 1.0);
  EXPECT_EQ(speed_factor(10, 0.4), 0);  // not yet told
  EXPECT_DOUBLE_EQ(speed_factor(10, 4), 2.5);
  EXPECT_DOUBLE_EQ(final_speed(10, 0.4), 25.0);  // finished work tells its speed
  EXPECT_EQ(final_speed(10, 0.0), 0);
}

TEST(ProgressText, FinishedAndUnknownDurationShowElapsedTime) {
  progress_figures f = halfway();
  f.position = 20, f.finished = true, f.elapsed = 9.5;
  EXPECT_EQ(format_progress_line(f, 200, line_style::plain),
            "  0:00:20.00 100% 2.1x elapsed: 00:00:09 audio 80 video 1200 kbps");
  // Without a duration there is no percentage, bar, estimate or size.
  f.duration = -1, f.finished = false;
  EXPECT_EQ(format_progress_line(f, 200, line_style::terminal),
            "  0:00:20.00 2.1x elapsed: 00:00:09 audio 80 video 1200 kbps");
}

TEST(ProgressText, OneTrackAndAnalysisPass) {
  progress_figures f = halfway();
  f.has_audio = false;
  EXPECT_NE(format_progress_line(f, 200, line_style::plain).find(" video 1200 kbps"), std::string::npos);
  EXPECT_EQ(format_progress_line(f, 200, line_style::plain).find("audio"), std::string::npos);
  f.analysis = true, f.show_kbps = false;
  EXPECT_EQ(format_progress_line(f, 200, line_style::plain), "Scanning first pass 0:00:10.00  50% 2.5x ET: 00:00:04");
}

TEST(ProgressText, OutputLineAndSummary) {
  EXPECT_EQ(format_output_line("clip.ogv"), "Output: clip.ogv\n");
  EXPECT_EQ(format_size(512 * 1024), "512.0 kB");
  EXPECT_EQ(format_size(3 * 1024 * 1024 + 100 * 1024), "3.1 MB");
  run_summary s;
  s.output_bytes = 3 * 1024 * 1024 + 100 * 1024;
  s.duration = 20.0;
  s.has_video = s.has_audio = true;
  s.video_kbps = 1180, s.audio_kbps = 80;
  s.elapsed = 9.2;
  EXPECT_EQ(format_summary(s, 80),
            "Done: 3.1 MB, duration 0:00:20.00, elapsed 00:00:09, speed 2.2x\n"
            "  average video 1180 kbps, audio 80 kbps\n");
  // A narrow terminal: the lines go on in the next ones at a comma, each
  // within the width (the last column left free).
  EXPECT_EQ(format_summary(s, 60),
            "Done: 3.1 MB, duration 0:00:20.00, elapsed 00:00:09,\n"
            "  speed 2.2x\n"
            "  average video 1180 kbps, audio 80 kbps\n");
  EXPECT_EQ(format_summary(s, 32),
            "Done: 3.1 MB,\n"
            "  duration 0:00:20.00,\n"
            "  elapsed 00:00:09, speed 2.2x\n"
            "  average video 1180 kbps,\n"
            "  audio 80 kbps\n");
  for (int width = 27; width <= 100; ++width) {
    const std::string text = format_summary(s, width);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LE(end - start, static_cast<size_t>(width - 1)) << width << "\n" << text;
  }
  s.output_bytes = -1, s.has_video = false, s.elapsed = 0.1;  // a pipe, audio only, fast
  EXPECT_EQ(format_summary(s, 80),
            "Done: duration 0:00:20.00, elapsed 00:00:00, speed 200x\n  average audio 80 kbps\n");
  s.elapsed = 0;
  EXPECT_EQ(format_summary(s, 80), "Done: duration 0:00:20.00, elapsed 00:00:00\n  average audio 80 kbps\n");
}

// The meter with a clock and a width the test sets.
class Meter : public ::testing::Test {
 protected:
  progress_meter meter(bool terminal) {
    progress_meter m([this] { return now; }, [this] { return width; }, terminal);
    m.start_pass();
    return m;
  }
  double now = 50.0;
  int width = 80;
};

TEST_F(Meter, TerminalRedrawsInPlaceAtMostTwiceASecond) {
  progress_meter m = meter(true);
  progress_figures f = halfway();
  now += 0.1;
  EXPECT_EQ(m.update(f).rfind("\r  0:00:10.00 ", 0), 0u);  // the first figures at once
  for (double step : {0.1, 0.2, 0.1}) {
    now += step;
    EXPECT_EQ(m.update(f), "");
  }
  now += 0.1;  // 0.5 s after the last draw
  const std::string second = m.update(f);
  EXPECT_EQ(second.rfind("\r", 0), 0u);
  EXPECT_EQ(second.find('\n'), std::string::npos);
  EXPECT_EQ(m.finish(), "\n");
  EXPECT_EQ(m.finish(), "");
}

TEST_F(Meter, ShorterLineBlanksTheRestOfTheLongerOne) {
  progress_meter m = meter(true);
  progress_figures f = halfway();
  const std::string wide = m.update(f);
  ASSERT_GT(wide.size(), 60u);
  f.show_kbps = false;
  now += 1;
  const std::string shorter = m.update(f);
  f.elapsed = 1.0;  // the meter's own figure
  const std::string text = format_progress_line(f, 80, line_style::terminal);
  ASSERT_LT(text.size() + 1, wide.size());
  EXPECT_EQ(shorter, "\r" + text + std::string(wide.size() - 1 - text.size(), ' '));
  // After the terminal got narrower, blanks only up to its new width: more would wrap.
  f.show_kbps = true;
  now += 1;
  ASSERT_EQ(m.update(f).size(), wide.size());
  width = 50;
  now += 1;
  EXPECT_EQ(m.update(f).size(), 1u + 49u);
}

TEST_F(Meter, PlainLinesEveryFiveSecondsAndTheLastOneAtTheEnd) {
  progress_meter m = meter(false);
  progress_figures f = halfway();
  now += 4.9;
  EXPECT_EQ(m.update(f), "");
  now += 0.1;
  const std::string line = m.update(f);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_EQ(line.find('['), std::string::npos);
  now += 1;
  f.position = 12.5;
  EXPECT_EQ(m.update(f), "");
  const std::string last = m.finish();
  EXPECT_EQ(last.rfind("  0:00:12.50 ", 0), 0u) << last;
  EXPECT_EQ(last.find('\r'), std::string::npos);
  EXPECT_EQ(m.finish(), "");
}

TEST_F(Meter, ElapsedTimesOfPassAndRun) {
  progress_meter m = meter(true);
  now += 10;
  m.start_pass();
  now += 5;
  EXPECT_DOUBLE_EQ(m.pass_elapsed(), 5.0);
  EXPECT_DOUBLE_EQ(m.run_elapsed(), 15.0);
  progress_figures f = halfway();
  EXPECT_NE(m.update(f).find(" 2.0x "), std::string::npos);  // 10 s of media in the pass's 5 s
}

}  // namespace
