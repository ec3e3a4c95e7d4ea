#pragma once
// Input and output names from the arguments that are not options.

#include <string>
#include <vector>

#include "run/run_settings.h"

// The output name derived from an input argument: the extension of the last
// path component (from its last '.') becomes ".ogv", or ".ogv" is appended when
// that component has none; a result equal to input_name gets ".ogv" appended to
// input_name instead. The argument is first cut to 1019 characters.
std::string derive_output_name(const std::string &argument, const std::string &input_name);

// Takes the non-option arguments in order: each becomes the input name ("-"
// means "pipe:"); the first one names the output unless an output is known.
// Sets input_is_pipe afterwards.
void assign_names(run_settings &settings, const std::vector<std::string> &arguments);
