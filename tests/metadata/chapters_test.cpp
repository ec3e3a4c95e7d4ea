// The input's chapters and the part of them a cut output shows.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "metadata/chapters.h"
#include "metadata_fixture.h"

namespace {

// Checks the two steps that take chapters from an opened input to a cut output: reading them from
// an AVFormatContext as seconds and titles, then moving them onto the output's timeline. The
// reading tests either fill a bare context by hand, through an owner that frees it together with
// its chapters, or open the fixture file. The cut tests need no libav data: they check the span
// computed from the cut options and apply hand-written spans to plain chapter values, mostly
// through one parameterised test with a table of edge cases.
struct context_owner {
  AVFormatContext *c = avformat_alloc_context();
  ~context_owner() { avformat_free_context(c); }
  void add(AVRational time_base, int64_t start, int64_t end, const char *title) {
    add_chapter(*c, time_base, start, end, title);
  }
};

TEST(InputChapters, TimesInSecondsSortedAndTitled) {
  context_owner in;
  // Added last chapter first and with three different time bases, so sorting has to compare
  // seconds, not raw ticks: 4,500,000,000 / 10^9 is 4.5 s, while 180000 / 90000 is 2 s.
  in.add({1, 1000000000}, 4'500'000'000, 6'000'000'000, "Last");
  in.add({1, 1000}, 0, 2000, "First");
  in.add({1, 90000}, 180000, 405000, nullptr);
  const std::vector<chapter> chapters = input_chapters(*in.c);
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_DOUBLE_EQ(chapters[0].start, 0.0);
  EXPECT_DOUBLE_EQ(chapters[0].end, 2.0);
  EXPECT_EQ(chapters[0].title, "First");
  EXPECT_DOUBLE_EQ(chapters[1].start, 2.0);
  EXPECT_DOUBLE_EQ(chapters[1].end, 4.5);
  EXPECT_EQ(chapters[1].title, "");
  EXPECT_DOUBLE_EQ(chapters[2].start, 4.5);
  EXPECT_EQ(chapters[2].title, "Last");
}

TEST(InputChapters, UnusableChaptersAreLeftOutAndEndsNotBeforeStarts) {
  context_owner in;
  // A zero in either half of the time base, or a missing start, leaves no usable time, so the
  // first three chapters are dropped.
  in.add({0, 1}, 5, 10, "no time base");
  in.add({1, 0}, 5, 10, "no time base either");
  in.add({1, 1000}, AV_NOPTS_VALUE, 10, "no start");
  // A missing or too early end is replaced by the start, which keeps the chapter as a point: here
  // 3000 / 1000 gives 3.0 for both.
  in.add({1, 1000}, 3000, AV_NOPTS_VALUE, "no end");
  in.add({1, 1000}, 5000, 1000, "end before start");
  in.add({1, 1000}, 7000, 7000, "point");
  const std::vector<chapter> chapters = input_chapters(*in.c);
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[0].title, "no end");
  EXPECT_DOUBLE_EQ(chapters[0].end, 3.0);
  EXPECT_EQ(chapters[1].title, "end before start");
  EXPECT_DOUBLE_EQ(chapters[1].end, 5.0);
  EXPECT_EQ(chapters[2].title, "point");
}

TEST(InputChapters, OfTheMetadataFixture) {
  AVFormatContext *context = nullptr;
  const std::string path = make_metadata_mkv();
  ASSERT_EQ(avformat_open_input(&context, path.c_str(), nullptr, nullptr), 0);
  const std::vector<chapter> chapters = input_chapters(*context);
  // The context is closed before the comparisons, so the chapters returned must not point into it.
  avformat_close_input(&context);
  const std::vector<fixture_chapter> &expected = metadata_fixture_chapters();
  ASSERT_EQ(chapters.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_NEAR(chapters[i].start, expected[i].start, 1e-9) << i;
    EXPECT_NEAR(chapters[i].end, expected[i].end, 1e-9) << i;
    EXPECT_EQ(chapters[i].title, expected[i].title) << i;
  }
}

TEST(ShownSpan, OfTheCutOptions) {
  const shown_span whole = shown_span_of_cut(0, 0, 0);
  EXPECT_EQ(whole.from, 0.0);
  // An end option of 0 means no end, as does the negative one below.
  EXPECT_FALSE(whole.to.has_value());
  // The first argument is added to both cut times: 1.4 + 10 = 11.4 and 1.4 + 25 = 26.4.
  const shown_span cut = shown_span_of_cut(1.4, 10, 25);
  EXPECT_DOUBLE_EQ(cut.from, 11.4);
  ASSERT_TRUE(cut.to.has_value());
  EXPECT_DOUBLE_EQ(*cut.to, 26.4);
  EXPECT_FALSE(shown_span_of_cut(0, 5, -1).to.has_value());
}

