// Thinning keypoint candidates to at most one per 64 KiB or per 2 seconds,
// whichever is rarer.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "skeleton/keypoint_density.h"

namespace {

using points = std::vector<skeleton_keypoint>;

// The argument is the number of time ticks per second: the spacing in time is two seconds of them,
// 2 * 1000 = 2000 or 2 * 48000 = 96000.
TEST(KeypointDensity, RecommendedSpacing) {
  const keypoint_spacing ms = recommended_keypoint_spacing(1000);
  EXPECT_EQ(ms.bytes, 65536u);
  EXPECT_EQ(ms.time, 2000);
  EXPECT_EQ(recommended_keypoint_spacing(48000).time, 96000);
}

struct thinning_case {
  const char *what;
  points candidates;
  points kept;
};

// GoogleTest finds this overload by the argument's type, so it has to stay in the same namespace
// as the struct; a failing case is then named by its text.
void PrintTo(const thinning_case &c, std::ostream *os) { *os << c.what; }

class KeypointThinning : public testing::TestWithParam<thinning_case> {};

TEST_P(KeypointThinning, KeepsTheRarerOfTheTwoLimits) {
  const points kept = thin_keypoints(GetParam().candidates, recommended_keypoint_spacing(1000));
  // The sizes must match before the loop runs, since it indexes the expected list by positions of
  // the actual one.
  ASSERT_EQ(kept.size(), GetParam().kept.size()) << GetParam().what;
  for (size_t i = 0; i < kept.size(); i++) {
    EXPECT_EQ(kept[i].offset, GetParam().kept[i].offset) << GetParam().what << " #" << i;
    EXPECT_EQ(kept[i].time, GetParam().kept[i].time) << GetParam().what << " #" << i;
  }
}

constexpr uint64_t K = 1024;

// Distances count from the last point kept, not the last candidate. In "time decides", 1999 is 1
// ms short of 2000 despite 512 KiB passed, and 3000 is only 1000 after the kept 2000. In "falling
// offsets", 100 KiB lies before the kept 300 KiB, where a plain unsigned difference would wrap to
// a huge distance.
INSTANTIATE_TEST_SUITE_P(
    cases, KeypointThinning,
    testing::Values(
        thinning_case{"no candidates", {}, {}},
        thinning_case{"the first is always kept", {{5000, 40}}, {{5000, 40}}},
        // A high bit rate: 64 KiB pass every 0.5 s, so time decides.
        thinning_case{"time decides",
                      {{0, 0}, {128 * K, 500}, {256 * K, 1000}, {512 * K, 1999}, {520 * K, 2000},
                       {700 * K, 3000}, {1024 * K, 4000}},
                      {{0, 0}, {520 * K, 2000}, {1024 * K, 4000}}},
        // A low bit rate: 2 s pass every 16 KiB, so bytes decide.
        thinning_case{"bytes decide",
                      {{0, 0}, {16 * K, 2000}, {32 * K, 4000}, {64 * K - 1, 7900}, {64 * K, 8000},
                       {100 * K, 10000}, {128 * K, 16000}},
                      {{0, 0}, {64 * K, 8000}, {128 * K, 16000}}},
        thinning_case{"exactly the spacing is far enough",
                      {{1000, 1000}, {1000 + 64 * K, 3000}},
                      {{1000, 1000}, {1000 + 64 * K, 3000}}},
        thinning_case{"falling offsets or times are never kept",
                      {{0, 0}, {200 * K, 1000}, {300 * K, 5000}, {100 * K, 9000}, {400 * K, 4000},
                       {500 * K, 8000}},
                      {{0, 0}, {300 * K, 5000}, {500 * K, 8000}}},
        thinning_case{"times before 0 are left out",
                      {{0, -40}, {10, -1}, {70 * K, 0}, {200 * K, 3000}},
                      {{70 * K, 0}, {200 * K, 3000}}}));

TEST(KeypointDensity, NoMoreThanTheBoundForAnyCandidates) {
  const keypoint_spacing spacing = recommended_keypoint_spacing(1000);
  uint64_t state = 12345;
  auto next = [&](uint64_t range) {
    // A linear congruential step that relies on unsigned wraparound. The shift drops the low bits,
    // which repeat with short periods. The fixed seed gives every run the same candidates.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % range;
  };
  for (int round = 0; round < 50; round++) {
    points candidates;
    uint64_t offset = next(5000);
    int64_t time = static_cast<int64_t>(next(100));
    const int64_t first_time = time;
    // At least one candidate, starting at a time of 0 or later, so a first point must be kept and
    // back() is valid.
    const size_t count = 1 + next(2000);
    for (size_t i = 0; i < count; i++) {
      candidates.push_back({offset, time});
      // Offsets strictly rise while times may repeat. The two remainders mix small and large
      // steps, so bytes decide in some rounds and time in others.
      offset += 1 + next(round % 2 ? 200000 : 20000);
      time += static_cast<int64_t>(next(round % 3 ? 3000 : 300));
    }
    const points kept = thin_keypoints(candidates, spacing);
    ASSERT_FALSE(kept.empty());
    EXPECT_LE(kept.size(), most_thinned_keypoints(first_time, candidates.back().time, spacing));
    for (size_t i = 1; i < kept.size(); i++) {
      EXPECT_GE(kept[i].offset - kept[i - 1].offset, spacing.bytes);
      EXPECT_GE(kept[i].time - kept[i - 1].time, spacing.time);
    }
  }
}

// The bound is one point plus one per full spacing: (3600040 - 40) / 2000 + 1 = 1801. An end
// before the start gives 0.
TEST(KeypointDensity, MostThinnedKeypoints) {
  const keypoint_spacing spacing = recommended_keypoint_spacing(1000);
  EXPECT_EQ(most_thinned_keypoints(0, 0, spacing), 1u);
  EXPECT_EQ(most_thinned_keypoints(0, 1999, spacing), 1u);
  EXPECT_EQ(most_thinned_keypoints(0, 2000, spacing), 2u);
  EXPECT_EQ(most_thinned_keypoints(40, 3600040, spacing), 1801u);
  EXPECT_EQ(most_thinned_keypoints(10, 5, spacing), 0u);
}

}  // namespace
