#pragma once
// What the regression tests read back from an output: the Skeleton head's
// fields and the keyframe index packets, decoded by the tests' own Ogg reader.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kate_track.h"
#include "ogg_reader.h"
#include "test_env.h"

struct index_packet {
  uint32_t serial = 0;
  size_t size = 0;                                    // bytes of the packet, reserve included
  std::vector<std::pair<int64_t, int64_t>> keypoints;  // (file offset, time in ms)
};

inline uint64_t read_vl_int(const std::vector<uint8_t> &d, size_t &at) {
  uint64_t value = 0;
  for (int shift = 0; at < d.size(); shift += 7) {
    const uint8_t byte = d[at++];
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte & 0x80) break;
  }
  return value;
}

inline std::vector<index_packet> index_packets_of(const ogg_file &file) {
  std::vector<index_packet> found;
  for (const auto &[serial, packets] : file.packets)
    for (const auto &p : packets) {
      if (p.data.size() < 26 || std::memcmp(p.data.data(), "index\0", 6) != 0) continue;
      index_packet index;
      index.serial = read_le32(p.data, 6);
      index.size = p.data.size();
      const uint64_t declared = read_le64(p.data, 10);
      size_t at = 26;
      int64_t offset = 0, time = 0;
      for (uint64_t i = 0; i < declared && at < p.data.size(); i++) {
        offset += static_cast<int64_t>(read_vl_int(p.data, at));
        time += static_cast<int64_t>(read_vl_int(p.data, at));
        index.keypoints.emplace_back(offset, time);
      }
      EXPECT_EQ(index.keypoints.size(), declared);
      found.push_back(index);
    }
  return found;
}

// Every keypoint points at the start of a page of its own stream, in file
// order, at a time within [0, max_ms].
inline void expect_keypoints_on_their_pages(const ogg_file &file, const index_packet &index,
                                            int64_t max_ms) {
  const auto pages = file.pages_of(index.serial);
  int64_t previous = -1;
  for (const auto &[offset, time] : index.keypoints) {
    bool on_page = false;
    for (const ogg_page_view *page : pages) on_page = on_page || page->offset == offset;
    EXPECT_TRUE(on_page) << "keypoint at " << offset << " is on no page of stream " << index.serial;
    EXPECT_GT(offset, previous);
    EXPECT_GE(time, 0);
    EXPECT_LE(time, max_ms);
    previous = offset;
  }
}

// A run the way a user sees it: it never dies of a signal or a sanitizer.
// 2 s of 64x48 pictures and a tone in MP4: small, and a header that is easy to patch.
inline std::string two_second_mp4() {
  return make_fixture("regress_two_seconds.mp4",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi",
                       "-i", "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a", "aac"});
}

inline void put_be32(std::string &bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The same file with a movie header that claims 2^32 - 1 s: a time scale of 1
// and the largest 32-bit duration.
inline std::string mp4_claiming_136_years(const std::string &dir) {
  std::string bytes = read_file(two_second_mp4());
  const size_t box = bytes.find("mvhd");
  EXPECT_NE(box, std::string::npos);
  EXPECT_EQ(bytes[box + 4], 0) << "expected a version 0 movie header";
  put_be32(bytes, box + 16, 1);            // time scale
  put_be32(bytes, box + 20, 0xFFFFFFFFu);  // duration
  const std::string path = dir + "/claim.mp4";
  write_file(path, bytes);
  return path;
}

inline void expect_clean_end(const run_result &r) {
  EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}
