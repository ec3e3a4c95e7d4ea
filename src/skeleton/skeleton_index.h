#pragma once
// The Skeleton 4.0 keyframe index: one packet per content stream, after the
// bones and before the Skeleton stream's end. It is written twice: as a
// placeholder of a fixed size among the headers (no keypoints yet), and over
// it at the end with the keypoints, in a packet of the same size so that no
// page moves.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr size_t INDEX4_HEADER_SIZE = 42;

// A keypoint: to show the stream from `time` on, start reading at the page
// that begins at byte `offset` of the file.
struct skeleton_keypoint {
  uint64_t offset = 0;
  int64_t time = 0;  // numerator over the index's timestamp denominator
};

struct index4_fields {
  uint32_t serial = 0;                   // of the stream indexed
  int64_t timestamp_denominator = 1000;  // of every time in the packet; above 0
  int64_t first_sample_time = 0;         // presentation time of the stream's first sample
  int64_t last_sample_time = 0;          // end time of its last sample
};

// The variable-length integers of the keypoints: 7 bits a byte, the least
// significant group first, the high bit set on the last byte only (7843 is
// 0x23 0xBD). This is the order GStreamer's index reader decodes and the one
// the Skeleton 3.3 indexes of this program have always used.
void append_skeleton_varint(std::vector<unsigned char> &out, uint64_t value);
size_t skeleton_varint_size(uint64_t value);

// The bytes the keypoints take after the header: each is the offset delta
// from the previous keypoint (the first from the start of the file), then the
// time delta. Keypoints must not fall in offset or time, and no time may be
// below 0 (thin_keypoints gives such a list).
size_t index4_keypoint_bytes(std::span<const skeleton_keypoint> keypoints);

// How many of the keypoints, from the first, fit in an index packet of
// packet_size bytes.
size_t index4_keypoints_that_fit(std::span<const skeleton_keypoint> keypoints,
                                 size_t packet_size);

// The index packet: "index\0", serial, keypoint count, denominator, first and
// last sample times, the keypoints, then zero bytes up to packet_size, which
// the keypoints must fit in (index4_keypoints_that_fit); 0 gives the packet
// without padding. Readers read as many keypoints as the count says and
// ignore the rest.
std::vector<unsigned char> index4_packet(const index4_fields &fields,
                                         std::span<const skeleton_keypoint> keypoints,
                                         size_t packet_size = 0);
