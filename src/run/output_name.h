#pragma once
// Input and output names from the arguments that are not options, and the
// extension of an output name derived from the input's.

#include <string>
#include <vector>

#include "job/output_content.h"
#include "run/run_settings.h"

// ".ogv" for an output with video; audio alone is ".oga", or ".ogg" without
// Skeleton and Kate (the Vorbis-only profile); Opus audio without Kate and
// without a Skeleton asked for by name is ".opus" (see opus_stream_alone).
const char *output_extension(const output_content &content);

// Whether the output may be a .opus file: the Opus stream
// alone, without Skeleton or index (players of .opus files expect one stream).
bool opus_stream_alone(const output_content &content);

// Whether the name ends in ".opus" (in any case): a file so named holds the
// Opus stream alone when opus_stream_alone says it may, derived or given.
bool names_opus_file(const std::string &name);

// The output name derived from an input argument: the extension of the last
// path component (from its last '.') becomes `extension`, or `extension` is
// appended when that component has none; a result equal to input_name gets
// `extension` appended to input_name instead. The argument is first cut to
// 1019 characters.
std::string derive_output_name(const std::string &argument, const std::string &input_name,
                               const std::string &extension);

// Takes the non-option arguments in order: each becomes the input name ("-"
// means "pipe:"); unless an output is known, the first one is the argument the
// output name is derived from (once the output's content is known). Sets
// input_is_pipe afterwards.
void assign_names(run_settings &settings, const std::vector<std::string> &arguments);
