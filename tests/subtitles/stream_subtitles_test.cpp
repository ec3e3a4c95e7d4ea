// Text of SSA / ASS and timed-text packets, the event store of stream sources and
// the cut at the start time.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "subtitles/stream_subtitles.h"
#include "subtitles/subtitle_codecs.h"
#include "subtitles/subtitles.h"

namespace {

// Follows subtitle text from the bytes of a packet to a stored event. The free functions come
// first, fed with literal packets: text extraction for both SSA forms, durations, timed text and
// the store. The fixture then sends whole packets through handle_subtitle_packet, which has to
// pick the right extraction for the codec and apply the start time. In the tables std::nullopt
// means that no text was found, which is a different result from an empty string. Plan options
// have to be set before a packet is fed, because the events are stored during that call.
struct ssa_case {
  const char *name;
  const char *packet;
  std::optional<std::string> text;
};

// gtest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ssa_case &c, std::ostream *os) { *os << c.name; }

// Packets in the form of a script line. The text starts after the ninth comma, so later commas
// belong to it. A single line with fewer commas spoils the whole packet, even when an earlier line
// was good.
std::vector<ssa_case> dialogue_cases() {
  // Text counts only at brace depth zero, and the depth may go negative. "seen}hidden{back" runs
  // 0, -1, 0 and gives "seenback"; "a{{x}y}b" runs 0, 1, 2, 1, 0 and gives "ab". Of the escapes,
  // \N and \n become a line feed and \h a space; another one disappears together with its letter.
  return {
      {"overrides_and_line_break",
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}Hello\\Nworld", "Hello\nworld"},
      {"lower_case_n", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a\\nb", "a\nb"},
      {"hard_space", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a\\hb", "a b"},
      {"other_escape_vanishes", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a\\xb", "ab"},
      {"unmatched_closing_brace_hides_the_rest",
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,seen}hidden", "seen"},
      {"brace_depth_below_zero_comes_back",
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,seen}hidden{back", "seenback"},
      {"unclosed_brace_hides_the_rest",
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,seen{\\b1 hidden", "seen"},
      {"nested_braces", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a{{x}y}b", "ab"},
      {"commas_in_text_stay",
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,one, two, three", "one, two, three"},
      {"two_dialogue_lines",
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,first\r\n"
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,second\r\n",
       "first\nsecond"},
      {"trailing_backslash", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,end\\", "end"},
      {"escaped_line_feed_does_not_join_lines",
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a\\\nDialogue: "
       "0,0:00:01.00,0:00:02.00,Default,,0,0,0,,b",
       "a\nb"},
      {"too_few_commas", "Dialogue: 0,0:00:01.00,0:00:02.00,Default", std::nullopt},
      {"too_few_commas_in_a_later_line_discards_all",
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,ok\nDialogue: 1,2", std::nullopt},
      {"no_dialogue", "just text", std::nullopt},
      {"empty_text", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,", ""},
  };
}

// gtest ties a list of cases to a fixture class. The two packet forms share ssa_case but need
// different functions, hence one class for each form.
class ssa_dialogue_table : public testing::TestWithParam<ssa_case> {};

TEST_P(ssa_dialogue_table, extracts_the_text) {
  // Two optionals are compared, so an empty text and a missing text do not pass for each other.
  EXPECT_EQ(ssa_dialogue_text(GetParam().packet), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(packets, ssa_dialogue_table, testing::ValuesIn(dialogue_cases()),
                         [](const testing::TestParamInfo<ssa_case> &info) {
                           // gtest takes this as part of the test name: it has to be unique within
                           // the table and may hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// The form without the two times and without the "Dialogue:" prefix. The text starts after the
// eighth comma here: "1,0,Default,,0,0,0" has six and so gives nothing. The handling of escapes
// and braces matches the other form.
std::vector<ssa_case> field_form_cases() {
  return {
      {"overrides_and_line_break", "0,0,Default,,0,0,0,,{\\i1}Hello\\Nworld", "Hello\nworld"},
      {"hard_space_and_escape", "3,0,Default,,0,0,0,,a\\hb\\qc", "a bc"},
      {"commas_in_text", "1,0,Default,Bob,0,0,0,,x, y", "x, y"},
      {"unmatched_brace", "1,0,Default,,0,0,0,,x}y", "x"},
      {"trailing_line_end", "1,0,Default,,0,0,0,,x\r\n", "x"},
      {"too_few_commas", "1,0,Default,,0,0,0", std::nullopt},
      {"no_commas", "hello", std::nullopt},
  };
}

class ass_field_table : public testing::TestWithParam<ssa_case> {};

TEST_P(ass_field_table, extracts_the_text) {
  EXPECT_EQ(ass_event_text(GetParam().packet), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(packets, ass_field_table, testing::ValuesIn(field_form_cases()),
                         [](const testing::TestParamInfo<ssa_case> &info) {
                           return std::string(info.param.name);
                         });

// The result is end minus start: 4.00 - 1.50 = 2.5. The third line stops right after the end time,
// so the duration needs the first three commas but none of the fields behind them.
TEST(ssa_duration, from_the_first_dialogue_line) {
  EXPECT_FLOAT_EQ(ssa_duration("Dialogue: 0,0:00:01.50,0:00:04.00,Default,,0,0,0,,x"), 2.5f);
  EXPECT_FLOAT_EQ(ssa_duration("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x"), 1.0f);
  EXPECT_FLOAT_EQ(ssa_duration("Dialogue: 0,1:00:00.00,1:01:00.00,"), 60.0f);
}

// Two seconds is the fallback when the time fields cannot be separated. The second line has a
// start time but just one comma, so it falls back as well.
TEST(ssa_duration, without_commas_is_two_seconds) {
  EXPECT_FLOAT_EQ(ssa_duration("Dialogue: nothing"), 2.0f);
  EXPECT_FLOAT_EQ(ssa_duration("Dialogue: 0,0:00:01.00"), 2.0f);
  EXPECT_FLOAT_EQ(ssa_duration(""), 2.0f);
}

// 1:02:03.04 is 3600 + 120 + 3 + 0.04 = 3723.04. A time without its hundredths counts as
// unreadable and gives 0, not 1. An hour count beyond the int range stops at 2147483647 instead of
// wrapping round.
TEST(ssa_time, reads_hours_minutes_seconds_hundredths) {
  EXPECT_FLOAT_EQ(ssa_time("0:00:01.50"), 1.5f);
  EXPECT_FLOAT_EQ(ssa_time("1:02:03.04"), 3723.04f);
  EXPECT_FLOAT_EQ(ssa_time("0:00:01"), 0.0f);
  EXPECT_FLOAT_EQ(ssa_time("x"), 0.0f);
  EXPECT_FLOAT_EQ(ssa_time("99999999999:0:0.0"), 2147483647.0f * 3600.0f);
}

// The first two bytes are a big-endian length: 0, 3 means three bytes of text, and what follows
// them is ignored. A length larger than the packet is cut to what is there. A zero length, a bare
// header or less than a header gives no text at all.
TEST(timed_text, length_rules) {
  const unsigned char ten[] = {0, 3, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(timed_text(ten, sizeof ten), std::optional<std::string_view>("abc"));
  const unsigned char longer[] = {0x01, 0x00, 'x', 'y'};  // says 256, holds 2
  EXPECT_EQ(timed_text(longer, sizeof longer), std::optional<std::string_view>("xy"));
  const unsigned char zero[] = {0, 0, 'x'};
  EXPECT_EQ(timed_text(zero, sizeof zero), std::nullopt);
  const unsigned char one[] = {0};
  EXPECT_EQ(timed_text(one, sizeof one), std::nullopt);
  EXPECT_EQ(timed_text(nullptr, 0), std::nullopt);
  const unsigned char header_only[] = {0, 5};
  EXPECT_EQ(timed_text(header_only, sizeof header_only), std::nullopt);
}

// Sources 0 and 2 both name stream 2, so one call has to fill both and leave source 1 alone. The
// numbers passed are start and duration, while the event keeps start and end: 1.5 + 2.0 = 3.5.
TEST(store_stream_event, strips_trailing_line_feeds_and_stores_in_every_source_of_the_stream) {
  std::vector<subtitle_source> table(3);
  table[0].stream_index = 2;
  table[1].stream_index = 4;
  table[2].stream_index = 2;
  EXPECT_EQ(store_stream_event(table, 2, 1.5f, 2.0f, "Hi\n\n", nullptr), 0);
  for (size_t i : {0u, 2u}) {
    ASSERT_EQ(table[i].events.size(), 1u);
    EXPECT_EQ(table[i].events[0].text, "Hi");
    EXPECT_EQ(table[i].events[0].text.size(), 2u);
    EXPECT_DOUBLE_EQ(table[i].events[0].t0, 1.5);
    EXPECT_DOUBLE_EQ(table[i].events[0].t1, 3.5);
  }
  EXPECT_TRUE(table[1].events.empty());
}

// Invalid text is skipped with a warning but is no failure: the call still returns 0. The warning
// comes again for the second text, unlike for subtitle files, which report once per file. The byte
// 0xFF never occurs in UTF-8.
TEST(store_stream_event, invalid_text_is_reported_every_time) {
  std::vector<subtitle_source> table(1);
  table[0].stream_index = 1;
  const std::string err = stderr_of([&] {
    EXPECT_EQ(store_stream_event(table, 1, 0.0f, 1.0f, "a\xFF", nullptr), 0);
    EXPECT_EQ(store_stream_event(table, 1, 1.0f, 1.0f, "b\xFF", nullptr), 0);
  });
  EXPECT_TRUE(table[0].events.empty());
  EXPECT_EQ(err, "WARNING - stream 1: subtitle a\xFF is not valid UTF-8\n"
                 "WARNING - stream 1: subtitle b\xFF is not valid UTF-8\n");
}

TEST(store_stream_event, end_is_added_in_single_precision) {
  std::vector<subtitle_source> table(1);
  table[0].stream_index = 0;
  EXPECT_EQ(store_stream_event(table, 0, 0.1f, 0.2f, "x", nullptr), 0);
  // Compared exactly on purpose. The float sum widens to about 0.30000001192, while adding the
  // same two floats as doubles gives about 0.30000000447, so a change of precision in the store
  // shows up here.
  EXPECT_EQ(table[0].events[0].t1, static_cast<double>(0.1f + 0.2f));
}

// A null language becomes an empty string and a null category becomes "SUB". The second category
// has 19 characters and is cut to 15. A stream source has no file name.
TEST(add_subtitle_stream, defaults_and_cut_tags) {
  std::vector<subtitle_source> sources;
  add_subtitle_stream(sources, 2, nullptr, nullptr);
  add_subtitle_stream(sources, 5, "de", "0123456789abcdefXYZ");
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].stream_index, 2);
  EXPECT_EQ(sources[0].language, "");
  EXPECT_EQ(sources[0].category, "SUB");
  EXPECT_EQ(sources[0].filename, nullptr);
  EXPECT_EQ(sources[1].language, "de");
  EXPECT_EQ(sources[1].category, "0123456789abcde");
}

// A stream of an in-memory container, for feeding packets to the handler.
class subtitle_packets : public testing::Test {
protected:
  // Builds the smallest container that can own a stream. The stream is the first one, so its index
  // is 0, and the source added for it is the one that events() reads.
  void SetUp() override {
    context_.reset(avformat_alloc_context());
    ASSERT_TRUE(context_);
    stream_ = avformat_new_stream(context_.get(), nullptr);
    ASSERT_TRUE(stream_);
    // With a time base of 1/1000 the timestamps passed to feed are plain milliseconds: 1500 is 1.5
    // s.
    stream_->time_base = AVRational{1, 1000};
    stream_->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    add_subtitle_stream(tracks_.sources, stream_->index, "en", nullptr);
  }

  // Sends one packet through the handler. The codec is set on each call, so one stream can stand
  // for several formats within a test. The data may contain zero bytes, since its size comes from
  // the string and not from a terminator.
  void feed(AVCodecID codec, const std::string &data, int64_t pts_ms, int64_t duration_ms) {
    stream_->codecpar->codec_id = codec;
    packet_ptr packet(av_packet_alloc());
    // A failed ASSERT leaves feed but not the test that called it; gtest also requires the
    // function to return void for this.
    ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(data.size())), 0);
    std::copy(data.begin(), data.end(), packet->data);
    packet->pts = pts_ms;
    packet->duration = duration_ms;
    packet->stream_index = stream_->index;
    handle_subtitle_packet(tracks_, plan_, stream_, packet.get(), nullptr);
  }

  const std::vector<subtitle_event> &events() const { return tracks_.sources[0].events; }

  struct format_freer {
    // Freeing the context frees its streams too, so stream_ must not be released separately.
    void operator()(AVFormatContext *c) const { avformat_free_context(c); }
  };
  std::unique_ptr<AVFormatContext, format_freer> context_;
  // Borrowed from context_ and valid as long as that lives.
  AVStream *stream_ = nullptr;
  subtitle_tracks tracks_;
  conversion_plan plan_;
};

// 1500 ms plus 2000 ms ends at 3.5 s. The two trailing line feeds are gone from the stored text.
TEST_F(subtitle_packets, plain_text_with_packet_duration) {
  feed(AV_CODEC_ID_SUBRIP, "Hi\n\n", 1500, 2000);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].text, "Hi");
  EXPECT_DOUBLE_EQ(events()[0].t0, 1.5);
  EXPECT_DOUBLE_EQ(events()[0].t1, 3.5);
}

// A duration of 0 counts as unknown and is replaced by two seconds: 1.0 + 2.0 = 3.0.
TEST_F(subtitle_packets, no_duration_means_two_seconds) {
  feed(AV_CODEC_ID_TEXT, "x", 1000, 0);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_DOUBLE_EQ(events()[0].t1, 3.0);
}

// The event runs from 9.5 to 11.5. Moved back by the start time of 10 it would be -0.5 to 1.5, and
// the negative start is raised to 0 while the end stays.
TEST_F(subtitle_packets, event_before_the_start_time_is_cut_to_begin_at_it) {
  plan_.options.start_time = 10.0;
  feed(AV_CODEC_ID_SUBRIP, "cut", 9500, 2000);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_DOUBLE_EQ(events()[0].t0, 0.0);
  EXPECT_FLOAT_EQ(static_cast<float>(events()[0].t1), 1.5f);
}

// The first event ends at 9.9, before the start time of 10, and leaves nothing behind. The second
// begins at 10.25 and moves to 0.25.
TEST_F(subtitle_packets, event_over_before_the_start_time_is_dropped) {
  plan_.options.start_time = 10.0;
  feed(AV_CODEC_ID_SUBRIP, "gone", 9500, 400);
  feed(AV_CODEC_ID_SUBRIP, "kept", 10250, 400);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].text, "kept");
  EXPECT_FLOAT_EQ(static_cast<float>(events()[0].t0), 0.25f);
}

// The packet claims 5000 ms, the script line one second. Both agree on the start, so the end tells
// which duration was used: 2.0 for the line, 6.0 for the packet.
TEST_F(subtitle_packets, ssa_dialogue_form_takes_its_own_duration) {
  feed(AV_CODEC_ID_SSA, "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}Hello\\Nworld", 1000,
       5000);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].text, "Hello\nworld");
  EXPECT_DOUBLE_EQ(events()[0].t1, 2.0);
}

// This form carries no times of its own, so the packet's 1500 ms count: 1.0 + 1.5 = 2.5.
TEST_F(subtitle_packets, ass_field_form_keeps_the_packet_duration) {
  feed(AV_CODEC_ID_ASS, "0,0,Default,,0,0,0,,{\\i1}Hello\\Nworld", 1000, 1500);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].text, "Hello\nworld");
  EXPECT_DOUBLE_EQ(events()[0].t1, 2.5);
}

// When neither SSA form yields a text, the packet is taken as plain text rather than dropped.
TEST_F(subtitle_packets, ssa_without_dialogue_text_uses_the_packet_bytes) {
  feed(AV_CODEC_ID_ASS, "no commas here", 0, 1000);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].text, "no commas here");
}

// Of the three packets the first alone gives an event; a stated length of zero and a cut header
// store nothing.
TEST_F(subtitle_packets, timed_text_stated_length) {
  // The literal is split because the hex escape would otherwise swallow the letters after it. The
  // length is given because the zero byte would end a C string.
  feed(AV_CODEC_ID_MOV_TEXT, std::string("\x00\x03" "abcdefgh", 10), 0, 1000);
  feed(AV_CODEC_ID_MOV_TEXT, std::string("\x00\x00", 2), 1000, 1000);
  feed(AV_CODEC_ID_MOV_TEXT, std::string("\x00", 1), 2000, 1000);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].text, "abc");
}

TEST_F(subtitle_packets, packet_without_timestamp_is_dropped) {
  feed(AV_CODEC_ID_SUBRIP, "x", AV_NOPTS_VALUE, 1000);
  EXPECT_TRUE(events().empty());
}

TEST_F(subtitle_packets, nosubtitles_ignores_packets) {
  plan_.options.disable_subtitles = 1;
  feed(AV_CODEC_ID_SUBRIP, "x", 0, 1000);
  EXPECT_TRUE(events().empty());
}

TEST_F(subtitle_packets, unsupported_codec_carries_no_text) {
  feed(AV_CODEC_ID_DVD_SUBTITLE, "x", 0, 1000);
  EXPECT_TRUE(events().empty());
}

// Tags, override blocks and carriage returns go, the inner line feed stays and the trailing one is
// stripped. The second packet checks the same line ending in the ASS field form.
TEST_F(subtitle_packets, subrip_markup_and_carriage_returns_are_dropped) {
  feed(AV_CODEC_ID_SUBRIP, "<i>Hi</i> {\\an8}<font color=\"red\">there</font>\r\nnext\r\n", 0, 1000);
  feed(AV_CODEC_ID_ASS, "0,0,Default,,0,0,0,,{\\i1}a\\Nb\r\n", 1000, 1000);
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[0].text, "Hi there\nnext");
  EXPECT_EQ(events()[1].text, "a\nb");
}

// Tags have to go before entities are decoded: "&lt;b&gt;" must survive as the text "<b>", which a
// later removal of tags would delete. Braces are ordinary text in WebVTT, so {you} stays.
TEST_F(subtitle_packets, webvtt_goes_through_its_decoder) {
  feed(AV_CODEC_ID_WEBVTT, "<v Bob><i>Hi</i></v> &amp; <c.x>{you}</c>\n<00:00:01.000>&lt;b&gt;", 500, 1000);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].text, "Hi & {you}\n<b>");
  EXPECT_DOUBLE_EQ(events()[0].t0, 0.5);
  EXPECT_DOUBLE_EQ(events()[0].t1, 1.5);
}

