#pragma once
// Reading the Skeleton track of a written Ogg file back with code of the tests'
// own (not the program's builders): the head of any version, the bones with
// their message headers, and the 4.0 index packets.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kate_track.h"
#include "ogg_reader.h"

// One variable-length integer of an index (7 bits a byte, least significant
// first, the high bit on the last byte); ok becomes false when the data ends first.
uint64_t read_vl_int(const std::vector<uint8_t> &data, size_t &at, bool &ok);

struct fishead_view {
  bool found = false;
  size_t size = 0;
  uint16_t major = 0;
  uint16_t minor = 0;
  int64_t presentation_numerator = 0;
  int64_t presentation_denominator = 0;
  int64_t base_numerator = 0;
  int64_t base_denominator = 0;
  uint64_t segment_length = 0;  // 4.0 only
  uint64_t content_offset = 0;  // 4.0 only
};

// The head of the file's Skeleton track.
fishead_view skeleton_fishead_of(const ogg_file &file);

// Checks (GoogleTest) that the file begins with a complete 4.0 head: 80 bytes,
// version 4.0, its segment length the file's size. Returns the head.
fishead_view expect_complete_fishead4(const ogg_file &file);

struct fisbone_view {
  uint32_t message_offset = 0;
  uint32_t serial = 0;
  uint32_t header_packets = 0;
  uint64_t rate_numerator = 0;
  uint64_t rate_denominator = 0;
  int64_t base_granule = 0;
  uint32_t preroll = 0;
  uint8_t granule_shift = 0;
  std::string message_text;  // the header lines as they stand
  std::vector<std::pair<std::string, std::string>> headers;  // "Name: value" lines, CR LF ended
  bool lines_ok = true;  // every line ended with CR LF and had ": "
  std::vector<uint8_t> packet;
};

// The bones of the file's Skeleton track, in their order.
std::vector<fisbone_view> skeleton_fisbones_of(const ogg_file &file);

// The value of a header of a bone; empty when it has none of that name.
std::string header_value(const fisbone_view &bone, const std::string &name);

struct index4_view {
  bool found = false;
  bool ok = true;  // the keypoints the count declares were all there
  uint64_t declared_keypoints = 0;
  int64_t denominator = 0;
  int64_t first_sample_time = 0;
  int64_t last_sample_time = 0;
  std::vector<index_keypoint> keypoints;
  size_t packet_size = 0;
};

// The 4.0 index packet of the stream with this serial.
index4_view find_skeleton4_index(const ogg_file &file, uint32_t serial);
