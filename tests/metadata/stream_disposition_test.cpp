// The role of an input stream from its disposition, on files made by ffmpeg.

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "metadata/stream_disposition.h"
#include "metadata_fixture.h"

namespace {

// Gives one entry per stream, in stream order. A file that cannot be opened gives an empty vector;
// avformat_open_input has then freed the context itself, so the early return has nothing to close.
std::vector<stream_disposition> dispositions_of(const std::string &path) {
  AVFormatContext *context = nullptr;
  std::vector<stream_disposition> out;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) return out;
  for (unsigned i = 0; i < context->nb_streams; i++) out.push_back(disposition_of(*context->streams[i]));
  avformat_close_input(&context);
  return out;
}

TEST(StreamDisposition, SubtitlesForTheHearingImpairedAreCaptions) {
  const std::vector<stream_disposition> d = dispositions_of(make_captioned_metadata_mkv());
  // Fatal on a mismatch, since d[0] to d[3] are indexed below and a failed open leaves the vector
  // empty.
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(skeleton_role(content_kind::video, d[0]), "video/main");
  EXPECT_EQ(skeleton_role(content_kind::audio, d[1]), "audio/main");
  EXPECT_FALSE(d[2].hearing_impaired);
  EXPECT_EQ(skeleton_role(content_kind::text, d[2]), "text/subtitle");
  EXPECT_TRUE(d[3].hearing_impaired);
  EXPECT_EQ(skeleton_role(content_kind::text, d[3]), "text/caption");
}

TEST(StreamDisposition, CaptionsFlag) {
  // Zeroed by hand, with no file behind it, so the flags set here are the sole input.
  AVStream stream{};
  stream.disposition = AV_DISPOSITION_CAPTIONS | AV_DISPOSITION_DEFAULT;
  const stream_disposition d = disposition_of(stream);
  EXPECT_TRUE(d.captions);
  EXPECT_FALSE(d.hearing_impaired);
  // Impaired sight must not be taken for impaired hearing, nor forced subtitles for captions.
  stream.disposition = AV_DISPOSITION_VISUAL_IMPAIRED | AV_DISPOSITION_FORCED;
  EXPECT_FALSE(disposition_of(stream).captions);
  EXPECT_FALSE(disposition_of(stream).hearing_impaired);
}

}  // namespace
