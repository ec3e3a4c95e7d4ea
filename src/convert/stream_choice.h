#pragma once
// Which of the input's streams become the video and the audio source, and their
// decoders.

#include <atomic>

#include "common/av_owners.h"

struct convert_job;

// Sets job.video_index and job.audio_index from the stream options and the
// stream types ("Using stream" lines on standard error unless quiet; a stream
// of another type falls back to automatic selection, and says so). A stream
// option naming a stream the input does not have is fatal.
void choose_streams(convert_job &job, bool quiet);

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
