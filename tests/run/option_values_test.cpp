#include <gtest/gtest.h>

#include <string>

#include "run/options.h"
#include "run_test_names.h"

namespace {

struct rational_case {
  const char *text;
  int num, den;
};

class ParseRational : public ::testing::TestWithParam<rational_case> {};

TEST_P(ParseRational, GivesTheExpectedFraction) {
  const rational_case &c = GetParam();
  AVRational r = parse_rational(c.text);
  EXPECT_EQ(r.num, c.num) << c.text;
  EXPECT_EQ(r.den, c.den) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseRational,
    ::testing::Values(rational_case{"4:3", 4, 3}, rational_case{"16/9", 16, 9},
                      rational_case{"25:2", 25, 2}, rational_case{"16", 16, 1},
                      rational_case{"29.97", 2997, 100}, rational_case{"0:5", -1, 5},
                      rational_case{"abc", 0, 1}, rational_case{"0", 0, 1},
                      rational_case{"-3", -3, 1},
                      // ':' wins over '/'; a denominator <= 0 becomes 1.
                      rational_case{"3/2:4", 3, 1}, rational_case{"5:0", 5, 1},
                      rational_case{"5:-2", 5, 1},
                      // The numerator must end right at the separator.
                      rational_case{"5x:3", 5, 1}, rational_case{":3", -1, 3},
                      // Decimal texts are taken to four places and reduced.
                      rational_case{"23.976", 2997, 125}, rational_case{"12.5", 25, 2},
                      rational_case{"0.00001", 0, 1},
                      // Too large for the fraction, or not a number: not given.
                      rational_case{"1.0e300", -1, 1}, rational_case{"nan.", -1, 1}),
    [](const auto &info) { return case_name(info.index, info.param.text); });

TEST(ParseCrop, AcceptsEvenNonNegativeSizes) {
  EXPECT_EQ(parse_crop("top", "0"), 0);
  EXPECT_EQ(parse_crop("top", "16"), 16);
  EXPECT_EQ(parse_crop("left", "abc"), 0);  // no digits reads as 0
}

TEST(ParseCropDeathTest, OddSizeNamesTheSide) {
  EXPECT_EXIT(parse_crop("top", "3"), ::testing::ExitedWithCode(1),
              "^Crop size `top' must be a multiple of 2.\n$");
}

TEST(ParseCropDeathTest, NegativeSizeNamesTheSide) {
  EXPECT_EXIT(parse_crop("left", "-2"), ::testing::ExitedWithCode(1),
              "^Incorrect crop size `left'.\n$");
}

TEST(ParseMaxSize, ReadsABoxOrOneNumberForBothSides) {
  int w = -1, h = -1;
  parse_max_size("640x480", w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  parse_max_size("640", w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 640);
  parse_max_size("320x", w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 320);
}

}  // namespace
