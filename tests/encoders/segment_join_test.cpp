// Joining Theora segments: segment lengths, granule re-basing, and two real
// libtheora encoders whose joined stream a libtheora decoder reads as one.
#include <gtest/gtest.h>

#include <theora/theoradec.h>
#include <theora/theoraenc.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "encoders/theora_encoder.h"
#include "encoders/theora_segment_join.h"

namespace {

struct length_case {
  int64_t frames;
  int keyint;
  int64_t expected;
};

TEST(SegmentJoin, SegmentLengthRule) {
  const length_case cases[] = {
      {250, 64, 64},           // a 10 s 25 fps input: four segments
      {64 * 64, 64, 64},       // exactly the most segments
      {64 * 64 + 1, 64, 128},  // one frame more doubles the length
      {0, 64, 64},             // unknown or empty: one segment
      {10, 1, 1},
      {1000, 1, 16},
      {100, 0, 2},  // an interval below one counts as one
      {64 * 64 * 5, 64, 256},   // no longer than MAX_SEGMENT_FRAMES: more segments
      {180000, 64, 256},        // two hours at 25 fps: 704 segments
      {180000, 300, 300},       // an interval longer than that: one per segment
      {180000, 100, 200},
  };
  for (const length_case &c : cases) {
    const int64_t length = segment_length_frames(c.frames, c.keyint);
    EXPECT_EQ(length, c.expected) << c.frames << " frames, keyint " << c.keyint;
    const int64_t step = std::max(c.keyint, 1);
    EXPECT_EQ(length % step, 0);
    // Below the longest a segment may be, the count stays within MAX_SEGMENTS.
    const int64_t longest = std::max<int64_t>(1, MAX_SEGMENT_FRAMES / step) * step;
    if (length < longest) EXPECT_LE((c.frames + length - 1) / length, MAX_SEGMENTS);
  }
}

TEST(SegmentJoin, RebaseKeepsOffsetsMovesKeyframes) {
  EXPECT_EQ(rebase_granulepos(-1, 6, 64), -1);
  EXPECT_EQ(rebase_granulepos((1 << 6) | 3, 6, 64), (65 << 6) | 3);
  EXPECT_EQ(rebase_granulepos(1 << 6, 6, 0), 1 << 6);
  EXPECT_EQ(rebase_granulepos(int64_t{2} << 3 | 7, 3, 8), int64_t{10} << 3 | 7);
}

TEST(SegmentJoin, RefusesSegmentsOutOfOrder) {
  theora_segment_joiner joiner(3);
  encoded_segment segment;
  EXPECT_FALSE(joiner.join(segment, 8, 8, false));
  EXPECT_TRUE(joiner.join(segment, 0, 8, false));
  EXPECT_FALSE(joiner.join(segment, 16, 8, true));
  EXPECT_TRUE(joiner.join(segment, 8, 8, true));
  EXPECT_EQ(joiner.frames_joined(), 16);
}

constexpr int WIDTH = 64;
constexpr int HEIGHT = 48;
constexpr int KEYINT = 8;
constexpr int SHIFT = 3;  // the smallest shift that holds KEYINT - 1

theora_stream_parameters small_stream() {
  theora_stream_parameters p;
  p.frame_width = WIDTH;
  p.frame_height = HEIGHT;
  p.picture_width = WIDTH;
  p.picture_height = HEIGHT;
  p.fps_numerator = 25;
  p.fps_denominator = 1;
  p.color_space = TH_CS_UNSPECIFIED;
  p.quality = 38;
  p.keyframe_granule_shift = SHIFT;
  return p;
}

// Frame `n` of a moving ramp, so every frame differs from the one before.
struct test_picture {
  std::vector<unsigned char> luma, chroma;
  th_ycbcr_buffer buffer;
  explicit test_picture(int n)
      : luma(WIDTH * HEIGHT), chroma(WIDTH * HEIGHT / 4, 128) {
    for (int y = 0; y < HEIGHT; y++)
      for (int x = 0; x < WIDTH; x++) luma[y * WIDTH + x] = static_cast<unsigned char>(x * 3 + y + n * 5);
    buffer[0] = {WIDTH, HEIGHT, WIDTH, luma.data()};
    buffer[1] = {WIDTH / 2, HEIGHT / 2, WIDTH / 2, chroma.data()};
    buffer[2] = {WIDTH / 2, HEIGHT / 2, WIDTH / 2, chroma.data()};
  }
};

struct encoded_stream {
  std::vector<encoded_packet> headers;
  encoded_segment data;
};

// Frames [first, first + count) with a fresh encoder, as a segment worker does.
encoded_stream encode_frames(int first, int count) {
  theora_encoder encoder(small_stream());
  int keyint = KEYINT;
  encoder.control(TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyint, sizeof keyint);
  encoded_stream out;
  for (const std::vector<unsigned char> &header : encoder.draw_headers(stream_comments{})) {
    media_packet packet;
    packet.bytes = header;
    packet.granulepos = 0;
    out.headers.push_back(copy_packet(packet));
  }
  media_packet packet;
  for (int n = first; n < first + count; n++) {
    test_picture picture(n);
    encoder.encode(picture.buffer);
    while (encoder.next_packet(n == first + count - 1, packet)) out.data.add(packet);
  }
  return out;
}

TEST(SegmentJoin, TwoEncodersJoinIntoOneStream) {
  const encoded_stream whole = encode_frames(0, 2 * KEYINT);
  encoded_stream first = encode_frames(0, KEYINT);
  encoded_stream second = encode_frames(KEYINT, KEYINT);
  ASSERT_TRUE(same_headers(first.headers, second.headers));
  ASSERT_TRUE(same_headers(first.headers, whole.headers));

  theora_segment_joiner joiner(SHIFT);
  ASSERT_TRUE(joiner.join(first.data, 0, KEYINT, false));
  ASSERT_TRUE(joiner.join(second.data, KEYINT, KEYINT, true));
  ASSERT_EQ(first.data.packets.size() + second.data.packets.size(), whole.data.packets.size());

  // Read back with libtheora's decoder: every frame where the one-encoder
  // stream has it, a keyframe at each segment start, end of stream once.
  th_info info;
  th_info_init(&info);
  th_comment comment;
  th_comment_init(&comment);
  th_setup_info *setup = nullptr;
  for (encoded_packet &header : first.headers) {
    ogg_packet p{};
    p.packet = header.bytes.data();
    p.bytes = static_cast<long>(header.bytes.size());
    p.b_o_s = &header == &first.headers.front();
    ASSERT_GE(th_decode_headerin(&info, &comment, &setup, &p), 0);
  }
  std::unique_ptr<th_dec_ctx, void (*)(th_dec_ctx *)> decoder(th_decode_alloc(&info, setup),
                                                              th_decode_free);
  th_setup_free(setup);
  ASSERT_NE(decoder, nullptr);
  int ends = 0;
  for (size_t i = 0; i < whole.data.packets.size(); i++) {
    const size_t in_first = first.data.packets.size();
    const media_packet joined = i < in_first ? theora_segment_joiner::packet_of(first.data, i)
                                             : theora_segment_joiner::packet_of(second.data, i - in_first);
    ogg_packet p{};
    p.packet = const_cast<unsigned char *>(joined.bytes.data());
    p.bytes = static_cast<long>(joined.bytes.size());
    p.granulepos = joined.granulepos;
    p.e_o_s = joined.end_of_stream;
    p.packetno = static_cast<int64_t>(3 + i);
    EXPECT_EQ(p.granulepos, whole.data.packets[i].granulepos) << "frame " << i;
    EXPECT_EQ(th_granule_frame(decoder.get(), p.granulepos), static_cast<int64_t>(i));
    EXPECT_EQ(th_packet_iskeyframe(&p) == 1, i % KEYINT == 0) << "frame " << i;
    EXPECT_GE(th_decode_packetin(decoder.get(), &p, nullptr), 0) << "frame " << i;
    ends += p.e_o_s;
  }
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(second.data.packets.back().end_of_stream);
  EXPECT_FALSE(first.data.packets.back().end_of_stream);
  th_comment_clear(&comment);
  th_info_clear(&info);
}

TEST(SegmentJoin, DifferentSettingsGiveDifferentHeaders) {
  encoded_stream a = encode_frames(0, 1);
  encoded_stream b = a;
  b.headers[0].bytes.back() ^= 1;
  EXPECT_FALSE(same_headers(a.headers, b.headers));
  b.headers.pop_back();
  EXPECT_FALSE(same_headers(a.headers, b.headers));
}

}  // namespace
