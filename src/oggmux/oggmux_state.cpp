#include <ctime>
#include <new>
#include <string>
#include <utility>

#include "common/fatal.h"
#include "oggmux/oggmux.h"

void oggmux_set_defaults(oggmux_state &state) {
  state.output_seekable = MAYBE_SEEKABLE;
  oggmux_configure(state, mux_settings{});
  state.duration = -1.0;
}

void oggmux_configure(oggmux_state &state, const mux_settings &settings) {
  state.source_hash = settings.source_hash;
  state.with_skeleton = settings.with_skeleton;
  state.with_seek_index = settings.with_seek_index;
  state.index_interval = settings.index_interval;
  state.theora_index_reserve = settings.theora_index_reserve;
  state.vorbis_index_reserve = settings.vorbis_index_reserve;
  state.kate_index_reserve = settings.kate_index_reserve;
  state.quiet = settings.quiet;
  state.with_kate = settings.with_kate;
  state.two_pass = settings.two_pass;
  if (settings.first_serial) state.serials.start_at(*settings.first_serial);
}

void oggmux_use_frontend(oggmux_state &state, FILE *frontend) { state.frontend = frontend; }

void oggmux_use_output(oggmux_state &state, FILE *output, const std::string &name) {
  state.output_file = output;
  state.output_name = name;
}

FILE *oggmux_release_output(oggmux_state &state) {
  FILE *output = state.output_file;
  state.output_file = nullptr;
  return output;
}

void oggmux_set_source_hash(oggmux_state &state, std::string hash) {
  state.source_hash = std::move(hash);
}

void oggmux_set_input_size(oggmux_state &state, int64_t bytes) { state.input_size = bytes; }

void oggmux_set_duration(oggmux_state &state, double seconds) { state.duration = seconds; }

void oggmux_start_pass(oggmux_state &state, encoding_pass pass) { state.pass = pass; }

void oggmux_set_media_tracks(oggmux_state &state, bool has_video, bool has_audio) {
  state.no_video = !has_video;
  state.no_audio = !has_audio;
}

void oggmux_want_kate(oggmux_state &state) { state.with_kate = 1; }

void oggmux_add_comment(oggmux_state &state, const char *key, const char *value) {
  // Both libraries copy the strings; their interfaces are not const-correct.
  th_comment_add_tag(&state.tc, const_cast<char *>(key), const_cast<char *>(value));
  vorbis_comment_add_tag(&state.vc, key, value);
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
