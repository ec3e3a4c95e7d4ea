#pragma once
// Where the video time line puts its pictures: the one-encoder path encodes
// them on the pass's thread (one_encoder_sink.h), the segment path plans them
// for the segment workers (segment_sink.h). The time line decides which
// picture shows at which output frames and how often; a sink only carries
// that out.

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

class picture_sink {
 public:
  virtual ~picture_sink() = default;

  // A decoded picture the time line keeps (another may still replace it before
  // it shows), `ordinal` among the pictures the decoder gave out. The frame
  // may be left empty.
  virtual void take(AVFrame &picture, int64_t ordinal) = 0;
  // The picture taken last becomes the buffered one, the next to show.
  virtual void buffer_taken() = 0;
  // The buffered picture shows at `frames` output frames from `first_frame`
  // on (itself and its repeats); `last`: the stream's last picture. Returns
  // the frames handed on: fewer when a stop cut a run of repeats short.
  virtual int64_t show_buffered(int64_t first_frame, int64_t frames, bool last) = 0;
  // The output frames in the stream so far (encoded, or joined onto it).
  virtual int64_t frames_out() const = 0;
};
