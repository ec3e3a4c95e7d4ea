// The ISO 639-2 to ISO 639-1 table and the language of an input stream.

#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iso639/iso639.h"

namespace {

// One row of the lookup test; a null expected means the lookup must return null for that code.
struct lookup_case {
  const char *code;
  const char *expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// lookup_case. Without it a parameter would be printed as raw bytes, here two pointer values that
// can change from run to run.
void PrintTo(const lookup_case &c, std::ostream *os) { *os << '"' << c.code << '"'; }

class iso639_table_lookup : public testing::TestWithParam<lookup_case> {};

TEST_P(iso639_table_lookup, finds_the_two_letter_code) {
  const char *found = iso639_lookup(GetParam().code);
  if (!GetParam().expected) {
    EXPECT_EQ(found, nullptr) << GetParam().code;
  } else {
    // Fatal, so a missing code is reported once and the string comparison is not tried on null.
    ASSERT_NE(found, nullptr) << GetParam().code;
    EXPECT_STREQ(found, GetParam().expected);
  }
}

// Pairs such as "ger" and "deu" reach the same answer from two three-letter codes. The null rows
// fix an exact match: capitals, a two-letter code, four letters or a trailing space do not match,
// so "engl" is not cut down to "eng".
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

// Kept out of the parameter list because PrintTo and the failure messages there stream the code as
// a C string.
TEST(iso639, null_code_gives_none) { EXPECT_EQ(iso639_lookup(nullptr), nullptr); }

// The whole table, row by row: two-letter code, three-letter code and, after a
// slash, the second three-letter code.
const char *const ISO639_ROWS =
    "aa aar; ab abk; ae ave; af afr; ak aka; am amh; an arg; ar ara; as asm; av ava; ay aym; "
    "az aze; ba bak; be bel; bg bul; bh bih; bi bis; bm bam; bn ben; bo bod/tib; br bre; "
    "bs bos; ca cat; ce che; ch cha; co cos; cr cre; cs ces/cze; cu chu; cv chv; cy cym/wel; "
    "da dan; de deu/ger; dv div; dz dzo; ee ewe; el ell/gre; en eng; eo epo; es spa; et est; "
    "eu eus/baq; fa fas/per; ff ful; fi fin; fj fij; fo fao; fr fra/fre; fy fry; ga gle; "
    "gd gla; gl glg; gn grn; gu guj; gv glv; ha hau; he heb; hi hin; ho hmo; hr hrv/scr; "
    "ht hat; hu hun; hy hye/arm; hz her; ia ina; id ind; ie ile; ig ibo; ii iii; ik ipk; "
    "io ido; is isl/ice; it ita; iu iku; ja jpn; jv jav; ka kat/geo; kg kon; ki kik; kj kua; "
    "kk kaz; kl kal; km khm; kn kan; ko kor; kr kau; ks kas; ku kur; kv kom; kw cor; ky kir; "
    "la lat; lb ltz; lg lug; li lim; ln lin; lo lao; lt lit; lu lub; lv lav; mg mlg; mh mah; "
    "mi mri/mao; mk mkd/mac; ml mal; mn mon; mr mar; ms msa/may; mt mlt; my mya/bur; na nau; "
    "nb nob; nd nde; ne nep; ng ndo; nl nld/dut; nn nno; no nor; nr nbl; nv nav; ny nya; "
    "oc oci; oj oji; om orm; or ori; os oss; pa pan; pi pli; pl pol; ps pus; pt por; qu que; "
    "rm roh; rn run; ro ron/rum; ru rus; rw kin; sa san; sc srd; sd snd; se sme; sg sag; "
    "si sin; sk slk/slo; sl slv; sm smo; sn sna; so som; sq sqi/alb; sr srp/scc; ss ssw; "
    "st sot; su sun; sv swe; sw swa; ta tam; te tel; tg tgk; th tha; ti tir; tk tuk; tl tgl; "
    "tn tsn; to ton; tr tur; ts tso; tt tat; tw twi; ty tah; ug uig; uk ukr; ur urd; uz uzb; "
    "ve ven; vi vie; vo vol; wa wln; wo wol; xh xho; yi yid; yo yor; za zha; zh zho/chi; "
    "zu zul";

// Takes ISO639_ROWS apart again and looks up each three-letter code in it, so a wrong or lost
// table entry is named by its code.
TEST(iso639, every_code_of_every_row_gives_its_two_letter_code) {
  std::istringstream rows(ISO639_ROWS);
  std::string row;
  int count = 0;
  // Pieces after the first begin with the space that follows the semicolon; the stream extraction
  // below skips it.
  while (std::getline(rows, row, ';')) {
    std::istringstream fields(row);
    std::string two, three;
    fields >> two >> three;
    // For "bod/tib" the slash is at 3, giving "bod" and "tib". Without a slash find returns npos,
    // and substr(0, npos) takes the whole field.
    const size_t slash = three.find('/');
    std::vector<std::string> codes{three.substr(0, slash)};
    if (slash != std::string::npos) codes.push_back(three.substr(slash + 1));
    for (const std::string &code : codes) {
      const char *found = iso639_lookup(code.c_str());
      // Must be fatal: the next line builds a std::string from the pointer, which is undefined for
      // null.
      ASSERT_NE(found, nullptr) << code;
      EXPECT_EQ(std::string(found), two) << code;
    }
    ++count;
  }
  // Counts rows, not codes: a row with two three-letter codes adds one. It catches a row dropped
  // from the literal, which the loop alone would not notice.
  EXPECT_EQ(count, 184);
}

// Deleter for unique_ptr; freeing the context also frees its streams and their metadata.
struct format_freer {
  void operator()(AVFormatContext *c) const { avformat_free_context(c); }
};

// Runs stream_language on a fresh stream and returns what it wrote to standard error, with the
// language in *result. The context is gone by the time a caller reads *result, so that pointer
// must not lead into the stream's metadata.
std::string language_warning(const char *tag, const char **result) {
  std::unique_ptr<AVFormatContext, format_freer> context(avformat_alloc_context());
  AVStream *stream = avformat_new_stream(context.get(), nullptr);
  // A null tag leaves the stream with no language entry, which is a different case from an empty
  // one.
  if (tag) av_dict_set(&stream->metadata, "language", tag, 0);
  // Capture begins just before the call, so only its own output is compared. GoogleTest allows one
  // stderr capture at a time; fetching the text ends it.
  testing::internal::CaptureStderr();
  *result = stream_language(stream);
  return testing::internal::GetCapturedStderr();
}

TEST(stream_language, known_tag) {
  const char *language = nullptr;
  EXPECT_EQ(language_warning("ger", &language), "");
  EXPECT_STREQ(language, "de");
}

// No tag, an empty one or "und" (undetermined) says nothing of the language:
// no language, and nothing to warn of.
TEST(stream_language, no_tag_has_no_language_and_no_warning) {
  // The cast gives the list one element type; a bare nullptr beside string literals would not
  // deduce.
  for (const char *tag : {static_cast<const char *>(nullptr), "", "und"}) {
    // Starts non-null so that the null check below proves the function stored a result.
    const char *language = "unset";
    EXPECT_EQ(language_warning(tag, &language), "") << (tag ? tag : "(no tag)");
    EXPECT_EQ(language, nullptr);
  }
}

// The warning repeats the tag as it was given. "en" fails here although is_language_code accepts
// it, since this path takes three-letter codes.
TEST(stream_language, capitals_and_two_letter_tags_are_not_recognised) {
  const char *language = "unset";
  EXPECT_EQ(language_warning("ENG", &language), "WARNING - unrecognized ISO 639-2 language code: ENG\n");
  EXPECT_EQ(language, nullptr);
  EXPECT_EQ(language_warning("en", &language), "WARNING - unrecognized ISO 639-2 language code: en\n");
  EXPECT_EQ(language, nullptr);
}

// "english" is read as "eng" and gives "en" silently. The table itself rejects longer strings, so
// the cut happens before the lookup.
TEST(stream_language, tag_is_read_as_at_most_three_letters) {
  const char *language = nullptr;
  EXPECT_EQ(language_warning("english", &language), "");
  EXPECT_STREQ(language, "en");
}

// A language on the command line: ISO 639-1 and 639-2 codes and the tags RFC
// 5646 builds on them; words, lone letters and broken tags are none.
TEST(is_language_code, codes_and_tags_but_no_words) {
  // Covers an underscore as separator, script, region and variant subtags, and single-letter
  // subtags followed by something, as in "en-a-bbb". "haw" has no two-letter form and still
  // counts.
  for (const char *tag : {"en", "fra", "de", "EN", "en-US", "en_GB", "zh-Hant-TW", "sr-Latn",
                          "sr-Latn-RS", "es-419", "de-1996", "sl-rozaj", "zh-yue", "en-a-bbb",
                          "x-klingon", "en-x-private", "haw"})
    EXPECT_TRUE(is_language_code(tag)) << tag;
  // Near misses: empty subtags, a single letter with nothing after it ("en-a", "en-us-x"), a
  // four-letter first part, and a non-ASCII letter.
  for (const char *tag : {"english", "e", "", "-", "en-", "-en", "en--US", "en US", "e1", "123",
                          "en-us-x", "x", "en-a", "en-x", "enus-US", "fr.", "de_", "\xC3\xA9n"})
    EXPECT_FALSE(is_language_code(tag)) << tag;
}

// The language of a Skeleton bone: RFC 5646 wants the two-letter code where
// ISO 639-1 has one, the three-letter code otherwise, and keeps the subtags.
TEST(rfc5646_language_tag, two_letter_codes_where_they_exist) {
  // Besides shortening the code, the rows fix the case of subtags: regions in capitals, scripts
  // with one capital, the rest in small letters. After a single-letter subtag everything is
  // lowered, so "en-a-BB-cc" gives "en-a-bb-cc" although BB would otherwise look like a region.
  const std::pair<const char *, const char *> cases[] = {
      {"fra", "fr"},   {"fre", "fr"},     {"ger", "de"},       {"deu", "de"},
      {"eng", "en"},   {"en", "en"},      {"ENG", "en"},       {"Fr", "fr"},
      {"chi", "zh"},   {"zho", "zh"},     {"scc", "sr"},       {"scr", "hr"},
      {"haw", "haw"},  {"fil", "fil"},    {"mul", "mul"},      {"zxx", "zxx"},
      {"qaa", "qaa"},  {"en-us", "en-US"}, {"en_GB", "en-GB"}, {"eng-US", "en-US"},
      {"zh-hant-tw", "zh-Hant-TW"}, {"sr-LATN", "sr-Latn"}, {"es-419", "es-419"},
      {"zh-YUE", "zh-yue"}, {"de-1996", "de-1996"}, {"en-a-BB-cc", "en-a-bb-cc"},
      {"en-x-AB", "en-x-ab"}, {"x-Klingon", "x-klingon"}, {"sl-Rozaj", "sl-rozaj"}};
  for (const auto &[code, tag] : cases) EXPECT_EQ(rfc5646_language_tag(code), tag) << code;
}

// An empty string is the answer for no usable tag. A broken code is refused whole and not trimmed
// to its good start: "fr Role" does not give "fr". Unassigned two-letter codes such as "zz" fail
// too, while "qaa" above is kept.
TEST(rfc5646_language_tag, none_for_undetermined_unknown_and_broken_codes) {
  for (const char *code : {"und", "UND", "", "zz", "qq", "english", "e1", "en-", "fr\r\nRole: x",
                           "fr Role", "en--US", "\xC3\xA9n"})
    EXPECT_EQ(rfc5646_language_tag(code), "") << code;
}

}  // namespace
