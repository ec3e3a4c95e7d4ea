// The keyframe index: placeholders at set-up, the final indexes and the 3.3
// Skeleton head written over them, and the cases where no index can be written.

#include <cstring>
#include <regex>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mux_harness.h"
#include "ogg_reader.h"
#include "test_env.h"

namespace {

// Runs whole encodes through the harness, reads the resulting files back and checks the keyframe
// index packets in the Skeleton stream against the pages they point to. A test builds its settings
// with indexed, encodes with captured_run, which also collects the console messages, and decodes
// the index packets with indexes_of into this struct. Some tests also take the bytes as they stood
// before the index rewrite, so that placeholders and final content can be compared at the same
// offsets. The pipe test drives the multiplexer step by step instead, because a thread has to read
// the output while it is written.
struct decoded_index {
  uint32_t serial = 0;
  uint64_t declared = 0;
  size_t packet_size = 0;
  std::vector<std::pair<int64_t, int64_t>> keypoints;  // offset, time ms
  size_t data_end = 0;                                  // offset after the last keypoint
  std::vector<uint8_t> data;
};

// Seven bits per byte, lowest group first; a set high bit marks the last byte, not a continuation.
// 300 is stored as 2C 82: 0x2C gives 44, then 2 shifted by 7 adds 256. Reading past the packet
// throws from at(), which fails the test instead of running on.
uint64_t read_vl(const std::vector<uint8_t> &d, size_t &at) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = d.at(at++);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte & 0x80) return value;
  }
}

// Returns the indexes in packet order, which the tests rely on to be the track order: video,
// sound, then the Kate streams. The list is empty when there is no Skeleton stream.
std::vector<decoded_index> indexes_of(const ogg_file &file) {
  std::vector<decoded_index> found;
  const uint32_t skeleton = serial_of(file, "skeleton");
  if (!file.packets.count(skeleton)) return found;
  for (const auto &p : file.packets.at(skeleton)) {
    if (p.data.size() < 6 || std::memcmp(p.data.data(), "index\0", 6) != 0) continue;
    decoded_index index;
    index.data = p.data;
    index.packet_size = p.data.size();
    index.serial = read_le32(p.data, 6);
    index.declared = read_le64(p.data, 10);
    // Keypoint times are counted in units of 1/1000 s, so the decoded values can be compared as
    // milliseconds.
    EXPECT_EQ(read_le64(p.data, 18), 1000u);
    // The fixed part takes 26 bytes: 6 of magic, 4 of serial number, 8 of keypoint count and 8 of
    // time denominator.
    size_t at = 26;
    int64_t offset = 0, time = 0;
    for (uint64_t i = 0; i < index.declared; i++) {
      // Offset and time are stored as differences from the previous keypoint, so both sums run on
      // across the loop. The declared count alone ends the list: a 0xFF fill byte would itself
      // decode as a valid 127.
      offset += static_cast<int64_t>(read_vl(p.data, at));
      time += static_cast<int64_t>(read_vl(p.data, at));
      index.keypoints.emplace_back(offset, time);
    }
    index.data_end = at;
    found.push_back(index);
  }
  return found;
}

// Only an exact page start matches; an offset into the middle of a page gives -1.
int page_at_offset(const ogg_file &file, int64_t offset) {
  for (size_t i = 0; i < file.pages.size(); i++)
    if (file.pages[i].offset == offset) return static_cast<int>(i);
  return -1;
}

// Header pages carry granule position 0. A page on which no packet ends has -1 and counts as data
// here.
int64_t first_data_page_offset(const ogg_file &file) {
  for (const auto &page : file.pages)
    if (page.granulepos != 0) return page.offset;
  return -1;
}

// The top bit marks a header packet and the next one an inter frame, so both must be clear. An
// empty packet repeats the previous picture and is no keyframe.
bool is_theora_keyframe(const ogg_packet_view &p) {
  return !p.data.empty() && (p.data[0] & 0x80) == 0 && (p.data[0] & 0x40) == 0;
}

