// The Skeleton 4.0 head: its 80 bytes, and the segment length and content
// offset written into it later, in the packet and on its page.

#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <cstring>
#include <vector>

#include "ogg_reader.h"
#include "skeleton/skeleton_head.h"

namespace {

// Compares the packet builder's output with bytes laid out by hand, then checks the two patch
// functions that fill in the lengths afterwards. Expected fields come from le64, whose shifts give
// little-endian bytes on any host. Pages come from libogg through head_page, or from
// hand_made_page for a layout libogg would not produce, and parse_ogg_bytes reads them back. The
// refusal tests copy each input first, since a refused patch must return false and also leave the
// bytes untouched.
std::vector<unsigned char> le64(uint64_t v) {
  std::vector<unsigned char> out;
  for (int i = 0; i < 8; i++) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return out;
}

TEST(Fishead4, EightyBytesInTheirOrder) {
  fishead4_fields fields;
  fields.presentation_time = {3000, 1000};
  // A negative numerator must come out in two's complement: -1 is eight 0xFF bytes, the
  // ~uint64_t{0} in the expected list.
  fields.base_time = {-1, 25};
  for (size_t i = 0; i < fields.utc.size(); i++) fields.utc[i] = static_cast<unsigned char>('A' + i);
  // Eight different byte values make the byte order visible: 0x08 must come first and 0x01 last.
  fields.segment_length = 0x0102030405060708ull;
  fields.content_offset = 4242;
  const std::vector<unsigned char> packet = fishead4_packet(fields);

  std::vector<unsigned char> expected{'f', 'i', 's', 'h', 'e', 'a', 'd', 0, 4, 0, 0, 0};
  // The four time values fill bytes 12 to 43, the UTC text 44 to 63 and the two lengths 64 to 79,
  // which makes 80.
  for (uint64_t v : {uint64_t{3000}, uint64_t{1000}, ~uint64_t{0}, uint64_t{25}}) {
    const std::vector<unsigned char> field = le64(v);
    expected.insert(expected.end(), field.begin(), field.end());
  }
  for (int i = 0; i < 20; i++) expected.push_back(static_cast<unsigned char>('A' + i));
  for (uint64_t v : {uint64_t{0x0102030405060708ull}, uint64_t{4242}}) {
    const std::vector<unsigned char> field = le64(v);
    expected.insert(expected.end(), field.begin(), field.end());
  }
  ASSERT_EQ(expected.size(), FISHEAD4_SIZE);
  EXPECT_EQ(packet, expected);
}

TEST(Fishead4, DefaultsAreTimeZeroInMillisecondsAndUnknownLengths) {
  const std::vector<unsigned char> packet = fishead4_packet({});
  ASSERT_EQ(packet.size(), 80u);
  std::vector<uint8_t> d(packet.begin(), packet.end());
  EXPECT_EQ(read_le64(d, 12), 0u);
  EXPECT_EQ(read_le64(d, 20), 1000u);
  EXPECT_EQ(read_le64(d, 28), 0u);
  EXPECT_EQ(read_le64(d, 36), 1000u);
  for (size_t i = 44; i < 80; i++) EXPECT_EQ(d[i], 0) << i;
}

TEST(Fishead4, PatchedPacketChangesOnlyTheTwoLengths) {
  std::vector<unsigned char> packet = fishead4_packet({});
  const std::vector<unsigned char> before = packet;
  ASSERT_TRUE(patch_fishead4_packet(packet, 123456789, 4096));
  std::vector<uint8_t> d(packet.begin(), packet.end());
  EXPECT_EQ(read_le64(d, 64), 123456789u);
  EXPECT_EQ(read_le64(d, 72), 4096u);
  // The lengths are the last two fields, at 64 and 72, so the first 64 bytes are everything the
  // patch must leave alone.
  EXPECT_TRUE(std::equal(packet.begin(), packet.begin() + 64, before.begin()));
}

TEST(Fishead4, PatchRefusesOtherPackets) {
  std::vector<unsigned char> three_three(112, 0);
  // Eight bytes take in the literal's terminating zero, which is part of the identifier.
  std::memcpy(three_three.data(), "fishead", 8);
  three_three[8] = 3;
  three_three[10] = 3;
  std::vector<unsigned char> wrong_version = fishead4_packet({});
  wrong_version[8] = 3;
  // Right identifier and version but 79 bytes, so only the size can give it away.
  std::vector<unsigned char> short_packet = fishead4_packet({});
  short_packet.pop_back();
  std::vector<unsigned char> bone(80, 0);
  std::memcpy(bone.data(), "fisbone", 8);
  for (std::vector<unsigned char> *packet : {&three_three, &wrong_version, &short_packet, &bone}) {
    const std::vector<unsigned char> before = *packet;
    EXPECT_FALSE(patch_fishead4_packet(*packet, 1, 2));
    EXPECT_EQ(*packet, before);
  }
}

// The first page of a file as libogg writes it: the head alone, beginning the stream.
std::vector<unsigned char> head_page(const std::vector<std::vector<unsigned char>> &packets) {
  ogg_stream_state stream;
  ogg_stream_init(&stream, 77);
  for (size_t i = 0; i < packets.size(); i++) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char *>(packets[i].data());
    packet.bytes = static_cast<long>(packets[i].size());
    packet.b_o_s = i == 0;
    packet.packetno = static_cast<ogg_int64_t>(i);
    ogg_stream_packetin(&stream, &packet);
  }
  ogg_page page;
  std::vector<unsigned char> bytes;
  // One flush gives only the first page. Its pointers refer to memory the stream owns, so the
  // bytes are copied out before ogg_stream_clear.
  if (ogg_stream_flush(&stream, &page) > 0) {
    bytes.assign(page.header, page.header + page.header_len);
    bytes.insert(bytes.end(), page.body, page.body + page.body_len);
  }
  ogg_stream_clear(&stream);
  return bytes;
}

