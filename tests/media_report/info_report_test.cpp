// The --info report writer on input contexts built in memory: exact layout,
// number formats and the edge cases of the stream lists.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/json.h"
#include "json_validate.h"
#include "media_report/media_report.h"
#include "metadata_fixture.h"
#include "test_env.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace {

// The writer prints to a FILE, so this gives it a temporary one and reads the text back. A null
// context asks for the bad-file object.
std::string report_text(const AVFormatContext *context, const char *path) {
  FILE *f = std::tmpfile();
  print_info_report(f, context, path);
  // C requires a flush or a repositioning between writing and reading the same stream; the rewind
  // also goes back to the start.
  std::fflush(f);
  std::rewind(f);
  std::string text;
  // Read in blocks and appended by length, so a zero byte in the output would not cut the text
  // short.
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// Owns an input context with no file behind it. Streams are numbered from 0 in the order they are
// added, and those numbers are the "id" values expected in the reports. The returned stream
// pointers belong to the context and end with it.
struct context_owner {
  AVFormatContext *c = avformat_alloc_context();
  // Marks the duration as unknown until a test sets one.
  context_owner() { c->duration = AV_NOPTS_VALUE; }
  ~context_owner() { avformat_free_context(c); }
  // A Theora stream at 25 frames a second with no aspect ratio or bit rate set, so a key for
  // either appears only after a test fills it in.
  AVStream *video(int w, int h, AVRational time_base) {
    AVStream *s = avformat_new_stream(c, nullptr);
    s->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    s->codecpar->codec_id = AV_CODEC_ID_THEORA;
    s->codecpar->format = AV_PIX_FMT_YUV420P;
    s->codecpar->width = w;
    s->codecpar->height = h;
    s->time_base = time_base;
    // With the time base 1/25 used in most tests, this and the time base describe the same rate.
    s->r_frame_rate = AVRational{25, 1};
    return s;
  }
  AVStream *audio(AVCodecID id, int rate, int channels) {
    AVStream *s = avformat_new_stream(c, nullptr);
    s->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    s->codecpar->codec_id = id;
    s->codecpar->sample_rate = rate;
    // Fills in the usual layout for the channel count, the one the report does not name. Tests for
    // other layouts replace it.
    av_channel_layout_default(&s->codecpar->ch_layout, channels);
    return s;
  }
  // Start and end count in units of time_base: 2500 at 1/1000 is 2.5 seconds.
  void chapter(AVRational time_base, int64_t start, int64_t end, const char *title) {
    add_chapter(*c, time_base, start, end, title);
  }
};

// A display matrix that turns the stored picture clockwise by the angle for display.
void turn(AVStream *stream, double clockwise) {
  // The matrix is nine 32-bit values, stored as side data that belongs to the stream.
  auto *matrix = reinterpret_cast<int32_t *>(
      av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
  // Leaves this helper only, not the test that called it; the fatal macro is also why the helper
  // returns void.
  ASSERT_NE(matrix, nullptr);
  av_display_rotation_set(matrix, clockwise);
}

// The path does not exist, so there is no hash key and the size is 0.
TEST(InfoReport, BadFileObject) {
  std::string text = report_text(nullptr, "/no/such/clip.avi");
  EXPECT_EQ(text,
            "{\n"
            "  \"code\": \"badfile\",\n"
            "  \"error\": \"file does not exist or has unknown format.\",\n"
            "  \"path\": \"/no/such/clip.avi\",\n"
            "  \"size\": 0\n"
            "}\n");
  EXPECT_TRUE(is_valid_json(text));
}

TEST(InfoReport, BadFileOfAnExistingFileHasItsHashAndSize) {
  std::string path = test_dir() + "/junk.bin";
  // The hash adds the file size to the file's 64-bit words. Sixteen zero bytes add nothing, so the
  // size alone remains: 16, or 10 in hexadecimal.
  write_file(path, std::string(16, '\0'));
  EXPECT_EQ(report_text(nullptr, path.c_str()),
            "{\n"
            "  \"code\": \"badfile\",\n"
            "  \"error\": \"file does not exist or has unknown format.\",\n"
            "  \"oshash\": \"0000000000000010\",\n"
            "  \"path\": \"" + path + "\",\n"
            "  \"size\": 16\n"
            "}\n");
}

// Compares the whole report, so an added, missing or moved key fails here. The input has one
// video, two audio and one subtitle stream plus tags.
TEST(InfoReport, FullLayout) {
  context_owner in;
  // libavformat counts the duration in microseconds: 3723500000 / 1000000 = 3723.5.
  in.c->duration = 3723500000;  // 3723.5 s
  in.c->bit_rate = 1411200;
  AVStream *v = in.video(320, 240, AVRational{1, 25});
  v->codecpar->sample_aspect_ratio = AVRational{1, 1};
  v->codecpar->bit_rate = 500000;
  AVStream *a = in.audio(AV_CODEC_ID_PCM_S16LE, 44100, 2);
  // If this value were used the report would say 0.001000. The expected 1411.199951 comes from
  // 44100 x 2 x 16 bits.
  a->codecpar->bit_rate = 1;  // ignored: PCM's rate follows from the format
  // A compressed codec has no rate that follows from its format, so the stream's own value is
  // reported, divided by 1000.
  in.audio(AV_CODEC_ID_VORBIS, 48000, 1)->codecpar->bit_rate = 64000;
  AVStream *sub = avformat_new_stream(in.c, nullptr);
  // The codec id is left unset, which is reported as "none" and not convertible.
  sub->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
  av_dict_set(&in.c->metadata, "title", "A \"film\"\\cut\n\tTwo", 0);
  // Stands between two filled tags to show that an empty value is skipped without leaving a stray
  // comma.
  av_dict_set(&in.c->metadata, "empty", "", 0);
  av_dict_set(&in.c->metadata, "Artist", "Me", 0);
  std::string text = report_text(in.c, "/no/such/file");
  EXPECT_EQ(text,
            "{\n"
            "  \"duration\": 3723.500000,\n"
            "  \"bitrate\": 1411.199951,\n"
            "  \"video\": [{\n"
            "      \"codec\": \"theora\",\n"
            "      \"pixel_format\": \"yuv420p\",\n"
            "      \"width\": 320,\n"
            "      \"height\": 240,\n"
            "      \"pixel_aspect_ratio\": \"1:1\",\n"
            "      \"display_aspect_ratio\": \"4:3\",\n"
            "      \"bitrate\": 500.000000,\n"
            "      \"framerate\": \"25:1\",\n"
            "      \"id\": 0\n"
            "  }],\n"
            "  \"audio\": [{\n"
            "      \"codec\": \"pcm_s16le\",\n"
            "      \"samplerate\": 44100,\n"
            "      \"channels\": 2,\n"
            "      \"bitrate\": 1411.199951,\n"
            "      \"id\": 1\n"
            "  }, {\n"
            "      \"codec\": \"vorbis\",\n"
            "      \"samplerate\": 48000,\n"
            "      \"channels\": 1,\n"
            "      \"bitrate\": 64.000000,\n"
            "      \"id\": 2\n"
            "  }],\n"
            "  \"subtitles\": [{\n"
            "      \"codec\": \"none\",\n"
            "      \"convertible\": false,\n"
            "      \"id\": 3\n"
            "  }],\n"
            "  \"metadata\": {\n"
            "    \"title\": \"A \\\"film\\\"\\\\cut\\n\\tTwo\"\n"
            "    ,\"Artist\": \"Me\"\n"
            "  },\n"
            "  \"path\": \"/no/such/file\",\n"
            "  \"size\": 0\n"
            "}\n");
  std::string error;
  EXPECT_TRUE(is_valid_json(text, &error)) << error;
}

TEST(InfoReport, SubtitleStreamsWithCodecLanguageAndWhetherConvertible) {
  context_owner in;
  // Takes id 0, so the subtitle streams begin at 1: ids count all streams of the input, not those
  // of one list.
  in.video(64, 48, AVRational{1, 25});
  // Three text formats and one made of pictures (PGS), which is the one reported as not
  // convertible. A null language stands for a stream without the tag.
  const struct {
    AVCodecID codec;
    const char *language;
  } streams[] = {{AV_CODEC_ID_SUBRIP, "eng"},
                 {AV_CODEC_ID_WEBVTT, "spa"},
                 {AV_CODEC_ID_HDMV_PGS_SUBTITLE, nullptr},
                 {AV_CODEC_ID_ASS, nullptr}};
  for (const auto &stream : streams) {
    AVStream *s = avformat_new_stream(in.c, nullptr);
    s->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    s->codecpar->codec_id = stream.codec;
    // Without this entry the report has no "language" key at all, as the third and fourth objects
    // show.
    if (stream.language) av_dict_set(&s->metadata, "language", stream.language, 0);
  }
  const std::string text = report_text(in.c, "x");
  EXPECT_NE(text.find("  \"subtitles\": [{\n"
                      "      \"codec\": \"subrip\",\n"
                      "      \"language\": \"eng\",\n"
                      "      \"convertible\": true,\n"
                      "      \"id\": 1\n"
                      "  }, {\n"
                      "      \"codec\": \"webvtt\",\n"
                      "      \"language\": \"spa\",\n"
                      "      \"convertible\": true,\n"
                      "      \"id\": 2\n"
                      "  }, {\n"
                      "      \"codec\": \"hdmv_pgs_subtitle\",\n"
                      "      \"convertible\": false,\n"
                      "      \"id\": 3\n"
                      "  }, {\n"
                      "      \"codec\": \"ass\",\n"
                      "      \"convertible\": true,\n"
                      "      \"id\": 4\n"
                      "  }],\n"
                      "  \"path\": \"x\",\n"),
            std::string::npos)
      << text;
  std::string error;
  EXPECT_TRUE(is_valid_json(text, &error)) << error;
}

TEST(InfoReport, UnknownDurationNoBitrateEmptyLists) {
  context_owner in;
  av_dict_set(&in.c->metadata, "encoder", "", 0);  // only empty values: no metadata object
  // An unknown duration is printed as -1, while an unset bit rate is left out. The video and audio
  // lists stay as [] but the subtitle list and the metadata object vanish when they have no
  // content.
  EXPECT_EQ(report_text(in.c, "x"),
            "{\n"
            "  \"duration\": -1.000000,\n"
            "  \"video\": [],\n"
            "  \"audio\": [],\n"
            "  \"path\": \"x\",\n"
            "  \"size\": 0\n"
            "}\n");
}

TEST(InfoReport, StreamAspectAndFrameRateRules) {
  context_owner in;
  // The stream's own aspect differs from the decoder's: both pairs appear.
  AVStream *v = in.video(720, 576, AVRational{1, 90000});  // time base too fine: real rate
  // 720 x 16/15 = 768, and 768:576 is 4:3.
  v->codecpar->sample_aspect_ratio = AVRational{16, 15};
  // 720 x 64/45 = 1024, and 1024:576 is 16:9.
  v->sample_aspect_ratio = AVRational{64, 45};
  // This is the rate to be reported; the time base taken as a rate would give 90000:1.
  v->r_frame_rate = AVRational{30000, 1001};
  std::string text = report_text(in.c, "x");
  // The decoder's pair comes first and the stream's own second, under the same two key names.
  EXPECT_NE(text.find("      \"pixel_aspect_ratio\": \"16:15\",\n"
                      "      \"display_aspect_ratio\": \"4:3\",\n"
                      "      \"pixel_aspect_ratio\": \"64:45\",\n"
                      "      \"display_aspect_ratio\": \"16:9\",\n"
                      "      \"framerate\": \"30000:1001\",\n"
                      "      \"id\": 0\n"),
            std::string::npos)
      << text;
}

TEST(InfoReport, UnsetPixelFormatAndZeroWidthAreLeftOut) {
  context_owner in;
  // A zero width removes the size and both aspect keys, which also avoids deriving an aspect ratio
  // from nothing.
  AVStream *v = in.video(0, 0, AVRational{1, 25});
  v->codecpar->format = -1;
  v->codecpar->codec_id = AV_CODEC_ID_NONE;
  v->codecpar->codec_tag = 0;
  std::string text = report_text(in.c, "x");
  // The frame rate directly follows the codec, proving that no key in between was written.
  EXPECT_NE(text.find("  \"video\": [{\n"
                      "      \"codec\": \"mu-law\",\n"
                      "      \"framerate\": \"25:1\",\n"
                      "      \"id\": 0\n"
                      "  }],\n"),
            std::string::npos)
      << text;
}

// Once an input has programs, the report lists their streams instead of the input's. Stream 0 is
// therefore missing and stream 1, shared by both programs, is listed twice.
TEST(InfoReport, ProgramsDecideTheCandidates) {
  context_owner in;
  in.audio(AV_CODEC_ID_VORBIS, 44100, 2);  // 0: in no program
  in.audio(AV_CODEC_ID_VORBIS, 22050, 1);  // 1: in both programs
  in.video(64, 48, AVRational{1, 25});      // 2
  AVProgram *p1 = av_new_program(in.c, 1);
  AVProgram *p2 = av_new_program(in.c, 2);
  ASSERT_TRUE(p1 && p2);
  // The arguments are the program's id, then the stream's index: program 1 gets streams 2 and 1,
  // program 2 gets stream 1.
  av_program_add_stream_index(in.c, 1, 2);
  av_program_add_stream_index(in.c, 1, 1);
  av_program_add_stream_index(in.c, 2, 1);
  std::string text = report_text(in.c, "x");
  size_t first = text.find("\"id\": 1");
  // Fatal because the next search starts at first + 1, and npos + 1 would wrap to 0.
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("\"id\": 1", first + 1), std::string::npos) << "listed by two programs";
  EXPECT_EQ(text.find("\"id\": 0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"id\": 2"), std::string::npos) << text;
  EXPECT_TRUE(is_valid_json(text));
}

// Stops below 0x80, since a single higher byte is not valid UTF-8 by itself.
TEST(InfoReport, EveryAsciiByteEscapesToAValidJsonString) {
  for (int c = 0; c < 0x80; ++c) {
    // Built from a count and a character, so the zero byte is kept as a string of length one.
    std::string value(1, static_cast<char>(c));
    std::string text = "\"" + json_escape(value) + "\"";
    EXPECT_TRUE(is_valid_json(text)) << "byte " << c << ": " << text;
  }
}

TEST(InfoReport, ControlCharactersInPathsAndKeysStayValidJson) {
  context_owner in;
  // The key needs escaping as much as the value, and here both do.
  av_dict_set(&in.c->metadata, "we\"ird", "bell\x07", 0);
  std::string text = report_text(in.c, "a\\b\"c\x01.avi");
  EXPECT_NE(text.find("\"path\": \"a\\\\b\\\"c\\u0001.avi\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"we\\\"ird\": \"bell\\u0007\""), std::string::npos) << text;
  std::string error;
  EXPECT_TRUE(is_valid_json(text, &error)) << error << "\n" << text;
}

// The keys that came later stand after "id", each only where it tells
// something: a language (not "und"), a quarter turn, an interlaced field
// order, a channel layout other than the usual one of its channel count.
TEST(InfoReport, LaterStreamKeysAfterTheId) {
  // Five streams, ids 0 to 4: the first of each kind has something to tell, and the other three
  // have values that must stay unsaid.
  context_owner in;
  AVStream *v = in.video(64, 48, AVRational{1, 25});
  av_dict_set(&v->metadata, "language", "und", 0);
  turn(v, 90);
  v->codecpar->field_order = AV_FIELD_TB;
  AVStream *a = in.audio(AV_CODEC_ID_VORBIS, 48000, 6);
  // Releases whatever the default layout holds before it is overwritten by plain assignment.
  av_channel_layout_uninit(&a->codecpar->ch_layout);
  a->codecpar->ch_layout = AV_CHANNEL_LAYOUT_5POINT1;  // the side layout: not the usual "5.1"
  av_dict_set(&a->metadata, "language", "fra", 0);
  AVStream *plain_video = in.video(64, 48, AVRational{1, 25});
  plain_video->codecpar->field_order = AV_FIELD_PROGRESSIVE;
  turn(plain_video, 45);  // no quarter turn: not applied, not said
  AVStream *plain_audio = in.audio(AV_CODEC_ID_VORBIS, 48000, 6);  // the usual 6-channel layout
  // An empty tag counts as no language, like "und" on the first video stream.
  av_dict_set(&plain_audio->metadata, "language", "", 0);
  AVStream *counted = in.audio(AV_CODEC_ID_VORBIS, 48000, 3);
  av_channel_layout_uninit(&counted->codecpar->ch_layout);
  // With no order known there is no layout to name, so the channel count alone is reported.
  counted->codecpar->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;  // a count only
  counted->codecpar->ch_layout.nb_channels = 3;
  const std::string text = report_text(in.c, "x");
  // Runs on into the next video object, proving that "language" was not written for "und".
  EXPECT_NE(text.find("      \"framerate\": \"25:1\",\n"
                      "      \"id\": 0,\n"
                      "      \"rotation\": 90,\n"
                      "      \"field_order\": \"tb\"\n"
                      "  }, {\n"
                      "      \"codec\": \"theora\",\n"),
            std::string::npos)
      << text;
  // The list closes right after the id, so the 45 degree turn and the progressive order left no
  // key.
  EXPECT_NE(text.find("      \"framerate\": \"25:1\",\n"
                      "      \"id\": 2\n"
                      "  }],\n"),
            std::string::npos)
      << text;
  // Covers the three audio objects in one string: the first with both later keys, the other two
  // ending at the id.
  EXPECT_NE(text.find("      \"channels\": 6,\n"
                      "      \"id\": 1,\n"
                      "      \"language\": \"fra\",\n"
                      "      \"channel_layout\": \"5.1(side)\"\n"
                      "  }, {\n"
                      "      \"codec\": \"vorbis\",\n"
                      "      \"samplerate\": 48000,\n"
                      "      \"channels\": 6,\n"
                      "      \"id\": 3\n"
                      "  }, {\n"
                      "      \"codec\": \"vorbis\",\n"
                      "      \"samplerate\": 48000,\n"
                      "      \"channels\": 3,\n"
                      "      \"id\": 4\n"
                      "  }],\n"),
            std::string::npos)
      << text;
  std::string error;
  EXPECT_TRUE(is_valid_json(text, &error)) << error << "\n" << text;
}

// A layout of 24 channels in an order of its own: its whole description.
TEST(InfoReport, LongChannelLayoutIsDescribedWhole) {
  context_owner in;
  AVStream *a = in.audio(AV_CODEC_ID_PCM_S16LE, 48000, 24);
  av_channel_layout_uninit(&a->codecpar->ch_layout);
  AVChannelLayout &layout = a->codecpar->ch_layout;
  layout.order = AV_CHANNEL_ORDER_CUSTOM;
  layout.nb_channels = 24;
  // The layout owns this map and frees it along with the context, so it must come from libavutil's
  // allocator.
  layout.u.map = static_cast<AVChannelCustom *>(av_calloc(24, sizeof(AVChannelCustom)));
  ASSERT_NE(layout.u.map, nullptr);
  const AVChannel cycle[] = {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER,
                             AV_CHAN_LOW_FREQUENCY, AV_CHAN_BACK_LEFT, AV_CHAN_BACK_RIGHT};
  // The expected text is built beside the map from the same cycle: FL+FR+FC+LFE+BL+BR, four times
  // over.
  std::string described;
  for (int i = 0; i < 24; i++) {
    layout.u.map[i].id = cycle[i % 6];
    const char *names[] = {"FL", "FR", "FC", "LFE", "BL", "BR"};
    described += std::string(i ? "+" : "") + names[i % 6];
  }
  // Makes sure the case is long enough to matter: the names come to 75 characters, more than a
  // 64-byte buffer holds.
  ASSERT_GT(described.size(), 64u);
  const std::string text = report_text(in.c, "x");
  EXPECT_NE(text.find("      \"channel_layout\": \"24 channels (" + described + ")\"\n"),
            std::string::npos)
      << text;
}

// Negative turns are brought into the range of a full circle, so -90 is reported as 270. A turn of
// 0 and an unknown field order give no key.
TEST(InfoReport, EveryQuarterTurnAndFieldOrder) {
  const struct {
    double clockwise;
    AVFieldOrder order;
    const char *keys;
  } cases[] = {
      {180, AV_FIELD_TT, "      \"rotation\": 180,\n      \"field_order\": \"tt\"\n"},
      {270, AV_FIELD_BB, "      \"rotation\": 270,\n      \"field_order\": \"bb\"\n"},
      {-90, AV_FIELD_BT, "      \"rotation\": 270,\n      \"field_order\": \"bt\"\n"},
      {0, AV_FIELD_UNKNOWN, "      \"id\": 0\n"},
  };
  for (const auto &c : cases) {
    // A fresh context for each case keeps the stream at id 0 and free of the previous matrix.
    context_owner in;
    AVStream *v = in.video(64, 48, AVRational{1, 25});
    turn(v, c.clockwise);
    v->codecpar->field_order = c.order;
    const std::string text = report_text(in.c, "x");
    // The appended list end ties the keys to the end of the object, so a surplus key after them
    // fails.
    EXPECT_NE(text.find(std::string(c.keys) + "  }],\n"), std::string::npos) << text;
  }
}

// Chapters come last, after the size: start and end in seconds, the title
// when there is one; in time order whatever the input's order.
TEST(InfoReport, ChaptersAfterEveryOtherKey) {
  context_owner in;
  in.audio(AV_CODEC_ID_VORBIS, 44100, 2);
  // Added before the chapter that precedes it in time, so the report has to sort by start.
  in.chapter({1, 1000}, 2500, 7250, "Middle \"part\"");
  in.chapter({1, 1000}, 0, 2500, "Opening");
  // Another time base: 652500 / 90000 = 7.25 and 900000 / 90000 = 10. The start can be ordered
  // against the others only as a time, not as a raw number. Its null title leaves the key out.
  in.chapter({1, 90000}, 652500, 900000, nullptr);
  const std::string text = report_text(in.c, "x");
  // Compares from the path to the end of the text, so nothing may follow the chapters but the
  // closing brace.
  EXPECT_EQ(text.substr(text.find("  \"path\"")),
            "  \"path\": \"x\",\n"
            "  \"size\": 0,\n"
            "  \"chapters\": [{\n"
            "      \"start\": 0.000000,\n"
            "      \"end\": 2.500000,\n"
            "      \"title\": \"Opening\"\n"
            "  }, {\n"
            "      \"start\": 2.500000,\n"
            "      \"end\": 7.250000,\n"
            "      \"title\": \"Middle \\\"part\\\"\"\n"
            "  }, {\n"
            "      \"start\": 7.250000,\n"
            "      \"end\": 10.000000\n"
            "  }]\n"
            "}\n");
  std::string error;
  EXPECT_TRUE(is_valid_json(text, &error)) << error << "\n" << text;
}

}  // namespace
