#pragma once
// Subtitle files named on the command line: read with bounds, SubRip through its
// own reader, every other text subtitle format of the media library through the
// library's demuxer and decoder.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "job/subtitle_source.h"

// No real subtitle file comes near this; a larger one (or an endless device)
// is refused instead of filling memory.
inline constexpr size_t SUBTITLE_FILE_LIMIT = 64u << 20;

// Reads the whole file of source.filename into content. A missing name, a file
// that cannot be opened, one that is not a regular file or one larger than
// SUBTITLE_FILE_LIMIT gets a warning through report_warning and false.
[[nodiscard]] bool read_subtitle_file(const subtitle_source &source, std::string &content, FILE *frontend);

// Loads source.filename into source.events, in start order (events that start
// together keep the file's order). The format is found from the content, with
// the name as a hint: SubRip, and anything the media library does not read as a
// text subtitle format, goes to the SubRip reader. Returns the number of events,
// or -1 when the file is refused.
[[nodiscard]] int load_subtitle_file(subtitle_source &source, int ignore_non_utf8, FILE *frontend);

// The events of a file in a text subtitle format of the media library other
// than SubRip, from its content (UTF-8 already when converted is set). Returns
// the number of events, or -1 when the library does not read it as one.
[[nodiscard]] int read_media_subtitle_text(subtitle_source &source, std::string_view content, bool converted,
                             int ignore_non_utf8, FILE *frontend);
