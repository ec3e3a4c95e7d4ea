// The lines of the front-end stream, byte for byte as docs/FRONTEND.md gives
// them: front-end programs parse these texts.

#include "common/frontend_events.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Gives the writer an in-memory stream and returns exactly the bytes it wrote, so a test sees line
// ends and spacing as a front end would receive them.
std::string written(const std::function<void(FILE *)> &write) {
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&text, &size);
  // No case expects this text, so a stream that could not be opened shows as a mismatch and the
  // writer never gets a null one.
  if (!stream) return "<no stream>";
  write(stream);
  // The text and size are set only by a flush or close, so the stream is closed before either is
  // read.
  std::fclose(stream);
  // Taking the size keeps a stray zero byte in the string, where it would make the comparison
  // fail.
  std::string out(text, size);
  std::free(text);
  return out;
}

// One call of a writer and the whole text it must give, newline included; the name only marks the
// case in a failure.
struct line_case {
  const char *name;
  std::function<void(FILE *)> write;
  const char *expected;
};

// Pairs of cases pin how absent values look: a missing duration, output or size (-1) is written as
// null, while an empty hash or partial name leaves its key out. Bit rates appear only when the
// flag before them is true, padded to three places, so 96 gets a second space before it.
const line_case cases[] = {
    {"analysis_progress",
     [](FILE *f) { write_frontend_progress(f, {std::nullopt, 1.5, std::nullopt, false, 0, 0}); },
     "{\"duration\": null, \"position\": 1.50, \"remaining\": null}\n"},
    {"encoding_progress",
     [](FILE *f) { write_frontend_progress(f, {10.0, 2.25, 7.5, true, 96, 512}); },
     "{\"duration\": 10.000000, \"position\": 2.25, \"audio_kbps\":  96, \"video_kbps\": 512, "
     "\"remaining\": 7.50}\n"},
    {"warning", [](FILE *f) { write_frontend_warning(f, "a \"quoted\"\nline"); },
     "{\"WARNING\": \"a \\\"quoted\\\"\\nline\"}\n"},
    {"bad_input_with_hash",
     [](FILE *f) { write_frontend_line(f, frontend_bad_input_line({"0123456789abcdef", "in \"x\".avi", 42})); },
     "{\"code\": \"badfile\", \"error\": \"file does not exist or has unknown format.\", \"oshash\": "
     "\"0123456789abcdef\", \"path\": \"in \\\"x\\\".avi\", \"size\": 42}\n"},
    {"bad_input_without_hash",
     [](FILE *f) { write_frontend_line(f, frontend_bad_input_line({"", "gone.avi", 0})); },
     "{\"code\": \"badfile\", \"error\": \"file does not exist or has unknown format.\", \"path\": "
     "\"gone.avi\", \"size\": 0}\n"},
    {"bad_output",
     [](FILE *f) { write_frontend_line(f, frontend_bad_file_line("Unable to open output file.")); },
     "{\"code\": \"badfile\", \"error\":\"Unable to open output file.\"}\n"},
    {"presets",
     [](FILE *f) { write_frontend_presets(f, {{"a", "v1; v2", "s"}, {"b", "v", "t"}}); },
     "{\"presets\": [{\"name\": \"a\", \"video\": \"v1; v2\", \"audio\": \"s\"}, {\"name\": \"b\", "
     "\"video\": \"v\", \"audio\": \"t\"}]}\n"},
    {"ok", [](FILE *f) { write_frontend_ok(f, std::string("out.ogv"), 1234, 5.5); },
     "{\"result\": \"ok\", \"output\": \"out.ogv\", \"size\": 1234, \"duration\": 5.500000}\n"},
    {"ok_without_output", [](FILE *f) { write_frontend_ok(f, std::nullopt, -1, 0); },
     "{\"result\": \"ok\", \"output\": null, \"size\": null, \"duration\": 0.000000}\n"},
    {"skipped", [](FILE *f) { write_frontend_skipped(f, "o.ogv", "Output `o.ogv' exists; not converting."); },
     "{\"result\": \"skipped\", \"output\": \"o.ogv\", \"reason\": \"Output `o.ogv' exists; not "
     "converting.\"}\n"},
    {"dry_run", [](FILE *f) { write_frontend_dry_run(f, std::string("/dev/stdout")); },
     "{\"result\": \"dry-run\", \"output\": \"/dev/stdout\"}\n"},
    {"dry_run_without_output", [](FILE *f) { write_frontend_dry_run(f, std::nullopt); },
     "{\"result\": \"dry-run\", \"output\": null}\n"},
    {"failed", [](FILE *f) { write_frontend_failed(f, "Unknown preset.", ""); },
     "{\"result\": \"failed\", \"error\": \"Unknown preset.\"}\n"},
    {"failed_with_partial",
     [](FILE *f) { write_frontend_failed(f, "Interrupted by signal.", "o.partial.ogv"); },
     "{\"result\": \"failed\", \"error\": \"Interrupted by signal.\", \"partial\": "
     "\"o.partial.ogv\"}\n"},
};

// A mismatch does not end the loop, so one run reports every line that changed.
TEST(FrontendEvents, LinesAreWrittenByteForByte) {
  for (const line_case &c : cases) EXPECT_EQ(written(c.write), c.expected) << c.name;
}

}  // namespace
