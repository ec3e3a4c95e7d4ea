/*
 * Opens a media file and probes its streams, handing the context to its owner before the probe can
 * fail.
 */
#include "probed_input.h"

extern "C" {
#include <libavformat/avformat.h>
}

input_context_ptr open_probed_input(const std::string &path) {
  AVFormatContext *context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  input_context_ptr input(context);
  if (avformat_find_stream_info(context, nullptr) < 0) return nullptr;
  return input;
}
