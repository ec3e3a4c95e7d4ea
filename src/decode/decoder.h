#pragma once
// Opening a decoder for an input stream, for the pass and for each segment
// worker alike.

#include <atomic>
#include <memory>

#include "common/av_owners.h"

extern "C" {
#include <libavutil/frame.h>
}

// The decoder's own worker threads: enough to keep decoding well ahead of the
// encoder on any input. Fixed, not one per core: frame threads hand
// pictures out later by one picture per thread, which decides how pictures
// batch between page writes, so the output bytes would differ between machines.
inline constexpr int DECODER_THREADS = 4;

// Set by a decoder opened with it when it could not have a buffer for a
// picture or a block: memory ran out. (The decoder itself then says only that
// the data did not decode, and the picture would be lost without a word.) It
// must outlive the decoder.
using memory_failure_flag = std::atomic<bool>;

// A decoder for the stream, opened with `threads` worker threads of the
// library's own; none when the codec is unknown or the decoder cannot be opened
// (a fatal error when memory or threads run out).
codec_context_ptr open_decoder(const AVStream &stream, int threads = DECODER_THREADS,
                               memory_failure_flag *memory_failed = nullptr);

// A decoder with the flag it notes memory failures in, which outlives it.
struct opened_decoder {
  std::unique_ptr<memory_failure_flag> memory_failed = std::make_unique<memory_failure_flag>(false);
  codec_context_ptr context;  // null when the stream cannot be decoded

  explicit operator bool() const { return context != nullptr; }
};

// The stream's decoder as the pass opens it (DECODER_THREADS threads, memory
// failures noted).
opened_decoder open_stream_decoder(const AVStream &stream);

// A media library result that says memory ran out (or a decoder that noted
// it) ends the run as such: taken as a decoding or read error it would drop
// pictures or end the input early, and the run would succeed with less.
// Returns the result otherwise.
int unless_out_of_memory(int result, const char *doing, const memory_failure_flag *noted = nullptr);

// A frame for decoded pictures or blocks; running out of memory is fatal.
frame_ptr new_frame();
