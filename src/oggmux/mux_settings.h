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
struct mux_settings {
  mux_settings() { index_reserve.fill(-1); }

  bool with_skeleton = true;
  bool with_seek_index = false;
  int index_interval = 2000;  // ms between keypoints
  // Bytes reserved for each codec's keyframe index (--<codec>-index-reserve),
  // by codec_index; -1: computed from the duration.
  std::array<int, OGG_CODEC_COUNT> index_reserve{};
  bool quiet = false;  // --quiet: no progress line, no advice on the index's size
  std::optional<uint32_t> first_serial;  // --serial; none = random serials
};
