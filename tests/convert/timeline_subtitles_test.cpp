// Subtitle events of an input stream keep their place on the media's time line.

#include <filesystem>

#include "kate_track.h"
#include "convert_fixtures.h"

namespace {

// Pictures from 1 s on (the time line's start), subtitle events at 3 s and 5 s.
std::string late_video_with_subtitles() {
  std::string srt = test_dir() + "/events.srt";
  write_file(srt,
             "1\n00:00:03,000 --> 00:00:04,000\nHello\n\n2\n00:00:05,000 --> 00:00:05,500\nWorld\n");
  return make_fixture("timeline_subtitle_stream.mkv",
                      {"-itsoffset", "1", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=6",
                       "-i", srt, "-c:v", "mpeg4", "-c:s", "srt", "-f", "matroska"});
}

TEST(TimelineSubtitles, StreamEventsMoveWithTheMedia) {
  std::string input = late_video_with_subtitles();
  for (const char *start : {"0", "1"}) {
    SCOPED_TRACE(start);
    std::string dir = test_dir() + "/s" + start;
    std::filesystem::create_directories(dir);
    converted c = convert_ok({"-s", start, input}, 0, dir);
    std::vector<decoded_kate_track> tracks = decode_kate_tracks(c.out.file);
    ASSERT_EQ(tracks.size(), 1u);
    ASSERT_EQ(tracks[0].events.size(), 2u);
    // Input time minus the time line's start (1 s) minus the start time.
    const double shift = 1.0 + std::atof(start);
    EXPECT_EQ(tracks[0].events[0].text, "Hello");
    EXPECT_NEAR(tracks[0].events[0].start, 3.0 - shift, 0.01);
    EXPECT_NEAR(tracks[0].events[0].end, 4.0 - shift, 0.01);
    EXPECT_NEAR(tracks[0].events[1].start, 5.0 - shift, 0.01);
  }
}

}  // namespace
