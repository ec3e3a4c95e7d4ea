#pragma once
// Which of the input's streams become the video and the audio source, and their
// decoders.

#include "common/av_owners.h"
#include "decode/decoder.h"

struct conversion_plan;

// Sets plan.video_index and plan.audio_index from the stream options and the
// stream types ("Using stream" lines on standard error unless quiet; a stream
// of another type falls back to automatic selection, and says so). A stream
// option naming a stream the input does not have is fatal.
void choose_streams(const AVFormatContext &context, conversion_plan &plan, bool quiet);
