#pragma once
// The --info JSON report and the source hash.

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// Writes the JSON report of an opened input, or the bad-file object when context
// is null, to out.
void print_info_report(FILE *out, const AVFormatContext *context, const char *path);

// The bad-file object of print_info_report on one line, for the front-end
// stream, where every JSON text is one line.
std::string bad_file_line(const char *path);

// The 64-bit source hash of a regular file; 0 when it cannot be opened or is not
// a regular file (pipes and devices are never read).
uint64_t source_oshash(const char *path);
// The same of the regular file open at the descriptor (read with pread: its
// position stays).
uint64_t descriptor_oshash(int descriptor);

// The hash as 16 lower-case hexadecimal digits.
std::string oshash_text(uint64_t hash);

const char *codec_display_name(const char *name);
