#pragma once
// Where the output goes: standard output for "-", and the refusal to write over
// the input.

#include <cstdio>
#include <string>

// True when the output would be the input file itself: the input is a regular
// file and the output names the same device and inode (whatever the path; "-"
// and "/dev/stdout" are checked through the process's standard output, an input
// read through "pipe:" through the descriptor it reads).
bool output_is_input(const std::string &input_name, const std::string &output_name);

// Opens the output for writing ("wb", truncating); standard output for "-" and
// "/dev/stdout". nullptr when it cannot be opened.
FILE *open_output_file(const std::string &output_name);
