/*
 * A recursive descent parser that checks JSON text without building a tree. One cursor, pos, moves
 * over the text; a rule that succeeds leaves it just past what it matched, and one that fails
 * returns false up through its callers. value() picks the rule by the first character, and
 * object() and array() call back into it one level deeper. The public functions start a fresh
 * checker at depth 0 and then make sure nothing but white space is left.
 */
#include "json_validate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct json_checker {
  std::string_view s;
  size_t pos = 0;
  std::string reason;
  std::vector<json_member> *members = nullptr;  // the top-level object's, when asked for

  // Returns false so that a rule can end with "return fail(...)". The first reason is kept, and
  // pos is the place where parsing stood then.
  bool fail(const char *why) {
    if (reason.empty()) reason = std::string(why) + " at byte " + std::to_string(pos);
    return false;
  }
  void skip_space() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r'))
      ++pos;
  }
  // Does not look at what follows the word: in "nullx" the x is left over and the caller rejects
  // it.
  bool literal(std::string_view word) {
    if (s.substr(pos, word.size()) != word) return fail("bad literal");
    pos += word.size();
    return true;
  }
  bool digits() {
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    return pos > start || fail("digit expected");
  }
  bool number() {
    if (pos < s.size() && s[pos] == '-') ++pos;
    // A leading zero stands alone, so "01" ends after the 0 and the caller then fails on the 1.
    if (pos < s.size() && s[pos] == '0') ++pos;
    else if (!digits()) return false;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      if (!digits()) return false;
    }
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
      ++pos;
      if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
      if (!digits()) return false;
    }
    return true;
  }
  // Steps over one UTF-8 encoded character (JSON text is UTF-8): decodes the code
  // point and rejects overlong forms, surrogates and values above U+10FFFF.
  bool utf8_character() {
    unsigned char lead = static_cast<unsigned char>(s[pos]);
    // The number of continuation bytes after the lead; -1 for 0x80 to 0xBF, which cannot start a
    // character.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF7 || pos + extra >= s.size())
      return false;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further bytes. C3
    // A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t code = lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      unsigned char c = static_cast<unsigned char>(s[pos + i]);
      if ((c & 0xC0) != 0x80) return false;
      code = code << 6 | (c & 0x3F);
    }
    // The lowest code point that needs each length; C0 80 decodes to 0, below 0x80, and so is
    // overlong.
    static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    pos += extra + 1;
    return true;
  }
  bool string() {
    if (pos >= s.size() || s[pos] != '"') return fail("string expected");
    ++pos;
    while (pos < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[pos]);
      if (c == '"') {
        ++pos;
        return true;
      }
      if (c < 0x20) return fail("raw control character in string");
      if (c >= 0x80) {
        if (!utf8_character()) return fail("string is not UTF-8");
        continue;
      }
      if (c == '\\') {
        ++pos;
        if (pos >= s.size()) return fail("unfinished escape");
        char e = s[pos];
        if (e == 'u') {
          for (int i = 1; i <= 4; ++i) {
            char h = pos + i < s.size() ? s[pos + i] : 0;
            bool hex = (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
            if (!hex) return fail("bad \\u escape");
          }
          // Stops on the last hex digit; the ++pos shared with the other characters steps over it.
          pos += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return fail("bad escape");
        }
      }
      ++pos;
    }
    return fail("unterminated string");
  }
  bool value(int depth) {
    // Bounds the recursion, so that deeply nested input cannot exhaust the stack.
    if (depth > 64) return fail("nesting too deep");
    skip_space();
    if (pos >= s.size()) return fail("value expected");
    char c = s[pos];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return string();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    // Any other first character lands here too, so a stray one is reported as "digit expected".
    return number();
  }
  bool object(int depth) {
    ++pos;
    skip_space();
    // The empty object is handled before the loop, because after a comma a key is required:
    // {"a":1,} fails with "string expected".
    if (pos < s.size() && s[pos] == '}') {
      ++pos;
      return true;
    }
    for (;;) {
      skip_space();
      const size_t key_start = pos;
      if (!string()) return false;
      // Drops the quotes: in {"ab":1} key_start is 1 and pos is 5 after the string, which gives 2
      // characters from index 2.
      const std::string_view key = s.substr(key_start + 1, pos - key_start - 2);
      skip_space();
      if (pos >= s.size() || s[pos] != ':') return fail("':' expected");
      ++pos;
      skip_space();
      const size_t value_start = pos;
      if (!value(depth + 1)) return false;
      // Depth 0 keeps the members of nested objects out of the list. White space was skipped
      // before value_start, so the text begins with the character that record() goes by.
      if (members && depth == 0) record(key, s.substr(value_start, pos - value_start));
      skip_space();
      if (pos < s.size() && s[pos] == ',') {
        ++pos;
        continue;
      }
      if (pos < s.size() && s[pos] == '}') {
        ++pos;
        return true;
      }
      return fail("',' or '}' expected");
    }
  }
  // The value has already passed the check, so its first character settles its kind; what remains
  // is a digit or a minus sign.
  void record(std::string_view key, std::string_view text) {
    const char c = text.empty() ? ' ' : text[0];
    const char *kind = c == '"'   ? "string"
                       : c == '{' ? "object"
                       : c == '[' ? "array"
                       : c == 'n' ? "null"
                       : c == 't' || c == 'f' ? "boolean"
                                              : "number";
    members->push_back({std::string(key), kind, std::string(text)});
  }
  bool array(int depth) {
    ++pos;
    skip_space();
    if (pos < s.size() && s[pos] == ']') {
      ++pos;
      return true;
    }
    for (;;) {
      if (!value(depth + 1)) return false;
      skip_space();
      if (pos < s.size() && s[pos] == ',') {
        ++pos;
        continue;
      }
      if (pos < s.size() && s[pos] == ']') {
        ++pos;
        return true;
      }
      return fail("',' or ']' expected");
    }
  }
};

}  // namespace

// *error is written on failure only and keeps its old content on success.
bool is_valid_json(std::string_view text, std::string *error) {
  json_checker checker;
  checker.s = text;
  bool ok = checker.value(0);
  if (ok) {
    checker.skip_space();
    if (checker.pos != text.size()) ok = checker.fail("text after the value");
  }
  if (!ok && error) *error = checker.reason;
  return ok;
}

// The opening brace is tested first because value() would accept any kind of value. Members are
// recorded while parsing, so after a false return the list may hold those read before the failure.
bool json_object_members(std::string_view text, std::vector<json_member> &members) {
  members.clear();
  json_checker checker;
  checker.s = text;
  checker.members = &members;
  checker.skip_space();
  if (checker.pos >= text.size() || text[checker.pos] != '{' || !checker.value(0)) return false;
  checker.skip_space();
  return checker.pos == text.size();
}

// Stops at the first bad line and puts its text before the reason. A last line without a newline
// is checked too; a line of spaces is not empty and fails.
bool every_line_is_json(std::string_view lines, std::string *error) {
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string_view::npos) end = lines.size();
    std::string_view line = lines.substr(start, end - start);
    if (!line.empty() && !is_valid_json(line, error)) {
      if (error) *error = "line \"" + std::string(line) + "\": " + *error;
      return false;
    }
    start = end + 1;
  }
  return true;
}
