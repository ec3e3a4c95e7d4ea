// --info on inputs made with ffmpeg: the report is valid JSON with the
// documented layout and values.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json_validate.h"
#include "media_report/media_report.h"
#include "metadata_fixture.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// Runs --info and checks that standard output is valid JSON, so each test using it gets that
// check. The check is non-fatal because GoogleTest's fatal macros need a function returning void,
// and the caller still needs the result.
run_result info_of(const std::string &path) {
  run_result r = run_program({"--info", path});
  std::string error;
  EXPECT_TRUE(is_valid_json(r.out, &error)) << error << "\n" << r.out;
  return r;
}

// The tail every report ends with: the hash (when there is one), path and size.
std::string report_tail(const std::string &path) {
  // Built with the same hash functions as the program, so the tests using it check the place and
  // form of these keys, not the hash algorithm.
  std::string tail;
  // A zero hash means there is none, and the key is then left out.
  if (uint64_t hash = source_oshash(path.c_str()))
    tail += "  \"oshash\": \"" + oshash_text(hash) + "\",\n";
  tail += "  \"path\": \"" + path + "\",\n";
  tail += "  \"size\": " + std::to_string(fs::file_size(path)) + "\n}\n";
  return tail;
}

// The size test must come first: with a shorter text the unsigned subtraction would wrap and
// compare would throw.
bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(InfoCommand, PcmWaveBitRate) {
  // The bitexact flag and the dropped metadata keep tags out of the file, so the report can be
  // expected to go straight from the audio list to the tail.
  std::string wav = make_fixture(
      "media_report_pcm.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t",
                               "1", "-ac", "2", "-c:a", "pcm_s16le", "-fflags", "+bitexact",
                               "-map_metadata", "-1"});
  run_result r = info_of(wav);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The container's overall rate counts the file's header bytes too.
  const std::string head = "{\n  \"duration\": 1.000000,\n  \"bitrate\": 1411.";
  // Stops after "1411." because the decimals depend on the header size.
  ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
  // The search starts behind the fixed part, so it finds the end of the bitrate line. Six digits
  // must lie between, which puts the comma at head.size() + 6.
  size_t after_rate = r.out.find(",\n", head.size());
  ASSERT_EQ(after_rate, head.size() + 6) << r.out;  // six decimals
  // The stream's rate follows from its format: 44100 x 2 channels x 16 bits = 1411200 bit/s. In
  // kbit/s that is 1411.2, printed as 1411.199951 because it passes through single precision.
  EXPECT_EQ(r.out.substr(after_rate + 2),
            "  \"video\": [],\n"
            "  \"audio\": [{\n"
            "      \"codec\": \"pcm_s16le\",\n"
            "      \"samplerate\": 44100,\n"
            "      \"channels\": 2,\n"
            "      \"bitrate\": 1411.199951,\n"
            "      \"id\": 0\n"
            "  }],\n" +
                report_tail(wav));
}

TEST(InfoCommand, VideoAndAudio) {
  // Video is the first input and audio the second, which gives them ids 0 and 1 below.
  std::string avi = make_fixture(
      "media_report_av.avi",
      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
       "sine=sample_rate=22050", "-t", "1", "-c:v", "mpeg4", "-c:a", "pcm_u8", "-fflags",
       "+bitexact", "-map_metadata", "-1"});
  run_result r = info_of(avi);
  EXPECT_EQ(r.status, 0);
  // The block stops before the video bitrate, which depends on the encoder; the next check picks
  // up again at the frame rate.
  const std::string streams =
      "  \"video\": [{\n"
      "      \"codec\": \"mpeg4\",\n"
      "      \"pixel_format\": \"yuv420p\",\n"
      "      \"width\": 64,\n"
      "      \"height\": 48,\n"
      "      \"pixel_aspect_ratio\": \"1:1\",\n"
      "      \"display_aspect_ratio\": \"4:3\",\n";
  EXPECT_NE(r.out.find(streams), std::string::npos) << r.out;
  // One string spans the end of the video list and the whole audio list, so an unexpected key
  // between them would fail. The audio rate is 22050 x 1 x 8 = 176400 bit/s.
  EXPECT_NE(r.out.find("      \"framerate\": \"25:1\",\n"
                       "      \"id\": 0\n"
                       "  }],\n"
                       "  \"audio\": [{\n"
                       "      \"codec\": \"pcm_u8\",\n"
                       "      \"samplerate\": 22050,\n"
                       "      \"channels\": 1,\n"
                       "      \"bitrate\": 176.399994,\n"
                       "      \"id\": 1\n"
                       "  }],\n"),
            std::string::npos)
      << r.out;
  // rfind with position 0 tests for a prefix. The decimals are left open because the length can
  // differ slightly from one second.
  EXPECT_EQ(r.out.rfind("{\n  \"duration\": 1.", 0), 0u) << r.out;
  EXPECT_TRUE(ends_with(r.out, report_tail(avi))) << r.out;
}

