// ISO 639-2 three-letter language codes (terminology and bibliographic) to
// ISO 639-1 two-letter codes.

#include "iso639/iso639.h"

#include "common/warning.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Maps three-letter language codes to two-letter ones through one constant table, and checks and
// normalises whole language tags. Stream metadata takes the short path: stream_language cuts the
// tag to three letters and looks it up. Text for a language tag takes the longer one:
// rfc5646_language_tag first has is_language_code accept the form, then splits the text again,
// shortens the language through the table and sets the letter case of the rest. Both steps split
// with subtags_of, whose parts are views into the caller's text, so that text must outlive them.
struct iso639_row {
  const char *two;
  const char *three;
  const char *second;  // the bibliographic code where it differs, else null
};

// Croatian and Serbian keep the older bibliographic codes "scr" and "scc".
constexpr iso639_row iso639_table[] = {
    {"aa", "aar", nullptr},
    {"ab", "abk", nullptr},
    {"ae", "ave", nullptr},
    {"af", "afr", nullptr},
    {"ak", "aka", nullptr},
    {"am", "amh", nullptr},
    {"an", "arg", nullptr},
    {"ar", "ara", nullptr},
    {"as", "asm", nullptr},
    {"av", "ava", nullptr},
    {"ay", "aym", nullptr},
    {"az", "aze", nullptr},
    {"ba", "bak", nullptr},
    {"be", "bel", nullptr},
    {"bg", "bul", nullptr},
    {"bh", "bih", nullptr},
    {"bi", "bis", nullptr},
    {"bm", "bam", nullptr},
    {"bn", "ben", nullptr},
    {"bo", "bod", "tib"},
    {"br", "bre", nullptr},
    {"bs", "bos", nullptr},
    {"ca", "cat", nullptr},
    {"ce", "che", nullptr},
    {"ch", "cha", nullptr},
    {"co", "cos", nullptr},
    {"cr", "cre", nullptr},
    {"cs", "ces", "cze"},
    {"cu", "chu", nullptr},
    {"cv", "chv", nullptr},
    {"cy", "cym", "wel"},
    {"da", "dan", nullptr},
    {"de", "deu", "ger"},
    {"dv", "div", nullptr},
    {"dz", "dzo", nullptr},
    {"ee", "ewe", nullptr},
    {"el", "ell", "gre"},
    {"en", "eng", nullptr},
    {"eo", "epo", nullptr},
    {"es", "spa", nullptr},
    {"et", "est", nullptr},
    {"eu", "eus", "baq"},
    {"fa", "fas", "per"},
    {"ff", "ful", nullptr},
    {"fi", "fin", nullptr},
    {"fj", "fij", nullptr},
    {"fo", "fao", nullptr},
    {"fr", "fra", "fre"},
    {"fy", "fry", nullptr},
    {"ga", "gle", nullptr},
    {"gd", "gla", nullptr},
    {"gl", "glg", nullptr},
    {"gn", "grn", nullptr},
    {"gu", "guj", nullptr},
    {"gv", "glv", nullptr},
    {"ha", "hau", nullptr},
    {"he", "heb", nullptr},
    {"hi", "hin", nullptr},
    {"ho", "hmo", nullptr},
    {"hr", "hrv", "scr"},
    {"ht", "hat", nullptr},
    {"hu", "hun", nullptr},
    {"hy", "hye", "arm"},
    {"hz", "her", nullptr},
    {"ia", "ina", nullptr},
    {"id", "ind", nullptr},
    {"ie", "ile", nullptr},
    {"ig", "ibo", nullptr},
    {"ii", "iii", nullptr},
    {"ik", "ipk", nullptr},
    {"io", "ido", nullptr},
    {"is", "isl", "ice"},
    {"it", "ita", nullptr},
    {"iu", "iku", nullptr},
    {"ja", "jpn", nullptr},
    {"jv", "jav", nullptr},
    {"ka", "kat", "geo"},
    {"kg", "kon", nullptr},
    {"ki", "kik", nullptr},
    {"kj", "kua", nullptr},
    {"kk", "kaz", nullptr},
    {"kl", "kal", nullptr},
    {"km", "khm", nullptr},
    {"kn", "kan", nullptr},
    {"ko", "kor", nullptr},
    {"kr", "kau", nullptr},
    {"ks", "kas", nullptr},
    {"ku", "kur", nullptr},
    {"kv", "kom", nullptr},
    {"kw", "cor", nullptr},
    {"ky", "kir", nullptr},
    {"la", "lat", nullptr},
    {"lb", "ltz", nullptr},
    {"lg", "lug", nullptr},
    {"li", "lim", nullptr},
    {"ln", "lin", nullptr},
    {"lo", "lao", nullptr},
    {"lt", "lit", nullptr},
    {"lu", "lub", nullptr},
    {"lv", "lav", nullptr},
    {"mg", "mlg", nullptr},
    {"mh", "mah", nullptr},
    {"mi", "mri", "mao"},
    {"mk", "mkd", "mac"},
    {"ml", "mal", nullptr},
    {"mn", "mon", nullptr},
    {"mr", "mar", nullptr},
    {"ms", "msa", "may"},
    {"mt", "mlt", nullptr},
    {"my", "mya", "bur"},
    {"na", "nau", nullptr},
    {"nb", "nob", nullptr},
    {"nd", "nde", nullptr},
    {"ne", "nep", nullptr},
    {"ng", "ndo", nullptr},
    {"nl", "nld", "dut"},
    {"nn", "nno", nullptr},
    {"no", "nor", nullptr},
    {"nr", "nbl", nullptr},
    {"nv", "nav", nullptr},
    {"ny", "nya", nullptr},
    {"oc", "oci", nullptr},
    {"oj", "oji", nullptr},
    {"om", "orm", nullptr},
    {"or", "ori", nullptr},
    {"os", "oss", nullptr},
    {"pa", "pan", nullptr},
    {"pi", "pli", nullptr},
    {"pl", "pol", nullptr},
    {"ps", "pus", nullptr},
    {"pt", "por", nullptr},
    {"qu", "que", nullptr},
    {"rm", "roh", nullptr},
    {"rn", "run", nullptr},
    {"ro", "ron", "rum"},
    {"ru", "rus", nullptr},
    {"rw", "kin", nullptr},
    {"sa", "san", nullptr},
    {"sc", "srd", nullptr},
    {"sd", "snd", nullptr},
    {"se", "sme", nullptr},
    {"sg", "sag", nullptr},
    {"si", "sin", nullptr},
    {"sk", "slk", "slo"},
    {"sl", "slv", nullptr},
    {"sm", "smo", nullptr},
    {"sn", "sna", nullptr},
    {"so", "som", nullptr},
    {"sq", "sqi", "alb"},
    {"sr", "srp", "scc"},
    {"ss", "ssw", nullptr},
    {"st", "sot", nullptr},
    {"su", "sun", nullptr},
    {"sv", "swe", nullptr},
    {"sw", "swa", nullptr},
    {"ta", "tam", nullptr},
    {"te", "tel", nullptr},
    {"tg", "tgk", nullptr},
    {"th", "tha", nullptr},
    {"ti", "tir", nullptr},
    {"tk", "tuk", nullptr},
    {"tl", "tgl", nullptr},
    {"tn", "tsn", nullptr},
    {"to", "ton", nullptr},
    {"tr", "tur", nullptr},
    {"ts", "tso", nullptr},
    {"tt", "tat", nullptr},
    {"tw", "twi", nullptr},
    {"ty", "tah", nullptr},
    {"ug", "uig", nullptr},
    {"uk", "ukr", nullptr},
    {"ur", "urd", nullptr},
    {"uz", "uzb", nullptr},
    {"ve", "ven", nullptr},
    {"vi", "vie", nullptr},
    {"vo", "vol", nullptr},
    {"wa", "wln", nullptr},
    {"wo", "wol", nullptr},
    {"xh", "xho", nullptr},
    {"yi", "yid", nullptr},
    {"yo", "yor", nullptr},
    {"za", "zha", nullptr},
    {"zh", "zho", "chi"},
    {"zu", "zul", nullptr},
};

