// --webvtt: each subtitle track also as NAME.LANG.vtt beside the output,
// timed as in the Ogg file; written under temporary names and renamed with
// the output. The files are read back with ffmpeg's WebVTT reader and
// compared with the Kate tracks as libkate decodes them.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kate_track.h"
#include "ogg_reader.h"
#include "subtitles/webvtt.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

TEST(WebvttText, Timestamps) {
  EXPECT_EQ(webvtt_timestamp(0), "00:00:00.000");
  EXPECT_EQ(webvtt_timestamp(1.2345), "00:00:01.235");
  EXPECT_EQ(webvtt_timestamp(3723.042), "01:02:03.042");
  EXPECT_EQ(webvtt_timestamp(360000), "100:00:00.000");
  EXPECT_EQ(webvtt_timestamp(-2), "00:00:00.000");
  EXPECT_EQ(webvtt_timestamp(std::nan("")), "00:00:00.000");
}

// Markup characters are escaped, so that no text becomes a tag or ends the
// timing line; an empty line would end the cue and is dropped.
TEST(WebvttText, CuesWithTheirTextEscaped) {
  const std::vector<webvtt_cue> cues{{0.5, 2, "Tom & Jerry <i>"}, {3, 4.25, "one\n\ntwo\r\n"},
                                     {5, 6, "a --> b"}, {7, 8, ""}};
  EXPECT_EQ(webvtt_text(cues),
            "WEBVTT\n"
            "\n00:00:00.500 --> 00:00:02.000\nTom &amp; Jerry &lt;i&gt;\n"
            "\n00:00:03.000 --> 00:00:04.250\none\ntwo\n"
            "\n00:00:05.000 --> 00:00:06.000\na --&gt; b\n"
            "\n00:00:07.000 --> 00:00:08.000\n \n");
  EXPECT_EQ(webvtt_text({}), "WEBVTT\n");
}

TEST(WebvttText, FileNamesBesideTheOutput) {
  const std::vector<webvtt_track> tracks{{"en", {}}, {"fr", {}}, {"en", {}}, {"", {}}};
  EXPECT_EQ(webvtt_file_names("dir/film.ogv", tracks),
            (std::vector<std::string>{"dir/film.en.vtt", "dir/film.fr.vtt", "dir/film.en.2.vtt",
                                      "dir/film.und.vtt"}));
  EXPECT_EQ(webvtt_file_names("my.dir/film", tracks).front(), "my.dir/film.en.vtt");
  EXPECT_EQ(webvtt_file_names("dir/.hidden", tracks).front(), "dir/.hidden.en.vtt");
}

std::string input_with_subtitles(const std::string &dir) {
  write_file(dir + "/en.srt", "1\n00:00:00,500 --> 00:00:01,250\nHello & welcome\n\n"
                              "2\n00:00:02,000 --> 00:00:03,500\nSecond\nline\n\n");
  write_file(dir + "/de.srt", "1\n00:00:01,000 --> 00:00:02,000\nHallo\n\n");
  return make_fixture("webvtt_input.avi", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=4",
                                           "-c:v", "mpeg4"});
}

std::vector<std::string> subtitle_options(const std::string &dir) {
  return {"--subtitles", dir + "/en.srt", "--subtitles-language", "en",
          "--subtitles", dir + "/de.srt", "--subtitles-language", "de"};
}

// ffmpeg's reading of a WebVTT file: "start end text" per cue.
std::string ffmpeg_cues(const std::string &path) {
  const run_result r = run_command({"ffprobe", "-v", "error", "-show_entries",
                                    "packet=pts_time,duration_time", "-of", "csv=p=0", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::string kate_cues(const decoded_kate_track &track) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(6);
  for (const decoded_kate_event &e : track.events) out << e.start << "," << e.end - e.start << "\n";
  return out.str();
}

TEST(WebvttFiles, EachTrackBesideTheOutputTimedAsInTheOggFile) {
  const std::string dir = test_dir();
  std::vector<std::string> args = subtitle_options(dir);
  args.insert(args.end(), {"--webvtt", "-s", "0.5", "-o", dir + "/film.ogv", input_with_subtitles(dir)});
  const run_result r = run_program(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("WebVTT subtitles: " + dir + "/film.en.vtt\n"), std::string::npos) << r.err;
  const ogg_file file = read_ogg_file(dir + "/film.ogv");
  ASSERT_TRUE(file.ok) << file.error;
  const std::vector<decoded_kate_track> tracks = decode_kate_tracks(file);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(read_file(dir + "/film.en.vtt"),
            "WEBVTT\n\n00:00:00.000 --> 00:00:00.750\nHello &amp; welcome\n"
            "\n00:00:01.500 --> 00:00:03.000\nSecond\nline\n");
  EXPECT_EQ(ffmpeg_cues(dir + "/film.en.vtt"), kate_cues(tracks[0]));
  EXPECT_EQ(ffmpeg_cues(dir + "/film.de.vtt"), kate_cues(tracks[1]));
  // No temporary file is left beside them.
  size_t entries = 0;
  for (const auto &entry : fs::directory_iterator(dir)) entries += entry.path().extension() != ".srt";
  EXPECT_EQ(entries, 3u);
}

// Renamed with the output: a run that does not write its output (-n found
// it) leaves no WebVTT file either; an output that is not a file gets none.
TEST(WebvttFiles, OnlyWithTheOutput) {
  const std::string dir = test_dir();
  const std::string input = input_with_subtitles(dir);
  write_file(dir + "/film.ogv", "there before");
  std::vector<std::string> args = subtitle_options(dir);
  args.insert(args.end(), {"--webvtt", "-n", "-o", dir + "/film.ogv", input});
  run_result r = run_program(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/film.ogv"), "there before");
  for (const auto &entry : fs::directory_iterator(dir))
    EXPECT_NE(entry.path().extension(), ".vtt") << entry.path();

  args = subtitle_options(dir);
  args.insert(args.end(), {"--webvtt", "-o", "-", input});
  r = run_program(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("WARNING: --webvtt writes its files beside an output file only; no WebVTT "
                       "file written.\n"),
            std::string::npos)
      << r.err;
  for (const auto &entry : fs::directory_iterator(dir))
    EXPECT_NE(entry.path().extension(), ".vtt") << entry.path();
}

}  // namespace
