// Packet intake: two-pass statistics, the analysis pass, short writes of data
// pages and the times recorded for keypoints.

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "fatal_message.h"
#include "mux_harness.h"
#include "ogg_reader.h"
#include "test_env.h"

namespace {

// Frees the encoders a fatal error left in a state the test owns (the program's
// own state lives until the process ends); the output stays with the test.
void release_after_fatal_error(oggmux_state &state) {
  oggmux_release_output(state);
  oggmux_close(state);
}

long file_size(FILE *f) {
  const long here = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return size;
}

mux_options first_pass(FILE *stats, two_pass_mode two_pass) {
  mux_options o;
  o.pass = encoding_pass::analysis;
  o.two_pass = two_pass;
  o.twopass_file = stats;
  o.video_bitrate = 300000;
  o.frames = 60;
  return o;
}

struct first_pass_result {
  long header_size = 0;
  long block_size = 0;
  std::vector<unsigned char> header;
};

// Runs the analysis pass picture by picture, checking the statistics file as it grows.
first_pass_result run_first_pass(oggmux_state &state, const mux_options &o) {
  first_pass_result r;
  ::testing::internal::CaptureStderr();
  mux_begin(state, o, nullptr);
  r.header_size = std::ftell(o.twopass_file);
  r.header = file_bytes(o.twopass_file);
  for (int f = 0; f < o.frames; f++) {
    const bool last = f == o.frames - 1;
    mux_add_picture(state, mux_picture(o, f), last);
    oggmux_set_track_time(state, video_track_id(), (f + 1.0) / 25);
    oggmux_flush(state, last);
    const long size = file_size(o.twopass_file);
    if (f == 0) r.block_size = size - r.header_size;
    EXPECT_EQ(size, r.header_size + (f + 1) * r.block_size) << f;
  }
  // No packet is kept: the analysis pass never writes a page; they are counted.
  EXPECT_EQ(video_track(state).stream.state.body_fill, 0);
  EXPECT_EQ(video_track(state).stream.state.lacing_fill, 0);
  EXPECT_GE(video_track(state).packets_pending, o.frames);
  oggmux_close(state);
  ::testing::internal::GetCapturedStderr();
  return r;
}

}  // namespace

TEST(TwoPass, StatisticsFileLayoutAndSecondPassInOneRun) {
  FILE *stats = std::tmpfile();
  ASSERT_NE(stats, nullptr);
  oggmux_state state;
  const mux_options pass1 = first_pass(stats, two_pass_mode::both);
  const first_pass_result r = run_first_pass(state, pass1);
  ASSERT_GT(r.header_size, 0);
  ASSERT_GT(r.block_size, 0);
  // The summary went over the header at offset 0; per-frame blocks follow.
  EXPECT_EQ(std::ftell(stats), r.header_size);
  const auto after = file_bytes(stats);
  ASSERT_EQ(after.size(), static_cast<size_t>(r.header_size + pass1.frames * r.block_size));
  EXPECT_EQ(std::memcmp(after.data(), r.header.data(), 4), 0);  // same magic
  EXPECT_NE(std::vector<unsigned char>(after.begin(), after.begin() + r.header_size), r.header);
  const int pending_after_analysis = video_track(state).packets_pending;

  mux_options pass2 = pass1;
  pass2.pass = encoding_pass::final_pass;
  const std::string path = test_dir() + "/twopass.ogv";
  FILE *out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ::testing::internal::CaptureStderr();
  mux_begin(state, pass2, out);
  EXPECT_EQ(video_track(state).packets_pending, pending_after_analysis);
  mux_encode(state, pass2);
  mux_finish(state, pass2);
  ::testing::internal::GetCapturedStderr();
  // Pass 2 read the statistics back to their end.
  EXPECT_EQ(std::ftell(stats), static_cast<long>(after.size()));
  std::fclose(stats);
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok) << file.error;
  std::string report;
  EXPECT_TRUE(oggz_validate(path, &report)) << report;
  EXPECT_EQ(ffprobe_count_frames(path), pass2.frames);
}

TEST(TwoPass, SecondPassAloneReadsANamedStatisticsFile) {
  const std::string dir = test_dir();
  FILE *stats = std::fopen((dir + "/stats.log").c_str(), "w+b");
  ASSERT_NE(stats, nullptr);
  {
    oggmux_state state;
    run_first_pass(state, first_pass(stats, two_pass_mode::first_pass_only));
  }
  std::fclose(stats);
  stats = std::fopen((dir + "/stats.log").c_str(), "rb");
  mux_options pass2 = first_pass(stats, two_pass_mode::second_pass_only);
  pass2.pass = encoding_pass::final_pass;
  oggmux_state state;
  ::testing::internal::CaptureStderr();
  mux_to_file(pass2, dir + "/second.ogv");
  ::testing::internal::GetCapturedStderr();
  std::fclose(stats);
  EXPECT_EQ(ffprobe_count_frames(dir + "/second.ogv"), pass2.frames);
}

