// A worker's decoding thread gives the same pictures, in plan order, as the
// worker's own reading would, ends where the plan or the reading ends, and
// hands the reading back when stopped; and which workers may have one.
#include <sched.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/decoder.h"
#include "parallel/decode_ahead.h"
#include "parallel/picture_source.h"
#include "parallel/spare_cores.h"
#include "probed_input.h"
#include "test_env.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// H.264 with B-pictures and a keyframe every 12 pictures: a reading reorders
// and the decoder holds references while pictures wait in the slots.
std::string h264_input() {
  return make_fixture("decode_ahead.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", "3",
                                           "-c:v", "libx264", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p"});
}

// What tells the pictures apart by content: a sum over the luma plane.
uint64_t luma_sum(const AVFrame &frame) {
  uint64_t sum = 0;
  for (int y = 0; y < frame.height; y++)
    for (int x = 0; x < frame.width; x++) sum += frame.data[0][y * frame.linesize[0] + x] * uint64_t(x + y + 1);
  return sum;
}

struct decoded_picture {
  picture_identity identity;
  uint64_t sum = 0;
};

// Every picture of the video as one decoder on one thread gives it.
std::vector<decoded_picture> decode_all(const std::string &path) {
  input_context_ptr input = open_probed_input(path);
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  codec_context_ptr decoder = open_decoder(*input->streams[video], 1);
  packet_ptr packet(av_packet_alloc());
  frame_ptr frame(av_frame_alloc());
  std::vector<decoded_picture> pictures;
  const auto receive_all = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      pictures.push_back({picture_identity::of(*frame, static_cast<int64_t>(pictures.size())), luma_sum(*frame)});
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == video) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    receive_all();
  }
  avcodec_send_packet(decoder.get(), nullptr);
  receive_all();
  return pictures;
}

class DecodeAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = h264_input();
    all_ = decode_all(path_);
    ASSERT_GT(all_.size(), 60u);
    reading_.open_input = [this] { return open_probed_input(path_); };
    input_context_ptr probe = open_probed_input(path_);
    reading_.video_index = av_find_best_stream(probe.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  }

  // A segment's plan: pictures [first, end) of the video, one frame each.
  segment_plan_reader plan_of(size_t first, size_t end) {
    return [this, first, end](size_t i, planned_picture &picture) {
      if (first + i >= end) return false;
      picture.first_frame = static_cast<int64_t>(i);
      picture.picture = all_[first + i].identity;
      return true;
    };
  }

  std::string path_;
  std::vector<decoded_picture> all_;
  pass_reading reading_;
};

// Pictures 20-49 (from a seek, across keyframes), then picture 52 read on:
// each is the picture the plan names, and the plan's end ends it.
TEST_F(DecodeAhead, GivesThePlannedPicturesInOrderThenThePlansEnd) {
  picture_source source(reading_);
  decode_ahead ahead;
  const segment_plan_reader plan = plan_of(20, 50);
  ASSERT_TRUE(source.start_near(all_[20].identity, 0));
  ahead.start(source, plan, 0);
  planned_picture planned;
  AVFrame *frame = nullptr;
  for (size_t i = 20; i < 50; i++) {
    ASSERT_EQ(ahead.next(planned, frame), next_picture::found) << "picture " << i;
    EXPECT_EQ(planned.picture.ordinal, all_[i].identity.ordinal);
    EXPECT_EQ(frame->pts, all_[i].identity.pts);
    EXPECT_EQ(luma_sum(*frame), all_[i].sum) << "picture " << i;
  }
  EXPECT_EQ(ahead.next(planned, frame), next_picture::plan_ended);
  ahead.stop();
  // The reading is this thread's again and reads on from picture 49.
  const AVFrame *later = source.find(all_[52].identity);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(luma_sum(*later), all_[52].sum);
}

// A picture the reading cannot give (not in the stream) ends it as lost,
// after the pictures before it.
TEST_F(DecodeAhead, APictureNotFoundEndsTheReadingAsLost) {
  picture_source source(reading_);
  decode_ahead ahead;
  picture_identity missing = all_[30].identity;
  missing.pts += 1;
  missing.best_effort += 1;
  const segment_plan_reader plan = [&](size_t i, planned_picture &picture) {
    picture.picture = i < 5 ? all_[25 + i].identity : missing;
    return i < 8;
  };
  ASSERT_TRUE(source.start_near(all_[25].identity, 0));
  ahead.start(source, plan, 0);
  planned_picture planned;
  AVFrame *frame = nullptr;
  for (size_t i = 25; i < 30; i++) {
    ASSERT_EQ(ahead.next(planned, frame), next_picture::found);
    EXPECT_EQ(luma_sum(*frame), all_[i].sum);
  }
  EXPECT_EQ(ahead.next(planned, frame), next_picture::lost);
}

