#pragma once
// The console writer: the texts for people on standard error (notes on what
// the run does, the progress line and the summary, the message of a failure)
// go out here, so that one place decides where console text goes. Warnings
// have their own channel (common/warning.h), which also reaches a front-end.

#include <string>

void write_console_text(const std::string &text);

// The same with a printf-style text, written as it is (it carries its own line
// breaks).
void write_console_note(const char *format, ...) __attribute__((format(printf, 1, 2)));
