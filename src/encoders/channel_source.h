#pragma once
// The channel map an audio encoder takes with its interleaved samples: for
// each channel of the encoded stream (speakers in Vorbis order), which
// channel of the input goes there.

#include <algorithm>
#include <cstddef>
#include <vector>

// The map as given when it names each of `channels` input channels by a valid
// index; the identity otherwise (an empty map included).
inline std::vector<int> channel_source_or_identity(std::vector<int> source, int channels) {
  const bool usable =
      source.size() == static_cast<size_t>(channels) &&
      std::all_of(source.begin(), source.end(), [&](int c) { return c >= 0 && c < channels; });
  if (usable) return source;
  source.resize(static_cast<size_t>(std::max(channels, 0)));
  for (size_t c = 0; c < source.size(); c++) source[c] = static_cast<int>(c);
  return source;
}
