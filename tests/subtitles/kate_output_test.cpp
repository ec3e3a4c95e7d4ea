// The program end to end: subtitle files and the input's text subtitle streams
// become Kate tracks, read back with libkate's decoder.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ass_script.h"
#include "capture.h"
#include "json_validate.h"
#include "kate_track.h"
#include "ogg_reader.h"
#include "test_env.h"

namespace {

// The texts and times here are repeated in seconds in the tests' expected events, for instance
// {0.5, 1.25, "Hello"}. The second block has two lines, to show that a line break inside an event
// is kept.
const std::string SRT_EN = "1\n00:00:00,500 --> 00:00:01,250\nHello\n\n"
                           "2\n00:00:01,500 --> 00:00:02,000\ntwo\nlines\n\n";
const std::string SRT_DE = "1\n00:00:00,200 --> 00:00:00,900\nHallo\n\n";

const std::string SRT_STREAM = "1\n00:00:00,400 --> 00:00:01,200\nHi there\n\n"
                               "2\n00:00:01,600 --> 00:00:02,400\nline1\nline2\n\n";

// The dialogue texts carry ASS markup that must be gone after conversion: the {\i1} override
// disappears, \N becomes a line break and \h a space. The comma in "b, c" follows the last field
// of the format line, so it belongs to the text and does not end it.
const std::string ASS_STREAM =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n" +
    ASS_STYLE_AND_EVENT_FORMAT +
    "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,{\\i1}Hello\\Nworld\n"
    "Dialogue: 0,0:00:02.00,0:00:02.60,Default,,0,0,0,,a\\hb, c\n";

// Three seconds of picture and tone. The length matters to the tests about events near the end of
// the media. These are inputs 0 and 1 on the ffmpeg command line, so a subtitle file added after
// them is input 2.
const std::vector<std::string> VIDEO_AND_AUDIO = {
    "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=3"};

// The first list is taken by value and extended as a copy, so the shared VIDEO_AND_AUDIO stays as
// it is.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// This input has no subtitle stream, so every Kate track in a test that uses it comes from a
// --subtitles file. It does not call test_dir(), so it may be called after the test has written
// its files.
std::string plain_av_input() {
  return make_fixture("subtitles_av.mkv",
                      with(VIDEO_AND_AUDIO, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
}

// An MKV with a SubRip stream (German), an ASS stream (English) and a SubRip
// stream whose only text is Latin-1, so that it delivers no event.
std::string streams_input() {
  // test_dir() empties the directory, so a test must call this function before it writes files of
  // its own there.
  const std::string dir = test_dir();
  write_file(dir + "/s.srt", SRT_STREAM);
  write_file(dir + "/s.ass", ASS_STREAM);
  write_file(dir + "/l1.srt", "1\n00:00:00,500 --> 00:00:01,000\ncaf\xE9\n\n");
  // The mapping puts video and audio at streams 0 and 1 and the subtitles at 2, 3 and 4, so
  // warnings about the Latin-1 text name stream 4. Copying the subtitle streams keeps the invalid
  // byte as it is. The third one gets no language tag, which the tests rely on.
  return make_fixture(
      "subtitles_streams.mkv",
      with(VIDEO_AND_AUDIO,
           {"-i", dir + "/s.srt", "-i", dir + "/s.ass", "-i", dir + "/l1.srt", "-map", "0", "-map",
            "1", "-map", "2", "-map", "3", "-map", "4", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-c:s",
            "copy", "-metadata:s:s:0", "language=ger", "-metadata:s:s:1", "language=eng"}));
}

std::string mov_text_input() {
  const std::string dir = test_dir();
  write_file(dir + "/s.srt", SRT_STREAM);
  // An MP4 file carries text subtitles as mov_text, so the SubRip text is converted here and not
  // copied as in the MKV input.
  return make_fixture("subtitles_mov_text.mp4",
                      with(VIDEO_AND_AUDIO, {"-i", dir + "/s.srt", "-map", "0", "-map", "1", "-map",
                                             "2", "-c:v", "mpeg4", "-c:a", "aac", "-c:s",
                                             "mov_text", "-metadata:s:s:0", "language=fre"}));
}

// A minimal HDMV PGS (bitmap) subtitle stream: a presentation composition and an
// end segment per display set.
std::string pgs_segment(uint8_t type, const std::string &data, uint32_t pts) {
  // The segment header is the magic, a 4-byte presentation time, a 4-byte decoding time, the type
  // and a 2-byte length, with all numbers big-endian.
  std::string s = "PG";
  // Most significant byte first: 90000 is 0x00015F90 and is written as 00 01 5F 90. PGS times
  // count a 90 kHz clock, so that is one second.
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((pts >> shift) & 0xFF);
  s += std::string(4, '\0');
  s += static_cast<char>(type);
  // The length field has 16 bits, so data must not be longer than 65535 bytes.
  s += static_cast<char>(data.size() >> 8);
  s += static_cast<char>(data.size() & 0xFF);
  return s + data;
}

std::string bitmap_input() {
  const std::string dir = test_dir();
  // The length is given because the data begins with a zero byte; without it the string would be
  // empty.
  const std::string composition("\x00\x40\x00\x30\x10\x00\x00\x80\x00\x00\x00", 11);
  write_file(dir + "/b.sup", pgs_segment(0x16, composition, 90000) +
                                 pgs_segment(0x17, std::string(1, '\0'), 90000) +
                                 pgs_segment(0x80, "", 90000));
  return make_fixture("subtitles_bitmap.mkv",
                      with(VIDEO_AND_AUDIO, {"-i", dir + "/b.sup", "-map", "0", "-map", "1", "-map",
                                             "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-c:s",
                                             "copy"}));
}

// What one run of the program leaves behind: its exit status and output, the parsed Ogg file, and
// the Kate tracks decoded from that file. Tests that look at pages or the seek index need the file
// as well as the tracks.
struct conversion {
  run_result run;
  ogg_file file;
  std::vector<decoded_kate_track> tracks;
};

// Runs the program and makes the checks that hold for every conversion, so that a test only has to
// state what is special about it. The failures recorded here do not stop anything: the result is
// returned all the same, and the caller has to assert the number of tracks before indexing them.
conversion convert_with(const std::string &input, const std::vector<std::string> &options,
                        const std::string &dir) {
  conversion c;
  // The name is fixed, so a second conversion in the same directory replaces the output of the
  // first.
  const std::string out = dir + "/out.ogv";
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-o", out, input});
  c.run = run_program(args);
  EXPECT_EQ(c.run.status, 0) << c.run.err;
  std::string report;
  EXPECT_TRUE(oggz_validate(out, &report)) << report;
  c.file = read_ogg_file(out);
  EXPECT_TRUE(c.file.ok) << c.file.error;
  c.tracks = decode_kate_tracks(c.file);
  for (const decoded_kate_track &track : c.tracks) {
    // These checks also cover tracks without events: an empty track must still decode without an
    // error and have both its end packet and its end-of-stream page.
    EXPECT_EQ(track.error, "") << track.serial;
    EXPECT_TRUE(track.ended) << "Kate track " << track.serial << " has no end packet";
    EXPECT_TRUE(track.eos_page) << "Kate track " << track.serial << " has no end-of-stream page";
  }
  return c;
}

// The ASSERT leaves only this function, not the test that called it, but it does keep the loop
// from reading past the decoded events.
void expect_events(const decoded_kate_track &track, const std::vector<decoded_kate_event> &expected) {
  ASSERT_EQ(track.events.size(), expected.size()) << track.serial;
  for (size_t i = 0; i < expected.size(); ++i) {
    // Times may differ by a millisecond, which is one granule at the rate of 1000 per second the
    // tracks use. The text must match exactly.
    EXPECT_NEAR(track.events[i].start, expected[i].start, 1e-3) << i;
    EXPECT_NEAR(track.events[i].end, expected[i].end, 1e-3) << i;
    EXPECT_EQ(track.events[i].text, expected[i].text) << i;
  }
}

TEST(kate_output, subrip_files_become_kate_tracks_with_language_and_category) {
  const std::string dir = test_dir();
  write_file(dir + "/en.srt", SRT_EN);
  write_file(dir + "/de.srt", SRT_DE);
  // The options are placed on both sides of their files. The language before the first --subtitles
  // goes to the first file, the category after it goes to that file too, and the last language
  // goes to the second file.
  const conversion c = convert_with(plain_av_input(),
                                    {"--subtitles-language", "en", "--subtitles", dir + "/en.srt",
                                     "--subtitles-category", "CC", "--subtitles", dir + "/de.srt",
                                     "--subtitles-language", "de"},
                                    dir);
  ASSERT_EQ(c.tracks.size(), 2u);
  EXPECT_EQ(c.tracks[0].language, "en");
  EXPECT_EQ(c.tracks[0].category, "CC");
  EXPECT_EQ(c.tracks[0].gps_numerator, 1000u);
  EXPECT_EQ(c.tracks[0].gps_denominator, 1u);
  expect_events(c.tracks[0], {{0.5, 1.25, "Hello"}, {1.5, 2.0, "two\nlines"}});
  EXPECT_EQ(c.tracks[1].language, "de");
  // No category was given for the second file: SUB is the default, and the CC of the first file
  // does not carry over.
  EXPECT_EQ(c.tracks[1].category, "SUB");
  expect_events(c.tracks[1], {{0.2, 0.9, "Hallo"}});
}

TEST(kate_output, an_empty_first_file_leaves_the_second_as_track_zero) {
  const std::string dir = test_dir();
  write_file(dir + "/empty.srt", "");
  write_file(dir + "/de.srt", SRT_DE);
  // The language xx belongs to the empty file and goes away with it. If it moved on to the next
  // file, or the empty file kept a track of its own, track 0 would not be the German one.
  const conversion c =
      convert_with(plain_av_input(),
                   {"--subtitles", dir + "/empty.srt", "--subtitles-language", "xx",
                    "--subtitles", dir + "/de.srt", "--subtitles-language", "de"},
                   dir);
  ASSERT_EQ(c.tracks.size(), 1u);
  EXPECT_EQ(c.tracks[0].language, "de");
  expect_events(c.tracks[0], {{0.2, 0.9, "Hallo"}});
}

TEST(kate_output, events_of_the_last_second_are_kept_and_the_track_ends_after_them) {
  // Events starting in the last second of the media (or within a second after
  // it) are handed over at the end, and the end packet does not come before the
  // last of them; later ones never are.
  const std::string dir = test_dir();
  // The media lasts 3 seconds. 2.9 lies in its last second, 3.5 within the second after its end,
  // and 60 far beyond both.
  write_file(dir + "/late.srt", "1\n00:00:02,900 --> 00:00:03,400\nlast second\n\n"
                                "2\n00:00:03,500 --> 00:00:05,000\nafter the end\n\n"
                                "3\n00:01:00,000 --> 00:01:01,000\nnever\n\n");
  const conversion c = convert_with(plain_av_input(), {"--subtitles", dir + "/late.srt"}, dir);
  ASSERT_EQ(c.tracks.size(), 1u);
  // The second event keeps its end at 5.0, although that is two seconds after the media ends.
  expect_events(c.tracks[0], {{2.9, 3.4, "last second"}, {3.5, 5.0, "after the end"}});
}

TEST(kate_output, mkv_subrip_and_ass_streams_become_kate_tracks) {
  const std::string input = streams_input();
  const conversion c = convert_with(input, {}, test_dir());
  // A stream gets its track even if no event ever arrives from it; the third one here is such a
  // stream.
  ASSERT_EQ(c.tracks.size(), 3u);
  // The container holds the three-letter code ger, and the Kate header gets the two-letter de.
  EXPECT_EQ(c.tracks[0].language, "de");
  EXPECT_EQ(c.tracks[0].category, "SUB");
  expect_events(c.tracks[0], {{0.4, 1.2, "Hi there"}, {1.6, 2.4, "line1\nline2"}});
  EXPECT_EQ(c.tracks[1].language, "en");
  EXPECT_EQ(c.tracks[1].category, "SUB");
  expect_events(c.tracks[1], {{0.5, 1.5, "Hello\nworld"}, {2.0, 2.6, "a b, c"}});
  // The Latin-1 stream: reported, no event, and still a complete Kate track.
  EXPECT_EQ(c.tracks[2].language, "");
  expect_events(c.tracks[2], {});
  // The warning on standard error repeats the subtitle's bytes unchanged, so the test looks for
  // the raw 0xE9.
  EXPECT_NE(c.run.err.find("WARNING - stream 4: subtitle caf\xE9 is not valid UTF-8\n"),
            std::string::npos)
      << c.run.err;
  // A stream without a language tag has no language; nothing unrecognised.
  EXPECT_EQ(c.run.err.find("unrecognized ISO 639-2 language code"), std::string::npos) << c.run.err;
  // The number in this warning counts the subtitle tracks from 0: the untagged stream is the third
  // track, hence 2, while the UTF-8 warning above names it by its stream index 4.
  EXPECT_NE(c.run.err.find("WARNING - Subtitles language not set for input file 2\n"),
            std::string::npos);
}

TEST(kate_output, file_tracks_come_before_input_stream_tracks) {
  // The input comes first: building it empties the test directory, and en.srt would be lost if it
  // were written before.
  const std::string input = streams_input();
  const std::string dir = test_dir();
  write_file(dir + "/en.srt", SRT_EN);
  const conversion c =
      convert_with(input, {"--subtitles", dir + "/en.srt", "--subtitles-language", "it"}, dir);
  ASSERT_EQ(c.tracks.size(), 4u);
  EXPECT_EQ(c.tracks[0].language, "it");
  expect_events(c.tracks[0], {{0.5, 1.25, "Hello"}, {1.5, 2.0, "two\nlines"}});
  EXPECT_EQ(c.tracks[1].language, "de");
  EXPECT_EQ(c.tracks[2].language, "en");
  EXPECT_EQ(c.tracks[3].language, "");
  // One file track now stands before the three stream tracks, so the untagged stream moves from
  // number 2 to number 3.
  EXPECT_NE(c.run.err.find("WARNING - Subtitles language not set for input file 3\n"),
            std::string::npos);
}

TEST(kate_output, nosubtitles_drops_input_streams_but_not_files) {
  const std::string input = streams_input();
  const std::string dir = test_dir();
  write_file(dir + "/de.srt", SRT_DE);
  conversion c = convert_with(input, {"--nosubtitles"}, dir);
  EXPECT_TRUE(c.tracks.empty());
  // The same input and option with a file added: the option acts on the streams of the input only.
  // The reference to the first result is dropped, since this run overwrites the output file.
  c = convert_with(input, {"--nosubtitles", "--subtitles", dir + "/de.srt"}, dir);
  ASSERT_EQ(c.tracks.size(), 1u);
  expect_events(c.tracks[0], {{0.2, 0.9, "Hallo"}});
}

TEST(kate_output, mp4_mov_text_becomes_a_kate_track) {
  const conversion c = convert_with(mov_text_input(), {}, test_dir());
  ASSERT_EQ(c.tracks.size(), 1u);
  // The stream was tagged with fre, the bibliographic three-letter code for French, which must
  // become fr just like the terminological one would.
  EXPECT_EQ(c.tracks[0].language, "fr");
  EXPECT_EQ(c.tracks[0].category, "SUB");
  // The stream's time base is 1/1000000; the granule rate is capped at 1000/1.
  EXPECT_EQ(c.tracks[0].gps_numerator, 1000u);
  EXPECT_EQ(c.tracks[0].gps_denominator, 1u);
  expect_events(c.tracks[0], {{0.4, 1.2, "Hi there"}, {1.6, 2.4, "line1\nline2"}});
}

TEST(kate_output, a_bitmap_subtitle_stream_is_reported_as_unsupported) {
  // convert_with also expects exit status 0 and a valid output here, so the unsupported stream is
  // left out without failing the conversion. It is stream 2 because video and audio come first.
  const conversion c = convert_with(bitmap_input(), {}, test_dir());
  EXPECT_TRUE(c.tracks.empty());
  EXPECT_NE(c.run.err.find("Subtitle stream 2 codec not supported, ignored\n"), std::string::npos)
      << c.run.err;
}

TEST(kate_output, start_time_makes_file_and_stream_times_relative) {
  const std::string input = streams_input();
  const std::string dir = test_dir();
  write_file(dir + "/en.srt", SRT_EN);
  const conversion c = convert_with(input, {"-s", "1", "--subtitles", dir + "/en.srt"}, dir);
  ASSERT_EQ(c.tracks.size(), 4u);
  // File events move with the media; the first one straddles the start time
  // and is cut to begin at 0.
  expect_events(c.tracks[0], {{0.0, 0.25, "Hello"}, {0.5, 1.0, "two\nlines"}});
  // Stream events count from the start time. (Packets before the seek point
  // are not read at all; the cut of an event that began before the start time
  // is checked on packets directly.)
  ASSERT_FALSE(c.tracks[1].events.empty());
  ASSERT_FALSE(c.tracks[2].events.empty());
  // Only the last event of each stream is compared, because the seek decides whether the earlier
  // one is read at all. back() needs a non-empty list, hence the two assertions above.
  const decoded_kate_event &srt_last = c.tracks[1].events.back();
  // One second is taken off the times in SRT_STREAM: 1.6 to 2.4 becomes 0.6 to 1.4. The ASS event
  // below moves in the same way, from 2.0 to 2.6 down to 1.0 to 1.6.
  EXPECT_NEAR(srt_last.start, 0.6, 1e-3);
  EXPECT_NEAR(srt_last.end, 1.4, 1e-3);
  EXPECT_EQ(srt_last.text, "line1\nline2");
  const decoded_kate_event &ass_last = c.tracks[2].events.back();
  EXPECT_NEAR(ass_last.start, 1.0, 1e-3);
  EXPECT_NEAR(ass_last.end, 1.6, 1e-3);
  EXPECT_EQ(ass_last.text, "a b, c");
  // Holds for events not compared above too: whatever was cut or shifted, nothing may start before
  // 0.
  for (const decoded_kate_track &track : c.tracks)
    for (const decoded_kate_event &event : track.events) EXPECT_GE(event.start, 0.0);
}

TEST(kate_output, two_pass_encode_writes_the_tracks_once_in_the_final_pass) {
  const std::string input = streams_input();
  const std::string dir = test_dir();
  write_file(dir + "/en.srt", SRT_EN);
  const conversion c =
      convert_with(input, {"--two-pass", "-V", "100", "--subtitles", dir + "/en.srt"}, dir);
  ASSERT_EQ(c.tracks.size(), 4u);
  expect_events(c.tracks[0], {{0.5, 1.25, "Hello"}, {1.5, 2.0, "two\nlines"}});
  // Track 0 is the file and track 1 the German stream, so the ASS stream is track 2.
  expect_events(c.tracks[2], {{0.5, 1.5, "Hello\nworld"}, {2.0, 2.6, "a b, c"}});
  // The final pass alone reads the subtitle streams.
  EXPECT_EQ(count_of(c.run.err, "stream 4: subtitle caf\xE9 is not valid UTF-8"), 1) << c.run.err;
}

TEST(kate_output, seek_index_holds_the_kate_keypoints) {
  const std::string dir = test_dir();
  write_file(dir + "/en.srt", SRT_EN);
  const conversion c =
      convert_with(plain_av_input(), {"--skeleton-version", "3", "--seek-index", "--subtitles", dir + "/en.srt"}, dir);
  ASSERT_EQ(c.tracks.size(), 1u);
  // The index is looked up by the serial number of the Kate stream, since each stream has an index
  // of its own.
  const skeleton_index index = find_skeleton_index(c.file, c.tracks[0].serial);
  ASSERT_TRUE(index.found);
  // With 1000 ticks per second the keypoint times can be compared with milliseconds directly.
  EXPECT_EQ(index.denominator, 1000u);
  ASSERT_GT(index.keypoints.size(), 0u);
  EXPECT_EQ(index.keypoints.size(), index.declared_keypoints);
  // Starts below 0 so that a first keypoint at time 0 passes. Equal times in a row are allowed;
  // only going back is not.
  int64_t previous_time = -1;
  for (const index_keypoint &keypoint : index.keypoints) {
    bool on_kate_page = false;
    // Looks for the page that begins exactly at the keypoint's offset. The flag stays false both
    // when no page begins there and when the page belongs to another stream.
    for (const ogg_page_view &page : c.file.pages)
      if (page.offset == keypoint.offset) on_kate_page = page.serial == c.tracks[0].serial;
    EXPECT_TRUE(on_kate_page) << "keypoint at " << keypoint.offset;
    EXPECT_GE(keypoint.time_ms, previous_time);
    // The last event of SRT_EN ends at 2 seconds, so no keypoint may lie beyond that.
    EXPECT_LE(keypoint.time_ms, 2000);
    previous_time = keypoint.time_ms;
  }
  // The first event starts at 500 ms; a first keypoint later than that would leave no way to seek
  // to it.
  EXPECT_LE(index.keypoints.front().time_ms, 500);
}

TEST(kate_output, seek_index_with_a_stream_that_delivered_nothing) {
  const conversion c = convert_with(streams_input(), {"--skeleton-version", "3", "--seek-index"}, test_dir());
  ASSERT_EQ(c.tracks.size(), 3u);
  // Track 2 is the Latin-1 stream without events. Its index must still be there, and the number of
  // keypoints it declares must match those it holds.
  const skeleton_index empty = find_skeleton_index(c.file, c.tracks[2].serial);
  ASSERT_TRUE(empty.found);
  EXPECT_EQ(empty.keypoints.size(), empty.declared_keypoints);
  const skeleton_index full = find_skeleton_index(c.file, c.tracks[1].serial);
  ASSERT_TRUE(full.found);
  EXPECT_GT(full.keypoints.size(), 0u);
}

TEST(kate_output, frontend_gets_subtitle_warnings_as_valid_json) {
  const std::string dir = test_dir();
  // The text has both kinds of trouble for JSON: quotes, which need a backslash, and a byte that
  // is not valid UTF-8.
  write_file(dir + "/q.srt", "1\n00:00:00,500 --> 00:00:01,000\nsay \"hi\" \xFF\n\n");
  write_file(dir + "/ok.srt", SRT_DE);
  const conversion c = convert_with(
      plain_av_input(),
      {"--frontend", "--subtitles", dir + "/q.srt", "--subtitles", dir + "/ok.srt"}, dir);
  std::string error;
  EXPECT_TRUE(every_line_is_json(c.run.out, &error)) << error << "\n" << c.run.out;
  EXPECT_NE(c.run.out.find("{\"WARNING\": \"subtitle is not valid UTF-8: say \\\"hi\\\" \\u00FF\"}\n"),
            std::string::npos)
      << c.run.out;
  EXPECT_EQ(c.run.err.find("further invalid subtitles"), std::string::npos);
  // The only subtitle of q.srt is refused, so that file gives no track. This differs from an input
  // stream, which keeps its track even when it delivers nothing.
  ASSERT_EQ(c.tracks.size(), 1u);
}

TEST(kate_output, awkward_event_orders_and_times_leave_decodable_tracks) {
  // Events out of order, ending before they start, overlapping, empty, with a
  // zero byte, and one far beyond the media: the encoder may refuse some, but
  // every track still decodes to its end.
  const std::string dir = test_dir();
  // The length is needed because of the zero byte in block 6, where the string would otherwise
  // end. It is the exact size of the literal, so any edit of the text must change 279 with it: too
  // small cuts off the end, too large reads beyond the literal.
  write_file(dir + "/odd.srt",
             std::string("1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n"
                         "2\n00:00:00,500 --> 00:00:00,800\nearlier\n\n"
                         "3\n00:00:01,500 --> 00:00:01,200\nbackwards\n\n"
                         "4\n00:00:01,600 --> 00:00:04,000\noverlap\n\n"
                         "5\n00:00:01,700 --> 00:00:01,700\n\n"
                         "6\n00:00:01,800 --> 00:00:02,000\nzero\0byte\n\n"
                         "7\n999:00:00,000 --> 999:00:01,000\nfar\n\n",
                         279));
  const conversion c = convert_with(plain_av_input(), {"--subtitles", dir + "/odd.srt"}, dir);
  ASSERT_EQ(c.tracks.size(), 1u);
  // Blocks out of order are put in start order, so none is lost to the encoder.
  ASSERT_GE(c.tracks[0].events.size(), 5u);
  EXPECT_EQ(c.tracks[0].events[0].text, "earlier");
  EXPECT_EQ(c.tracks[0].events[1].text, "first");
  std::vector<std::string> texts;
  for (const decoded_kate_event &event : c.tracks[0].events) texts.push_back(event.text);
  // "zero" is compared as a whole text: the event comes back ending at its zero byte, without the
  // "byte" that followed it.
  for (const char *kept : {"overlap", "zero"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), kept), texts.end()) << kept;
  // Block 7 starts at 999 hours, far past the last second in which events are still handed over.
  for (const decoded_kate_event &event : c.tracks[0].events) EXPECT_NE(event.text, "far");
}

TEST(kate_output, encodings_and_the_ignore_flag_on_the_command_line) {
  const std::string dir = test_dir();
  write_file(dir + "/latin1.srt", "1\n00:00:00,500 --> 00:00:01,000\ncaf\xE9\n\n");
  // The literal is split because b is a hex digit: written in one piece, the escape would take it
  // in as \xFFb.
  write_file(dir + "/dirty.srt", "1\n00:00:00,500 --> 00:00:01,000\na\xFF" "b\n\n");
  // Two encodings follow the second file, and the later one, latin1, is the one that counts. The
  // first file has none, so it is read as UTF-8 and its bad byte is removed because of the ignore
  // flag.
  const conversion c = convert_with(plain_av_input(),
                                    {"--subtitles-ignore-non-utf8", "--subtitles", dir + "/dirty.srt",
                                     "--subtitles", dir + "/latin1.srt", "--subtitles-encoding",
                                     "UTF8", "--subtitles-encoding", "latin1"},
                                    dir);
  ASSERT_EQ(c.tracks.size(), 2u);
  expect_events(c.tracks[0], {{0.5, 1.0, "ab"}});
  // The single Latin-1 byte E9 has become the two UTF-8 bytes C3 A9, so the text was converted and
  // not scrubbed.
  expect_events(c.tracks[1], {{0.5, 1.0, "caf\xC3\xA9"}});
  EXPECT_NE(c.run.err.find("WARNING - Found non utf8 character(s) in string a\xFF" "b, scrubbed out\n"),
            std::string::npos)
      << c.run.err;
}

TEST(kate_output, unknown_encoding_with_frontend_is_one_json_line) {
  const std::string dir = test_dir();
  write_file(dir + "/de.srt", SRT_DE);
  const conversion c = convert_with(
      plain_av_input(),
      {"--frontend", "--subtitles-encoding", "klingon", "--subtitles", dir + "/de.srt"}, dir);
  EXPECT_NE(c.run.out.find("{\"WARNING\": \"Unknown character encoding: klingon\"}\n"),
            std::string::npos)
      << c.run.out;
  // The list of valid names must not reach standard error when a front end is reading the JSON
  // lines.
  EXPECT_EQ(c.run.err.find("Valid character encodings are"), std::string::npos);
  ASSERT_EQ(c.tracks.size(), 1u);
  // The unknown name does not cost the file its track: its text is still read and comes out
  // unchanged.
  expect_events(c.tracks[0], {{0.2, 0.9, "Hallo"}});
}

TEST(kate_output, malformed_subrip_file_is_rejected_and_the_output_stays_valid) {
  const std::string dir = test_dir();
  write_file(dir + "/bad.srt", "1\n\n00:00:01,000 --> 00:00:02,000\nx\n\n");
  const conversion c = convert_with(plain_av_input(), {"--subtitles", dir + "/bad.srt"}, dir);
  // The valid timing line further down does not rescue the file; it gives no track at all. The
  // conversion itself still succeeds, as convert_with checks.
  EXPECT_TRUE(c.tracks.empty());
  EXPECT_NE(c.run.err.find("WARNING - " + dir + "/bad.srt:2: Syntax error: \n"), std::string::npos)
      << c.run.err;
}

}  // namespace
