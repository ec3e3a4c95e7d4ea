// Pure logic of the multiplexer: variable-length integers, page inspection,
// the choice of the next page, keypoint selection and progress lines.

#include <cstdio>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oggmux/oggmux_internal.h"

namespace {

std::vector<unsigned char> page_with_lacing(bool continued, std::vector<unsigned char> lacing) {
  std::vector<unsigned char> page(27, 0);
  page[0] = 'O', page[1] = 'g', page[2] = 'g', page[3] = 'S';
  page[5] = continued ? 1 : 0;
  page[26] = static_cast<unsigned char>(lacing.size());
  page.insert(page.end(), lacing.begin(), lacing.end());
  return page;
}

std::string read_all(FILE *f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  int c;
  while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
  return s;
}

}  // namespace

TEST(VariableLengthInt, EncodingsAndSizes) {
  struct row { uint64_t value; std::vector<unsigned char> bytes; };
  const std::vector<row> rows{{0, {0x80}},
                              {1, {0x81}},
                              {127, {0xFF}},
                              {128, {0x00, 0x81}},
                              {300, {0x2C, 0x82}},
                              {16383, {0x7F, 0xFF}},
                              {16384, {0x00, 0x00, 0x81}},
                              {UINT64_MAX, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}}};
  for (const row &r : rows) {
    std::vector<unsigned char> out{0x55};  // appends after what is there
    write_vl_int(out, r.value);
    std::vector<unsigned char> expected{0x55};
    expected.insert(expected.end(), r.bytes.begin(), r.bytes.end());
    EXPECT_EQ(out, expected) << r.value;
    EXPECT_EQ(bytes_required(r.value), static_cast<int>(r.bytes.size())) << r.value;
  }
}

TEST(PacketsStartingOnPage, CountsFromLacingAndContinuedFlag) {
  struct row { bool continued; std::vector<unsigned char> lacing; int starting; };
  const std::vector<row> rows{
      {false, {10}, 1},             // one whole packet
      {false, {10, 20, 30}, 3},     // three packets
      {false, {255, 10}, 1},        // one packet over two segments
      {false, {10, 255}, 2},        // second packet goes on to the next page
      {true, {255}, 0},             // only the middle of a packet
      {true, {100, 50}, 1},         // end of one, then a new one
      {true, {255, 255, 7}, 0},     // the last lacing value is not looked at
      {false, {0}, 1},              // an empty packet
      {false, {0, 0, 0}, 3},        // empty packets (encoder repeats)
  };
  for (const row &r : rows) {
    const auto page = page_with_lacing(r.continued, r.lacing);
    EXPECT_EQ(packets_starting_on_page(page), r.starting)
        << r.continued << " " << r.lacing.size();
  }
}

namespace {

// The candidates of an output with a video, an audio and Kate tracks, as the
// tracks of the list stand: `video`/`audio` false leaves the track out.
struct page_state {
  bool video = true, audio = true;
  bool video_ready = false, audio_ready = false;
  double video_time = 0, audio_time = 0;
  int kate = -1;  // the one Kate track with a page waiting, or none
  double kate_time = 0;
};

std::vector<page_candidate> candidates_of(const page_state &p) {
  std::vector<page_candidate> c;
  if (p.video) c.push_back({false, p.video_ready, p.video_time});
  if (p.audio) c.push_back({false, p.audio_ready, p.audio_time});
  c.push_back({true, p.kate >= 0, p.kate_time});
  return c;
}

enum class chosen { none, video, audio, kate };

chosen choice_for(const page_state &p, bool final) {
  const std::vector<page_candidate> c = candidates_of(p);
  const std::optional<size_t> next = choose_next_page(c, final);
  if (!next) return chosen::none;
  if (c[*next].text) return chosen::kate;
  if (p.video && *next == 0) return chosen::video;
  return chosen::audio;
}

}  // namespace

