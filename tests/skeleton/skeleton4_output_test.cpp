// The program's default output: a Skeleton 4.0 track whose head holds the
// file's length, whose bones name each track's role, name and language, and
// whose index points every keypoint at a page of its stream where a keyframe
// or a sound packet begins, at that packet's time. Read back with the tests'
// own Ogg and Skeleton readers, libvorbis, ffmpeg, GStreamer and the oggz tools.

#include <gtest/gtest.h>

#include <vorbis/codec.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ogg_reader.h"
#include "skeleton_reader.h"
#include "test_env.h"

namespace {

// 20 s of busy 320x240 pictures with a keyframe every 12 frames, a tone, and
// English subtitles: large enough for several keypoints 64 KiB apart.
std::string indexed_input() {
  return make_fixture("skeleton4_output_input.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=300:sample_rate=44100", "-t", "20", "-c:v", "mpeg4",
                       "-q:v", "2", "-c:a", "pcm_s16le"});
}

std::string subtitles_file(const std::string &dir) {
  const std::string srt = dir + "/cues.srt";
  write_file(srt, "1\n00:00:01,000 --> 00:00:03,000\nOne\n\n"
                  "2\n00:00:09,000 --> 00:00:12,500\nTwo\n\n"
                  "3\n00:00:17,000 --> 00:00:19,000\nThree\n\n");
  return srt;
}

run_result convert(const std::string &dir, std::vector<std::string> options,
                   const std::string &out) {
  options.insert(options.end(), {"-K", "12", "-v", "9", "--subtitles", subtitles_file(dir),
                                 "--subtitles-language", "en", "-o", out, indexed_input()});
  return run_program(options);
}

// One conversion with the default options, shared by the tests of this
// suite that one process runs, in a folder of that process (test programs run
// side by side, one test each).
class DefaultOutput : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(std::string(TEST_WORK_DIR) + "/skeleton4_default_" + std::to_string(getpid()));
    std::filesystem::remove_all(*dir_);
    std::filesystem::create_directories(*dir_);
    path_ = new std::string(*dir_ + "/default.ogv");
    const run_result r = convert(*dir_, {}, *path_);
    ASSERT_EQ(r.status, 0) << r.err;
    messages_ = new std::string(r.out + r.err);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
    delete path_;
    delete messages_;
  }
  void SetUp() override {
    file_ = read_ogg_file(*path_);
    ASSERT_TRUE(file_.ok) << file_.error;
  }
  static std::string *dir_, *path_, *messages_;
  ogg_file file_;
};
std::string *DefaultOutput::dir_ = nullptr;
std::string *DefaultOutput::path_ = nullptr;
std::string *DefaultOutput::messages_ = nullptr;

uint32_t serial_of_kind(const ogg_file &file, const std::string &kind) {
  for (const auto &[serial, packets] : file.packets)
    if (ogg_stream_kind(file, serial) == kind) return serial;
  ADD_FAILURE() << "no " << kind << " stream";
  return 0;
}

// The index of the page that begins at the offset, or -1.
int page_at(const ogg_file &file, int64_t offset) {
  for (size_t i = 0; i < file.pages.size(); i++)
    if (file.pages[i].offset == offset) return static_cast<int>(i);
  return -1;
}

// When each data packet of a stream begins, in ms, by packet number, as a
// player decoding it counts: Theora frame n at n / rate; Vorbis packets at the
// sample the one before them ends, from libvorbis's block sizes (the first
// packet of sound gives no samples).
std::map<int64_t, int64_t> theora_packet_times(const ogg_file &file, uint32_t serial,
                                               const fisbone_view &bone) {
  std::map<int64_t, int64_t> times;
  const int64_t ms_per_tick = static_cast<int64_t>(bone.rate_denominator) * 1000;
  for (const ogg_packet_view &p : file.packets.at(serial))
    if (p.packetno >= bone.header_packets) {
      const int64_t frame = p.packetno - bone.header_packets;
      times[p.packetno] = ms_per_tick * frame / static_cast<int64_t>(bone.rate_numerator);
    }
  return times;
}

