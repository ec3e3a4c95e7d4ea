// --seek-index on inputs whose header claims a duration far beyond their
// content: the reserved index stays within what the input can hold, the output
// stays small and valid, and the index is still right for the real content.

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "regression_support.h"
#include "oggmux/oggmux_internal.h"

namespace {

// The keypoint times of every index, by stream kind.
std::vector<std::vector<int64_t>> keypoint_times(const ogg_file &file) {
  std::vector<std::vector<int64_t>> times;
  for (const auto &index : index_packets_of(file)) {
    std::vector<int64_t> t;
    for (const auto &[offset, time] : index.keypoints) t.push_back(time);
    times.push_back(t);
  }
  return times;
}

}  // namespace

TEST(ClaimedDuration, IndexIsBoundedByWhatTheInputHolds) {
  EXPECT_EQ(indexable_duration(10.0, 1000000), 10.0);
  EXPECT_EQ(indexable_duration(4294967295.0, 64000), 1000.0);
  EXPECT_EQ(indexable_duration(4294967295.0, -1), 86400.0);  // size unknown: a day at most
  EXPECT_EQ(indexable_duration(3600.0, -1), 3600.0);
}

TEST(ClaimedDuration, HugeMp4ClaimGivesSmallValidOutputWithTheRealIndex) {
  const std::string dir = test_dir();
  const std::string claim = mp4_claiming_136_years(dir);
  const run_result probe = run_command({"ffprobe", "-v", "error", "-show_entries",
                                        "format=duration", "-of", "csv=p=0", claim});
  ASSERT_GT(std::atof(probe.out.c_str()), 4e9) << probe.out << probe.err;  // the claim is seen

  const run_result honest = run_program({"--skeleton-version", "3", "--seek-index", "-o", dir + "/honest.ogv", two_second_mp4()});
  ASSERT_EQ(honest.status, 0) << honest.err;
  const run_result claimed = run_program({"--skeleton-version", "3", "--seek-index", "-o", dir + "/claimed.ogv", claim});
  ASSERT_EQ(claimed.status, 0) << claimed.err;

  std::string report;
  EXPECT_TRUE(oggz_validate(dir + "/claimed.ogv", &report)) << report;
  const auto honest_size = std::filesystem::file_size(dir + "/honest.ogv");
  const auto claimed_size = std::filesystem::file_size(dir + "/claimed.ogv");
  const auto input_size = std::filesystem::file_size(claim);
  // The placeholders cost a small fraction of the input, not gigabytes.
  EXPECT_LT(claimed_size, honest_size + input_size / 8) << claimed_size << " vs " << honest_size;

  const ogg_file honest_file = read_ogg_file(dir + "/honest.ogv");
  const ogg_file claimed_file = read_ogg_file(dir + "/claimed.ogv");
  ASSERT_TRUE(claimed_file.ok) << claimed_file.error;
  const auto indexes = index_packets_of(claimed_file);
  ASSERT_EQ(indexes.size(), 2u);  // Theora and Vorbis
  for (const auto &index : indexes) {
    EXPECT_GE(index.keypoints.size(), 1u);
    expect_keypoints_on_their_pages(claimed_file, index, 2100);
  }
  // The same keypoints (by time) as for the honest header.
  EXPECT_EQ(keypoint_times(claimed_file), keypoint_times(honest_file));
  // The Skeleton head tells the real content: 0 to about 2 s.
  const skeleton_head head = skeleton_head_of(claimed_file);
  ASSERT_TRUE(head.found);
  EXPECT_EQ(head.first_time, 0);
  EXPECT_GE(head.last_time, 1900);
  EXPECT_LE(head.last_time, 2100);
}

// Read from a pipe the input's size is unknown: the claim is believed up to a
// day, so the output stays far below what 136 years would reserve.
TEST(ClaimedDuration, HugeClaimThroughAPipeStaysBounded) {
  const std::string dir = test_dir();
  std::string bytes = read_file(make_fixture(
      "regress_two_seconds.mkv", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2",
                                  "-c:v", "mpeg4"}));
  // The segment's Duration element (ID 0x4489), an 8-byte float in milliseconds.
  const size_t element = bytes.find("\x44\x89\x88");
  ASSERT_NE(element, std::string::npos);
  const uint64_t claim = std::bit_cast<uint64_t>(4294967295.0 * 1000.0);
  for (int i = 0; i < 8; i++) bytes[element + 3 + i] = static_cast<char>(claim >> (56 - 8 * i));
  write_file(dir + "/claim.mkv", bytes);

  const run_result r = run_program({"--skeleton-version", "3", "--seek-index", "-o", dir + "/out.ogv", "-"}, dir + "/claim.mkv");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string report;
  EXPECT_TRUE(oggz_validate(dir + "/out.ogv", &report)) << report;
  EXPECT_LT(std::filesystem::file_size(dir + "/out.ogv"), 512u * 1024u);
  const ogg_file file = read_ogg_file(dir + "/out.ogv");
  const auto indexes = index_packets_of(file);
  ASSERT_EQ(indexes.size(), 1u);
  expect_keypoints_on_their_pages(file, indexes[0], 2100);
}
