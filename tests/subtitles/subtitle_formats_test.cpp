// Subtitle files and input streams in the text formats of the media library
// (WebVTT, ASS, MicroDVD, SAMI, ...) become Kate tracks of plain text, checked
// with libkate's decoder and with GStreamer's oggdemux ! katedec.

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ass_script.h"
#include "gst_kate.h"
#include "json_validate.h"
#include "kate_track.h"
#include "ogg_reader.h"
#include "test_env.h"

namespace {

// Converts small generated films together with subtitle files or subtitle streams and reads the
// Kate tracks back from the Ogg output. convert_with runs the program, validates the file and
// decodes its tracks with libkate; expect_events compares one track with the expected list and
// repeats that with GStreamer, so that two independent readers have to agree. The sample texts are
// stored beside the events they should give and serve both as files and as streams. Later tests
// cover encodings, refused files, event order and cutting by time. The inputs here are synthetic,
// three seconds of picture and tone.
const std::vector<std::string> VIDEO_AND_AUDIO = {
    "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=3"};

// Takes the first list by value, so shared constants such as VIDEO_AND_AUDIO stay unchanged.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Two cues: one with voice, class, italic and timestamp tags, cue settings,
// entities and a carriage return, one plain.
const std::string WEBVTT =
    "WEBVTT\n\n"
    "00:00:00.500 --> 00:00:01.500 align:start position:10%\n"
    "<v Bob>Hello <i>there</i></v> &amp; <c.red>you</c>\r\n"
    "<00:00:01.000>&lt;second&gt; line\n\n"
    "00:00:02.000 --> 00:00:02.800\n"
    "Two\n";
// The cue settings, tags and carriage return are gone, while the decoded entities leave a literal
// "<second>" that must not be taken for a tag.
const std::vector<decoded_kate_event> WEBVTT_EVENTS = {
    {0.5, 1.5, "Hello there & you\n<second> line"}, {2.0, 2.8, "Two"}};

// An override block, a line break and a hard space; the dialogue lines are not
// in time order.
const std::string ASS =
    "[Script Info]\nScriptType: v4.00+\n\n" +
    ASS_STYLE_AND_EVENT_FORMAT +
    "Dialogue: 0,0:00:02.00,0:00:02.60,Default,,0,0,0,,a\\hb, c\n"
    "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,{\\i1}Hello{\\i0}\\Nworld\n";
// Sorted by start, which is the reverse of the script above. The hard space has become an ordinary
// one, and the comma inside the text has survived.
const std::vector<decoded_kate_event> ASS_EVENTS = {{0.5, 1.5, "Hello\nworld"},
                                                    {2.0, 2.6, "a b, c"}};

// Windows line endings throughout, with tags in both blocks and an override block at the start of
// a second line.
const std::string SRT_MARKUP = "1\r\n00:00:00,400 --> 00:00:01,200\r\n<i>Hi</i> <font color=\"red\">there</font>\r\n"
                               "{\\an8}top\r\n\r\n"
                               "2\r\n00:00:01,600 --> 00:00:02,400\r\n<b>line1</b>\r\nline2\r\n\r\n";
const std::vector<decoded_kate_event> SRT_MARKUP_EVENTS = {{0.4, 1.2, "Hi there\ntop"},
                                                           {1.6, 2.4, "line1\nline2"}};

// Has no subtitle stream, so a Kate track in the output can only come from a --subtitles option.
std::string plain_av_input() {
  return make_fixture("formats_av.mkv",
                      with(VIDEO_AND_AUDIO, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
}

// The outcome of one run. The path is kept beside the parsed file because GStreamer reads the
// output from disk for itself.
struct conversion {
  run_result run;
  std::string path;
  ogg_file file;
  std::vector<decoded_kate_track> tracks;
};

// dir: the test's directory (test_dir() makes a fresh one on every call).
conversion convert_with(const std::string &input, const std::vector<std::string> &options,
                        const std::string &dir) {
  // The checks in here are EXPECTs: gtest's ASSERT cannot be used in a function that returns a
  // value. After a failed run the caller therefore still gets a result, possibly with no tracks in
  // it.
  conversion c;
  c.path = dir + "/out.ogv";
  std::vector<std::string> args = options;
  // The output and input follow the options of the test, so those may not contain an output of
  // their own.
  args.insert(args.end(), {"-o", c.path, input});
  c.run = run_program(args);
  EXPECT_EQ(c.run.status, 0) << c.run.err;
  std::string report;
  // This covers every conversion of the file, including the tests that say nothing about the
  // structure of the Ogg pages.
  EXPECT_TRUE(oggz_validate(c.path, &report)) << report;
  c.file = read_ogg_file(c.path);
  EXPECT_TRUE(c.file.ok) << c.file.error;
  c.tracks = decode_kate_tracks(c.file);
  for (const decoded_kate_track &track : c.tracks) {
    EXPECT_EQ(track.error, "") << track.serial;
    // A track without an end packet counts as a failure even when its events are right.
    EXPECT_TRUE(track.ended) << "Kate track " << track.serial << " has no end packet";
  }
  return c;
}

void expect_same_events(const std::vector<decoded_kate_event> &got,
                        const std::vector<decoded_kate_event> &expected, const char *reader) {
  // Protects the indexing below. It ends this helper and not the test, so a caller goes on to its
  // next check.
  ASSERT_EQ(got.size(), expected.size()) << reader;
  for (size_t i = 0; i < expected.size(); ++i) {
    // One millisecond of tolerance, since the times have been through the time units of the Kate
    // stream.
    EXPECT_NEAR(got[i].start, expected[i].start, 1e-3) << reader << " " << i;
    EXPECT_NEAR(got[i].end, expected[i].end, 1e-3) << reader << " " << i;
    EXPECT_EQ(got[i].text, expected[i].text) << reader << " " << i;
  }
}

// The track as libkate and as GStreamer decode it.
void expect_events(const conversion &c, size_t track,
                   const std::vector<decoded_kate_event> &expected) {
  // Needed before c.tracks[track] is used.
  ASSERT_LT(track, c.tracks.size());
  expect_same_events(c.tracks[track].events, expected, "libkate");
  // The serial number picks out the same logical stream in the file, so both decoders are compared
  // on one track even when there are several.
  const gst_kate_result gst = gst_decode_kate_track(c.path, c.tracks[track].serial);
  ASSERT_TRUE(gst.ran) << gst.log;
  expect_same_events(gst.events, expected, "GStreamer");
}

TEST(subtitle_formats, webvtt_file_becomes_plain_kate_text) {
  const std::string dir = test_dir();
  write_file(dir + "/film.vtt", WEBVTT);
  const conversion c =
      convert_with(plain_av_input(), {"--subtitles", dir + "/film.vtt", "--subtitles-language", "en"}, dir);
  ASSERT_EQ(c.tracks.size(), 1u);
  EXPECT_EQ(c.tracks[0].language, "en");
  expect_events(c, 0, WEBVTT_EVENTS);
  // The SubRip reader reports text it cannot read with this message, so its absence shows that the
  // file was not tried as SubRip with a complaint first.
  EXPECT_EQ(c.run.err.find("Syntax error"), std::string::npos) << c.run.err;
}

// The script lists the later line first, so this fails if events are written in file order.
TEST(subtitle_formats, ass_file_in_start_order_without_overrides) {
  const std::string dir = test_dir();
  write_file(dir + "/film.ass", ASS);
  const conversion c = convert_with(plain_av_input(), {"--subtitles", dir + "/film.ass"}, dir);
  ASSERT_EQ(c.tracks.size(), 1u);
  expect_events(c, 0, ASS_EVENTS);
}

TEST(subtitle_formats, format_found_from_content_not_name) {
  // A WebVTT file named .srt and an ASS file named .txt.
  const std::string dir = test_dir();
  write_file(dir + "/vtt.srt", WEBVTT);
  write_file(dir + "/ass.txt", ASS);
  const conversion c =
      convert_with(plain_av_input(), {"--subtitles", dir + "/vtt.srt", "--subtitles", dir + "/ass.txt"}, dir);
  // The tracks come in the order of the options, which is why index 0 is the WebVTT file.
  ASSERT_EQ(c.tracks.size(), 2u);
  expect_same_events(c.tracks[0].events, WEBVTT_EVENTS, "libkate");
  expect_same_events(c.tracks[1].events, ASS_EVENTS, "libkate");
}

TEST(subtitle_formats, subrip_markup_and_carriage_returns_are_dropped) {
  const std::string dir = test_dir();
  write_file(dir + "/markup.srt", SRT_MARKUP);
  const conversion c = convert_with(plain_av_input(), {"--subtitles", dir + "/markup.srt"}, dir);
  ASSERT_EQ(c.tracks.size(), 1u);
  expect_events(c, 0, SRT_MARKUP_EVENTS);
}

// Formats the media library reads that ffmpeg cannot write, as small texts.
struct format_case {
  const char *name;
  const char *file_name;
  // The whole file as written to disk. Its beginning has to be distinctive enough for the format
  // to be recognised.
  std::string content;
  std::vector<decoded_kate_event> events;
};

std::vector<format_case> format_cases() {
  // MicroDVD counts frames, and its first line sets 25 per second: 12 / 25 = 0.48 and 37 / 25 =
  // 1.48. MPL2 counts tenths of a second, so [5][15] is 0.5 to 1.5. SAMI gives just start times in
  // milliseconds, and a paragraph with nothing but &nbsp; ends the one before it: 500 to 1500 is
  // 0.5 to 1.5.
  return {
      {"microdvd", "m.sub", "{1}{1}25.000\n{12}{37}{y:i}Hello|world\n{50}{70}Two\n",
       {{0.48, 1.48, "Hello\nworld"}, {2.0, 2.8, "Two"}}},
      {"sami", "s.smi",
       "<SAMI>\n<BODY>\n<SYNC Start=500><P Class=ENCC><i>Hello</i><br>world\n"
       "<SYNC Start=1500><P Class=ENCC>&nbsp;\n<SYNC Start=2000><P Class=ENCC>Two\n"
       "<SYNC Start=2800><P Class=ENCC>&nbsp;\n</BODY>\n</SAMI>\n",
       {{0.5, 1.5, "Hello\nworld"}, {2.0, 2.8, "Two"}}},
      // The library's probe wants three lines of MPL2.
      {"mpl2", "m.txt", "[5][15]Hello|/world\n[20][28]Two\n[30][35]Three\n",
       {{0.5, 1.5, "Hello\nworld"}, {2.0, 2.8, "Two"}, {3.0, 3.5, "Three"}}},
      // Each line lasts until the next; the last one, without a successor, two seconds.
      {"vplayer", "v.txt", "00:00:00.50:Hello\n00:00:02.00:Two\n",
       {{0.5, 2.0, "Hello"}, {2.0, 4.0, "Two"}}},
  };
}

class subtitle_format_table : public testing::TestWithParam<format_case> {};

// The row's name is passed as the label of the reader, so a failed comparison says which format it
// belongs to. GStreamer is left out here.
TEST_P(subtitle_format_table, file_events_keep_times_and_text) {
  const format_case &f = GetParam();
  const std::string dir = test_dir();
  write_file(dir + "/" + f.file_name, f.content);
  const conversion c = convert_with(plain_av_input(), {"--subtitles", dir + "/" + f.file_name}, dir);
  ASSERT_EQ(c.tracks.size(), 1u) << c.run.err;
  expect_same_events(c.tracks[0].events, f.events, f.name);
}

INSTANTIATE_TEST_SUITE_P(formats, subtitle_format_table, testing::ValuesIn(format_cases()),
                         [](const testing::TestParamInfo<format_case> &info) {
                           return std::string(info.param.name);
                         });

// --- Input streams ------------------------------------------------------

std::string webm_with_webvtt() {
  // The cues are written to a file first, because ffmpeg takes them as a third input next to
  // picture and tone.
  const std::string dir = test_dir();
  write_file(dir + "/s.vtt", WEBVTT);
  // Inputs 0, 1 and 2 are picture, tone and cues, mapped in that order. Copying the subtitle codec
  // keeps the WebVTT payload with its tags, so the program under test has to remove them and not
  // ffmpeg.
  return make_fixture("formats_webvtt_copied.webm",
                      with(VIDEO_AND_AUDIO, {"-i", dir + "/s.vtt", "-map", "0", "-map", "1", "-map",
                                             "2", "-c:v", "libvpx", "-c:a", "libvorbis", "-c:s",
                                             "copy", "-metadata:s:s:0", "language=spa"}));
}

// SubRip (English), WebVTT (German) and ASS (untagged) streams.
std::string mkv_with_three_text_streams() {
  // The three files become streams 2, 3 and 4 behind picture and sound, an order on which the
  // track indices and the ids in the --info test rely. The third stream gets no language tag on
  // purpose.
  const std::string dir = test_dir();
  write_file(dir + "/s.srt", SRT_MARKUP);
  write_file(dir + "/s.vtt", WEBVTT);
  write_file(dir + "/s.ass", ASS);
  return make_fixture(
      "formats_three_streams.mkv",
      with(VIDEO_AND_AUDIO,
           {"-i", dir + "/s.srt", "-i", dir + "/s.vtt", "-i", dir + "/s.ass", "-map", "0", "-map",
            "1", "-map", "2", "-map", "3", "-map", "4", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-c:s",
            "copy", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1", "language=ger"}));
}

// The start and end of every packet of the input's first subtitle stream, as
// ffprobe reads them.
std::vector<std::pair<double, double>> subtitle_packet_times(const std::string &input) {
  // The output has one line per packet with start and duration, separated by a comma. A line
  // "0.500000,1.000000" becomes the pair 0.5 and 1.5.
  const run_result probe =
      run_command({"ffprobe", "-v", "error", "-select_streams", "s:0", "-show_entries",
                   "packet=pts_time,duration_time", "-of", "csv=p=0", input});
  std::vector<std::pair<double, double>> times;
  std::istringstream lines(probe.out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    // Lines without a comma, such as empty ones, hold no packet.
    if (comma == std::string::npos) continue;
    const double start = std::stod(line.substr(0, comma));
    times.emplace_back(start, start + std::stod(line.substr(comma + 1)));
  }
  return times;
}

TEST(subtitle_formats, webm_webvtt_stream_keeps_its_language) {
  const std::string input = webm_with_webvtt();
  const conversion c = convert_with(input, {}, test_dir());
  ASSERT_EQ(c.tracks.size(), 1u) << c.run.err;
  // The container has the three-letter code "spa"; the Kate track is expected to carry the
  // two-letter one.
  EXPECT_EQ(c.tracks[0].language, "es");
  // The WebM muxer moved every timestamp by a few milliseconds: the events keep
  // the times the input has.
  const std::vector<std::pair<double, double>> times = subtitle_packet_times(input);
  // The loop below indexes both lists, so a fixture with a different number of packets has to stop
  // the test here.
  ASSERT_EQ(times.size(), WEBVTT_EVENTS.size());
  std::vector<decoded_kate_event> expected = WEBVTT_EVENTS;
  for (size_t i = 0; i < expected.size(); ++i) {
    // Checks the fixture before its times are trusted: a shift of up to 10 ms is accepted, more
    // would mean that the input itself is wrong.
    EXPECT_NEAR(times[i].first, expected[i].start, 0.01);
    // The expected text stays, but both times are replaced by those of the input. Comparing with
    // the original cue times would fail on the muxer's shift, which is larger than the 1 ms
    // allowed later.
    expected[i].start = times[i].first;
    expected[i].end = times[i].second;
  }
  expect_events(c, 0, expected);
}

// Tracks follow the order of the streams. "eng" and "ger" turn into "en" and "de". The three texts
// are the constants used for files, so a stream and a file have to give the same result.
TEST(subtitle_formats, mkv_subrip_webvtt_and_ass_streams) {
  const std::string input = mkv_with_three_text_streams();
  const conversion c = convert_with(input, {}, test_dir());
  ASSERT_EQ(c.tracks.size(), 3u) << c.run.err;
  EXPECT_EQ(c.tracks[0].language, "en");
  expect_events(c, 0, SRT_MARKUP_EVENTS);
  EXPECT_EQ(c.tracks[1].language, "de");
  expect_events(c, 1, WEBVTT_EVENTS);
  expect_events(c, 2, ASS_EVENTS);
  EXPECT_EQ(c.run.err.find("not supported"), std::string::npos) << c.run.err;
}

TEST(subtitle_formats, info_lists_the_subtitle_streams) {
  const std::string input = mkv_with_three_text_streams();
  const run_result r = run_program({"--info", input});
  EXPECT_EQ(r.status, 0);
  std::string error;
  EXPECT_TRUE(is_valid_json(r.out, &error)) << error;
  // Searched as one block, so the order of keys and streams matters as well as the values. It
  // begins with the end of the preceding list, which fixes the place of the new one. The ids start
  // at 2 after video 0 and audio 1, and the untagged ASS stream has no language key at all. The
  // codes are shown as stored, "ger" and not "de".
  EXPECT_NE(r.out.find("  }],\n"
                       "  \"subtitles\": [{\n"
                       "      \"codec\": \"subrip\",\n"
                       "      \"language\": \"eng\",\n"
                       "      \"convertible\": true,\n"
                       "      \"id\": 2\n"
                       "  }, {\n"
                       "      \"codec\": \"webvtt\",\n"
                       "      \"language\": \"ger\",\n"
                       "      \"convertible\": true,\n"
                       "      \"id\": 3\n"
                       "  }, {\n"
                       "      \"codec\": \"ass\",\n"
                       "      \"convertible\": true,\n"
                       "      \"id\": 4\n"
                       "  }],\n"),
            std::string::npos)
      << r.out;
}

// --- Encodings -----------------------------------------------------------

TEST(subtitle_formats, encoding_option_applies_to_webvtt_files) {
  // Three copies of one Latin-1 text, to show that an encoding belongs to the --subtitles option
  // before it: l1.vtt is converted, and the other two are read as UTF-8 and fail.
  const std::string dir = test_dir();
  const std::string latin1 = "WEBVTT\n\n00:00:00.500 --> 00:00:01.000\ncaf\xE9\n\n"
                             "00:00:01.500 --> 00:00:02.000\nna\xEFve\n";
  write_file(dir + "/l1.vtt", latin1);
  write_file(dir + "/l1b.vtt", latin1);
  write_file(dir + "/l1c.vtt", latin1);
  const conversion c = convert_with(
      plain_av_input(),
      {"--subtitles", dir + "/l1.vtt", "--subtitles-encoding", "latin1", "--subtitles",
       dir + "/l1b.vtt", "--subtitles", dir + "/l1c.vtt"},
      dir);
  // The two undecodable files give no track, but they do not make the run fail either:
  // convert_with has already checked for status 0.
  ASSERT_EQ(c.tracks.size(), 1u) << c.run.err;
  // The Latin-1 byte E9 becomes the UTF-8 pair C3 A9, and EF becomes C3 AF.
  expect_events(c, 0, {{0.5, 1.0, "caf\xC3\xA9"}, {1.5, 2.0, "na\xC3\xAFve"}});
  // Without the encoding the text is not UTF-8: reported once per file, and the
  // file gives no track.
  EXPECT_NE(c.run.err.find("WARNING - " + dir + "/l1b.vtt: subtitle is not valid UTF-8: caf\xE9\n"
                           "  further invalid subtitles will NOT be flagged\n"),
            std::string::npos)
      << c.run.err;
  EXPECT_NE(c.run.err.find(dir + "/l1c.vtt: subtitle is not valid UTF-8"), std::string::npos);
}

TEST(subtitle_formats, ignore_flag_scrubs_webvtt_text) {
  const std::string dir = test_dir();
  // The literal is split after \xFF because b is a hex digit and would be read as part of the
  // escape. The stray byte is the only thing removed, leaving "ab".
  write_file(dir + "/dirty.vtt", "WEBVTT\n\n00:00:00.500 --> 00:00:01.000\na\xFF" "b\n");
  const conversion c = convert_with(plain_av_input(),
                                    {"--subtitles-ignore-non-utf8", "--subtitles", dir + "/dirty.vtt"}, dir);
  ASSERT_EQ(c.tracks.size(), 1u) << c.run.err;
  expect_same_events(c.tracks[0].events, {{0.5, 1.0, "ab"}}, "libkate");
  EXPECT_NE(c.run.err.find("WARNING - Found non utf8 character(s) in string a\xFF" "b, scrubbed out\n"),
            std::string::npos)
      << c.run.err;
}

TEST(subtitle_formats, utf16_ass_file_with_its_encoding) {
  const std::string dir = test_dir();
  std::string utf16 = "\xFF\xFE";  // little-endian byte order mark
  // Each character is followed by a zero byte, which is UTF-16 in little-endian order as long as
  // the text is pure ASCII, as this script is.
  for (char ch : ASS) utf16 += std::string{ch, '\0'};
  write_file(dir + "/wide.ass", utf16);
  const conversion c =
      convert_with(plain_av_input(), {"--subtitles", dir + "/wide.ass", "--subtitles-encoding", "UTF-16"}, dir);
  ASSERT_EQ(c.tracks.size(), 1u) << c.run.err;
  expect_same_events(c.tracks[0].events, ASS_EVENTS, "libkate");
}

// --- Files that are refused ---------------------------------------------

TEST(subtitle_formats, neither_subrip_nor_known_keeps_todays_message) {
  // A text that no format claims still reaches the SubRip reader, so the user sees its message
  // with file and line. The conversion goes on without a subtitle track.
  const std::string dir = test_dir();
  write_file(dir + "/notes.txt", "just some words\nand more\n");
  const conversion c = convert_with(plain_av_input(), {"--subtitles", dir + "/notes.txt"}, dir);
  EXPECT_TRUE(c.tracks.empty());
  EXPECT_NE(c.run.err.find("WARNING - " + dir + "/notes.txt:1: Syntax error: just some words\n"),
            std::string::npos)
      << c.run.err;
}

TEST(subtitle_formats, directories_devices_and_huge_files_are_refused) {
  const std::string dir = test_dir();
  const std::string huge = dir + "/huge.srt";
  {
    // Sparse: 64 MiB and one byte, without writing them.
    FILE *f = std::fopen(huge.c_str(), "wb");
    ASSERT_TRUE(f);
    // Seeks to 64 * 1048576 = 67108864 and writes one byte there, so the size is just one byte
    // over the limit.
    ASSERT_EQ(std::fseek(f, 64L << 20, SEEK_SET), 0);
    std::fputc('\n', f);
    std::fclose(f);
  }
  // A FIFO nobody writes to: opening it would wait for ever.
  const std::string fifo = dir + "/fifo.srt";
  // The test would hang rather than fail if the program opened this before looking at the type of
  // the file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  write_file(dir + "/ok.srt", "1\n00:00:00,200 --> 00:00:00,900\nHallo\n");
  // A directory, a device, a FIFO and the huge file come before a good one, so the good one is
  // reached only if each refusal is skipped and not fatal. With --frontend the warnings are
  // expected as JSON on standard output.
  const conversion c = convert_with(plain_av_input(),
                                    {"--frontend", "--subtitles", dir, "--subtitles", "/dev/zero",
                                     "--subtitles", fifo, "--subtitles", huge, "--subtitles",
                                     dir + "/ok.srt"},
                                    dir);
  ASSERT_EQ(c.tracks.size(), 1u);
  expect_same_events(c.tracks[0].events, {{0.2, 0.9, "Hallo"}}, "libkate");
  // The second message is wrapped in std::string because the elements of the braced list need one
  // common type; the others are strings already through their concatenation.
  for (const std::string &warning :
       {"{\"WARNING\": \"Subtitles file " + dir + " is not a regular file, ignored\"}\n",
        std::string("{\"WARNING\": \"Subtitles file /dev/zero is not a regular file, ignored\"}\n"),
        "{\"WARNING\": \"Subtitles file " + fifo + " is not a regular file, ignored\"}\n",
        "{\"WARNING\": \"Subtitles file " + huge + " is larger than 64 MiB, ignored\"}\n"})
    EXPECT_NE(c.run.out.find(warning), std::string::npos) << warning << c.run.out;
  std::string error;
  // Apart from the four messages, the whole of standard output has to stay readable line by line
  // for a frontend.
  EXPECT_TRUE(every_line_is_json(c.run.out, &error)) << error;
}

// --- Timing --------------------------------------------------------------

TEST(subtitle_formats, unordered_blocks_keep_every_event_and_backwards_one_is_reported) {
  // Block 2 starts before block 1, block 3 ends before it starts (1.5 to 1.2), and block 4 starts
  // together with block 1.
  const std::string dir = test_dir();
  write_file(dir + "/odd.srt", "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n"
                               "2\n00:00:00,500 --> 00:00:00,800\nearlier\n\n"
                               "3\n00:00:01,500 --> 00:00:01,200\nbackwards\n\n"
                               "4\n00:00:01,000 --> 00:00:01,400\nsame start\n");
  const conversion c =
      convert_with(plain_av_input(), {"--frontend", "--subtitles", dir + "/odd.srt"}, dir);
  ASSERT_EQ(c.tracks.size(), 1u);
  // Sorted by start, with equal starts in file order: "first" comes before "same start" although
  // it ends later. Overlapping events are both kept.
  expect_events(c, 0, {{0.5, 0.8, "earlier"}, {1.0, 2.0, "first"}, {1.0, 1.4, "same start"}});
  EXPECT_NE(c.run.out.find("{\"WARNING\": \"Subtitle (1.500000 --> 1.200000, [backwards]) ends "
                           "before it starts or comes after a later one, dropped\"}\n"),
            std::string::npos)
      << c.run.out;
  // Handing libkate an event out of order or with a negative length could make it complain on
  // standard error; nothing of that kind may appear.
  EXPECT_EQ(c.run.err.find("kate"), std::string::npos) << c.run.err;
}

// Events every 2.3 s (one per Kate page) and a burst of close ones.
std::string events_at_many_times() {
  std::string srt;
  int n = 0;
  // Appends one numbered SubRip block. The counter is shared by both loops below, so the block
  // numbers run on without a gap.
  auto add = [&](int start_ms, int length_ms) {
    auto stamp = [](int ms) {
      char text[32];
      // Minutes and hours are fixed at zero, so the times must stay below 60 s. 1500 becomes
      // "00:00:01,500".
      std::snprintf(text, sizeof text, "00:00:%02d,%03d", ms / 1000, ms % 1000);
      return std::string(text);
    };
    ++n;
    srt += std::to_string(n) + "\n" + stamp(start_ms) + " --> " + stamp(start_ms + length_ms) +
           "\nevent " + std::to_string(n) + "\n\n";
  };
  // Eight events, from 1500 to 17600. They are written before the burst although some start after
  // it, so the file is not in time order.
  for (int t = 1500; t < 19000; t += 2300) add(t, 200);
  // Sixteen events, from 9000 to 10950, 130 ms apart and 100 ms long. One of the eight above, at
  // 10700, falls in their midst.
  for (int t = 9000; t < 11000; t += 130) add(t, 100);
  return srt;
}

class low_frame_rates : public testing::TestWithParam<const char *> {};

// The order of the pages is checked by oggz_validate inside convert_with; the body itself counts
// events. At these low frame rates video pages are far apart in time, while the burst brings many
// Kate events in between.
TEST_P(low_frame_rates, kate_pages_stay_in_time_order) {
  const std::string input = make_fixture(
      "formats_20s.mkv", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=20", "-f",
                          "lavfi", "-i", "sine=duration=20", "-c:v", "mpeg4", "-c:a", "pcm_s16le"});
  const std::string dir = test_dir();
  write_file(dir + "/many.srt", events_at_many_times());
  // Without audio the subtitles are interleaved with the video alone. Both rounds write the same
  // out.ogv, which works because convert_with reads the file before it returns.
  for (const bool audio : {true, false}) {
    std::vector<std::string> options = {"-F", GetParam(), "--subtitles", dir + "/many.srt"};
    if (!audio) options.push_back("--noaudio");
    const conversion c = convert_with(input, options, dir);
    ASSERT_EQ(c.tracks.size(), 1u);
    // The eight spread events plus the sixteen of the burst: none may be lost or merged.
    EXPECT_EQ(c.tracks[0].events.size(), 8u + 16u) << "audio " << audio;
  }
}

// Values for the -F option, passed as text just as they would be typed.
INSTANTIATE_TEST_SUITE_P(fps, low_frame_rates, testing::Values("1", "5", "10", "15"));

TEST(subtitle_formats, start_and_end_time_move_file_events_with_the_media) {
  const std::string dir = test_dir();
  write_file(dir + "/cut.srt", "1\n00:00:00,500 --> 00:00:01,500\nstraddles\n\n"
                               "2\n00:00:00,200 --> 00:00:00,900\nbefore\n\n"
                               "3\n00:00:02,000 --> 00:00:02,500\ninside\n\n"
                               "4\n00:00:03,800 --> 00:00:04,600\nat the end\n\n"
                               "5\n00:00:04,500 --> 00:00:05,000\nafter\n");
  const std::string input = make_fixture(
      "formats_6s.mkv", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=6", "-f",
                         "lavfi", "-i", "sine=duration=6", "-c:v", "mpeg4", "-c:a", "pcm_s16le"});
  const conversion c = convert_with(input, {"-s", "1", "-e", "4", "--subtitles", dir + "/cut.srt"}, dir);
  ASSERT_EQ(c.tracks.size(), 1u);
  // The last event keeps its full length: 3.8 to 4.6 becomes 2.8 to 3.6, past the end of the media
  // at 3.0.
  expect_events(c, 0, {{0.0, 0.5, "straddles"}, {1.0, 1.5, "inside"}, {2.8, 3.6, "at the end"}});
  const run_result probe = run_command({"ffprobe", "-v", "error", "-show_entries",
                                        "format=duration", "-of", "csv=p=0", c.path});
  ASSERT_EQ(probe.status, 0) << probe.err;
  // The event that runs on to 3.6 must not lengthen the film. The tolerance of 0.04 s is one frame
  // at 25 frames per second, and GStreamer has to report the same length.
  EXPECT_NEAR(std::stod(probe.out), 3.0, 0.04) << probe.out;
  EXPECT_NEAR(gst_duration(c.path), 3.0, 0.04);
}

}  // namespace
