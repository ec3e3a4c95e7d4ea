// The source table: how option values attach to files, the warning channel, the
// encoding and length checks, loading and pruning at the start of a pass.

#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "job/conversion_plan.h"
#include "subtitles/subtitles.h"
#include "test_env.h"

namespace {

// Drives subtitle options along the setup path: the option functions fill job.subtitles,
// setup_subtitle_sources turns those requests into a pass's own sources and encoders, and
// configure_kate_streams writes language, category and granule rate into the encoders. Setup
// therefore comes before configuration, except in the last suite, which fills the tables by hand
// to describe an input stream. Warnings are checked on two channels, standard error and the JSON
// line of a frontend stream.
TEST(subtitle_options, nth_value_goes_to_nth_file_in_any_order) {
  conversion_options job;
  handle_subtitle_language_option(job, "en");
  set_subtitle_file(job, "a.srt");
  handle_subtitle_language_option(job, "de");
  set_subtitle_file(job, "b.srt");
  // Each kind of value is counted separately. This is the first category, so it lands on a.srt
  // although b.srt was the last file named.
  handle_subtitle_category_option(job, "CC");
  set_subtitle_encoding(job, "latin1");
  set_subtitle_encoding(job, "utf-8");
  ASSERT_EQ(job.subtitles.size(), 2u);
  EXPECT_STREQ(job.subtitles[0].filename, "a.srt");
  EXPECT_EQ(job.subtitles[0].language, "en");
  EXPECT_EQ(job.subtitles[0].category, "CC");
  EXPECT_EQ(job.subtitles[0].encoding, "latin1");
  EXPECT_STREQ(job.subtitles[1].filename, "b.srt");
  EXPECT_EQ(job.subtitles[1].language, "de");
  EXPECT_EQ(job.subtitles[1].category, "");
  EXPECT_EQ(job.subtitles[1].encoding, "utf-8");
}

TEST(subtitle_options, values_skip_input_stream_sources) {
  conversion_options job;
  add_subtitle_source(job);
  job.subtitles[0].language = "de";  // taken already
  // The first entry already has a language, so "fr" opens a second one, whose file name stays null
  // because no file was given.
  set_subtitle_language(job, "fr");
  ASSERT_EQ(job.subtitles.size(), 2u);
  EXPECT_EQ(job.subtitles[0].language, "de");
  EXPECT_EQ(job.subtitles[1].language, "fr");
  EXPECT_EQ(job.subtitles[1].filename, nullptr);
}

TEST(subtitle_options, file_reference_is_the_argument_itself) {
  conversion_options job;
  const char *argument = "film.srt";
  set_subtitle_file(job, argument);
  // On two char pointers EXPECT_EQ compares addresses, not text. The job keeps the caller's
  // pointer, so the argument has to outlive the job.
  EXPECT_EQ(job.subtitles[0].filename, argument);
}

TEST(subtitle_options, long_category_and_language_are_cut_to_15_bytes_with_a_warning) {
  conversion_options job;
  // Sixteen bytes, one over the limit: the warning is printed and the first fifteen bytes are
  // still stored.
  std::string err = stderr_of([&] { handle_subtitle_category_option(job, "0123456789abcdef"); });
  EXPECT_EQ(err, "WARNING - category is limited to 15 characters, and will be truncated\n");
  EXPECT_EQ(job.subtitles[0].category, "0123456789abcde");
  err = stderr_of([&] { handle_subtitle_language_option(job, "sr-Latn-RS-x-private"); });
  EXPECT_EQ(err, "WARNING - language is limited to 15 characters, and will be truncated\n");
  EXPECT_EQ(job.subtitles[0].language, "sr-Latn-RS-x-pr");
  // Exactly 15 bytes fits, so nothing is cut and nothing is printed. The first entry has its
  // language by now, which sends this one to the second.
  err = stderr_of([&] { handle_subtitle_language_option(job, "zh-Hant-TW-x-ab"); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(job.subtitles[1].language, "zh-Hant-TW-x-ab");
}

TEST(subtitle_options, known_encodings) {
  EXPECT_TRUE(is_known_encoding("latin1"));
  EXPECT_TRUE(is_known_encoding("utf-8"));
  // The warning in the next test lists this name in lower case, so the upper-case spelling has to
  // be accepted too.
  EXPECT_TRUE(is_known_encoding("UTF8"));
  EXPECT_FALSE(is_known_encoding("no-such-encoding"));
}

TEST(subtitle_options, unknown_encoding_on_stderr_lists_the_valid_ones) {
  conversion_options job;
  const std::string err = stderr_of([&] { handle_subtitle_encoding_option(job, "klingon", nullptr); });
  EXPECT_EQ(err, "WARNING - Unknown character encoding: klingon\n"
                 "Valid character encodings are:\n"
                 "  utf-8, utf8, iso-8859-1, latin1\n");
  // A refused encoding adds no entry, so it does not use up a place in the table.
  EXPECT_TRUE(job.subtitles.empty());
}

TEST(subtitle_options, unknown_encoding_on_the_frontend_is_one_json_line) {
  conversion_options job;
  frontend_capture frontend;
  const std::string err =
      stderr_of([&] { handle_subtitle_encoding_option(job, "kling\"on", frontend.stream()); });
  EXPECT_EQ(err, "");
  // The frontend gets the message alone, without the list of valid names, and the quote inside the
  // name is escaped to keep the JSON string intact.
  EXPECT_EQ(frontend.text(), "{\"WARNING\": \"Unknown character encoding: kling\\\"on\"}\n");
}

TEST(subtitle_options, known_encoding_is_stored) {
  conversion_options job;
  handle_subtitle_encoding_option(job, "latin1", nullptr);
  ASSERT_EQ(job.subtitles.size(), 1u);
  EXPECT_EQ(job.subtitles[0].encoding, "latin1");
}

TEST(report_warning, stderr_forms) {
  EXPECT_EQ(stderr_of([] { report_warning(nullptr, "a.srt", 12, "bad %s", "thing"); }),
            "WARNING - a.srt:12: bad thing\n");
  // Without a file name there is no position to print, and the line number 12 is ignored.
  EXPECT_EQ(stderr_of([] { report_warning(nullptr, nullptr, 12, "plain %d", 7); }),
            "WARNING - plain 7\n");
  // Standard error keeps the raw text.
  EXPECT_EQ(stderr_of([] { report_warning(nullptr, nullptr, 0, "%s", "q\"\n"); }),
            "WARNING - q\"\n\n");
}

TEST(report_warning, frontend_line_is_escaped_json_without_file_and_line) {
  frontend_capture frontend;
  const std::string err = stderr_of(
      [&] { report_warning(frontend.stream(), "a.srt", 3, "say \"%s\"\\\n\t%c", "hi", '\x01'); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(frontend.text(), "{\"WARNING\": \"say \\\"hi\\\"\\\\\\n\\t\\u0001\"}\n");
}

TEST(report_warning, long_messages_are_not_cut) {
  frontend_capture frontend;
  // Long enough to expose a fixed-size formatting buffer, which would cut the message or lose the
  // closing quote and brace.
  const std::string text(10000, 'z');
  report_warning(frontend.stream(), nullptr, 0, "%s", text.c_str());
  EXPECT_EQ(frontend.text(), "{\"WARNING\": \"" + text + "\"}\n");
}

TEST(subtitle_pipeline_setup, empty_first_file_makes_the_second_track_zero) {
  const std::string dir = test_dir();
  const std::string empty = dir + "/empty.srt", full = dir + "/full.srt";
  write_file(empty, "");
  write_file(full, "1\n00:00:01,000 --> 00:00:02,000\nhi\n\n");
  conversion_options job;
  // The job holds these pointers without copying the text, so both path strings must stay alive
  // and unchanged while it is in use.
  set_subtitle_file(job, empty.c_str());
  handle_subtitle_language_option(job, "xx");
  set_subtitle_file(job, full.c_str());
  handle_subtitle_language_option(job, "en");
  subtitle_tracks tables;
  setup_subtitle_sources(tables, job, nullptr, encoding_pass::single, nullptr, false);
  // The empty file gives no events, so its source goes, and its language "xx" with it. The second
  // file moves down to index 0 and keeps "en", and there is one encoder for the one source left.
  ASSERT_EQ(tables.sources.size(), 1u);
  EXPECT_EQ(tables.sources[0].filename, full.c_str());
  EXPECT_EQ(tables.sources[0].language, "en");
  EXPECT_EQ(tables.encoders.size(), 1u);
  EXPECT_EQ(job.subtitles.size(), 2u);  // the options keep both files for the next pass
}

TEST(subtitle_pipeline_setup, a_setting_without_a_file_is_reported_and_dropped) {
  conversion_options job;
  // A language alone makes an entry with a null file name, which setup has nothing to load from.
  handle_subtitle_language_option(job, "en");
  subtitle_tracks tables;
  const std::string err =
      stderr_of([&] { setup_subtitle_sources(tables, job, nullptr, encoding_pass::single, nullptr, false); });
  EXPECT_EQ(err, "WARNING - No subtitles file to load from\n");
  EXPECT_TRUE(tables.sources.empty());
  EXPECT_TRUE(tables.encoders.empty());
}

TEST(subtitle_pipeline_setup, analysis_pass_loads_nothing) {
  const std::string path = test_dir() + "/a.srt";
  // The file exists and holds a valid event, so the empty tables below can be put down to the pass
  // kind and not to a failed load.
  write_file(path, "1\n00:00:01,000 --> 00:00:02,000\nhi\n\n");
  conversion_options job;
  set_subtitle_file(job, path.c_str());
  subtitle_tracks tables;
  setup_subtitle_sources(tables, job, nullptr, encoding_pass::analysis, nullptr, false);
  EXPECT_TRUE(tables.sources.empty());
  EXPECT_TRUE(tables.encoders.empty());
  ASSERT_EQ(job.subtitles.size(), 1u);  // read by the final pass
}

TEST(kate_configuration, language_category_and_granule_rate_of_file_sources) {
  const std::string dir = test_dir();
  const std::string a = dir + "/a.srt", b = dir + "/b.srt";
  write_file(a, "1\n00:00:01,000 --> 00:00:02,000\nhi\n\n");
  write_file(b, "1\n00:00:01,000 --> 00:00:02,000\nho\n\n");
  conversion_plan job;
  // Category and language come before either file, so both settle in the first entry, which a.srt
  // then completes. The entry for b.srt has neither: it causes the warning for input file 1,
  // counted from zero, and falls back to the category SUB.
  handle_subtitle_category_option(job.options, "CC");
  handle_subtitle_language_option(job.options, "en_GB");
  set_subtitle_file(job.options, a.c_str());
  set_subtitle_file(job.options, b.c_str());
  subtitle_tracks tables;
  setup_subtitle_sources(tables, job.options, nullptr, encoding_pass::single, nullptr, false);
  ASSERT_EQ(tables.encoders.size(), 2u);
  // The null third argument is the input context, which can be left out here because both sources
  // are files.
  const std::string err = stderr_of([&] { configure_kate_streams(tables, job, nullptr, nullptr); });
  EXPECT_EQ(err, "WARNING - Subtitles language not set for input file 1\n");
  const kate_info &first = tables.encoders[0].info();
  const kate_info &second = tables.encoders[1].info();
  EXPECT_STREQ(first.language, "en_GB");
  EXPECT_STREQ(first.category, "CC");
  EXPECT_STREQ(second.category, "SUB");
  // File sources get 1000 granules per second, one per millisecond, which is the resolution of
  // SubRip times. The shift of 32 leaves the low 32 bits of a granule position for the offset from
  // its base.
  EXPECT_EQ(first.gps_numerator, 1000u);
  EXPECT_EQ(first.gps_denominator, 1u);
  EXPECT_EQ(first.granule_shift, 32);
}

TEST(kate_configuration, no_language_warning_with_a_frontend) {
  const std::string a = test_dir() + "/a.srt";
  write_file(a, "1\n00:00:01,000 --> 00:00:02,000\nhi\n\n");
  conversion_plan job;
  set_subtitle_file(job.options, a.c_str());
  frontend_capture frontend;
  subtitle_tracks tables;
  setup_subtitle_sources(tables, job.options, nullptr, encoding_pass::single, frontend.stream(), false);
  // The source has no language here either, yet passing a frontend stream keeps standard error
  // quiet.
  EXPECT_EQ(stderr_of([&] { configure_kate_streams(tables, job, nullptr, frontend.stream()); }), "");
}

TEST(subtitle_cursor, file_events_move_to_output_time_at_the_start_time) {
  subtitle_tracks job;
  job.sources.emplace_back().filename = "a.srt";
  // Each event lasts one second. With a start time of 10, those ending at 1, 5 and 10 are removed,
  // so ending exactly at the start counts as over. The one from 11.5 to 12.5 becomes 1.5 to 2.5.
  for (double t1 : {1.0, 5.0, 10.0, 11.0, 12.5})
    job.sources[0].events.push_back(subtitle_event{std::to_string(t1), t1 - 1.0, t1});
  // Begins before the start time and ends after it, so it is kept: 9.5 - 10 would be negative and
  // is raised to 0, while the end becomes 2.
  job.sources[0].events.push_back(subtitle_event{"straddles", 9.5, 12.0});
  skip_subtitles_before_start(job, 10.0);
  const std::vector<subtitle_event> &events = job.sources[0].events;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_DOUBLE_EQ(events[0].t0, 0.0);
  EXPECT_DOUBLE_EQ(events[0].t1, 1.0);
  EXPECT_DOUBLE_EQ(events[1].t0, 1.5);
  EXPECT_DOUBLE_EQ(events[1].t1, 2.5);
  // The survivors keep their order in the list. This event stays last although its new start time
  // is earlier than that of the one before it.
  EXPECT_EQ(events[2].text, "straddles");
  EXPECT_DOUBLE_EQ(events[2].t0, 0.0);
  EXPECT_DOUBLE_EQ(events[2].t1, 2.0);
  // Past events are erased from the list rather than stepped over, so the cursor still points at
  // the first one left.
  EXPECT_EQ(job.sources[0].cursor, 0u);
}

// A pass's sources are its own: their events and cursors live in the pass's
// subtitle stage, and the options it was set up from stay as they were.
TEST(subtitle_table, a_pass_keeps_its_events_to_itself) {
  const std::string a = test_dir() + "/a.srt";
  write_file(a, "1\n00:00:01,000 --> 00:00:02,000\nhi\n\n");
  conversion_options options;
  set_subtitle_file(options, a.c_str());
  handle_subtitle_language_option(options, "en");
  // A copy made before setup, to have something independent to compare the options with
  // afterwards.
  const std::vector<subtitle_request> before = options.subtitles;
  {
    // The pass is destroyed at the end of this block, so the later checks also show that the
    // options do not depend on its lifetime.
    subtitle_tracks pass;
    setup_subtitle_sources(pass, options, nullptr, encoding_pass::single, nullptr, false);
    ASSERT_EQ(pass.sources.size(), 1u);
    EXPECT_EQ(pass.sources[0].events.size(), 1u);
  }
  ASSERT_EQ(options.subtitles.size(), before.size());
  EXPECT_EQ(options.subtitles[0].filename, before[0].filename);
  EXPECT_EQ(options.subtitles[0].language, "en");
}

}  // namespace

namespace {

// Kate granule rates of input stream sources.
struct granule_case {
  const char *name;
  // In these rows {-1, 1} stands for a rate that is not set, which passes the choice on to the
  // next candidate.
  AVRational input_fps;
  AVRational framerate;
  // Seconds per tick, so the granule rate is its inverse: 1/90 gives 90/1. A zero numerator cannot
  // be inverted and counts as missing.
  AVRational stream_time_base;
  // The {0, 0} rows have no output video rate to fall back on.
  AVRational output_fps;
  AVRational expected;
};

void PrintTo(const granule_case &c, std::ostream *os) { *os << c.name; }

class kate_granule_rates : public testing::TestWithParam<granule_case> {};

// The order is input_fps, framerate, inverted stream time base, output video rate, then 1000/1.
// The cap shows with a time base of 1/1000000, which would give a million granules per second and
// is held to 1000/1.
TEST_P(kate_granule_rates, follow_the_rate_order_with_a_millisecond_cap) {
  const granule_case &c = GetParam();
  input_context_ptr input(avformat_alloc_context());
  // The context owns the stream and frees it along with itself. As the first stream it gets index
  // 0, the number the source below refers to.
  AVStream *stream = avformat_new_stream(input.get(), nullptr);
  stream->time_base = c.stream_time_base;
  conversion_plan job;
  job.options.input_fps = c.input_fps;
  job.video.framerate = c.framerate;
  job.video.output_rate = c.output_fps;
  subtitle_tracks tables;
  tables.sources.emplace_back().stream_index = 0;
  // With a language set, the missing-language warning stays out of this test.
  tables.sources[0].language = "en";
  // Setup is bypassed, so the encoder list has to be sized by hand to match the single source at
  // the same index.
  tables.encoders.resize(1);
  configure_kate_streams(tables, job, input.get(), nullptr);
  const kate_info &ki = tables.encoders[0].info();
  // AVRational holds signed ints while the kate fields are unsigned, so the casts avoid a
  // mixed-sign comparison.
  EXPECT_EQ(ki.gps_numerator, static_cast<kate_uint32_t>(c.expected.num));
  EXPECT_EQ(ki.gps_denominator, static_cast<kate_uint32_t>(c.expected.den));
  EXPECT_EQ(ki.granule_shift, 32);
  EXPECT_STREQ(ki.category, "SUB");  // an empty category
}

// The early rows also fill in later candidates, so a wrong order would give a different rate. The
// fraction 24000/1001 must come through exactly, without rounding to 24.
INSTANTIATE_TEST_SUITE_P(
    sources, kate_granule_rates,
    testing::Values(
        granule_case{"input_fps_first", {30, 1}, {25, 1}, {1, 1000}, {24, 1}, {30, 1}},
        granule_case{"then_framerate", {-1, 1}, {25, 1}, {1, 1000}, {24, 1}, {25, 1}},
        granule_case{"then_stream_time_base", {-1, 1}, {-1, 1}, {1, 90}, {24, 1}, {90, 1}},
        granule_case{"fine_time_base_is_capped", {-1, 1}, {-1, 1}, {1, 1000000}, {0, 0}, {1000, 1}},
        granule_case{"then_video_rate", {-1, 1}, {-1, 1}, {0, 0}, {24000, 1001}, {24000, 1001}},
        granule_case{"no_video_no_time_base", {-1, 1}, {-1, 1}, {0, 1}, {0, 0}, {1000, 1}}),
    [](const testing::TestParamInfo<granule_case> &info) { return std::string(info.param.name); });

}  // namespace
