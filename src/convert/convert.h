#pragma once
// One encoding pass over an opened input.

struct convert_job;
struct oggmux_state;

// Runs the pass `mux.pass` of the job into the multiplexer's output.
void convert(convert_job &job, oggmux_state &mux);
