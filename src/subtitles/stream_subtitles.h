#pragma once
// Text subtitle streams of the input: SSA / ASS and timed-text extraction and the
// event store of stream sources.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/subtitle_source.h"

// Appends a source for input stream stream_index; language and category may be null
// (the category then is "SUB"). Both are cut to 15 bytes.
void add_subtitle_stream(std::vector<subtitle_source> &sources, int stream_index, const char *language,
                         const char *category);

// The texts of every "Dialogue:" line of an SSA packet joined by line feeds, with
// override blocks removed and \N, \n, \h resolved; nothing when the text holds no
// "Dialogue:" or a dialogue line has fewer than nine commas.
std::optional<std::string> ssa_dialogue_text(const char *text);

// The text of a packet in the field form "ReadOrder,Layer,Style,Name,MarginL,
// MarginR,MarginV,Effect,Text" (no "Dialogue:" prefix): everything after the eighth
// comma with the same rules; nothing when there are fewer than eight commas.
std::optional<std::string> ass_event_text(const char *text);

// "H:MM:SS.hh" in seconds; 0 when it does not give four numbers.
float ssa_time(const char *text);

// The duration stated by the first dialogue line (end - start), or 2.0.
float ssa_duration(const char *text);

// The text of a timed-text (mov_text) packet: a big-endian 16-bit length, then the
// text; nothing for packets shorter than 2 bytes or a length of 0.
std::optional<std::string_view> timed_text(const unsigned char *data, size_t size);

// Stores the event in every source of input stream stream_index, among the
// events not yet handed over in start order: texts that are not valid UTF-8 are
// reported and skipped; carriage returns and trailing line feeds are removed.
// Returns 0, or -1 when memory runs out.
[[nodiscard]] int store_stream_event(std::vector<subtitle_source> &subtitles, int stream_index, float start,
                       float duration, std::string_view text, FILE *frontend);
