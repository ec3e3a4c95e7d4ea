#pragma once
// The Ogg multiplexer: a sink of packets. Tracks are added from their
// descriptions (track_description.h), every data packet comes in through
// oggmux_add_packet, and the multiplexer writes all pages of the output: the
// headers, the Skeleton with its keyframe index, and the data pages
// interleaved by time; it also prints the progress lines. It calls no
// encoder and knows each codec only by its row of the codec table.
//
// One thread (the pass) calls every function; nothing here is shared.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "common/media_packet.h"
#include "common/passes.h"
#include "console/progress_meter.h"
#include "keyframe_index/keyframe_index.h"
#include "oggmux/codec_table.h"
#include "oggmux/mux_settings.h"
#include "oggmux/stream_serials.h"
#include "oggmux/track_description.h"

inline constexpr int MAYBE_SEEKABLE = -1;

// An Ogg stream state that is cleared exactly once (at the close, or when its
// owner goes).
class ogg_stream {
 public:
  ogg_stream() = default;
  ~ogg_stream() { clear(); }
  ogg_stream(ogg_stream &&other) noexcept : state(other.state), live_(other.live_) {
    other.state = {};
    other.live_ = false;
  }
  ogg_stream &operator=(ogg_stream &&) = delete;
  ogg_stream(const ogg_stream &) = delete;

  void init(int serial) {
    clear();
    ogg_stream_init(&state, serial);
    live_ = true;
  }
  void clear() {
    if (live_) ogg_stream_clear(&state);
    live_ = false;
  }
  ogg_stream_state state{};

 private:
  bool live_ = false;
};

// A track of the output, as oggmux_add_track gave it out: tracks are numbered
// in the order they were added, which is their order in the file.
struct track_id {
  size_t index = 0;
  bool operator==(const track_id &) const = default;
};

// A packet that waits (copied) for the track that paces the others.
struct held_packet {
  std::vector<unsigned char> bytes;
  media_packet packet;  // its bytes are `bytes`
};

// One content track of the output (Skeleton aside): its description, its Ogg
// stream, its waiting page, its counters and its keyframe index.
struct ogg_track {
  explicit ogg_track(track_description what)
      : description(std::move(what)), codec(&codec_row_of(description.codec)) {}
  ogg_track(ogg_track &&) noexcept = default;
  ogg_track &operator=(ogg_track &&) = delete;

  track_description description;
  const codec_row *codec;
  ogg_stream stream;  // set up by oggmux_init, cleared by oggmux_close
  bool page_ready = false;
  std::vector<unsigned char> page;  // waiting page: header bytes, then body bytes; only grows
  int page_len = 0;
  double time = 0.0;  // end time of the last page taken (in the analysis pass: as told)
  int packets_pending = 0;  // media packets in the stream not yet written
  // When pages are cut as packets arrive (oggmux_cut_pages_on_arrival): the
  // track's cut pages waiting for the slot, oldest first, and the packets not
  // on any cut page yet. Buffers of written pages are kept for the next ones.
  std::deque<std::vector<unsigned char>> cut_pages;
  std::vector<std::vector<unsigned char>> spare_pages;
  int packets_uncut = 0;
  int64_t bytes_out = 0;
  int kbps = 0;
  keyframe_index index;
  int64_t next_packetno = 0;  // of the next packet into the stream, headers counted
  int64_t last_span_end = -1;  // ms: where the previous packet ended (keypoint_from_previous_end)
  // Packets waiting for the pacing track (oggmux_pace_by), oldest first, and
  // buffers of released ones for the next.
  std::deque<held_packet> held;
  std::vector<std::vector<unsigned char>> spare_held;
  // Where the track is to end (a granule position; -1: where its packets end
  // it), whether its end-of-stream packet went in, and the granule position
  // of the last packet that did.
  int64_t end_granule = -1;
  bool ended = false;
  int64_t last_granule = 0;
};

// One track's part in the choice of the next page to write.
struct page_candidate {
  bool text = false;   // a track whose every packet has a page of its own
  bool ready = false;  // a page waits in its slot
  double time = 0.0;   // the end time of that page
};

