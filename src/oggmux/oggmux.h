#pragma once
// The Ogg multiplexer: owns the Ogg streams (and the Kate encoders, which come
// with their tracks), writes all header pages (Skeleton included), takes the
// packets of the encoders the pipeline lends it or of segments encoded
// elsewhere, interleaves data pages by time and prints progress.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <kate/kate.h>
#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include "common/passes.h"
#include "common/version.h"
#include "console/progress_meter.h"
#include "encoders/kate_encoder.h"
#include "encoders/theora_encoder.h"
#include "encoders/vorbis_encoder.h"
#include "keyframe_index/keyframe_index.h"
#include "oggmux/mux_settings.h"
#include "oggmux/stream_serials.h"

inline constexpr int MAYBE_SEEKABLE = -1;
inline constexpr const char *ENCODER_NAME = "brindlecaster-" BRINDLECASTER_VERSION;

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

enum class track_kind { theora, vorbis, kate };

// One content track of the output (Skeleton aside): its Ogg stream, its
// waiting page, its counters and its keyframe index.
struct ogg_track {
  track_kind kind = track_kind::theora;
  ogg_stream stream;  // set up by oggmux_init, cleared by oggmux_close
  int page_ready = 0;
  std::vector<unsigned char> page;  // waiting page: header bytes, then body bytes; only grows
  int page_len = 0;
  double time = 0.0;  // end time of the last page taken (in the analysis pass: of the pictures)
  int packets_pending = 0;  // packets in the stream not yet written
  // When pages are cut as packets arrive (oggmux_cut_pages_on_arrival): the
  // track's cut pages waiting for the slot, oldest first, and the packets not
  // on any cut page yet. Buffers of written pages are kept for the next ones.
  std::deque<std::vector<unsigned char>> cut_pages;
  std::vector<std::vector<unsigned char>> spare_pages;
  int packets_uncut = 0;
  int64_t bytes_out = 0;
  int kbps = 0;
  keyframe_index index;
  int64_t last_end_time = -1;  // Kate: end of the previous event, ms
  std::optional<kate_encoder> kate;  // Kate tracks only: made with the track, freed with it
};

// The list holds the Theora and the Vorbis track first (present in the output
// or not: no_video and no_audio say), then one track per subtitle stream.
inline constexpr size_t VIDEO_TRACK = 0;
inline constexpr size_t AUDIO_TRACK = 1;
inline constexpr size_t FIRST_KATE_TRACK = 2;

struct oggmux_state {
  FILE *output_file = nullptr;
  int output_seekable = MAYBE_SEEKABLE;
  std::string source_hash;  // 16 hex digits, "0000000000000000", or empty
  int no_video = 0;
  int no_audio = 0;
  int with_skeleton = 1;
  int with_seek_index = 0;
  int index_interval = 2000;
  int theora_index_reserve = -1;
  int vorbis_index_reserve = -1;
  int kate_index_reserve = -1;
  int index_complete = 0;
  FILE *frontend = nullptr;
  int quiet = 0;  // --quiet: warnings and errors only on standard error
  vorbis_comment vc{};
  th_info ti{};
  th_comment tc{};
  theora_encoder *video_encoder = nullptr;  // not owned: their creator frees them after the close
  vorbis_encoder *audio_encoder = nullptr;
  int with_kate = 0;
  ogg_stream skeleton_stream;  // the Skeleton track
  double duration = -1.0;
  int64_t input_size = -1;  // bytes of the input, or -1 when unknown (a pipe, a device)
  progress_meter progress;  // the progress line for people on standard error
  // The media position of the last front-end progress line of the analysis
  // pass (shared by all passes): lines come every half second of media.
  double last_frontend_position = -2.0;
  two_pass_mode two_pass = two_pass_mode::none;
  encoding_pass pass = encoding_pass::single;
  std::vector<ogg_track> tracks = media_tracks();

  // The comments start empty (the options and the input's metadata fill them).
  oggmux_state() {
    th_comment_init(&tc);
    vorbis_comment_init(&vc);
  }
  // The comments are cleared by the close of the final pass; a run that ends
  // before it (a failure, an analysis pass alone) clears them here. Clearing
  // twice is safe: libtheora and libvorbis leave a cleared comment zeroed.
  ~oggmux_state() {
    th_comment_clear(&tc);
    vorbis_comment_clear(&vc);
  }
  oggmux_state(const oggmux_state &) = delete;
  oggmux_state &operator=(const oggmux_state &) = delete;

