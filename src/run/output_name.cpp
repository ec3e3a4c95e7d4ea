#include "run/output_name.h"

std::string derive_output_name(const std::string &argument, const std::string &input_name) {
  std::string name = argument.substr(0, MAX_DERIVED_NAME_LENGTH);
  // Only a '.' in the last path component starts an extension: "dir.d/clip"
  // names the file "clip", not one with the extension "d/clip".
  size_t component_start = name.rfind('/');
  component_start = component_start == std::string::npos ? 0 : component_start + 1;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < component_start) return name + ".ogv";
  name.replace(dot, std::string::npos, ".ogv");
  if (name == input_name) return input_name + ".ogv";
  return name;
}

void assign_names(run_settings &settings, const std::vector<std::string> &arguments) {
  for (const std::string &argument : arguments) {
    settings.input_name = argument == "-" ? "pipe:" : argument.substr(0, MAX_NAME_LENGTH);
    if (!settings.output_given) {
      settings.output_name = derive_output_name(argument, settings.input_name);
      settings.output_given = true;
    }
  }
  settings.input_is_pipe =
      settings.input_name == "pipe:" || settings.input_name == "/dev/stdin";
}
