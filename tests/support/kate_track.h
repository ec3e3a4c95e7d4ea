#pragma once
// Reading back the Kate tracks of a written Ogg file with libkate's own decoder,
// and the Skeleton index of a track and the Skeleton head.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ogg_reader.h"

struct decoded_kate_event {
  double start = 0.0;
  double end = 0.0;
  std::string text;
};

struct decoded_kate_track {
  uint32_t serial = 0;
  std::string language;
  std::string category;
  uint32_t gps_numerator = 0;
  uint32_t gps_denominator = 0;
  std::vector<decoded_kate_event> events;
  bool ended = false;         // the decoder saw the end packet
  bool eos_page = false;      // the last page of the stream carries the end-of-stream flag
  std::string error;          // empty when every packet decoded
};

// The Kate tracks in the order their first pages appear in the file.
std::vector<decoded_kate_track> decode_kate_tracks(const ogg_file &file);

struct index_keypoint {
  int64_t offset = 0;
  int64_t time_ms = 0;
};

struct skeleton_index {
  bool found = false;
  uint64_t declared_keypoints = 0;
  uint64_t denominator = 0;
  std::vector<index_keypoint> keypoints;
};

// The Skeleton "index" packet that describes the stream with this serial.
skeleton_index find_skeleton_index(const ogg_file &file, uint32_t serial);

// The 3.3 Skeleton head's figures.
struct skeleton_head {
  bool found = false;
  int64_t first_time = 0;  // numerator over first_denominator
  int64_t first_denominator = 0;
  int64_t last_time = 0;
  int64_t last_denominator = 0;
  int64_t segment_length = 0;
  int64_t content_offset = 0;
};

inline skeleton_head skeleton_head_of(const ogg_file &file) {
  skeleton_head head;
  for (const auto &[serial, packets] : file.packets) {
    if (packets.empty() || packets[0].data.size() < 112 ||
        std::memcmp(packets[0].data.data(), "fishead\0", 8) != 0)
      continue;
    const auto &d = packets[0].data;
    head.found = true;
    head.first_time = static_cast<int64_t>(read_le64(d, 64));
    head.first_denominator = static_cast<int64_t>(read_le64(d, 72));
    head.last_time = static_cast<int64_t>(read_le64(d, 80));
    head.last_denominator = static_cast<int64_t>(read_le64(d, 88));
    head.segment_length = static_cast<int64_t>(read_le64(d, 96));
    head.content_offset = static_cast<int64_t>(read_le64(d, 104));
  }
  return head;
}
