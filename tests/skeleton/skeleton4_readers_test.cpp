// Files with a Skeleton 4.0 track made of the builders' packets, read by
// GStreamer, ffmpeg and the oggz tools. The file is a conversion of the
// program with a 3.3 index whose Skeleton track is written again as 4.0: the
// head, bones with message headers, and index packets of keypoints thinned
// from the 3.3 index's, every other page as it was.

#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kate_track.h"
#include "ogg_reader.h"
#include "skeleton/keypoint_density.h"
#include "skeleton/skeleton_bone.h"
#include "skeleton/skeleton_head.h"
#include "skeleton/skeleton_index.h"
#include "skeleton/track_roles.h"
#include "skeleton_reader.h"
#include "test_env.h"

namespace {

using bytes = std::vector<unsigned char>;

// A conversion with a keypoint candidate at every keyframe (every 12 frames)
// and for every page of sound and text; made once per build tree, as the
// fixtures are.
std::string converted_with_index() {
  const std::string dir = std::string(TEST_WORK_DIR) + "/fixtures";
  const std::string target = dir + "/skeleton4_base.ogv";
  if (std::filesystem::exists(target)) return target;
  const std::string input = make_fixture(
      "skeleton4_input.mkv",
      {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
       "sine=frequency=300:sample_rate=44100", "-t", "20", "-c:v", "mpeg4", "-q:v", "2", "-c:a",
       "pcm_s16le"});
  const std::string own = dir + "/" + std::to_string(getpid()) + ".tmp.skeleton4_base";
  write_file(own + ".srt", "1\n00:00:01,000 --> 00:00:03,000\nOne\n\n"
                           "2\n00:00:09,000 --> 00:00:12,500\nTwo\n\n"
                           "3\n00:00:17,000 --> 00:00:19,000\nThree\n\n");
  const run_result r = run_program({"--serial", "100", "--skeleton-version", "3", "--seek-index", "--index-interval", "1",
                                    "-K", "12", "--subtitles", own + ".srt",
                                    "--subtitles-language", "en", "-o", own + ".ogv", input});
  EXPECT_EQ(r.status, 0) << r.err;
  // Renamed into place whole: test programs running at once never read half a file.
  std::filesystem::rename(own + ".ogv", target);
  std::filesystem::remove(own + ".srt");
  return target;
}

// The pages of one Skeleton stream as libogg cuts them: each group of packets
// flushed onto pages of its own.
class skeleton_pager {
 public:
  explicit skeleton_pager(uint32_t serial) { ogg_stream_init(&stream_, static_cast<int>(serial)); }
  ~skeleton_pager() { ogg_stream_clear(&stream_); }
  skeleton_pager(const skeleton_pager &) = delete;
  skeleton_pager &operator=(const skeleton_pager &) = delete;

  bytes pages_of(const std::vector<bytes> &packets, bool end_of_stream = false) {
    for (const bytes &data : packets) {
      ogg_packet packet{};
      packet.packet = const_cast<unsigned char *>(data.data());
      packet.bytes = static_cast<long>(data.size());
      packet.b_o_s = packetno_ == 0;
      packet.e_o_s = end_of_stream;
      packet.packetno = packetno_++;
      ogg_stream_packetin(&stream_, &packet);
    }
    bytes out;
    ogg_page page;
    while (ogg_stream_flush(&stream_, &page) > 0) {
      out.insert(out.end(), page.header, page.header + page.header_len);
      out.insert(out.end(), page.body, page.body + page.body_len);
    }
    return out;
  }

