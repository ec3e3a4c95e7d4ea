// The multiplexer's settings, what becomes known later, its tracks and what
// they have done.

#include <algorithm>
#include <string>
#include <utility>

#include "oggmux/oggmux_internal.h"

// Keeps the state that the header, page, index and progress code share, and sums up its tracks for
// them. Configuration sets what is asked for and what is in effect; later steps may only narrow
// the latter. Starting a pass empties the track list, so tracks are added after it and before
// oggmux_init, which gives each a serial and writes its headers.
track_description describe_track(ogg_codec codec) {
  const codec_row &row = codec_row_of(codec);
  track_description description;
  description.codec = codec;
  description.preroll = row.preroll;
  description.keypoint_rank = row.keypoint_rank;
  return description;
}

// A duration of -1.0 means unknown: oggmux_init compares with exactly this value to drop the
// index.
void oggmux_set_defaults(oggmux_state &state) {
  state.output_seekable = MAYBE_SEEKABLE;
  oggmux_configure(state, mux_settings{});
  state.duration = -1.0;
}

void oggmux_configure(oggmux_state &state, const mux_settings &settings) {
  state.settings = settings;
  state.index_in_effect = seek_index_wanted(settings);
  state.skeleton_in_effect = settings.with_skeleton;
  if (settings.first_serial) state.serials.start_at(*settings.first_serial);
}

// The index packets travel in the Skeleton stream, so the index must go too; oggmux_init asserts
// this.
void oggmux_leave_out_skeleton(oggmux_state &state) {
  state.skeleton_in_effect = false;
  state.index_in_effect = false;
}

void oggmux_use_frontend(oggmux_state &state, FILE *frontend) { state.frontend = frontend; }

void oggmux_use_output(oggmux_state &state, FILE *output, const std::string &name) {
  state.output_file = output;
  state.output_name = name;
}

// With the pointer null, close_output returns at once and leaves the file to the caller.
FILE *oggmux_release_output(oggmux_state &state) {
  FILE *output = state.output_file;
  state.output_file = nullptr;
  return output;
}

void oggmux_set_input_size(oggmux_state &state, int64_t bytes) { state.input_size = bytes; }

void oggmux_set_duration(oggmux_state &state, double seconds) { state.duration = seconds; }

void oggmux_start_pass(oggmux_state &state, encoding_pass pass) {
  state.packets_counted_in_analysis.clear();
  // Must run before the pass changes and the tracks are cleared, as it reads both.
  if (is_analysis_pass(state))
    for (const ogg_track &track : state.tracks)
      state.packets_counted_in_analysis.push_back(track.packets_pending);
  state.pass = pass;
  state.tracks.clear();
  state.cut_pages_on_arrival = false;
  state.pacing_track.reset();
  state.media_done = -1.0;
}

track_id oggmux_add_track(oggmux_state &state, track_description description) {
  const size_t index = state.tracks.size();
  ogg_track &track = state.tracks.emplace_back(std::move(description));
  // Counts match by position, so both passes need the same track order. A track that counted 500
  // packets starts with 500 pending, above MAX_PENDING_PACKETS, so cut_page flushes early.
  if (index < state.packets_counted_in_analysis.size())
    track.packets_pending = state.packets_counted_in_analysis[index];
  return track_id{index};
}

void oggmux_set_track_time(oggmux_state &state, track_id track, double seconds) {
  state.tracks[track.index].time = seconds;
}

bool oggmux_has_track_of(const oggmux_state &state, media_kind kind) {
  return std::any_of(state.tracks.begin(), state.tracks.end(),
                     [kind](const ogg_track &track) { return track.codec->kind == kind; });
}

int oggmux_kbps_of(const oggmux_state &state, media_kind kind) {
  int kbps = 0;
  for (const ogg_track &track : state.tracks)
    if (track.codec->kind == kind) kbps += track.kbps;
  return kbps;
}

int64_t oggmux_media_bytes(const oggmux_state &state) {
  int64_t bytes = 0;
  for (const ogg_track &track : state.tracks)
    if (is_media(track)) bytes += track.bytes_out;
  return bytes;
}

// Text tracks are left out, so a late subtitle cannot push the time past the media; without media
// it is 0.
double written_media_time(const oggmux_state &state) {
  double time = 0.0;
  for (const ogg_track &track : state.tracks)
    if (is_media(track)) time = std::max(time, track.time);
  return time;
}
