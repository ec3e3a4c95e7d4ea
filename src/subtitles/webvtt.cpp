/*
 * Builds WebVTT documents and their file names as strings, opening no file itself. The text
 * builder takes cues in the order given, formats both times, then splits each text at line feeds
 * and escapes the lines it keeps. Naming is separate and uses only the output path and the track
 * languages.
 */
#include "subtitles/webvtt.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace {

// The output's name without its extension ("dir/out.ogv" -> "dir/out").
std::string without_extension(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot in a directory does not count: "a.b/out" stays whole.
  const bool dot_in_name = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return dot_in_name ? path.substr(0, dot) : path;
}

void append_escaped_line(std::string &out, const std::string &line) {
  for (char c : line) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out += c;
    }
  }
  out += '\n';
}

}  // namespace

std::string webvtt_timestamp(double seconds) {
  // Negated so that NaN, which fails every comparison, also becomes 0.
  if (!(seconds > 0)) seconds = 0;
  // The cap keeps the milliseconds within long long; 3661.5 gives 3661500, printed as
  // 01:01:01.500.
  const auto ms = static_cast<long long>(std::llround(std::min(seconds, 1e12) * 1000.0));
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

std::string webvtt_text(std::span<const webvtt_cue> cues) {
  std::string out = "WEBVTT\n";
  for (const webvtt_cue &cue : cues) {
    out += '\n';
    out += webvtt_timestamp(cue.start) + " --> " + webvtt_timestamp(cue.end) + "\n";
    size_t at = 0;
    bool any_line = false;
    // At the last line, end is the text's size, so at passes it and the loop stops.
    while (at <= cue.text.size()) {
      size_t end = cue.text.find('\n', at);
      if (end == std::string::npos) end = cue.text.size();
      std::string line = cue.text.substr(at, end - at);
      // Strips the CR of a CRLF ending, so a lone CR counts as empty.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) {
        append_escaped_line(out, line);
        any_line = true;
      }
      at = end + 1;
    }
    // A cue needs a line of text; an empty one stays as a blank.
    if (!any_line) out += " \n";
  }
  return out;
}

std::vector<std::string> webvtt_file_names(const std::string &output,
                                           std::span<const webvtt_track> tracks) {
  const std::string base = without_extension(output);
  std::map<std::string, int> taken;
  std::vector<std::string> names;
  for (const webvtt_track &track : tracks) {
    const std::string language = track.language.empty() ? "und" : track.language;
    // Two "en" tracks of out.ogv give out.en.vtt and out.en.2.vtt.
    const int count = ++taken[language];
    names.push_back(base + "." + language + (count > 1 ? "." + std::to_string(count) : "") + ".vtt");
  }
  return names;
}