std::map<int64_t, int64_t> vorbis_packet_times(const ogg_file &file, uint32_t serial) {
  std::map<int64_t, int64_t> times;
  vorbis_info info;
  vorbis_comment comment;
  vorbis_info_init(&info);
  vorbis_comment_init(&comment);
  int64_t end = 0;
  long previous_block = -1;
  for (const ogg_packet_view &p : file.packets.at(serial)) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char *>(p.data.data());
    packet.bytes = static_cast<long>(p.data.size());
    packet.b_o_s = p.packetno == 0;
    packet.packetno = p.packetno;
    if (p.packetno < 3) {
      EXPECT_EQ(vorbis_synthesis_headerin(&info, &comment, &packet), 0);
      continue;
    }
    const long block = vorbis_packet_blocksize(&info, &packet);
    const int64_t start = end;
    if (previous_block > 0) end += previous_block / 4 + block / 4;
    previous_block = block;
    times[p.packetno] = start * 1000 / info.rate;
    // The counting agrees with the stream's own granule positions (the last
    // packet of a stream may end early: its samples are cut).
    if (p.granulepos >= 0 && &p != &file.packets.at(serial).back()) EXPECT_EQ(p.granulepos, end);
  }
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return times;
}

bool is_theora_keyframe(const ogg_packet_view &p) {
  return !p.data.empty() && !(p.data[0] & 0x80) && !(p.data[0] & 0x40);
}

TEST_F(DefaultOutput, HeadHoldsTheFileLengthAndWhereTheContentStarts) {
  const fishead_view head = expect_complete_fishead4(file_);
  ASSERT_TRUE(head.found);
  const int first_data = page_at(file_, static_cast<int64_t>(head.content_offset));
  ASSERT_GE(first_data, 0);
  // Every page before it carries headers only (the Skeleton's, each
  // stream's header packets); the page at it carries data.
  for (const auto &[serial, packets] : file_.packets) {
    if (ogg_stream_kind(file_, serial) == "skeleton") {
      EXPECT_LT(packets.back().last_page, first_data);
      continue;
    }
    const int headers = ogg_stream_kind(file_, serial) == "kate" ? 9 : 3;
    for (const ogg_packet_view &p : packets)
      EXPECT_EQ(p.packetno < headers, p.first_page < first_data) << serial << " " << p.packetno;
  }
}

TEST_F(DefaultOutput, EveryBoneHasItsRoleNameAndLanguage) {
  const std::vector<fisbone_view> bones = skeleton_fisbones_of(file_);
  ASSERT_EQ(bones.size(), 3u);
  std::map<std::string, const fisbone_view *> by_kind;
  for (const fisbone_view &bone : bones) {
    EXPECT_TRUE(bone.lines_ok) << bone.message_text;
    by_kind[ogg_stream_kind(file_, bone.serial)] = &bone;
  }
  ASSERT_EQ(by_kind.size(), 3u);
  EXPECT_EQ(header_value(*by_kind["theora"], "Content-Type"), "video/theora");
  EXPECT_EQ(header_value(*by_kind["theora"], "Role"), "video/main");
  EXPECT_EQ(header_value(*by_kind["theora"], "Name"), "video_1");
  EXPECT_EQ(header_value(*by_kind["vorbis"], "Content-Type"), "audio/vorbis");
  EXPECT_EQ(header_value(*by_kind["vorbis"], "Role"), "audio/main");
  EXPECT_EQ(header_value(*by_kind["vorbis"], "Name"), "audio_1");
  // The input names no language for its video and sound: no Language line.
  EXPECT_EQ(by_kind["vorbis"]->message_text.find("Language"), std::string::npos);
  EXPECT_EQ(header_value(*by_kind["kate"], "Content-Type"), "application/kate");
  EXPECT_EQ(header_value(*by_kind["kate"], "Role"), "text/subtitle");
  EXPECT_EQ(header_value(*by_kind["kate"], "Name"), "subtitles_en");
  EXPECT_EQ(header_value(*by_kind["kate"], "Language"), "en");
}