 private:
  ogg_stream_state stream_;
  ogg_int64_t packetno_ = 0;
};

struct track_plan {
  uint32_t serial;
  std::string kind;
  fisbone_fields bone;
  skeleton_track description;
  std::vector<skeleton_keypoint> candidates;  // offsets in the file being rewritten
  index4_fields index;
};

int64_t granule_time_ms(const fisbone_view &bone, int64_t granulepos) {
  const int64_t shift = bone.granule_shift;
  const int64_t units = (granulepos >> shift) + (granulepos & ((int64_t{1} << shift) - 1));
  return units * 1000 * static_cast<int64_t>(bone.rate_denominator) /
         static_cast<int64_t>(bone.rate_numerator);
}

skeleton_track description_of(const std::string &kind) {
  skeleton_track t;
  if (kind == "theora") {
    t.kind = content_kind::video;
    t.content_type = "video/theora";
  } else if (kind == "vorbis") {
    t.kind = content_kind::audio;
    t.content_type = "audio/vorbis";
    t.language = "fr";
  } else {
    t.kind = content_kind::text;
    t.content_type = "application/kate";
    t.language = "en";
    t.title = "English";
  }
  return t;
}

struct rewrite {
  bytes file;
  uint64_t content_offset = 0;
  std::vector<track_plan> tracks;
  std::map<uint32_t, std::vector<skeleton_keypoint>> keypoints;
};

struct layout {
  std::vector<const ogg_page_view *> bos, other_headers, data;
  uint32_t skeleton = 0;
  int64_t old_content_offset = 0;
};

layout layout_of(const ogg_file &in) {
  layout l;
  bool in_headers = true;
  for (const auto &[serial, packets] : in.packets)
    if (ogg_stream_kind(in, serial) == "skeleton") l.skeleton = serial;
  for (const ogg_page_view &page : in.pages) {
    if (!in_headers) {
      l.data.push_back(&page);
    } else if (page.serial == l.skeleton) {
      if (page.eos()) {
        in_headers = false;
        l.old_content_offset = page.offset + page.length;
      }
    } else {
      (page.bos() ? l.bos : l.other_headers).push_back(&page);
    }
  }
  return l;
}

void append_page(bytes &out, const ogg_page_view &page, const ogg_file &in) {
  out.insert(out.end(), in.bytes.begin() + page.offset, in.bytes.begin() + page.offset + page.length);
}

// The header pages of the file with the Skeleton pages in 4.0 form: the head
// first, the other streams' first pages, the bones, the other header pages,
// one index page a stream and the end of the Skeleton stream.
bytes assemble(const ogg_file &in, const layout &l, const fishead4_fields &head,
               const std::vector<track_plan> &tracks,
               const std::map<uint32_t, std::vector<skeleton_keypoint>> &keypoints) {
  skeleton_pager pager(l.skeleton);
  bytes out = pager.pages_of({fishead4_packet(head)});
  for (const ogg_page_view *page : l.bos) append_page(out, *page, in);
  std::vector<bytes> bones;
  std::vector<skeleton_track> descriptions;
  for (const track_plan &t : tracks) descriptions.push_back(t.description);
  const auto headers = skeleton_message_headers(descriptions);
  for (size_t i = 0; i < tracks.size(); i++) bones.push_back(fisbone_packet(tracks[i].bone, headers[i]));
  const bytes bone_pages = pager.pages_of(bones);
  out.insert(out.end(), bone_pages.begin(), bone_pages.end());
  for (const ogg_page_view *page : l.other_headers) append_page(out, *page, in);
  for (const track_plan &t : tracks) {
    // Room for every candidate at the most a keypoint can take: the
    // placeholder and the final index are the same size.
    const size_t size = INDEX4_HEADER_SIZE + 20 * t.candidates.size();
    const auto found = keypoints.find(t.serial);
    const std::vector<skeleton_keypoint> none;
    const bytes index_pages =
        pager.pages_of({index4_packet(t.index, found == keypoints.end() ? none : found->second, size)});
    out.insert(out.end(), index_pages.begin(), index_pages.end());
  }
  const bytes end = pager.pages_of({bytes{}}, true);
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

rewrite as_skeleton4(const ogg_file &in, fishead4_fields head) {
  const layout l = layout_of(in);
  rewrite r;
  const std::vector<fisbone_view> bones = skeleton_fisbones_of(in);
  for (const fisbone_view &bone : bones) {
    track_plan t;
    t.serial = bone.serial;
    t.kind = ogg_stream_kind(in, bone.serial);
    t.bone = {bone.serial, bone.header_packets, bone.rate_numerator, bone.rate_denominator,
              bone.base_granule, bone.preroll, bone.granule_shift};
    t.description = description_of(t.kind);
    for (const index_keypoint &k : find_skeleton_index(in, bone.serial).keypoints)
      t.candidates.push_back({static_cast<uint64_t>(k.offset), k.time_ms});
    t.index.serial = bone.serial;
    t.index.timestamp_denominator = 1000;
    t.index.first_sample_time = 0;
    const std::vector<const ogg_page_view *> pages = in.pages_of(bone.serial);
    t.index.last_sample_time = granule_time_ms(bone, pages.back()->granulepos);
    r.tracks.push_back(std::move(t));
  }
  head.segment_length = 0;
  head.content_offset = 0;
  // The header pages take as many bytes with keypoints as without them.
  const bytes placeholders = assemble(in, l, head, r.tracks, {});
  r.content_offset = placeholders.size();
  const int64_t shift = static_cast<int64_t>(r.content_offset) - l.old_content_offset;
  for (const track_plan &t : r.tracks) {
    std::vector<skeleton_keypoint> moved;
    for (const skeleton_keypoint &k : t.candidates)
      moved.push_back({static_cast<uint64_t>(static_cast<int64_t>(k.offset) + shift), k.time});
    r.keypoints[t.serial] = thin_keypoints(moved, recommended_keypoint_spacing(1000));
  }
  r.file = assemble(in, l, head, r.tracks, r.keypoints);
  EXPECT_EQ(r.file.size(), r.content_offset);
  // Then every data page unchanged.
  for (const ogg_page_view *page : l.data) append_page(r.file, *page, in);
  // As the final rewrite of a seekable output does it: the lengths into the first page.
  const size_t first_page = 28 + FISHEAD4_SIZE;
  EXPECT_TRUE(patch_fishead4_page(std::span(r.file.data(), first_page), r.file.size(),
                                  r.content_offset));
  return r;
}

// What GStreamer's Ogg demuxer says it read from the Skeleton track.
struct gst_index {
  int64_t first = -1, last = -1, denominator = 0;
  long declared = -1;
  std::vector<index_keypoint> keypoints;
};
struct gst_bone {
  std::string line;  // "start time: ... granulerate_n: ... granuleshift: ..."
};
struct gst_skeleton {
  std::string head;  // the fishead line from "skeleton fishead"
  std::map<uint32_t, gst_index> indexes;
  std::map<uint32_t, gst_bone> bones;
  std::string log;
};

std::string after(const std::string &line, const std::string &mark) {
  const size_t at = line.find(mark);
  return at == std::string::npos ? "" : line.substr(at + mark.size());
}

gst_skeleton gst_read_skeleton(const std::string &path) {
  const run_result r = run_command_with_env(
      {"gst-launch-1.0", "-q", "filesrc", "location=" + path, "!", "oggdemux", "!", "fakesink"},
      {"GST_DEBUG=oggdemux:5", "GST_DEBUG_NO_COLOR=1"});
  gst_skeleton s;
  s.log = r.err;
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
  std::istringstream lines(r.err);
  std::string line;
  uint32_t serial = 0;
  bool ignoring = false;
  while (std::getline(lines, line)) {
    std::string rest;
    if (!(rest = after(line, "skeleton fishead ")).empty() && s.head.empty()) {
      s.head = rest;
    } else if (!(rest = after(line, "got skeleton packet for stream 0x")).empty()) {
      serial = static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 16));
      ignoring = false;
    } else if (!(rest = after(line, "skeleton fisbone parsed (")).empty()) {
      if (!s.bones.count(serial)) s.bones[serial].line = rest;
    } else if (!(rest = after(line, "firstsampletime ")).empty()) {
      ignoring = s.indexes.count(serial) > 0;
      if (!ignoring) s.indexes[serial].first = std::atoll(rest.c_str());
    } else if (ignoring) {
      continue;
    } else if (!(rest = after(line, "lastsampletime ")).empty()) {
      s.indexes[serial].last = std::atoll(rest.c_str());
    } else if (!(rest = after(line, "skeleton index has ")).empty()) {
      s.indexes[serial].declared = std::atol(rest.c_str());
      s.indexes[serial].denominator = std::atoll(after(rest, "denom: ").c_str());
    } else if (!(rest = after(line, "gst_ogg_map_add_index: offset ")).empty()) {
      index_keypoint k;
      k.offset = std::atoll(rest.c_str());
      k.time_ms = std::atoll(after(rest, " time ").c_str());
      s.indexes[serial].keypoints.push_back(k);
    }
  }
  return s;
}

