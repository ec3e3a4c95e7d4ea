// Pictures in the order shown, from packets in decoding order: reordering
// across a wrap of 33-bit timestamps, runs after a jump, and the pictures
// around the first keyframe that a decoder never gives out.

#include <vector>

#include <gtest/gtest.h>

#include "common/av_owners.h"
#include "decode/packet_timing.h"

namespace {

constexpr int64_t WRAP = int64_t{1} << 33;
constexpr int64_t FRAME = 3600;  // 25 pictures a second at 90 kHz

struct sent {
  int64_t pts;
  bool keyframe;
};

// The presentation timestamps in the order they come out.
std::vector<int64_t> shown(const std::vector<sent> &packets) {
  AVStream stream{};
  stream.pts_wrap_bits = 33;
  stream.time_base = AVRational{1, 90000};
  packet_timing timing(stream);
  frame_ptr picture(av_frame_alloc());
  std::vector<int64_t> out;
  int64_t position = 0;
  for (const sent &s : packets) {
    AVPacket packet{};
    packet.pts = s.pts;
    packet.dts = s.pts;
    packet.pos = position++;
    packet.duration = FRAME;
    packet.flags = s.keyframe ? AV_PKT_FLAG_KEY : 0;
    timing.send(packet);
    while (timing.receive(*picture)) out.push_back(picture->pts);
  }
  timing.send_end();
  while (timing.receive(*picture)) out.push_back(picture->pts);
  return out;
}

// I P B B P B B ... in decoding order, from `first` on.
std::vector<sent> ibbp(int64_t first, int groups) {
  std::vector<sent> packets{{first, true}};
  for (int g = 0; g < groups; g++) {
    const int64_t p = first + (3 * g + 3) * FRAME;
    packets.push_back({p % WRAP, false});
    packets.push_back({(p - 2 * FRAME) % WRAP, false});
    packets.push_back({(p - FRAME) % WRAP, false});
  }
  return packets;
}

std::vector<int64_t> every_frame(int64_t first, int count) {
  std::vector<int64_t> times;
  for (int i = 0; i < count; i++) times.push_back((first + i * FRAME) % WRAP);
  return times;
}

TEST(PacketTiming, ReordersBFramesAcrossAWrapOfTheTimestamps) {
  const int64_t first = WRAP - 10 * FRAME;
  EXPECT_EQ(shown(ibbp(first, 8)), every_frame(first, 25));
}

TEST(PacketTiming, PicturesAfterAJumpComeAfterThoseBefore) {
  const int64_t first = 1000 * 90000;
  std::vector<sent> packets = ibbp(first, 3);
  // The clock starts again from 0 (a new recording), with its own B-frames.
  const std::vector<sent> again = ibbp(0, 3);
  packets.insert(packets.end(), again.begin(), again.end());
  std::vector<int64_t> expected = every_frame(first, 10);
  const std::vector<int64_t> second = every_frame(0, 10);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(shown(packets), expected);
}

TEST(PacketTiming, NothingBeforeTheFirstKeyframeNorThePicturesShownBeforeIt) {
  // Two B-frames and a P-frame of a group the reading began inside, then a
  // keyframe whose two B-frames refer to the group before it.
  const int64_t key = 100 * FRAME;
  const std::vector<sent> packets{{key - 3 * FRAME, false}, {key - 5 * FRAME, false}, {key, true},
                                  {key - 2 * FRAME, false}, {key - FRAME, false},     {key + 3 * FRAME, false},
                                  {key + FRAME, false},     {key + 2 * FRAME, false}};
  EXPECT_EQ(shown(packets), every_frame(key, 4));
}

}  // namespace
