// Which segment a free worker takes: it reads on where it can, leaves the
// runs that follow on from other workers' segments to them, and cuts the
// longest such run in two only when nothing else is left.

#include "parallel/segment_assignment.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One letter per segment: '.' planned and free, '+' planned, free and
// following on from the one before, 'B' taken and being encoded, 'W' encoded
// with its worker still there, 'd' encoded and left, '_' not planned yet.
std::vector<segment_state> segments_of(const std::string &picture) {
  std::vector<segment_state> out;
  for (const char c : picture) {
    segment_state s;
    s.planned = c != '_';
    s.follows_on = c == '+';
    s.taken = c == 'B' || c == 'W' || c == 'd';
    s.encoded = c == 'W' || c == 'd';
    s.worker_here = c == 'B' || c == 'W';
    out.push_back(s);
  }
  return out;
}

TEST(SegmentAssignment, ReadsOnLeavesRunsToTheirWorkersAndSplitsTheLongest) {
  struct test_case {
    const char *segments;
    int64_t first_index;
    int64_t previous;
    std::optional<int64_t> expected;
    const char *why;
  };
  const test_case cases[] = {
      {"....", 0, -1, 0, "the first worker takes the first segment"},
      {"W+++", 0, 0, 1, "a worker reads on into the segment that follows on"},
      {"W.++", 0, 0, 1, "or takes the next one anyway when it starts a run of its own"},
      {"B++.+", 0, -1, 3, "a run kept for a busy worker is left to it"},
      {"B++d.", 0, -1, 4, "a segment after one whose worker left is free"},
      {"B+++++", 0, -1, 3, "nothing else left: the longest run is cut in the middle"},
      {"B+B+++", 0, -1, 4, "the longest of two runs"},
      {"W+", 0, -1, std::nullopt, "a run whose worker is done and waits is its own"},
      {"W+", 0, 0, 1, "which that worker then takes"},
      {"B_", 0, -1, std::nullopt, "nothing planned yet"},
      {"BB", 0, 0, std::nullopt, "everything taken"},
      {"d+.", 5, 5, 6, "indices from the first segment kept"},
      {"+.", 5, 4, 5, "the previous segment already joined: reading on still"},
      {"+.", 5, -1, 5, "a first segment kept follows on from one joined: free"},
  };
  for (const test_case &c : cases) {
    const std::vector<segment_state> segments = segments_of(c.segments);
    EXPECT_EQ(choose_segment(segments, c.first_index, c.previous), c.expected)
        << c.why << " (" << c.segments << ", previous " << c.previous << ")";
  }
}

// Once every picture is planned a worker cuts a kept run that is longer in
// frames than the run the earliest free segment starts: the short segment at
// the end of a clip is then encoded last, not beside a long one still to start.
TEST(SegmentAssignment, OnceAllIsPlannedTheLongestWorkStartsFirst) {
  struct test_case {
    const char *segments;
    std::vector<int64_t> frames;
    bool all_planned;
    std::optional<int64_t> expected;
    const char *why;
  };
  const test_case cases[] = {
      {"B++.", {64, 64, 64, 24}, true, 2, "the kept run is longer than the short free segment: cut it"},
      {"B++.", {64, 64, 64, 24}, false, 3, "while pictures are planned: the free segment"},
      {"B+.", {64, 64, 64}, true, 2, "as long: the free one, which costs no worker its reading on"},
      {"B+.++", {64, 64, 64, 64, 64}, true, 2, "the free segment starts the longer run"},
      {"B+.", {64, 64, 24}, true, 1, "a run of one cut: taken from its busy worker"},
      {"W+.", {64, 64, 24}, true, 2, "a run whose worker is done is its own"},
  };
  for (const test_case &c : cases) {
    std::vector<segment_state> segments = segments_of(c.segments);
    for (size_t i = 0; i < segments.size(); i++) segments[i].frames = c.frames[i];
    EXPECT_EQ(choose_segment(segments, 0, -1, c.all_planned), c.expected) << c.why << " (" << c.segments << ")";
  }
}

// On an input with one keyframe every segment follows on: however the
// workers come, each keeps reading on and the runs are cut only as workers
// run out of work, never two seeks for one free worker.
TEST(SegmentAssignment, EverySegmentIsTakenOnceWhateverTheOrder) {
  std::vector<segment_state> segments = segments_of("..++++++++++++++");
  for (size_t i = 1; i < segments.size(); i++) segments[i].follows_on = true;
  std::vector<int64_t> at(3, -1);  // each worker's last segment
  std::vector<bool> seen(segments.size(), false);
  int seeks = 0;
  for (int round = 0; round < 64; round++) {
    const size_t worker = static_cast<size_t>(round) % at.size();
    // The worker is done with its segment and asks for the next (it waits
    // where it is when there is none).
    if (at[worker] >= 0) segments[static_cast<size_t>(at[worker])].encoded = true;
    const std::optional<int64_t> next = choose_segment(segments, 0, at[worker]);
    if (!next) continue;
    ASSERT_FALSE(seen[static_cast<size_t>(*next)]) << "segment " << *next << " taken twice";
    seen[static_cast<size_t>(*next)] = true;
    if (*next != at[worker] + 1) seeks++;
    if (at[worker] >= 0) segments[static_cast<size_t>(at[worker])].worker_here = false;
    segments[static_cast<size_t>(*next)].taken = true;
    segments[static_cast<size_t>(*next)].worker_here = true;
    at[worker] = *next;
  }
  for (size_t i = 0; i < seen.size(); i++) EXPECT_TRUE(seen[i]) << "segment " << i << " never taken";
  // The first reading of each worker, and a few cuts as the runs shorten.
  EXPECT_LE(seeks, 8);
}

}  // namespace
