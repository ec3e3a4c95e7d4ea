// The program writing its Ogg data to standard output: into a regular file
// (seekable, so the index is written in place) and through a pipe (not seekable).

#include <cstring>

#include <gtest/gtest.h>

#include "json_validate.h"
#include "mux_harness.h"
#include "ogg_reader.h"
#include "test_env.h"

namespace {

std::string av_input() {
  return make_fixture("mux_program_av.mkv",
                      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3", "-f",
                       "lavfi", "-i", "sine=frequency=440:duration=3", "-c:v", "mpeg4", "-c:a",
                       "pcm_s16le"});
}

struct stdout_case {
  const char *name;
  const char *shell_tail;  // what standard output goes into
  bool seekable;
};

void PrintTo(const stdout_case &c, std::ostream *os) { *os << c.name; }

class StandardOutput : public ::testing::TestWithParam<stdout_case> {};

}  // namespace

TEST_P(StandardOutput, SeekIndexLeavesAValidFile) {
  const stdout_case &c = GetParam();
  const std::string out = test_dir() + "/out.ogv";
  const std::string command = std::string("exec '") + BRINDLECASTER_BIN + "' -o - --skeleton-version 3 --seek-index '" +
                              av_input() + "'" + c.shell_tail + " '" + out + "'";
  const run_result r = run_command({"sh", "-c", command});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string report;
  EXPECT_TRUE(oggz_validate(out, &report)) << report;
  const ogg_file file = read_ogg_file(out);
  ASSERT_TRUE(file.ok) << file.error;
  EXPECT_EQ(ffprobe_count_frames(out), 75);

  const auto &skeleton = file.packets.at(serial_of(file, "skeleton"));
  const auto &head = skeleton.front().data;
  size_t indexes = 0;
  for (const auto &p : skeleton)
    if (p.data.size() >= 26 && std::memcmp(p.data.data(), "index\0", 6) == 0) {
      indexes++;
      EXPECT_GE(read_le64(p.data, 10), 1u);  // keypoints written over the placeholder
    }
  if (c.seekable) {
    ASSERT_EQ(head.size(), 112u);
    EXPECT_EQ(read_le64(head, 96), file.bytes.size());
    EXPECT_EQ(indexes, 2u);
    // The index messages must not land inside the file.
    EXPECT_NE(r.err.find("Allocated "), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(head.size(), 64u);
    EXPECT_EQ(indexes, 0u);
    EXPECT_NE(r.err.find("WARNING: Can't write keyframe-seek-index into non-seekable output "
                         "stream!\n"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, StandardOutput,
                         ::testing::Values(stdout_case{"IntoARegularFile", " >", true},
                                           stdout_case{"ThroughAPipe", " | cat >", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A front-end reads standard output line by line as JSON: the index messages
// must not appear there, and every line must stay a JSON object.
TEST(FrontendOutput, SeekIndexMessagesStayOutOfTheJsonLines) {
  const std::string out = test_dir() + "/out.ogv";
  const run_result r = run_program({"--frontend", "--skeleton-version", "3", "--seek-index", "-o", out, av_input()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  EXPECT_TRUE(every_line_is_json(r.out, &error)) << error << "\n" << r.out;
  EXPECT_NE(r.out.find("{\"result\": \"ok\", \"output\": "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Allocated "), std::string::npos) << r.err;
  std::string report;
  EXPECT_TRUE(oggz_validate(out, &report)) << report;
}
