#pragma once
// The Skeleton 4.0 head (fishead): the BOS packet of the Skeleton track, alone
// on the file's first page. The segment length and the content offset are
// known only when the file is complete; a seekable output gets them by a
// rewrite of the first page (patch_fishead4_page) at the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr size_t FISHEAD4_SIZE = 80;

// A time of the head as numerator over denominator (signed 64-bit each).
struct skeleton_time {
  int64_t numerator = 0;
  int64_t denominator = 1000;
};

struct fishead4_fields {
  skeleton_time presentation_time;
  skeleton_time base_time;
  std::array<unsigned char, 20> utc{};  // all zero: no UTC time given
  uint64_t segment_length = 0;          // bytes of the whole file; 0: not known
  uint64_t content_offset = 0;          // offset of the first page after the headers; 0: not known
};

// The 80-byte head: "fishead\0", version 4.0, then the fields in their order.
std::vector<unsigned char> fishead4_packet(const fishead4_fields &fields);

// Writes the segment length and content offset into a 4.0 head in place;
// false (and nothing written) when the bytes are not a 4.0 head.
[[nodiscard]] bool patch_fishead4_packet(std::span<unsigned char> packet, uint64_t segment_length,
                           uint64_t content_offset);

// The same on the whole first page of a file, which holds the head alone
// (begins the stream, one segment of 80 bytes); its CRC is set again. False,
// with the page unchanged, when the page is not such a page.
[[nodiscard]] bool patch_fishead4_page(std::span<unsigned char> page, uint64_t segment_length,
                         uint64_t content_offset);
