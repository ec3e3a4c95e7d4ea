// Two-pass encoding, the soft target and the comments carried into the headers.

#include <algorithm>
#include <filesystem>

#include "convert_fixtures.h"

namespace {

bool has_comment(const std::vector<std::string> &comments, const std::string &entry) {
  return std::find(comments.begin(), comments.end(), entry) != comments.end();
}

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
// The "=" keeps a key from matching a longer one that begins with it.
int count_key(const std::vector<std::string> &comments, const std::string &key) {
  return static_cast<int>(std::count_if(comments.begin(), comments.end(), [&](const std::string &c) {
    return c.rfind(key + "=", 0) == 0;
  }));
}

TEST(ConvertPasses, TwoPassInOneRun) {
  converted c = convert_ok({"--two-pass", "-V", "300", mpeg4_pcm_avi()});
  // The same count as the one-pass SoftTarget test gets from this input: the analysis pass adds no
  // pictures to the output.
  EXPECT_EQ(c.out.theora_data_packets, 50);
  EXPECT_TRUE(c.out.has_vorbis);
  EXPECT_EQ(c.out.theora.keyframe_granule_shift, 8);  // keyint 256 for two-pass runs
  // The layout dump and the set-up report appear once, in the first pass.
  EXPECT_EQ(count_occurrences(c.run.err, "Input #0"), 1) << c.run.err;
  EXPECT_EQ(count_occurrences(c.run.err, "Pixel Aspect Ratio"), 1) << c.run.err;
}

TEST(ConvertPasses, TwoPassWithFrontendEndsWithOneOkLine) {
  std::string dir = test_dir();
  run_result r = run_program({"--frontend", "--two-pass", "-V", "300", mpeg4_pcm_avi(), "-o",
                              dir + "/out.ogv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The first count takes in a result line of any kind and the second only the exact success line,
  // so together they rule out an extra line for the first pass or for a failure.
  EXPECT_EQ(count_occurrences(r.out, "{\"result\": "), 1) << r.out;
  EXPECT_EQ(count_occurrences(r.out, "{\"result\": \"ok\", \"output\": \"" + dir + "/out.ogv\""), 1)
      << r.out;
  EXPECT_EQ(count_occurrences(r.err, "Input #0"), 0);
  EXPECT_TRUE(oggz_validate(dir + "/out.ogv"));
}

TEST(ConvertPasses, FirstPassThenSecondPass) {
  std::string dir = test_dir();
  std::string stats = dir + "/stats.log";
  run_result first = run_program({"--first-pass", stats, "-V", "300", mpeg4_pcm_avi(), "-o",
                                  dir + "/never.ogv"});
  ASSERT_EQ(first.status, 0) << first.err;
  // An output path is given, yet the analysis pass must leave nothing there; its product is the
  // statistics file.
  EXPECT_FALSE(std::filesystem::exists(dir + "/never.ogv"));
  EXPECT_GT(std::filesystem::file_size(stats), 50u);
  converted second = convert_ok({"--second-pass", stats, "-V", "300", mpeg4_pcm_avi()}, 0, dir);
  EXPECT_EQ(second.out.theora_data_packets, 50);
  EXPECT_TRUE(second.out.has_vorbis);
}

TEST(ConvertPasses, FirstPassNeedsABitRate) {
  std::string dir = test_dir();
  run_result r = run_program({"--first-pass", dir + "/stats.log", mpeg4_pcm_avi()});
  EXPECT_EQ(r.status, 1);
  // The two literals join into one string, so both lines must appear together and in this order.
  EXPECT_NE(r.err.find("Could not set up the first pass of two-pass mode.\n"
                       "Did you remember to specify an estimated bitrate?\n"),
            std::string::npos)
      << r.err;
}

TEST(ConvertPasses, SoftTarget) {
  converted c = convert_ok({"--soft-target", "-V", "200", mpeg4_pcm_avi()});
  EXPECT_EQ(c.out.theora_data_packets, 50);
  // The encoder gets the requested rate times 64870 / 65536: 200000 becomes 197967 after the shift
  // drops the fraction. The LL is needed because the product, about 13 billion, does not fit in 32
  // bits.
  EXPECT_EQ(c.out.theora.target_bitrate, (200000LL * 64870) >> 16);
  EXPECT_EQ(c.run.err.find("Could not set"), std::string::npos) << c.run.err;
}

TEST(ConvertPasses, BufferDelayTheEncoderChangesOrRefuses) {
  std::string input = video_fixture("convert_25fps.avi", "25", "0.2");
  converted changed = convert_ok({"-d", "1", "-V", "300", input});
  const std::string prefix = "Warning: could not set desired buffer delay of 1, using ";
  size_t at = changed.run.err.find(prefix);
  ASSERT_NE(at, std::string::npos) << changed.run.err;
  // Two characters are compared so that a replacement such as 12 is not mistaken for the requested
  // 1, which would read as "1 ".
  EXPECT_NE(changed.run.err.substr(at + prefix.size(), 2), "1 ");
  // The two warnings differ right after "delay": a full stop when the encoder refuses, " of" when
  // it picks another value. Each of the first two runs must print its own and not the other.
  EXPECT_EQ(changed.run.err.find("Warning: could not set desired buffer delay.\n"), std::string::npos);
  // Without a bit rate the encoder refuses any buffer (0 passes the option check).
  converted refused = convert_ok({"-d", "0", input});
  EXPECT_NE(refused.run.err.find("Warning: could not set desired buffer delay.\n"), std::string::npos)
      << refused.run.err;
  EXPECT_EQ(refused.run.err.find("buffer delay of"), std::string::npos);
  // "buffer delay" is common to both warnings, so its absence shows that 100 was taken as given.
  converted accepted = convert_ok({"-d", "100", "-V", "300", input});
  EXPECT_EQ(accepted.run.err.find("buffer delay"), std::string::npos) << accepted.run.err;
  // The analysis pass sets no buffer delay.
  std::string dir = test_dir();
  // The same delay, bit rate and input gave a warning in the ordinary run above, so silence here
  // means the delay was not tried.
  run_result first = run_program({"--first-pass", dir + "/stats.log", "-d", "1", "-V", "300", input,
                                  "-o", dir + "/never.ogv"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err.find("buffer delay"), std::string::npos) << first.err;
}

TEST(ConvertPasses, BitRateIsScaled) {
  converted c = convert_ok({"-V", "600", video_fixture("convert_25fps.avi", "25", "0.2")});
  // 600000 x 64870 / 65536 = 593902.6, cut to a whole number.
  EXPECT_EQ(c.out.theora.target_bitrate, 593902);
}

TEST(ConvertMetadata, CommentsCarriedIntoBothHeaders) {
  // The input needs sound as well as pictures, since the loop below checks the comments of both
  // streams. Its encoder tag is there to be replaced and its author tag to come out under another
  // key.
  std::string input = make_fixture(
      "convert_tagged.mkv",
      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=44100", "-t", "0.4", "-c:v", "mpeg4", "-c:a", "libvorbis",
       "-metadata", "author=Some Author", "-metadata", "encoder=other tool", "-metadata",
       "genre=Test", "-shortest"});
  // A repeated option adds an entry instead of replacing the one before, so both titles are
  // expected.
  converted c = convert_ok({"--title", "One", "--title", "Two", input});
  for (const auto *comments : {&c.out.theora_comments, &c.out.vorbis_comments}) {
    EXPECT_TRUE(has_comment(*comments, "ARTIST=Some Author"));
    EXPECT_TRUE(has_comment(*comments, "TITLE=One"));
    EXPECT_TRUE(has_comment(*comments, "TITLE=Two"));
    EXPECT_TRUE(has_comment(*comments, "GENRE=Test"));
    EXPECT_TRUE(has_comment(*comments, "ENCODER=brindlecaster-0.26"));
    // One entry only: the input's own encoder tag must not be carried along beside the program's.
    EXPECT_EQ(count_key(*comments, "ENCODER"), 1);
    EXPECT_EQ(count_key(*comments, "SOURCE_OSHASH"), 1);
  }
  converted artist = convert_ok({"--artist", "Given", input});
  EXPECT_TRUE(has_comment(artist.out.theora_comments, "ARTIST=Given"));
  // The option takes the place of the input's author; a count of 2 would mean that both were
  // written.
  EXPECT_EQ(count_key(artist.out.theora_comments, "ARTIST"), 1);
  converted nohash = convert_ok({"--no-oshash", input});
  EXPECT_EQ(count_key(nohash.out.vorbis_comments, "SOURCE_OSHASH"), 0);
}

}  // namespace
