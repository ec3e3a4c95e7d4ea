// Subtitle files: the bounded read and the choice of reader by content.

#include "subtitles/subtitle_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "subtitles/subrip_reader.h"
#include "subtitles/subtitles.h"
#include "subtitles/text_encoding.h"

namespace {

struct file_closer {
  void operator()(FILE *file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

void report_open_failure(const char *filename, int error, FILE *frontend) {
  report_warning(frontend, nullptr, 0, "Failed to open subtitles file %s (%s)", filename,
                 std::strerror(error));
}

// Refuses what is not a regular file (directories, devices, FIFOs, which may
// never end) and what is too large for a subtitle file.
bool is_readable_kind(const char *filename, const struct stat &status, FILE *frontend) {
  if (!S_ISREG(status.st_mode)) {
    report_warning(frontend, nullptr, 0, "Subtitles file %s is not a regular file, ignored",
                   filename);
    return false;
  }
  if (static_cast<unsigned long long>(status.st_size) > SUBTITLE_FILE_LIMIT) {
    report_warning(frontend, nullptr, 0, "Subtitles file %s is larger than %zu MiB, ignored",
                   filename, SUBTITLE_FILE_LIMIT >> 20);
    return false;
  }
  return true;
}

// At most SUBTITLE_FILE_LIMIT bytes (and one more, to tell a file that grew).
// A read error ends the input like its end would.
bool read_bounded(FILE *file, std::string &content) {
  char chunk[65536];
  size_t got;
  while (content.size() <= SUBTITLE_FILE_LIMIT &&
         (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    content.append(chunk, got);
  return content.size() <= SUBTITLE_FILE_LIMIT;
}

void sort_by_start(subtitle_source &source) {
  std::stable_sort(source.events.begin(), source.events.end(),
                   [](const subtitle_event &a, const subtitle_event &b) { return a.t0 < b.t0; });
}

}  // namespace

bool read_subtitle_file(const subtitle_source &source, std::string &content, FILE *frontend) {
  content.clear();
  const char *filename = source.filename;
  if (!filename) {
    report_warning(frontend, nullptr, 0, "No subtitles file to load from");
    return false;
  }
  // Looked at before opening: opening a FIFO would wait for a writer.
  struct stat status {};
  if (stat(filename, &status) != 0) {
    report_open_failure(filename, errno, frontend);
    return false;
  }
  if (!is_readable_kind(filename, status, frontend)) return false;
  file_ptr file(std::fopen(filename, "rb"));
  if (!file) {
    report_open_failure(filename, errno, frontend);
    return false;
  }
  // Checked again on what was opened, which may not be what was looked at.
  if (fstat(fileno(file.get()), &status) != 0 || !is_readable_kind(filename, status, frontend))
    return false;
  if (!read_bounded(file.get(), content)) {
    report_warning(frontend, nullptr, 0, "Subtitles file %s is larger than %zu MiB, ignored",
                   filename, SUBTITLE_FILE_LIMIT >> 20);
    content.clear();
    return false;
  }
  return true;
}

int load_subrip_file(subtitle_source &source, int ignore_non_utf8, FILE *frontend) {
  source.events.clear();
  std::string content;
  if (!read_subtitle_file(source, content, frontend)) return -1;
  const int result = parse_subrip_text(source, content, ignore_non_utf8, frontend);
  sort_by_start(source);
  return result;
}

int load_subtitle_file(subtitle_source &source, int ignore_non_utf8, FILE *frontend) {
  source.events.clear();
  std::string content;
  if (!read_subtitle_file(source, content, frontend)) return -1;
  // Other formats are read as UTF-8; SubRip converts block by block itself.
  const char *encoding = source.encoding.c_str();
  int result = -1;
  if (names_utf8(encoding)) {
    result = read_media_subtitle_text(source, content, false, ignore_non_utf8, frontend);
  } else {
    size_t dropped = 0;
    if (std::optional<std::string> utf8 = convert_content_to_utf8(encoding, content, dropped)) {
      result = read_media_subtitle_text(source, *utf8, true, ignore_non_utf8, frontend);
      if (result >= 0 && dropped > 0)
        report_warning(frontend, nullptr, 0,
                       "Subtitles file %s: %zu byte(s) could not be converted from %s, dropped",
                       source.filename, dropped, encoding);
    }
  }
  if (result < 0) result = parse_subrip_text(source, content, ignore_non_utf8, frontend);
  sort_by_start(source);
  return result;
}
