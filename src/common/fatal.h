#pragma once
// The two ways this program stops abnormally: a fatal error (a message for the
// user, exit status 1) and a failed internal invariant (a program error).

#include <cstdio>

// Prints the formatted message on standard error and ends the process with
// status 1 at once. Nothing is cleaned up: buffered FILE streams are flushed by
// exit(), which is what the user expects of a partly written output.
[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with the given status (used for the normal early endings:
// usage text, preset list, --info).
[[noreturn]] void end_process(int status);

[[noreturn]] void internal_assertion_failed(const char *condition, const char *function,
                                            const char *file, int line);

// Checks an internal invariant; the diagnostic names the condition, the function
// and the source file.
#define BC_ASSERT(condition)                                                        \
  do {                                                                              \
    if (!(condition))                                                               \
      internal_assertion_failed(#condition, __func__, __FILE__, __LINE__);         \
  } while (0)
