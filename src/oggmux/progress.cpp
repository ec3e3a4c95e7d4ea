// Progress lines: for people on standard error (redrawn in place on a terminal,
// paced by the wall clock), or one JSON object per line on the front-end stream
// (paced by the media time).

#include <cstdio>
#include <ctime>

#include "console/progress_line.h"
#include "oggmux/oggmux_internal.h"

namespace {

double elapsed_seconds(const oggmux_state &state) {
  return static_cast<double>(std::time(nullptr) - state.wallclock_start);
}

void print_analysis_line(const oggmux_state &state, double position, double remaining) {
  std::fprintf(state.frontend, "{\"duration\": %lf, \"position\": %.02lf, \"remaining\": %.02lf}\n",
               state.duration, position, remaining);
  std::fflush(state.frontend);
}

void print_encoding_line(const oggmux_state &state, double position, double remaining) {
  std::fprintf(state.frontend,
               "{\"duration\": %lf, \"position\": %.02lf, \"audio_kbps\":  %d, \"video_kbps\": "
               "%d, \"remaining\": %.02lf}\n",
               state.duration, position, audio_track(state).kbps, video_track(state).kbps, remaining);
  std::fflush(state.frontend);
}

// The front-end stream: a line every half second of media time (and always at
// the end, when nothing remains).
void print_frontend_stats(oggmux_state &state, double position) {
  double &last = state.last_frontend_position;
  const double remaining = remaining_seconds(state, position);
  if (is_analysis_pass(state)) {
    if (!(position - last > 0.5 || last > position)) return;
    last = position;
    print_analysis_line(state, position, remaining);
    return;
  }
  if (!(position - last > 0.5 || last > position || remaining == 0)) return;
  last = position;
  print_encoding_line(state, position, remaining);
}

void print_console_stats(oggmux_state &state, double position) {
  if (!(position > 0)) return;  // nothing has a time yet, or the duration is unknown at the end
  progress_figures figures;
  figures.position = position;
  figures.duration = state.duration;
  figures.analysis = is_analysis_pass(state);
  figures.show_kbps = !figures.analysis;
  figures.has_audio = !state.no_audio;
  figures.has_video = !state.no_video;
  figures.audio_kbps = audio_track(state).kbps;
  figures.video_kbps = video_track(state).kbps;
  figures.estimated_mb = estimated_size_mb(state, position);
  figures.finished = state.duration > 0 && position >= state.duration;
  std::fputs(state.progress.update(figures).c_str(), stderr);
}

}  // namespace

double remaining_seconds(const oggmux_state &state, double position) {
  if (state.duration == -1.0 || !(position > 0)) return 0;
  const double elapsed = elapsed_seconds(state);
  const double left = state.duration - position;
  return left > 0 ? elapsed / position * left : 0;
}

double estimated_size_mb(const oggmux_state &state, double position) {
  if (state.duration == -1.0 || !(position > 0)) return 0;
  return static_cast<double>(audio_track(state).bytes_out + video_track(state).bytes_out) / position *
         state.duration / 1024 / 1024;
}

void oggmux_report_media_done(oggmux_state &state, double seconds) {
  state.media_done = seconds;
  print_stats(state, seconds);
}

void print_stats(oggmux_state &state, double position) {
  // Pages lag behind the segments encoded in parallel.
  if (state.media_done > position) position = state.media_done;
  if (state.frontend) print_frontend_stats(state, position);
  else if (!state.quiet) print_console_stats(state, position);
}
