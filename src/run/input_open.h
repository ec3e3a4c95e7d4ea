#pragma once
// Opening and probing the input of a pass, with the open options that image
// sequences and capture devices need.

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/av_owners.h"
#include "run/run_settings.h"

struct convert_job;

// The open options for image sequences and capture devices. Once prepared in a
// pass they stay prepared for the later pass.
struct capture_options {
  bool prepared = false;
  std::string framerate;   // "num/den"; empty = not set
  std::string video_size;  // "WxH"; empty = not set
  std::string channel;     // empty = not set
};

// True when the name has an extension the image-sequence reader knows.
bool is_image_sequence_name(const std::string &name);

// True for the video4linux capture formats, which get capture defaults.
bool is_video_capture_format(const AVInputFormat *format);

// Prepares options the first time the input needs them (an image sequence or a
// video capture format): capture formats get channel 0 and 384x288 at 12.5
// frames per second, the size replaced by -x/-y; both kinds take --inputfps,
// else -F, as their frame rate.
void prepare_capture_options(capture_options &options, const convert_job &job,
                             const run_settings &settings);

enum class open_result { ok, cannot_open, cannot_probe };

// Opens settings.input_name into job.context and reads its stream information.
open_result open_input(convert_job &job, const run_settings &settings,
                       const capture_options &options);

// The input opened and probed once more, as open_input does, for a reader of
// its own (a segment worker of parallel video encoding); null when it fails.
// A signal does not stop its reads: the run ends where the pass's reading
// stopped, and the workers finish the pictures planned until then.
input_context_ptr open_input_again(const run_settings &settings, const capture_options &options);
