// Subtitle file text to UTF-8: iconv for named encodings, libkate's UTF-8 helpers
// for filtering and validation.

#include "subtitles/text_encoding.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <iconv.h>
#include <kate/kate.h>

#include "subtitles/subtitles.h"

namespace {

// Up to (not including) the first zero byte: the texts here are C strings.
std::string up_to_zero(const char *data, size_t size) {
  return std::string(data, strnlen(data, size));
}

// Drops every byte that does not start a decodable UTF-8 character.
std::optional<std::string> filter_utf8(const char *text, FILE *frontend) {
  const size_t length = std::strlen(text);
  std::vector<char> output;
  try {
    output.resize(length + 1);
  } catch (const std::bad_alloc &) {
    report_warning(frontend, nullptr, 0, "Memory allocation failed - cannot convert text");
    return std::nullopt;
  }
  const char *in = text;
  size_t in_left = length + 1;  // the terminating zero is walked too
  char *out = output.data();
  size_t out_left = output.size();
  size_t dropped = 0;
  while (in_left > 0) {
    const char *before = in;
    const int c = kate_text_get_character(kate_utf8, &in, &in_left);
    if (c < 0) {
      ++dropped;
      in = before + 1;
      --in_left;
      continue;
    }
    if (kate_text_set_character(kate_utf8, c, &out, &out_left) < 0) {
      report_warning(frontend, nullptr, 0, "Failed to filter utf8 text: %s", text);
      return std::nullopt;
    }
    if (c == 0) break;
  }
  if (dropped > 0)
    report_warning(frontend, nullptr, 0, "Found non utf8 character(s) in string %s, scrubbed out",
                   text);
  return up_to_zero(output.data(), output.size() - out_left);
}

std::optional<std::string> iconv_to_utf8(const char *encoding, const char *text, FILE *frontend) {
  iconv_t conversion = iconv_open("UTF-8", encoding);
  if (conversion == reinterpret_cast<iconv_t>(-1)) {
    report_warning(frontend, nullptr, 0, "Failed to convert text from encoding %s", encoding);
    return std::string();
  }
  const size_t length = std::strlen(text);
  std::vector<char> output;
  try {
    output.resize(6 * (length + 1));
  } catch (const std::bad_alloc &) {
    report_warning(frontend, nullptr, 0, "Memory allocation failed - cannot convert text\n");
    iconv_close(conversion);
    return std::nullopt;
  }
  char *in = const_cast<char *>(text);  // iconv's interface is not const-correct
  size_t in_left = length + 1;
  char *out = output.data();
  size_t out_left = output.size();
  // The result is not needed: whatever was converted before a stop is kept, and
  // the text is validated afterwards like any other.
  iconv(conversion, &in, &in_left, &out, &out_left);
  iconv_close(conversion);
  return up_to_zero(output.data(), output.size() - out_left);
}

}  // namespace

bool names_utf8(const char *encoding) {
  if (!encoding || !*encoding) return true;
  return std::strcmp(encoding, "UTF-8") == 0 || std::strcmp(encoding, "UTF8") == 0;
}

std::optional<std::string> convert_content_to_utf8(const char *encoding, std::string_view content,
                                                   size_t &dropped) {
  dropped = 0;
  iconv_t conversion = iconv_open("UTF-8", encoding);
  if (conversion == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string output;
  char chunk[16384];
  char *in = const_cast<char *>(content.data());  // iconv's interface is not const-correct
  size_t in_left = content.size();
  while (in_left > 0) {
    char *out = chunk;
    size_t out_left = sizeof chunk;
    const size_t result = iconv(conversion, &in, &in_left, &out, &out_left);
    output.append(chunk, sizeof chunk - out_left);
    if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // An invalid sequence loses one byte and the conversion goes on; an
    // incomplete one at the end is dropped.
    const size_t skipped = errno == EILSEQ ? 1 : in_left;
    in += skipped;
    in_left -= skipped;
    dropped += skipped;
  }
  char *out = chunk;
  size_t out_left = sizeof chunk;
  iconv(conversion, nullptr, nullptr, &out, &out_left);  // the shift state's closing bytes
  output.append(chunk, sizeof chunk - out_left);
  iconv_close(conversion);
  return output;
}

std::optional<std::string> convert_to_utf8(const char *encoding, const char *text,
                                           int ignore_non_utf8, FILE *frontend) {
  if (!text) return std::nullopt;
  if (names_utf8(encoding)) {
    if (!ignore_non_utf8) return std::string(text);
    return filter_utf8(text, frontend);
  }
  return iconv_to_utf8(encoding, text, frontend);
}

bool is_valid_utf8(std::string_view text) {
  if (text.empty()) return true;
  return kate_text_validate(kate_utf8, text.data(), text.size()) >= 0;
}
