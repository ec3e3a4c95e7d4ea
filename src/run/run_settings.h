#pragma once
// The run's own settings: what the entry point keeps besides the job and the
// multiplexer state (names, process id file, --info mode, the forced format),
// and the multiplexer's settings until they are handed over.

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/passes.h"
#include "oggmux/mux_settings.h"

// Longest names kept from the command line.
inline constexpr size_t MAX_NAME_LENGTH = 1023;
inline constexpr size_t MAX_DERIVED_NAME_LENGTH = 1019;  // leaves room for ".ogv", ".oga", ".ogg"
inline constexpr size_t MAX_SHORT_TEXT_LENGTH = 254;     // pid file, postprocessing mode

struct run_settings {
  std::string input_name;   // as handed to the media library; "pipe:" for standard input
  std::string output_name;   // empty until decided when derived from the input's
  bool output_given = false;  // named by -o or --info, or to be derived
  // The argument the output name is derived from (its extension follows what
  // the output holds, known once the streams are chosen); empty for -o.
  std::string output_derived_from;
  bool no_overwrite = false;  // -n: an existing output is kept and nothing converted
  // --dry-run: the run stops where it would open the output, and prints its name.
  bool dry_run = false;
  std::string pid_file;     // empty = none
  std::string twopass_name;   // --first-pass or --second-pass file; empty for --two-pass
  std::string frontend_file;  // --frontendfile; empty = none
  // --skeleton (-k) or --seek-index was given: the output has a Skeleton even where it
  // would otherwise go (an Opus stream alone in a .opus file).
  bool skeleton_named = false;
  bool info_mode = false;
  bool input_is_pipe = false;
  const AVInputFormat *forced_format = nullptr;  // none = probe
  two_pass_mode two_pass = two_pass_mode::none;
  mux_settings mux;  // read from the options, then given to oggmux_configure
  // Options that matter only with others, for the warnings when they come
  // alone: --skeleton-version given, and the last index option given
  // (--index-interval, --<codec>-index-reserve; empty for none).
  bool skeleton_version_given = false;
  std::string index_option_given;
};
