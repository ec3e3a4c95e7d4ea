// Progress lines: for people on standard error (redrawn in place on a terminal,
// paced by the wall clock), or one JSON object per line on the front-end stream
// (paced by the media time).

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "common/console_text.h"
#include "common/frontend_events.h"
#include "console/progress_line.h"
#include "oggmux/oggmux_internal.h"

namespace {

frontend_progress frontend_line(const oggmux_state &state, double position,
                                std::optional<double> remaining) {
  frontend_progress line;
  if (state.duration > 0) line.duration = state.duration;
  line.position = position;
  line.remaining = remaining;
  return line;
}

void print_analysis_line(const oggmux_state &state, double position,
                         std::optional<double> remaining) {
  write_frontend_progress(state.frontend, frontend_line(state, position, remaining));
}

void print_encoding_line(const oggmux_state &state, double position,
                         std::optional<double> remaining) {
  frontend_progress line = frontend_line(state, position, remaining);
  line.with_rates = true;
  line.audio_kbps = oggmux_kbps_of(state, media_kind::audio);
  line.video_kbps = oggmux_kbps_of(state, media_kind::video);
  write_frontend_progress(state.frontend, line);
}

// The front-end stream: a line every half second of media time (and always at
// the end, when nothing remains). No position is below 0.
void print_frontend_stats(oggmux_state &state, double position) {
  position = std::max(position, 0.0);
  double &last = state.last_frontend_position;
  const std::optional<double> remaining = remaining_seconds(state, position);
  if (is_analysis_pass(state)) {
    if (!(position - last > 0.5 || last > position)) return;
    last = position;
    print_analysis_line(state, position, remaining);
    return;
  }
  const bool at_end = remaining && *remaining == 0;
  if (!(position - last > 0.5 || last > position || at_end)) return;
  last = position;
  print_encoding_line(state, position, remaining);
}

void print_console_stats(oggmux_state &state, double position, double written) {
  if (!(position > 0)) return;  // nothing has a time yet, or the duration is unknown at the end
  progress_figures figures;
  figures.position = position;
  figures.duration = state.duration;
  figures.analysis = is_analysis_pass(state);
  figures.show_kbps = !figures.analysis;
  figures.has_audio = oggmux_has_track_of(state, media_kind::audio);
  figures.has_video = oggmux_has_track_of(state, media_kind::video);
  figures.audio_kbps = oggmux_kbps_of(state, media_kind::audio);
  figures.video_kbps = oggmux_kbps_of(state, media_kind::video);
  figures.estimated_mb = estimated_size_mb(state, written);
  figures.finished = state.duration > 0 && position >= state.duration;
  write_console_text(state.progress.update(figures));
}

}  // namespace

std::optional<double> remaining_seconds(const oggmux_state &state, double position) {
  if (state.duration > 0 && position >= state.duration) return 0.0;
  progress_figures figures;
  figures.position = position;
  figures.duration = state.duration;
  figures.elapsed = state.progress.pass_elapsed();
  if (!estimate_is_meaningful(figures)) return std::nullopt;
  return remaining_estimate(figures);
}

double estimated_size_mb(const oggmux_state &state, double written) {
  if (!(state.duration > 0) || !(written > 0)) return 0;
  const double media_bytes = static_cast<double>(oggmux_media_bytes(state));
  return (static_cast<double>(state.header_bytes) + media_bytes / written * state.duration) / 1024 /
         1024;
}

void oggmux_report_media_done(oggmux_state &state, double seconds) {
  state.media_done = seconds;
  print_stats(state, written_media_time(state));
}

void print_stopped_stats(oggmux_state &state, double written) {
  written = std::max(written, 0.0);
  if (state.frontend) {
    const std::optional<double> remaining = remaining_seconds(state, written);
    if (is_analysis_pass(state))
      print_analysis_line(state, written, remaining);
    else
      print_encoding_line(state, written, remaining);
    state.last_frontend_position = written;
  } else if (!state.settings.quiet) {
    print_console_stats(state, written, written);
  }
}

void print_stats(oggmux_state &state, double position) {
  // Pages lag behind the segments encoded in parallel: the media done counts
  // for the position shown, the pages written for the size expected.
  const double written = position;
  if (state.media_done > position) position = state.media_done;
  if (state.frontend) print_frontend_stats(state, position);
  else if (!state.settings.quiet) print_console_stats(state, position, written);
}
