/*
 * Thins one stream's candidate keypoints in a single pass, comparing each with the last one kept,
 * and bounds from a time range alone how many can remain.
 */
#include "skeleton/keypoint_density.h"

#include "common/fatal.h"

namespace {

constexpr uint64_t KEYPOINT_BYTES = 64 * 1024;
constexpr int64_t KEYPOINT_SECONDS = 2;

bool far_enough(const skeleton_keypoint &candidate, const skeleton_keypoint &last,
                const keypoint_spacing &spacing) {
  // The order tests come first because the unsigned offset difference would wrap to a huge value
  // for a candidate that lies earlier.
  return candidate.offset > last.offset && candidate.offset - last.offset >= spacing.bytes &&
         candidate.time >= last.time && candidate.time - last.time >= spacing.time;
}

}  // namespace

keypoint_spacing recommended_keypoint_spacing(int64_t timestamp_denominator) {
  BC_ASSERT(timestamp_denominator > 0);
  return {KEYPOINT_BYTES, KEYPOINT_SECONDS * timestamp_denominator};
}

std::vector<skeleton_keypoint> thin_keypoints(std::span<const skeleton_keypoint> candidates,
                                              const keypoint_spacing &spacing) {
  std::vector<skeleton_keypoint> kept;
  for (const skeleton_keypoint &candidate : candidates) {
    if (candidate.time < 0) continue;
    if (kept.empty() || far_enough(candidate, kept.back(), spacing)) kept.push_back(candidate);
  }
  return kept;
}

uint64_t most_thinned_keypoints(int64_t first_time, int64_t last_time,
                                const keypoint_spacing &spacing) {
  if (last_time < first_time) return 0;
  if (spacing.time <= 0) return UINT64_MAX;
  // Unsigned subtraction avoids signed overflow between far-apart times. With a spacing of 2000,
  // times 0 to 5000 give 5000 / 2000 + 1 = 3 keypoints (0, 2000, 4000).
  const uint64_t span = static_cast<uint64_t>(last_time) - static_cast<uint64_t>(first_time);
  return span / static_cast<uint64_t>(spacing.time) + 1;
}
