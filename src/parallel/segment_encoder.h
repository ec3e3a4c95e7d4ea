#pragma once
// One worker's encoder of segments: finds each planned picture in its own
// reading of the input, runs it through a filter chain of its own as the pass
// would have, and encodes the segment with a fresh Theora encoder (so that it
// starts with a keyframe).

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "encoders/theora_encoder.h"
#include "encoders/theora_segment_join.h"
#include "filters/video_filter.h"
#include "job/conversion_plan.h"
#include "parallel/decode_ahead.h"
#include "parallel/frame_plan.h"
#include "parallel/picture_source.h"

// What a worker is given for one segment: a value it keeps while it encodes.
// The plan is shared read-only (settled_plan: a pointer to const), so nothing
// a worker reads of it is written while it runs; the segment's pictures come
// one by one through a segment_plan_reader, under the lock that guards them.
struct work_order {
  int64_t segment = 0;      // its index on the output's frame line, from 0
  int64_t first_frame = 0;  // its first output frame
  int64_t last_frame = 0;   // its last output frame (the stream's last picture may end it sooner)
  settled_plan plan;
};

// Every header packet of the encoder, taken with an empty comment.
std::vector<std::vector<unsigned char>> all_header_packets(theora_encoder &encoder);

// A fresh encoder for one segment, with the stream's settings.
theora_encoder tuned_segment_encoder(const conversion_plan &plan);

// A worker's control, set by the coordinator and read by the worker before
// each picture: whether a core is spare for a decoding thread of its own.
struct decoding_control {
  std::atomic<bool> decode_ahead{false};
};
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
  segment_encoder(const pass_reading &reading,
                  const std::vector<std::vector<unsigned char>> &reference_headers,
                  const decoding_control &control);

  // Encodes the segment's pictures into `out`: seeks first (each further
  // back), then the reading as the pass read the input, which finds every
  // picture unless the input changed or reads otherwise a second time.
  segment_outcome encode(const work_order &order, const segment_plan_reader &plan,
                         encoded_segment &out, const progress_counter &count);

 private:
  using outcome = segment_outcome;
  // One reading of the segment: a seek (`attempt` steps back) or, when exact,
  // the pass's reading. found_any tells whether a picture was found at all.
  outcome encode_attempt(const conversion_plan &plan, const segment_plan_reader &pictures,
                         encoded_segment &out, int attempt, bool exact, bool &found_any,
                         const progress_counter &count);
  bool start_reading(const conversion_plan &plan, const picture_identity &first, int attempt, bool exact);
  // The next picture of the attempt: planned picture i found in the reading,
  // on this thread or by the decoding thread once the control asks for it.
  next_picture next(const segment_plan_reader &pictures, size_t i, planned_picture &planned, AVFrame *&frame);
  // A picture or a reading that failed: lost, or memory ran out on the way.
  outcome failed_reading() const;
  void set_up_filters(const conversion_plan &plan);

  const std::vector<std::vector<unsigned char>> &reference_headers_;
  const decoding_control &control_;
  picture_source source_;
  std::optional<video_filter_chain> filters_;
  decode_ahead ahead_;
  bool decoding_thread_possible_ = true;  // false once no thread could be started
};
