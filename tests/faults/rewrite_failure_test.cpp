// The final rewrite of the Skeleton head and the keyframe index: a seek of
// the output that fails there (made to fail by a preloaded library) ends the
// run as a failure, never as a success with the placeholders left in the file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fault_fixtures.h"
#include "kate_track.h"
#include "skeleton_reader.h"

namespace {

// The shim's environment: the ASan runtime refuses a preloaded library ahead
// of it unless told not to check.
std::vector<std::string> shim_environment(const std::string &extra) {
  const char *asan = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" SEEK_FAILURE_SHIM,
          std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
              "verify_asan_link_order=0",
          extra};
}

// The head tells the file's length and every indexed stream has keypoints:
// a 3.3 head and index, or a 4.0 one.
bool rewrite_complete(const std::string &path, bool skeleton4) {
  const ogg_file file = read_ogg_file(path);
  if (!file.ok) return false;
  const uint64_t length = skeleton4 ? skeleton_fishead_of(file).segment_length
                                    : static_cast<uint64_t>(skeleton_head_of(file).segment_length);
  if (length != file.bytes.size()) return false;
  for (const char *kind : {"theora", "vorbis"}) {
    const uint32_t serial = serial_of_kind(file, kind);
    const size_t keypoints = skeleton4 ? find_skeleton4_index(file, serial).keypoints.size()
                                       : find_skeleton_index(file, serial).keypoints.size();
    if (keypoints == 0) return false;
  }
  return true;
}

struct rewrite_case {
  const char *name;
  std::vector<std::string> options;
  bool skeleton4;
};

void PrintTo(const rewrite_case &c, std::ostream *os) { *os << c.name; }

class FinalRewrite : public testing::TestWithParam<rewrite_case> {};

TEST_P(FinalRewrite, EveryFailedSeekEndsTheRunAsAFailure) {
  const std::string dir = test_dir();
  const std::string out = dir + "/indexed.ogv", lines = dir + "/lines";
  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {"--frontendfile", lines, "-o", out, small_av_clip()});
  const run_result good =
      run_program_with_env(args, shim_environment("BRINDLECASTER_COUNT_SEEKS=" + dir + "/count"));
  ASSERT_EQ(good.status, 0) << good.err;
  ASSERT_TRUE(rewrite_complete(out, GetParam().skeleton4));
  const int seeks = std::atoi(read_file(dir + "/count").c_str());
  // The rewrite's seeks come last: to the end of the file and back (its
  // length), to the head, and to each of the two indexes.
  constexpr int REWRITE_SEEKS = 5;
  ASSERT_GT(seeks, REWRITE_SEEKS);
  for (int n = seeks - REWRITE_SEEKS + 1; n <= seeks; n++) {
    const run_result r =
        run_program_with_env(args, shim_environment("BRINDLECASTER_FAIL_SEEK=" + std::to_string(n)));
    const std::string result = last_line_of(read_file(lines));
    EXPECT_EQ(r.status, 1) << "seek " << n << ": " << r.err;
    EXPECT_EQ(result.rfind("{\"result\": \"failed\"", 0), 0u) << "seek " << n << ": " << result;
    EXPECT_NE(r.err.find("ERROR: Can't seek output file"), std::string::npos)
        << "seek " << n << ": " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, FinalRewrite,
    testing::Values(rewrite_case{"skeleton_3_3", {"--skeleton-version", "3", "--seek-index"}, false},
                    rewrite_case{"skeleton_4_by_default", {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