struct head_case {
  const char *name;
  skeleton_time presentation;
  skeleton_time base;
  const char *gst_head;     // GStreamer's words for the two times
  const char *oggz_times;   // oggz-info's
};

void PrintTo(const head_case &c, std::ostream *os) { *os << c.name; }

class Skeleton4Readers : public testing::TestWithParam<head_case> {
 protected:
  void SetUp() override {
    const ogg_file base = read_ogg_file(converted_with_index());
    ASSERT_TRUE(base.ok) << base.error;
    fishead4_fields head;
    head.presentation_time = GetParam().presentation;
    head.base_time = GetParam().base;
    rewritten_ = as_skeleton4(base, head);
    path_ = test_dir() + "/skeleton4.ogv";
    write_file(path_, std::string(rewritten_.file.begin(), rewritten_.file.end()));
    file_ = read_ogg_file(path_);
    ASSERT_TRUE(file_.ok) << file_.error;
  }
  rewrite rewritten_;
  std::string path_;
  ogg_file file_;
};

TEST_P(Skeleton4Readers, GStreamerReadsTheHeadTheBonesAndEveryKeypoint) {
  const gst_skeleton gst = gst_read_skeleton(path_);
  EXPECT_EQ(gst.head, std::string("4.0 parsed (") + GetParam().gst_head + ")") << gst.log.substr(0, 3000);
  ASSERT_EQ(rewritten_.tracks.size(), 3u);
  for (const track_plan &t : rewritten_.tracks) {
    SCOPED_TRACE(t.kind);
    ASSERT_TRUE(gst.bones.count(t.serial));
    std::ostringstream bone;
    bone << "granulerate_n: " << t.bone.granule_rate_numerator
         << " granulerate_d: " << t.bone.granule_rate_denominator
         << "  preroll: " << t.bone.preroll << " granuleshift: " << int{t.bone.granule_shift} << ")";
    EXPECT_NE(gst.bones.at(t.serial).line.find(bone.str()), std::string::npos)
        << gst.bones.at(t.serial).line;
    ASSERT_TRUE(gst.indexes.count(t.serial));
    const gst_index &read = gst.indexes.at(t.serial);
    const std::vector<skeleton_keypoint> &written = rewritten_.keypoints.at(t.serial);
    EXPECT_EQ(read.first, t.index.first_sample_time);
    EXPECT_EQ(read.last, t.index.last_sample_time);
    EXPECT_EQ(read.denominator, 1000);
    EXPECT_EQ(read.declared, static_cast<long>(written.size()));
    ASSERT_EQ(read.keypoints.size(), written.size());
    for (size_t i = 0; i < written.size(); i++) {
      EXPECT_EQ(read.keypoints[i].offset, static_cast<int64_t>(written[i].offset)) << i;
      EXPECT_EQ(read.keypoints[i].time_ms, written[i].time) << i;
    }
  }
}

