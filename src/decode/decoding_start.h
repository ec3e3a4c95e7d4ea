#pragma once
// Where reading begins for a start time: far enough before it that the video
// decoder has every picture it refers to, so that the pictures from the start
// on come out as they would from the beginning of the input. The pass finds it;
// a segment worker that reads as the pass did finds it again the same way.

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

struct start_point {
  // The video stream whose pictures must decode from the start on; -1 without
  // video (the seek then lands where the demuxer puts it).
  int video_index = -1;
  double time = 0.0;  // seconds on the input's clock (its timestamps)
  // How much earlier a picture may begin and still show at the start.
  double lead = 0.0;
};

// Seeks to the keyframe before the start point (further back while a seek
// lands after it: inputs without an index land on any picture). False when the
// input cannot seek: it is then read on from where it is.
bool seek_for_start(AVFormatContext &input, const start_point &point);

// The decoder flagged the picture as damaged (a picture after a seek that
// refers to pictures before it).
bool decoded_with_errors(const AVFrame &frame);
