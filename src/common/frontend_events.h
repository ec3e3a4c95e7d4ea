#pragma once
// The one writer of the front-end stream (--frontend, --frontendfile): every
// line a front-end program reads is one JSON object written here, as
// docs/FRONTEND.md describes it. Each line is flushed at once, so that a
// program reading a pipe sees it when it happens.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A progress line. The analysis pass of two-pass encoding has no bit rates.
struct frontend_progress {
  std::optional<double> duration;   // seconds of the input; unknown: null
  double position = 0;              // seconds converted
  std::optional<double> remaining;  // estimated seconds of work left; unknown: null
  bool with_rates = false;
  int audio_kbps = 0;
  int video_kbps = 0;
};
void write_frontend_progress(FILE *frontend, const frontend_progress &progress);

// {"WARNING": "<message>"}
void write_frontend_warning(FILE *frontend, std::string_view message);

// The bad-file line of an input that cannot be opened or decoded, with what is
// known of the file (oshash empty when there is none).
struct frontend_bad_input {
  std::string oshash;
  std::string path;
  long long size = 0;
};
std::string frontend_bad_input_line(const frontend_bad_input &input);

// The bad-file line of a file the run refuses or cannot open for writing:
// `error` is written as it is (a fixed text of this program).
std::string frontend_bad_file_line(std::string_view error);

// A line made above (the bad-file lines travel with their failure to the entry
// point, which writes them).
void write_frontend_line(FILE *frontend, const std::string &line);

// The preset list: {"presets": [{"name": "...", "video": "...", "audio": "..."}, ...]}.
struct frontend_preset {
  std::string name;
  std::string video;
  std::string audio;
};
void write_frontend_presets(FILE *frontend, const std::vector<frontend_preset> &presets);

// The results, one of which ends every stream. A missing output is null (the
// analysis pass of --first-pass writes none); a negative size is null (no
// regular file).
void write_frontend_ok(FILE *frontend, const std::optional<std::string> &output, int64_t size,
                       double duration);
void write_frontend_skipped(FILE *frontend, std::string_view output, std::string_view reason);
void write_frontend_dry_run(FILE *frontend, const std::optional<std::string> &output);
// `error` is one line; `partial` names the file kept after a signal (empty: none).
void write_frontend_failed(FILE *frontend, std::string_view error, std::string_view partial);