TEST(TwoPassDeathTest, TruncatedStatisticsFileEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = test_dir();
  FILE *stats = std::fopen((dir + "/stats.log").c_str(), "w+b");
  ASSERT_NE(stats, nullptr);
  first_pass_result r;
  {
    oggmux_state state;
    r = run_first_pass(state, first_pass(stats, two_pass_mode::first_pass_only));
  }
  auto bytes = file_bytes(stats);
  std::fclose(stats);
  bytes.resize(static_cast<size_t>(r.header_size + 20 * r.block_size + r.block_size / 2));
  write_file(dir + "/short.log", std::string(bytes.begin(), bytes.end()));
  FILE *in = std::fopen((dir + "/short.log").c_str(), "rb");
  FILE *out = std::fopen((dir + "/never.ogv").c_str(), "wb");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  mux_options pass2 = first_pass(in, two_pass_mode::second_pass_only);
  pass2.pass = encoding_pass::final_pass;
  oggmux_state state;
  EXPECT_EQ(fatal_message_of([&] {
              mux_begin(state, pass2, out);
              mux_encode(state, pass2);
            }),
            "Could not read frame data from two-pass data file!\n");
  release_after_fatal_error(state);
  std::fclose(out);
  std::fclose(in);
}

namespace {

struct failing_sink {
  bool failing = false;
  size_t written = 0;
};

ssize_t sink_write(void *cookie, const char *, size_t size) {
  auto *sink = static_cast<failing_sink *>(cookie);
  if (sink->failing) {
    errno = ENOSPC;
    return -1;
  }
  sink->written += size;
  return static_cast<ssize_t>(size);
}

}  // namespace

// Nothing more can be written after a failed write: the first one ends the run
// with a message that names the output and the cause.
TEST(DataPages, FirstFailedWriteIsFatalAndNamesTheCause) {
  failing_sink sink;
  cookie_io_functions_t io{};
  io.write = sink_write;
  FILE *out = fopencookie(&sink, "w", io);
  ASSERT_NE(out, nullptr);
  setvbuf(out, nullptr, _IONBF, 0);
  mux_options o;
  o.kate_streams = 1;
  o.output_name = "out.ogv";
  oggmux_state state;
  mux_begin(state, o, out);
  const size_t header_bytes = sink.written;
  EXPECT_GT(header_bytes, 0u);
  sink.failing = true;
  ::testing::internal::CaptureStderr();
  const std::string message = fatal_message_of([&] {
    mux_encode(state, o);
    mux_finish(state, o);
  });
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(message, "\nError writing output file `out.ogv': No space left on device\n");
  EXPECT_EQ(sink.written, header_bytes);
  EXPECT_EQ(video_track(state).bytes_out + audio_track(state).bytes_out, 0);
  release_after_fatal_error(state);
  std::fclose(out);
}

TEST(Intake, EndOfAudioOnAnEmptyBlockDrainsTheStream) {
  mux_options o;
  o.video = false;
  o.audio_ends_with_empty_block = true;
  const std::string path = test_dir() + "/audio.oga";
  ::testing::internal::CaptureStderr();
  mux_to_file(o, path);
  ::testing::internal::GetCapturedStderr();
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok);
  EXPECT_TRUE(file.pages.back().eos());
  EXPECT_EQ(ffprobe_count_audio_samples(path), 4 * 44100);
}

// A stop ends the sound at a sample: the packet that reaches it ends the
// stream there (its last samples cut off by its granule position) and later
// ones are dropped, so that the decoders give exactly that many samples; a
// cut before what is in the stream already ends it where the stream stands.
TEST(Intake, SoundEndsAtTheStopSample) {
  struct cut_case {
    int64_t end;       // where the stop ends the sound
    int64_t decoded;   // what ffmpeg decodes (-1: no less than end, the stream's last granule)
  };
  constexpr int RATE = 44100, BLOCK = 1024, BLOCKS = 44;  // just over a second
  for (const cut_case c : {cut_case{BLOCKS * BLOCK - 300, BLOCKS * BLOCK - 300}, cut_case{9000, -1}}) {
    SCOPED_TRACE(c.end);
    mux_options o;
    o.video = false;
    o.channels = 1;
    const std::string path = test_dir() + "/cut.oga";
    FILE *out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    oggmux_state state;
    ::testing::internal::CaptureStderr();
    mux_begin(state, o, out);
    std::vector<int16_t> block(BLOCK);
    for (int b = 0; b < BLOCKS; b++) {
      for (int i = 0; i < BLOCK; i++)
        block[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * (b * BLOCK + i) / RATE));
      mux_add_sound(state, block.data(), BLOCK, false);
      oggmux_flush(state, false);
    }
    oggmux_end_track_at(state, audio_track_id(), c.end);
    mux_add_sound(state, nullptr, 0, true);
    oggmux_flush(state, true);
    oggmux_close(state);
    ::testing::internal::GetCapturedStderr();
    std::string report;
    EXPECT_TRUE(oggz_validate(path, &report)) << report;
    const ogg_file file = read_ogg_file(path);
    ASSERT_TRUE(file.ok) << file.error;
    const auto &sound = file.packets.at(serial_of(file, "vorbis"));
    int64_t previous = 0;
    for (const ogg_packet_view &p : sound) {
      if (p.granulepos < 0) continue;
      EXPECT_GE(p.granulepos, previous);
      previous = p.granulepos;
    }
    EXPECT_TRUE(file.pages.back().eos());
    const long long decoded = ffprobe_count_audio_samples(path);
    if (c.decoded >= 0) EXPECT_EQ(decoded, c.decoded);
    else EXPECT_EQ(decoded, previous);
    EXPECT_GE(decoded, c.end);
    EXPECT_LT(decoded, BLOCKS * BLOCK);
  }
}

