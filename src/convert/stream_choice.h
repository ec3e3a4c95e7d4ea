#pragma once
// Which of the input's streams become the video and the audio source, and their
// decoders.

#include "common/av_owners.h"

struct convert_job;

// Sets job.video_index and job.audio_index from the stream options and the
// stream types (messages on standard error).
void choose_streams(convert_job &job);

// A decoder for the stream, opened with the library's own worker threads; none
// when the codec is unknown or the decoder cannot be opened.
codec_context_ptr open_decoder(const AVStream &stream);
