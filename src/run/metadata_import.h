#pragma once
// Carries the input's container tags over into the Theora and Vorbis comments.

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

struct oggmux_state;

// The comment name an input tag key maps to: upper-cased, cut to 15 characters,
// "AUTHOR" read as "ARTIST"; empty when the key is not one that is carried over.
std::string comment_name_for_input_key(const char *key);

// Adds each carried-over input tag to mux.tc and mux.vc unless the Theora
// comments already hold a tag of that name (tags given on the command line win;
// of two input tags of one name the first wins).
void import_input_metadata(oggmux_state &mux, const AVFormatContext *context);
