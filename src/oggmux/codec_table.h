#pragma once
// The codecs the multiplexer carries, one row each: what it must know of a
// codec to put its packets on pages, interleave them by time, describe the
// track in the Skeleton and index it. A new codec is a new row (codec_table.cpp);
// nothing else of the multiplexer names a codec.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/media_packet.h"

enum class ogg_codec { theora, vorbis, kate, opus };
inline constexpr size_t OGG_CODEC_COUNT = 4;

// What a track carries: the time order of pages and the progress figures
// treat media (video, audio) and text apart.
enum class media_kind { video, audio, text };

// How a track's granule positions count time: granules per second as a
// fraction, the bits of a keyframe granule shift, and the granules before
// the first one shown (a codec's pre-skip).
struct granule_clock {
  uint64_t rate_numerator = 0;
  uint64_t rate_denominator = 1;
  int shift = 0;
  int64_t pre_skip = 0;
};

struct codec_row {
  ogg_codec codec;
  const char *name;       // in the index messages and their --<name>-index-reserve option
  const char *mime_type;  // the fisbone's Content-Type (Skeleton 4.0)
  media_kind kind;
  // What a decoder needs before a keypoint to decode it, written into the
  // fisbone: packets for Vorbis (a packet overlaps the one before it),
  // 48 kHz samples for Opus (80 ms for the decoder to converge).
  uint32_t preroll;
  // Which keypoint candidate starting on a page is its keypoint: the second
  // for a codec whose packets need the one before them (Vorbis), the first
  // where a candidate decodes alone (a keyframe, a subtitle event).
  int keypoint_rank;
  // Milliseconds from the start of that candidate to the keypoint's time: a
  // keypoint's time is the first that decodes whole from its page, so a codec
  // that must decode a while before its sound converges (Opus: 80 ms) puts
  // its keypoints that much later.
  int64_t keypoint_preroll_ms;
  // Every packet goes out on a page of its own (a subtitle is never held
  // back); media pages fill up, and count for the progress line and its bit rates.
  bool page_per_packet;
  // A keypoint starts where the track's previous packet ended (a subtitle
  // event shows from the end of the one before it), not at its own start.
  bool keypoint_from_previous_end;
  // Seconds at the end of a granule position (at or above 0).
  double (*end_time)(const granule_clock &clock, int64_t granulepos);
  // The milliseconds a data packet covers, for the keyframe index.
  media_span_ms (*index_span)(const granule_clock &clock, const media_packet &packet);
  // Whether decoding can begin at the packet: a keypoint candidate.
  bool (*starts_decoding)(const media_packet &packet);
  // The Content-Type of a 3.x bone where the files written before 4.0 named
  // the codec otherwise (Kate's "application/x-kate"); null: mime_type.
  const char *skeleton3_mime_type = nullptr;
};

// The Content-Type of the codec's bone in a Skeleton of that major version.
const char *fisbone_content_type(const codec_row &row, int skeleton_major);

const codec_row &codec_row_of(ogg_codec codec);
// The row of the codec with this name; null when there is none.
const codec_row *codec_row_named(std::string_view name);
// The row's place in the table, from 0 (for per-codec settings).
size_t codec_index(ogg_codec codec);