// Two events fewer than there are seconds, so that the last one ends before the stream does: 250
// frames give 8 events, the last ending at 7.75 s. With 50 frames there are none.
mux_options indexed(int frames, int kate_streams) {
  mux_options o;
  o.seek_index = true;
  o.frames = frames;
  o.kate_streams = kate_streams;
  o.kate_events = frames / 25 - 2;
  return o;
}

// Returns what the run printed on standard output, where the advice about index sizes goes;
// warnings on standard error are handed out through err. Both captures are ended on every run,
// even when the caller does not ask for the errors.
std::string captured_run(const mux_options &o, const std::string &path, std::string *err = nullptr,
                         std::vector<unsigned char> *before = nullptr) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  mux_to_file(o, path, before);
  const std::string e = ::testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(SeekIndex, KeypointsPointAtPagesOfTheirStreamsAndOnlyIndexPagesChange) {
  const mux_options o = indexed(250, 1);
  const std::string path = test_dir() + "/indexed.ogv";
  std::vector<unsigned char> before;
  captured_run(o, path, nullptr, &before);
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok) << file.error;
  std::string report;
  EXPECT_TRUE(oggz_validate(path, &report)) << report;
  EXPECT_EQ(ffprobe_count_frames(path), 250);
  // 250 frames at 25 a second last 10 s, which is 441000 samples at 44100 Hz.
  EXPECT_EQ(ffprobe_count_audio_samples(path), 441000);

  // The final 3.3 head.
  const auto &head = file.packets.at(serial_of(file, "skeleton")).front().data;
  // The 64 bytes of the plain head plus six 8-byte fields: two times with their denominators, the
  // file length and the offset of the first data page.
  ASSERT_EQ(head.size(), 112u);
  EXPECT_EQ(read_le16(head, 10), 3);
  EXPECT_EQ(static_cast<int64_t>(read_le64(head, 64)), 0);      // first sample time
  EXPECT_EQ(read_le64(head, 72), 1000u);
  EXPECT_EQ(static_cast<int64_t>(read_le64(head, 80)), 10000);  // last sample time
  EXPECT_EQ(read_le64(head, 88), 1000u);
  EXPECT_EQ(read_le64(head, 96), file.bytes.size());
  EXPECT_EQ(static_cast<int64_t>(read_le64(head, 104)), first_data_page_offset(file));

  const auto indexes = indexes_of(file);
  ASSERT_EQ(indexes.size(), 3u);
  const char *kinds[] = {"theora", "vorbis", "kate"};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(kinds[i]);
    const auto &index = indexes[i];
    const uint32_t serial = serial_of(file, kinds[i]);
    EXPECT_EQ(index.serial, serial);
    ASSERT_GE(index.keypoints.size(), 2u);
    for (size_t at = index.data_end; at < index.packet_size; at++) ASSERT_EQ(index.data[at], 0xFF);
    // Low enough for the first keypoint to pass the distance check whatever its time.
    int64_t previous_time = INT64_MIN / 2;
    int64_t previous_offset = 0;
    for (const auto &[offset, time] : index.keypoints) {
      // Keypoints lie more than the default interval of 2000 ms apart; exactly 2000 is not enough.
      EXPECT_GT(time, previous_time + 2000);
      EXPECT_GT(offset, previous_offset);
      previous_time = time, previous_offset = offset;
      const int page = page_at_offset(file, offset);
      ASSERT_GE(page, 0) << offset;
      EXPECT_EQ(file.pages[page].serial, serial);
      EXPECT_GE(offset, first_data_page_offset(file));
      std::vector<const ogg_packet_view *> starting;
      for (const auto &p : file.packets.at(serial))
        if (p.first_page == page) starting.push_back(&p);
      if (i == 0) {
        // The first keyframe beginning on that page, at its frame's time.
        const ogg_packet_view *first_key = nullptr;
        for (const auto *p : starting)
          if (is_theora_keyframe(*p)) { first_key = p; break; }
        ASSERT_NE(first_key, nullptr) << offset;
        // Three header packets come before the first frame, and a frame lasts 40 ms: packet 67 is
        // frame 64, at 2560 ms.
        EXPECT_EQ(time, (first_key->packetno - 3) * 40);
      } else if (i == 1) {
        EXPECT_GE(starting.size(), 2u);  // the second packet beginning there
      } else {
        EXPECT_GE(starting.size(), 1u);
      }
    }
  }
  EXPECT_EQ(indexes[0].keypoints.front().second, 0);
  // Subtitle keypoints span from the previous event's end (event e runs from
  // e + 0.25 s to e + 0.75 s): 250 ms, then 2750 ms (event 3) and 5750 ms (event 6).
  std::vector<int64_t> kate_times;
  for (const auto &k : indexes[2].keypoints) kate_times.push_back(k.second);
  // Spans start at 250, 750, 1750, 2750 and so on. After 250 the next must exceed 2250, hence
  // 2750; after that 4750 is exactly 2000 later and is passed over, hence 5750.
  EXPECT_EQ(kate_times, (std::vector<int64_t>{250, 2750, 5750}));

  // Only the first page and the index pages differ from the file as it was
  // written during encoding.
  ASSERT_EQ(before.size(), file.bytes.size());
  const ogg_file written = parse_ogg_bytes(std::vector<uint8_t>(before.begin(), before.end()));
  ASSERT_TRUE(written.ok) << written.error;
  // Half-open byte ranges that cover whole pages, because a changed body also changes the checksum
  // in the page header.
  std::vector<std::pair<int64_t, int64_t>> may_differ{{0, file.pages[0].length}};
  for (const auto &p : file.packets.at(serial_of(file, "skeleton")))
    if (p.data.size() >= 6 && std::memcmp(p.data.data(), "index", 5) == 0)
      for (int pg = p.first_page; pg <= p.last_page; pg++)
        may_differ.emplace_back(file.pages[pg].offset, file.pages[pg].offset + file.pages[pg].length);
  size_t differing = 0;
  for (size_t at = 0; at < before.size(); at++) {
    if (before[at] == file.bytes[at]) continue;
    differing++;
    bool allowed = false;
    for (const auto &[from, to] : may_differ) allowed |= static_cast<int64_t>(at) >= from && static_cast<int64_t>(at) < to;
    ASSERT_TRUE(allowed) << "byte " << at << " changed";
  }
  // Guards the loop above against passing trivially, as it would if the copy had been taken after
  // the rewrite.
  EXPECT_GT(differing, 0u);
  // As written during encoding: the 3.3 head with unknown fields and empty indexes.
  const auto &placeholder_head = written.packets.at(serial_of(written, "skeleton")).front().data;
  ASSERT_EQ(placeholder_head.size(), 112u);
  // All bits set stands for a value not known yet, while the offset of the first data page starts
  // as 0.
  EXPECT_EQ(read_le64(placeholder_head, 64), UINT64_MAX);
  EXPECT_EQ(read_le64(placeholder_head, 80), UINT64_MAX);
  EXPECT_EQ(read_le64(placeholder_head, 96), UINT64_MAX);
  EXPECT_EQ(read_le64(placeholder_head, 104), 0u);
  for (const auto &index : indexes_of(written)) {
    EXPECT_EQ(index.declared, 0u);
    for (size_t at = 26; at < index.packet_size; at++) ASSERT_EQ(index.data[at], 0xFF);
  }
}

