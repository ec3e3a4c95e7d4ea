#include "run/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file behind an input name as the media library reads it ("file:" is its
// explicit protocol prefix for plain files).
std::string input_file_path(const std::string &input_name) {
  const std::string prefix = "file:";
  if (input_name.compare(0, prefix.size(), prefix) == 0) return input_name.substr(prefix.size());
  return input_name;
}

}  // namespace

bool names_standard_output(const std::string &output_name) {
  return output_name == "-" || output_name == "/dev/stdout";
}

bool output_is_input(const std::string &input_name, const std::string &output_name) {
  struct stat input{}, output{};
  if (stat(input_file_path(input_name).c_str(), &input) != 0 || !S_ISREG(input.st_mode))
    return false;
  int found = names_standard_output(output_name) ? fstat(STDOUT_FILENO, &output)
                                                 : stat(output_name.c_str(), &output);
  return found == 0 && input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

FILE *open_output_file(const std::string &output_name) {
  // Writing through stdout itself keeps one file position with anything else
  // the process writes there, where reopening /dev/stdout would start another.
  if (names_standard_output(output_name)) return stdout;
  return std::fopen(output_name.c_str(), "wb");
}
