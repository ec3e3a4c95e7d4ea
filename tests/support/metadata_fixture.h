#pragma once
// A Matroska input with the metadata a conversion should carry over: three
// chapters, a title and a comment, video, a French audio track and English
// subtitles with a track name. Made with ffmpeg at test time, once per build
// tree; the figures below are what it holds.

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

struct fixture_chapter {
  double start;  // seconds
  double end;
  const char *title;
};

inline const std::vector<fixture_chapter> &metadata_fixture_chapters() {
  static const std::vector<fixture_chapter> chapters{
      {0.0, 2.0, "Opening"}, {2.0, 4.5, "The \"middle\" part"}, {4.5, 6.0, "Générique"}};
  return chapters;
}

constexpr const char *METADATA_FIXTURE_TITLE = "Metadata fixture";
constexpr const char *METADATA_FIXTURE_COMMENT = "A comment that should survive";
constexpr const char *METADATA_FIXTURE_AUDIO_LANGUAGE = "fra";
constexpr const char *METADATA_FIXTURE_SUBTITLE_LANGUAGE = "eng";
constexpr const char *METADATA_FIXTURE_SUBTITLE_TITLE = "English";
constexpr double METADATA_FIXTURE_SECONDS = 6.0;

// Streams in this order: 0 video (MPEG-4 part 2, 64x48, 25 fps), 1 audio
// (FLAC, 48 kHz stereo, language fra), 2 subtitles (SubRip, language eng,
// title "English", two cues).
std::string make_metadata_mkv();

// The same with a fourth stream: English SubRip subtitles for the hearing
// impaired (disposition hearing_impaired, title "English SDH").
std::string make_captioned_metadata_mkv();

// Adds a chapter to a context as a demuxer leaves it (freed with the context);
// no title when title is null.
void add_chapter(AVFormatContext &context, AVRational time_base, int64_t start, int64_t end,
                 const char *title);