struct oggmux_state {
  // As the command line asks (oggmux_configure); never written here.
  mux_settings settings;
  // Whether the keyframe index is written: as asked at first, given up for the
  // rest of the run when the duration is unknown (said once), and in each pass
  // that writes decided by whether the output can seek.
  bool index_in_effect = false;
  bool index_rewritten = false;  // the final index and Skeleton head are going out
  // A 4.0 head on a seekable output gets its segment length and content
  // offset at the end, with an index or without.
  bool head_rewritten_at_end = false;
  // Whether the Skeleton is written: as asked, unless the output must hold
  // its one stream alone (oggmux_leave_out_skeleton).
  bool skeleton_in_effect = true;

  FILE *output_file = nullptr;
  int output_seekable = MAYBE_SEEKABLE;
  std::string output_name;  // names the output in the message of a failed write
  FILE *frontend = nullptr;  // the front-end's stream, not owned
  double duration = -1.0;
  int64_t input_size = -1;  // bytes of the input, or -1 when unknown (a pipe, a device)
  progress_meter progress;  // the progress line for people on standard error
  // The media position of the last front-end progress line of the analysis
  // pass (shared by all passes): lines come every half second of media.
  double last_frontend_position = -2.0;
  encoding_pass pass = encoding_pass::single;
  std::vector<ogg_track> tracks;  // this pass's, in file order
  std::vector<page_candidate> page_candidates;  // oggmux_flush's, kept for the next call
  // The packets each track of an analysis pass counted: in the final pass of
  // the same run the track at the same place starts with them as waiting, so
  // that its pages are flushed as soon as packets wait (> MAX_PENDING_PACKETS).
  // That is the page layout two-pass outputs have always had.
  std::vector<int> packets_counted_in_analysis;
  ogg_stream skeleton_stream;
  int64_t content_offset = 0;
  int64_t header_bytes = 0;  // bytes before the first data page (0 when the output cannot tell)
  stream_serials serials;  // random, or fixed by --serial
  bool cut_pages_on_arrival = false;
  // The track whose packets the other media tracks' packets wait for
  // (oggmux_pace_by); none when packets go in as they come.
  std::optional<size_t> pacing_track;
  // Media seconds encoded when packets reach the multiplexer later than
  // their media is done (segments encoded elsewhere): progress counts them
  // (-1: not told).
  double media_done = -1.0;

  oggmux_state() = default;
  oggmux_state(const oggmux_state &) = delete;
  oggmux_state &operator=(const oggmux_state &) = delete;
};

// Set-up. The fields of oggmux_state are written only by the multiplexer;
// everyone else reads them through the functions below.
void oggmux_set_defaults(oggmux_state &state);
void oggmux_configure(oggmux_state &state, const mux_settings &settings);
// The output holds its tracks alone, without a Skeleton (and so without an
// index): a .opus file. Before oggmux_init.
void oggmux_leave_out_skeleton(oggmux_state &state);
// The front-end stream (not owned); nullptr once its owner has closed it.
void oggmux_use_frontend(oggmux_state &state, FILE *frontend);
// The output and its name for the message of a failed write. The close of a
// pass that writes closes it (standard output is only flushed).
void oggmux_use_output(oggmux_state &state, FILE *output, const std::string &name);
// Forgets the output without closing it and returns it to the caller.
FILE *oggmux_release_output(oggmux_state &state);
// Bytes of the input, -1 when unknown (a pipe, a device).
void oggmux_set_input_size(oggmux_state &state, int64_t bytes);
// Seconds the output will last, for the progress estimates.
void oggmux_set_duration(oggmux_state &state, double seconds);
// A pass starts with no track (those of the pass before go).
void oggmux_start_pass(oggmux_state &state, encoding_pass pass);
// Adds a track, after the ones added before it; before oggmux_init.
track_id oggmux_add_track(oggmux_state &state, track_description description);
// Serial numbers and every header page of the output in its fixed order: the
// Skeleton head, each track's first header page, the fisbones, the other
// header packets, the index placeholders. The analysis pass writes nothing.
void oggmux_init(oggmux_state &state);

