// Data pages: one waiting page per track, written to the output in time order.

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/fatal.h"
#include "oggmux/oggmux_internal.h"

namespace {

// Forcing a page out once this many packets wait keeps pages from growing long
// in time when the packets are small.
constexpr int MAX_PENDING_PACKETS = 22;

// Cuts the next page of a track's stream: a Kate track flushes each packet
// out; a media track waits for a full page, or for more than
// MAX_PENDING_PACKETS packets (`waiting` of them).
bool cut_page(ogg_track &track, int waiting, ogg_page &page) {
  ogg_stream_state &stream = track.stream.state;
  if (codec_of(track).page_per_packet) return ogg_stream_flush(&stream, &page) > 0;
  const bool forced = waiting > MAX_PENDING_PACKETS && ogg_stream_flush(&stream, &page) > 0;
  return forced || ogg_stream_pageout(&stream, &page) > 0;
}

// The slot holds a page now: its end time becomes the track's.
void mark_slot_filled(const oggmux_state &state, ogg_track &track) {
  track.page_ready = 1;
  const std::span<const unsigned char> page(track.page.data(), track.page_len);
  int64_t granulepos = 0;
  for (int i = 0; i < 8; i++) granulepos |= static_cast<int64_t>(page[6 + i]) << (8 * i);
  if (granulepos > 0) track.time = track_granule_time(state, track, granulepos);
}

// Takes the next page of a track into its slot: the oldest cut page when pages
// are cut on arrival, else one cut from the stream now.
void fill_slot(const oggmux_state &state, ogg_track &track) {
  if (state.cut_pages_on_arrival) {
    if (track.cut_pages.empty()) return;
    // The slot's old buffer becomes a spare: no copy, no allocation.
    std::swap(track.page, track.cut_pages.front());
    track.spare_pages.push_back(std::move(track.cut_pages.front()));
    track.cut_pages.pop_front();
    track.page_len = static_cast<int>(track.page.size());
    mark_slot_filled(state, track);
    return;
  }
  ogg_page page;
  if (!cut_page(track, track.packets_pending, page)) return;
  track.page_len = copy_page_into_slot(track.page, page);
  mark_slot_filled(state, track);
}

// Number of packets completed on a page held as bytes in a slot.
int packets_completed_on_page(std::span<const unsigned char> page) {
  const int segments = page[26];
  int completed = 0;
  for (int i = 0; i < segments; i++)
    if (page[27 + i] < 255) completed++;
  return completed;
}

// Writes a slot's bytes at the current position; a failed write ends the run
// (a pipe closed by its reader, a full disk: nothing more can be written).
void write_slot(oggmux_state &state, const std::vector<unsigned char> &slot, int length) {
  write_output(state, slot.data(), static_cast<size_t>(length));
}

// Writes a track's waiting page; a media page also moves the counters and the
// progress line.
void write_track_page(oggmux_state &state, ogg_track &track) {
  const int64_t offset = ftello(state.output_file);
  const std::span<const unsigned char> page(track.page.data(), track.page_len);
  const int starting = packets_starting_on_page(page);
  const bool media = !codec_of(track).page_per_packet;
  const int completed = media ? packets_completed_on_page(page) : 0;
  write_slot(state, track.page, track.page_len);
  track.page_ready = 0;
  if (media) {
    track.bytes_out += track.page_len;
    track.packets_pending -= completed;
  }
  if (keyframe_index_add_page(track.index, offset, starting) != 0)
    fatal_out_of_memory("recording the output's pages for the keyframe index");
  if (!media) return;
  track.kbps = average_kbps(track.bytes_out, track.time);
  print_stats(state, track.time);
}

// Closes the output (standard output is flushed, not closed): the last buffered
// pages are written only now, and a network file system or a quota may report
// a failure only at the close. Returns 0, or the errno value of the failure.
int close_output(oggmux_state &state) {
  FILE *output = state.output_file;
  if (!output) return 0;
  errno = 0;
  bool failed = std::fflush(output) != 0 || std::ferror(output);
  int error = failed ? output_error_code(output) : 0;
  if (output != stdout) {
    state.output_file = nullptr;
    if (std::fclose(output) != 0 && !failed) {
      failed = true;
      error = errno;
    }
  }
  return failed ? (error != 0 ? error : EIO) : 0;
}

}  // namespace

void oggmux_cut_pages_on_arrival(oggmux_state &state) { state.cut_pages_on_arrival = true; }

void cut_arrived_pages(ogg_track &track) {
  ogg_page page;
  while (cut_page(track, track.packets_uncut, page)) {
    std::vector<unsigned char> bytes;
    if (!track.spare_pages.empty()) {
      bytes = std::move(track.spare_pages.back());
      track.spare_pages.pop_back();
    }
    bytes.resize(static_cast<size_t>(page.header_len) + static_cast<size_t>(page.body_len));
    copy_page_into_slot(bytes, page);
    if (!codec_of(track).page_per_packet) track.packets_uncut -= packets_completed_on_page(bytes);
    track.cut_pages.push_back(std::move(bytes));
  }
}

