#pragma once
// A regular-file output written under a temporary name beside its target and
// given the target's name only when the run succeeds, so that a failed run
// leaves the file that was there as it was, and two runs on one output each
// write their own file (the last to finish wins). Pipes, devices and standard
// output are written in place.

#include <cstdio>
#include <string>

// NAME.partial.EXT beside NAME.EXT ("out.ogv" -> "out.partial.ogv", "out" ->
// "out.partial"): where a run stopped by a signal keeps what it converted, a
// name no later run takes for a finished output.
std::string partial_output_name(const std::string &target);

class staged_output {
 public:
  staged_output() = default;
  // Removes a temporary file that was neither committed nor kept.
  ~staged_output();
  staged_output(const staged_output &) = delete;
  staged_output &operator=(const staged_output &) = delete;

  // Opens the output for writing: standard output for "-" and "/dev/stdout";
  // a file that exists and is not a regular one (a pipe, a device) in place;
  // otherwise a new file with an unpredictable name in the target's folder,
  // created exclusively, with the mode the target has (or would get). A
  // regular target the user may not write is refused as opening it would be;
  // one in a folder that takes no new file is written in place. nullptr with
  // errno set when it cannot be opened.
  FILE *open(const std::string &target);

  // Whether the output is written under a temporary name.
  bool staged() const { return !temporary_.empty(); }
  const std::string &temporary_path() const { return temporary_; }

  // Once the output is closed: the written file takes the target's place
  // (reaching the disk first). With keep_existing a target that exists by now
  // stays, and the call fails with EEXIST. False with errno set on failure;
  // the temporary file is then removed.
  [[nodiscard]] bool commit(bool keep_existing);

  // Once the output is closed: the written file becomes NAME.partial.EXT
  // beside the target, replacing an older one. Returns that name; empty (and
  // the temporary file removed) when it cannot be kept.
  std::string keep_as_partial();

  // The name keep_as_partial gave; empty when none was kept.
  const std::string &partial_path() const { return partial_; }

 private:
  void remove_temporary();

  std::string target_;     // the path renamed over, a symbolic link resolved
  std::string temporary_;  // empty: written in place, or renamed or removed by now
  std::string partial_;
};
