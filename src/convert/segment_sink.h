#pragma once
// The segment path: the pass plans each picture and its repeats for the
// segment workers (src/parallel), which encode the video in segments, and
// joins the encoded segments onto the multiplexer's video track in order.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/file_owner.h"
#include "convert/picture_sink.h"
#include "encoders/theora_encoder.h"
#include "job/conversion_plan.h"
#include "job/pass_input.h"
#include "oggmux/oggmux.h"
#include "parallel/parallel_video.h"

class segment_sink final : public picture_sink {
 public:
  // Starts the workers; std::bad_alloc or std::system_error when the process
  // cannot give them memory or threads. `after_join` runs after each segment
  // joined the stream (the subtitle events due by then, a flush).
  // `by_packets`: the pictures are planned by their packets, not by decoding.
  segment_sink(parallel_video_settings settings, bool by_packets, oggmux_state &mux, track_id track,
               std::function<void()> after_join);

  // Whether the segment encoders' packets decode with the stream's headers.
  bool decodes_stream_of(const theora_encoder &stream_encoder) const {
    return workers_.decodes_stream_of(stream_encoder);
  }

  void take(AVFrame &picture, int64_t ordinal) override;
  void buffer_taken() override { buffered_ = taken_; }
  int64_t show_buffered(int64_t first_frame, int64_t frames, bool last) override;
  int64_t frames_out() const override { return workers_.frames_joined(); }

  // The pass plans the pictures by their packets (else by decoding them).
  bool plans_by_packets() const { return by_packets_; }

  // Every segment still encoding joins the stream (after a signal the workers
  // stop where they are first).
  void join_remaining();
  bool all_joined() const { return workers_.all_joined(); }
  // Why the stream ended before the plan did (empty: no segment failed).
  const std::string &failure() const { return workers_.failure(); }
  bool cut_short() const { return workers_.cut_short(); }

 private:
  void join_segment();
  void trace(const planned_picture &planned);

  const double output_rate_;
  const bool by_packets_;
  oggmux_state &mux_;
  track_id track_;
  std::function<void()> after_join_;
  picture_identity taken_;
  picture_identity buffered_;
  file_ptr trace_;  // the planned pictures, when asked for
  parallel_video_encoder workers_;
};

// The segment sink of the pass when the input and the options allow
// segments (none otherwise), with the line that says why one encoder is used
// (through `say`, unless quiet). The stream's headers (drawn by now) must be
// the segment encoders' own: their packets join the stream.
std::unique_ptr<segment_sink> start_segment_workers(const settled_plan &plan, const pass_input &input,
                                                    const AVStream &video_stream,
                                                    const theora_encoder &stream_encoder, oggmux_state &mux,
                                                    track_id video, std::function<void()> after_join,
                                                    const std::function<void(const std::string &)> &say);
