// Conversion of subtitle file text to UTF-8, the ignore filter and validation.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "subtitles/subrip_reader.h"
#include "subtitles/text_encoding.h"

namespace {

// Checks subtitle text on its way to UTF-8 at three levels: convert_to_utf8 for one string,
// parse_subrip_text for the blocks of a file, and convert_content_to_utf8 for whole content with a
// count of dropped bytes. This helper wraps the first, capturing standard error and handing it
// over when err is not null. Conversion and validation are separate steps, so a string can convert
// and its block still be refused by the parser.
std::optional<std::string> convert(const char *encoding, const std::string &text, int ignore,
                                   std::string *err = nullptr) {
  std::optional<std::string> result;
  const std::string captured =
      stderr_of([&] { result = convert_to_utf8(encoding, text.c_str(), ignore, nullptr); });
  if (err) *err = captured;
  return result;
}

TEST(text_encoding, latin1_e9_becomes_c3_a9) {
  EXPECT_EQ(convert("latin1", "caf\xE9", 0), std::optional<std::string>("caf\xC3\xA9"));
  EXPECT_EQ(convert("ISO-8859-1", "\xE9", 0), std::optional<std::string>("\xC3\xA9"));
}

// The literals are split after \xFF because a hex escape takes in every hex digit that follows,
// and b is one.
TEST(text_encoding, utf8_by_name_is_copied_not_converted) {
  // A copy keeps even bytes iconv would stop at; validation comes later.
  EXPECT_EQ(convert("UTF8", "a\xFF" "b", 0), std::optional<std::string>("a\xFF" "b"));
  EXPECT_EQ(convert("UTF-8", "a\xFF" "b", 0), std::optional<std::string>("a\xFF" "b"));
  EXPECT_EQ(convert(nullptr, "a\xFF" "b", 0), std::optional<std::string>("a\xFF" "b"));
}

TEST(text_encoding, lower_case_utf8_goes_through_iconv) {
  EXPECT_EQ(convert("utf-8", "h\xC3\xA9llo", 0), std::optional<std::string>("h\xC3\xA9llo"));
  // iconv stops at the invalid byte; what was converted before it is kept.
  EXPECT_EQ(convert("utf-8", "a\xFF" "b", 0), std::optional<std::string>("a"));
}

// The warning quotes the text as it was before scrubbing, so the bad byte still appears in it.
TEST(text_encoding, ignore_flag_scrubs_bad_bytes_and_quotes_the_input) {
  std::string err;
  EXPECT_EQ(convert("UTF-8", "a\xFF" "b", 1, &err), std::optional<std::string>("ab"));
  EXPECT_EQ(err, "WARNING - Found non utf8 character(s) in string a\xFF" "b, scrubbed out\n");
  // The valid pair C3 A9 stays, while the two continuation bytes after it have no lead byte and
  // are removed.
  EXPECT_EQ(convert("UTF8", "\xC3\xA9\x80\x80z", 1), std::optional<std::string>("\xC3\xA9z"));
}

TEST(text_encoding, ignore_flag_keeps_valid_text_silently) {
  std::string err;
  EXPECT_EQ(convert(nullptr, "h\xC3\xA9llo \xF0\x9F\x98\x80", 1, &err),
            std::optional<std::string>("h\xC3\xA9llo \xF0\x9F\x98\x80"));
  EXPECT_EQ(err, "");
}

// ED A0 80 has the shape of a three-byte sequence but encodes the surrogate U+D800. Unlike a stray
// byte it is not scrubbed: the whole string is given up.
TEST(text_encoding, a_surrogate_makes_the_filter_fail) {
  std::string err;
  EXPECT_EQ(convert("UTF-8", "x\xED\xA0\x80y", 1, &err), std::nullopt);
  EXPECT_EQ(err, "WARNING - Failed to filter utf8 text: x\xED\xA0\x80y\n");
}

// Neither byte is valid UTF-8 by itself, but both are Latin-1 characters. They are converted, not
// scrubbed, so FF becomes C3 BF.
TEST(text_encoding, ignore_flag_does_not_change_a_named_encoding) {
  std::string err;
  EXPECT_EQ(convert("latin1", "\xE9\xFF", 1, &err), std::optional<std::string>("\xC3\xA9\xC3\xBF"));
  EXPECT_EQ(err, "");
}

TEST(text_encoding, no_text_gives_nothing) {
  EXPECT_EQ(convert_to_utf8("latin1", nullptr, 0, nullptr), std::nullopt);
}

TEST(text_encoding, validation) {
  EXPECT_TRUE(is_valid_utf8(""));
  // The explicit length keeps the zero byte and the b in view; a plain literal would end at the a.
  EXPECT_TRUE(is_valid_utf8(std::string_view("a\0b", 3)));
  // This is U+10FFFD, the last code point before the noncharacters U+10FFFE and U+10FFFF.
  EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBD"));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));       // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));   // surrogate
  EXPECT_FALSE(is_valid_utf8("\xEF\xBF\xBF"));   // U+FFFF
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xC3"));           // cut short
}

// The first and third blocks are bad. The good one between them shows that parsing goes on after a
// bad block, and the third shows whether a repeat is reported.
const char *const BAD_TWO_BLOCKS = "1\n00:00:01,000 --> 00:00:02,000\nbad \xFF one\n\n"
                                   "2\n00:00:03,000 --> 00:00:04,000\ngood\n\n"
                                   "3\n00:00:05,000 --> 00:00:06,000\nbad \xFF two\n\n";

TEST(subrip_encoding, invalid_blocks_are_dropped_and_reported_once) {
  subtitle_source source;
  source.filename = "bad.srt";
  int result = 0;
  const std::string err = stderr_of([&] { result = parse_subrip_text(source, BAD_TWO_BLOCKS, 0, nullptr); });
  // The result is the number of events kept, not of blocks read.
  EXPECT_EQ(result, 1);
  ASSERT_EQ(source.events.size(), 1u);
  EXPECT_EQ(source.events[0].text, "good");
  EXPECT_EQ(err, "WARNING - bad.srt:4: subtitle is not valid UTF-8: bad \xFF one\n"
                 "  further invalid subtitles will NOT be flagged\n");
}

TEST(subrip_encoding, frontend_gets_one_warning_without_the_further_line) {
  frontend_capture frontend;
  subtitle_source source;
  source.filename = "bad.srt";
  const std::string err =
      stderr_of([&] { EXPECT_EQ(parse_subrip_text(source, BAD_TWO_BLOCKS, 0, frontend.stream()), 1); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(frontend.text(), "{\"WARNING\": \"subtitle is not valid UTF-8: bad \\u00FF one\"}\n");
}

TEST(subrip_encoding, ignore_flag_keeps_scrubbed_blocks) {
  subtitle_source source;
  source.filename = "bad.srt";
  int result = 0;
  const std::string err = stderr_of([&] { result = parse_subrip_text(source, BAD_TWO_BLOCKS, 1, nullptr); });
  EXPECT_EQ(result, 3);
  ASSERT_EQ(source.events.size(), 3u);
  // The bad byte stood between two spaces, and both of them remain.
  EXPECT_EQ(source.events[0].text, "bad  one");
  EXPECT_EQ(source.events[2].text, "bad  two");
  // Scrubbing is reported for each affected block, unlike invalid blocks, which are flagged once
  // per file.
  EXPECT_EQ(count_of(err, "scrubbed out"), 2);
}

TEST(subrip_encoding, a_surrogate_with_the_ignore_flag_rejects_the_file) {
  subtitle_source source;
  source.filename = "s.srt";
  const std::string text = "1\n00:00:01,000 --> 00:00:02,000\nok\n\n"
                           "2\n00:00:03,000 --> 00:00:04,000\n\xED\xA0\x80\n\n";
  int result = 0;
  const std::string err = stderr_of([&] { result = parse_subrip_text(source, text, 1, nullptr); });
  // A failed filter rejects the whole file: the valid first block is discarded too, and -1 sets
  // this apart from a file with no events.
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(source.events.empty());
  // The filter prints a warning of its own as well, so this line is searched for within the
  // output.
  EXPECT_NE(err.find("WARNING - s.srt:8: Failed to get UTF-8 text\n"), std::string::npos) << err;
}

TEST(subrip_encoding, latin1_file_is_converted) {
  subtitle_source source;
  source.filename = "l.srt";
  source.encoding = "latin1";
  ASSERT_EQ(parse_subrip_text(source, "1\n00:00:01,000 --> 00:00:02,000\ncaf\xE9\n\n", 0, nullptr), 1);
  EXPECT_EQ(source.events[0].text, "caf\xC3\xA9");
}

TEST(subrip_encoding, an_unopenable_encoding_gives_an_empty_event) {
  subtitle_source source;
  source.filename = "x.srt";
  source.encoding = "no-such-encoding-at-all";
  int result = 0;
  const std::string err = stderr_of([&] {
    result = parse_subrip_text(source, "1\n00:00:01,000 --> 00:00:02,000\ntext\n\n", 0, nullptr);
  });
  // The block still counts as an event although its text could not be converted.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(source.events[0].text, "");
  EXPECT_NE(err.find("no-such-encoding-at-all"), std::string::npos);
}

TEST(convert_content_to_utf8, whole_files_convert_and_undecodable_bytes_are_counted) {
  // Starts at a value no case here expects, so the zero below proves that the function sets the
  // count itself.
  size_t dropped = 99;
  EXPECT_EQ(convert_content_to_utf8("latin1", "caf\xE9\nna\xEFve", dropped), "caf\xC3\xA9\nna\xC3\xAFve");
  EXPECT_EQ(dropped, 0u);
  // UTF-8 that is not: the stray byte goes, the text after it stays.
  EXPECT_EQ(convert_content_to_utf8("utf-8", "a\xFF" "bc", dropped), "abc");
  EXPECT_EQ(dropped, 1u);
  // A sequence cut short at the end is dropped.
  EXPECT_EQ(convert_content_to_utf8("UTF-16LE", std::string("a\0b\0c", 5), dropped), "ab");
  EXPECT_EQ(dropped, 1u);
  // Longer than the conversion's working buffer.
  const std::string long_text(100000, '\xE9');
  const std::optional<std::string> converted = convert_content_to_utf8("latin1", long_text, dropped);
  ASSERT_TRUE(converted);
  // Each E9 turns into two bytes. The validity check that follows would catch a pair lost or split
  // where one buffer ends and the next begins.
  EXPECT_EQ(converted->size(), 200000u);
  EXPECT_TRUE(is_valid_utf8(*converted));
}

TEST(convert_content_to_utf8, unknown_encoding_gives_nothing) {
  size_t dropped = 0;
  EXPECT_EQ(convert_content_to_utf8("no-such-encoding-at-all", "x", dropped), std::nullopt);
}

TEST(names_utf8, only_the_exact_names_and_none) {
  // A null name, meaning no encoding was given, counts as UTF-8.
  EXPECT_TRUE(names_utf8(nullptr));
  EXPECT_TRUE(names_utf8(""));
  EXPECT_TRUE(names_utf8("UTF-8"));
  EXPECT_TRUE(names_utf8("UTF8"));
  // The match is case-sensitive, which is why the lower-case name takes the iconv route in the
  // earlier test.
  EXPECT_FALSE(names_utf8("utf-8"));
  EXPECT_FALSE(names_utf8("latin1"));
}

}  // namespace