TEST(Intake, KeypointTimesOfTheoraAndKatePackets) {
  mux_options o;
  o.seek_index = true;
  o.audio = false;
  o.kate_streams = 1;
  o.fps_numerator = 30000;
  o.fps_denominator = 1001;
  o.duration = 10;
  const std::string path = test_dir() + "/times.ogv";
  FILE *out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  oggmux_state state;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  mux_begin(state, o, out);
  ASSERT_TRUE(state.index_in_effect);
  mux_add_picture(state, mux_picture(o, 0), false);
  EXPECT_EQ(video_track(state).index.start_time, 0);
  EXPECT_EQ(video_track(state).index.end_time, 33);
  mux_add_picture(state, mux_picture(o, 1), false);
  EXPECT_EQ(video_track(state).index.end_time, 66);
  ASSERT_EQ(video_track(state).index.packet_num, 1);  // only the keyframe is a candidate
  EXPECT_EQ(video_track(state).index.packets[0].packet_number, 3);

  const ogg_track &kate = kate_track(state, 0);
  EXPECT_TRUE(mux_add_text(state, 0, 2.0004, 2.0006, "one"));
  ASSERT_EQ(kate.index.packet_num, 1);
  EXPECT_EQ(kate.index.packets[0].start_time, 2000);  // the first starts at its own start
  EXPECT_EQ(kate.last_span_end, 2001);
  // Text libkate refuses (not UTF-8) is dropped with a message and changes nothing.
  const int64_t packetno = kate.next_packetno;
  EXPECT_FALSE(mux_add_text(state, 0, 3.0, 3.5, "\xff\xfe"));
  EXPECT_EQ(kate.next_packetno, packetno);
  EXPECT_EQ(kate.index.packet_num, 1);
  EXPECT_EQ(kate.last_span_end, 2001);
  EXPECT_TRUE(mux_add_text(state, 0, 4.0, 4.5, "two"));
  ASSERT_EQ(kate.index.packet_num, 2);
  EXPECT_EQ(kate.index.packets[1].start_time, 2001);  // from the previous event's end
  EXPECT_EQ(kate.index.packets[1].packet_number, packetno);  // numbered after the headers and "one"
  EXPECT_EQ(kate.last_span_end, 4500);
  mux_end_text(state, 0, 5.0);
  EXPECT_EQ(kate.index.packets[2].start_time, 4500);
  EXPECT_EQ(kate.last_span_end, 5000);
  mux_add_picture(state, mux_picture(o, 2), true);
  oggmux_flush(state, true);
  write_seek_index(state);
  oggmux_close(state);
  ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Failed to encode kate data packet (3.000000 --> 3.500000, [\xff\xfe]): "),
            std::string::npos) << err;
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok) << file.error;
  std::string report;
  EXPECT_TRUE(oggz_validate(path, &report)) << report;
}

TEST(DataPages, PagesEndingNoFrameKeepTheTrackTimeAndRatesStaySane) {
  mux_options o;
  o.audio = false;
  o.noisy_pictures = true;
  o.width = 320;
  o.height = 240;
  o.frames = 12;
  const std::string path = test_dir() + "/noise.ogv";
  FILE *out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  oggmux_state state;
  ::testing::internal::CaptureStderr();
  mux_begin(state, o, out);
  double previous_time = 0;
  for (int f = 0; f < o.frames; f++) {
    mux_add_picture(state, mux_picture(o, f), f == o.frames - 1);
    oggmux_flush(state, f == o.frames - 1);
    EXPECT_GE(video_track(state).time, previous_time);
    EXPECT_GE(video_track(state).kbps, 0);
    EXPECT_LT(video_track(state).kbps, 1000000);
    previous_time = video_track(state).time;
  }
  EXPECT_DOUBLE_EQ(video_track(state).time, 12 / 25.0);
  mux_finish(state, o);
  ::testing::internal::GetCapturedStderr();
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok) << file.error;
  int pages_ending_no_packet = 0;
  for (const auto &page : file.pages) pages_ending_no_packet += page.granulepos == -1;
  EXPECT_GT(pages_ending_no_packet, 0);  // the case this test is about did occur
  EXPECT_EQ(ffprobe_count_frames(path), o.frames);
}

