#pragma once
// One encoding pass over an opened input.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "job/conversion_options.h"
#include "job/output_content.h"
#include "job/pass_input.h"
#include "subtitles/webvtt.h"

struct oggmux_state;

// Opens the output, named for what it holds.
using output_opener = std::function<void(const output_content &)>;

// What a pass did.
struct pass_outcome {
  int64_t frames = 0;   // output frames in the video stream
  int64_t samples = 0;  // sample frames in the sound stream
  // Why the pass ended before the input did, the file complete all the same
  // (a segment the workers could not encode: the message of the run's
  // failure); empty when it did not.
  std::string cut_short_by;
  // With --webvtt: each subtitle track's language and cues, for its side file.
  std::vector<webvtt_track> subtitle_texts;
};

// Runs the pass `pass` of the options over the input into the multiplexer's
// output. open_output gives the multiplexer its output once every check of the
// set-up has passed (stream choice, geometry, encoder settings), before the
// first page is written; it may end the run by throwing.
pass_outcome convert(const conversion_options &options, encoding_pass pass, pass_input &input,
                     oggmux_state &mux, const output_opener &open_output);
