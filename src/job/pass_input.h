#pragma once
// What the run lends each pass besides its options: the opened input, the
// way to open it once more (for a segment worker), what has happened to the
// file since the run opened it, and the two-pass statistics file.

#include <functional>
#include <string>

#include "common/av_owners.h"
#include "common/file_owner.h"

// What happened to the input file during the run (told by the run, which
// holds it open).
enum class input_change {
  none,
  shorter,    // truncated
  rewritten,  // written to
};

struct pass_input {
  AVFormatContext *context = nullptr;  // the input opened for this pass
  // A fresh, probed context of the same input, or null when it cannot be made.
  std::function<input_context_ptr()> open_again;
  // How the input file changed since the run opened it (none when unknown).
  std::function<input_change()> change_since_opened;
  // The two-pass statistics, open for the whole run (a temporary file for
  // --two-pass; a copy of its own when the named file cannot seek, which the
  // final pass makes).
  file_ptr *twopass_file = nullptr;
  // The input's source hash (16 hex digits), "0000000000000000" for
  // --no-oshash, or empty when it is not known.
  std::string source_hash;
};