TEST(ChooseNextPage, SelectionTable) {
  using np = chosen;
  struct row {
    const char *what;
    page_state c;
    bool final;
    chosen expected;
  };
  auto make = [](bool hv, bool ha, bool vr, bool ar, int k, double v, double a, double kt) {
    page_state c;
    c.video = hv, c.audio = ha, c.video_ready = vr, c.audio_ready = ar, c.kate = k;
    c.video_time = v, c.audio_time = a, c.kate_time = kt;
    return c;
  };
  const std::vector<row> rows{
      {"video only, video waiting", make(true, false, true, false, -1, 1, 0, 0), false, np::video},
      {"video only, earlier kate", make(true, false, true, false, 0, 1, 0, 0.5), false, np::kate},
      {"video only, kate at the same time goes first", make(true, false, true, false, 0, 1, 0, 1), false, np::kate},
      {"video only, later kate", make(true, false, true, false, 0, 1, 0, 1.5), false, np::video},
      {"audio only, audio waiting", make(false, true, false, true, -1, 0, 2, 0), false, np::audio},
      {"audio only, kate not later", make(false, true, false, true, 1, 0, 2, 2), false, np::kate},
      {"equal times: video first", make(true, true, true, true, -1, 3, 3, 0), false, np::video},
      {"audio later: video first", make(true, true, true, true, -1, 3, 4, 0), false, np::video},
      {"audio earlier: audio first", make(true, true, true, true, -1, 4, 3, 0), false, np::audio},
      {"kate equal to audio about to go", make(true, true, true, true, 0, 4, 3, 3), false, np::kate},
      {"kate equal to video about to go", make(true, true, true, true, 0, 3, 3, 3), false, np::kate},
      {"kate after the earlier page", make(true, true, true, true, 0, 4, 3, 3.5), false, np::audio},
      {"only video waiting, not final: wait", make(true, true, true, false, -1, 3, 0, 0), false, np::none},
      {"only video and kate waiting, not final: wait", make(true, true, true, false, 0, 3, 0, 1), false, np::none},
      {"final: a later kate waits for the video page", make(true, true, true, false, 0, 3, 0, 9), true, np::video},
      {"final: a later kate waits for the audio page", make(true, true, false, true, 0, 0, 3, 3.5), true, np::audio},
      {"final: an earlier kate goes first", make(true, true, false, true, 0, 0, 3, 2.5), true, np::kate},
      {"final: kate alone", make(true, true, false, false, 0, 0, 0, 9), true, np::kate},
      {"final: then video", make(true, true, true, false, -1, 3, 0, 0), true, np::video},
      {"final: then audio", make(true, true, false, true, -1, 0, 3, 0), true, np::audio},
      {"final: nothing waiting", make(true, true, false, false, -1, 0, 0, 0), true, np::none},
      {"not final: nothing waiting", make(true, true, false, false, 0, 0, 0, 0), false, np::none},
  };
  for (const row &r : rows) EXPECT_EQ(choice_for(r.c, r.final), r.expected) << r.what;
}

// Of the text pages waiting the earliest goes first, the earlier track at a
// tie; one that is not waiting does not count, whatever its time.
TEST(ChooseNextPage, EarliestTextPageThenEarlierTrack) {
  std::vector<page_candidate> c{{true, false, 0.5}, {true, true, 2.0}, {true, true, 2.0}, {true, true, 3.0}};
  EXPECT_EQ(choose_next_page(c, true), 1u);
  c[3].time = 1.5;
  EXPECT_EQ(choose_next_page(c, true), 3u);
  for (page_candidate &t : c) t.ready = false;
  EXPECT_EQ(choose_next_page(c, true), std::nullopt);
}

// Any number of media tracks: none goes out before each has a page waiting,
// then the earliest (the earlier track at a tie).
TEST(ChooseNextPage, AnyNumberOfMediaTracks) {
  std::vector<page_candidate> c{{false, true, 4.0}, {false, true, 3.0}, {false, false, 1.0}, {false, true, 3.0}};
  EXPECT_EQ(choose_next_page(c, false), std::nullopt);
  EXPECT_EQ(choose_next_page(c, true), 1u);
  c[2].ready = true;
  EXPECT_EQ(choose_next_page(c, false), 2u);
  c[2].time = 3.0;
  EXPECT_EQ(choose_next_page(c, false), 1u);
}

namespace {

keyframe_index index_with(std::vector<keyframe_page> pages, std::vector<keyframe_packet> packets,
                          int64_t min_interval, int max_keypoints, uint32_t reserved) {
  keyframe_index index;
  keyframe_index_init(index, min_interval);
  for (const auto &p : pages) EXPECT_EQ(keyframe_index_add_page(index, p.offset, p.packets_starting), 0);
  for (const auto &p : packets)
    EXPECT_EQ(keyframe_index_add_packet(index, p.packet_number, p.start_time, p.start_time, 1), 0);
  index.max_keypoints = max_keypoints;
  index.reserved_bytes = reserved;
  return index;
}

}  // namespace

