// What a conversion carries over from the input's metadata, as ffprobe reads
// the output: the chapters (shifted and clipped by -s and -e), the comment,
// each stream's language, the comments of --comment; and the languages and
// titles of the Skeleton bones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata_fixture.h"
#include "ogg_reader.h"
#include "skeleton_reader.h"
#include "test_env.h"

namespace {

run_result convert_fixture(const std::vector<std::string> &options, const std::string &out,
                           const std::string &input = make_metadata_mkv()) {
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-o", out, input});
  return run_program(args);
}

// ffprobe's chapters of a file as "start end title" lines (seconds, 3 decimals).
std::string probed_chapters(const std::string &path) {
  const run_result r = run_command({"ffprobe", "-v", "error", "-show_entries",
                                    "chapter=start_time,end_time:chapter_tags=title", "-of",
                                    "compact=p=0:nk=1", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// One tag of each stream, in stream order, as ffprobe reads it ("" for none).
std::string probed_stream_tag(const std::string &path, const std::string &tag) {
  const run_result r = run_command({"ffprobe", "-v", "error", "-show_entries",
                                    "stream=codec_name:stream_tags=" + tag, "-of",
                                    "compact=p=0:nk=1", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(MetadataOutput, ChaptersCommentAndLanguagesSurvive) {
  const std::string out = test_dir() + "/out.ogv";
  const run_result r = convert_fixture({"--comment", "LICENSE=CC-BY-4.0"}, out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(probed_chapters(out),
            "0.000000|2.000000|Opening\n"
            "2.000000|4.500000|The \"middle\" part\n"
            "4.500000|6.000000|Générique\n");
  // Skeleton, Theora, Vorbis, Kate: ffprobe names neither the first nor the
  // last, and reads no comments of them.
  EXPECT_EQ(probed_stream_tag(out, "comment"),
            std::string("unknown\ntheora|") + METADATA_FIXTURE_COMMENT + "\nvorbis|" +
                METADATA_FIXTURE_COMMENT + "\nunknown\n");
  EXPECT_EQ(probed_stream_tag(out, "language"), "unknown\ntheora\nvorbis|fra\nunknown\n");
  EXPECT_EQ(probed_stream_tag(out, "LICENSE"), "unknown\ntheora|CC-BY-4.0\nvorbis|CC-BY-4.0\nunknown\n");
  // The Kate track's comment header (its second header packet) has it too.
  const ogg_file file = read_ogg_file(out);
  ASSERT_TRUE(file.ok) << file.error;
  bool kate_has_license = false;
  for (const auto &[serial, packets] : file.packets)
    if (ogg_stream_kind(file, serial) == "kate") {
      const std::string header(packets.at(1).data.begin(), packets.at(1).data.end());
      kate_has_license = header.find("LICENSE=CC-BY-4.0") != std::string::npos;
    }
  EXPECT_TRUE(kate_has_license);
}

TEST(MetadataOutput, BonesTellLanguagesTitlesAndRoles) {
  const std::string out = test_dir() + "/out.ogv";
  ASSERT_EQ(convert_fixture({}, out, make_captioned_metadata_mkv()).status, 0);
  const ogg_file file = read_ogg_file(out);
  ASSERT_TRUE(file.ok) << file.error;
  const std::vector<fisbone_view> bones = skeleton_fisbones_of(file);
  ASSERT_EQ(bones.size(), 4u);
  EXPECT_EQ(header_value(bones[0], "Role"), "video/main");
  EXPECT_EQ(bones[0].message_text.find("Language"), std::string::npos);
  EXPECT_EQ(header_value(bones[1], "Role"), "audio/main");
  EXPECT_EQ(header_value(bones[1], "Language"), "fr");
  EXPECT_EQ(header_value(bones[2], "Role"), "text/subtitle");
  EXPECT_EQ(header_value(bones[2], "Name"), "subtitles_en");
  EXPECT_EQ(header_value(bones[2], "Language"), "en");
  EXPECT_EQ(header_value(bones[2], "Title"), METADATA_FIXTURE_SUBTITLE_TITLE);
  // The stream for the hearing impaired is a caption track.
  EXPECT_EQ(header_value(bones[3], "Role"), "text/caption");
  EXPECT_EQ(header_value(bones[3], "Name"), "captions_en");
  EXPECT_EQ(header_value(bones[3], "Title"), "English SDH");
}

struct cut_case {
  const char *name;
  std::vector<std::string> options;
  const char *chapters;  // as probed_chapters gives them
};

void PrintTo(const cut_case &c, std::ostream *os) { *os << c.name; }

class ChaptersOfACut : public testing::TestWithParam<cut_case> {};

// The fixture's chapters: 0-2 Opening, 2-4.5 middle, 4.5-6 Générique.
TEST_P(ChaptersOfACut, AreShiftedClippedOrDropped) {
  const std::string out = test_dir() + "/out.ogv";
  const run_result r = convert_fixture(GetParam().options, out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(probed_chapters(out), GetParam().chapters);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChaptersOfACut,
    testing::Values(
        cut_case{"start_inside_the_second", {"-s", "3"},
                 "0.000000|1.500000|The \"middle\" part\n1.500000|3.000000|Générique\n"},
        cut_case{"start_and_end", {"-s", "1", "-e", "5"},
                 "0.000000|1.000000|Opening\n1.000000|3.500000|The \"middle\" part\n"
                 "3.500000|4.000000|Générique\n"},
        cut_case{"end_before_the_third", {"-e", "4"},
                 "0.000000|2.000000|Opening\n2.000000|4.000000|The \"middle\" part\n"},
        cut_case{"no_chapters", {"--no-chapters"}, ""},
        // Without video the chapters go into the Vorbis comments.
        cut_case{"sound_only", {"--novideo", "-s", "4.5"}, "0.000000|1.500000|Générique\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The key of --comment names a comment field: one or more ASCII characters
// from space to '}', '=' aside.
TEST(CommentOption, RefusesKeysACommentHeaderCannotHold) {
  for (const char *bad : {"NOEQUALS", "=value", "TILDE~=x", "LATIN\xC3\xA9=x", "TAB\t=x"}) {
    const run_result r = convert_fixture({"--comment", bad}, test_dir() + "/out.ogv");
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.err, std::string("Invalid value `") + bad +
                         "' for --comment: use KEY=VALUE, the KEY one or more ASCII characters "
                         "from space to '}' without '='.\n")
        << bad;
  }
}

// A value may hold anything, '=' included; the option may come again, and a
// key given there wins over the input's tag of that name.
TEST(CommentOption, AddsEveryCommentAndWinsOverTheInputs) {
  const std::string out = test_dir() + "/out.ogv";
  const run_result r = convert_fixture(
      {"--novideo", "--comment", "Some key=a=b", "--comment", "TITLE=Mine"}, out);
  ASSERT_EQ(r.status, 0) << r.err;
  const run_result probe = run_command({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                        "-show_entries", "stream_tags", "-of", "default=nw=1", out});
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_NE(probe.out.find("TAG:Some key=a=b\n"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("TAG:TITLE=Mine\n"), std::string::npos) << probe.out;
  EXPECT_EQ(probe.out.find(METADATA_FIXTURE_TITLE), std::string::npos) << probe.out;
}

}  // namespace
