/*
 * Checks how the index collects packets and pages in two growing arrays and tracks the time span
 * they cover. An index is reset with keyframe_index_init and then filled by the add calls, which
 * return 0 on success. Both arrays share one growth rule, tested through the add calls and
 * directly at its size limit.
 */
#include "keyframe_index/keyframe_index.h"

#include <climits>
#include <gtest/gtest.h>

TEST(KeyframeIndex, FreshIndexHoldsNothingAndExtremeTimes) {
  keyframe_index index;
  // Filled before the reset, so the checks below show that init clears old contents too.
  ASSERT_EQ(keyframe_index_add_packet(index, 3, 10, 20, 1), 0);
  ASSERT_EQ(keyframe_index_add_page(index, 100, 1), 0);
  keyframe_index_init(index, 2000);
  EXPECT_EQ(index.packet_num, 0);
  EXPECT_EQ(index.pages_num, 0);
  EXPECT_TRUE(index.packets.empty());
  EXPECT_TRUE(index.pages.empty());
  EXPECT_EQ(index.min_interval, 2000);
  // The extremes are swapped so that the first packet's times replace both without a special case.
  EXPECT_EQ(index.start_time, INT64_MAX);
  EXPECT_EQ(index.end_time, INT64_MIN);
  EXPECT_EQ(index.reserved_bytes, 0xFFFFFFFFu);
  EXPECT_EQ(index.max_keypoints, 0);
  EXPECT_EQ(index.page_location, 0);
}

TEST(KeyframeIndex, BothArraysGrowTwoFourSevenElevenSeventeenTwentySix) {
  keyframe_index index;
  keyframe_index_init(index, 1000);
  std::vector<int32_t> packet_capacities, page_capacities;
  for (int i = 0; i < 26; i++) {
    ASSERT_EQ(keyframe_index_add_packet(index, i, i, i + 1, 1), 0);
    ASSERT_EQ(keyframe_index_add_page(index, i * 100, 1), 0);
    // Notes a capacity only when it changes, leaving the sequence of growth steps.
    if (packet_capacities.empty() || packet_capacities.back() != index.packet_capacity)
      packet_capacities.push_back(index.packet_capacity);
    if (page_capacities.empty() || page_capacities.back() != index.pages_capacity)
      page_capacities.push_back(index.pages_capacity);
    // The recorded capacity is the storage really reserved.
    EXPECT_EQ(static_cast<size_t>(index.packet_capacity), index.packets.capacity());
    EXPECT_EQ(static_cast<size_t>(index.pages_capacity), index.pages.capacity());
  }
  // The list ends in 40 because the 26th entry already grows the array: growth comes when the
  // count reaches the capacity, not when it passes it.
  const std::vector<int32_t> expected{2, 4, 7, 11, 17, 26, 40};
  EXPECT_EQ(packet_capacities, expected);
  EXPECT_EQ(page_capacities, expected);
  EXPECT_EQ(index.packet_num, 26);
  EXPECT_EQ(index.pages_num, 26);
  EXPECT_EQ(index.pages[25].offset, 2500);
  EXPECT_EQ(index.packets[25].packet_number, 25);
}

TEST(KeyframeIndex, GrownCapacityRule) {
  // Each row fits needed + capacity / 2 + 1: 7 and 7 give 7 + 3 + 1 = 11, 0 and 10 give 11.
  struct row { int64_t capacity, needed, grown; };
  for (const row &r : std::vector<row>{{0, 1, 2}, {2, 2, 4}, {4, 4, 7}, {7, 7, 11}, {11, 11, 17},
                                       {17, 17, 26}, {0, 10, 11}, {26, 26, 40}}) {
    EXPECT_EQ(keyframe_index_grown_capacity(r.capacity, r.needed), r.grown)
        << r.capacity << " " << r.needed;
  }
  // 16 bytes an entry may not pass 2147483647 bytes.
  EXPECT_EQ(keyframe_index_grown_capacity(100000000, 100000000), -1);
  // 80000000 grows to 120000001 entries, 1920000016 bytes, which still fits; 100000000 would need
  // 2400000016.
  EXPECT_GT(keyframe_index_grown_capacity(80000000, 80000000), 0);
  EXPECT_EQ(keyframe_index_grown_capacity(INT32_MAX, INT32_MAX), -1);
}

// Packets come out of time order here: the second moves the start back from 40 to 0 and the third
// moves the end from 80 to 120.
TEST(KeyframeIndex, NonCandidateWidensTimesButIsNotAppended) {
  keyframe_index index;
  keyframe_index_init(index, 2000);
  EXPECT_EQ(keyframe_index_add_packet(index, 4, 40, 80, 0), 0);
  EXPECT_EQ(index.packet_num, 0);
  EXPECT_EQ(index.start_time, 40);
  EXPECT_EQ(index.end_time, 80);
  EXPECT_EQ(keyframe_index_add_packet(index, 3, 0, 40, 1), 0);
  EXPECT_EQ(keyframe_index_add_packet(index, 5, 80, 120, 0), 0);
  ASSERT_EQ(index.packet_num, 1);
  EXPECT_EQ(index.packets[0].packet_number, 3);
  EXPECT_EQ(index.packets[0].start_time, 0);
  EXPECT_EQ(index.start_time, 0);
  EXPECT_EQ(index.end_time, 120);
}
