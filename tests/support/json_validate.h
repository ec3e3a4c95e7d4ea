#pragma once
// A strict JSON checker (RFC 8259) for the program's JSON texts: one value,
// optionally surrounded by white space.

#include <string>
#include <string_view>
#include <vector>

// True when text is exactly one valid JSON value; otherwise false with the
// byte offset and a reason in *error.
bool is_valid_json(std::string_view text, std::string *error = nullptr);

// The JSON texts of a stream of one-object-per-line output: true when every
// non-empty line is valid JSON.
bool every_line_is_json(std::string_view lines, std::string *error = nullptr);

// One member of a JSON object: its key (as written, escapes left as they are),
// the kind of its value ("string", "number", "null", "boolean", "object",
// "array") and the value's text as written.
struct json_member {
  std::string key;
  std::string kind;
  std::string text;
};

// The members of the object the text holds, in their order (nested objects are
// one member each); false when the text is not exactly one valid JSON object.
bool json_object_members(std::string_view text, std::vector<json_member> &members);