  static std::vector<ogg_track> media_tracks() {
    std::vector<ogg_track> list(FIRST_KATE_TRACK);
    list[AUDIO_TRACK].kind = track_kind::vorbis;
    return list;
  }
  int64_t content_offset = 0;
  int64_t header_bytes = 0;  // bytes before the first data page (0 when the output cannot tell)
  std::string output_name;  // names the output in the message of a failed write
  stream_serials serials;  // random, or fixed by --serial
  bool cut_pages_on_arrival = false;
  // Sound packets that wait for the video to reach their time before they go
  // into their stream (video encoded elsewhere joins later than the sound is
  // encoded): a stop can still cut the sound where the video ends. Their
  // buffers are kept for the next ones.
  struct held_packet {
    ogg_packet packet{};
    int64_t start_granule = 0;
    std::vector<unsigned char> bytes;
  };
  bool hold_sound = false;
  std::deque<held_packet> held_sound;
  std::vector<std::vector<unsigned char>> spare_sound_bytes;
  // Where a stop ends the sound (a granule position; -1: where its encoder
  // ends it), whether its end-of-stream packet is in the stream, and the
  // granule position of the last packet there.
  int64_t sound_end = -1;
  bool sound_ended = false;
  int64_t last_sound_granule = 0;
  // Media seconds encoded when segments are encoded elsewhere and join the
  // stream later than they are done: progress counts them (-1: not told).
  double media_done = -1.0;
};

// Set-up. The fields of oggmux_state are written only here and by the
// multiplexer itself; everyone else reads them.
void oggmux_set_defaults(oggmux_state &state);
void oggmux_configure(oggmux_state &state, const mux_settings &settings);
// The front-end stream (not owned); nullptr once its owner has closed it.
void oggmux_use_frontend(oggmux_state &state, FILE *frontend);
// The output and its name for the message of a failed write. The close of a
// pass that writes closes it (standard output is only flushed).
void oggmux_use_output(oggmux_state &state, FILE *output, const std::string &name);
// Forgets the output without closing it and returns it to the caller.
FILE *oggmux_release_output(oggmux_state &state);
// The input's own source hash (16 hex digits).
void oggmux_set_source_hash(oggmux_state &state, std::string hash);
// Bytes of the input, -1 when unknown (a pipe, a device).
void oggmux_set_input_size(oggmux_state &state, int64_t bytes);
// Seconds the output will last, for the progress estimates.
void oggmux_set_duration(oggmux_state &state, double seconds);
void oggmux_start_pass(oggmux_state &state, encoding_pass pass);
// Which media tracks this pass's output has.
void oggmux_set_media_tracks(oggmux_state &state, bool has_video, bool has_audio);
// Input subtitle streams turn the Kate tracks on as subtitle files do.
void oggmux_want_kate(oggmux_state &state);
// A comment of every track's header (the libraries copy both strings).
void oggmux_add_comment(oggmux_state &state, const char *key, const char *value);
void oggmux_setup_kate_streams(oggmux_state &state, int n);
// Language, category and granule rate of Kate track i, to be set before oggmux_init.
kate_info &oggmux_kate_info(oggmux_state &state, int i);
// The Theora track's stream parameters, to be filled before its encoder is made
// from them and before oggmux_init; cleared by oggmux_close.
inline th_info &oggmux_theora_info(oggmux_state &state) { return state.ti; }
inline ogg_track &video_track(oggmux_state &state) { return state.tracks[VIDEO_TRACK]; }
inline const ogg_track &video_track(const oggmux_state &state) { return state.tracks[VIDEO_TRACK]; }
inline ogg_track &audio_track(oggmux_state &state) { return state.tracks[AUDIO_TRACK]; }
inline const ogg_track &audio_track(const oggmux_state &state) { return state.tracks[AUDIO_TRACK]; }
inline int kate_track_count(const oggmux_state &state) {
  return static_cast<int>(state.tracks.size() - FIRST_KATE_TRACK);
}
inline ogg_track &kate_track(oggmux_state &state, int i) { return state.tracks[FIRST_KATE_TRACK + i]; }
inline const ogg_track &kate_track(const oggmux_state &state, int i) {
  return state.tracks[FIRST_KATE_TRACK + i];
}
// Whether a track of the list is in this pass's output.
bool track_in_output(const oggmux_state &state, const ogg_track &track);
// The analysis pass writes no page: the time of its pictures is told here (and
// set back to 0 before the final pass of the same run).
inline void oggmux_set_video_time(oggmux_state &state, double seconds) {
  video_track(state).time = seconds;
}
void oggmux_init(oggmux_state &state);
// The encoder of the Theora track; it must outlive the pass (oggmux_close).
void oggmux_use_video_encoder(oggmux_state &state, theora_encoder &encoder);
// The encoder of the Vorbis track, likewise.
void oggmux_use_audio_encoder(oggmux_state &state, vorbis_encoder &encoder);
void write_page(oggmux_state &state, const ogg_page &page);
// From here on every track's pages are cut as its packets arrive, and wait in
// order to be written. For video that arrives in bursts (segments encoded
// elsewhere): the other tracks' packets would otherwise pile up in their
// streams behind a waiting page and go out, once the burst came, as
// overlong pages.
void oggmux_cut_pages_on_arrival(oggmux_state &state);
// From here on sound packets wait until the video reaches their time (video
// encoded elsewhere); they go into their stream as the video's packets come.
void oggmux_hold_sound_until_video(oggmux_state &state);
// The sound still held goes into its stream; none is held from here on.
void oggmux_release_sound(oggmux_state &state);
// The sound ends at granule position `end` (a stop ends every track at the
// video's end): the packet that reaches it ends the stream there (its last
// samples cut off by its granule position), later ones are dropped. Held
// sound is released so cut; the encoder's last packets follow the same rule.
void oggmux_end_sound_at(oggmux_state &state, int64_t end);