// An empty list is still written as [], so a reader finds the "video" key in a report without
// pictures.
TEST(InfoCommand, AudioOnlyHasAnEmptyVideoList) {
  std::string ogg = make_fixture("media_report_audio.ogg",
                                 {"-f", "lavfi", "-i", "sine=sample_rate=8000", "-t", "1", "-c:a",
                                  "libvorbis", "-fflags", "+bitexact", "-map_metadata", "-1"});
  run_result r = info_of(ogg);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n  \"video\": [],\n  \"audio\": [{\n      \"codec\": \"vorbis\",\n"),
            std::string::npos)
      << r.out;
}

TEST(InfoCommand, MetadataWithQuotesAndNewlines) {
  // In the title the C++ escapes leave a real backslash followed by the letter n, while the
  // comment holds a real newline and tab. The report has to keep the two apart: "\\n" for the
  // first and "\n" for the second.
  std::string mkv = make_fixture(
      "media_report_tags.mkv",
      {"-f", "lavfi", "-i", "sine=sample_rate=8000", "-t", "0.5", "-c:a", "pcm_s16le", "-fflags",
       "+bitexact", "-metadata", "title=Say \"hi\"\\now", "-metadata",
       "comment=line one\nline two\ttabbed", "-metadata", "ARTIST=plain"});
  run_result r = info_of(mkv);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"title\": \"Say \\\"hi\\\"\\\\now\""), std::string::npos) << r.out;
  // Matroska keeps tag names other than title in upper case.
  EXPECT_NE(r.out.find("\"COMMENT\": \"line one\\nline two\\ttabbed\""), std::string::npos)
      << r.out;
  // The first tag opens the object; later ones start with a comma on their line.
  EXPECT_NE(r.out.find("  \"metadata\": {\n    \""), std::string::npos) << r.out;
  // Shows the comma at the start of the line, in front of a later key.
  EXPECT_NE(r.out.find("\n    ,\"ARTIST\": \"plain\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  },\n  \"oshash\""), std::string::npos) << r.out;
}

// Even on failure the output is a JSON object, with exit status 1 and size 0. The same path is
// tried plainly, on the front-end stream and with -o.
TEST(InfoCommand, MissingFile) {
  const std::string expected =
      "{\n"
      "  \"code\": \"badfile\",\n"
      "  \"error\": \"file does not exist or has unknown format.\",\n"
      "  \"path\": \"/no/such/file.avi\",\n"
      "  \"size\": 0\n"
      "}\n";
  run_result plain = info_of("/no/such/file.avi");
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, expected);
  // On the front-end stream every object is one line, and the failed result ends it.
  run_result frontend = run_program({"--info", "--frontend", "/no/such/file.avi"});
  EXPECT_EQ(frontend.status, 1);
  // Compared whole, so the order is fixed too: the bad-file object first, the failed result last.
  EXPECT_EQ(frontend.out,
            "{\"code\": \"badfile\", \"error\": \"file does not exist or has unknown format.\", "
            "\"path\": \"/no/such/file.avi\", \"size\": 0}\n"
            "{\"result\": \"failed\", \"error\": \"File `/no/such/file.avi' does not exist.\"}\n");
  // The bad-file object goes to standard output even when -o names a report
  // file, which is then never created.
  std::string report = test_dir() + "/report.json";
  run_result named = run_program({"--info", "-o", report, "/no/such/file.avi"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.out, expected);
  EXPECT_FALSE(fs::exists(report));
}

// Input that cannot be sought is refused with a message on standard error, yet the exit status is
// 0. run_program is called directly because the output is empty, which is not a JSON value for
// info_of to check.
TEST(InfoCommand, StandardInput) {
  std::string wav = make_fixture("media_report_stdin.wav",
                                 {"-f", "lavfi", "-i", "sine=sample_rate=8000", "-t", "0.5"});
  for (const char *name : {"-", "/dev/stdin"}) {
    run_result r = run_program({"--info", name}, wav);
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, "") << name;
    // Looks for the message anywhere in the error output, so other lines may stand around it.
    EXPECT_NE(r.err.find("can not analize input, not seekable\n"), std::string::npos) << r.err;
  }
}

// With -o the report goes to the file and standard output stays empty, so the JSON check is made
// on the file's text.
TEST(InfoCommand, ReportGoesToTheNamedFile) {
  std::string wav = make_fixture("media_report_stdin.wav",
                                 {"-f", "lavfi", "-i", "sine=sample_rate=8000", "-t", "0.5"});
  std::string report = test_dir() + "/report.json";
  run_result r = run_program({"--info", "-o", report, wav});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  std::string text = read_file(report);
  EXPECT_TRUE(is_valid_json(text)) << text;
  EXPECT_TRUE(ends_with(text, report_tail(wav))) << text;
}

