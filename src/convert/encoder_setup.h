#pragma once
// Encoder configuration of a pass: the Theora stream parameters and encoder
// (speed, keyframe interval, soft target, two-pass, buffer delay), and the audio
// format and Vorbis quality or bit rate.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/file_owner.h"
#include "common/passes.h"
#include "encoders/audio_encoder.h"
#include "encoders/theora_encoder.h"
#include "job/conversion_plan.h"

extern "C" {
#include <libavutil/rational.h>
}


// Number of significant bits of keyint - 1: 0 for 1, 6 for 64, 7 for 100, 8 for 256.
int keyframe_granule_shift(int keyint);

// The bit rate handed to Theora: about 98.98 % of the rate asked for.
int theora_target_bitrate(int video_bitrate);

// The rate buffer of --soft-target: about five seconds of frames, at least 3.5
// keyframe intervals.
int soft_target_buffer(int keyint, AVRational output_fps);

// The Theora stream parameters from the planned geometry and rates; sets
// video.output_rate and writes a square pixel aspect as unspecified (0/0).
theora_stream_parameters theora_parameters_for(const conversion_options &options, video_plan &video);

// Whether first-pass statistics are whole and add up: a summary of the known
// magic and version whose frame counts match the per-frame records. Reads
// `file` from where it stands to its end.
[[nodiscard]] bool two_pass_data_is_consistent(FILE *file);

// The tuning the options ask for (speed level, keyframe interval, soft
// target, buffer delay), after theora_parameters_for.
theora_tuning theora_tuning_for(const conversion_options &options, const video_plan &video);

// Tunes the stream's encoder for the pass, saying what could not be set; what
// the encoder settled on (its keyframe interval, buffer delay) goes back into
// `tuning`, which every segment encoder then gets. The two-pass statistics are
// `statistics` (replaced by a seekable copy when they come from a pipe);
// two-pass set-up failures end the process.
void configure_theora_encoder(const conversion_options &options, encoding_pass pass, FILE *frontend,
                              file_ptr &statistics, theora_encoder &encoder, theora_tuning &tuning);

// The sound encoder's settings of the pass: the output format, the quality or
// bit rate, and the speaker order of the interleaved samples.
audio_encoder_settings audio_encoder_settings_for(const conversion_options &options, const audio_plan &audio,
                                                  std::vector<int> channel_source, FILE *frontend,
                                                  bool analysis);
