#pragma once
// What the command line and the presets ask of a conversion: one record per
// run, written while the options are read and checked (src/run), read only
// from then on. What a pass makes of it for an input is its conversion_plan.

#include <cstdint>
#include <string>
#include <vector>

#include "common/audio_codec.h"
#include "common/passes.h"
#include "common/stream_comments.h"

extern "C" {
#include <libavutil/rational.h>
}

enum preset_id {
  PRESET_NONE = 0,
  PRESET_PRO = 1,
  PRESET_PREVIEW = 2,
  PRESET_CLIPCRATE = 3,
  PRESET_KETRA = 4,
  PRESET_KETRA_STREAM = 5,
};

// Marks bit-rate mode in audio_quality (set by -A).
inline constexpr float AUDIO_BITRATE_MODE_MARK = -990.0f;

// A subtitles file of the command line: the n-th value of each subtitle
// option goes to the n-th file.
struct subtitle_request {
  const char *filename = nullptr;  // refers to the command-line argument
  std::string encoding;   // empty = none given (read as UTF-8)
  std::string language;   // at most 15 bytes
  std::string category;   // at most 15 bytes
};

struct conversion_options {
  // Input and stream choice.
  int videostream = -1;
  int audiostream = -1;
  int disable_video = 0;
  int disable_audio = 0;
  int disable_subtitles = 0;
  int disable_metadata = 0;
  int disable_chapters = 0;  // --no-chapters
  int disable_oshash = 0;
  int sync = 1;
  double start_time = 0.0;
  double end_time = 0.0;
  AVRational input_fps{-1, 1};  // --inputfps

  // Picture geometry asked for (0: the input's).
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

  // Video processing.
  int deinterlace = 0;
  int no_autorotate = 0;  // keep the stored orientation whatever the stream says
  std::string pp_mode;  // at most 254 characters; empty = no postprocessing
  double video_gamma = 0.0;
  double video_bright = 0.0;
  double video_contrast = 0.0;
  double video_saturation = 1.0;

  // Frame rate asked for (-F); -1/1 keeps the input's.
  AVRational framerate{-1, 1};

  // Video encoding.
  int video_quality = -1;
  int video_bitrate = 0;
  int soft_target = 0;
  int buf_delay = -1;
  int keyint = 0;
  int speed_level = -1;  // --speedlevel, 0 for --optimize and the presets; -1 = the encoder's own
  two_pass_mode two_pass = two_pass_mode::none;

  // Audio asked for (-1: the input's).
  audio_codec audio_codec_choice = audio_codec::vorbis;  // --audio-codec
  int sample_rate = -1;
  int channels = -1;
  float audio_quality = 1.0f;
  int audio_bitrate = 0;

  // Subtitles files, and how they are read.
  std::vector<subtitle_request> subtitles;
  bool subtitles_named = false;  // --subtitles was given
  int ignore_non_utf8 = 0;
  int subtitles_strict = 0;  // a subtitles file that gives nothing ends the run
  int webvtt = 0;            // --webvtt: each subtitle track also as a WebVTT file

  // Parallel video encoding: --threads (0 = one encoder per core).
  int threads = 0;
  // How the segment path plans its pictures: by their packets where these
  // time them as the decoder would, else by decoding. The tests that compare
  // the two set these from the environment (BRINDLECASTER_PLAN_BY=decoding,
  // BRINDLECASTER_PLAN_TRACE=FILE: the planned pictures, one per line); the
  // command line never does.
  bool plan_by_decoding = false;
  std::string plan_trace_path;

  // The comments of the metadata options, in their order, and those of
  // --comment (every content stream gets these, the subtitles too).
  stream_comments comments;
  stream_comments comment_options;
  // "0000000000000000" for --no-oshash; empty: the input's, computed per pass.
  std::string source_hash;
};
