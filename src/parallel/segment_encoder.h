#pragma once
// One worker's encoder of segments: finds each planned picture in its own
// reading of the input, runs it through a filter chain of its own as the pass
// would have, and encodes the segment with a fresh Theora encoder (so that it
// starts with a keyframe).

#include <functional>
#include <optional>
#include <vector>

#include "convert/video_filter.h"
#include "encoders/theora_segment_join.h"
#include "parallel/frame_plan.h"
#include "parallel/picture_source.h"

struct parallel_video_settings;
class theora_encoder;

// Every header packet of the encoder, taken with an empty comment.
std::vector<std::vector<unsigned char>> all_header_packets(theora_encoder &encoder);

// A fresh encoder for one segment, with the stream's settings.
theora_encoder tuned_segment_encoder(const parallel_video_settings &settings);

// Planned picture i of the segment; false when the segment has no more.
using segment_plan_reader = std::function<bool(size_t i, planned_picture &picture)>;
// Told the output frames just encoded (negative: an attempt's frames taken back).
using progress_counter = std::function<void(int64_t frames)>;

// How a segment's encoding ended.
enum class segment_outcome {
  encoded,        // every picture planned (or all until an early stop)
  pictures_lost,  // no reading of the input gave a planned picture back
  out_of_memory,  // an encoder, a decoder or a reader could not be made
};

class segment_encoder {
 public:
  segment_encoder(const parallel_video_settings &settings,
                  const std::vector<std::vector<unsigned char>> &reference_headers);

  // Encodes the segment's pictures into `out`: seeks first (each further
  // back), then the reading as the pass read the input, which finds every
  // picture unless the input changed or reads otherwise a second time.
  segment_outcome encode(const segment_plan_reader &plan, encoded_segment &out,
                         const progress_counter &count);

 private:
  using outcome = segment_outcome;
  // One reading of the segment: a seek (`attempt` steps back) or, when exact,
  // the pass's reading. found_any tells whether a picture was found at all.
  outcome encode_attempt(const segment_plan_reader &plan, encoded_segment &out, int attempt,
                         bool exact, bool &found_any, const progress_counter &count);
  bool start_reading(const picture_identity &first, int attempt, bool exact);
  // A picture or a reading that failed: lost, or memory ran out on the way.
  outcome failed_reading() const;
  void set_up_filters();

  const parallel_video_settings &settings_;
  const std::vector<std::vector<unsigned char>> &reference_headers_;
  picture_source source_;
  std::optional<video_filter_chain> filters_;
};
