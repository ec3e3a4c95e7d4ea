#pragma once
// The one-encoder path: every picture is filtered on the pass's thread and
// encoded by the stream's own Theora encoder, its packets going straight to
// the multiplexer.

#include <functional>

#include "convert/picture_sink.h"
#include "encoders/theora_encoder.h"
#include "filters/video_filter.h"
#include "job/conversion_plan.h"
#include "oggmux/oggmux.h"

class one_encoder_sink final : public picture_sink {
 public:
  // `filters` is set up for the pass's pictures; `stop_requested` tells when
  // a stop cuts a long run of repeats short.
  one_encoder_sink(const conversion_plan &plan, video_filter_chain &filters, theora_encoder &encoder,
                   oggmux_state &mux, track_id track, std::function<bool()> stop_requested);

  void take(AVFrame &picture, int64_t ordinal) override;
  void buffer_taken() override;
  int64_t show_buffered(int64_t first_frame, int64_t frames, bool last) override;
  int64_t frames_out() const override { return frames_out_; }

 private:
  void encode(th_ycbcr_buffer picture, bool last);

  const conversion_plan &plan_;
  video_filter_chain &filters_;
  theora_encoder &encoder_;
  oggmux_state &mux_;
  track_id track_;
  std::function<bool()> stop_requested_;
  int64_t frames_out_ = 0;
};