// The test of the brief: every keypoint of every index packet is a page of
// its stream where a keyframe (or a sound packet, or a subtitle) begins, and
// its time is that packet's.
TEST_F(DefaultOutput, EveryKeypointIsAPageWhereItsPacketBeginsAtThatTime) {
  const fishead_view head = skeleton_fishead_of(file_);
  for (const fisbone_view &bone : skeleton_fisbones_of(file_)) {
    const std::string kind = ogg_stream_kind(file_, bone.serial);
    SCOPED_TRACE(kind);
    const index4_view index = find_skeleton4_index(file_, bone.serial);
    ASSERT_TRUE(index.found);
    ASSERT_TRUE(index.ok);
    EXPECT_EQ(index.denominator, 1000);
    ASSERT_GE(index.keypoints.size(), 1u);
    if (kind != "kate") EXPECT_GE(index.keypoints.size(), 3u) << "too few keypoints to judge";
    std::map<int64_t, int64_t> times;
    if (kind == "theora") times = theora_packet_times(file_, bone.serial, bone);
    if (kind == "vorbis") times = vorbis_packet_times(file_, bone.serial);
    const std::vector<ogg_packet_view> &packets = file_.packets.at(bone.serial);
    for (size_t i = 0; i < index.keypoints.size(); i++) {
      const index_keypoint &k = index.keypoints[i];
      SCOPED_TRACE("keypoint at " + std::to_string(k.offset) + ", " + std::to_string(k.time_ms) + " ms");
      const int page = page_at(file_, k.offset);
      ASSERT_GE(page, 0) << "no page begins there";
      EXPECT_EQ(file_.pages[page].serial, bone.serial);
      EXPECT_GE(k.offset, static_cast<int64_t>(head.content_offset));
      bool packet_begins_at_that_time = false;
      for (const ogg_packet_view &p : packets) {
        if (p.first_page != page) continue;
        if (kind == "kate") packet_begins_at_that_time = true;
        if (kind == "theora" && is_theora_keyframe(p) && times.at(p.packetno) == k.time_ms)
          packet_begins_at_that_time = true;
        if (kind == "vorbis" && times.count(p.packetno) && times.at(p.packetno) == k.time_ms)
          packet_begins_at_that_time = true;
      }
      EXPECT_TRUE(packet_begins_at_that_time);
      // The recommended density: 64 KiB and 2 s apart at least.
      if (i > 0) {
        EXPECT_GE(k.offset - index.keypoints[i - 1].offset, 65536);
        EXPECT_GE(k.time_ms - index.keypoints[i - 1].time_ms, 2000);
      }
    }
  }
  const index4_view video = find_skeleton4_index(file_, serial_of_kind(file_, "theora"));
  EXPECT_EQ(video.first_sample_time, 0);
  EXPECT_EQ(video.last_sample_time, 20000);
  const index4_view text = find_skeleton4_index(file_, serial_of_kind(file_, "kate"));
  EXPECT_EQ(text.first_sample_time, 1000);
}

// An index there by default gives no advice on its size.
TEST_F(DefaultOutput, SaysNothingAboutTheIndex) {
  EXPECT_EQ(messages_->find("keyframe index"), std::string::npos) << *messages_;
}

TEST_F(DefaultOutput, IndependentReadersReadAndDecodeItToTheEnd) {
  std::string report;
  EXPECT_TRUE(oggz_validate(*path_, &report)) << report;
  const run_result info = run_command({"oggz-info", "-a", *path_});
  EXPECT_NE(info.out.find("Skeleton version: 4.0"), std::string::npos) << info.out;
  EXPECT_EQ(ffprobe_count_frames(*path_), 500);
  EXPECT_NEAR(static_cast<double>(ffprobe_count_audio_samples(*path_)), 20.0 * 44100, 2048);
  const run_result play = run_command({"gst-launch-1.0", "-q", "filesrc", "location=" + *path_, "!",
                                       "oggdemux", "name=d", "d.", "!", "queue", "!", "theoradec",
                                       "!", "fakesink", "d.", "!", "queue", "!", "vorbisdec", "!",
                                       "fakesink", "d.", "!", "queue", "!", "katedec", "!",
                                       "fakesink"});
  EXPECT_EQ(play.status, 0) << play.err;
}

