/*
 * Decodes the Skeleton track of an already parsed Ogg file into plain views whose fields tests can
 * compare. The lookups walk the packets gathered by skeleton_packets, pick theirs by magic and
 * minimum size, then read little-endian fields at fixed offsets. A packet too short for its fixed
 * part is passed over as if absent, so it shows up as found being false or as a missing bone.
 */
#include "skeleton_reader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool starts_with(const std::vector<uint8_t> &data, const char *magic, size_t size) {
  return data.size() >= size && std::memcmp(data.data(), magic, size) == 0;
}

// The pointers refer into file.packets, so they hold only while the file lives unchanged.
std::vector<const ogg_packet_view *> skeleton_packets(const ogg_file &file) {
  std::vector<const ogg_packet_view *> out;
  for (const auto &[serial, packets] : file.packets) {
    if (ogg_stream_kind(file, serial) != "skeleton") continue;
    for (const ogg_packet_view &packet : packets) out.push_back(&packet);
  }
  return out;
}

// A malformed line clears lines_ok but the walk goes on: "A: 1\r\nbad\r\nB: 2\r\n" yields headers
// A and B with lines_ok false. An unterminated tail ends it.
void split_header_lines(fisbone_view &bone) {
  const std::string &text = bone.message_text;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      bone.lines_ok = false;
      return;
    }
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(": ");
    // A bare LF inside the line means an earlier line lacked its CR, so the two are not taken for
    // one header.
    if (colon == std::string::npos || line.find('\n') != std::string::npos)
      bone.lines_ok = false;
    else
      bone.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    at = end + 2;
  }
}

}  // namespace

// Bytes 0x05 0x81 give 5 + (1 << 7) = 133. It stops after ten bytes without an end mark. ok is
// only ever cleared, so one flag can cover a run of calls.
uint64_t read_vl_int(const std::vector<uint8_t> &data, size_t &at, bool &ok) {
  uint64_t value = 0;
  for (int shift = 0; at < data.size() && shift < 64; shift += 7) {
    const uint8_t byte = data[at++];
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte & 0x80) return value;
  }
  ok = false;
  return value;
}

fishead_view skeleton_fishead_of(const ogg_file &file) {
  fishead_view head;
  for (const ogg_packet_view *packet : skeleton_packets(file)) {
    const std::vector<uint8_t> &d = packet->data;
    if (!starts_with(d, "fishead\0", 8) || d.size() < 64) continue;
    head.found = true;
    head.size = d.size();
    head.major = read_le16(d, 8);
    head.minor = read_le16(d, 10);
    head.presentation_numerator = static_cast<int64_t>(read_le64(d, 12));
    head.presentation_denominator = static_cast<int64_t>(read_le64(d, 20));
    head.base_numerator = static_cast<int64_t>(read_le64(d, 28));
    head.base_denominator = static_cast<int64_t>(read_le64(d, 36));
    // The last field ends at 72 + 8 = 80 bytes; in shorter or other heads both stay 0.
    if (head.major == 4 && d.size() >= 80) {
      head.segment_length = read_le64(d, 64);
      head.content_offset = read_le64(d, 72);
    }
    break;
  }
  return head;
}

std::vector<fisbone_view> skeleton_fisbones_of(const ogg_file &file) {
  std::vector<fisbone_view> bones;
  for (const ogg_packet_view *packet : skeleton_packets(file)) {
    const std::vector<uint8_t> &d = packet->data;
    if (!starts_with(d, "fisbone\0", 8) || d.size() < 52) continue;
    fisbone_view bone;
    bone.packet = d;
    bone.message_offset = read_le32(d, 8);
    bone.serial = read_le32(d, 12);
    bone.header_packets = read_le32(d, 16);
    bone.rate_numerator = read_le64(d, 20);
    bone.rate_denominator = read_le64(d, 28);
    bone.base_granule = static_cast<int64_t>(read_le64(d, 36));
    bone.preroll = read_le32(d, 44);
    bone.granule_shift = d[48];
    // The offset counts from its own field at byte 8, so 44 puts the text at 52. One past the end
    // leaves the text empty.
    const size_t text_at = 8 + static_cast<size_t>(bone.message_offset);
    if (text_at <= d.size()) bone.message_text.assign(d.begin() + text_at, d.end());
    split_header_lines(bone);
    bones.push_back(std::move(bone));
  }
  return bones;
}

// Names must match exactly, case included, and the first match wins.
std::string header_value(const fisbone_view &bone, const std::string &name) {
  for (const auto &[key, value] : bone.headers)
    if (key == name) return value;
  return {};
}

index4_view find_skeleton4_index(const ogg_file &file, uint32_t serial) {
  index4_view index;
  for (const ogg_packet_view *packet : skeleton_packets(file)) {
    const std::vector<uint8_t> &d = packet->data;
    // The fixed part is 6 magic bytes, a 4-byte serial and four 8-byte fields, 42 in all.
    if (!starts_with(d, "index\0", 6) || d.size() < 42 || read_le32(d, 6) != serial) continue;
    index.found = true;
    index.packet_size = d.size();
    index.declared_keypoints = read_le64(d, 10);
    index.denominator = static_cast<int64_t>(read_le64(d, 18));
    index.first_sample_time = static_cast<int64_t>(read_le64(d, 26));
    index.last_sample_time = static_cast<int64_t>(read_le64(d, 34));
    size_t at = 42;
    int64_t offset = 0, time = 0;
    for (uint64_t i = 0; i < index.declared_keypoints && index.ok; ++i) {
      // Keypoints are stored as differences: pairs (100, 5) and (50, 5) become (100, 5) and (150,
      // 10). A pair cut short is not kept and ends the loop, whatever count was declared.
      offset += static_cast<int64_t>(read_vl_int(d, at, index.ok));
      time += static_cast<int64_t>(read_vl_int(d, at, index.ok));
      if (index.ok) index.keypoints.push_back(index_keypoint{offset, time});
    }
    break;
  }
  return index;
}

fishead_view expect_complete_fishead4(const ogg_file &file) {
  const fishead_view head = skeleton_fishead_of(file);
  EXPECT_TRUE(head.found);
  EXPECT_EQ(head.size, 80u);
  EXPECT_EQ(head.major, 4);
  EXPECT_EQ(head.minor, 0);
  EXPECT_EQ(head.segment_length, file.bytes.size());
  return head;
}
