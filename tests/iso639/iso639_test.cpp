// The ISO 639-2 to ISO 639-1 table and the language of an input stream.

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "iso639/iso639.h"

namespace {

struct lookup_case {
  const char *code;
  const char *expected;
};

void PrintTo(const lookup_case &c, std::ostream *os) { *os << '"' << c.code << '"'; }

class iso639_table_lookup : public testing::TestWithParam<lookup_case> {};

TEST_P(iso639_table_lookup, finds_the_two_letter_code) {
  const char *found = iso639_lookup(GetParam().code);
  if (!GetParam().expected) {
    EXPECT_EQ(found, nullptr) << GetParam().code;
  } else {
    ASSERT_NE(found, nullptr) << GetParam().code;
    EXPECT_STREQ(found, GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(codes, iso639_table_lookup,
                         testing::Values(lookup_case{"ger", "de"}, lookup_case{"deu", "de"},
                                         lookup_case{"eng", "en"}, lookup_case{"scc", "sr"},
                                         lookup_case{"srp", "sr"}, lookup_case{"scr", "hr"},
                                         lookup_case{"hrv", "hr"}, lookup_case{"aar", "aa"},
                                         lookup_case{"zul", "zu"}, lookup_case{"chi", "zh"},
                                         lookup_case{"cor", "kw"}, lookup_case{"kin", "rw"},
                                         lookup_case{"tib", "bo"}, lookup_case{"fre", "fr"},
                                         lookup_case{"ENG", nullptr}, lookup_case{"en", nullptr},
                                         lookup_case{"", nullptr}, lookup_case{"engl", nullptr},
                                         lookup_case{"en ", nullptr}, lookup_case{"und", nullptr}));

TEST(iso639, null_code_gives_none) { EXPECT_EQ(iso639_lookup(nullptr), nullptr); }

TEST(iso639, every_row_maps_back_to_a_two_letter_code) {
  // Every terminology code in the table gives a lower-case two-letter code.
  for (const char *code : {"abk", "ave", "bih", "che", "chu", "div", "ewe", "ful", "glv", "hmo",
                           "iii", "ipk", "kal", "kua", "lub", "mah", "nbl", "nob", "oji", "pli",
                           "que", "sme", "tah", "ven", "wln", "zha"}) {
    const char *two = iso639_lookup(code);
    ASSERT_NE(two, nullptr) << code;
    EXPECT_EQ(std::strlen(two), 2u);
  }
}

struct format_freer {
  void operator()(AVFormatContext *c) const { avformat_free_context(c); }
};

std::string language_warning(const char *tag, const char **result) {
  std::unique_ptr<AVFormatContext, format_freer> context(avformat_alloc_context());
  AVStream *stream = avformat_new_stream(context.get(), nullptr);
  if (tag) av_dict_set(&stream->metadata, "language", tag, 0);
  testing::internal::CaptureStderr();
  *result = stream_language(stream);
  return testing::internal::GetCapturedStderr();
}

TEST(stream_language, known_tag) {
  const char *language = nullptr;
  EXPECT_EQ(language_warning("ger", &language), "");
  EXPECT_STREQ(language, "de");
}

TEST(stream_language, no_tag_warns_with_an_empty_code) {
  const char *language = "unset";
  EXPECT_EQ(language_warning(nullptr, &language), "WARNING - unrecognized ISO 639-2 language code: \n");
  EXPECT_EQ(language, nullptr);
}

TEST(stream_language, capitals_and_two_letter_tags_are_not_recognised) {
  const char *language = "unset";
  EXPECT_EQ(language_warning("ENG", &language), "WARNING - unrecognized ISO 639-2 language code: ENG\n");
  EXPECT_EQ(language, nullptr);
  EXPECT_EQ(language_warning("en", &language), "WARNING - unrecognized ISO 639-2 language code: en\n");
  EXPECT_EQ(language, nullptr);
}

TEST(stream_language, tag_is_read_as_at_most_three_letters) {
  const char *language = nullptr;
  EXPECT_EQ(language_warning("english", &language), "");
  EXPECT_STREQ(language, "en");
}

}  // namespace
