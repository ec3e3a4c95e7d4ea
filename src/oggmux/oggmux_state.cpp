#include <ctime>
#include <new>

#include "common/fatal.h"
#include "oggmux/oggmux.h"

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
  state.tracks.resize(FIRST_KATE_TRACK);
  if (n <= 0) return;
  try {
    // Every track starts with an empty slot, time 0.0 and last_end_time -1.
    state.tracks.resize(FIRST_KATE_TRACK + static_cast<size_t>(n));
    for (size_t i = FIRST_KATE_TRACK; i < state.tracks.size(); i++) {
      state.tracks[i].kind = track_kind::kate;
      state.tracks[i].kate.emplace();
    }
  } catch (const std::bad_alloc &) {
    fatal("Out of memory allocating %d subtitle streams.\n", n);
  }
}

kate_info &oggmux_kate_info(oggmux_state &state, int i) {
  BC_ASSERT(i >= 0 && i < kate_track_count(state));
  return kate_track(state, i).kate->info();
}
