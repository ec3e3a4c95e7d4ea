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

// A segment taken: where it is and the work of its run (see run_length).
struct run_choice {
  size_t at = 0;
  int64_t length = 0;
};

// How long a run is: in frames once every picture is planned (the last
// segment is shorter), else in segments.
int64_t run_length(const segment_state &s, bool all_planned) { return all_planned ? s.frames : 1; }

// The earliest planned segment no worker has and none is kept for, with the
// run it starts: itself and the free segments that follow on from it, which
// will be kept for its worker.
std::optional<run_choice> earliest_free(std::span<const segment_state> segments, bool all_planned) {
  kept_runs runs(segments);
  for (size_t i = 0; i < segments.size(); i++) {
    if (runs.kept(i) || !available(segments[i])) continue;
    run_choice free{i, run_length(segments[i], all_planned)};
    for (size_t j = i + 1; j < segments.size() && available(segments[j]) && segments[j].follows_on; j++)
      free.length += run_length(segments[j], all_planned);
    return free;
  }
  return std::nullopt;
}

// The middle of the longest run of kept segments whose worker is still busy
// (the earliest of equal ones): the worker that takes it leaves both halves
// about as long. A worker that is done waits for nothing: its run is its own.
std::optional<run_choice> middle_of_longest_run(std::span<const segment_state> segments, bool all_planned) {
  kept_runs runs(segments);
  std::optional<run_choice> best;
  size_t run_start = 0;
  int64_t length = 0;
  bool in_run = false;
  for (size_t i = 0; i <= segments.size(); i++) {
    const bool kept = i < segments.size() && runs.kept(i);
    if (kept && !in_run) {
      run_start = i;
      length = 0;
    }
    if (kept) length += run_length(segments[i], all_planned);
    if (!kept && in_run) {
      // The run [run_start, i) follows the segment at run_start - 1 (the
      // first segment is never kept).
      const bool worker_busy = !segments[run_start - 1].encoded;
      if (worker_busy && (!best || length > best->length)) best = run_choice{run_start + (i - run_start) / 2, length};
    }
    in_run = kept;
  }
  return best;
}

}  // namespace

std::optional<int64_t> choose_segment(std::span<const segment_state> segments, int64_t first_index,
                                      int64_t previous, bool all_planned) {
  const int64_t next = previous + 1 - first_index;
  if (previous >= 0 && next >= 0 && next < static_cast<int64_t>(segments.size()) &&
      available(segments[static_cast<size_t>(next)]) && segments[static_cast<size_t>(next)].follows_on)
    return previous + 1;
  const auto free = earliest_free(segments, all_planned);
  const auto middle = middle_of_longest_run(segments, all_planned);
  // While pictures are still planned, a free segment first: cutting a run
  // costs its worker the reading on.
  const bool cut = middle && (!free || (all_planned && middle->length > free->length));
  if (cut) return first_index + static_cast<int64_t>(middle->at);
  if (free) return first_index + static_cast<int64_t>(free->at);
  return std::nullopt;
}