// Both formats use | as a line break. {y:i} and the leading slash mark italics and leave no trace
// in the text.
TEST_F(subtitle_packets, other_text_codecs_go_through_their_decoders) {
  feed(AV_CODEC_ID_MICRODVD, "{y:i}Hello|world", 0, 1000);
  feed(AV_CODEC_ID_MPL2, "/slanted|plain", 1000, 1000);
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[0].text, "Hello\nworld");
  EXPECT_EQ(events()[1].text, "slanted\nplain");
}

TEST_F(subtitle_packets, invalid_utf8_from_a_decoder_is_reported_and_skipped) {
  std::string err = stderr_of([&] { feed(AV_CODEC_ID_WEBVTT, "caf\xE9", 0, 1000); });
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(err, "WARNING - stream 0: subtitle caf\xE9 is not valid UTF-8\n");
}

// Pending events are kept sorted by start, but insertion never goes in front of the cursor. "too
// late" starts before "first" and still lands behind it.
TEST_F(subtitle_packets, a_late_packet_goes_before_later_pending_events) {
  feed(AV_CODEC_ID_SUBRIP, "first", 1000, 500);
  // An insertion at index 0 would push "first" to index 1, where the cursor stands, and it would
  // be handed over a second time.
  tracks_.sources[0].cursor = 1;  // handed over
  feed(AV_CODEC_ID_SUBRIP, "third", 3000, 500);
  feed(AV_CODEC_ID_SUBRIP, "fourth", 3000, 500);
  feed(AV_CODEC_ID_SUBRIP, "second", 2000, 500);
  feed(AV_CODEC_ID_SUBRIP, "too late", 500, 500);
  std::vector<std::string> texts;
  for (const subtitle_event &event : events()) texts.push_back(event.text);
  // Handed events stay where they are; equal starts keep their order.
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "too late", "second", "third", "fourth"}));
}

