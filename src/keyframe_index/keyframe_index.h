#pragma once
// Per-stream record of the data pages written and the keypoint candidates seen,
// from which the Skeleton keyframe index is built at the end of an encode.

#include <cstdint>
#include <vector>

struct keyframe_packet {
  int32_t packet_number;
  int64_t start_time;  // ms
};

struct keyframe_page {
  int64_t offset;            // file offset of the first byte of the page
  int32_t packets_starting;  // packets whose first byte lies on the page
};

struct keyframe_index {
  std::vector<keyframe_packet> packets;
  int32_t packet_capacity = 0;
  int32_t packet_num = 0;
  int64_t min_interval = 0;  // ms
  std::vector<keyframe_page> pages;
  int32_t pages_capacity = 0;
  int32_t pages_num = 0;
  int32_t max_keypoints = 0;
  int64_t page_location = 0;
  int64_t start_time = INT64_MAX;
  int64_t end_time = INT64_MIN;
  uint32_t reserved_bytes = 0xFFFFFFFFu;
};

void keyframe_index_init(keyframe_index &index, int64_t min_interval_ms);

// Records a packet's time range and, when is_candidate, a keypoint candidate.
// Returns 0, or -1 when the candidate list cannot grow.
[[nodiscard]] int keyframe_index_add_packet(keyframe_index &index, int32_t packet_number, int64_t start_ms,
                              int64_t end_ms, int is_candidate);

// Records a data page. Returns 0, or -1 when the page list cannot grow.
[[nodiscard]] int keyframe_index_add_page(keyframe_index &index, int64_t offset, int32_t packets_starting);

// The capacity an array grows to when `needed` entries must fit into `capacity`:
// capacity * 3 / 2 + 1, repeated until it exceeds needed. Returns -1 when the
// result would pass 2147483647 entries or 2147483647 bytes at 16 bytes each.
[[nodiscard]] int64_t keyframe_index_grown_capacity(int64_t capacity, int64_t needed);
