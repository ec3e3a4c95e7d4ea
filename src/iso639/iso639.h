#pragma once
// ISO 639-2 three-letter codes to ISO 639-1 two-letter codes, the check of
// a language given on the command line, and language tags in RFC 5646 form.

#include <string>
#include <string_view>

#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

// The two-letter code of the first row whose three-letter code (or second code)
// equals code exactly; nullptr when code is null or unknown.
const char *iso639_lookup(const char *code);

// The two-letter language of an input stream from its "language" tag; warns
// "WARNING - unrecognized ISO 639-2 language code: %s\n" (a JSON line on the
// front-end stream when there is one) and returns nullptr when unknown. A
// stream without a tag, or tagged "und", has no language and no warning.
const char *stream_language(const AVStream *stream, FILE *frontend = nullptr);

// Whether the text is a language a Kate track can be tagged with: an ISO 639-1
// or 639-2 code ("en", "fra"), or a language tag of the form RFC 5646 gives,
// built on such a code ("en-US", "zh-Hant-TW", "sr-Latn", "x-private"); "_"
// may stand for "-" ("en_GB"). Letter case is free.
bool is_language_code(std::string_view tag);

// The RFC 5646 form of a language code as inputs and options give it: the
// language, an ISO 639-2 code (bibliographic or terminology) or ISO 639-1
// code, becomes its two-letter code where it has one ("fra" and "fre" give
// "fr", "ger" and "deu" "de") and stays as it is otherwise ("haw"); the
// subtags after it are kept in their usual case ("en-us" gives "en-US",
// "zh-hant-tw" "zh-Hant-TW"), "_" read as "-". Empty for "und" (undetermined),
// for a two-letter code ISO 639-1 does not have, and for text that is not a
// language tag (is_language_code).
std::string rfc5646_language_tag(std::string_view code);
