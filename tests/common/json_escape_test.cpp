/*
 * Checks that JSON escaping leaves well-formed UTF-8 alone and turns any other byte into an
 * escape. Exact pairs fix the escaped text, a separate validator confirms that it parses, and a
 * run of the program on a file with such a name shows the escaping reaches its report.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/json.h"
#include "json_validate.h"
#include "test_env.h"

// The zero-byte input needs its explicit length of 5, or the string would end after "nul". "a\xff"
// and "b" are separate literals because b would be read as another hex digit.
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
      {"\xe2\x82\xac \xf0\x9f\x8e\xac", "\xe2\x82\xac \xf0\x9f\x8e\xac"},
      // Bytes outside well-formed UTF-8 are escaped, so the JSON text stays UTF-8.
      {"caf\xe9", "caf\\u00E9"},
      {"a\xff" "b", "a\\u00FFb"},
      {"\xc3", "\\u00C3"},                      // truncated sequence
      {"\xc0\xaf", "\\u00C0\\u00AF"},            // overlong
      {"\xed\xa0\x80", "\\u00ED\\u00A0\\u0080"},  // surrogate
  };
  for (const auto &c : cases) EXPECT_EQ(json_escape(c.in), c.out) << c.in;
}

TEST(JsonEscape, OutputIsAlwaysValidJsonText) {
  const std::string samples[] = {"caf\xe9", "\xff\xfe", "ok \xc3\xa9", std::string("\0\x01", 2),
                                 "quote\" back\\slash\n"};
  for (const auto &s : samples) {
    std::string error;
    EXPECT_TRUE(is_valid_json("\"" + json_escape(s) + "\"", &error)) << error;
  }
  // The checker itself must reject what the escaping avoids.
  EXPECT_FALSE(is_valid_json("\"caf\xe9\""));
  EXPECT_FALSE(is_valid_json("\"\xed\xa0\x80\""));
  // Shows that the validator does not simply reject all non-ASCII text.
  EXPECT_TRUE(is_valid_json("\"caf\xc3\xa9\""));
}

TEST(JsonEscape, InfoReportOnALatin1FileNameIsValidJson) {
  std::string source = make_fixture("common_tone.wav", {"-f", "lavfi", "-i", "sine=duration=0.2"});
  std::string latin1 = test_dir() + "/caf\xe9.wav";
  std::filesystem::copy_file(source, latin1);
  run_result r = run_program({"--info", latin1});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  EXPECT_TRUE(is_valid_json(r.out, &error)) << error << "\n" << r.out;
  // Validity alone would also hold if the odd byte were dropped, so the escaped name itself is
  // looked for.
  EXPECT_NE(r.out.find("caf\\u00E9.wav"), std::string::npos) << r.out;
}
