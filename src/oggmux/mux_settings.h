#pragma once
// The multiplexer's settings as the command line asks for them.

#include <array>
#include <cstdint>
#include <optional>

#include "oggmux/codec_table.h"

// What the command line asks of the multiplexer. The run fills it while it
// reads the options and hands it over once (oggmux_configure); the
// multiplexer never writes it. What is in effect may differ (an index asked
// for cannot be written into a pipe): that lives apart, in oggmux_state.
// The Skeleton track's version: 4.0 (bones with Role, Name and Language,
// the 4.0 index) or 3.x as files were written before it (3.0, or 3.3 with
// an index), byte for byte.
enum class skeleton_version { v3, v4 };

struct mux_settings {
  mux_settings() { index_reserve.fill(-1); }

  bool with_skeleton = true;
  skeleton_version skeleton = skeleton_version::v4;  // --skeleton-version
  // --seek-index and --no-seek-index, the later of the two given winning.
  // Without either, a 4.0 Skeleton has an index on outputs that can take one
  // (regular files), a 3.x one has none.
  bool with_seek_index = false;
  bool without_seek_index = false;
  int index_interval = 2000;  // ms between keypoints
  // Bytes reserved for each codec's keyframe index (--<codec>-index-reserve),
  // by codec_index; -1: computed from the duration.
  std::array<int, OGG_CODEC_COUNT> index_reserve{};
  bool quiet = false;  // --quiet: no progress line, no advice on the index's size
  std::optional<uint32_t> first_serial;  // --serial; none = random serials
};

// Whether the settings want a keyframe index: asked for, or by default with a 4.0 Skeleton.
// An index asked for without a Skeleton is the run's to refuse.
inline bool seek_index_wanted(const mux_settings &settings) {
  if (settings.without_seek_index) return false;
  return settings.with_seek_index ||
         (settings.with_skeleton && settings.skeleton == skeleton_version::v4);
}