TEST(SelectKeypoints, FirstKeyframeBeginningOnAPageOnly) {
  // Theora: 3 headers; page 0 begins packets 3..10, page 1 packets 11..14, page 2 15..
  const auto index = index_with({{5000, 8}, {9000, 4}, {12000, 5}},
                                {{3, 0}, {7, 3000}, {11, 4000}, {15, 5000}, {16, 9000}}, 1000, 10, 1000);
  const auto s = select_keypoints(index, 1, 3);
  ASSERT_EQ(s.keypoints.size(), 2u);
  EXPECT_EQ(s.keypoints[0].offset, 5000);  // packet 3; packet 7 begins on the same page
  EXPECT_EQ(s.keypoints[0].time_ms, 0);
  EXPECT_EQ(s.keypoints[1].offset, 9000);  // packet 11 at 4000 ms
  EXPECT_EQ(s.keypoints[1].time_ms, 4000);
  // Packet 15 is only 1000 ms later (not more than the interval); packet 16 is
  // second on its page, so page 2 gives nothing.
  EXPECT_EQ(s.total_bytes, bytes_required(5000) + bytes_required(0) + bytes_required(4000) +
                               bytes_required(4000));
  EXPECT_EQ(s.fitting, 2);
}

// Opus: the first packet of a page, its keypoint time the preroll later.
TEST(SelectKeypoints, OpusKeypointsComeThePrerollAfterTheFirstPacketOnAPage) {
  const auto index = index_with({{100, 3}, {200, 2}, {300, 3}},
                                {{2, 0}, {3, 20}, {4, 40}, {5, 2500}, {6, 2520}, {7, 5000}, {8, 5020}, {9, 5040}},
                                2000, 10, 100);
  const auto s = select_keypoints(index, 1, 2, 80);
  ASSERT_EQ(s.keypoints.size(), 3u);
  EXPECT_EQ(s.keypoints[0].offset, 100);
  EXPECT_EQ(s.keypoints[0].time_ms, 80);
  EXPECT_EQ(s.keypoints[1].offset, 200);
  EXPECT_EQ(s.keypoints[1].time_ms, 2580);
  EXPECT_EQ(s.keypoints[2].offset, 300);
  EXPECT_EQ(s.keypoints[2].time_ms, 5080);
}

TEST(SelectKeypoints, VorbisUsesTheSecondPacketOnAPage) {
  // Page 0 begins only packet 3; page 1 begins 4 and 5; page 2 begins 6, 7, 8.
  const auto index = index_with({{100, 1}, {200, 2}, {300, 3}},
                                {{3, 0}, {4, 10}, {5, 20}, {6, 3000}, {7, 3010}, {8, 3020}}, 2000, 10, 100);
  const auto s = select_keypoints(index, 2, 3);
  ASSERT_EQ(s.keypoints.size(), 2u);
  EXPECT_EQ(s.keypoints[0].offset, 200);
  EXPECT_EQ(s.keypoints[0].time_ms, 20);
  EXPECT_EQ(s.keypoints[1].offset, 300);
  EXPECT_EQ(s.keypoints[1].time_ms, 3010);
}

TEST(SelectKeypoints, ReserveExactTooSmallTooLarge) {
  const std::vector<keyframe_page> pages{{1000, 1}, {300000, 1}, {700000, 1}};
  const std::vector<keyframe_packet> packets{{3, 0}, {4, 5000}, {5, 10000}};
  const auto exact_size = select_keypoints(index_with(pages, packets, 2000, 10, 0xFFFF), 1, 3).total_bytes;
  // 1000: 2 bytes, 0: 1; 299000: 3, 5000: 2; 400000: 3, 5000: 2.
  EXPECT_EQ(exact_size, 13);
  struct row { uint32_t reserved; int fitting; };
  for (const row &r : std::vector<row>{{13, 3}, {12, 2}, {8, 2}, {7, 1}, {2, 0}, {0, 0}, {100, 3}}) {
    const auto s = select_keypoints(index_with(pages, packets, 2000, 10, r.reserved), 1, 3);
    EXPECT_EQ(s.keypoints.size(), 3u);
    EXPECT_EQ(s.total_bytes, 13);
    EXPECT_EQ(s.fitting, r.fitting) << r.reserved;
  }
  // No more keypoints than the placeholder was sized for.
  EXPECT_EQ(select_keypoints(index_with(pages, packets, 2000, 2, 100), 1, 3).keypoints.size(), 2u);
  EXPECT_TRUE(select_keypoints(index_with(pages, packets, 2000, 0, 100), 1, 3).keypoints.empty());
}

