/*
 * Feeds command-line value texts to the parsers for ratios, numbers, crop sizes, times and picture
 * boxes, and checks both what they accept and what they turn away. A refused text comes back as an
 * empty optional, while a crop size that breaks a rule and an option value that is no time end in
 * a fatal message, which fatal_message_of returns for comparison. The larger input sets are tables
 * of cases run through one parameterised test body; the smaller ones are loops or single
 * expectations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "fatal_message.h"
#include "run/options.h"
#include "run_test_names.h"

namespace {

struct rational_case {
  const char *text;
  // Zero can mark a refusal because no accepted text yields a zero denominator: "5:0" is itself
  // refused.
  int num, den;  // den 0: refused
};

class ParseRational : public ::testing::TestWithParam<rational_case> {};

TEST_P(ParseRational, GivesTheExpectedFractionOrNothing) {
  const rational_case &c = GetParam();
  const std::optional<AVRational> r = parse_rational(c.text);
  if (c.den == 0) {
    // The message reads r only when the expectation has failed, so r holds a value whenever num
    // and den are printed.
    EXPECT_FALSE(r.has_value()) << c.text << " read as " << r->num << "/" << r->den;
    return;
  }
  ASSERT_TRUE(r.has_value()) << c.text;
  EXPECT_EQ(r->num, c.num) << c.text;
  EXPECT_EQ(r->den, c.den) << c.text;
}

// "23.976" becomes 239760/10000, and dividing both by 80 gives 2997/125. "0.00001" has nothing
// left after four places, so it is 0/1 and not a refusal. A zero numerator is accepted, but a
// sign, a space at either end or a part too large for int refuses the whole text.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseRational,
    ::testing::Values(rational_case{"4:3", 4, 3}, rational_case{"16/9", 16, 9},
                      rational_case{"25:2", 25, 2}, rational_case{"16", 16, 1},
                      rational_case{"30000/1001", 30000, 1001}, rational_case{"0:5", 0, 5},
                      rational_case{"0", 0, 1}, rational_case{"2000000", 2000000, 1},
                      // Decimal texts are taken to four places and reduced.
                      rational_case{"29.97", 2997, 100}, rational_case{"23.976", 2997, 125},
                      rational_case{"12.5", 25, 2}, rational_case{".5", 1, 2},
                      rational_case{"0.00001", 0, 1},
                      // Anything else is no rate and no ratio.
                      rational_case{"abc", 0, 0}, rational_case{"", 0, 0}, rational_case{"-3", 0, 0},
                      rational_case{"16x9", 0, 0}, rational_case{"5:0", 0, 0},
                      rational_case{"5:-2", 0, 0}, rational_case{"-4:3", 0, 0},
                      rational_case{"3/2:4", 0, 0}, rational_case{"5x:3", 0, 0},
                      rational_case{":3", 0, 0}, rational_case{"4:", 0, 0},
                      rational_case{"1.0e300", 0, 0}, rational_case{"nan.", 0, 0},
                      rational_case{"-1.5", 0, 0}, rational_case{" 25", 0, 0},
                      rational_case{"25 ", 0, 0}, rational_case{"1.2.3", 0, 0},
                      rational_case{"99999999999", 0, 0}, rational_case{"1:99999999999", 0, 0}),
    [](const auto &info) { return case_name(info.index, info.param.text); });

// Both ends of the int range are accepted and the first value beyond each is refused, so an
// overflowing text never wraps or clamps.
TEST(ParseWholeNumber, SignAndDigitsWithinInt) {
  EXPECT_EQ(parse_whole_number("0"), 0);
  EXPECT_EQ(parse_whole_number("320"), 320);
  EXPECT_EQ(parse_whole_number("-5"), -5);
  EXPECT_EQ(parse_whole_number("+7"), 7);
  EXPECT_EQ(parse_whole_number("2147483647"), 2147483647);
  EXPECT_EQ(parse_whole_number("-2147483648"), -2147483648LL);
  // The whole text has to be used up: "0x10" and "1e3" are refused, not read as 0 and 1.
  for (const char *text : {"", "-", "5x", "2.5", " 5", "5 ", "0x10", "1e3", "2147483648",
                           "-2147483649", "99999999999999999999", "abc"})
    EXPECT_EQ(parse_whole_number(text), std::nullopt) << text;
}

TEST(ParseNumber, TheWholeTextAsANumber) {
  EXPECT_EQ(parse_number("2"), 2.0);
  EXPECT_EQ(parse_number("-0.25"), -0.25);
  EXPECT_EQ(parse_number("1e3"), 1000.0);
  EXPECT_EQ(parse_number(".5"), 0.5);
  // Not numbers of any use, but numbers: the range checks refuse them.
  EXPECT_TRUE(std::isnan(*parse_number("nan")));
  EXPECT_TRUE(std::isinf(*parse_number("inf")));
  // A space on either side is refused too, although strtod by itself would skip a leading one. The
  // comma in "1,5" is no decimal point.
  for (const char *text : {"", "abc", "5x", "1.5.", " 5", "5 ", "1,5"})
    EXPECT_EQ(parse_number(text), std::nullopt) << text;
}

// Text that is no whole number gives nullopt and leaves the reaction to the caller; a number that
// breaks the rules for crop sizes is fatal instead.
TEST(ParseCrop, AcceptsEvenNonNegativeSizes) {
  EXPECT_EQ(parse_crop("top", "0"), 0);
  EXPECT_EQ(parse_crop("top", "16"), 16);
  EXPECT_EQ(parse_crop("left", "abc"), std::nullopt);
  EXPECT_EQ(parse_crop("left", "8px"), std::nullopt);
}

TEST(ParseCrop, OddOrNegativeSizeIsFatalAndNamesTheSide) {
  EXPECT_EQ(fatal_message_of([] { parse_crop("top", "3"); }),
            "Crop size `top' must be a multiple of 2.\n");
  EXPECT_EQ(fatal_message_of([] { parse_crop("left", "-2"); }), "Incorrect crop size `left'.\n");
}

struct time_case {
  const char *text;
  // Times carry no sign, so a negative value is free to mark a refusal, and 0 stays usable as a
  // real result.
  double seconds;  // < 0: refused
};

class ParseTime : public ::testing::TestWithParam<time_case> {};

TEST_P(ParseTime, ReadsSecondsOrAClockTime) {
  const time_case &c = GetParam();
  std::optional<double> seconds = parse_time(c.text);
  if (c.seconds < 0) {
    EXPECT_FALSE(seconds.has_value()) << c.text << " read as " << seconds.value_or(0);
    return;
  }
  ASSERT_TRUE(seconds.has_value()) << c.text;
  // Compared within a few units in the last place, because a clock time with a fraction is
  // computed in floating point.
  EXPECT_DOUBLE_EQ(*seconds, c.seconds) << c.text;
}

// "01:02:03.5" is 3600 + 120 + 3.5 = 3723.5. The leading field has no upper limit ("100:00" is
// 6000), but a field after a colon stays below 60. An exponent is accepted in plain seconds only,
// and a fraction only in the last field. "1e400" overflows a double and is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTime,
    ::testing::Values(
        // Plain seconds, as they were always read.
        time_case{"0", 0}, time_case{"10", 10}, time_case{"2.5", 2.5}, time_case{".5", 0.5},
        time_case{"7.", 7}, time_case{"1000", 1000}, time_case{"90", 90},
        time_case{"1e3", 1000}, time_case{"2.5E-1", 0.25}, time_case{"1e+2", 100},
        // Clock times.
        time_case{"00:00:10", 10}, time_case{"00:00:12.25", 12.25}, time_case{"1:30", 90},
        time_case{"01:02:03.5", 3723.5}, time_case{"100:00", 6000}, time_case{"2:00:00", 7200},
        time_case{"0:59.999", 59.999}, time_case{"25:00:00", 90000},
        // Anything else.
        time_case{"", -1}, time_case{"abc", -1}, time_case{"10s", -1}, time_case{"1:2:3:4", -1},
        time_case{"-1", -1}, time_case{"-1:30", -1}, time_case{"1:-30", -1}, time_case{"+5", -1},
        time_case{"1e", -1}, time_case{"e3", -1}, time_case{"1e400", -1}, time_case{"1:1e1", -1},
        time_case{"inf", -1}, time_case{"nan", -1}, time_case{" 5", -1},
        time_case{"5 ", -1}, time_case{":", -1}, time_case{"1:", -1}, time_case{":30", -1},
        time_case{"1::2", -1}, time_case{".", -1}, time_case{"1:60", -1}, time_case{"1:60:00", -1},
        time_case{"1.5:00", -1}, time_case{"0x10", -1}, time_case{"1.2.3", -1}),
    [](const auto &info) { return case_name(info.index, info.param.text); });

// Shares its name with the fixture class, which works because the parameterised suite is
// registered as Texts/ParseTime.
TEST(ParseTime, OptionValueThatIsNoTimeIsFatal) {
  EXPECT_EQ(fatal_message_of([] { parse_time_option("00:00:1x"); }),
            "Invalid time `00:00:1x': use seconds or [[hh:]mm:]ss[.fraction].\n");
  EXPECT_DOUBLE_EQ(parse_time_option("00:01:00"), 60);
}

TEST(ParseMaxSize, ReadsABoxOrOneNumberForBothSides) {
  const std::optional<max_size_box> box = parse_max_size("640x480");
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->width, 640);
  EXPECT_EQ(box->height, 480);
  const std::optional<max_size_box> square = parse_max_size("640");
  ASSERT_TRUE(square.has_value());
  EXPECT_EQ(square->width, 640);
  EXPECT_EQ(square->height, 640);
  // Zero is refused on either side. "0x480" must not pass as the hexadecimal number 1152 for a
  // square box.
  for (const char *text : {"64y48", "320x", "x240", "", "0x480", "640x0", "-640x480", "640x480x2",
                           "640 x 480", "abc"})
    EXPECT_EQ(parse_max_size(text), std::nullopt) << text;
}

}  // namespace
