#pragma once
// JSON string escaping shared by every JSON text the program writes (the --info
// report, the bad-file object, front-end progress and warning lines).

#include <string>
#include <string_view>

// Returns value escaped for use inside a JSON string: backslash and double quote
// are preceded by a backslash; line feed, carriage return and tab become \n, \r
// and \t; every other control character (below 0x20, and 0x7F) becomes \u00XX.
// Well-formed UTF-8 passes unchanged; a byte that is not part of a well-formed
// sequence becomes \u00XX as well, so the result is always valid UTF-8.
std::string json_escape(std::string_view value);
