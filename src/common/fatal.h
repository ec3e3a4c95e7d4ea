#pragma once
// The two ways this program stops abnormally: a fatal error (a message for the
// user, exit status 1) and a failed internal invariant (a program error).

#include <cstdio>
#include <stdexcept>
#include <string>

// A fatal error on its way to the entry point, which prints the message on
// standard error, ends a front-end stream with a failed result and returns
// status 1. Unwinding releases what the run holds, and the output is closed
// as it stands.
class fatal_error : public std::runtime_error {
 public:
  explicit fatal_error(const std::string &message) : std::runtime_error(message) {}
};

// Throws a fatal_error with the formatted message (printed as it is, so it
// carries its own line breaks).
[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A failed allocation, as fatal("\nOut of memory while <doing>.\n"): memory
// running out is said as such, never as another error.
[[noreturn]] void fatal_out_of_memory(const char *doing);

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