// Ties the build to the row count: adding or dropping a row needs this number changed too.
static_assert(sizeof iso639_table / sizeof iso639_table[0] == 184);

}  // namespace

// A linear scan that compares case and length exactly, so "ENG" and the two-letter "en" both give
// nullptr. The result points to a string literal in the table: it stays valid for the whole run
// and must not be freed.
const char *iso639_lookup(const char *code) {
  if (!code) return nullptr;
  for (const iso639_row &row : iso639_table) {
    if (std::strcmp(row.three, code) == 0) return row.two;
    // The null test has to come first, since strcmp may not be given a null pointer. "ger" fails
    // against "deu" in its row, matches here and gives "de".
    if (row.second && std::strcmp(row.second, code) == 0) return row.two;
  }
  return nullptr;
}

const char *stream_language(const AVStream *stream, FILE *frontend) {
  // The language tag as the container reports it, at most three letters. No
  // tag, or "und" (undetermined), says nothing about the language.
  const AVDictionaryEntry *entry = av_dict_get(stream->metadata, "language", nullptr, 0);
  // strnlen bounds the copy without reading past a shorter value: "english" becomes "eng" and then
  // "en", while "en" stays two letters, finds no row and is warned about.
  const std::string tag = entry ? std::string(entry->value, strnlen(entry->value, 3)) : "";
  if (tag.empty() || tag == "und") return nullptr;
  // The result refers to the table and not to tag, so it may be returned after tag is destroyed.
  const char *language = iso639_lookup(tag.c_str());
  if (!language)
    warn(frontend, WARNING_DASH, "unrecognized ISO 639-2 language code: %s", tag.c_str());
  return language;
}

