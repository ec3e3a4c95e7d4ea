#pragma once
// Pieces of the multiplexer shared between its source files and reachable by
// its unit tests; not part of the interface the pipeline uses.

#include <cstdint>
#include <span>
#include <vector>

#include "oggmux/oggmux.h"

// The analysis pass of a two-pass encode writes nothing and encodes no audio.
inline bool is_analysis_pass(const oggmux_state &state) { return state.pass == encoding_pass::analysis; }

// What the multiplexer knows of each codec, once.
struct codec_description {
  const char *name;          // in the index messages and their --<name>-index-reserve option
  const char *content_type;  // the fisbone's message header, CR LF ended
  // Which candidate starting on a page is its keypoint: a Vorbis packet needs
  // the one before it to decode (the windows overlap), so the second; Theora
  // and Kate candidates (keyframes, events) decode alone.
  int keypoint_rank;
  uint32_t preroll;  // packets before a keypoint needed to decode it: Vorbis's overlap
  // Every packet goes out on a page of its own (a subtitle is never held back);
  // media pages fill up, and count for the progress line and its bit rates.
  bool page_per_packet;
};
const codec_description &codec_of(const ogg_track &track);

// The fisbone fields of a track.
struct granule_facts {
  uint32_t header_packets;
  uint64_t rate_numerator;
  uint64_t rate_denominator;
  unsigned char granule_shift;
};
granule_facts granule_facts_of(const oggmux_state &state, const ogg_track &track);
// Seconds at the end of a granule position of the track.
double track_granule_time(const oggmux_state &state, const ogg_track &track, int64_t granulepos);
// The --<codec>-index-reserve option of the track's codec (-1: computed).
int index_reserve_option(const oggmux_state &state, const ogg_track &track);
// Calls visit for every track in this pass's output, in file order.
template <typename Track, typename Visit>
void for_each_output_track(Track &tracks_owner, Visit visit) {
  for (auto &track : tracks_owner.tracks)
    if (track_in_output(tracks_owner, track)) visit(track);
}

// Copies a page (header bytes, then body bytes) into a slot that only grows.
// Returns the page size.
int copy_page_into_slot(std::vector<unsigned char> &slot, const ogg_page &page);

// After a packet went into the track's stream: when pages are cut on arrival,
// every page the stream can give now is cut and queued.
void cut_arrived_pages(ogg_track &track);

// Average bit rate so far in kbit/s, rounded to the nearest; 0 while it cannot be told.
int average_kbps(int64_t bytes_out, double seconds);

// A write, flush or close of the output failed with errno value `error`: fatal,
// with a message that names the output and the cause.
[[noreturn]] void fail_output_write(const oggmux_state &state, int error);

// The errno value of a failed write, flush or close of output, read just after
// it; 0 when the cause is unknown.
int output_error_code(FILE *output);

// Writes bytes to the output; a short write, or an error left on the stream by
// an earlier buffered write, is fatal.
void write_output(oggmux_state &state, const unsigned char *bytes, size_t length);

// Writes a header page or dies: header, Skeleton and index pages all go through here.
void write_header_page_or_die(oggmux_state &state, ogg_stream_state &stream);
// Flushes `stream` until it yields no page, writing every page.
void flush_stream_to_output(oggmux_state &state, ogg_stream_state &stream);

// Which waiting page oggmux_flush writes next.
enum class next_page { none, video, audio, kate };

struct page_candidates {
  // The video and audio fields describe the Theora and Vorbis tracks; Kate
  // pages come in by the earliest one waiting.
  bool has_video = false;  // the output has a Theora track
  bool has_audio = false;  // the output has a Vorbis track
  bool video_ready = false;
  bool audio_ready = false;
  int kate = -1;  // earliest waiting Kate page, or -1
  double video_time = 0.0;
  double audio_time = 0.0;
  double kate_time = 0.0;
  int final = 0;
};
next_page choose_next_page(const page_candidates &c);

// Keypoints chosen for one stream's index packet.
struct keypoint {
  int64_t offset;   // file offset of the page
  int64_t time_ms;  // start time of the packet
};
struct keypoint_selection {
  std::vector<keypoint> keypoints;  // every keypoint selected, fitting or not
  int64_t total_bytes = 0;          // bytes all selected keypoints take
  int fitting = 0;                  // how many of them fit into reserved_bytes
};
keypoint_selection select_keypoints(const keyframe_index &index, int keypoint_rank,
                                    int header_packets);

// The part of the claimed duration an index is sized for: no more than an input
// of input_size bytes (-1: unknown) can hold.
double indexable_duration(double claimed, int64_t input_size);

// Number of keypoints a placeholder is sized for.
int expected_keypoints(const keyframe_index &index, double duration);

// Writes one stream's placeholder index packet.
void write_index_placeholder_for_stream(oggmux_state &state, keyframe_index &index,
                                        uint32_t serial);

// Builds the index packet header into a buffer of 26 + reserved bytes filled with 0xFF.
std::vector<unsigned char> create_index_packet(uint32_t reserved_bytes, uint32_t serial,
                                               int64_t keypoint_count);

