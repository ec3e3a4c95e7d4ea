/*
 * Formats a fatal error's text and throws it, so destructors run on the way up; end_process and a
 * failed assertion end the process without unwinding the stack.
 */
#include "common/fatal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

void fatal(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  // vsnprintf uses up the list it is given, so the measuring call gets a copy and args stays fresh
  // for the real formatting.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A negative length, meaning a formatting error, gives an empty message.
  std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);
  throw fatal_error(message);
}

void fatal_out_of_memory(const char *doing) { fatal("\nOut of memory while %s.\n", doing); }

void end_process(int status) { std::exit(status); }

void internal_assertion_failed(const char *condition, const char *function, const char *file,
                               int line) {
  // Report the path from "src/" on so the module is named whatever the build directory.
  const char *relative = std::strstr(file, "src/");
  std::fprintf(stderr, "brindlecaster: %s:%d: %s: Assertion `%s' failed.\n",
               relative ? relative : file, line, function, condition);
  std::abort();
}
