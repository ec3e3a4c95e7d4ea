#pragma once
// The usage text (-h, --help, no arguments) and the postprocessing filter list.

// Writes the usage to standard output and ends the process with status 0.
[[noreturn]] void print_usage();

// Writes the program's version and the versions of the media, Theora, Vorbis,
// Kate and Ogg libraries to standard output and ends the process with status 0.
[[noreturn]] void print_version();

// Writes the postprocessing library's filter help to standard output and ends
// the process with status 1.
[[noreturn]] void print_pp_help();