TEST(SeekIndex, PlaceholdersOfSixtySecondsAre189Bytes) {
  // Only 2 s are encoded although 60 s are announced, so a size taken from the real content would
  // show. Of the 189 bytes, 163 are left for keypoints after the fixed 26.
  mux_options o = indexed(50, 0);
  o.duration = 60.0;  // the placeholder size follows the expected duration
  const std::string path = test_dir() + "/sixty.ogv";
  captured_run(o, path);
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok) << file.error;
  const auto indexes = indexes_of(file);
  ASSERT_EQ(indexes.size(), 2u);
  for (const auto &index : indexes) EXPECT_EQ(index.packet_size, 189u);
}

// The first run uses the default reserve, which is larger than needed, and its message tells the
// exact number of bytes. The other runs are set up from that number. Sound is off so that there is
// one index and one message.
TEST(SeekIndex, ReserveExactTooSmallAndTooLarge) {
  mux_options o = indexed(250, 0);
  o.audio = false;
  const std::string dir = test_dir();
  const std::string out = captured_run(o, dir + "/default.ogv");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("Rerun with '--theora-index-reserve (\\d+)'"))) << out;
  const int needed = std::stoi(m[1]);
  const auto all = indexes_of(read_ogg_file(dir + "/default.ogv"));
  ASSERT_EQ(all.size(), 1u);
  const size_t keypoints = all[0].keypoints.size();
  ASSERT_GE(keypoints, 3u);

  struct row { int reserve; std::string message; size_t declared; };
  // Another reserve moves all data pages by the same amount, which alters just the first stored
  // offset, as the later ones are differences. The same needed size therefore holds for each row
  // as long as that first offset keeps its length in bytes.
  const std::vector<row> rows{
      {needed, "", keypoints},
      {needed + 10, "Allocated " + std::to_string(needed + 10) +
                        " bytes for theora keyframe index, 10 are unused. Rerun with "
                        "'--theora-index-reserve " + std::to_string(needed) +
                        "' to encode with the optimal sized theora index, or use OggIndex to re-index.\n",
       keypoints},
      {0, "WARNING: Underestimated space for theora keyframe index, dropped " + std::to_string(keypoints) +
              " keyframes, only part of the file may be indexed. Rerun with --theora-index-reserve " +
              std::to_string(needed) + " to ensure a complete index, or use OggIndex to re-index.\n",
       0}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.reserve);
    o.theora_reserve = r.reserve;
    const std::string path = dir + "/reserve" + std::to_string(r.reserve) + ".ogv";
    EXPECT_EQ(captured_run(o, path), "\n" + r.message);
    const ogg_file file = read_ogg_file(path);
    ASSERT_TRUE(file.ok) << file.error;
    const auto indexes = indexes_of(file);
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0].packet_size, 26u + r.reserve);
    EXPECT_EQ(indexes[0].declared, r.declared);
    // With no reserve nothing is declared and the packet ends right after its fixed part.
    EXPECT_EQ(indexes[0].data_end, 26u + (r.declared ? needed : 0));
    for (size_t at = indexes[0].data_end; at < indexes[0].packet_size; at++)
      ASSERT_EQ(indexes[0].data[at], 0xFF);
    std::string report;
    EXPECT_TRUE(oggz_validate(path, &report)) << report;
  }
  // Too small but not empty: keeps the keypoints that fit, in the reserved size.
  o.theora_reserve = needed - 1;
  const std::string path = dir + "/short.ogv";
  const std::string message = captured_run(o, path);
  EXPECT_NE(message.find("dropped 1 keyframes"), std::string::npos) << message;
  const auto indexes = indexes_of(read_ogg_file(path));
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_EQ(indexes[0].declared, keypoints - 1);
  EXPECT_LE(indexes[0].data_end, 26u + needed - 1);
}

