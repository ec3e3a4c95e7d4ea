#pragma once
// Character-set conversion of subtitle file text to UTF-8 and UTF-8 checking.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// Converts a subtitle text from encoding (null = UTF-8) to UTF-8. "UTF-8" and
// "UTF8" (case matters) are copied unchanged, or filtered byte by byte when
// ignore_non_utf8 is set; every other name goes through iconv. Returns nothing
// when the text cannot be converted (the caller rejects the file). The result
// never holds a zero byte.
std::optional<std::string> convert_to_utf8(const char *encoding, const char *text,
                                           int ignore_non_utf8, FILE *frontend);

// True for the names that mean UTF-8 as it is ("UTF-8", "UTF8"; case matters),
// and for none (null or empty).
bool names_utf8(const char *encoding);

// The whole content of a file from encoding to UTF-8 through iconv, bytes that
// do not convert dropped and counted in dropped. Nothing when iconv does not
// know the encoding.
std::optional<std::string> convert_content_to_utf8(const char *encoding, std::string_view content,
                                                   size_t &dropped);

// True when text (over exactly its length) is valid UTF-8 for libkate.
bool is_valid_utf8(std::string_view text);