// Packet intake. picture must stay valid for the duration of the call only.
void oggmux_add_video(oggmux_state &state, th_ycbcr_buffer picture, int last);
// A packet encoded elsewhere (by a segment's own encoder, re-based onto this
// stream's frame line, with the same header packets as the stream's encoder).
void oggmux_add_video_packet(oggmux_state &state, const ogg_packet &packet);
void oggmux_add_audio(oggmux_state &state, const int16_t *samples, int count, int frames, int eos);
void oggmux_add_kate_text(oggmux_state &state, int stream_index, double start, double end,
                          const char *text, size_t length);
void oggmux_add_kate_end(oggmux_state &state, int stream_index, double time);
// Ends a Theora track that never received a picture (the input ended before the
// start time, or the decoder gave nothing): an empty end-of-stream packet, so the
// track still gets its last page and the file stays valid.
void oggmux_end_video_without_pictures(oggmux_state &state);

// Output.
void oggmux_flush(oggmux_state &state, int final);
void oggmux_close(oggmux_state &state);
int packets_starting_on_page(std::span<const unsigned char> page);
int earliest_kate_page(const oggmux_state &state);

// Progress.
// Starts the clock of a pass's progress line (the run's clock starts with the first).
inline void oggmux_start_progress(oggmux_state &state) { state.progress.start_pass(); }
// Ends the pass's progress line: the text still to write on standard error, "" when none is open.
inline std::string oggmux_finish_progress(oggmux_state &state) { return state.progress.finish(); }
// A progress line for the pages written up to `position` seconds of media.
void print_stats(oggmux_state &state, double position);
// Progress of video encoded elsewhere: `seconds` of media are encoded, ahead of
// the pages written. Progress lines show it from here on.
void oggmux_report_media_done(oggmux_state &state, double seconds);
// Seconds of media on the pages written: the later of the media tracks.
double written_media_time(const oggmux_state &state);
// Wall-clock seconds left at the pass's speed so far: 0 at the end, nothing
// before an estimate means something (see estimate_is_meaningful).
std::optional<double> remaining_seconds(const oggmux_state &state, double position);
// The size the output will have, from the headers and the media bytes written
// up to `written` seconds; 0 when the duration is unknown or nothing is written.
double estimated_size_mb(const oggmux_state &state, double written);

// Skeleton and keyframe index.
void add_fishead_packet(oggmux_state &state, int major, int minor);
void add_fisbone_packets(oggmux_state &state);
// Both end the run with a fatal error when they fail (a seek or a write of
// the output, memory): a file whose placeholders were not rewritten is no success.
void write_index_placeholders(oggmux_state &state);
void write_seek_index(oggmux_state &state);
void write_vl_int(std::vector<unsigned char> &out, uint64_t value);
int bytes_required(uint64_t value);