// Stopped while it has pictures waiting (the slots full) and again at once
// after a fresh start: it ends without waiting for the caller, each time.
TEST_F(DecodeAhead, StopsWhileItsSlotsAreFull) {
  picture_source source(reading_);
  decode_ahead ahead;
  const segment_plan_reader plan = plan_of(0, all_.size());
  ASSERT_TRUE(source.start_near(all_[0].identity, 0));
  ahead.start(source, plan, 0);
  planned_picture planned;
  AVFrame *frame = nullptr;
  ASSERT_EQ(ahead.next(planned, frame), next_picture::found);
  EXPECT_EQ(luma_sum(*frame), all_[0].sum);
  ahead.stop();
  EXPECT_FALSE(ahead.running());
  ASSERT_TRUE(source.start_near(all_[40].identity, 0));
  const segment_plan_reader later = plan_of(40, all_.size());
  ahead.start(source, later, 0);
  ASSERT_EQ(ahead.next(planned, frame), next_picture::found);
  EXPECT_EQ(luma_sum(*frame), all_[40].sum);
  ahead.stop();
  ahead.start(source, later, 0);
  ahead.stop();
}

// The first `count` cores this process may run on, as taskset takes them
// ("" when it has fewer).
std::string first_cores(int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "";
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; cpu++) {
    if (!CPU_ISSET(cpu, &set)) continue;
    list += (list.empty() ? "" : ",") + std::to_string(cpu);
    count--;
  }
  return count == 0 ? list : "";
}

// A short clip of four segments (-K 16) whose workers have one decoder
// thread each by default: on 6 cores the four workers leave one core spare
// from the start (one decodes ahead at once, another once the plan is done),
// on 2 cores the last worker takes up the core the other leaves, in the middle
// of its segment. The file is the one two workers write, byte for byte.
TEST(DecodingAheadOnSpareCores, WritesTheFileOfOtherWorkerCounts) {
  const std::string input = make_fixture(
      "decode_ahead_clip.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "2.4", "-c:v",
                                "libx264", "-bf", "2", "-pix_fmt", "yuv420p"});
  const std::string dir = test_dir();
  const std::vector<std::string> options{"-K", "16", "--serial", "1", input, "-o"};
  std::vector<std::string> two{BRINDLECASTER_BIN, "--threads", "2"};
  two.insert(two.end(), options.begin(), options.end());
  two.push_back(dir + "/two.ogv");
  const run_result reference = run_command(two);
  ASSERT_EQ(reference.status, 0) << reference.err;
  for (const int cores : {6, 2}) {
    const std::string list = first_cores(cores);
    if (list.empty()) continue;  // a smaller machine
    const std::string out = dir + "/cores-" + std::to_string(cores) + ".ogv";
    std::vector<std::string> pinned{"taskset", "-c", list, BRINDLECASTER_BIN};
    pinned.insert(pinned.end(), options.begin(), options.end());
    pinned.push_back(out);
    const run_result r = run_command(pinned);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Using one video encoder"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file(out) == read_file(dir + "/two.ogv")) << cores << " cores";
  }
}

// A decoding thread goes only to a core no worker (and no planning pass)
// keeps busy, at most one per worker.
TEST(SpareCores, DecodingThreadsOnlyForCoresNoWorkerUses) {
  struct spare_case {
    int cores, live_workers;
    bool pass_planning;
    int decoder_threads;
    int allowed;
  };
  const spare_case cases[] = {
      {2, 2, true, 1, 0},    // 2 cores: every core has a worker
      {2, 2, false, 1, 0},
      {2, 1, true, 1, 0},    // the pass and one worker
      {2, 1, false, 1, 1},   // the last worker alone, the plan done
      {15, 4, true, 1, 4},   // a short 1080p clip: every worker gets one
      {15, 10, true, 1, 4},  // what is left beside the workers and the pass
      {15, 15, false, 1, 0},
      {8, 0, false, 1, 0},   // no worker left
      {15, 7, true, 2, 0},   // decoders with frame threads decode apart already
      {15, 1, false, 4, 0},
  };
  for (const spare_case &c : cases)
    EXPECT_EQ(decoding_threads_allowed(c.cores, c.live_workers, c.pass_planning, c.decoder_threads), c.allowed)
        << c.cores << " cores, " << c.live_workers << " workers, " << c.decoder_threads << " decoder threads";
}


}  // namespace
