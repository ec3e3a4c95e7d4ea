#pragma once
// What a pass has decided for its input before the first packet is read: the
// options, the streams, the pictures' geometry and rates, the sound's format,
// the codec parameters. The set-up (src/convert/pass_setup.cpp) builds it once
// per pass; from then on it is const: every stage reads it, and the segment
// workers share it by a pointer to const (work_order, src/parallel), so that
// nothing a worker reads is written while it runs.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/stream_comments.h"
#include "job/theora_parameters.h"
#include "job/conversion_options.h"
#include "job/output_content.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

// The frame and sample counts the end time allows (0: no limit).
struct end_limits {
  int frames_needed = 0;   // <= 0: no limit
  int samples_needed = 0;  // <= 0: no limit
};

// The output's pictures: their size and place in the encoded frame, their
// aspect, colour and rates, and the correction tables applied to them.
struct video_plan {
  // The rate the input's pictures are taken to come at, and its value.
  AVRational input_rate{0, 1};
  double input_fps = 0.0;
  // The output rate asked for, as the planning settled it (-1/1: the input's),
  // and the output rate.
  AVRational framerate{-1, 1};
  AVRational output_rate{0, 0};
  int picture_width = 0;
  int picture_height = 0;
  AVRational frame_aspect{0, 1};
  AVRational pixel_aspect{0, 0};  // 0/0: unspecified (square)
  int frame_width = 0;
  int frame_height = 0;
  int frame_x_offset = 0;
  int frame_y_offset = 0;
  int color_space = 0;
  AVPixelFormat pix_fmt = AV_PIX_FMT_YUV420P;
  // Gamma, contrast and brightness; saturation (unused tables are not applied).
  bool y_lut_used = false;
  bool uv_lut_used = false;
  std::array<uint8_t, 256> y_lut{};
  std::array<uint8_t, 256> uv_lut{};
};

// The output's sound.
struct audio_plan {
  int sample_rate = -1;
  int channels = -1;
};

struct conversion_plan {
  conversion_options options;
  encoding_pass pass = encoding_pass::single;
  // The input streams converted (-1: none).
  int video_index = -1;
  int audio_index = -1;
  // Seconds of input timestamp that are output time 0 before the start time is
  // applied: the earliest start of the converted streams. Output time of an
  // input timestamp = its seconds - timeline_origin - options.start_time.
  double timeline_origin = 0.0;
  video_plan video;
  audio_plan audio;
  end_limits limits;
  // The Theora stream and how its encoders are tuned (the stream's encoder
  // told what it took: the buffer delay it settled on).
  theora_stream_parameters theora;
  theora_tuning tuning;
  // The comments of the output's media headers: the options', the input's and
  // the program's in both, each stream's LANGUAGE (the input's code, "fra")
  // in its own, and the chapters in the first content stream's.
  stream_comments video_comments;
  stream_comments audio_comments;
  // The converted streams' languages as RFC 5646 tags ("fr") for their
  // Skeleton bones; empty when the input names none.
  std::string video_language_tag;
  std::string audio_language_tag;
  // What decides the name of a derived output.
  output_content content;

  bool has_video() const { return video_index >= 0; }
  bool has_audio() const { return audio_index >= 0; }
  bool analysis() const { return pass == encoding_pass::analysis; }
};

// A plan once it is settled: shared read-only by the stages of the pass and
// the segment workers.
using settled_plan = std::shared_ptr<const conversion_plan>;