// The metadata fixture: its chapters close the report, the audio stream's
// language follows its id, the subtitle stream and the tags are as before.
TEST(InfoCommand, ChaptersAndLanguagesOfAMatroskaInput) {
  const std::string mkv = make_metadata_mkv();
  run_result r = info_of(mkv);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // One unbroken block from the video's last keys to the second tag, so it also fixes the order of
  // the lists and that "language" follows "id" for audio but precedes it for subtitles.
  EXPECT_NE(r.out.find("      \"framerate\": \"25:1\",\n"
                       "      \"id\": 0\n"
                       "  }],\n"
                       "  \"audio\": [{\n"
                       "      \"codec\": \"flac\",\n"
                       "      \"samplerate\": 48000,\n"
                       "      \"channels\": 2,\n"
                       "      \"id\": 1,\n"
                       "      \"language\": \"fra\"\n"
                       "  }],\n"
                       "  \"subtitles\": [{\n"
                       "      \"codec\": \"subrip\",\n"
                       "      \"language\": \"eng\",\n"
                       "      \"convertible\": true,\n"
                       "      \"id\": 2\n"
                       "  }],\n"
                       "  \"metadata\": {\n"
                       "    \"title\": \"Metadata fixture\"\n"
                       "    ,\"COMMENT\": \"A comment that should survive\"\n"),
            std::string::npos)
      << r.out;
  std::string tail = report_tail(mkv);
  tail.erase(tail.size() - 3);  // "\n}\n"
  // The chapters follow the size, so the closing brace cut off above is written again behind them.
  // Each chapter ends where the next begins, and the accented title passes through unescaped.
  tail += ",\n  \"chapters\": [{\n"
          "      \"start\": 0.000000,\n"
          "      \"end\": 2.000000,\n"
          "      \"title\": \"Opening\"\n"
          "  }, {\n"
          "      \"start\": 2.000000,\n"
          "      \"end\": 4.500000,\n"
          "      \"title\": \"The \\\"middle\\\" part\"\n"
          "  }, {\n"
          "      \"start\": 4.500000,\n"
          "      \"end\": 6.000000,\n"
          "      \"title\": \"Générique\"\n"
          "  }]\n"
          "}\n";
  EXPECT_TRUE(ends_with(r.out, tail)) << r.out;
}

// A phone clip (the display matrix turns it a quarter clockwise: the rotate
// tag 270 of this ffmpeg) of interlaced pictures, top field first.
TEST(InfoCommand, RotationAndFieldOrderOfAVideoStream) {
  const std::string stored = make_fixture(
      "media_report_interlaced.mp4",
      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
       "sine=sample_rate=48000", "-t", "1", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top",
       "1", "-c:a", "aac", "-metadata:s:a:0", "language=fra", "-metadata:s:v:0", "language=und"});
  // The rotation is added in a second pass that copies the streams, so the interlaced pictures are
  // not encoded again.
  const std::string turned = make_fixture(
      "media_report_turned.mp4",
      {"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=270", "-f", "mp4"});
  run_result r = info_of(turned);
  EXPECT_EQ(r.status, 0);
  // No "language" key stands after the id: the video's tag is "und", which counts as no language.
  EXPECT_NE(r.out.find("      \"framerate\": \"25:1\",\n"
                       "      \"id\": 0,\n"
                       "      \"rotation\": 90,\n"
                       "      \"field_order\": \"tt\"\n"
                       "  }],\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("      \"id\": 1,\n"
                       "      \"language\": \"fra\"\n"
                       "  }],\n"),
            std::string::npos)
      << r.out;
}

// A wave file's channel mask names its layout: said when it is not the usual
// one of its channel count.
TEST(InfoCommand, ChannelLayoutWhenNotTheUsualOne) {
  // Two files have six channels but different masks. "5.1" is the usual layout for six and goes
  // unsaid; "5.1(side)" has to be named.
  const struct {
    const char *name, *channels, *layout;
    const char *keys;
  } cases[] = {
      {"media_report_quad.wav", "4", "quad",
       "      \"id\": 0,\n      \"channel_layout\": \"quad\"\n  }],\n"},
      {"media_report_side.wav", "6", "5.1(side)",
       "      \"id\": 0,\n      \"channel_layout\": \"5.1(side)\"\n  }],\n"},
      {"media_report_back.wav", "6", "5.1", "      \"id\": 0\n  }],\n"},
  };
  for (const auto &c : cases) {
    const std::string wav = make_fixture(
        c.name, {"-f", "lavfi", "-i", "sine=sample_rate=8000", "-t", "0.5", "-ac", c.channels,
                 "-channel_layout", c.layout, "-c:a", "pcm_s16le"});
    run_result r = info_of(wav);
    EXPECT_EQ(r.status, 0);
    // The keys run up to the end of the audio list, so for plain "5.1" the match also proves that
    // no layout key was written.
    EXPECT_NE(r.out.find(c.keys), std::string::npos) << c.layout << "\n" << r.out;
  }
}

}  // namespace
