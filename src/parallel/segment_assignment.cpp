#include "parallel/segment_assignment.h"

namespace {

bool available(const segment_state &s) { return s.planned && !s.taken; }

// Walks the segments in order and tells whether each is kept for the worker
// of the segments before it: it follows on from the segment that worker is
// at, or from one kept in turn. Allocates nothing: a worker chooses under the
// lock, also when memory has run out.
class kept_runs {
 public:
  explicit kept_runs(std::span<const segment_state> segments) : segments_(segments) {}
  bool kept(size_t i) {
    const bool after_a_worker = i > 0 && (segments_[i - 1].worker_here || kept_before_);
    kept_before_ = available(segments_[i]) && segments_[i].follows_on && after_a_worker;
    return kept_before_;
  }

 private:
  std::span<const segment_state> segments_;
  bool kept_before_ = false;
};

// The earliest planned segment no worker has and none is kept for.
std::optional<size_t> earliest_free(std::span<const segment_state> segments) {
  kept_runs runs(segments);
  for (size_t i = 0; i < segments.size(); i++)
    if (!runs.kept(i) && available(segments[i])) return i;
  return std::nullopt;
}

// The middle of the longest run of kept segments whose worker is still busy
// (the earliest of equal ones): the worker that takes it leaves both halves
// about as long. A worker that is done waits for nothing: its run is its own.
std::optional<size_t> middle_of_longest_run(std::span<const segment_state> segments) {
  kept_runs runs(segments);
  std::optional<size_t> best;
  size_t best_length = 0;
  size_t run_start = 0;
  bool in_run = false;
  for (size_t i = 0; i <= segments.size(); i++) {
    const bool kept = i < segments.size() && runs.kept(i);
    if (kept && !in_run) run_start = i;
    if (!kept && in_run) {
      // The run [run_start, i) follows the segment at run_start - 1 (the
      // first segment is never kept).
      const bool worker_busy = !segments[run_start - 1].encoded;
      if (worker_busy && i - run_start > best_length) {
        best_length = i - run_start;
        best = run_start + (i - run_start) / 2;
      }
    }
    in_run = kept;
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
  if (const auto free = earliest_free(segments)) return first_index + static_cast<int64_t>(*free);
  if (const auto middle = middle_of_longest_run(segments)) return first_index + static_cast<int64_t>(*middle);
  return std::nullopt;
}
