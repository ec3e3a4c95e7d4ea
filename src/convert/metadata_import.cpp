/*
 * Walks the container's tag dictionary, filters and renames each key through a fixed list, and
 * adds the values under the resulting names.
 */
#include "convert/metadata_import.h"

#include <array>
#include <cctype>
#include <string_view>

#include "common/stream_comments.h"

namespace {

// AUTHOR and COMMENT must stay listed though neither is returned: the renaming runs only after a
// key is found here.
constexpr std::array<std::string_view, 17> known_tags = {
    "TITLE", "VERSION", "ALBUM", "TRACKNUMBER", "ARTIST", "PERFORMER",
    "COPYRIGHT", "LICENSE", "ORGANIZATION", "DESCRIPTION", "GENRE", "DATE",
    "LOCATION", "CONTACT", "ISRC", "AUTHOR", "COMMENT",
};

// Must stay above the longest known tag (ORGANIZATION, 12), or a cut key could match one.
constexpr size_t MAX_KEY_LENGTH = 15;

}  // namespace

std::string comment_name_for_input_key(const char *key) {
  std::string name;
  for (const char *c = key; *c && name.size() < MAX_KEY_LENGTH; ++c)
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  bool known = false;
  for (std::string_view tag : known_tags) known = known || name == tag;
  if (!known) return {};
  if (name == "AUTHOR") return "ARTIST";
  // The media library's "comment" is the Ogg comments' DESCRIPTION (it reads
  // DESCRIPTION back as "comment").
  if (name == "COMMENT") return "DESCRIPTION";
  return name;
}

void import_input_metadata(stream_comments &comments, const AVFormatContext *context) {
  const AVDictionaryEntry *tag = nullptr;
  while ((tag = av_dict_get(context->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
    std::string name = comment_name_for_input_key(tag->key);
    // Tests the mapped name, so AUTHOR is skipped once ARTIST is present.
    if (name.empty() || comments.has(name)) continue;
    comments.add(name, tag->value);
  }
}