TEST(SelectKeypoints, CandidatesWithoutAWrittenPageAreLeftOut) {
  const auto s = select_keypoints(index_with({{100, 1}}, {{3, 0}, {9, 9000}}, 2000, 10, 100), 1, 3);
  ASSERT_EQ(s.keypoints.size(), 1u);
  EXPECT_EQ(s.keypoints[0].offset, 100);
}

TEST(IndexPacket, PlaceholderSizeAndLayout) {
  keyframe_index index;
  keyframe_index_init(index, 2000);
  EXPECT_EQ(expected_keypoints(index, 60.0), 32);
  EXPECT_EQ(expected_keypoints(index, 61.0), 33);
  keyframe_index_init(index, 0);
  EXPECT_EQ(expected_keypoints(index, 60.0), 0);
  keyframe_index_init(index, -500);
  EXPECT_EQ(expected_keypoints(index, 60.0), 0);

  const auto packet = create_index_packet(163, 0x01020304u, 5);
  ASSERT_EQ(packet.size(), 189u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(packet.data()), 6), std::string("index\0", 6));
  EXPECT_EQ(packet[6], 0x04);
  EXPECT_EQ(packet[9], 0x01);
  EXPECT_EQ(packet[10], 5);
  for (int i = 11; i < 18; i++) EXPECT_EQ(packet[i], 0) << i;
  EXPECT_EQ(packet[18], 1000 & 0xFF);
  EXPECT_EQ(packet[19], 1000 >> 8);
  for (size_t i = 26; i < packet.size(); i++) ASSERT_EQ(packet[i], 0xFF) << i;
  EXPECT_EQ(create_index_packet(0, 1, 0).size(), 26u);
}

class PrintStats : public ::testing::Test {
 protected:
  void SetUp() override {
    oggmux_set_defaults(state);
    state.last_frontend_position = -2.0;
    oggmux_add_track(state, describe_track(ogg_codec::theora));
    oggmux_add_track(state, describe_track(ogg_codec::vorbis));
    on_terminal(200);
  }
  ogg_track &video_track(oggmux_state &) { return state.tracks[0]; }
  ogg_track &audio_track(oggmux_state &) { return state.tracks[1]; }
  // The progress meter reads a clock the test moves and a terminal of this width.
  void on_terminal(int width, bool terminal = true) {
    state.progress = progress_meter([this] { return now; }, [width] { return width; }, terminal);
    state.progress.start_pass();
  }
  std::string console(double position) {
    ::testing::internal::CaptureStderr();
    print_stats(state, position);
    return ::testing::internal::GetCapturedStderr();
  }
  oggmux_state state;
  double now = 1000.0;
};

