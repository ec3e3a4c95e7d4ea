#pragma once
// One encoding pass over an opened input.

#include <functional>
#include <string>

#include "job/output_content.h"

struct convert_job;
struct oggmux_state;

// Opens the output, named for what it holds.
using output_opener = std::function<void(const output_content &)>;

// Runs the pass `mux.pass` of the job into the multiplexer's output.
// open_output gives the multiplexer its output once every check of the set-up
// has passed (stream choice, geometry, encoder settings), before the first
// page is written; it may end the run by throwing.
// Returns why the pass ended before the input did, the file complete all the
// same (a segment the workers could not encode: the message of the run's
// failure); empty when it did not.
std::string convert(convert_job &job, oggmux_state &mux, const output_opener &open_output);