// Another test file here has a different struct of this name; the unnamed namespaces keep the two
// apart.
struct cut_case {
  const char *what;
  chapter input;
  shown_span span;
  bool kept;
  double start, end;  // as shown, when kept
};

// GoogleTest finds this by argument type and prints the case's description instead of its raw
// bytes.
void PrintTo(const cut_case &c, std::ostream *os) { *os << c.what; }

class ChaptersInOutput : public testing::TestWithParam<cut_case> {};

TEST_P(ChaptersInOutput, ShiftedClippedOrDropped) {
  const cut_case &c = GetParam();
  const std::vector<chapter> out = chapters_in_output(std::vector<chapter>{c.input}, c.span);
  if (!c.kept) {
    EXPECT_TRUE(out.empty()) << c.what;
    // A dropped chapter leaves no element to compare, so start and end are ignored for such cases.
    return;
  }
  ASSERT_EQ(out.size(), 1u) << c.what;
  EXPECT_DOUBLE_EQ(out[0].start, c.start) << c.what;
  EXPECT_DOUBLE_EQ(out[0].end, c.end) << c.what;
  EXPECT_EQ(out[0].title, c.input.title);
}

const shown_span from_10_to_20{10.0, 20.0};
const shown_span from_10{10.0, std::nullopt};

// The span includes its start but not its end: a point at 10 is kept and one at 20 is dropped,
// while a chapter with length that only touches 10 with its end is dropped too. What remains is
// clipped, then shifted by the span's start: 18 to 25 becomes 18 to 20, shown as 8 to 10.
INSTANTIATE_TEST_SUITE_P(
    cases, ChaptersInOutput,
    testing::Values(
        cut_case{"no cut", {3, 8, "a"}, {0.0, std::nullopt}, true, 3, 8},
        cut_case{"inside the cut", {12, 15, "a"}, from_10_to_20, true, 2, 5},
        cut_case{"before the start", {2, 8, "a"}, from_10_to_20, false, 0, 0},
        cut_case{"ends at the start", {2, 10, "a"}, from_10_to_20, false, 0, 0},
        cut_case{"across the start begins at 0", {8, 12, "a"}, from_10_to_20, true, 0, 2},
        cut_case{"starts at the start", {10, 12, "a"}, from_10_to_20, true, 0, 2},
        cut_case{"across the end is clipped", {18, 25, "a"}, from_10_to_20, true, 8, 10},
        cut_case{"starts at the end", {20, 25, "a"}, from_10_to_20, false, 0, 0},
        cut_case{"after the end", {22, 25, "a"}, from_10_to_20, false, 0, 0},
        cut_case{"over the whole cut", {0, 100, "a"}, from_10_to_20, true, 0, 10},
        cut_case{"no end: only shifted", {30, 40, "a"}, from_10, true, 20, 30},
        cut_case{"a point inside", {15, 15, "a"}, from_10_to_20, true, 5, 5},
        cut_case{"a point at the start", {10, 10, "a"}, from_10_to_20, true, 0, 0},
        cut_case{"a point before the start", {9, 9, "a"}, from_10_to_20, false, 0, 0},
        cut_case{"a point at the end", {20, 20, "a"}, from_10_to_20, false, 0, 0}));

TEST(ChaptersInOutput, KeepsTheOrderOfWhatItKeeps) {
  const std::vector<chapter> input{{0, 5, "one"}, {5, 11, "two"}, {11, 16, "three"}, {16, 30, "four"}};
  // With 6 to 14 shown, "two" is clipped to 6 to 11 and becomes 0 to 5, and "three" is clipped to
  // 11 to 14 and becomes 5 to 8; the outer two lie wholly outside.
  const std::vector<chapter> out = chapters_in_output(input, shown_span{6.0, 14.0});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].title, "two");
  EXPECT_DOUBLE_EQ(out[0].start, 0);
  EXPECT_DOUBLE_EQ(out[0].end, 5);
  EXPECT_EQ(out[1].title, "three");
  EXPECT_DOUBLE_EQ(out[1].start, 5);
  EXPECT_DOUBLE_EQ(out[1].end, 8);
}

}  // namespace
