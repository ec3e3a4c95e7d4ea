#pragma once
// The SubRip reader, split so that its parser can run on text in memory.

#include <cstdio>
#include <string_view>

#include "job/subtitle_source.h"

// Parses the whole content of a SubRip file (byte order mark included, if any)
// into source.events, reporting like load_subrip_file under source.filename.
// Returns the number of events, or -1 when the file is rejected (no events kept).
[[nodiscard]] int parse_subrip_text(subtitle_source &source, std::string_view content, int ignore_non_utf8,
                      FILE *frontend);

// (hours * 3600 + minutes * 60 + seconds) + milliseconds / 1000, in seconds.
double subrip_time(int hours, int minutes, int seconds, int milliseconds);
