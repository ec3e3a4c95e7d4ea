/*
 * Works out which extension the output's content calls for and turns the non-option arguments into
 * an input name and a derived output name. The work falls in two stages: assign_names only records
 * the argument, and derive_output_name runs once output_extension can judge the content.
 */
#include "run/output_name.h"

#include <algorithm>
#include <cctype>
#include <string_view>

bool opus_stream_alone(const output_content &content) {
  // has_skeleton is not tested: a default Skeleton still gives ".opus", and open_pass_output then
  // leaves the Skeleton out.
  return !content.has_video && content.opus_audio && !content.has_kate && !content.skeleton_named;
}

bool names_opus_file(const std::string &name) {
  constexpr std::string_view OPUS_EXTENSION = ".opus";
  // Keeps the subtraction below from wrapping around on a shorter name.
  if (name.size() < OPUS_EXTENSION.size()) return false;
  const std::string_view end = std::string_view(name).substr(name.size() - OPUS_EXTENSION.size());
  return std::equal(end.begin(), end.end(), OPUS_EXTENSION.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

const char *output_extension(const output_content &content) {
  if (content.has_video) return ".ogv";
  if (opus_stream_alone(content)) return ".opus";
  if (!content.has_skeleton && !content.has_kate) return ".ogg";
  return ".oga";
}

std::string derive_output_name(const std::string &argument, const std::string &input_name,
                               const std::string &extension) {
  std::string name = argument.substr(0, MAX_DERIVED_NAME_LENGTH);
  // Only a '.' in the last path component starts an extension: "dir.d/clip"
  // names the file "clip", not one with the extension "d/clip".
  size_t component_start = name.rfind('/');
  component_start = component_start == std::string::npos ? 0 : component_start + 1;
  size_t dot = name.rfind('.');
  // A dot that opens the component counts as an extension: ".clip" with ".ogv" becomes ".ogv".
  if (dot == std::string::npos || dot < component_start) return name + extension;
  name.replace(dot, std::string::npos, extension);
  // Input "clip.ogv" would derive itself, so it yields "clip.ogv.ogv".
  if (name == input_name) return input_name + extension;
  return name;
}

void assign_names(run_settings &settings, const std::vector<std::string> &arguments) {
  for (const std::string &argument : arguments) {
    // The last argument wins as input, while the first names the output: "a.avi b.avi" reads b.avi
    // and derives from a.avi.
    settings.input_name = argument == "-" ? "pipe:" : argument.substr(0, MAX_NAME_LENGTH);
    if (!settings.output_given) {
      settings.output_derived_from = argument;
      // Set while output_name is still empty, so that later arguments leave the derivation alone
      // and check_settings accepts the run.
      settings.output_given = true;
    }
  }
  settings.input_is_pipe =
      settings.input_name == "pipe:" || settings.input_name == "/dev/stdin";
}
