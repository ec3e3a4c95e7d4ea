#pragma once
// An owner of a C stream that closes it when it goes. Whoever needs the result
// of the close (a file written to) closes it with close_file instead.

#include <cstdio>
#include <memory>

struct file_closer {
  void operator()(FILE *file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Closes the open stream now; false when the close fails (the last writes did not reach the file).
[[nodiscard]] inline bool close_file(file_ptr &file) { return std::fclose(file.release()) == 0; }