TEST(Intake, VorbisKeypointsStartWhereThePreviousPacketEnds) {
  mux_options o;
  o.video = false;
  o.seek_index = true;
  o.frames = 75;
  const std::string path = test_dir() + "/audio_times.oga";
  FILE *out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  oggmux_state state;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  mux_begin(state, o, out);
  ASSERT_TRUE(state.index_in_effect);
  mux_encode(state, o);
  mux_finish(state, o);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  const std::vector<keyframe_packet> recorded = audio_track(state).index.packets;

  // Block sizes of the packets as written, told by libvorbis from the headers.
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok) << file.error;
  const auto &packets = file.packets.at(serial_of(file, "vorbis"));
  ASSERT_GT(packets.size(), 10u);
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_info_init(&vi);
  vorbis_comment_init(&vc);
  std::vector<ogg_packet> ops(packets.size());
  for (size_t i = 0; i < packets.size(); i++) {
    ops[i].packet = const_cast<unsigned char *>(packets[i].data.data());
    ops[i].bytes = static_cast<long>(packets[i].data.size());
    ops[i].b_o_s = i == 0;
    ops[i].packetno = static_cast<ogg_int64_t>(i);
    if (i < 3) ASSERT_EQ(vorbis_synthesis_headerin(&vi, &vc, &ops[i]), 0) << i;
  }
  const size_t data_packets = packets.size() - 3;
  std::vector<int64_t> block(data_packets), granule(data_packets, -1);
  for (size_t k = 0; k < data_packets; k++) block[k] = vorbis_packet_blocksize(&vi, &ops[k + 3]);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);

  // Granule positions of every packet but the last (whose position is cut to the
  // end of the samples), from the first one the pages tell.
  size_t known = data_packets;
  for (size_t k = 0; k + 1 < data_packets && known == data_packets; k++)
    if (packets[k + 3].granulepos >= 0) known = k;
  ASSERT_LT(known, data_packets);
  granule[known] = packets[known + 3].granulepos;
  for (size_t k = known; k > 0; k--) granule[k - 1] = granule[k] - (block[k - 1] / 4 + block[k] / 4);
  for (size_t k = known + 1; k + 1 < data_packets; k++)
    granule[k] = granule[k - 1] + block[k - 1] / 4 + block[k] / 4;
  for (size_t k = 0; k + 1 < data_packets; k++)
    if (packets[k + 3].granulepos >= 0) EXPECT_EQ(packets[k + 3].granulepos, granule[k]) << k;

  // Every packet is a candidate. The first starts at its own granule position;
  // each later one where the previous one ended.
  ASSERT_EQ(recorded.size(), data_packets);
  for (size_t k = 0; k + 1 < data_packets; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(recorded[k].packet_number, static_cast<int32_t>(k + 3));
    const int64_t starts_at = k == 0 ? granule[0] : granule[k - 1];
    EXPECT_EQ(recorded[k].start_time, starts_at * 1000 / o.sample_rate);
  }
}

TEST(DataPages, MoreThan22WaitingPacketsForceThePageOut) {
  mux_options o;
  o.audio = false;
  o.still_pictures = true;
  o.keyint = 256;
  o.frames = 100;
  const std::string path = test_dir() + "/small_packets.ogv";
  ::testing::internal::CaptureStderr();
  mux_to_file(o, path);
  ::testing::internal::GetCapturedStderr();
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok) << file.error;
  const uint32_t theora = serial_of(file, "theora");
  std::vector<int> completed;  // packets ending on each data page
  for (const auto &page : file.pages) {
    if (page.serial != theora || page.granulepos == 0) continue;
    completed.push_back(static_cast<int>(
        std::count_if(page.lacing.begin(), page.lacing.end(), [](uint8_t v) { return v < 255; })));
  }
  ASSERT_GE(completed.size(), 4u);
  // libogg alone would gather these small packets into pages of 4 kB; once 23
  // wait, the page goes out.
  for (size_t i = 0; i + 1 < completed.size(); i++) EXPECT_EQ(completed[i], 23) << i;
  EXPECT_LE(completed.back(), 23);
  EXPECT_EQ(file.packets.at(theora).size(), 3u + o.frames);  // a still picture is an empty packet
}
