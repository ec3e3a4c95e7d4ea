#pragma once
// The set-up of a pass, in its fixed order: the streams, their decoders, the
// pictures' rates and geometry, the sound's format, the subtitle sources, the
// time line's origin, the encoders and the end time's limits. It builds the
// pass's conversion_plan (settled from then on) and opens what the plan was
// read from: the decoders, the filter chain, the audio converter, the
// encoders, the subtitle sources. An input without a usable video or audio
// stream is fatal.

#include <memory>
#include <optional>

#include "convert/audio_convert.h"
#include "decode/decoder.h"
#include "decode/decoding_start.h"
#include "decode/input_facts.h"
#include "encoders/audio_encoder.h"
#include "encoders/theora_encoder.h"
#include "filters/video_filter.h"
#include "job/conversion_plan.h"
#include "job/pass_input.h"
#include "oggmux/oggmux.h"
#include "subtitles/subtitles.h"

struct pass_setup {
  settled_plan plan;
  // The video stream (null without video), its decoder, the filter chain set
  // up for its pictures and the stream's own Theora encoder.
  const AVStream *video_stream = nullptr;
  opened_decoder video_decoder;
  std::unique_ptr<video_filter_chain> filters;
  std::unique_ptr<theora_encoder> video_encoder;
  // The audio stream (null without audio), its decoder, converter and encoder.
  const AVStream *audio_stream = nullptr;
  opened_decoder audio_decoder;
  std::unique_ptr<audio_converter> converter;
  std::unique_ptr<audio_encoder> sound_encoder;
  subtitle_tracks subtitles;
};

// Plans the pass of `options` over the input. The messages of the set-up
// (stream choice, geometry, encoder settings) go out as they arise, on the
// console or the front-end stream of `mux`; every check that can fail is made
// here, before the output is opened.
pass_setup plan_pass(const conversion_options &options, encoding_pass pass, pass_input &input,
                     const oggmux_state &mux);

// Where reading begins for the start time: the pictures that may show at
// output time 0 begin up to one output frame before it.
start_point reading_start(const conversion_plan &plan);

// Whether the pass says its set-up lines: not with a front-end, not with
// --quiet, and not in the final pass of --two-pass (the first said them).
bool pass_is_quiet(const conversion_plan &plan, const oggmux_state &mux);
