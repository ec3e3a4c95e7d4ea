// The Skeleton 4.0 index packet and its variable-length integers.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ogg_reader.h"
#include "skeleton/skeleton_index.h"
#include "skeleton_reader.h"

namespace {

struct varint_case {
  uint64_t value;
  std::vector<unsigned char> bytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the integer in a failure message,
// not a raw dump of the struct.
void PrintTo(const varint_case &c, std::ostream *os) { *os << c.value; }

class SkeletonVarint : public testing::TestWithParam<varint_case> {};

// Each case is checked three ways: the bytes appended, the size computed without writing, and the
// value read back. The byte list of the case is the reference for all three, so a writer and a
// reader that shared one mistake would still fail.
TEST_P(SkeletonVarint, LeastSignificantGroupFirstStopBitOnTheLastByte) {
  std::vector<unsigned char> out{0x55};  // appended after what is there
  append_skeleton_varint(out, GetParam().value);
  std::vector<unsigned char> expected{0x55};
  expected.insert(expected.end(), GetParam().bytes.begin(), GetParam().bytes.end());
  EXPECT_EQ(out, expected);
  EXPECT_EQ(skeleton_varint_size(GetParam().value), GetParam().bytes.size());
  // The tests' own reader gives the value back.
  std::vector<uint8_t> data(GetParam().bytes.begin(), GetParam().bytes.end());
  // The reader moves this position past the bytes it consumes. Ending at data.size() shows that it
  // stopped on the byte with the stop bit, neither earlier nor later.
  size_t at = 0;
  bool ok = true;
  EXPECT_EQ(read_vl_int(data, at, ok), GetParam().value);
  EXPECT_TRUE(ok);
  EXPECT_EQ(at, data.size());
}

// The values sit on both sides of each change in length: 127 and 128, 16383 and 16384. UINT64_MAX
// is the longest case: nine groups of 7 bits carry 63 bits, and the tenth byte holds the one bit
// left plus the stop bit, 0x01 | 0x80 = 0x81.
INSTANTIATE_TEST_SUITE_P(
    values, SkeletonVarint,
    testing::Values(varint_case{0, {0x80}}, varint_case{1, {0x81}}, varint_case{127, {0xFF}},
                    varint_case{128, {0x00, 0x81}},
                    // 7843 = 61 * 128 + 35: the low group 0x23 first, then 0x3D with the stop bit.
                    varint_case{7843, {0x23, 0xBD}}, varint_case{16383, {0x7F, 0xFF}},
                    varint_case{16384, {0x00, 0x00, 0x81}},
                    varint_case{65536, {0x00, 0x00, 0x84}},
                    varint_case{UINT64_MAX,
                                {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}}));

TEST(Index4, HeaderFieldsThenDeltas) {
  index4_fields fields;
  fields.serial = 0x01020304;
  fields.timestamp_denominator = 1000;
  fields.first_sample_time = 40;
  fields.last_sample_time = 20040;
  // Offsets and times both rise, so each can be stored as the difference from the keypoint before:
  // 67740 and 65000 for the offsets, 2000 and 2040 for the times.
  const std::vector<skeleton_keypoint> keypoints{{7260, 0}, {75000, 2000}, {140000, 4040}};
  const std::vector<unsigned char> packet = index4_packet(fields, keypoints);
  std::vector<unsigned char> expected_points;
  // The order is offset then time for each keypoint. The first pair is written as it is, as if the
  // keypoint before it were at 0, 0.
  for (uint64_t v : {uint64_t{7260}, uint64_t{0}, uint64_t{75000 - 7260}, uint64_t{2000},
                     uint64_t{140000 - 75000}, uint64_t{2040}})
    append_skeleton_varint(expected_points, v);
  // This has to be an assertion that stops the test: the std::equal below takes no end for the
  // packet and would read past a shorter one.
  ASSERT_EQ(packet.size(), INDEX4_HEADER_SIZE + expected_points.size());
  EXPECT_EQ(index4_keypoint_bytes(keypoints), expected_points.size());
  const std::vector<uint8_t> d(packet.begin(), packet.end());
  // The explicit length keeps the zero byte that ends the magic; built from the bare literal, the
  // string would stop at five characters.
  EXPECT_EQ(std::string(d.begin(), d.begin() + 6), std::string("index\0", 6));
  EXPECT_EQ(read_le32(d, 6), 0x01020304u);
  EXPECT_EQ(read_le64(d, 10), 3u);
  EXPECT_EQ(read_le64(d, 18), 1000u);
  EXPECT_EQ(read_le64(d, 26), 40u);
  EXPECT_EQ(read_le64(d, 34), 20040u);
  // 42 is where the keypoints begin: 6 bytes of magic, 4 of serial number and four 8-byte fields.
  EXPECT_TRUE(std::equal(expected_points.begin(), expected_points.end(), packet.begin() + 42));
}

TEST(Index4, NegativeSampleTimesAreTwosComplement) {
  index4_fields fields;
  fields.first_sample_time = -2;
  const std::vector<unsigned char> packet = index4_packet(fields, {});
  const std::vector<uint8_t> d(packet.begin(), packet.end());
  // The reader returns an unsigned value, so the cast is what turns 0xFFFFFFFFFFFFFFFE back into
  // -2.
  EXPECT_EQ(static_cast<int64_t>(read_le64(d, 26)), -2);
  EXPECT_EQ(packet.size(), INDEX4_HEADER_SIZE);
}

TEST(Index4, PlaceholderAndFinalPacketHaveTheSameSize) {
  const std::vector<skeleton_keypoint> keypoints{{100, 0}, {70000, 2000}, {200000, 5000}};
  // Room for 20 bytes of keypoints. The three above need only 12: 1 + 1 for {100, 0}, 3 + 2 for
  // the deltas 69900 and 2000, and 3 + 2 for 130000 and 3000. That leaves 8 bytes of padding to
  // look at.
  const size_t size = INDEX4_HEADER_SIZE + 20;
  const std::vector<unsigned char> placeholder = index4_packet({}, {}, size);
  const std::vector<unsigned char> final_packet = index4_packet({}, keypoints, size);
  EXPECT_EQ(placeholder.size(), size);
  EXPECT_EQ(final_packet.size(), size);
  // The keypoint count tells a reader that the bytes after the header are padding and not
  // keypoints.
  EXPECT_EQ(read_le64(std::vector<uint8_t>(placeholder.begin(), placeholder.end()), 10), 0u);
  // Padding is zero bytes after the keypoints.
  const size_t used = INDEX4_HEADER_SIZE + index4_keypoint_bytes(keypoints);
  for (size_t i = used; i < size; i++) EXPECT_EQ(final_packet[i], 0) << i;
}

TEST(Index4, KeypointsThatFitAPacketSize) {
  // Each keypoint takes 3 + 2 bytes here.
  const std::vector<skeleton_keypoint> keypoints{
      {20000, 1000}, {40000, 3000}, {60000, 5000}, {80000, 7000}};
  // Sizes go by the deltas: 20000 is at least 16384 and takes 3 bytes, while 1000 and 2000 lie
  // between 128 and 16383 and take 2.
  ASSERT_EQ(index4_keypoint_bytes(keypoints), 20u);
  EXPECT_EQ(index4_keypoints_that_fit(keypoints, INDEX4_HEADER_SIZE + 20), 4u);
  // A keypoint counts only when it fits whole. 19 bytes hold three of them, 15 bytes, and the 4
  // left over are not enough for a fourth.
  EXPECT_EQ(index4_keypoints_that_fit(keypoints, INDEX4_HEADER_SIZE + 19), 3u);
  EXPECT_EQ(index4_keypoints_that_fit(keypoints, INDEX4_HEADER_SIZE + 4), 0u);
  EXPECT_EQ(index4_keypoints_that_fit(keypoints, INDEX4_HEADER_SIZE), 0u);
  // A size below that of the header must give 0 as well; subtracting the header size from it
  // unsigned would wrap to a huge amount of room.
  EXPECT_EQ(index4_keypoints_that_fit(keypoints, 10), 0u);
  EXPECT_EQ(index4_keypoints_that_fit({}, INDEX4_HEADER_SIZE), 0u);
}

// The tests' own reader gives every keypoint back, at its offset and time.
TEST(Index4, ReadBackByTheTestsReader) {
  index4_fields fields;
  fields.serial = 9;
  fields.timestamp_denominator = 48000;
  fields.last_sample_time = 480000;
  std::vector<skeleton_keypoint> keypoints;
  // The squared term makes the offset deltas grow, from 70000 up to 97 * 70000, so their encoded
  // length changes from 3 to 4 bytes on the way. The i % 3 keeps the time deltas from all being
  // equal.
  for (uint64_t i = 0; i < 50; i++)
    keypoints.push_back({1000 + i * i * 70000, static_cast<int64_t>(i * 96000 + i % 3)});
  // No keypoint takes more than 7 bytes here, so 50 of them fill less than half of the 1024. The
  // reader has to stop at the keypoint count, not at the end of the packet.
  const std::vector<unsigned char> packet = index4_packet(fields, keypoints, 1024);
  // An index packet of a Skeleton stream, as the reader finds it in a file.
  ogg_file file;
  // The index packet comes second in logical stream 1, after the fishead packet. Serial 9,
  // searched for below, is the stream the index describes and not the one that carries it.
  file.packets[1].push_back({1, {'f', 'i', 's', 'h', 'e', 'a', 'd', 0}, 0, 0, 0, 0});
  file.packets[1].push_back({1, std::vector<uint8_t>(packet.begin(), packet.end()), 0, 0, 0, 1});
  const index4_view index = find_skeleton4_index(file, 9);
  ASSERT_TRUE(index.found);
  EXPECT_TRUE(index.ok);
  EXPECT_EQ(index.denominator, 48000);
  EXPECT_EQ(index.last_sample_time, 480000);
  ASSERT_EQ(index.keypoints.size(), keypoints.size());
  for (size_t i = 0; i < keypoints.size(); i++) {
    EXPECT_EQ(index.keypoints[i].offset, static_cast<int64_t>(keypoints[i].offset)) << i;
    // Despite its name, time_ms is compared with the stored time in units of the denominator:
    // keypoint 1 is expected as 96001 ticks of 1/48000 s, with no conversion to milliseconds.
    EXPECT_EQ(index.keypoints[i].time_ms, keypoints[i].time) << i;
  }
}

}  // namespace