// Codecs whose packets are pictures, and some others such as TTML and teletext, are not accepted
// as text. The second function separates codecs whose packets are read directly, like SubRip, from
// those that go through a decoder, like WebVTT.
TEST(text_subtitle_codecs, text_codecs_with_a_decoder_and_no_bitmaps) {
  for (AVCodecID id : {AV_CODEC_ID_SUBRIP, AV_CODEC_ID_TEXT, AV_CODEC_ID_ASS, AV_CODEC_ID_SSA,
                       AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT, AV_CODEC_ID_MICRODVD,
                       AV_CODEC_ID_SAMI, AV_CODEC_ID_REALTEXT, AV_CODEC_ID_SUBVIEWER,
                       AV_CODEC_ID_SUBVIEWER1, AV_CODEC_ID_MPL2, AV_CODEC_ID_VPLAYER,
                       AV_CODEC_ID_PJS, AV_CODEC_ID_JACOSUB, AV_CODEC_ID_STL})
    EXPECT_TRUE(is_text_subtitle_codec(id)) << avcodec_get_name(id);
  for (AVCodecID id : {AV_CODEC_ID_DVD_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE,
                       AV_CODEC_ID_DVB_SUBTITLE, AV_CODEC_ID_DVB_TELETEXT, AV_CODEC_ID_XSUB,
                       AV_CODEC_ID_TTML, AV_CODEC_ID_EIA_608, AV_CODEC_ID_H264, AV_CODEC_ID_NONE})
    EXPECT_FALSE(is_text_subtitle_codec(id)) << avcodec_get_name(id);
  EXPECT_FALSE(needs_subtitle_decoder(AV_CODEC_ID_SUBRIP));
  EXPECT_TRUE(needs_subtitle_decoder(AV_CODEC_ID_WEBVTT));
}

}  // namespace
