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

// Cuts the next page of a track's stream: a text track flushes each packet
// out; a media track waits for a full page, or for more than
// MAX_PENDING_PACKETS packets (`waiting` of them).
bool cut_page(ogg_track &track, int waiting, ogg_page &page) {
  ogg_stream_state &stream = track.stream.state;
  if (!is_media(track)) return ogg_stream_flush(&stream, &page) > 0;
  const bool forced = waiting > MAX_PENDING_PACKETS && ogg_stream_flush(&stream, &page) > 0;
  return forced || ogg_stream_pageout(&stream, &page) > 0;
}

// The slot holds a page now: its end time becomes the track's.
void mark_slot_filled(ogg_track &track) {
  track.page_ready = true;
  const std::span<const unsigned char> page(track.page.data(), track.page_len);
  int64_t granulepos = 0;
  for (int i = 0; i < 8; i++) granulepos |= static_cast<int64_t>(page[6 + i]) << (8 * i);
  if (granulepos > 0) track.time = track_granule_time(track, granulepos);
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
    mark_slot_filled(track);
    return;
  }
  ogg_page page;
  if (!cut_page(track, track.packets_pending, page)) return;
  track.page_len = copy_page_into_slot(track.page, page);
  mark_slot_filled(track);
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
  const bool media = is_media(track);
  const int completed = media ? packets_completed_on_page(page) : 0;
  write_slot(state, track.page, track.page_len);
  track.page_ready = false;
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
    if (is_media(track)) track.packets_uncut -= packets_completed_on_page(bytes);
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

std::optional<size_t> choose_next_page(std::span<const page_candidate> tracks, bool final) {
  // The earliest waiting page of each sort, the earlier track at a tie.
  std::optional<size_t> media, text;
  bool every_media_ready = true, any_media = false;
  for (size_t i = 0; i < tracks.size(); i++) {
    const page_candidate &track = tracks[i];
    std::optional<size_t> &earliest = track.text ? text : media;
    if (!track.text) {
      any_media = true;
      every_media_ready = every_media_ready && track.ready;
    }
    if (track.ready && (!earliest || track.time < tracks[*earliest].time)) earliest = i;
  }
  // Before a media page at time t, a text page not later than t goes first.
  const auto before = [&](size_t page) {
    return text && tracks[page].time >= tracks[*text].time ? *text : page;
  };
  if (any_media && every_media_ready) return before(*media);
  if (final) {
    // At the end a text page still keeps time order against the page of a
    // track that has one waiting; writing it first whatever its time put pages
    // out of order (a late subtitle before the last audio page) and made the
    // file invalid.
    if (media) return before(*media);
    return text;
  }
  return std::nullopt;
}

void oggmux_flush(oggmux_state &state, bool final) {
  if (is_analysis_pass(state)) {
    print_stats(state, written_media_time(state));
    return;
  }
  std::vector<page_candidate> &candidates = state.page_candidates;
  for (;;) {
    candidates.resize(state.tracks.size());
    for (size_t i = 0; i < state.tracks.size(); i++) {
      ogg_track &track = state.tracks[i];
      if (!track.page_ready) fill_slot(state, track);
      candidates[i] = {!is_media(track), track.page_ready, track.time};
    }
    const std::optional<size_t> next = choose_next_page(candidates, final);
    if (!next) return;
    write_track_page(state, state.tracks[*next]);
  }
}

void oggmux_close(oggmux_state &state, media_end end) {
  const bool analysis = is_analysis_pass(state);
  // The last line is at the end: the expected duration, or where the media ended.
  if (end == media_end::stopped_early)
    print_stopped_stats(state, written_media_time(state));
  else
    print_stats(state, state.duration > 0 ? state.duration : written_media_time(state));

  for (ogg_track &track : state.tracks) track.stream.clear();
  state.skeleton_stream.clear();
  const int close_error = analysis ? 0 : close_output(state);

  // The tracks keep their times and counters for the result line; their
  // slots and pages go.
  for (ogg_track &track : state.tracks) {
    track.page = {};
    track.page_ready = false;
    track.cut_pages.clear();
    track.spare_pages.clear();
    track.held.clear();
    track.spare_held.clear();
  }
  if (close_error != 0) fail_output_write(state, close_error);
}
