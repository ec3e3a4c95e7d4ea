#pragma once
// WebVTT side files: each subtitle track of the output also as a WebVTT file
// next to it (--webvtt), for browsers, which show WebVTT tracks only.

#include <span>
#include <string>
#include <vector>

// One cue as the Kate track got it: output seconds and UTF-8 text.
struct webvtt_cue {
  double start = 0.0;
  double end = 0.0;
  std::string text;
};

// One subtitle track of the output: its language (RFC 5646, empty when
// unknown) and its cues in the order the track got them.
struct webvtt_track {
  std::string language;
  std::vector<webvtt_cue> cues;
};

// A time as WebVTT writes it, HH:MM:SS.mmm, rounded to the millisecond; more
// hour digits past 99, times below 0 (or not a number) are 0.
std::string webvtt_timestamp(double seconds);

// The file: "WEBVTT", then each cue as its times and its text. The text
// escapes '&', '<' and '>' (so that no markup and no "-->" can come of it),
// and drops empty lines, which would end the cue.
std::string webvtt_text(std::span<const webvtt_cue> cues);

// The files' names beside the output: NAME.LANG.vtt for an output NAME.EXT
// (the extension after the last '.' of the last path element; "und" for a
// track without a language), a second track of one language NAME.LANG.2.vtt
// and so on, in track order.
std::vector<std::string> webvtt_file_names(const std::string &output,
                                           std::span<const webvtt_track> tracks);