// Compares page offsets, serial and sequence numbers before and after the rewrite; an index
// written over another stream's page would show up as a difference there. The tracks are video,
// sound and two Kate streams, so index 2 belongs to the silent stream and index 3 to the one after
// it.
TEST(SeekIndex, StreamsWithoutKeypointsKeepTheirPlaceholderAndLaterStreamsTheirPages) {
  struct row { const char *what; int interval; int silent; };
  for (const row &r : std::vector<row>{{"Kate stream without events", 2000, 0},
                                       {"interval 0", 0, -1},
                                       {"negative interval", -500, -1}}) {
    SCOPED_TRACE(r.what);
    mux_options o = indexed(150, 2);
    o.index_interval = r.interval;
    o.silent_kate_stream = r.silent;
    const std::string path = test_dir() + "/edge.ogv";
    std::vector<unsigned char> before;
    captured_run(o, path, nullptr, &before);
    const ogg_file file = read_ogg_file(path);
    ASSERT_TRUE(file.ok) << file.error;
    const ogg_file written = parse_ogg_bytes(std::vector<uint8_t>(before.begin(), before.end()));
    ASSERT_EQ(file.pages.size(), written.pages.size());
    for (size_t i = 0; i < file.pages.size(); i++) {
      EXPECT_EQ(file.pages[i].offset, written.pages[i].offset);
      EXPECT_EQ(file.pages[i].serial, written.pages[i].serial);
      EXPECT_EQ(file.pages[i].sequence, written.pages[i].sequence);
    }
    const auto indexes = indexes_of(file);
    const auto placeholders = indexes_of(written);
    ASSERT_EQ(indexes.size(), 4u);
    for (size_t i = 0; i < indexes.size(); i++)
      EXPECT_EQ(indexes[i].packet_size, placeholders[i].packet_size);
    if (r.silent >= 0) {
      EXPECT_EQ(indexes[2].declared, 0u);
      EXPECT_GE(indexes[3].declared, 1u);  // the later Kate stream is indexed
      EXPECT_GE(indexes[0].declared, 1u);
    } else {
      // Without a positive interval no room is reserved for any track: the packets are the bare 26
      // bytes and stay at a count of 0.
      for (const auto &index : indexes) {
        EXPECT_EQ(index.declared, 0u);
        EXPECT_EQ(index.packet_size, 26u);
      }
    }
  }
}

