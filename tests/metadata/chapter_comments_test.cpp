// Chapters as Ogg comments, and ffmpeg reading them back as chapters.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "metadata/chapter_comments.h"
#include "test_env.h"

namespace {

// Checks how chapters become Ogg comment fields, first piece by piece and then in use. The early
// tests pin the timestamp text, the numbered field names and the field list built from chapter
// values, without touching a file. The last one hands such a list to ffmpeg as metadata for a
// generated Vorbis file and reads the chapters back with ffprobe, so it needs both programs and a
// writable test directory.
TEST(ChapterComments, Timestamps) {
  EXPECT_EQ(chapter_timestamp(0), "00:00:00.000");
  EXPECT_EQ(chapter_timestamp(2.5), "00:00:02.500");
  EXPECT_EQ(chapter_timestamp(59.9994), "00:00:59.999");
  EXPECT_EQ(chapter_timestamp(59.9996), "00:01:00.000");  // rounded, carried into the minutes
  EXPECT_EQ(chapter_timestamp(3723.042), "01:02:03.042");
  EXPECT_EQ(chapter_timestamp(99 * 3600 + 59 * 60 + 59.999), "99:59:59.999");
  EXPECT_EQ(chapter_timestamp(360000), "100:00:00.000");
  // Times that cannot be shown, negative or NaN, become zero instead of an error.
  EXPECT_EQ(chapter_timestamp(-3), "00:00:00.000");
  EXPECT_EQ(chapter_timestamp(std::nan("")), "00:00:00.000");
  // Infinity is held to a finite ceiling: 2777777 h 46 min 40 s is 10,000,000,000 seconds.
  EXPECT_EQ(chapter_timestamp(std::numeric_limits<double>::infinity()), "2777777:46:40.000");
}

TEST(ChapterComments, Names) {
  EXPECT_EQ(chapter_comment_name(1), "CHAPTER001");
  EXPECT_EQ(chapter_comment_name(42), "CHAPTER042");
  EXPECT_EQ(chapter_comment_name(999), "CHAPTER999");
  // Three digits are a minimum width, so a fourth is kept, not cut off.
  EXPECT_EQ(chapter_comment_name(1000), "CHAPTER1000");
}

TEST(ChapterComments, StartAndTitleOfEachChapter) {
  const std::vector<chapter> chapters{{0, 2.5, "Intro"}, {2.5, 6.25, ""}, {6.25, 10, "Ünïcode = fine"}};
  const std::vector<comment_field> comments = chapter_comments(chapters);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"CHAPTER001", "00:00:00.000"}, {"CHAPTER001NAME", "Intro"},
      {"CHAPTER002", "00:00:02.500"},  // no title, no NAME
      {"CHAPTER003", "00:00:06.250"}, {"CHAPTER003NAME", "Ünïcode = fine"}};
  // Stops here on a mismatch, since the loop indexes both lists by the expected size.
  ASSERT_EQ(comments.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(comments[i].name, expected[i].first) << i;
    EXPECT_EQ(comments[i].value, expected[i].second) << i;
  }
  EXPECT_TRUE(chapter_comments({}).empty());
}

// A Vorbis file whose comment header holds the comments, read back with
// ffprobe: ffmpeg turns them into chapters, ending each where the next
// starts and the last at the end of the file.
TEST(ChapterComments, FfmpegReadsThemAsChapters) {
  const std::vector<chapter> chapters{
      {0, 2.5, "Intro"}, {2.5, 6.25, "Middle \"part\" = ünï"}, {6.25, 10, ""}};
  // With -map_chapters -1 ffmpeg copies no chapters itself, so those read back come from the
  // comments.
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                "sine=duration=10:sample_rate=8000", "-map_chapters", "-1",
                                "-c:a", "libvorbis"};
  for (const comment_field &c : chapter_comments(chapters)) {
    args.push_back("-metadata");
    // ffmpeg splits this at the first '=', so the one inside the second title stays in the value.
    args.push_back(c.name + "=" + c.value);
  }
  const std::string path = test_dir() + "/chapters.ogg";
  args.push_back(path);
  const run_result made = run_command(args);
  ASSERT_EQ(made.status, 0) << made.err;
  const run_result probe = run_command({"ffprobe", "-v", "error", "-show_chapters", "-of",
                                        "compact=p=0", path});
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out,
            "id=1|time_base=1/1000|start=0|start_time=0.000000|end=2500|end_time=2.500000|"
            "tag:title=Intro\n"
            "id=2|time_base=1/1000|start=2500|start_time=2.500000|end=6250|end_time=6.250000|"
            "tag:title=Middle \"part\" = ünï\n"
            "id=3|time_base=1/1000|start=6250|start_time=6.250000|end=10000|end_time=10.000000\n");
}

}  // namespace
