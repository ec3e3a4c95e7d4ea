#pragma once
// The audio codecs a conversion can write (--audio-codec).

#include <optional>
#include <string_view>

enum class audio_codec { vorbis, opus };

// The codec of an --audio-codec value ("vorbis", "opus"); none for another.
inline std::optional<audio_codec> audio_codec_named(std::string_view name) {
  if (name == "vorbis") return audio_codec::vorbis;
  if (name == "opus") return audio_codec::opus;
  return std::nullopt;
}
