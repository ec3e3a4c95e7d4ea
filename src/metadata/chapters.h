#pragma once
// The chapters of an input and the part of them a cut output keeps.

#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

struct chapter {
  double start = 0.0;  // seconds
  double end = 0.0;    // seconds, not before start
  std::string title;   // empty when the input names none
};

// The input's chapters in the seconds of its time line, sorted by start (of
// two with one start, the input's first first). A chapter whose time base or
// start is unusable is left out; an end that is unknown or before the start
// is taken as the start.
std::vector<chapter> input_chapters(const AVFormatContext &context);

// The stretch of the input's time line an output shows: input time `from` is
// output time 0, and the output ends at input time `to` (none: at the input's end).
struct shown_span {
  double from = 0.0;
  std::optional<double> to;
};

// The span of a conversion with the start and end options (-s, -e, in
// seconds after the time line's origin; an end of 0 or less is none).
shown_span shown_span_of_cut(double timeline_origin, double start_time, double end_time);

// The chapters as the output shows them: shifted so that span.from is 0 and
// clipped to the span. A chapter that ends at or before span.from, or starts
// at or after span.to, is dropped; one that starts before span.from and ends
// after it starts at 0. A chapter of no length is kept when it lies in
// the span (at or after from, before to).
std::vector<chapter> chapters_in_output(std::span<const chapter> chapters, const shown_span &span);