// The keypoints as written are at the recommended density and each points
// at a page of its own stream; offsets beyond 16383 need three bytes, so the
// byte order of the deltas shows.
TEST_P(Skeleton4Readers, KeypointsPointAtPagesOfTheirStream) {
  std::map<int64_t, uint32_t> page_serial;
  for (const ogg_page_view &page : file_.pages) page_serial[page.offset] = page.serial;
  for (const track_plan &t : rewritten_.tracks) {
    SCOPED_TRACE(t.kind);
    const index4_view index = find_skeleton4_index(file_, t.serial);
    ASSERT_TRUE(index.found);
    ASSERT_TRUE(index.ok);
    // The three subtitles give a candidate each, all far apart.
    if (t.kind != "kate") EXPECT_LT(index.keypoints.size(), t.candidates.size());
    ASSERT_GE(index.keypoints.size(), 1u);
    for (size_t i = 0; i < index.keypoints.size(); i++) {
      const index_keypoint &k = index.keypoints[i];
      ASSERT_TRUE(page_serial.count(k.offset)) << "no page at " << k.offset;
      EXPECT_EQ(page_serial.at(k.offset), t.serial) << k.offset;
      EXPECT_GE(k.offset, static_cast<int64_t>(rewritten_.content_offset));
      if (i > 0) {
        EXPECT_GE(k.offset - index.keypoints[i - 1].offset, 65536);
        EXPECT_GE(k.time_ms - index.keypoints[i - 1].time_ms, 2000);
      }
    }
  }
}