// GStreamer's Ogg demuxer takes the index (it checks the segment length and
// every keypoint's page) and reads each keypoint as written.
TEST_F(DefaultOutput, GStreamerTakesTheIndex) {
  const run_result r = run_command_with_env(
      {"gst-launch-1.0", "-q", "filesrc", "location=" + *path_, "!", "oggdemux", "!", "fakesink"},
      {"GST_DEBUG=oggdemux:5", "GST_DEBUG_NO_COLOR=1"});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 3000);
  const index4_view video = find_skeleton4_index(file_, serial_of_kind(file_, "theora"));
  for (const index_keypoint &k : video.keypoints) {
    const std::string line = "gst_ogg_map_add_index: offset " + std::to_string(k.offset) + " time " +
                             std::to_string(k.time_ms);
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(r.err.find("segment length mismatch"), std::string::npos);
}

// A seek lands where it should: ffmpeg's picture at 10 s is the 251st
// picture of the whole decode.
TEST_F(DefaultOutput, FfmpegSeeksToThePictureAtItsTime) {
  const auto picture_bytes = [](const std::vector<std::string> &choose) {
    std::vector<std::string> args{"ffmpeg", "-v", "error"};
    args.insert(args.end(), choose.begin(), choose.end());
    args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    const run_result r = run_command(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), 320u * 240 * 3 / 2);
    return r.out;
  };
  const std::string sought = picture_bytes({"-ss", "10", "-i", *path_});
  const std::string counted = picture_bytes({"-i", *path_, "-vf", "select=eq(n\\,250)"});
  EXPECT_TRUE(sought == counted);
}

// The layout of a file page by page: which stream each page belongs to and
// how many packets begin on it.
std::vector<std::pair<std::string, int>> page_layout(const ogg_file &file) {
  std::map<int, int> beginning;
  for (const auto &[serial, packets] : file.packets)
    for (const ogg_packet_view &p : packets) beginning[p.first_page]++;
  std::vector<std::pair<std::string, int>> layout;
  for (size_t i = 0; i < file.pages.size(); i++)
    layout.emplace_back(ogg_stream_kind(file, file.pages[i].serial), beginning[static_cast<int>(i)]);
  return layout;
}

// --no-seek-index: the pages of the files written before 4.0 by default (3.0,
// no index), with a 4.0 head and bones.
TEST(Skeleton4Layouts, NoSeekIndexGivesTheOldDefaultLayout) {
  const std::string dir = test_dir();
  ASSERT_EQ(convert(dir, {"--serial", "7", "--no-seek-index"}, dir + "/none.ogv").status, 0);
  ASSERT_EQ(convert(dir, {"--serial", "7", "--skeleton-version", "3"}, dir + "/old.ogv").status, 0);
  const ogg_file none = read_ogg_file(dir + "/none.ogv");
  const ogg_file old = read_ogg_file(dir + "/old.ogv");
  ASSERT_TRUE(none.ok && old.ok);
  EXPECT_EQ(page_layout(none), page_layout(old));
  for (const fisbone_view &bone : skeleton_fisbones_of(none))
    EXPECT_FALSE(find_skeleton4_index(none, bone.serial).found);
  const fishead_view head = skeleton_fishead_of(none);
  EXPECT_EQ(head.major, 4);
  EXPECT_EQ(head.segment_length, none.bytes.size());
  EXPECT_EQ(skeleton_fishead_of(old).major, 3);
  EXPECT_EQ(skeleton_fishead_of(old).minor, 0);
  // 3.x bones keep Kate's old Content-Type.
  for (const fisbone_view &bone : skeleton_fisbones_of(old))
    if (ogg_stream_kind(old, bone.serial) == "kate")
      EXPECT_EQ(header_value(bone, "Content-Type"), "application/x-kate");
}

