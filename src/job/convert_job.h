#pragma once
// The conversion job: every setting of the command line and the presets plus the
// per-pass state of the pipeline. One per process; in a --two-pass run the same
// record serves both passes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/av_owners.h"
#include "common/file_owner.h"
#include "common/passes.h"
#include "common/stream_comments.h"
#include "job/subtitle_source.h"

extern "C" {
#include <libavutil/rational.h>
#include <libavutil/pixfmt.h>
}

enum preset_id {
  PRESET_NONE = 0,
  PRESET_PRO = 1,
  PRESET_PREVIEW = 2,
  PRESET_CLIPCRATE = 3,
  PRESET_KETRA = 4,
  PRESET_KETRA_STREAM = 5,
};

// What happened to the input file during the run (told by the run, which
// holds it open).
enum class input_change {
  none,
  shorter,    // truncated
  rewritten,  // written to
};

// Marks bit-rate mode in audio_quality (set by -A).
inline constexpr float AUDIO_BITRATE_MODE_MARK = -990.0f;

struct convert_job {
  // Input and stream choice.
  input_context_ptr context;  // the opened input, one per pass
  int video_index = -1;
  int audio_index = -1;
  int videostream = -1;
  int audiostream = -1;
  int disable_video = 0;
  int disable_audio = 0;
  int disable_subtitles = 0;
  int disable_metadata = 0;
  int disable_oshash = 0;
  int sync = 1;
  double start_time = 0.0;
  // Seconds of input timestamp that are output time 0 before the start time is
  // applied: the earliest start of the converted streams. Output time of an
  // input timestamp = its seconds - timeline_origin - start_time.
  double timeline_origin = 0.0;
  double end_time = 0.0;
  AVRational input_fps{-1, 1};
  double fps = 0.0;

  // Output picture geometry.
  int preset = PRESET_NONE;
  int picture_width = 0;
  int picture_height = 0;
  int max_size_width = -1;
  int max_size_height = -1;
  int no_upscaling = 0;
  int crop_top = 0;
  int crop_bottom = 0;
  int crop_left = 0;
  int crop_right = 0;
  AVRational frame_aspect{0, 1};
  AVRational user_pixel_aspect{0, 0};
  AVRational pixel_aspect{0, 0};
  int frame_width = 0;
  int frame_height = 0;
  int frame_x_offset = 0;
  int frame_y_offset = 0;

  // Video processing.
  int deinterlace = 0;
  int no_autorotate = 0;  // keep the stored orientation whatever the stream says
  std::string pp_mode;  // at most 254 characters; empty = no postprocessing
  double video_gamma = 0.0;
  double video_bright = 0.0;
  double video_contrast = 0.0;
  double video_saturation = 1.0;
  int y_lut_used = 0;
  int uv_lut_used = 0;
  uint8_t y_lut[256] = {};
  uint8_t uv_lut[256] = {};
  AVPixelFormat pix_fmt = AV_PIX_FMT_YUV420P;
  int color_space = 0;

  // Frame rate.
  AVRational framerate{-1, 1};
  AVRational output_fps{0, 0};

  // Video encoding.
  int video_quality = -1;
  int video_bitrate = 0;
  int soft_target = 0;
  int buf_delay = -1;
  int keyint = 0;
  int speed_level = -1;  // --speedlevel, 0 for --optimize and the presets; -1 = the encoder's own
  // The two-pass statistics, open for the whole run (a temporary file for
  // --two-pass; a copy of its own when the named file cannot seek).
  file_ptr twopass_file;

  // Audio.
  int sample_rate = -1;
  int channels = -1;
  float audio_quality = 1.0f;
  int audio_bitrate = 0;
  swr_context_ptr audio_resample_ctx;

  // Subtitles: files from the command line and streams of the input.
  std::vector<subtitle_source> subtitles;
  bool subtitles_named = false;  // --subtitles was given
  int ignore_non_utf8 = 0;
  int subtitles_strict = 0;  // a subtitles file that gives nothing ends the run

  // Parallel video encoding: --threads (0 = one encoder per core), and how a
  // segment worker opens the input once more (a fresh, probed context, or
  // null when it cannot).
  int threads = 0;
  std::function<input_context_ptr()> open_input_again;
  // How the input file changed since the run opened it (none when unknown).
  std::function<input_change()> input_change_since_opened;

  two_pass_mode two_pass = two_pass_mode::none;
  // The comments of the output's streams from the options and the input's
  // metadata; the source hash ("0000000000000000" for --no-oshash, else the
  // input's, per pass, or empty).
  stream_comments comments;
  std::string source_hash;

  // Running state of a pass.
  int64_t frame_count = 0;
  int64_t sample_count = 0;
};