TEST_P(Skeleton4Readers, HeadHoldsTheFileLengthAndWhereTheContentStarts) {
  const fishead_view head = expect_complete_fishead4(file_);
  ASSERT_TRUE(head.found);
  EXPECT_EQ(head.content_offset, rewritten_.content_offset);
  // The first page after the headers: the first with a granule position
  // past them, of a content stream.
  const ogg_page_view *first_data = nullptr;
  for (const ogg_page_view &page : file_.pages)
    if (page.offset == static_cast<int64_t>(head.content_offset)) first_data = &page;
  ASSERT_NE(first_data, nullptr);
  EXPECT_NE(ogg_stream_kind(file_, first_data->serial), "skeleton");
  EXPECT_GT(first_data->granulepos, 0);
}

TEST_P(Skeleton4Readers, OggzToolsReadTheVersionTimesAndHeaderFields) {
  std::string report;
  EXPECT_TRUE(oggz_validate(path_, &report)) << report;
  const run_result info = run_command({"oggz-info", "-a", path_});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Skeleton version: 4.0"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(GetParam().oggz_times), std::string::npos) << info.out;
  // oggz-info prints a tab for each "Name: value" line it finds in a bone
  // (and finds none when the lines do not end in CR LF): video 3, audio 4
  // (Language), text 5 (Language, Title).
  for (const char *fields : {"Message Header Fields:\n\t \t \t \n",
                             "Message Header Fields:\n\t \t \t \t \n",
                             "Message Header Fields:\n\t \t \t \t \t \n"})
    EXPECT_NE(info.out.find(fields), std::string::npos) << fields << "\n" << info.out;
}

TEST_P(Skeleton4Readers, FfmpegReadsAndDecodesTheFile) {
  const run_result probe = run_command(
      {"ffprobe", "-v", "warning", "-show_entries", "stream=codec_name,start_time", "-of", "csv=p=0",
       path_});
  ASSERT_EQ(probe.status, 0) << probe.err;
  // ffmpeg says when it cannot read a head ("Unknown skeleton version") or a
  // bone; it warns about Kate streams, which it has no decoder for, and about
  // the marks of Theora keyframes in this program's files either way.
  for (const char *word : {"keleton", "fisbone", "fishead"})
    EXPECT_EQ(probe.err.find(word), std::string::npos) << probe.err;
  // The Skeleton stream starts at the presentation time; the others at 0.
  std::ostringstream expected;
  expected.setf(std::ios::fixed);
  expected.precision(6);
  expected << "unknown,"
           << static_cast<double>(GetParam().presentation.numerator) /
                  static_cast<double>(GetParam().presentation.denominator)
           << "\ntheora,0.000000\nvorbis,0.000000\n";
  EXPECT_EQ(probe.out.substr(0, expected.str().size()), expected.str()) << probe.out;
  EXPECT_EQ(ffprobe_count_frames(path_), 500);
}

TEST_P(Skeleton4Readers, GStreamerPlaysTheFileToItsEnd) {
  const run_result play = run_command({"gst-launch-1.0", "-q", "filesrc", "location=" + path_, "!",
                                       "oggdemux", "name=d", "d.", "!", "queue", "!", "theoradec",
                                       "!", "fakesink", "d.", "!", "queue", "!", "vorbisdec", "!",
                                       "fakesink"});
  EXPECT_EQ(play.status, 0) << play.err;
}

INSTANTIATE_TEST_SUITE_P(
    heads, Skeleton4Readers,
    testing::Values(head_case{"at_zero", {0, 1000}, {0, 1000},
                              "basetime: 0:00:00.000000000, prestime: 0:00:00.000000000",
                              "Presentation-Time: 0.000\n\tBasetime: 0.000"},
                    head_case{"later", {3000, 1000}, {25, 25},
                              "basetime: 0:00:01.000000000, prestime: 0:00:03.000000000",
                              "Presentation-Time: 3.000\n\tBasetime: 1.000"}));

}  // namespace