// Packet intake: the one way data packets come in. The analysis pass drops them.
void oggmux_add_packet(oggmux_state &state, track_id track, const media_packet &packet);
// Ends a track that never got its end-of-stream packet (a video stream that
// gave no picture): an empty end packet, so the track still gets its last
// page and the file stays valid.
void oggmux_end_track(oggmux_state &state, track_id track);
// The analysis pass writes no page: the time of its pictures is told here.
void oggmux_set_track_time(oggmux_state &state, track_id track, double seconds);
// From here on every track's pages are cut as its packets arrive, and wait in
// order to be written. For a track that arrives in bursts (segments encoded
// elsewhere): the other tracks' packets would otherwise pile up in their
// streams behind a waiting page and go out, once the burst came, as
// overlong pages.
void oggmux_cut_pages_on_arrival(oggmux_state &state);
// From here on the packets of every other media track wait until `pacing`
// reaches their time (its packets come later than theirs are made), so that
// a stop can still end them where `pacing` ends.
void oggmux_pace_by(oggmux_state &state, track_id pacing);
// The packets still held go into their streams; none is held from here on.
void oggmux_stop_pacing(oggmux_state &state);
// The track ends at granule position `end` (a stop ends every track at the
// video's end): the packet that reaches it ends the stream there (its last
// samples cut off by its granule position), later ones are dropped. Held
// packets are released so cut.
void oggmux_end_track_at(oggmux_state &state, track_id track, int64_t end);

// Output. With `final` (every track has ended) the last waiting pages go out.
void oggmux_flush(oggmux_state &state, bool final);
// How the media ended, for the last progress line: where it was expected to
// (the line says the expected duration, a tidy 100%), or stopped early (a
// signal, a failed segment: the line says where the written media ends).
enum class media_end { as_expected, stopped_early };
void oggmux_close(oggmux_state &state, media_end end = media_end::as_expected);
// The final keyframe index and Skeleton head over their placeholders (when
// the index is in effect; a 4.0 head on a seekable output also without it). A failure (a seek or a write of the output,
// memory) is fatal: a file whose placeholders were not rewritten is no success.
void write_seek_index(oggmux_state &state);

// What the tracks have done so far.
inline const ogg_track &oggmux_track(const oggmux_state &state, track_id track) {
  return state.tracks[track.index];
}
inline size_t oggmux_track_count(const oggmux_state &state) { return state.tracks.size(); }
// Whether this pass's output has a track of the kind.
bool oggmux_has_track_of(const oggmux_state &state, media_kind kind);
// The bit rate of the tracks of a kind, in kbit/s (0 without one).
int oggmux_kbps_of(const oggmux_state &state, media_kind kind);
// The media bytes written so far (video and audio pages).
int64_t oggmux_media_bytes(const oggmux_state &state);
// Seconds of media on the pages written: the latest of the media tracks.
double written_media_time(const oggmux_state &state);

// Progress.
// Starts the clock of a pass's progress line (the run's clock starts with the first).
inline void oggmux_start_progress(oggmux_state &state) { state.progress.start_pass(); }
// Ends the pass's progress line: the text still to write on standard error, "" when none is open.
inline std::string oggmux_finish_progress(oggmux_state &state) { return state.progress.finish(); }
// A progress line for the pages written up to `position` seconds of media.
void print_stats(oggmux_state &state, double position);
// The last progress line of a run stopped early: always written, at the end of
// the written media (not at what segment workers encoded beyond it).
void print_stopped_stats(oggmux_state &state, double written);
// Progress of media encoded elsewhere: `seconds` of media are encoded, ahead
// of the pages written. Progress lines show it from here on.
void oggmux_report_media_done(oggmux_state &state, double seconds);
// Wall-clock seconds left at the pass's speed so far: 0 at the end, nothing
// before an estimate means something (see estimate_is_meaningful).
std::optional<double> remaining_seconds(const oggmux_state &state, double position);
// The size the output will have, from the headers and the media bytes written
// up to `written` seconds; 0 when the duration is unknown or nothing is written.
double estimated_size_mb(const oggmux_state &state, double written);
