/*
 * Reads an input's chapters into seconds and cuts them to the part an output shows. input_chapters
 * cleans and sorts the list, shown_span_of_cut turns the cut options into a span, and
 * chapters_in_output drops what lies outside that span, then shifts and clips the rest.
 */
#include "metadata/chapters.h"

#include <algorithm>
#include <cmath>

namespace {

bool usable_time_base(AVRational base) { return base.num > 0 && base.den > 0; }

std::string title_of(const AVChapter &input) {
  const AVDictionaryEntry *title = av_dict_get(input.metadata, "title", nullptr, 0);
  return title && title->value ? title->value : "";
}

bool starts_before_end(const chapter &c, const shown_span &span) {
  return !span.to || c.start < *span.to;
}

bool shown(const chapter &c, const shown_span &span) {
  if (!starts_before_end(c, span)) return false;
  // With from at 10, a chapter from 10 to 10 is kept but one from 5 to 10 is dropped.
  if (c.end == c.start) return c.start >= span.from;
  return c.end > span.from;
}

}  // namespace

std::vector<chapter> input_chapters(const AVFormatContext &context) {
  std::vector<chapter> chapters;
  for (unsigned i = 0; i < context.nb_chapters; ++i) {
    const AVChapter &input = *context.chapters[i];
    if (!usable_time_base(input.time_base) || input.start == AV_NOPTS_VALUE) continue;
    chapter c;
    c.start = static_cast<double>(input.start) * av_q2d(input.time_base);
    c.end = input.end == AV_NOPTS_VALUE ? c.start
                                        : static_cast<double>(input.end) * av_q2d(input.time_base);
    // This has to come before the sort: a NaN start would break the ordering stable_sort relies
    // on.
    if (!std::isfinite(c.start) || !std::isfinite(c.end)) continue;
    c.end = std::max(c.end, c.start);
    c.title = title_of(input);
    chapters.push_back(std::move(c));
  }
  std::stable_sort(chapters.begin(), chapters.end(),
                   [](const chapter &a, const chapter &b) { return a.start < b.start; });
  return chapters;
}

shown_span shown_span_of_cut(double timeline_origin, double start_time, double end_time) {
  shown_span span;
  span.from = timeline_origin + start_time;
  // Both times count from the origin, so a start of 10 and an end of 30 show 20 seconds.
  if (end_time > 0) span.to = timeline_origin + end_time;
  return span;
}

std::vector<chapter> chapters_in_output(std::span<const chapter> chapters,
                                        const shown_span &span) {
  std::vector<chapter> out;
  for (const chapter &c : chapters) {
    if (!shown(c, span)) continue;
    chapter clipped = c;
    // With a span from 10 to 20, a chapter from 5 to 25 becomes 0 to 10.
    clipped.start = std::max(c.start, span.from) - span.from;
    clipped.end = (span.to ? std::min(c.end, *span.to) : c.end) - span.from;
    out.push_back(std::move(clipped));
  }
  return out;
}