TEST_F(PrintStats, TerminalLineShowsPositionPercentSpeedEstimate) {
  state.duration = 7200;
  now += 100;
  audio_track(state).kbps = 64, video_track(state).kbps = 300;
  audio_track(state).bytes_out = 1 << 20, video_track(state).bytes_out = 3 << 20;
  const std::string line = console(3725.5);
  EXPECT_EQ(line.rfind("\r  1:02:05.50  51% [", 0), 0u) << line;
  // 100 s for 3725.5 s of media: 37.3 times real time, 93 s left.
  EXPECT_NE(line.find("] 37x ET: 00:01:33 audio 64 video 300 kbps"), std::string::npos) << line;
  // 4 MB after 3725.5 s of 7200 s.
  EXPECT_NE(line.find(" est. size: 7.7 MB"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST_F(PrintStats, UnknownDurationShowsElapsedTimeWithoutPercent) {
  state.duration = -1.0;
  now += 3661;
  const std::string first = console(1.0);
  EXPECT_EQ(first, "\r  0:00:01.00 0.0x elapsed: 01:01:01 audio 0 video 0 kbps") << first;
  // Positions of 0 or less print nothing on the console.
  now += 1;
  EXPECT_EQ(console(0.0), "");
}

// An absurd end time makes the duration, and so the final position, huge: the
// line is still printed, without an overflowing conversion.
TEST_F(PrintStats, HugePositionsDoNotOverflow) {
  state.duration = 1e300;
  now += 1;
  const std::string line = console(1e300);
  EXPECT_EQ(line.rfind("\r  1000000000:00:00.00 100% [", 0), 0u) << line;
  EXPECT_NE(line.find("] >999x elapsed: 00:00:01"), std::string::npos) << line;
  EXPECT_LE(line.size(), 200u);
}

// Redrawn by the wall clock, whatever the media positions do: at most twice a
// second, and the figures held back come out when the line ends.
TEST_F(PrintStats, WallClockPacesTheTerminalLine) {
  state.duration = 100;
  now += 10;
  EXPECT_NE(console(10.0), "");
  now += 0.4;
  EXPECT_EQ(console(30.0), "");
  now += 0.1;
  EXPECT_NE(console(30.5).find("0:00:30.50"), std::string::npos);
  now += 0.5;
  EXPECT_NE(console(5.0).find("0:00:05.00"), std::string::npos);  // backwards, drawn on time
  now += 0.1;
  EXPECT_EQ(console(100.0), "");
  const std::string end = state.progress.finish();
  EXPECT_EQ(end.rfind("\r  0:01:40.00 100% [", 0), 0u) << end;
  EXPECT_NE(end.find(" elapsed: 00:00:11"), std::string::npos) << end;
  EXPECT_EQ(end.back(), '\n');
}

TEST_F(PrintStats, NeverWiderThanTheTerminal) {
  state.duration = 100;
  audio_track(state).kbps = 128, video_track(state).kbps = 2000;
  video_track(state).bytes_out = 1 << 24;
  now += 10;
  for (int width : {20, 40, 72, 80, 132}) {
    on_terminal(width);
    now += 1;
    const std::string line = console(50.0);
    ASSERT_FALSE(line.empty()) << width;
    EXPECT_LE(line.size() - 1, static_cast<size_t>(width - 1)) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
}

TEST_F(PrintStats, PlainLinesWhenNotATerminal) {
  on_terminal(80, false);
  state.duration = 100;
  now += 1;
  EXPECT_EQ(console(10.0), "");  // the first line waits for something to tell
  now += 5;
  EXPECT_EQ(console(20.0), "  0:00:20.00  20% 3.3x ET: 00:00:24 audio 0 video 0 kbps\n");
  now += 1;
  EXPECT_EQ(console(25.0), "");
  EXPECT_EQ(state.progress.finish(), "  0:00:25.00  25% 3.6x ET: 00:00:21 audio 0 video 0 kbps\n");
  EXPECT_EQ(state.progress.finish(), "");
}

TEST_F(PrintStats, QuietPrintsNoProgress) {
  state.settings.quiet = true;
  state.duration = 100;
  now += 10;
  EXPECT_EQ(console(50.0), "");
  EXPECT_EQ(state.progress.finish(), "");
}

// What is not known is null: the duration of an input that does not tell it,
// the time left before an estimate means something. No position is negative.
TEST_F(PrintStats, FrontendLines) {
  FILE *frontend = std::tmpfile();
  ASSERT_NE(frontend, nullptr);
  state.frontend = frontend;
  state.duration = -1.0;
  audio_track(state).kbps = 96, video_track(state).kbps = 512;
  print_stats(state, 1.0);
  print_stats(state, 1.25);  // a quarter second later: no line
  print_stats(state, 1.75);
  state.pass = encoding_pass::analysis;
  state.duration = 10.0;
  state.last_frontend_position = -2.0;
  print_stats(state, 2.5);
  print_stats(state, 2.75);  // analysis pass: only half-second steps print
  now += 10;  // ten seconds for 3.5 s of media: 18.6 s left
  print_stats(state, 3.5);
  state.pass = encoding_pass::single;
  state.last_frontend_position = -2.0;
  print_stats(state, -0.5);
  print_stats(state, 10.0);  // the end: nothing left
  EXPECT_EQ(read_all(frontend),
            "{\"duration\": null, \"position\": 1.00, \"audio_kbps\":  96, \"video_kbps\": 512, "
            "\"remaining\": null}\n"
            "{\"duration\": null, \"position\": 1.75, \"audio_kbps\":  96, \"video_kbps\": 512, "
            "\"remaining\": null}\n"
            "{\"duration\": 10.000000, \"position\": 2.50, \"remaining\": null}\n"
            "{\"duration\": 10.000000, \"position\": 3.50, \"remaining\": 18.57}\n"
            "{\"duration\": 10.000000, \"position\": 0.00, \"audio_kbps\":  96, \"video_kbps\": 512, "
            "\"remaining\": null}\n"
            "{\"duration\": 10.000000, \"position\": 10.00, \"audio_kbps\":  96, \"video_kbps\": 512, "
            "\"remaining\": 0.00}\n");
  std::fclose(frontend);
}

TEST_F(PrintStats, AnalysisPassConsoleLine) {
  state.pass = encoding_pass::analysis;
  state.duration = 20;
  now += 5;
  EXPECT_EQ(console(10.0), "\rScanning first pass 0:00:10.00  50% [###############---------------] "
                           "2.0x ET: 00:00:05");
  now += 0.2;
  EXPECT_EQ(console(10.3), "");
}

TEST_F(PrintStats, RemainingAndSizeUnknownOrNotStarted) {
  audio_track(state).bytes_out = 1000;
  now += 50;
  EXPECT_EQ(remaining_seconds(state, 5), std::nullopt);  // no duration
  EXPECT_EQ(estimated_size_mb(state, 5), 0);
  state.duration = 10;
  EXPECT_EQ(remaining_seconds(state, 0), std::nullopt);  // nothing done yet
  EXPECT_EQ(estimated_size_mb(state, 0), 0);
  EXPECT_DOUBLE_EQ(estimated_size_mb(state, 5), 2000.0 / 1024 / 1024);
  EXPECT_EQ(remaining_seconds(state, 12), 0.0);  // past the end
  EXPECT_EQ(remaining_seconds(state, 5), 50.0);  // 50 s for half of it
}

// The size to expect: the header bytes as they are, the media bytes of the
// pages written scaled to the duration. With segment workers the media done
// runs ahead of the pages written; the size goes by the pages.
TEST_F(PrintStats, EstimatedSizeGoesByThePagesWritten) {
  state.duration = 100;
  state.header_bytes = 4096;
  video_track(state).bytes_out = 9 << 20;
  audio_track(state).bytes_out = 1 << 20;
  EXPECT_DOUBLE_EQ(estimated_size_mb(state, 50), 4096.0 / 1024 / 1024 + 20);
  video_track(state).time = audio_track(state).time = 50;
  now += 10;
  ::testing::internal::CaptureStderr();
  oggmux_report_media_done(state, 99);  // encoded far ahead of the pages
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find(" 99% "), std::string::npos) << line;
  EXPECT_NE(line.find("est. size: 20.0 MB"), std::string::npos) << line;
}

TEST(MuxState, ConfigureHandsOverEverySetting) {
  mux_settings settings;
  settings.with_skeleton = false;
  settings.with_seek_index = true;
  settings.skeleton = skeleton_version::v3;
  settings.index_interval = 500;
  settings.index_reserve = {11, 22, 33};
  settings.quiet = true;
  settings.first_serial = 4000000000u;
  oggmux_state state;
  oggmux_set_defaults(state);
  oggmux_configure(state, settings);
  EXPECT_FALSE(state.settings.with_skeleton);
  EXPECT_TRUE(state.settings.with_seek_index);
  EXPECT_EQ(state.settings.skeleton, skeleton_version::v3);
  EXPECT_EQ(state.settings.index_interval, 500);
  EXPECT_EQ(state.settings.index_reserve[codec_index(ogg_codec::theora)], 11);
  EXPECT_EQ(state.settings.index_reserve[codec_index(ogg_codec::vorbis)], 22);
  EXPECT_EQ(state.settings.index_reserve[codec_index(ogg_codec::kate)], 33);
  EXPECT_TRUE(state.settings.quiet);
  // What is in effect starts as asked.
  EXPECT_TRUE(state.index_in_effect);
  state.serials.begin_output();
  EXPECT_EQ(static_cast<uint32_t>(state.serials.next()), 4000000000u);

  // What becomes known later.
  FILE *output = std::tmpfile();
  ASSERT_NE(output, nullptr);
  oggmux_use_output(state, output, "out.ogv");
  oggmux_start_pass(state, encoding_pass::final_pass);
  oggmux_set_input_size(state, 1234);
  oggmux_set_duration(state, 2.5);
  EXPECT_EQ(state.output_file, output);
  EXPECT_EQ(state.output_name, "out.ogv");
  EXPECT_EQ(state.pass, encoding_pass::final_pass);
  EXPECT_EQ(state.input_size, 1234);
  EXPECT_EQ(state.duration, 2.5);
  EXPECT_EQ(oggmux_release_output(state), output);
  EXPECT_EQ(state.output_file, nullptr);
  std::fclose(output);
}

TEST(MuxState, DefaultsAndTracksFromDescriptions) {
  oggmux_state state;
  state.settings.with_skeleton = false, state.settings.index_interval = 5, state.duration = 3,
  state.settings.quiet = true;
  oggmux_set_defaults(state);
  EXPECT_EQ(state.output_seekable, MAYBE_SEEKABLE);
  EXPECT_TRUE(state.settings.with_skeleton);
  EXPECT_FALSE(state.settings.with_seek_index);
  EXPECT_FALSE(state.settings.without_seek_index);
  // Skeleton 4.0 by default, which has an index unless the output cannot take one.
  EXPECT_EQ(state.settings.skeleton, skeleton_version::v4);
  EXPECT_TRUE(state.index_in_effect);
  EXPECT_EQ(state.settings.index_interval, 2000);
  for (int reserve : state.settings.index_reserve) EXPECT_EQ(reserve, -1);
  EXPECT_FALSE(state.settings.quiet);
  EXPECT_EQ(state.duration, -1.0);

  // Tracks in the order added, any number of each kind; a pass starts with none.
  for (ogg_codec codec : {ogg_codec::kate, ogg_codec::vorbis, ogg_codec::kate, ogg_codec::vorbis})
    oggmux_add_track(state, describe_track(codec));
  ASSERT_EQ(oggmux_track_count(state), 4u);
  for (size_t i = 0; i < 4; i++) {
    const ogg_track &track = oggmux_track(state, track_id{i});
    EXPECT_EQ(track.description.codec, i % 2 ? ogg_codec::vorbis : ogg_codec::kate);
    EXPECT_FALSE(track.page_ready);
    EXPECT_TRUE(track.page.empty());
    EXPECT_EQ(track.time, 0.0);
    EXPECT_EQ(track.last_span_end, -1);
    EXPECT_EQ(track.next_packetno, 0);
  }
  EXPECT_TRUE(oggmux_has_track_of(state, media_kind::audio));
  EXPECT_FALSE(oggmux_has_track_of(state, media_kind::video));
  oggmux_start_pass(state, encoding_pass::single);
  EXPECT_EQ(oggmux_track_count(state), 0u);
}

// What the codec's row gives every track of it.
TEST(MuxState, DescriptionsFromTheCodecTable) {
  const track_description theora = describe_track(ogg_codec::theora);
  EXPECT_EQ(theora.preroll, 0u);
  EXPECT_EQ(theora.keypoint_rank, 1);
  EXPECT_TRUE(theora.language.empty());
  const track_description vorbis = describe_track(ogg_codec::vorbis);
  EXPECT_EQ(vorbis.preroll, 2u);
  EXPECT_EQ(vorbis.keypoint_rank, 2);
  // The bones' Content-Type: Kate's name changed with Skeleton 4.0.
  EXPECT_STREQ(fisbone_content_type(codec_row_of(ogg_codec::theora), 4), "video/theora");
  EXPECT_STREQ(fisbone_content_type(codec_row_of(ogg_codec::theora), 3), "video/theora");
  EXPECT_STREQ(fisbone_content_type(codec_row_of(ogg_codec::vorbis), 4), "audio/vorbis");
  EXPECT_STREQ(fisbone_content_type(codec_row_of(ogg_codec::kate), 4), "application/kate");
  EXPECT_STREQ(fisbone_content_type(codec_row_of(ogg_codec::kate), 3), "application/x-kate");
  EXPECT_EQ(codec_row_named("kate"), &codec_row_of(ogg_codec::kate));
  const track_description opus = describe_track(ogg_codec::opus);
  EXPECT_STREQ(fisbone_content_type(codec_row_of(ogg_codec::opus), 4), "audio/opus");
  EXPECT_STREQ(fisbone_content_type(codec_row_of(ogg_codec::opus), 3), "audio/opus");
  EXPECT_EQ(opus.preroll, 3840u);
  EXPECT_EQ(opus.keypoint_rank, 1);
  EXPECT_EQ(codec_row_named("opus"), &codec_row_of(ogg_codec::opus));
  EXPECT_EQ(codec_row_named("flac"), nullptr);
}
