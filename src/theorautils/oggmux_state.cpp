/*
 * Holds the one global muxer state and prepares it before `oggmux_init` runs: defaults first, then
 * one record per subtitle stream, whose Kate settings can then be filled in.
 */
#include <ctime>
#include <new>

#include "common/fatal.h"
#include "theorautils/oggmux.h"

oggmux_state info;

void oggmux_set_defaults(oggmux_state &state) {
  state.output_seekable = MAYBE_SEEKABLE;
  state.with_skeleton = 1;
  state.with_seek_index = 0;
  state.index_interval = 2000;
  state.theora_index_reserve = -1;
  state.vorbis_index_reserve = -1;
  state.kate_index_reserve = -1;
  state.speed_level = -1;
  state.duration = -1.0;
  state.wallclock_start = std::time(nullptr);
}

void oggmux_setup_kate_streams(oggmux_state &state, int n) {
  // Clearing first makes the resize build every record afresh, so nothing survives from an earlier
  // set-up. References to old records become invalid.
  state.kate_streams.clear();
  if (n <= 0) return;
  try {
    // Every record starts with an empty slot, page_time 0.0 and last_end_time -1.
    state.kate_streams.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc &) {
    fatal("Out of memory allocating %d subtitle streams.\n", n);
  }
}

kate_info &oggmux_kate_info(oggmux_state &state, int i) {
  BC_ASSERT(i >= 0 && static_cast<size_t>(i) < state.kate_streams.size());
  return state.kate_streams[i].encoder.info();
}
