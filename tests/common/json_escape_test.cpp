#include <gtest/gtest.h>

#include "common/json.h"

TEST(JsonEscape, EscapesQuotesBackslashesAndControlCharacters) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      {"two\nlines", "two\\nlines"},
      {"tab\there", "tab\\there"},
      {"cr\r", "cr\\r"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"\x1b[0m", "\\u001B[0m"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto &c : cases) EXPECT_EQ(json_escape(c.in), c.out) << c.in;
}
