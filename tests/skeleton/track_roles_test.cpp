// Role, Name, Language and Title of the tracks' bones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skeleton/track_roles.h"

namespace {

// Either disposition flag turns a text track from subtitle into caption, and both together give
// the same role. Video and audio keep their main role whatever the flags say.
TEST(TrackRoles, RoleByKindAndDisposition) {
  const stream_disposition none{};
  const stream_disposition deaf{true, false};
  const stream_disposition captions{false, true};
  EXPECT_EQ(skeleton_role(content_kind::video, none), "video/main");
  EXPECT_EQ(skeleton_role(content_kind::video, deaf), "video/main");
  EXPECT_EQ(skeleton_role(content_kind::audio, none), "audio/main");
  EXPECT_EQ(skeleton_role(content_kind::audio, captions), "audio/main");
  EXPECT_EQ(skeleton_role(content_kind::text, none), "text/subtitle");
  EXPECT_EQ(skeleton_role(content_kind::text, deaf), "text/caption");
  EXPECT_EQ(skeleton_role(content_kind::text, captions), "text/caption");
  EXPECT_EQ(skeleton_role(content_kind::text, {true, true}), "text/caption");
}

// Builds a track from the fields that names and headers depend on. The content type is not set
// here, so a test that looks at it must fill it in, and of the disposition only the
// hearing-impaired flag can be chosen.
skeleton_track track(content_kind kind, std::string language = "", bool deaf = false,
                     std::string title = "") {
  skeleton_track t;
  t.kind = kind;
  t.language = std::move(language);
  t.disposition.hearing_impaired = deaf;
  t.title = std::move(title);
  return t;
}

// Video and audio tracks are numbered from 1 within their kind, and the language of the audio
// track does not enter its name. Text tracks with a language use the bare tag first and add _2, _3
// from the second one on; those without a language are numbered from 1.
TEST(TrackRoles, NamesAreUniqueInTheFile) {
  const std::vector<skeleton_track> tracks{
      track(content_kind::video),          track(content_kind::audio, "fr"),
      track(content_kind::text, "en"),     track(content_kind::text, "en"),
      track(content_kind::text, "en", true), track(content_kind::text),
      track(content_kind::text, "pt-BR"),  track(content_kind::text),
      track(content_kind::text, "en"),     track(content_kind::video)};
  // Each base name has its own count. The captions_en track does not use up a number of
  // subtitles_en, so the last English subtitle track is _3 although four English text tracks exist
  // by then, and the tracks without a language in between do not disturb it either.
  const std::vector<std::string> expected{
      "video_1",   "audio_1",        "subtitles_en", "subtitles_en_2", "captions_en",
      "subtitles_1", "subtitles_pt-BR", "subtitles_2", "subtitles_en_3", "video_2"};
  EXPECT_EQ(skeleton_track_names(tracks), expected);
}

TEST(TrackRoles, NamesStayUniqueWhateverTheLanguageLooksLike) {
  // Not a language tag, but it must not take a counted name twice.
  const std::vector<skeleton_track> tracks{track(content_kind::text),
                                           track(content_kind::text, "1"),
                                           track(content_kind::text, "1")};
  // The language "1" would give subtitles_1, the name the track without a language already has.
  // Only the first name is fixed; for the other two the test asks that all three differ and leaves
  // open how that is reached.
  const std::vector<std::string> names = skeleton_track_names(tracks);
  EXPECT_EQ(names[0], "subtitles_1");
  EXPECT_NE(names[1], names[0]);
  EXPECT_NE(names[2], names[0]);
  EXPECT_NE(names[2], names[1]);
}

using header_list = std::vector<std::pair<std::string, std::string>>;

// Turns the headers into plain pairs, which compare with == and keep their order, so that a header
// in the wrong place fails just like a wrong value.
header_list pairs(const std::vector<message_header> &headers) {
  header_list out;
  for (const message_header &h : headers) out.emplace_back(h.name, h.value);
  return out;
}

TEST(TrackRoles, MessageHeadersInTheirOrder) {
  // The video and audio tracks get titles on purpose: the expected lists below have no Title for
  // them, which shows that the title is dropped for these kinds and not merely absent from the
  // input.
  std::vector<skeleton_track> tracks{track(content_kind::video, "", false, "Main picture"),
                                     track(content_kind::audio, "fr", false, "Version française"),
                                     track(content_kind::text, "en", false, "English"),
                                     track(content_kind::text, "en", true, "English SDH"),
                                     track(content_kind::text)};
  tracks[0].content_type = "video/theora";
  tracks[1].content_type = "audio/vorbis";
  for (size_t i = 2; i < tracks.size(); i++) tracks[i].content_type = "application/kate";
  const std::vector<std::vector<message_header>> headers = skeleton_message_headers(tracks);
  // Stops the test before the indexing below if a track has no header list of its own.
  ASSERT_EQ(headers.size(), tracks.size());
  // Titles are for text tracks only: a player lists subtitles by them.
  EXPECT_EQ(pairs(headers[0]), (header_list{{"Content-Type", "video/theora"},
                                            {"Role", "video/main"},
                                            {"Name", "video_1"}}));
  // The audio track has a Language header but no Title. The parentheses around the braced list are
  // needed because the preprocessor would otherwise split the macro's arguments at its commas.
  EXPECT_EQ(pairs(headers[1]), (header_list{{"Content-Type", "audio/vorbis"},
                                            {"Role", "audio/main"},
                                            {"Name", "audio_1"},
                                            {"Language", "fr"}}));
  EXPECT_EQ(pairs(headers[2]), (header_list{{"Content-Type", "application/kate"},
                                            {"Role", "text/subtitle"},
                                            {"Name", "subtitles_en"},
                                            {"Language", "en"},
                                            {"Title", "English"}}));
  // The hearing-impaired flag changes both Role and Name. This track is the first caption track in
  // English, so its name has no number even though an English subtitle track precedes it.
  EXPECT_EQ(pairs(headers[3]), (header_list{{"Content-Type", "application/kate"},
                                            {"Role", "text/caption"},
                                            {"Name", "captions_en"},
                                            {"Language", "en"},
                                            {"Title", "English SDH"}}));
  // An empty language or title leaves its header out altogether; no header with an empty value is
  // written. The name falls back to the numbered form.
  EXPECT_EQ(pairs(headers[4]), (header_list{{"Content-Type", "application/kate"},
                                            {"Role", "text/subtitle"},
                                            {"Name", "subtitles_1"}}));
}

}  // namespace
