#include "parallel/segment_assignment.h"

#include <vector>

namespace {

bool available(const segment_state &s) { return s.planned && !s.taken; }

// Whether each segment is kept for the worker of the segments before it: it
// follows on from the segment that worker is at, or from one kept in turn.
std::vector<bool> kept_for_others(std::span<const segment_state> segments) {
  std::vector<bool> kept(segments.size(), false);
  for (size_t i = 1; i < segments.size(); i++) {
    const bool after_a_worker = segments[i - 1].worker_here || kept[i - 1];
    kept[i] = available(segments[i]) && segments[i].follows_on && after_a_worker;
  }
  return kept;
}

// The middle of the longest run of kept segments whose worker is still busy
// (the earliest of equal ones): the worker that takes it leaves both halves
// about as long. A worker that is done waits for nothing: its run is its own.
std::optional<size_t> middle_of_longest_run(std::span<const segment_state> segments,
                                            const std::vector<bool> &kept) {
  std::optional<size_t> best;
  size_t best_length = 0;
  for (size_t i = 0; i < kept.size();) {
    if (!kept[i]) {
      i++;
      continue;
    }
    size_t end = i;
    while (end < kept.size() && kept[end]) end++;
    const bool worker_busy = !segments[i - 1].encoded;  // kept[0] is never set
    if (worker_busy && end - i > best_length) {
      best_length = end - i;
      best = i + (end - i) / 2;
    }
    i = end;
  }
  return best;
}

}  // namespace

std::optional<int64_t> choose_segment(std::span<const segment_state> segments, int64_t first_index,
                                      int64_t previous) {
  const int64_t next = previous + 1 - first_index;
  if (previous >= 0 && next >= 0 && next < static_cast<int64_t>(segments.size()) &&
      available(segments[static_cast<size_t>(next)]) && segments[static_cast<size_t>(next)].follows_on)
    return previous + 1;
  const std::vector<bool> kept = kept_for_others(segments);
  for (size_t i = 0; i < segments.size(); i++)
    if (available(segments[i]) && !kept[i]) return first_index + static_cast<int64_t>(i);
  if (const auto middle = middle_of_longest_run(segments, kept)) return first_index + static_cast<int64_t>(*middle);
  return std::nullopt;
}
