#include "keyframe_index/keyframe_index.h"

#include <climits>
#include <cstddef>
#include <stdexcept>
#include <new>

namespace {

// Bytes one entry is budgeted at when checking the size limit of an array.
constexpr int64_t ENTRY_BUDGET_BYTES = 16;

// Makes room for one more entry in `entries`, growing its capacity by the
// index's growth rule. Returns false when the array may not or cannot grow.
template <typename Entry>
bool make_room_for_one_more(std::vector<Entry> &entries, int32_t used, int32_t &capacity) {
  const int64_t needed = int64_t{used} + 1;
  if (needed < capacity) return true;
  const int64_t grown = keyframe_index_grown_capacity(capacity, needed);
  if (grown < 0) return false;
  try {
    entries.reserve(static_cast<size_t>(grown));
  } catch (const std::bad_alloc &) {
    return false;
  } catch (const std::length_error &) {
    return false;
  }
  capacity = static_cast<int32_t>(grown);
  return true;
}

}  // namespace

int64_t keyframe_index_grown_capacity(int64_t capacity, int64_t needed) {
  if (capacity < 0) capacity = 0;
  while (capacity <= needed) {
    capacity = capacity * 3 / 2 + 1;
    if (capacity > INT32_MAX || capacity * ENTRY_BUDGET_BYTES > INT32_MAX) return -1;
  }
  return capacity;
}

void keyframe_index_init(keyframe_index &index, int64_t min_interval_ms) {
  // The arrays keep their storage: they live until the process ends and are
  // reused by the next pass.
  index.packets.clear();
  index.pages.clear();
  index.packet_capacity = static_cast<int32_t>(index.packets.capacity());
  index.pages_capacity = static_cast<int32_t>(index.pages.capacity());
  index.packet_num = 0;
  index.pages_num = 0;
  index.min_interval = min_interval_ms;
  index.max_keypoints = 0;
  index.page_location = 0;
  index.start_time = INT64_MAX;
  index.end_time = INT64_MIN;
  index.reserved_bytes = 0xFFFFFFFFu;
}

int keyframe_index_add_packet(keyframe_index &index, int32_t packet_number, int64_t start_ms,
                              int64_t end_ms, int is_candidate) {
  if (start_ms < index.start_time) index.start_time = start_ms;
  if (end_ms > index.end_time) index.end_time = end_ms;
  if (!is_candidate) return 0;
  if (!make_room_for_one_more(index.packets, index.packet_num, index.packet_capacity)) return -1;
  index.packets.push_back({packet_number, start_ms});
  index.packet_num++;
  return 0;
}

int keyframe_index_add_page(keyframe_index &index, int64_t offset, int32_t packets_starting) {
  if (!make_room_for_one_more(index.pages, index.pages_num, index.pages_capacity)) return -1;
  index.pages.push_back({offset, packets_starting});
  index.pages_num++;
  return 0;
}
