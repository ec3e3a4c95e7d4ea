#include "common/fatal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

void fatal(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::exit(1);
}

void end_process(int status) { std::exit(status); }

void internal_assertion_failed(const char *condition, const char *function, const char *file,
                               int line) {
  // Report the path from "src/" on so the module is named whatever the build directory.
  const char *relative = std::strstr(file, "src/");
  std::fprintf(stderr, "brindlecaster: %s:%d: %s: Assertion `%s' failed.\n",
               relative ? relative : file, line, function, condition);
  std::abort();
}