// A pipe cannot take an index: by default it simply gets none, and a head
// whose length stays unknown; asked for, the index is missed with a warning.
TEST(Skeleton4Layouts, PipeGetsNoIndexAndAWarningOnlyWhenAskedFor) {
  const std::string dir = test_dir();
  const std::string input = make_fixture(
      "skeleton4_pipe.avi", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-c:v", "mpeg4"});
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "--seek-index" : "by default");
    const std::string out = dir + (asked ? "/asked.ogv" : "/default.ogv");
    const run_result r = run_command(
        {"sh", "-c", std::string("\"$0\" ") + (asked ? "--seek-index " : "") + "-o - \"$1\" | cat > \"$2\"",
         BRINDLECASTER_BIN, input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("keyframe-seek-index") != std::string::npos, asked) << r.err;
    const ogg_file file = read_ogg_file(out);
    ASSERT_TRUE(file.ok) << file.error;
    const fishead_view head = skeleton_fishead_of(file);
    EXPECT_EQ(head.major, 4);
    EXPECT_EQ(head.segment_length, 0u);
    for (const fisbone_view &bone : skeleton_fisbones_of(file))
      EXPECT_FALSE(find_skeleton4_index(file, bone.serial).found);
  }
}

struct option_case {
  const char *name;
  std::vector<std::string> options;
  int status;
  const char *message;  // on standard error; "" for none of the kind
};

void PrintTo(const option_case &c, std::ostream *os) { *os << c.name; }

class Skeleton4Options : public testing::TestWithParam<option_case> {};

// Options that do nothing without others are said; a combination that cannot
// work ends the run; the default needs no word.
TEST_P(Skeleton4Options, SayWhatTheyDo) {
  const option_case &c = GetParam();
  const std::string input = make_fixture(
      "skeleton4_pipe.avi", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-c:v", "mpeg4"});
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-o", test_dir() + "/out.ogv", input});
  const run_result r = run_program(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (*c.message)
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  else
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Skeleton4Options,
    testing::Values(
        option_case{"no_skeleton_by_default", {"--no-skeleton"}, 0, ""},
        option_case{"no_skeleton_with_seek_index", {"--no-skeleton", "--seek-index"}, 1,
                    "ERROR: Cannot use --no-skeleton and --seek-index options together!\n"},
        option_case{"interval_without_index", {"--no-seek-index", "--index-interval", "500"}, 0,
                    "WARNING: --index-interval has no effect without a keyframe index "
                    "(--no-seek-index).\n"},
        option_case{"reserve_without_skeleton", {"--no-skeleton", "--theora-index-reserve", "100"}, 0,
                    "WARNING: --theora-index-reserve has no effect without a keyframe index "
                    "(--no-skeleton).\n"},
        option_case{"interval_with_version_3", {"--skeleton-version", "3", "--index-interval", "500"}, 0,
                    "WARNING: --index-interval has no effect without a keyframe index "
                    "(--skeleton-version 3 writes one only with --seek-index).\n"},
        option_case{"interval_with_default_index", {"--index-interval", "500"}, 0, ""},
        option_case{"version_without_skeleton", {"--no-skeleton", "--skeleton-version", "3"}, 0,
                    "WARNING: --skeleton-version has no effect with --no-skeleton.\n"},
        option_case{"later_index_option_holds", {"--no-seek-index", "--seek-index"}, 0, ""},
        option_case{"unknown_version", {"--skeleton-version", "3.3"}, 1,
                    "Invalid value `3.3' for --skeleton-version: use 4 (the default) or 3 (3.0, or "
                    "3.3 with --seek-index).\n"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
