#pragma once
// Which segment a free worker takes next. A worker that seeks to a segment's
// first picture decodes from the input keyframe before it, and throws away
// every picture up to the segment's start: with input keyframes a few seconds
// apart that is often more pictures than the segment has. A worker that has
// just encoded the segment before reads on instead and decodes nothing twice.
// So a segment whose seek would land no later than the previous segment's
// last picture (it "follows on") is kept for the worker of that segment; the
// others take segments that start a run of their own, and only when none is
// left does a worker cut in two the longest run kept for a worker still busy
// (a seek, but no core left idle). Once every picture is planned the work
// left is known: a worker then cuts a kept run longer (in frames) than the
// run the earliest free segment starts, so that the longest work starts first
// and the last segments to finish are short ones. Which worker encodes a
// segment never changes its bytes.

#include <cstdint>
#include <optional>
#include <span>

// What the assignment needs to know of one segment not yet joined.
struct segment_state {
  bool planned = false;     // its first picture is known
  bool follows_on = false;  // reading on from the segment before costs less than a seek to it
  bool taken = false;       // a worker has it (or had it)
  bool encoded = false;     // its worker is done with it
  // Its worker has taken no other segment since: it reads on from here.
  bool worker_here = false;
  int64_t frames = 0;  // its frames planned so far
};

// The segment a worker takes among `segments` (the one at position 0 has
// index `first_index`), given the segment it encoded last (-1: none); none
// when no planned segment is left untaken. `all_planned`: no picture follows.
std::optional<int64_t> choose_segment(std::span<const segment_state> segments, int64_t first_index,
                                      int64_t previous, bool all_planned = false);