TEST(SeekIndex, UnknownDurationWritesNoIndex) {
  mux_options o = indexed(50, 0);
  o.duration = -1.0;
  const std::string path = test_dir() + "/unknown.ogv";
  std::string err;
  // Nothing at all on standard output, not even the line break that indexed runs print first.
  EXPECT_EQ(captured_run(o, path, &err), "");
  EXPECT_NE(err.find("WARNING: Can't get duration of media, not indexing.\n"), std::string::npos);
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.packets.at(serial_of(file, "skeleton")).front().data.size(), 64u);
  EXPECT_TRUE(indexes_of(file).empty());
}

TEST(SeekIndex, PipeOutputGetsWarningAndPlainHead) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<uint8_t> received;
  // A pipe holds a limited amount, so the output has to be read while the encode runs or the
  // writer would block for good. The loop ends when read returns 0, which happens once the write
  // end is closed.
  std::thread reader([&] {
    unsigned char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) received.insert(received.end(), chunk, chunk + n);
    close(fds[0]);
  });
  // The stream takes over the descriptor, so closing it in mux_finish also closes the write end.
  FILE *out = fdopen(fds[1], "wb");
  ASSERT_NE(out, nullptr);
  const mux_options o = indexed(75, 1);
  oggmux_state state;
  ::testing::internal::CaptureStderr();
  mux_begin(state, o, out);
  EXPECT_EQ(state.output_seekable, 0);
  EXPECT_FALSE(state.index_in_effect);
  mux_encode(state, o);
  mux_finish(state, o);  // closes the pipe
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Must come after mux_finish, since the reader waits for the close. Once joined, received can be
  // read without a lock.
  reader.join();
  EXPECT_NE(err.find("WARNING: Can't write keyframe-seek-index into non-seekable output stream!\n"),
            std::string::npos);
  const ogg_file file = parse_ogg_bytes(received);
  ASSERT_TRUE(file.ok) << file.error;
  const auto &head = file.packets.at(serial_of(file, "skeleton")).front().data;
  EXPECT_EQ(head.size(), 64u);
  // The minor version is 0 in the plain head, against 3 in the head with index fields.
  EXPECT_EQ(read_le16(head, 10), 0);
  EXPECT_TRUE(indexes_of(file).empty());
  EXPECT_EQ(file.packets.at(serial_of(file, "theora")).size(), 75u + 3);
}

