#pragma once
// Opening and probing the input of a pass, with the open options that image
// sequences and capture devices need.

#include <sys/stat.h>

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/av_owners.h"
#include "job/conversion_options.h"
#include "job/pass_input.h"
#include "run/run_settings.h"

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
void prepare_capture_options(capture_options &options, const conversion_options &asked,
                             const run_settings &settings);

// The input file as the run opened it: one descriptor, held for the whole run,
// through which every pass and every segment worker reads it, so that a
// rename, a removal or a replacement of its name during the run changes
// nothing. Only a regular file named plainly is held; standard input,
// devices, URLs, image sequences and formats that open their input themselves
// are opened by name.
class input_file {
 public:
  input_file() = default;
  ~input_file();
  input_file(const input_file &) = delete;
  input_file &operator=(const input_file &) = delete;

  // Opens the input the first time when it is held so (later passes read the
  // same descriptor); does nothing for any other input.
  void hold(const run_settings &settings);
  bool held() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  // What happened to the file's contents since it was opened (truncated,
  // written to): a reader that does not find what it read before says so.
  input_change change_since_opened() const;

 private:
  int descriptor_ = -1;
  int64_t size_ = 0;
  timespec modified_{};
};

enum class open_result { ok, cannot_open, cannot_probe };

// Opens the input into `context` (through the held file when there is one)
// and reads its stream information.
open_result open_input(input_context_ptr &context, const run_settings &settings,
                       const capture_options &options, const input_file &file);

// The input opened and probed once more, as open_input does, for a reader of
// its own (a segment worker of parallel video encoding); null when it fails.
// A signal does not stop its reads: the run ends where the pass's reading
// stopped, and the workers finish the pictures planned until then.
input_context_ptr open_input_again(const run_settings &settings, const capture_options &options,
                                   const input_file &file);
