// Whole files written through the multiplexer's interface and read back with
// the tests' own Ogg reader, oggz-validate, ffprobe and libkate's decoder.

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "mux_harness.h"
#include "ogg_reader.h"
#include "test_env.h"

namespace {

// One entry per run of consecutive header pages of one stream, named after the
// stream ("kate#1" is the second Kate stream) and its flags.
std::vector<std::string> header_page_runs(const ogg_file &file) {
  // Maps a serial number to its name, so a Kate stream gets its number once, from 0 in order of
  // first appearance, and keeps it on later pages.
  std::map<uint32_t, std::string> names;
  int kate = 0;
  std::vector<std::string> runs;
  uint32_t last_serial = 0;
  for (const auto &page : file.pages) {
    if (page.granulepos != 0) break;  // the first data page
    if (!names.count(page.serial)) {
      std::string kind = ogg_stream_kind(file, page.serial);
      if (kind == "kate") kind += "#" + std::to_string(kate++);
      names[page.serial] = kind;
    }
    std::string name = names[page.serial];
    if (page.bos()) name += ":bos";
    if (page.eos()) name += ":eos";
    // A flagged page opens a run of its own. The name is compared as well as the serial because a
    // plain page straight after the same stream's "skeleton:bos" must start a new "skeleton" run.
    if (runs.empty() || page.bos() || page.eos() || page.serial != last_serial ||
        runs.back() != name)
      runs.push_back(name);
    last_serial = page.serial;
  }
  return runs;
}

std::vector<uint8_t> fishead_of(const ogg_file &file) {
  const uint32_t serial = serial_of(file, "skeleton");
  // The head is the Skeleton stream's first packet. The file must have such a stream, or at()
  // throws.
  return file.packets.at(serial).front().data;
}

// The pointers lead into file.packets, so the file must outlive the result. The length n is passed
// separately because the magic strings end in a NUL that has to match too.
std::vector<const ogg_packet_view *> skeleton_packets_starting_with(const ogg_file &file,
                                                                   const char *magic, size_t n) {
  std::vector<const ogg_packet_view *> found;
  const uint32_t serial = serial_of(file, "skeleton");
  for (const auto &p : file.packets.at(serial))
    if (p.data.size() >= n && std::memcmp(p.data.data(), magic, n) == 0) found.push_back(&p);
  return found;
}

// Checks the file with outside tools: its structure, then its length in frames and in samples.
// Tracks that the options leave out are not counted.
void expect_valid_and_complete(const std::string &path, const mux_options &o) {
  std::string report;
  EXPECT_TRUE(oggz_validate(path, &report)) << report;
  if (o.video) {
    EXPECT_EQ(ffprobe_count_frames(path), o.frames);
  }
  if (o.audio) {
    // The same integer formula as the last tick's end in mux_encode, so the count must match to
    // the sample: 10 frames at 25 fps and 44100 Hz give 17640.
    EXPECT_EQ(ffprobe_count_audio_samples(path),
              static_cast<long long>(o.frames) * o.sample_rate * o.fps_denominator / o.fps_numerator);
  }
}

// One parameter of the HeaderOrder suite: a name for the report, the options to mux with and the
// header page runs expected from them.
struct combination {
  const char *name;
  mux_options options;
  std::vector<std::string> runs;
};

mux_options with(bool video, bool audio, int kate, bool skeleton, bool index = false) {
  mux_options o;
  o.video = video, o.audio = audio, o.kate_streams = kate, o.skeleton = skeleton, o.seek_index = index;
  return o;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// combination; without it a failure would print the raw bytes of the struct.
void PrintTo(const combination &c, std::ostream *os) { *os << c.name; }

class HeaderOrder : public ::testing::TestWithParam<combination> {};

}  // namespace

TEST_P(HeaderOrder, FixedPageOrderAndCompleteFile) {
  const combination &c = GetParam();
  const std::string path = test_dir() + "/out.ogv";
  mux_to_file(c.options, path);
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok) << file.error;
  EXPECT_EQ(header_page_runs(file), c.runs);
  expect_valid_and_complete(path, c.options);
  // Every stream ends with an end-of-stream page.
  std::set<uint32_t> ended;
  for (const auto &page : file.pages)
    if (page.eos()) ended.insert(page.serial);
  // Serials are collected in a set, so this compares streams that ended with streams present,
  // however many pages carry the flag.
  EXPECT_EQ(ended.size(), file.packets.size());
}