TEST(SeekIndex, SeekableFileWithoutIndexKeepsThePlainHead) {
  mux_options o = indexed(50, 0);
  o.seek_index = false;
  const std::string path = test_dir() + "/plain.ogv";
  EXPECT_EQ(captured_run(o, path), "");
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.packets.at(serial_of(file, "skeleton")).front().data.size(), 64u);
  EXPECT_TRUE(indexes_of(file).empty());
}

namespace {

// Segments of two keyframe intervals, each from its own encoder, joined into
// one stream: a valid file with every frame, a keyframe at each segment start,
// granule positions that count the frames of the whole stream, and keypoints
// at the pages where keyframes begin.
TEST(SeekIndex, JoinedSegmentsIndexTheirKeyframes) {
  mux_options o = indexed(250, 0);
  // 32 frames per segment: 250 frames make seven full segments and a last one of 26, with
  // boundaries at 0, 32 and so on up to 224.
  o.segment_frames = 2 * o.keyint;
  const std::string path = test_dir() + "/segments.ogv";
  captured_run(o, path);
  const ogg_file file = read_ogg_file(path);
  ASSERT_TRUE(file.ok) << file.error;
  std::string report;
  EXPECT_TRUE(oggz_validate(path, &report)) << report;
  EXPECT_EQ(ffprobe_count_frames(path), 250);

  const int shift = 4;  // keyint 16
  const uint32_t serial = serial_of(file, "theora");
  const auto &packets = file.packets.at(serial);
  // One packet per frame after the three headers, so a packet's position in the list gives its
  // frame number over all segments.
  ASSERT_EQ(packets.size(), 3u + 250u);
  int64_t last_key = 0;
  for (size_t i = 3; i < packets.size(); i++) {
    const int64_t frame = static_cast<int64_t>(i) - 3;
    const bool key = is_theora_keyframe(packets[i]);
    if (frame % o.segment_frames == 0) EXPECT_TRUE(key) << "frame " << frame;
    // Updated before the distance check, so that a keyframe itself counts as distance 0.
    if (key) last_key = frame;
    EXPECT_LT(frame - last_key, o.keyint) << "frame " << frame;
    // A page holds the granule position of the last packet ending on it; the other packets have a
    // negative one and cannot be checked.
    if (packets[i].granulepos >= 0) {
      // Version 3.2.1 granules: keyframe number from 1, plus the frames since.
      const int64_t g = packets[i].granulepos;
      // Frame 37 after a keyframe at 32 has (33 << 4) + 5 = 533: 33 + 5 - 1 gives back 37, and 33
      // - 1 the keyframe. A segment that counted its frames from 0 again would fail here.
      EXPECT_EQ((g >> shift) + (g & ((1 << shift) - 1)) - 1, frame);
      EXPECT_EQ((g >> shift) - 1, last_key) << "frame " << frame;
    }
  }

  const auto indexes = indexes_of(file);
  ASSERT_GE(indexes.size(), 1u);
  const auto &index = indexes[0];
  EXPECT_EQ(index.serial, serial);
  ASSERT_GE(index.keypoints.size(), 2u);
  for (const auto &[offset, time] : index.keypoints) {
    const int page = page_at_offset(file, offset);
    ASSERT_GE(page, 0) << offset;
    const ogg_packet_view *first_key = nullptr;
    for (const auto &p : packets)
      if (p.first_page == page && is_theora_keyframe(p)) { first_key = &p; break; }
    ASSERT_NE(first_key, nullptr) << offset;
    // Times run on across segments too: packet 35 is frame 32, the start of the second segment, at
    // 1280 ms.
    EXPECT_EQ(time, (first_key->packetno - 3) * 40);
  }
}

}  // namespace