namespace {

// Plain ASCII ranges keep the result independent of the locale and reject the bytes of multi-byte
// UTF-8 characters.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True for empty text, so callers that need content must check the length themselves.
bool all_of_kind(std::string_view text, bool (*kind)(char)) {
  for (char c : text)
    if (!kind(c)) return false;
  return true;
}

// Both bounds are inclusive.
bool letters(std::string_view subtag, size_t low, size_t high) {
  return subtag.size() >= low && subtag.size() <= high && all_of_kind(subtag, is_ascii_letter);
}

bool alphanumerics(std::string_view subtag, size_t low, size_t high) {
  return subtag.size() >= low && subtag.size() <= high &&
         all_of_kind(subtag, [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); });
}

// Two letters ("GB") or three digits ("419"). Three letters are no region, which keeps regions
// apart from extended language subtags.
bool is_region(std::string_view subtag) {
  return letters(subtag, 2, 2) || (subtag.size() == 3 && all_of_kind(subtag, is_ascii_digit));
}

// Four characters count only when the first is a digit, so "1996" is a variant but "Latn" is not.
// The size test also guards the access to subtag[0].
bool is_variant(std::string_view subtag) {
  return alphanumerics(subtag, 5, 8) ||
         (subtag.size() == 4 && is_ascii_digit(subtag[0]) && alphanumerics(subtag, 4, 4));
}

bool is_private_use_mark(std::string_view subtag) { return subtag == "x" || subtag == "X"; }

