#include "run/input_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "common/descriptor_io.h"
#include "common/interrupt.h"
#include "job/conversion_options.h"

bool is_image_sequence_name(const std::string &name) {
  // The image2 demuxer keeps its extension table to itself; the image2 muxer
  // publishes the same list.
  const AVOutputFormat *image2 = av_guess_format("image2", nullptr, nullptr);
  return image2 && image2->extensions && av_match_ext(name.c_str(), image2->extensions) > 0;
}

bool is_video_capture_format(const AVInputFormat *format) {
  // "video4linux2,v4l2" is the name of the one video4linux demuxer left.
  return format && std::strncmp(format->name, "video4linux", 11) == 0;
}

void prepare_capture_options(capture_options &options, const conversion_options &asked,
                             const run_settings &settings) {
  if (options.prepared) return;
  bool capture = is_video_capture_format(settings.forced_format);
  if (!capture && !is_image_sequence_name(settings.input_name)) return;
  options = capture_options{};
  options.prepared = true;
  if (capture) {
    int width = asked.picture_width ? asked.picture_width : 384;
    int height = asked.picture_height ? asked.picture_height : 288;
    options.channel = "0";
    options.video_size = std::to_string(width) + "x" + std::to_string(height);
    options.framerate = "25/2";
  }
  // The frame rate is the inverse of the capture time base.
  if (asked.input_fps.num > 0)
    options.framerate = std::to_string(asked.input_fps.num) + "/" + std::to_string(asked.input_fps.den);
  else if (asked.framerate.num > 0)
    options.framerate = std::to_string(asked.framerate.num) + "/" + std::to_string(asked.framerate.den);
}

namespace {

struct dictionary_freer {
  AVDictionary *dict = nullptr;
  ~dictionary_freer() { av_dict_free(&dict); }
};

void set_option(AVDictionary **dict, const char *key, const std::string &value) {
  if (!value.empty()) av_dict_set(dict, key, value.c_str(), 0);
}

}  // namespace

namespace {

// Plain names of regular files that the input's format reads through an I/O
// context: held by descriptor. A name with a protocol ("file:", "http:")
// stays a name for the media library.
bool is_held_by_descriptor(const run_settings &settings) {
  if (settings.input_is_pipe || is_image_sequence_name(settings.input_name)) return false;
  if (settings.forced_format && (settings.forced_format->flags & AVFMT_NOFILE)) return false;
  if (settings.input_name.find(':') != std::string::npos) return false;
  struct stat facts {};
  return stat(settings.input_name.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

// Opens and probes the input into `opened`. A signal makes a read that waits
// for input give up, as at the end of the input, where `interruptible`.
open_result open_and_probe(const run_settings &settings, const capture_options &options,
                           bool interruptible, const input_file &file, input_context_ptr &opened) {
  dictionary_freer open_options;
  if (options.prepared) {
    set_option(&open_options.dict, "framerate", options.framerate);
    set_option(&open_options.dict, "video_size", options.video_size);
    set_option(&open_options.dict, "channel", options.channel);
  }
  AVFormatContext *context = avformat_alloc_context();
  if (!context) return open_result::cannot_open;
  if (interruptible) context->interrupt_callback = {interrupt_callback, nullptr};
  AVIOContext *io = nullptr;
  if (file.held()) {
    io = descriptor_io_open(file.descriptor());
    if (!io) {
      avformat_free_context(context);
      return open_result::cannot_open;
    }
    context->pb = io;
  }
  // The name still tells the format's probe the extension.
  if (avformat_open_input(&context, settings.input_name.c_str(), settings.forced_format,
                          &open_options.dict) < 0) {
    descriptor_io_free(io);  // avformat_open_input frees the context on failure, never the reader
    return open_result::cannot_open;
  }
  opened.reset(context);
  if (avformat_find_stream_info(context, nullptr) < 0) return open_result::cannot_probe;
  return open_result::ok;
}

}  // namespace

input_file::~input_file() {
  if (descriptor_ >= 0) close(descriptor_);
}

void input_file::hold(const run_settings &settings) {
  if (held() || !is_held_by_descriptor(settings)) return;
  const int descriptor = open(settings.input_name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat facts {};
  if (descriptor < 0) return;  // the media library then says why it cannot open it
  if (fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    close(descriptor);
    return;
  }
  descriptor_ = descriptor;
  size_ = facts.st_size;
  modified_ = facts.st_mtim;
}

input_change input_file::change_since_opened() const {
  struct stat facts {};
  if (!held() || fstat(descriptor_, &facts) != 0) return input_change::none;
  if (facts.st_size < size_) return input_change::shorter;
  if (facts.st_size != size_ || facts.st_mtim.tv_sec != modified_.tv_sec ||
      facts.st_mtim.tv_nsec != modified_.tv_nsec)
    return input_change::rewritten;
  return input_change::none;
}

open_result open_input(input_context_ptr &context, const run_settings &settings,
                       const capture_options &options, const input_file &file) {
  return open_and_probe(settings, options, true, file, context);
}

input_context_ptr open_input_again(const run_settings &settings, const capture_options &options,
                                   const input_file &file) {
  input_context_ptr context;
  if (open_and_probe(settings, options, false, file, context) != open_result::ok) context.reset();
  return context;
}