// The first page of a stream comes before the second page of any other, and the Skeleton stream
// ends after the codec headers. With the index, one more run of Skeleton pages stands between
// those headers and the end page. Without Skeleton the runs stop at the last codec header, as no
// other stream ends among the header pages.
INSTANTIATE_TEST_SUITE_P(
    TrackCombinations, HeaderOrder,
    ::testing::Values(
        combination{"VideoOnly", with(true, false, 0, true),
                    {"skeleton:bos", "theora:bos", "skeleton", "theora", "skeleton:eos"}},
        combination{"AudioOnly", with(false, true, 0, true),
                    {"skeleton:bos", "vorbis:bos", "skeleton", "vorbis", "skeleton:eos"}},
        combination{"VideoAndAudio", with(true, true, 0, true),
                    {"skeleton:bos", "theora:bos", "vorbis:bos", "skeleton", "theora", "vorbis",
                     "skeleton:eos"}},
        combination{"WithTwoKateTracks", with(true, true, 2, true),
                    {"skeleton:bos", "theora:bos", "vorbis:bos", "kate#0:bos", "kate#1:bos",
                     "skeleton", "theora", "vorbis", "kate#0", "kate#1", "skeleton:eos"}},
        combination{"WithoutSkeleton", with(true, true, 1, false),
                    {"theora:bos", "vorbis:bos", "kate#0:bos", "theora", "vorbis", "kate#0"}},
        combination{"AudioOnlyWithKateWithoutSkeleton", with(false, true, 1, false),
                    {"vorbis:bos", "kate#0:bos", "vorbis", "kate#0"}},
        combination{"WithIndex", with(true, true, 1, true, true),
                    {"skeleton:bos", "theora:bos", "vorbis:bos", "kate#0:bos", "skeleton",
                     "theora", "vorbis", "kate#0", "skeleton", "skeleton:eos"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SkeletonPackets, FisheadAndFisbonesByteByByte) {
  mux_options o = with(true, true, 1, true);
  // Sets the Theora granule shift expected below: granule_shift_for(32) is 5.
  o.keyint = 32;
  const std::string path = test_dir() + "/bones.ogv";
  mux_to_file(o, path);
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok) << file.error;

  // The head alone on the first page, version 3.0.
  const auto &first = file.pages.front();
  EXPECT_TRUE(first.bos());
  // A packet of 64 bytes is below 255 and so takes a single lacing value; a second one would mean
  // that another packet shares the page.
  EXPECT_EQ(first.lacing.size(), 1u);
  const auto head = fishead_of(file);
  ASSERT_EQ(head.size(), 64u);
  EXPECT_EQ(std::memcmp(head.data(), "fishead\0", 8), 0);
  EXPECT_EQ(read_le16(head, 8), 3);
  EXPECT_EQ(read_le16(head, 10), 0);
  // Two fractions follow, numerator before denominator, both 0/1000.
  EXPECT_EQ(read_le64(head, 12), 0u);
  EXPECT_EQ(read_le64(head, 20), 1000u);
  EXPECT_EQ(read_le64(head, 28), 0u);
  EXPECT_EQ(read_le64(head, 36), 1000u);
  for (size_t i = 44; i < 64; i++) EXPECT_EQ(head[i], 0) << i;

  const auto bones = skeleton_packets_starting_with(file, "fisbone\0", 8);
  ASSERT_EQ(bones.size(), 3u);
  struct expected_bone {
    uint32_t serial;
    uint32_t headers;
    uint64_t num, den;
    uint32_t preroll;
    uint8_t shift;
    std::string message;
  };
  const uint32_t kate_serial = serial_of(file, "kate");
  // Counted from the file itself, by the top bit that marks a Kate header packet, so the test does
  // not fix how many headers libkate writes. The empty check guards the read of p.data[0].
  const size_t kate_headers = std::count_if(
      file.packets.at(kate_serial).begin(), file.packets.at(kate_serial).end(),
      [](const ogg_packet_view &p) { return !p.data.empty() && (p.data[0] & 0x80); });
  // In the order the tracks were added: video, audio, text. The loop below pairs bones and rows by
  // position.
  const std::vector<expected_bone> expected{
      {serial_of(file, "theora"), 3, 25, 1, 0, 5, "Content-Type: video/theora\r\n"},
      {serial_of(file, "vorbis"), 3, 44100, 1, 2, 0, "Content-Type: audio/vorbis\r\n"},
      {kate_serial, static_cast<uint32_t>(kate_headers), 1000, 1, 0, 32,
       "Content-Type: application/x-kate\r\n"}};
  for (size_t i = 0; i < bones.size(); i++) {
    const auto &b = bones[i]->data;
    const auto &e = expected[i];
    SCOPED_TRACE(e.message);
    // The fixed part takes 52 bytes and the message fills the rest, with no terminator.
    ASSERT_EQ(b.size(), 52 + e.message.size());
    // The offset of the message is counted from this field, not from the packet's start: 8 + 44 =
    // 52.
    EXPECT_EQ(read_le32(b, 8), 44u);
    EXPECT_EQ(read_le32(b, 12), e.serial);
    EXPECT_EQ(read_le32(b, 16), e.headers);
    EXPECT_EQ(read_le64(b, 20), e.num);
    EXPECT_EQ(read_le64(b, 28), e.den);
    EXPECT_EQ(read_le64(b, 36), 0u);
    EXPECT_EQ(read_le32(b, 44), e.preroll);
    EXPECT_EQ(b[48], e.shift);
    // One check for three padding bytes: the OR is 0 only if all of them are.
    EXPECT_EQ(b[49] | b[50] | b[51], 0);
    EXPECT_EQ(std::string(b.begin() + 52, b.end()), e.message);
  }
  EXPECT_GE(kate_headers, 2u);
  // Skeleton packets other than head and bones: only the empty end packet.
  EXPECT_EQ(file.packets.at(serial_of(file, "skeleton")).size(), 5u);
  EXPECT_TRUE(file.packets.at(serial_of(file, "skeleton")).back().data.empty());
}

TEST(Comments, EncoderAndSourceHashTags) {
  struct row { std::string hash; bool tagged; };
  for (const row &r : std::vector<row>{{"0123456789abcdef", true}, {"0000000000000000", false}, {"", false}}) {
    mux_options o = with(true, true, 0, true);
    o.source_hash = r.hash;
    o.frames = 10;
    const std::string path = test_dir() + "/tags.ogv";
    mux_to_file(o, path);
    const ogg_file file = read_ogg_file(path);
    ASSERT_TRUE(file.ok);
    for (const char *kind : {"theora", "vorbis"}) {
      // In Theora and in Vorbis the comment header is the second packet of the stream.
      const auto &comment = file.packets.at(serial_of(file, kind))[1].data;
      const std::string text(comment.begin(), comment.end());
      EXPECT_NE(text.find("ENCODER=brindlecaster-0.26"), std::string::npos) << kind;
      EXPECT_EQ(text.find("SOURCE_OSHASH=" + r.hash) != std::string::npos && !r.hash.empty(), r.tagged)
          << kind << " " << r.hash;
    }
  }
}

TEST(KateTracks, EventsDecodeWithLibkate) {
  mux_options o = with(true, true, 2, true);
  // At 25 fps this is 6 seconds, enough for all five events: the last starts at 4.25 s, and
  // mux_encode hands it over once the media reach 3.25 s.
  o.frames = 150;
  o.kate_events = 5;
  const std::string path = test_dir() + "/kate.ogv";
  mux_to_file(o, path);
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok) << file.error;
  for (int s = 0; s < 2; s++) {
    SCOPED_TRACE(s);
    // The packets are fed from the first header on, since the decoder learns the stream's time
    // base from the headers.
    const auto &packets = file.packets.at(serial_of(file, "kate", s));
    kate_state k;
    ASSERT_EQ(kate_high_decode_init(&k), 0);
    std::vector<std::pair<std::string, double>> events;
    bool ended = false;
    for (const auto &p : packets) {
      kate_packet kp;
      kate_packet_wrap(&kp, p.data.size(), p.data.data());
      // Stays null for a packet that carries no event, such as a header.
      const kate_event *event = nullptr;
      const int r = kate_high_decode_packetin(&k, &kp, &event);
      ASSERT_GE(r, 0);
      // A positive result marks the end of the stream, a negative one an error.
      if (r > 0) ended = true;
      if (event) {
        // The text is copied, because the event belongs to the decoder and does not outlive it.
        events.emplace_back(std::string(event->text, event->len), event->start_time);
        // The track counts time in milliseconds, so 2 ms leaves room for rounding at both ends.
        EXPECT_NEAR(event->end_time - event->start_time, 0.5, 0.002);
      }
    }
    kate_high_decode_clear(&k);
    EXPECT_TRUE(ended);
    ASSERT_EQ(events.size(), 5u);
    for (int e = 0; e < 5; e++) {
      EXPECT_EQ(events[e].first, kate_event_text(s, e));
      EXPECT_NEAR(events[e].second, kate_event_start(e), 0.002);
    }
  }
  std::string report;
  EXPECT_TRUE(oggz_validate(path, &report)) << report;
}
