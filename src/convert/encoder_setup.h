#pragma once
// Encoder configuration of a pass: the Theora stream parameters and encoder
// (speed, keyframe interval, soft target, two-pass, buffer delay), and the audio
// format and Vorbis quality or bit rate.

#include <cstdint>
#include <cstdio>
#include <vector>

#include <theora/theoraenc.h>

#include "encoders/vorbis_encoder.h"

extern "C" {
#include <libavutil/rational.h>
}

struct convert_job;
struct oggmux_state;
class theora_encoder;

// Number of significant bits of keyint - 1: 0 for 1, 6 for 64, 7 for 100, 8 for 256.
int keyframe_granule_shift(int keyint);

// The bit rate handed to Theora: about 98.98 % of the rate asked for.
int theora_target_bitrate(int video_bitrate);

// The rate buffer of --soft-target: about five seconds of frames, at least 3.5
// keyframe intervals.
int soft_target_buffer(int keyint, AVRational output_fps);

// Fills the Theora stream parameters from the planned geometry and rates; sets
// job.output_fps and writes a square pixel aspect as unspecified (0/0).
void fill_theora_info(th_info &ti, convert_job &job, AVRational input_rate);

// Whether first-pass statistics are whole and add up: a summary of the known
// magic and version whose frame counts match the per-frame records. Reads
// `file` from where it stands to its end.
bool two_pass_data_is_consistent(FILE *file);

// Tunes the encoder made from mux.ti and hands it to the multiplexer; two-pass
// set-up failures end the process.
void configure_theora_encoder(convert_job &job, oggmux_state &mux, theora_encoder &encoder);

// Tunes an encoder of one segment of a parallel encode as the one-pass
// configure_theora_encoder tuned the stream's own (speed level, keyframe
// interval, soft target, buffer delay), silently and without changing the job:
// that encoder has said what could not be set.
void tune_segment_encoder(const convert_job &job, theora_encoder &encoder);

// The Vorbis settings of the pass: the output format, the quality or bit rate,
// and the speaker order of the interleaved samples.
vorbis_settings vorbis_settings_for(const convert_job &job, std::vector<int> channel_source);

// Says (on the front-end stream when there is one, else on standard error)
// that the audio quality asked for was raised to `used`.
void warn_about_raised_quality(FILE *frontend, const vorbis_settings &settings, double used);
