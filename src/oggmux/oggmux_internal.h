#pragma once
// Pieces of the multiplexer shared between its source files and reachable by
// its unit tests; not part of the interface the pipeline uses.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "oggmux/oggmux.h"
#include "skeleton/skeleton_index.h"

// The analysis pass of a two-pass encode writes nothing.
inline bool is_analysis_pass(const oggmux_state &state) { return state.pass == encoding_pass::analysis; }

// Media pages fill up and count for progress; text pages carry one packet each.
inline bool is_media(const ogg_track &track) { return !track.codec->page_per_packet; }

// Seconds at the end of a granule position of the track.
inline double track_granule_time(const ogg_track &track, int64_t granulepos) {
  return track.codec->end_time(track.description.clock, granulepos);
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
[[nodiscard]] int output_error_code(FILE *output);

// Writes bytes to the output; a short write, or an error left on the stream by
// an earlier buffered write, is fatal.
void write_output(oggmux_state &state, const unsigned char *bytes, size_t length);

// The one routine through which header, Skeleton and index pages reach the output.
void write_page(oggmux_state &state, const ogg_page &page);
// Writes a header page or dies: header, Skeleton and index pages all go through here.
void write_header_page_or_die(oggmux_state &state, ogg_stream_state &stream);
// Flushes `stream` until it yields no page, writing every page.
void flush_stream_to_output(oggmux_state &state, ogg_stream_state &stream);

int packets_starting_on_page(std::span<const unsigned char> page);

// Which waiting page oggmux_flush writes next (an index of `tracks`), or none.
// Pages go out in time order, and no media page goes out before every media
// track has one waiting (the earliest first, the earlier track at a tie)
// unless `final` says every track has ended. Before a media page at time t, a
// text page not later than t goes first (the earliest, the earlier track at a tie).
std::optional<size_t> choose_next_page(std::span<const page_candidate> tracks, bool final);

// Skeleton.
void add_fishead_packet(oggmux_state &state, int major, int minor);
void add_fisbone_packets(oggmux_state &state);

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
// A keypoint's time is its candidate's start plus preroll_ms (the codec row's
// keypoint_preroll_ms).
keypoint_selection select_keypoints(const keyframe_index &index, int keypoint_rank,
                                    int header_packets, int64_t preroll_ms = 0);

// The keypoints of a Skeleton 4.0 index: every candidate (as select_keypoints
// finds them), thinned to at most one per 64 KiB and per the index interval
// (keypoint_density.h); none when the interval is 0 or below.
std::vector<skeleton_keypoint> thinned_keypoints(const keyframe_index &index, int keypoint_rank,
                                                 int header_packets, int64_t preroll_ms = 0);

// The part of the claimed duration an index is sized for: no more than an input
// of input_size bytes (-1: unknown) can hold.
double indexable_duration(double claimed, int64_t input_size);

// Number of keypoints a placeholder is sized for.
int expected_keypoints(const keyframe_index &index, double duration);

// Writes every track's placeholder index packet (a fatal error when it fails).
void write_index_placeholders(oggmux_state &state);
// Writes one stream's placeholder index packet.
void write_index_placeholder_for_stream(oggmux_state &state, keyframe_index &index,
                                        uint32_t serial);

// Builds the index packet header into a buffer of 26 + reserved bytes filled with 0xFF.
std::vector<unsigned char> create_index_packet(uint32_t reserved_bytes, uint32_t serial,
                                               int64_t keypoint_count);
void write_vl_int(std::vector<unsigned char> &out, uint64_t value);
int bytes_required(uint64_t value);
