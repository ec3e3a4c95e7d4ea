/*
 * Builds the front-end's JSON lines by hand and puts them on the stream the caller passes. Text
 * goes through json_string, except the error of frontend_bad_file_line, while numbers and null are
 * put in bare. The writers flush before they return; the two bad-file functions only return their
 * line, ready for write_frontend_line.
 */
#include "common/frontend_events.h"

#include "common/json.h"

namespace {

// A number of seconds, or null when it is unknown.
std::string json_seconds(std::optional<double> seconds, const char *format) {
  if (!seconds) return "null";
  char text[64];
  // The caller picks the precision: 12.5 becomes 12.500000 with "%lf" and 12.50 with "%.02lf".
  std::snprintf(text, sizeof text, format, *seconds);
  return text;
}

std::string json_string(std::string_view value) { return "\"" + json_escape(value) + "\""; }

// The null stands without quotes, so a reader can tell a missing value from an empty string, which
// gives "".
std::string json_string_or_null(const std::optional<std::string> &value) {
  return value ? json_string(*value) : "null";
}

void write_line(FILE *frontend, const std::string &line) {
  std::fputs(line.c_str(), frontend);
  std::fflush(frontend);
}

}  // namespace

void write_frontend_progress(FILE *frontend, const frontend_progress &progress) {
  const std::string duration = json_seconds(progress.duration, "%lf");
  const std::string remaining = json_seconds(progress.remaining, "%.02lf");
  // Without rates the two bit-rate keys are left out altogether, not written as 0.
  if (!progress.with_rates) {
    std::fprintf(frontend, "{\"duration\": %s, \"position\": %.02lf, \"remaining\": %s}\n",
                 duration.c_str(), progress.position, remaining.c_str());
  } else {
    // Two spaces after "audio_kbps": front-ends have always read it so.
    std::fprintf(frontend,
                 "{\"duration\": %s, \"position\": %.02lf, \"audio_kbps\":  %d, \"video_kbps\": "
                 "%d, \"remaining\": %s}\n",
                 duration.c_str(), progress.position, progress.audio_kbps, progress.video_kbps,
                 remaining.c_str());
  }
  std::fflush(frontend);
}

void write_frontend_warning(FILE *frontend, std::string_view message) {
  write_line(frontend, "{\"WARNING\": " + json_string(message) + "}\n");
}

std::string frontend_bad_input_line(const frontend_bad_input &input) {
  std::string line = "{\"code\": \"badfile\", \"error\": \"file does not exist or has unknown format.\"";
  if (!input.oshash.empty()) line += ", \"oshash\": " + json_string(input.oshash);
  return line + ", \"path\": " + json_string(input.path) + ", \"size\": " + std::to_string(input.size) + "}\n";
}

std::string frontend_bad_file_line(std::string_view error) {
  // No space after "error": in this line, unlike the bad-input line.
  return "{\"code\": \"badfile\", \"error\":\"" + std::string(error) + "\"}\n";
}

void write_frontend_line(FILE *frontend, const std::string &line) { write_line(frontend, line); }

void write_frontend_presets(FILE *frontend, const std::vector<frontend_preset> &presets) {
  std::string line = "{\"presets\": [";
  for (const frontend_preset &preset : presets) {
    // Comparing addresses finds the first preset, so the loop variable must stay a reference: a
    // copy would never match and the list would start with a comma. An empty list skips the loop
    // and gives {"presets": []}.
    if (&preset != &presets.front()) line += ", ";
    line += "{\"name\": " + json_string(preset.name) + ", \"video\": " + json_string(preset.video) +
            ", \"audio\": " + json_string(preset.audio) + "}";
  }
  write_line(frontend, line + "]}\n");
}

void write_frontend_ok(FILE *frontend, const std::optional<std::string> &output, int64_t size,
                       double duration) {
  // Zero counts as a known size: 0 is written as 0, -1 as null.
  const std::string size_text = size < 0 ? "null" : std::to_string(size);
  std::fprintf(frontend, "{\"result\": \"ok\", \"output\": %s, \"size\": %s, \"duration\": %f}\n",
               json_string_or_null(output).c_str(), size_text.c_str(), duration);
  std::fflush(frontend);
}

void write_frontend_skipped(FILE *frontend, std::string_view output, std::string_view reason) {
  write_line(frontend, "{\"result\": \"skipped\", \"output\": " + json_string(output) +
                           ", \"reason\": " + json_string(reason) + "}\n");
}

void write_frontend_dry_run(FILE *frontend, const std::optional<std::string> &output) {
  write_line(frontend, "{\"result\": \"dry-run\", \"output\": " + json_string_or_null(output) + "}\n");
}

void write_frontend_failed(FILE *frontend, std::string_view error, std::string_view partial) {
  std::string line = "{\"result\": \"failed\", \"error\": " + json_string(error);
  // The key is there only when a partial file is named; an empty name adds nothing.
  if (!partial.empty()) line += ", \"partial\": " + json_string(partial);
  write_line(frontend, line + "}\n");
}
