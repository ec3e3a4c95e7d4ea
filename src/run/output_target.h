#pragma once
// Where the output goes: standard output for "-", and the refusal to write over
// the input. The writing itself: staged_output.h.

#include <cstdio>
#include <string>

// True when the output would be the input file itself: the input is a regular
// file and the output names the same device and inode (whatever the path; "-"
// and "/dev/stdout" are checked through the process's standard output, an input
// read through "pipe:" through the descriptor it reads).
bool output_is_input(const std::string &input_name, const std::string &output_name);

// The same for any other file the run writes (process id, two-pass data,
// front-end lines), named by its path as it is opened.
bool file_is_input(const std::string &input_name, const std::string &path);

// Whether the output name means the process's standard output ("-",
// "/dev/stdout"): written through stdout itself, which keeps one file position
// with anything else the process writes there (reopening /dev/stdout would
// start another).
bool names_standard_output(const std::string &output_name);
