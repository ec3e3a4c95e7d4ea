#pragma once
// The one channel of every warning of a run. With a front-end stream the
// warning is a {"WARNING": "..."} line there (the message JSON-escaped, without
// its console prefix); otherwise its console text, the prefix and the message
// and a line feed, goes to standard error (or the stream the caller names).

#include <cstdarg>
#include <cstdio>
#include <string>

// The prefixes of the console texts: command-line and subtitle warnings, the
// multiplexer's and the pipeline's, and the encoder set-up's buffer delay.
inline constexpr const char *WARNING_DASH = "WARNING - ";
inline constexpr const char *WARNING_COLON = "WARNING: ";
inline constexpr const char *WARNING_WORD = "Warning: ";

// console_prefix may carry more than the prefix ("WARNING - file:12: "): the
// front-end line holds the message alone.
void emit_warning(FILE *frontend, const std::string &console_prefix, const std::string &message,
                  FILE *console = stderr);

// The same with a printf-style message.
void warn(FILE *frontend, const char *console_prefix, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void warn_v(FILE *frontend, const std::string &console_prefix, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));
