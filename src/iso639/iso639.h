#pragma once
// ISO 639-2 three-letter codes to ISO 639-1 two-letter codes.

#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

// The two-letter code of the first row whose three-letter code (or second code)
// equals code exactly; nullptr when code is null or unknown.
const char *iso639_lookup(const char *code);

// The two-letter language of an input stream from its "language" tag; warns
// "WARNING - unrecognized ISO 639-2 language code: %s\n" (a JSON line on the
// front-end stream when there is one) and returns nullptr when unknown.
const char *stream_language(const AVStream *stream, FILE *frontend = nullptr);
