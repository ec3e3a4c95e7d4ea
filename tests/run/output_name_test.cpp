/*
 * Checks how the input and output names of a run come from its arguments. assign_names picks the
 * input and remembers the argument that the output is to be named after; once the content is
 * known, output_extension chooses the ending and derive_output_name joins the two. The tests call
 * these steps mostly on their own, with the intermediate values written out by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "run/output_name.h"
#include "run_test_names.h"

namespace {

struct name_case {
  const char *argument;
  const char *output;
};

class DeriveOutputName : public ::testing::TestWithParam<name_case> {};

TEST_P(DeriveOutputName, FromTheInputArgument) {
  const name_case &c = GetParam();
  // Repeats the mapping assign_names makes for "-", so that derive_output_name gets the pair of
  // names it would get in a run.
  std::string input = std::string(c.argument) == "-" ? "pipe:" : c.argument;
  EXPECT_EQ(derive_output_name(c.argument, input, ".ogv"), c.output);
}

// The extension is replaced, unless the result would equal the input: "clip.ogv" then gets a
// second ".ogv", so the output never lands on its own source. Only the last extension goes, as in
// "clip.tar.gz", and a bare trailing dot counts as an empty one.
INSTANTIATE_TEST_SUITE_P(
    Names, DeriveOutputName,
    ::testing::Values(name_case{"clip.avi", "clip.ogv"}, name_case{"clip.ogv", "clip.ogv.ogv"},
                      name_case{"clip", "clip.ogv"}, name_case{"-", "-.ogv"},
                      // Only the last path component can carry an extension.
                      name_case{"dir.d/clip", "dir.d/clip.ogv"},
                      name_case{"dir.d/clip.avi", "dir.d/clip.ogv"},
                      name_case{"a.b/c.d/clip.tar.gz", "a.b/c.d/clip.tar.ogv"},
                      name_case{"/media/x.y/movie.ogv", "/media/x.y/movie.ogv.ogv"},
                      name_case{"clip.", "clip.ogv"}),
    [](const auto &info) { return case_name(info.index, info.param.argument); });

// The result is 1019 + 4 = 1023 characters long, so the cut leaves room for the extension instead
// of losing it.
TEST(DeriveOutputName, CutsLongArgumentsBeforeAddingTheExtension) {
  std::string longname(2000, 'a');
  std::string out = derive_output_name(longname, longname.substr(0, 1023), ".ogv");
  EXPECT_EQ(out, std::string(1019, 'a') + ".ogv");
}

// Audio alone is .oga (.ogg for the Vorbis-only profile: no Skeleton, no Kate);
// anything with video .ogv.
TEST(OutputExtension, FollowsWhatTheOutputHolds) {
  // The three flags are has_video, has_skeleton and has_kate, in that order. Only the row with
  // none of them set gives ".ogg".
  const struct {
    output_content content;
    const char *extension;
  } cases[] = {
      {{true, true, false}, ".ogv"},   {{true, false, false}, ".ogv"},
      {{true, true, true}, ".ogv"},    {{false, true, false}, ".oga"},
      {{false, true, true}, ".oga"},   {{false, false, true}, ".oga"},
      {{false, false, false}, ".ogg"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(output_extension(c.content), c.extension)
        << c.content.has_video << c.content.has_skeleton << c.content.has_kate;
  // The rule against naming the input holds for the audio endings too: "song.oga" with ".oga"
  // gives "song.oga.oga".
  EXPECT_EQ(derive_output_name("song.wav", "song.wav", ".oga"), "song.oga");
  EXPECT_EQ(derive_output_name("song.wav", "song.wav", ".opus"), "song.opus");
  EXPECT_EQ(derive_output_name("song.oga", "song.oga", ".oga"), "song.oga.oga");
  EXPECT_EQ(derive_output_name("song.ogg", "song.ogg", ".ogg"), "song.ogg.ogg");
}

// Opus alone is .opus, holding that one stream; subtitles or a Skeleton
// asked for by name make it .oga, video .ogv.
TEST(OutputExtension, OpusAloneIsDotOpus) {
  // skeleton_named is separate from has_skeleton: only a Skeleton asked for by name moves Opus
  // from ".opus" to ".oga".
  const struct {
    bool video, kate, skeleton_named;
    const char *extension;
    bool alone;
  } cases[] = {
      {false, false, false, ".opus", true}, {false, true, false, ".oga", false},
      {false, false, true, ".oga", false},  {true, false, false, ".ogv", false},
  };
  for (const auto &c : cases) {
    output_content content;
    content.has_video = c.video;
    content.has_kate = c.kate;
    content.skeleton_named = c.skeleton_named;
    content.opus_audio = true;
    EXPECT_STREQ(output_extension(content), c.extension) << c.video << c.kate << c.skeleton_named;
    EXPECT_EQ(opus_stream_alone(content), c.alone) << c.video << c.kate << c.skeleton_named;
    // Without a Skeleton, Vorbis audio would become ".ogg"; Opus alone has to stay ".opus" either
    // way.
    content.has_skeleton = false;
    if (!c.video && !c.kate && !c.skeleton_named) EXPECT_STREQ(output_extension(content), ".opus");
  }
  // Vorbis keeps its names.
  output_content vorbis;
  EXPECT_FALSE(opus_stream_alone(vorbis));
  EXPECT_STREQ(output_extension(vorbis), ".oga");
}

// The output name itself is derived once the output's content is known.
TEST(AssignNames, LastArgumentIsTheInputFirstNamesTheOutput) {
  run_settings s;
  assign_names(s, {"first.avi", "second.avi"});
  EXPECT_EQ(s.input_name, "second.avi");
  EXPECT_EQ(s.output_derived_from, "first.avi");
  EXPECT_EQ(s.output_name, "");
  // True while output_name is still empty, so the flag and not the name tells that there is an
  // output to make.
  EXPECT_TRUE(s.output_given);
  EXPECT_FALSE(s.input_is_pipe);
}

TEST(AssignNames, GivenOutputIsKept) {
  run_settings s;
  s.output_name = "out.ogv";
  s.output_given = true;
  assign_names(s, {"clip.avi"});
  EXPECT_EQ(s.input_name, "clip.avi");
  EXPECT_EQ(s.output_name, "out.ogv");
  // Stays empty because a name that was given leaves nothing to derive.
  EXPECT_EQ(s.output_derived_from, "");
}

TEST(AssignNames, DashIsStandardInput) {
  run_settings s;
  assign_names(s, {"-"});
  EXPECT_EQ(s.input_name, "pipe:");
  // Keeps the argument as typed, since the name is built from "-" and not from "pipe:".
  EXPECT_EQ(s.output_derived_from, "-");
  EXPECT_EQ(derive_output_name(s.output_derived_from, s.input_name, ".ogv"), "-.ogv");
  EXPECT_TRUE(s.input_is_pipe);

  // A fresh object, so the flag set by "-" above cannot make this check pass.
  run_settings t;
  assign_names(t, {"/dev/stdin"});
  EXPECT_TRUE(t.input_is_pipe);
}

TEST(AssignNames, NoArgumentsLeaveNoOutput) {
  run_settings s;
  assign_names(s, {});
  EXPECT_FALSE(s.output_given);
  EXPECT_TRUE(s.input_name.empty());
}

}  // namespace
