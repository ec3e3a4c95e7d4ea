/*
 * Builds the fishead packet and can later rewrite its two length fields in place, in the bare
 * packet or in the Ogg page that carries it. Both patch functions check the layout first and
 * return false with the bytes untouched when it does not match. Building and patching share one
 * writer for these fields, so their positions agree; the page route also renews the checksum.
 */
#include "skeleton/skeleton_head.h"

#include <cstring>

#include <ogg/ogg.h>

#include "skeleton/little_endian.h"

namespace {

constexpr size_t SEGMENT_LENGTH_AT = 64;
constexpr size_t CONTENT_OFFSET_AT = 72;
// An Ogg page header with one lacing value: 27 fixed bytes and the value.
constexpr size_t ONE_SEGMENT_PAGE_HEADER = 28;
constexpr unsigned char BEGINS_STREAM = 0x02;

bool is_fishead4(std::span<const unsigned char> packet) {
  // The size test comes first, so the reads after it stay inside the packet.
  return packet.size() == FISHEAD4_SIZE && std::memcmp(packet.data(), "fishead", 8) == 0 &&
         packet[8] == 4 && packet[9] == 0 && packet[10] == 0 && packet[11] == 0;
}

void write_lengths(std::span<unsigned char> packet, uint64_t segment_length,
                   uint64_t content_offset) {
  put_le64(packet, SEGMENT_LENGTH_AT, segment_length);
  put_le64(packet, CONTENT_OFFSET_AT, content_offset);
}

bool is_fishead4_page(std::span<const unsigned char> page) {
  // Only a page holding one segment of exactly the packet's size passes, so the packet starts at
  // byte 28 and the fixed offsets hold.
  return page.size() == ONE_SEGMENT_PAGE_HEADER + FISHEAD4_SIZE &&
         std::memcmp(page.data(), "OggS", 4) == 0 && page[4] == 0 &&
         (page[5] & BEGINS_STREAM) != 0 && page[26] == 1 && page[27] == FISHEAD4_SIZE &&
         is_fishead4(page.subspan(ONE_SEGMENT_PAGE_HEADER));
}

}  // namespace

std::vector<unsigned char> fishead4_packet(const fishead4_fields &fields) {
  std::vector<unsigned char> bytes(FISHEAD4_SIZE, 0);
  std::memcpy(bytes.data(), "fishead", 8);
  put_le16(bytes, 8, 4);  // version major
  put_le16(bytes, 10, 0);  // version minor
  put_le64_signed(bytes, 12, fields.presentation_time.numerator);
  put_le64_signed(bytes, 20, fields.presentation_time.denominator);
  put_le64_signed(bytes, 28, fields.base_time.numerator);
  put_le64_signed(bytes, 36, fields.base_time.denominator);
  std::memcpy(bytes.data() + 44, fields.utc.data(), fields.utc.size());
  write_lengths(bytes, fields.segment_length, fields.content_offset);
  return bytes;
}

bool patch_fishead4_packet(std::span<unsigned char> packet, uint64_t segment_length,
                           uint64_t content_offset) {
  if (!is_fishead4(packet)) return false;
  write_lengths(packet, segment_length, content_offset);
  return true;
}

bool patch_fishead4_page(std::span<unsigned char> page, uint64_t segment_length,
                         uint64_t content_offset) {
  if (!is_fishead4_page(page)) return false;
  // The subspan shares the page's memory: the segment length lands at page byte 28 + 64 = 92 and
  // the content offset at 100.
  write_lengths(page.subspan(ONE_SEGMENT_PAGE_HEADER), segment_length, content_offset);
  ogg_page view{};
  view.header = page.data();
  view.header_len = ONE_SEGMENT_PAGE_HEADER;
  view.body = page.data() + ONE_SEGMENT_PAGE_HEADER;
  view.body_len = FISHEAD4_SIZE;
  // The checksum covers header and body, so it is set after the lengths; with the old one, readers
  // would reject the page.
  ogg_page_checksum_set(&view);
  return true;
}
