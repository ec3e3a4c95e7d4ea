// The seek for a start time, on the media library's own demuxers and decoders:
// after it the decoder gives out every picture from one frame before the start
// on, as a decode from the beginning does, and a second reading of the input
// begins at the same packet (the segment workers read as the pass did).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/av_owners.h"
#include "convert/decoding_start.h"
#include "convert/stream_choice.h"
#include "probed_input.h"
#include "test_env.h"

namespace {

// 12 s at 25 fps, every picture different.
std::string video_input(const std::string &name, const std::vector<std::string> &output) {
  std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=12"};
  args.insert(args.end(), output.begin(), output.end());
  return make_fixture(name, args);
}

struct start_case {
  const char *name;
  const char *file;
  std::vector<std::string> output;  // codec and container options of the input
};

void PrintTo(const start_case &c, std::ostream *os) { *os << c.name; }

int video_stream_of(const AVFormatContext &input) {
  return av_find_best_stream(const_cast<AVFormatContext *>(&input), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
}

// The times (in the stream's time base) of the clean pictures the decoder
// gives out from where the input is read now.
std::vector<int64_t> decoded_picture_times(AVFormatContext &input, int video_index) {
  codec_context_ptr decoder = open_decoder(*input.streams[video_index]);
  packet_ptr packet(av_packet_alloc());
  frame_ptr frame(av_frame_alloc());
  std::vector<int64_t> times;
  if (!decoder || !packet || !frame) return times;
  bool more = true;
  while (more) {
    more = av_read_frame(&input, packet.get()) >= 0;
    if (more && packet->stream_index != video_index) {
      av_packet_unref(packet.get());
      continue;
    }
    avcodec_send_packet(decoder.get(), more ? packet.get() : nullptr);
    av_packet_unref(packet.get());
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      if (!decoded_with_errors(*frame)) times.push_back(frame->best_effort_timestamp);
      av_frame_unref(frame.get());
    }
  }
  return times;
}

// Where the reading goes on from: the first packet of the video stream.
std::pair<int64_t, int64_t> first_video_packet(AVFormatContext &input, int video_index) {
  packet_ptr packet(av_packet_alloc());
  while (av_read_frame(&input, packet.get()) >= 0) {
    const bool video = packet->stream_index == video_index;
    const std::pair<int64_t, int64_t> found{packet->pos, packet->dts};
    av_packet_unref(packet.get());
    if (video) return found;
  }
  return {-1, AV_NOPTS_VALUE};
}

class DecodingStart : public testing::TestWithParam<start_case> {};

TEST_P(DecodingStart, EveryPictureFromTheStartDecodes) {
  const start_case &c = GetParam();
  const std::string path = video_input(c.file, c.output);
  input_context_ptr whole = open_probed_input(path);
  ASSERT_TRUE(whole);
  const int video_index = video_stream_of(*whole);
  ASSERT_GE(video_index, 0);
  const AVStream &stream = *whole->streams[video_index];
  const std::vector<int64_t> all = decoded_picture_times(*whole, video_index);
  ASSERT_EQ(all.size(), 300u);
  const double time_base = av_q2d(stream.time_base);
  const double origin = time_base * static_cast<double>(stream.start_time);

  for (double start : {2.0, 5.5, 9.96, 11.0}) {
    SCOPED_TRACE("start " + std::to_string(start));
    start_point point;
    point.video_index = video_index;
    point.time = origin + start;
    point.lead = 0.04;
    input_context_ptr input = open_probed_input(path);
    ASSERT_TRUE(input);
    ASSERT_TRUE(seek_for_start(*input, point));
    const std::vector<int64_t> after_seek = decoded_picture_times(*input, video_index);
    std::vector<int64_t> wanted, got;
    for (int64_t t : all)
      if (time_base * static_cast<double>(t) >= point.time - point.lead) wanted.push_back(t);
    for (int64_t t : after_seek)
      if (time_base * static_cast<double>(t) >= point.time - point.lead) got.push_back(t);
    EXPECT_EQ(got, wanted);

    // Two readings that seek the same way go on from the same packet.
    input_context_ptr first = open_probed_input(path), second = open_probed_input(path);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(seek_for_start(*first, point));
    ASSERT_TRUE(seek_for_start(*second, point));
    EXPECT_EQ(first_video_packet(*first, video_index), first_video_packet(*second, video_index));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DecodingStart,
    testing::Values(
        // A keyframe every 250 pictures, in a container without an index.
        start_case{"h264_long_gop_ts", "decoding_start_h264.ts", {"-c:v", "libx264", "-bf", "3", "-x264-params", "scenecut=0", "-f", "mpegts"}},
        start_case{"mpeg2_open_gop_ts", "decoding_start_mpeg2.ts", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpegts"}},
        // Keyframes without a presentation time of their own.
        start_case{"mpeg2_open_gop_ps", "decoding_start_mpeg2.mpg", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "mpeg"}},
        start_case{"h264_mp4", "decoding_start_h264.mp4", {"-c:v", "libx264", "-f", "mp4"}},
        start_case{"mpeg4_avi", "decoding_start_mpeg4.avi", {"-c:v", "mpeg4", "-f", "avi"}}),
    [](const testing::TestParamInfo<start_case> &info) { return std::string(info.param.name); });

}  // namespace