TEST(Fishead4, PatchedPageKeepsAValidChecksum) {
  std::vector<unsigned char> page = head_page({fishead4_packet({})});
  // 27 fixed header bytes and one lacing value, enough for a packet under 255 bytes, come before
  // the 80 of the head.
  ASSERT_EQ(page.size(), 28u + 80u);
  ASSERT_TRUE(patch_fishead4_page(page, 987654321, 8192));
  const ogg_file file = parse_ogg_bytes(std::vector<uint8_t>(page.begin(), page.end()));
  ASSERT_TRUE(file.ok) << file.error;
  ASSERT_EQ(file.pages.size(), 1u);
  // The checksum covers the body too, so new lengths under the old checksum would fail here.
  EXPECT_TRUE(file.pages[0].crc_ok);
  EXPECT_TRUE(file.pages[0].bos());
  EXPECT_EQ(read_le64(file.pages[0].body, 64), 987654321u);
  EXPECT_EQ(read_le64(file.pages[0].body, 72), 8192u);
}

// A page of the given lacing values, made by hand (libogg puts the first
// packet of a stream alone on its page): a valid checksum, beginning the stream.
std::vector<unsigned char> hand_made_page(const std::vector<unsigned char> &lacing,
                                          const std::vector<unsigned char> &body) {
  std::vector<unsigned char> bytes{'O', 'g', 'g', 'S', 0, 0x02};
  // Granule position, serial, sequence number and checksum stay zero up to byte 25; byte 26 is the
  // lacing count.
  bytes.resize(26, 0);
  bytes.push_back(static_cast<unsigned char>(lacing.size()));
  bytes.insert(bytes.end(), lacing.begin(), lacing.end());
  const size_t header = bytes.size();
  bytes.insert(bytes.end(), body.begin(), body.end());
  // The pointers are taken after the last insert, because growing the vector could move its
  // storage. The checksum is written through them into bytes.
  ogg_page page{bytes.data(), static_cast<long>(header), bytes.data() + header,
                static_cast<long>(body.size())};
  ogg_page_checksum_set(&page);
  return bytes;
}

TEST(Fishead4, PagePatchRefusesPagesThatAreNotTheHeadAlone) {
  std::vector<unsigned char> two_packets = fishead4_packet({});
  two_packets.insert(two_packets.end(), 5, 1);
  // Each lacing value below 255 ends a packet, so 80 and 5 make two packets on one page.
  std::vector<unsigned char> shared = hand_made_page({80, 5}, two_packets);
  ASSERT_TRUE(parse_ogg_bytes(std::vector<uint8_t>(shared.begin(), shared.end())).ok);
  std::vector<unsigned char> not_first = head_page({fishead4_packet({})});
  not_first[5] = 0;  // no longer begins the stream
  std::vector<unsigned char> cut = head_page({fishead4_packet({})});
  // The lacing value still promises 80 body bytes, but 79 are left.
  cut.pop_back();
  std::vector<unsigned char> three_three(112, 0);
  std::memcpy(three_three.data(), "fishead", 8);
  three_three[8] = 3;
  three_three[10] = 3;
  std::vector<unsigned char> old_head = head_page({three_three});
  for (std::vector<unsigned char> *page : {&shared, &not_first, &cut, &old_head}) {
    // An empty page could be refused and stay unchanged as well, passing the checks below without
    // testing the intended case.
    ASSERT_FALSE(page->empty());
    const std::vector<unsigned char> before = *page;
    EXPECT_FALSE(patch_fishead4_page(*page, 1, 2));
    EXPECT_EQ(*page, before);
  }
}

}  // namespace
