// Every warning of a run goes through the one warning channel: with a
// front-end stream it is a JSON line there, otherwise its console text on
// standard error.

#include <gtest/gtest.h>

#include <string>

#include "fault_fixtures.h"
#include "json_validate.h"

namespace {

const char *const INDEX_WARNING = "Can't write keyframe-seek-index into non-seekable output stream!";

// The program writing its Ogg data into a pipe, with the front-end lines in a file.
run_result convert_into_pipe(const std::string &options) {
  return run_command({"sh", "-c", std::string(BRINDLECASTER_BIN) + " " + options + " -o - " +
                                      small_av_clip() + " | cat > /dev/null"});
}

TEST(FrontendWarnings, IndexWarningIsAJsonLineOfTheFrontendFile) {
  const std::string lines = test_dir() + "/lines";
  const run_result r = convert_into_pipe("--seek-index --frontendfile " + lines);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = read_file(lines);
  std::string error;
  EXPECT_TRUE(every_line_is_json(text, &error)) << error << "\n" << text;
  EXPECT_NE(text.find(std::string("{\"WARNING\": \"") + INDEX_WARNING + "\"}\n"), std::string::npos) << text;
  EXPECT_EQ(r.err.find(INDEX_WARNING), std::string::npos) << r.err;
}

TEST(FrontendWarnings, ConsoleKeepsTheWarningText) {
  const run_result r = convert_into_pipe("--seek-index");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(std::string("WARNING: ") + INDEX_WARNING + "\n"), std::string::npos) << r.err;
}

}  // namespace