// The subtags of a tag; "en_GB" is split like "en-GB".
std::vector<std::string_view> subtags_of(std::string_view tag) {
  // Empty parts are kept: "en--US" gives "en", "" and "US", and empty text gives one empty part.
  // The result therefore has at least one element, and callers may read parts[0] unchecked.
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Running up to and including tag.size() treats the end as a separator, so the last part is
  // stored too. For "en_GB", i = 2 stores "en" and sets start to 3, then i = 5 stores "GB".
  for (size_t i = 0; i <= tag.size(); ++i)
    if (i == tag.size() || tag[i] == '-' || tag[i] == '_') {
      parts.push_back(tag.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

// Private use: "x" and at least one subtag of 1 to 8 letters or digits.
bool is_private_use(const std::vector<std::string_view> &parts, size_t from) {
  // from is the index of the "x" itself. A lone "x" has from + 1 = 1 and size 1, so it is refused.
  if (from + 1 >= parts.size()) return false;
  for (size_t i = from + 1; i < parts.size(); ++i)
    if (!alphanumerics(parts[i], 1, 8)) return false;
  return true;
}

}  // namespace

// Reads the parts from left to right, with i at the first part not yet accepted. Optional parts
// move i on only when they match, so their order is enforced. Only the form is tested, not the
// table: "qq" passes here, and primary_language later gives empty for it.
bool is_language_code(std::string_view tag) {
  const std::vector<std::string_view> parts = subtags_of(tag);
  // Refuses empty text as well as doubled, leading and trailing separators.
  for (std::string_view part : parts)
    if (part.empty()) return false;
  if (is_private_use_mark(parts[0])) return is_private_use(parts, 0);
  // The language: an ISO 639-1 or 639-2 code, with up to three extended subtags.
  if (!letters(parts[0], 2, 3)) return false;
  size_t i = 1;
  // In "zh-yue-HK" this takes "yue" and stops at "HK", which is left for the region step.
  for (int extended = 0; extended < 3 && i < parts.size() && letters(parts[i], 3, 3); ++extended) ++i;
  // For "zh-Hant-TW", i goes from 1 to 2 here and to 3 at the region, which equals the number of
  // parts.
  if (i < parts.size() && letters(parts[i], 4, 4)) ++i;  // script
  if (i < parts.size() && is_region(parts[i])) ++i;
  while (i < parts.size() && is_variant(parts[i])) ++i;
  // Extensions: a single letter or digit (not x), then subtags of 2 to 8.
  while (i < parts.size() && parts[i].size() == 1 && !is_private_use_mark(parts[i])) {
    // j runs over the subtags of this extension and stops at the next single character, which
    // starts another extension or private use.
    size_t j = i + 1;
    while (j < parts.size() && alphanumerics(parts[j], 2, 8)) ++j;
    // A singleton needs a subtag of its own: in "en-a", j stays at i + 1 and the tag is refused.
    if (j == i + 1) return false;
    i = j;
  }
  // Private use takes in all remaining parts, so its result decides the whole tag.
  if (i < parts.size() && is_private_use_mark(parts[i])) return is_private_use(parts, i);
  // A part that no step accepted leaves i short of the end. In "en-US-Latn" the script comes after
  // the region, so i stops at 2 of 3.
  return i == parts.size();
}

namespace {

// Changes ASCII letters only and returns other bytes as they are. The cast is needed because the
// arithmetic is done in int.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = lower(c);
  return out;
}

// The language subtag as RFC 5646 prefers it: the ISO 639-1 code where one
// exists; empty for "und" and for two letters that are no ISO 639-1 code.
std::string primary_language(std::string_view subtag) {
  // The table is in lower case and compared exactly, so "FRE" must become "fre" first. The copy
  // also supplies the terminating null that iso639_lookup needs and a string_view does not
  // promise.
  const std::string code = lower_case(subtag);
  if (code == "und") return {};
  if (code.size() == 3) {
    const char *two = iso639_lookup(code.c_str());
    return two ? two : code;
  }
  // iso639_lookup compares only the three-letter columns, so a two-letter code is searched for
  // here.
  for (const iso639_row &row : iso639_table)
    if (code == row.two) return code;
  return {};
}

// Region subtags are written in upper case and script subtags with a capital
// first letter; all other subtags, and every subtag after a singleton
// (extensions, private use), in lower case.
std::string subtag_in_usual_case(std::string_view subtag, bool after_singleton) {
  std::string out = lower_case(subtag);
  if (after_singleton) return out;
  // Length alone identifies a region here, because in an accepted tag a two-character subtag after
  // the language and before any singleton can only be one.
  if (out.size() == 2) {
    for (char &c : out) c = upper(c);
  } else if (out.size() == 4 && letters(out, 4, 4)) {
    out[0] = upper(out[0]);
  }
  return out;
}

}  // namespace

std::string rfc5646_language_tag(std::string_view code) {
  // Everything below relies on this check: the language has two or three letters unless the tag is
  // private use, and no part is empty.
  if (!is_language_code(code)) return {};
  const std::vector<std::string_view> parts = subtags_of(code);
  // A tag that is private use throughout has no language to look up, so "X_ABC" simply becomes
  // "x-abc".
  if (is_private_use_mark(parts[0])) {
    std::string tag = "x";
    for (size_t i = 1; i < parts.size(); ++i) tag += "-" + lower_case(parts[i]);
    return tag;
  }
  std::string tag = primary_language(parts[0]);
  // Without a usable language the other subtags are dropped too: "und-Latn" gives empty text.
  if (tag.empty()) return {};
  bool after_singleton = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    // Once set, the flag stays set, and it is updated before the subtag is written. "EN_us-X-AB"
    // thus gives "en-US-x-ab", where the final "ab" is not mistaken for a region.
    after_singleton = after_singleton || parts[i].size() == 1;
    tag += "-" + subtag_in_usual_case(parts[i], after_singleton);
  }
  return tag;
}
