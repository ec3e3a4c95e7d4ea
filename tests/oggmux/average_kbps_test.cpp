// The average bit rate shown in progress lines and the summary: rounded to the
// nearest kbit/s, and 0 while it cannot be told.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "oggmux/oggmux_internal.h"

namespace {

TEST(AverageKbps, RoundsToTheNearest) {
  EXPECT_EQ(average_kbps(1000, 3.0), 3);    // 2.67 kbit/s; truncated it would be 2
  EXPECT_EQ(average_kbps(1000, 4.0), 2);    // exactly 2
  EXPECT_EQ(average_kbps(1150, 4.0), 2);    // 2.3
  EXPECT_EQ(average_kbps(237500, 2.0), 950);  // exactly 950
  EXPECT_EQ(average_kbps(237560, 2.0), 950);  // 950.24
  EXPECT_EQ(average_kbps(237440, 2.0), 950);  // 949.76; truncated it would be 949
}

TEST(AverageKbps, NothingToTellIsZero) {
  EXPECT_EQ(average_kbps(0, 0.0), 0);  // 0/0
  EXPECT_EQ(average_kbps(1000, 0.0), 0);
  EXPECT_EQ(average_kbps(1000, -1.0), 0);
  EXPECT_EQ(average_kbps(std::numeric_limits<int64_t>::max(), 1e-9), 0);  // beyond int
}

}  // namespace
