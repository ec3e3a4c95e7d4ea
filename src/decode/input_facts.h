#pragma once
// What the planning and a segment worker's filter chain read of a video
// stream and its decoder: sizes, rates, aspect ratios, colour primaries and
// the turn that shows the pictures upright.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "filters/rotation.h"

// What the planning reads of the chosen video stream and its decoder. The
// planning works on the picture as it is shown: turned upright when the stream
// says so.
struct video_input_facts {
  int width = 0;                  // picture size as shown
  int height = 0;
  int stored_width = 0;           // decoded picture size
  int stored_height = 0;
  picture_rotation rotation = picture_rotation::none;  // stored -> shown
  AVRational stream_time_base{0, 1};
  AVRational decoder_rate{0, 1};  // rate the decoder reports (rarely known before decoding)
  AVRational real_base_rate{0, 1};  // the stream's real base frame rate
  AVRational average_rate{0, 1};  // the stream's average frame rate
  int ticks_per_frame = 1;        // the decoder's time-base ticks per picture
  AVRational stream_sar{0, 1};    // the stream's sample aspect ratio
  AVRational codec_sar{0, 1};     // the codec's sample aspect ratio
  int primaries = AVCOL_PRI_UNSPECIFIED;  // an AVColorPrimaries value, or any other number
};

// The facts of the stream; autorotate takes the stream's display matrix into
// account (otherwise the stored orientation is kept).
video_input_facts read_video_input_facts(const AVStream &stream, const AVCodecContext &decoder,
                                         bool autorotate);

// Turns the facts of a stored picture upright: for a quarter turn the sides
// swap and the sample aspect ratios are inverted.
void turn_upright(video_input_facts &facts, picture_rotation rotation);

