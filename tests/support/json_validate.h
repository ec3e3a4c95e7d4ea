#pragma once
// A strict JSON checker (RFC 8259) for the program's JSON texts: one value,
// optionally surrounded by white space.

#include <string>
#include <string_view>

// True when text is exactly one valid JSON value; otherwise false with the
// byte offset and a reason in *error.
bool is_valid_json(std::string_view text, std::string *error = nullptr);

// The JSON texts of a stream of one-object-per-line output: true when every
// non-empty line is valid JSON.
bool every_line_is_json(std::string_view lines, std::string *error = nullptr);
