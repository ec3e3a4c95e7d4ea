/*
 * Formats a printf-style warning and sends it to one stream: warn starts the argument list, warn_v
 * has it formatted, and emit_warning picks the destination. Warnings from warn and warn_v use the
 * default console stream.
 */
#include "common/warning.h"

#include "common/frontend_events.h"

namespace {

std::string formatted(const char *format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // An empty or failed format gives an empty message; the warning is still emitted, with nothing
  // after its prefix.
  if (length <= 0) return {};
  std::string message(static_cast<size_t>(length), '\0');
  std::vsnprintf(message.data(), message.size() + 1, format, args);
  return message;
}

}  // namespace

void emit_warning(FILE *frontend, const std::string &console_prefix, const std::string &message,
                  FILE *console) {
  if (frontend) {
    write_frontend_warning(frontend, message);
    return;
  }
  std::fprintf(console, "%s%s\n", console_prefix.c_str(), message.c_str());
}

void warn_v(FILE *frontend, const std::string &console_prefix, const char *format, va_list args) {
  emit_warning(frontend, console_prefix, formatted(format, args));
}

void warn(FILE *frontend, const char *console_prefix, const char *format, ...) {
  va_list args;
  va_start(args, format);
  warn_v(frontend, console_prefix, format, args);
  va_end(args);
}
