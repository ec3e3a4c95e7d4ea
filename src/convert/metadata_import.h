#pragma once
// Carries the input's container tags over into the Theora and Vorbis comments.

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/stream_comments.h"

// The comment name an input tag key maps to: upper-cased, cut to 15 characters,
// "AUTHOR" read as "ARTIST" and
// "COMMENT" as "DESCRIPTION"; empty when the key is not one that is carried over.
std::string comment_name_for_input_key(const char *key);

// Adds each carried-over input tag to the comments unless they already hold a
// tag of that name (tags given on the command line win; of two input tags of
// one name the first wins).
void import_input_metadata(stream_comments &comments, const AVFormatContext *context);
