#pragma once
// The pieces of the --info report that stand alone: codec names, PCM sample
// sizes and the file size.

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavcodec/codec_id.h>
}

// The name shown for a stream's codec: the decoder's name; "mpeg2ts" for the
// transport-stream pseudo codec; else the four-character code as text. Cut to
// 31 characters and passed through codec_display_name.
std::string codec_name_of(const AVCodecParameters &codec);

// The four-character code as shown when nothing better names the codec.
std::string codec_tag_text(uint32_t tag);

// Bits per sample of the PCM codecs whose bit rate follows from the format;
// 0 for every other codec.
int pcm_bits_per_sample(AVCodecID id);

// The size in bytes of a regular file; 0 when it is not one or cannot be read.
int64_t file_size(const char *path);
