// The subtitle source table, the option handlers that fill it, and the warning
// channel of all subtitle code.

#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

#include <iconv.h>

#include "common/console_text.h"
#include "common/fatal.h"
#include "common/warning.h"
#include "iso639/iso639.h"
#include "job/conversion_options.h"
#include "subtitles/subtitle_text.h"
#include "subtitles/subtitles.h"

namespace {

// The first file entry (not an input stream) whose setting is still blank, made
// if there is none: the n-th value of an option goes to the n-th file.
template <typename IsBlank>
subtitle_request &first_file_entry_where(conversion_options &options, IsBlank is_blank) {
  // Each option tests its own field, so the options count files independently of each other. With
  // two files named and then the languages en and fra, en fills the first entry; fra finds that
  // language set and moves on to the second. A language given before its file makes an entry
  // without a name, which the next file name then completes.
  for (subtitle_request &request : options.subtitles)
    if (is_blank(request)) return request;
  add_subtitle_source(options);
  return options.subtitles.back();
}

}  // namespace

// The caller keeps ownership of args: it starts the list before the call and ends it afterwards,
// and must not read from it in between.
void report_warning_v(FILE *frontend, const char *file, unsigned line, const char *format,
                      va_list args) {
  std::string prefix = WARNING_DASH;
  if (file) prefix += std::string(file) + ":" + std::to_string(line) + ": ";
  warn_v(frontend, prefix, format, args);
}

void report_warning(FILE *frontend, const char *file, unsigned line, const char *format, ...) {
  va_list args;
  va_start(args, format);
  report_warning_v(frontend, file, line, format, args);
  va_end(args);
}

void add_subtitle_source(conversion_options &options) {
  try {
    options.subtitles.emplace_back();
  } catch (const std::bad_alloc &) {
    fatal("Out of memory while adding a subtitle source.\n");
  }
}

void set_subtitle_file(conversion_options &options, const char *filename) {
  first_file_entry_where(options, [](const subtitle_request &s) { return s.filename == nullptr; })
      .filename = filename;
}

void set_subtitle_encoding(conversion_options &options, const char *encoding) {
  // An empty value leaves the entry blank, so the next encoding given lands on the same entry.
  first_file_entry_where(options, [](const subtitle_request &s) { return s.encoding.empty(); })
      .encoding = encoding;
}

void set_subtitle_language(conversion_options &options, const char *language) {
  first_file_entry_where(options, [](const subtitle_request &s) { return s.language.empty(); })
      .language = subtitle_tag(language);
}

void set_subtitle_category(conversion_options &options, const char *category) {
  first_file_entry_where(options, [](const subtitle_request &s) { return s.category.empty(); })
      .category = subtitle_tag(category);
}

bool is_known_encoding(const char *encoding) {
  // Opening a conversion to UTF-8 is the whole test: iconv signals an unsupported name by the
  // handle -1, which must not be closed.
  iconv_t conversion = iconv_open("UTF-8", encoding);
  if (conversion == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(conversion);
  return true;
}

void report_unknown_encoding(const char *encoding, FILE *frontend) {
  report_warning(frontend, nullptr, 0, "Unknown character encoding: %s", encoding);
  // The list goes to the console only; a frontend gets just the warning.
  if (!frontend) {
    write_console_note("Valid character encodings are:\n");
    write_console_note("  utf-8, utf8, iso-8859-1, latin1\n");
  }
}

void handle_subtitle_language_option(conversion_options &options, const char *value, FILE *frontend) {
  // A malformed code is fatal, while one that is merely too long gets a warning and is still
  // stored.
  if (!is_language_code(value))
    fatal("Invalid value `%s' for --subtitles-language: use an ISO 639 code or a language tag "
          "such as en, fra or en-US.\n",
          value);
  if (std::strlen(value) > SUBTITLE_TAG_LIMIT)
    report_warning(frontend, nullptr, 0, "language is limited to 15 characters, and will be truncated");
  set_subtitle_language(options, value);
}

void handle_subtitle_category_option(conversion_options &options, const char *value, FILE *frontend) {
  // strlen counts bytes, so a category with accented UTF-8 letters reaches the limit with fewer
  // visible characters. A length equal to the limit gives no warning.
  if (std::strlen(value) > SUBTITLE_TAG_LIMIT)
    report_warning(frontend, nullptr, 0, "category is limited to 15 characters, and will be truncated");
  set_subtitle_category(options, value);
}

void handle_subtitle_encoding_option(conversion_options &options, const char *value, FILE *frontend) {
  // A rejected name fills no entry, so it does not use up a file's turn: after an unknown name, a
  // following latin1 goes to the file the unknown one would have had.
  if (is_known_encoding(value))
    set_subtitle_encoding(options, value);
  else
    report_unknown_encoding(value, frontend);
}
