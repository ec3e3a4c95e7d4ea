#pragma once
// What the bone of each track says about it beyond its codec: its Role, a
// Name unique in the file, its Language and, for text tracks, a Title.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skeleton/skeleton_bone.h"

enum class content_kind { video, audio, text };

// What the input says a stream is for, where that changes its role.
struct stream_disposition {
  bool hearing_impaired = false;  // subtitles for the deaf and hard of hearing
  bool captions = false;          // captions: the sound transcribed, not only the speech
};

// The Role: "video/main", "audio/main" (the output holds one video and one
// audio track, both the main ones), and for text "text/caption" when the
// input marks the stream as captions or for the hearing impaired, else
// "text/subtitle".
std::string_view skeleton_role(content_kind kind, const stream_disposition &disposition);

// A track as its bone describes it.
struct skeleton_track {
  std::string content_type;  // the codec's MIME type, e.g. "video/theora"
  content_kind kind = content_kind::video;
  stream_disposition disposition;
  std::string language;  // an RFC 5646 tag ("fr", "en-US"); empty when not known
  std::string title;     // the input's name for the track; empty when none
};

// The Names of a file's tracks, in track order: "video_1", "audio_1" (counted
// per kind), and for text tracks "subtitles_" or "captions_" (by role) and the
// language ("subtitles_en"), a second one of the same base with "_2"
// ("subtitles_en_2"); a text track without a language is counted
// ("subtitles_1"). A name already given is never given again, whatever the
// languages are.
std::vector<std::string> skeleton_track_names(std::span<const skeleton_track> tracks);

// The message headers of each track's bone, in track order: Content-Type,
// Role, Name, then Language when known, and Title for text tracks that the
// input names (a player shows it in its subtitle menu).
std::vector<std::vector<message_header>> skeleton_message_headers(
    std::span<const skeleton_track> tracks);
