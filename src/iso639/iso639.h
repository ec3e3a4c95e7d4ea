#pragma once
// ISO 639-2 three-letter codes to ISO 639-1 two-letter codes, and the check of
// a language given on the command line.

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
