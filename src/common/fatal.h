#pragma once
// The two ways this program stops abnormally: a fatal error (a message for the
// user, exit status 1) and a failed internal invariant (a program error).

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

// A fatal error on its way to the entry point, the one place that tells it:
// the message on standard error (or, when the failure has one, its own line on
// the front-end stream in place of it), then the front-end's failed result, and
// status 1. Unwinding releases what the run holds, and the output is closed
// as it stands. Every failure of a run travels so; none is told where it
// happens.
class fatal_error : public std::runtime_error {
 public:
  explicit fatal_error(const std::string &message) : std::runtime_error(message) {}

  // A failure that a front-end learns of by its own line (the bad-file line of
  // an input or output), written in place of the message on standard error.
  static fatal_error with_frontend_line(const std::string &message, std::string frontend_line) {
    fatal_error failure(message);
    failure.frontend_line_ = std::move(frontend_line);
    return failure;
  }
  // A failure whose account for people is written already (the --info report
  // of an input that cannot be opened): standard error gets no message.
  fatal_error &without_console_message() {
    console_message_ = false;
    return *this;
  }

  const std::string &frontend_line() const { return frontend_line_; }
  bool has_console_message() const { return console_message_; }

 private:
  std::string frontend_line_;  // empty: the front-end gets the message on standard error
  bool console_message_ = true;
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
