// The markup rule: SubRip tags and override blocks are dropped, other angle
// brackets and braces stay, carriage returns never remain.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "subtitles/subtitle_markup.h"

namespace {

// Runs rows of raw and expected text through plain_subrip_text as one parameterized suite, each
// row becoming a test named after it. A separate test calls drop_carriage_returns directly, which
// edits its string in place.
struct markup_case {
  const char *name;
  std::string text;
  std::string plain;
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter, so a failure
// shows the case name rather than a dump of the struct.
void PrintTo(const markup_case &c, std::ostream *os) { *os << c.name; }

std::vector<markup_case> markup_cases() {
  return {
      {"italic", "<i>Hello</i>", "Hello"},
      {"font_with_attributes", "<font color=\"#ff0000\" face=\"Arial\">red</font>", "red"},
      {"upper_case_tags", "<B>bold</B> <U>u</U>", "bold u"},
      {"override_blocks", "{\\an8}{\\i1}top{\\i0}", "top"},
      {"carriage_returns", "one\r\ntwo\r", "one\ntwo"},
      {"tag_over_lines_is_text", "<i\nx>", "<i\nx>"},
      {"less_than_alone", "a < b", "a < b"},
      {"less_than_a_digit", "5 <3", "5 <3"},
      {"unclosed_tag", "text <b", "text <b"},
      {"nested_opening", "<<i>x", "<x"},
      {"brace_without_backslash", "{x} and {}", "{x} and {}"},
      {"unclosed_override", "{\\i1 x", "{\\i1 x"},
      {"empty", "", ""},
  };
}

class markup_table : public testing::TestWithParam<markup_case> {};

TEST_P(markup_table, gives_plain_text) {
  EXPECT_EQ(plain_subrip_text(GetParam().text), GetParam().plain);
}

// Row names become part of the test names, so they must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(texts, markup_table, testing::ValuesIn(markup_cases()),
                         [](const testing::TestParamInfo<markup_case> &info) {
                           return std::string(info.param.name);
                         });

TEST(drop_carriage_returns, removes_every_one) {
  std::string text = "\ra\r\nb\r\r";
  drop_carriage_returns(text);
  EXPECT_EQ(text, "a\nb");
}

}  // namespace