int average_kbps(int64_t bytes_out, double seconds) {
  const double kbps = std::nearbyint(static_cast<double>(bytes_out) * 8 / seconds * 0.001);
  if (!std::isfinite(kbps) || kbps < 0 || kbps > INT_MAX) return 0;
  return static_cast<int>(kbps);
}

int copy_page_into_slot(std::vector<unsigned char> &slot, const ogg_page &page) {
  const size_t size = static_cast<size_t>(page.header_len) + static_cast<size_t>(page.body_len);
  if (slot.size() < size) slot.resize(size);  // slots only grow
  std::memcpy(slot.data(), page.header, page.header_len);
  if (page.body_len > 0) std::memcpy(slot.data() + page.header_len, page.body, page.body_len);
  return static_cast<int>(size);
}

int packets_starting_on_page(std::span<const unsigned char> page) {
  BC_ASSERT(page.size() >= 27);
  const int segments = page[26];
  BC_ASSERT(page.size() >= static_cast<size_t>(27 + segments));
  int starting = (page[5] & 1) ? 0 : 1;
  for (int i = 0; i + 1 < segments; i++)
    if (page[27 + i] != 255) starting++;
  return starting;
}

int earliest_kate_page(const oggmux_state &state) {
  if (!state.with_kate) return -1;
  int earliest = -1;
  for (int i = 0; i < kate_track_count(state); i++) {
    const ogg_track &track = kate_track(state, i);
    if (!track.page_ready) continue;
    if (earliest < 0 || track.time < kate_track(state, earliest).time) earliest = i;
  }
  return earliest;
}

next_page choose_next_page(const page_candidates &c) {
  const bool kate = c.kate >= 0;
  // Before the page of a track at time t, a Kate page not later than t goes first.
  const auto before_video = [&] { return kate && c.video_time >= c.kate_time ? next_page::kate : next_page::video; };
  const auto before_audio = [&] { return kate && c.audio_time >= c.kate_time ? next_page::kate : next_page::audio; };
  if (!c.has_audio && c.video_ready) return before_video();
  if (!c.has_video && c.audio_ready) return before_audio();
  if (c.video_ready && c.audio_ready)
    return c.audio_time >= c.video_time ? before_video() : before_audio();
  if (c.final) {
    // At the end a Kate page still keeps time order against the page of a track
    // that has one waiting; writing it first whatever its time put pages out of
    // order (a late subtitle before the last audio page) and made the file invalid.
    if (c.video_ready) return before_video();
    if (c.audio_ready) return before_audio();
    if (kate) return next_page::kate;
  }
  return next_page::none;
}

void oggmux_flush(oggmux_state &state, int final) {
  if (is_analysis_pass(state)) {
    print_stats(state, video_track(state).time);
    return;
  }
  for (;;) {
    for_each_output_track(state, [&](ogg_track &track) {
      if (!track.page_ready) fill_slot(state, track);
    });

    const ogg_track &video = video_track(state);
    const ogg_track &audio = audio_track(state);
    page_candidates candidates;
    candidates.has_video = track_in_output(state, video);
    candidates.has_audio = track_in_output(state, audio);
    candidates.video_ready = video.page_ready;
    candidates.audio_ready = audio.page_ready;
    candidates.kate = earliest_kate_page(state);
    candidates.video_time = video.time;
    candidates.audio_time = audio.time;
    if (candidates.kate >= 0) candidates.kate_time = kate_track(state, candidates.kate).time;
    candidates.final = final;

    switch (choose_next_page(candidates)) {
      case next_page::video: write_track_page(state, video_track(state)); break;
      case next_page::audio: write_track_page(state, audio_track(state)); break;
      case next_page::kate: write_track_page(state, kate_track(state, candidates.kate)); break;
      case next_page::none: return;
    }
  }
}

void oggmux_close(oggmux_state &state) {
  const bool analysis = is_analysis_pass(state);
  if (!state.no_video) th_info_clear(&state.ti);
  // The last line is at the end: the expected duration, or where the media ended.
  print_stats(state, state.duration > 0 ? state.duration : written_media_time(state));

  for (ogg_track &track : state.tracks) track.stream.clear();
  state.video_encoder = nullptr;
  state.audio_encoder = nullptr;

  if (!analysis) {
    vorbis_comment_clear(&state.vc);
    th_comment_clear(&state.tc);
  }
  state.skeleton_stream.clear();
  const int close_error = analysis ? 0 : close_output(state);

  // The media tracks keep their times and counters for the result line; their
  // slots and the Kate tracks go.
  for (size_t i = 0; i < FIRST_KATE_TRACK; i++) {
    state.tracks[i].page = {};
    state.tracks[i].page_ready = 0;
  }
  state.tracks.resize(FIRST_KATE_TRACK);
  if (close_error != 0) fail_output_write(state, close_error);
}
