#pragma once
// Reading back the Kate tracks of a written Ogg file with libkate's own decoder,
// and the Skeleton index of a track.

#include <cstdint>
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
