#pragma once
// A worker's own reading of the input: its demuxer and video decoder, and the
// way to any picture the pass planned. Fast: a seek to the keyframe at or
// before the picture, then decoding on to it. Exact: the input opened afresh
// and read as the pass read it, from where the pass started, so that every
// picture comes out as it did there (and is counted as it was there).

#include <functional>
#include <optional>

#include "common/av_owners.h"
#include "decode/decoder.h"
#include "decode/decoding_start.h"
#include "parallel/frame_plan.h"

// How the pass began to read: where it sought to (for a start time), if at all.
struct pass_reading {
  std::function<input_context_ptr()> open_input;  // a fresh, probed context, or null
  int video_index = -1;
  std::optional<start_point> start;
  // Of a worker's decoder after a seek: the cores left beside the workers
  // decode its way to a segment's start sooner (the pictures are the same).
  int decoder_threads = 1;
};

class picture_source {
 public:
  explicit picture_source(const pass_reading &reading);

  // Starts reading near `wanted`: at the keyframe at or before it, or `attempt`
  // steps earlier still (a seek may land after the picture). False when the
  // input cannot be read this way.
  [[nodiscard]] bool start_near(const picture_identity &wanted, int attempt);
  // Starts reading as the pass did.
  [[nodiscard]] bool start_as_pass();

  // The planned picture `wanted`, reading on from the last picture found; null
  // when this reading cannot give it (it went past it, the picture decoded with
  // errors after a seek, or the input ended). The frame stays valid until the
  // next call.
  AVFrame *find(const picture_identity &wanted);

  const AVStream *stream() const;
  const AVCodecContext *decoder() const { return decoder_.get(); }
  // Whether a reading failed because memory (or another resource of the
  // process, like threads) ran out, rather than for the input.
  bool out_of_memory() const { return out_of_memory_ || decoder_memory_failed_.load(); }

 private:
  [[nodiscard]] bool open(int decoder_threads);
  // Notes a media library result that says memory ran out.
  void note_result(int result);
  [[nodiscard]] bool decode_next();
  [[nodiscard]] bool feed_decoder();
  AVFrame *find_exact(const picture_identity &wanted);
  AVFrame *find_after_seek(const picture_identity &wanted);
  void reset_reading();

  const pass_reading &reading_;
  input_context_ptr input_;
  memory_failure_flag decoder_memory_failed_{false};  // outlives decoder_
  codec_context_ptr decoder_;
  int decoder_threads_ = 0;
  packet_ptr packet_;
  frame_ptr frame_;
  bool frame_waiting_ = false;  // frame_ holds a decoded picture not yet looked at
  bool exact_ = false;          // read as the pass did: pictures are counted
  int64_t ordinal_ = -1;        // of the picture in frame_, when exact
  bool input_ended_ = false;
  bool out_of_memory_ = false;
  bool drain_sent_ = false;
  bool keyframe_seen_ = false;  // after a seek: pictures before the first keyframe are not taken
  int64_t keyframe_pts_ = 0;
  int64_t last_found_ = AV_NOPTS_VALUE;  // presentation time of the last picture found
  int64_t wanted_time_ = AV_NOPTS_VALUE;  // of the picture being looked for
  bool can_read_on_to(int64_t target) const;
};
