// Memory that runs out (a limit on the address space, as `ulimit -v` sets):
// the run either converts the whole input or ends with status 1 and a message
// that says memory ran out, never another error, never a crash; a file it
// keeps is valid. The sanitizers reserve more address space than any limit
// here leaves, so their builds skip this.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fault_fixtures.h"
#include "run/staged_output.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

constexpr long long CLIP_FRAMES = 50;

std::string clip_1080p() {
  return make_fixture("faults_1080p.mp4",
                      {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "libx264",
                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// The run's failure says memory ran out, and nothing else went wrong before.
void expect_out_of_memory(const std::string &err) {
  EXPECT_NE(err.find("\nOut of memory"), std::string::npos) << err;
  for (const char *other : {"disagree", "could not find", "Internal", "Assertion", "Unable to decode"})
    EXPECT_EQ(err.find(other), std::string::npos) << other << " in\n" << err;
}

TEST(MemoryLimit, FullOutputOrOutOfMemory) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers need more address space";
  const std::string dir = test_dir();
  const std::string out = dir + "/out.ogv";
  for (const int megabytes : {300, 350, 400, 500, 650, 800, 1000, 1400}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    const run_result r = run_command(
        {"sh", "-c", "ulimit -v " + std::to_string(megabytes * 1024) + " && exec \"$0\" \"$@\"",
         BRINDLECASTER_BIN, "--threads", "15", "-K", "16", clip_1080p(), "-o", out});
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
    if (r.status == 0) {
      expect_plays_to_the_end(out);
      EXPECT_EQ(theora_frames(read_ogg_file(out)), CLIP_FRAMES);
    } else {
      expect_out_of_memory(r.err);
      const std::string kept = partial_output_name(out);
      if (std::filesystem::exists(kept)) expect_plays_to_the_end(kept);
    }
    std::filesystem::remove(out);
    std::filesystem::remove(partial_output_name(out));
  }
}

}  // namespace
