// The SubRip reader on small texts in memory and on files.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "subtitles/subrip_reader.h"
#include "subtitles/subtitles.h"
#include "test_env.h"

namespace {

// Runs the SubRip parser on texts in memory, then the loader on real files. One table holds the
// grammar and its edge cases: a row gives the content, the return value, the events and the
// warnings, and a single test body compares them all. The remaining tests cover line endings, the
// time formula, file errors and the JSON form of warnings. The return value is the number of
// events, or -1 when the text or file is rejected, and a rejected text leaves no events behind.
struct expected_event {
  double t0;
  double t1;
  std::string text;
};

struct subrip_case {
  const char *name;
  std::string content;
  // The number of events, or -1 for a rejected text. A row with -1 lists no events, since those
  // read before the error are discarded too.
  int result;
  std::vector<expected_event> events;
  std::vector<std::string> warnings;  // each must appear on standard error
};

const std::string TWO_BLOCKS = "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n"
                               "2\n00:00:03,000 --> 00:00:04,000\nWorld\n\n";

std::vector<subrip_case> subrip_cases() {
  // Longer than the 4095 bytes of text that the parser keeps for one event.
  const std::string long_line(5000, 'x');
  // Some rows read oddly but are the rule. "01.5" is 1.005, as the digits are a count of
  // milliseconds and not a fraction. Minutes have no upper limit: 01:75:00 is 3600 + 75 * 60 =
  // 8100 s. Numbers beyond the int range stop at 2147483647. At the end of the text a started
  // block with a complete timing line is kept even without its closing empty line, while one whose
  // timing is missing or cut short is dropped without a warning.
  return {
      {"two_blocks", TWO_BLOCKS, 2, {{1.0, 2.5, "Hello"}, {3.0, 4.0, "World"}}, {}},
      {"byte_order_mark", "\xEF\xBB\xBF" + TWO_BLOCKS, 2,
       {{1.0, 2.5, "Hello"}, {3.0, 4.0, "World"}}, {}},
      {"byte_order_mark_counts_first_line", "\xEF\xBB\xBFx\n", -1, {},
       {"WARNING - f.srt:1: Syntax error: x\n\n"}},
      {"crlf",
       "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n2\r\n00:00:03,000 --> "
       "00:00:04,000\r\nWorld\r\n\r\n",
       2, {{1.0, 2.5, "Hello"}, {3.0, 4.0, "World"}}, {}},
      {"non_consecutive_ids",
       "0\n00:00:01,000 --> 00:00:02,000\na\n\n5\n00:00:03,000 --> 00:00:04,000\nb\n\n", 2,
       {{1.0, 2.0, "a"}, {3.0, 4.0, "b"}},
       {"WARNING - f.srt:1: Non consecutive ids: 0\n - pretending not to have noticed\n",
        "WARNING - f.srt:5: Non consecutive ids: 5\n - pretending not to have noticed\n"}},
      {"milliseconds_as_written", "1\n00:00:01.5 --> 00:00:02,250\nx\n\n", 1,
       {{1.005, 2.25, "x"}}, {}},
      {"no_spaces_around_arrow", "1\n00:00:01,000-->00:00:02,000\nx\n\n", 1,
       {{1.0, 2.0, "x"}}, {}},
      {"long_spaces_around_arrow", "1\n00:00:01,000   -->\t00:01:02,000\nx\n\n", 1,
       {{1.0, 62.0, "x"}}, {}},
      {"hours_and_unbounded_minutes", "1\n01:75:00,000 --> 00:00:01,000\nx\n\n", 1,
       {{3600.0 + 75 * 60, 1.0, "x"}}, {}},
      {"block_number_with_text", "12 more\n00:00:01,000 --> 00:00:02,000\nx\n\n", 1,
       {{1.0, 2.0, "x"}}, {"Non consecutive ids: 12 more\n"}},
      {"blank_line_before_timing_rejects", "1\n\n00:00:01,000 --> 00:00:02,000\nx\n\n", -1, {},
       {"WARNING - f.srt:2: Syntax error: \n\n"}},
      {"error_discards_earlier_events", TWO_BLOCKS + "oops\n", -1, {},
       {"WARNING - f.srt:9: Syntax error: oops\n\n"}},
      {"negative_block_number", "-1\n00:00:01,000 --> 00:00:02,000\nx\n\n", -1, {},
       {"Syntax error: -1\n"}},
      {"negative_time", "1\n00:00:-1,000 --> 00:00:02,000\nx\n\n", -1, {}, {"Syntax error"}},
      {"timing_without_separator", "1\n00:00:01 --> 00:00:02,000\nx\n\n", -1, {},
       {"Syntax error"}},
      {"last_block_without_closing_empty_line", TWO_BLOCKS + "3\n00:00:05,000 --> 00:00:06,000\nlast\n",
       3, {{1.0, 2.5, "Hello"}, {3.0, 4.0, "World"}, {5.0, 6.0, "last"}}, {}},
      {"last_line_without_line_feed", "1\n00:00:01,000 --> 00:00:02,000\nx", 1, {{1.0, 2.0, "x"}},
       {}},
      {"last_lines_without_line_feed", "1\n00:00:01,000 --> 00:00:02,000\nx\ny", 1,
       {{1.0, 2.0, "x\ny"}}, {}},
      {"block_never_closed", "1\n00:00:01,000 --> 00:00:02,000\nx\n", 1, {{1.0, 2.0, "x"}}, {}},
      {"crlf_block_never_closed", "1\r\n00:00:01,000 --> 00:00:02,000\r\nx\r\n", 1,
       {{1.0, 2.0, "x"}}, {}},
      {"timing_cut_short_at_the_end", TWO_BLOCKS + "3\n00:00:0", 2,
       {{1.0, 2.5, "Hello"}, {3.0, 4.0, "World"}}, {}},
      {"block_number_alone_at_the_end", TWO_BLOCKS + "3", 2,
       {{1.0, 2.5, "Hello"}, {3.0, 4.0, "World"}}, {}},
      {"tags_are_dropped",
       "1\n00:00:01,000 --> 00:00:02,000\n<i>Hello</i> <font color=\"#ff0000\">red</font>\n"
       "<b>bold\nend</b>\n\n",
       1, {{1.0, 2.0, "Hello red\nbold\nend"}}, {}},
      {"override_blocks_are_dropped", "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}{\\i1}Top\n\n", 1,
       {{1.0, 2.0, "Top"}}, {}},
      {"angle_and_brace_text_stays", "1\n00:00:01,000 --> 00:00:02,000\na < b, 5 <3 {x} <b\n\n", 1,
       {{1.0, 2.0, "a < b, 5 <3 {x} <b"}}, {}},
      {"closing_empty_line_keeps_last_block", "1\n00:00:01,000 --> 00:00:02,000\nx\n\n", 1,
       {{1.0, 2.0, "x"}}, {}},
      {"two_text_lines", "1\n00:00:01,000 --> 00:00:02,000\na\nb\n\n", 1, {{1.0, 2.0, "a\nb"}},
       {}},
      {"no_text_line", "1\n00:00:01,000 --> 00:00:02,000\n\n", 1, {{1.0, 2.0, ""}}, {}},
      {"over_long_text", "1\n00:00:01,000 --> 00:00:02,000\n" + long_line + "\n\n", 1,
       {{1.0, 2.0, std::string(4095, 'x')}},
       {"WARNING - f.srt:4: Subtitle text is too long - truncated\n"}},
      {"empty_file", "", 0, {}, {}},
      {"only_empty_lines", "\n\n\n\n", 0, {}, {}},
      {"zero_byte_ends_line_text", std::string("1\n00:00:01,000 --> 00:00:02,000\nab\0cd\n\n", 39),
       1, {{1.0, 2.0, "ab"}}, {}},
      {"huge_numbers_do_not_overflow",
       "99999999999\n99999999999:99999999999:99999999999,99999999999 --> 0:0:0,0\nx\n\n", 1,
       {{2147483647.0 * 3600 + 2147483647.0 * 60 + 2147483647.0 + 2147483.647, 0.0, "x"}},
       {"Non consecutive ids"}},
  };
}

void PrintTo(const subrip_case &c, std::ostream *os) { *os << c.name; }

class subrip_table : public testing::TestWithParam<subrip_case> {};

// The file name is used for the warnings and nothing is opened. The parser runs inside stderr_of,
// so its result has to leave the lambda through a captured variable.
TEST_P(subrip_table, gives_the_expected_events_and_warnings) {
  const subrip_case &c = GetParam();
  subtitle_source source;
  source.filename = "f.srt";
  int result = 0;
  const std::string err = stderr_of([&] { result = parse_subrip_text(source, c.content, 0, nullptr); });
  EXPECT_EQ(result, c.result);
  // An ASSERT, because the loop below indexes both lists by the same count.
  ASSERT_EQ(source.events.size(), c.events.size());
  for (size_t i = 0; i < c.events.size(); ++i) {
    // The tolerance absorbs rounding in sums such as 1 + 0.005. For the huge case, near 7.9e12,
    // neighbouring doubles lie about 0.001 apart, so there the value has to match exactly.
    EXPECT_NEAR(source.events[i].t0, c.events[i].t0, 1e-9) << i;
    EXPECT_NEAR(source.events[i].t1, c.events[i].t1, 1e-9) << i;
    EXPECT_EQ(source.events[i].text, c.events[i].text) << i;
  }
  for (const std::string &warning : c.warnings) EXPECT_NE(err.find(warning), std::string::npos) << err;
  // A row that lists no warnings demands silence, so a new stray message fails the test.
  if (c.warnings.empty()) EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(texts, subrip_table, testing::ValuesIn(subrip_cases()),
                         [](const testing::TestParamInfo<subrip_case> &info) {
                           return std::string(info.param.name);
                         });

// Puts a carriage return before each line feed of the same text and compares the two results
// exactly, without a tolerance.
TEST(subrip_reader, crlf_gives_the_same_events_as_lf) {
  std::string crlf;
  for (char c : TWO_BLOCKS) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  subtitle_source lf_source, crlf_source;
  ASSERT_EQ(parse_subrip_text(lf_source, TWO_BLOCKS, 0, nullptr), 2);
  ASSERT_EQ(parse_subrip_text(crlf_source, crlf, 0, nullptr), 2);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(lf_source.events[i].text, crlf_source.events[i].text);
    EXPECT_EQ(lf_source.events[i].t0, crlf_source.events[i].t0);
    EXPECT_EQ(lf_source.events[i].t1, crlf_source.events[i].t1);
  }
}

// 3600 + 120 + 3 + 0.004 = 3723.004. The last argument is a number of milliseconds, so 5 adds
// 0.005 and not 0.5.
TEST(subrip_reader, subrip_time_adds_milliseconds) {
  EXPECT_DOUBLE_EQ(subrip_time(1, 2, 3, 4), 3723.004);
  EXPECT_DOUBLE_EQ(subrip_time(0, 0, 1, 5), 1.005);
}

TEST(subrip_reader, loads_a_file) {
  const std::string path = test_dir() + "/a.srt";
  write_file(path, TWO_BLOCKS);
  subtitle_source source;
  // The source takes a bare character pointer, so the string behind it has to outlive the load.
  source.filename = path.c_str();
  EXPECT_EQ(load_subrip_file(source, 0, nullptr), 2);
  ASSERT_EQ(source.events.size(), 2u);
  EXPECT_EQ(source.events[1].text, "World");
}

// The warning ends with the system's text for the error, here that of a file that does not exist.
// The result is -1, as for a syntax error.
TEST(subrip_reader, a_missing_file_is_reported) {
  const std::string path = test_dir() + "/missing.srt";
  subtitle_source source;
  source.filename = path.c_str();
  int result = 0;
  const std::string err = stderr_of([&] { result = load_subrip_file(source, 0, nullptr); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(err, "WARNING - Failed to open subtitles file " + path + " (No such file or directory)\n");
}

// A new source has no file name. The loader has to notice that before it tries to open anything.
TEST(subrip_reader, no_file_name_is_reported) {
  subtitle_source source;
  int result = 0;
  const std::string err = stderr_of([&] { result = load_subrip_file(source, 0, nullptr); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(err, "WARNING - No subtitles file to load from\n");
}

// With a frontend stream the warning goes there as one JSON object per line and standard error
// stays empty. This form leaves out the file name and line number; the quotes and the line feed
// inside the message are escaped.
TEST(subrip_reader, warnings_go_to_the_frontend_as_json) {
  frontend_capture frontend;
  subtitle_source source;
  source.filename = "q\"uote.srt";
  const std::string err =
      stderr_of([&] { EXPECT_EQ(parse_subrip_text(source, "bad \"line\"\n", 0, frontend.stream()), -1); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(frontend.text(), "{\"WARNING\": \"Syntax error: bad \\\"line\\\"\\n\"}\n");
}

}  // namespace
