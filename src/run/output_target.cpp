#include "run/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

bool has_prefix(const std::string &name, const std::string &prefix) {
  return name.compare(0, prefix.size(), prefix) == 0;
}

// The descriptor the media library's "pipe:N" reads: N when the rest of the name
// is a number, else standard input.
int pipe_descriptor(const char *rest) {
  char *end = nullptr;
  long fd = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0' || fd < 0 || fd > INT_MAX) return STDIN_FILENO;
  return static_cast<int>(fd);
}

// The status of the file behind an input name as the media library reads it:
// "file:" is its explicit prefix for plain files; "pipe:" (what "-" becomes)
// reads an open descriptor, which may well be a regular file redirected by the
// shell.
int input_file_status(const std::string &input_name, struct stat &status) {
  const std::string file_prefix = "file:", pipe_prefix = "pipe:";
  if (has_prefix(input_name, pipe_prefix))
    return fstat(pipe_descriptor(input_name.c_str() + pipe_prefix.size()), &status);
  if (has_prefix(input_name, file_prefix))
    return stat(input_name.c_str() + file_prefix.size(), &status);
  return stat(input_name.c_str(), &status);
}

// Whether the file with status `other` is the input file.
bool is_input_file(const std::string &input_name, const struct stat &other) {
  struct stat input{};
  return input_file_status(input_name, input) == 0 && S_ISREG(input.st_mode) &&
         input.st_dev == other.st_dev && input.st_ino == other.st_ino;
}

}  // namespace

bool names_standard_output(const std::string &output_name) {
  return output_name == "-" || output_name == "/dev/stdout";
}

bool output_is_input(const std::string &input_name, const std::string &output_name) {
  struct stat output{};
  int found = names_standard_output(output_name) ? fstat(STDOUT_FILENO, &output)
                                                 : stat(output_name.c_str(), &output);
  return found == 0 && is_input_file(input_name, output);
}

bool file_is_input(const std::string &input_name, const std::string &path) {
  struct stat file{};
  return stat(path.c_str(), &file) == 0 && is_input_file(input_name, file);
}
