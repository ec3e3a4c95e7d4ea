/*
 * Derives the message headers of each track's bone from its kind, disposition, language and title.
 * Names are settled first for the whole list, because a name depends on those given to earlier
 * tracks; the headers are then built track by track with the name at the same index. One caption
 * test serves both Role and Name, so the two agree.
 */
#include "skeleton/track_roles.h"

#include <set>

namespace {

bool is_caption(const stream_disposition &disposition) {
  return disposition.hearing_impaired || disposition.captions;
}

std::string name_base(const skeleton_track &track) {
  switch (track.kind) {
    case content_kind::video: return "video";
    case content_kind::audio: return "audio";
    case content_kind::text: break;
  }
  return is_caption(track.disposition) ? "captions" : "subtitles";
}

// The first of base_1, base_2, ... (counted) or base, base_2, ... not taken yet.
std::string first_free_name(const std::string &base, bool counted,
                            const std::set<std::string> &taken) {
  // Ends because the taken set is finite. A language can itself look like a suffix: after "en",
  // "en" and "en_2", the third name is "subtitles_en_2_2", as "subtitles_en_2" is taken.
  for (unsigned n = 1;; n++) {
    std::string name = counted || n > 1 ? base + "_" + std::to_string(n) : base;
    if (!taken.count(name)) return name;
  }
}

}  // namespace

std::string_view skeleton_role(content_kind kind, const stream_disposition &disposition) {
  switch (kind) {
    case content_kind::video: return "video/main";
    case content_kind::audio: return "audio/main";
    case content_kind::text: break;
  }
  return is_caption(disposition) ? "text/caption" : "text/subtitle";
}

std::vector<std::string> skeleton_track_names(std::span<const skeleton_track> tracks) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const skeleton_track &track : tracks) {
    // Video and audio are counted even when their language is known; it then shows only in the
    // Language header.
    const bool by_language = track.kind == content_kind::text && !track.language.empty();
    const std::string base = by_language ? name_base(track) + "_" + track.language
                                         : name_base(track);
    names.push_back(first_free_name(base, !by_language, taken));
    // One set serves all kinds, so a text track with language "1" takes "subtitles_1" and a later
    // one without a language gets "subtitles_2".
    taken.insert(names.back());
  }
  return names;
}

std::vector<std::vector<message_header>> skeleton_message_headers(
    std::span<const skeleton_track> tracks) {
  const std::vector<std::string> names = skeleton_track_names(tracks);
  std::vector<std::vector<message_header>> headers;
  for (size_t i = 0; i < tracks.size(); i++) {
    const skeleton_track &track = tracks[i];
    std::vector<message_header> bone{
        {"Content-Type", track.content_type},
        {"Role", std::string(skeleton_role(track.kind, track.disposition))},
        {"Name", names[i]},
    };
    if (!track.language.empty()) bone.push_back({"Language", track.language});
    if (track.kind == content_kind::text && !track.title.empty())
      bone.push_back({"Title", track.title});
    headers.push_back(std::move(bone));
  }
  return headers;
}
