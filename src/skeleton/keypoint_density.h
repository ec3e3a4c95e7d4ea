#pragma once
// How densely a Skeleton 4.0 index lists keypoints: at most one per 64 KiB of
// file or per 2 seconds, whichever is less frequent. Denser indexes cost
// header bytes a player reads before it can start, for seeks no faster.

#include <cstdint>
#include <span>
#include <vector>

#include "skeleton/skeleton_index.h"

struct keypoint_spacing {
  uint64_t bytes = 0;  // least offset difference between two keypoints kept
  int64_t time = 0;    // least time difference, over the index's denominator
};

// 64 KiB (65536 bytes) and 2 seconds in units of 1 / timestamp_denominator.
keypoint_spacing recommended_keypoint_spacing(int64_t timestamp_denominator);

// The keypoints of an index from the candidates of one stream (in file
// order): the first candidate, then each next one at least spacing.bytes
// after the last kept in offset AND at least spacing.time after it in time,
// so that the rarer of the two limits decides. A candidate that does not rise
// in offset, falls in time or lies before time 0 is never kept.
std::vector<skeleton_keypoint> thin_keypoints(std::span<const skeleton_keypoint> candidates,
                                              const keypoint_spacing &spacing);

// The most keypoints thin_keypoints can keep for a stream whose candidates
// lie between first_time and last_time (what an index placeholder is sized
// for when the stream's duration is known): one every spacing.time, and the
// first.
uint64_t most_thinned_keypoints(int64_t first_time, int64_t last_time,
                                const keypoint_spacing &spacing);
