#pragma once
// One encoding pass over an opened input.

#include <functional>

struct convert_job;
struct oggmux_state;

// Runs the pass `mux.pass` of the job into the multiplexer's output.
// open_output gives the multiplexer its output once every check of the set-up
// has passed (stream choice, geometry, encoder settings), before the first
// page is written; it may end the run by throwing.
void convert(convert_job &job, oggmux_state &mux, const std::function<void()> &open_output);
