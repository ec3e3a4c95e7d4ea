/*
 * Turns a list of keypoints into the bytes of an index packet and tells how many of them a packet
 * of given size can hold. Sizing, fitting and writing all take their deltas from one helper, so a
 * size worked out beforehand matches the bytes written later. A caller with a fixed packet size
 * first cuts its list to the count that fits, since the packet writer asserts on an overflow
 * rather than dropping keypoints.
 */
#include "skeleton/skeleton_index.h"

#include <algorithm>
#include <cstring>

#include "common/fatal.h"
#include "skeleton/little_endian.h"

namespace {

// Deltas of one keypoint from the one before it (the first from offset 0, time 0).
template <typename Visit>
void for_each_delta(std::span<const skeleton_keypoint> keypoints, Visit visit) {
  uint64_t previous_offset = 0;
  int64_t previous_time = 0;
  for (const skeleton_keypoint &point : keypoints) {
    // Deltas are written unsigned, so a falling offset or time would wrap to a huge value. The
    // first keypoint is compared with 0, which also rules out negative times.
    BC_ASSERT(point.offset >= previous_offset && point.time >= previous_time);
    visit(point.offset - previous_offset,
          static_cast<uint64_t>(point.time) - static_cast<uint64_t>(previous_time));
    previous_offset = point.offset;
    previous_time = point.time;
  }
}

}  // namespace

void append_skeleton_varint(std::vector<unsigned char> &out, uint64_t value) {
  for (;;) {
    const auto group = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
    if (value == 0) {
      // The last group carries the mark, so 0 still takes one byte, 0x80.
      out.push_back(group | 0x80);
      return;
    }
    out.push_back(group);
  }
}

size_t skeleton_varint_size(uint64_t value) {
  size_t bytes = 1;
  while (value >>= 7) bytes++;
  return bytes;
}

size_t index4_keypoint_bytes(std::span<const skeleton_keypoint> keypoints) {
  size_t bytes = 0;
  for_each_delta(keypoints, [&](uint64_t offset_delta, uint64_t time_delta) {
    bytes += skeleton_varint_size(offset_delta) + skeleton_varint_size(time_delta);
  });
  return bytes;
}

size_t index4_keypoints_that_fit(std::span<const skeleton_keypoint> keypoints,
                                 size_t packet_size) {
  if (packet_size < INDEX4_HEADER_SIZE) return 0;
  size_t room = packet_size - INDEX4_HEADER_SIZE;
  size_t fitting = 0;
  bool full = false;
  for_each_delta(keypoints, [&](uint64_t offset_delta, uint64_t time_delta) {
    const size_t bytes = skeleton_varint_size(offset_delta) + skeleton_varint_size(time_delta);
    // Once one keypoint is too big, later ones are refused even if small: their deltas build on
    // it. With a packet of 47 bytes the room is 5, so keypoints of 3, 4 and 2 bytes give 1.
    if (full || bytes > room) {
      full = true;
      return;
    }
    room -= bytes;
    fitting++;
  });
  return fitting;
}

std::vector<unsigned char> index4_packet(const index4_fields &fields,
                                         std::span<const skeleton_keypoint> keypoints,
                                         size_t packet_size) {
  BC_ASSERT(fields.timestamp_denominator > 0);
  std::vector<unsigned char> bytes(INDEX4_HEADER_SIZE, 0);
  bytes.reserve(std::max(packet_size, INDEX4_HEADER_SIZE + 4 * keypoints.size()));
  std::memcpy(bytes.data(), "index", 6);
  put_le32(bytes, 6, fields.serial);
  put_le64(bytes, 10, keypoints.size());
  put_le64_signed(bytes, 18, fields.timestamp_denominator);
  put_le64_signed(bytes, 26, fields.first_sample_time);
  put_le64_signed(bytes, 34, fields.last_sample_time);
  for_each_delta(keypoints, [&](uint64_t offset_delta, uint64_t time_delta) {
    append_skeleton_varint(bytes, offset_delta);
    append_skeleton_varint(bytes, time_delta);
  });
  if (packet_size != 0) {
    // Without this check the resize could cut off keypoints that the count in the header still
    // promises.
    BC_ASSERT(bytes.size() <= packet_size);
    bytes.resize(packet_size, 0);
  }
  return bytes;
}
