/*
 * Sends finished strings and printf-style notes to standard error, adding no line break of its
 * own.
 */
#include "common/console_text.h"

#include <cstdarg>
#include <cstdio>

void write_console_text(const std::string &text) { std::fputs(text.c_str(), stderr); }

void write_console_note(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
