// Picture geometry and the filter chain, checked on the Theora header and on
// pictures decoded with libtheora (padding included).

#include <cstdlib>
#include <utility>
#include <vector>

#include "convert_fixtures.h"

namespace {

// The tolerance is inclusive on both sides: with the default, 231 to 239 pass for 235. It leaves
// room for the loss in encoding.
bool near(int value, int expected, int tolerance = 4) { return std::abs(value - expected) <= tolerance; }

// 64x48 white with the top 8 rows black, losslessly stored.
std::string boxes_fixture() {
  // Raw video keeps the levels exact, so the tests can expect luma 16 for black and 235 for white,
  // and put any small difference down to the Theora encoding.
  return make_fixture("convert_boxes.avi",
                      {"-f", "lavfi", "-i",
                       "color=c=white:size=64x48:rate=25,drawbox=x=0:y=0:w=64:h=8:color=black:t=fill",
                       "-t", "0.2", "-pix_fmt", "yuv420p", "-c:v", "rawvideo", "-f", "avi"});
}

TEST(ConvertPictures, AnamorphicInputWritesPixelAspect) {
  std::string input = make_fixture("convert_anamorphic.avi",
                                   {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "0.2",
                                    "-vf", "setsar=16/15", "-c:v", "mpeg4", "-f", "avi"});
  converted c = convert_ok({input});
  EXPECT_EQ(c.out.theora.aspect_numerator, 16u);
  EXPECT_EQ(c.out.theora.aspect_denominator, 15u);
  // The pixel aspect is 16/15 = 1.07, and the frame aspect is 64/48 x 16/15 = 1.42, both rounded
  // to two places.
  EXPECT_NE(c.run.err.find("  Pixel Aspect Ratio: 1.07/1   Frame Aspect Ratio: 1.42/1\n"),
            std::string::npos)
      << c.run.err;
}

TEST(ConvertPictures, SquarePixelsAreWrittenAsUnspecified) {
  std::string input = make_fixture("convert_square.avi",
                                   {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "0.2",
                                    "-vf", "setsar=1/1", "-c:v", "mpeg4", "-f", "avi"});
  converted c = convert_ok({input});
  // A 1:1 aspect goes into the header as 0/0, not as 1/1.
  EXPECT_EQ(c.out.theora.aspect_numerator, 0u);
  EXPECT_EQ(c.out.theora.aspect_denominator, 0u);
}

TEST(ConvertPictures, OddHeightSitsAtTheTopOfThePaddedFrame) {
  std::string input = make_fixture("convert_640x480.avi",
                                   {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25", "-t", "0.12",
                                    "-vf", "setsar=1/1", "-c:v", "mpeg4", "-f", "avi"});
  // Only the height is given, so the width follows from the 4:3 shape: 241 x 4 / 3 = 321.3, which
  // comes out as 320.
  converted c = convert_ok({"-y", "241", input});
  EXPECT_EQ(c.out.theora.pic_width, 320u);
  EXPECT_EQ(c.out.theora.pic_height, 241u);
  EXPECT_EQ(c.out.theora.frame_width, 320u);
  // Theora frames are whole 16x16 macroblocks: 241 rows need 16 of them, 256 rows, while 320
  // columns are already 20 and get no padding.
  EXPECT_EQ(c.out.theora.frame_height, 256u);
  EXPECT_EQ(c.out.theora.pic_x, 0u);
  EXPECT_EQ(c.out.theora.pic_y, 0u);
  EXPECT_NE(c.run.err.find("  Resize: 640x480 => 320x241\n"), std::string::npos) << c.run.err;
}

TEST(ConvertPictures, CropAndPadPlacement) {
  // The 8 black rows are cropped; the 64x40 white picture sits at the top of
  // the 64x48 frame. (The Theora encoder fills the padding from the picture's own
  // edges, so the pad colour itself is checked on the filter chain's output in
  // the unit tests.)
  converted c = convert_ok({"-v", "10", "--croptop", "8", boxes_fixture()}, 1);
  // This stops the test before the picture is indexed below, which would be out of range if
  // nothing had been decoded.
  ASSERT_EQ(c.out.pictures.size(), 1u);
  EXPECT_EQ(c.out.theora.pic_width, 64u);
  EXPECT_EQ(c.out.theora.pic_height, 40u);
  // The 40 rows left by the crop round up to 3 x 16 = 48, so rows 40 to 47 are padding.
  EXPECT_EQ(c.out.theora.frame_height, 48u);
  EXPECT_EQ(c.out.theora.pic_y, 0u);
  EXPECT_NE(c.run.err.find("  Resize: 64x48 => 64x40\n"), std::string::npos) << c.run.err;
  const decoded_picture &p = c.out.pictures[0];
  ASSERT_EQ(p.frame_height, 48);
  // The steps land on column 63 and row 39, the last of the picture, so a picture placed too high
  // or too far left by some pixels is looked at up to its edges. The padding rows are not sampled.
  for (int x = 0; x < 64; x += 7)
    for (int y = 0; y < 40; y += 3) EXPECT_TRUE(near(p.luma(x, y), 235)) << x << "," << y << "=" << int(p.luma(x, y));
  // Without the crop the black rows are the picture's top rows.
  converted uncropped = convert_ok({"-v", "10", boxes_fixture()}, 1);
  ASSERT_EQ(uncropped.out.pictures.size(), 1u);
  // Row 3 lies in the black band of 8 rows and row 20 in the white below it, which shows that the
  // fixture does hold the band the crop removed.
  EXPECT_TRUE(near(uncropped.out.pictures[0].luma(10, 3), 16));
  EXPECT_TRUE(near(uncropped.out.pictures[0].luma(10, 20), 235));
}

TEST(ConvertPictures, NarrowPictureSitsAtTheLeftEdge) {
  converted c = convert_ok({"-x", "40", "-y", "48", boxes_fixture()});
  EXPECT_EQ(c.out.theora.pic_width, 40u);
  // 40 columns round up to 3 x 16 = 48. The offset of 0 puts the 8 padding columns on the right.
  EXPECT_EQ(c.out.theora.frame_width, 48u);
  EXPECT_EQ(c.out.theora.pic_x, 0u);
  EXPECT_EQ(c.out.theora.pic_y, 0u);
}

// The first picture of a file in grey as one decoder shows it: rows of
// `stride` bytes, the picture's columns first.
struct shown_picture {
  // Used only to name the decoder in failure messages.
  const char *decoder;
  std::string gray;
  int stride;
  // The bytes sit in a string, whose char may be signed; without the cast a white of 235 could
  // read as -21. There is no bounds check, so callers stay within the size that pictures_shown has
  // verified.
  uint8_t at(int x, int y) const { return static_cast<uint8_t>(gray[static_cast<size_t>(y) * stride + x]); }
};

// The picture as ffmpeg and as GStreamer show it; a decoder that fails or shows
// another size is a test failure. GStreamer pads its raw GRAY8 rows to a
// multiple of 4 bytes (856 for 854 columns).
std::vector<shown_picture> pictures_shown(const std::string &path, int width, int height) {
  // ffprobe prints one line such as "854,480", which must be the picture's size and not that of
  // the padded frame.
  run_result probe = run_command({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                  "stream=width,height", "-of", "csv=p=0", path});
  // The checks here are EXPECT, since an ASSERT can only be used in a function that returns void.
  // The caller learns of a bad decoder from a short list.
  EXPECT_EQ(probe.out, std::to_string(width) + "," + std::to_string(height) + "\n");
  std::vector<shown_picture> shown;
  run_result ff = run_command({"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f",
                               "rawvideo", "-pix_fmt", "gray", "-"});
  EXPECT_EQ(ff.status, 0) << ff.err;
  shown.push_back({"ffmpeg", ff.out, width});
  const std::string gst_out = path + ".gray";
  run_result gst = run_command({"gst-launch-1.0", "-q", "filesrc", "location=" + path, "!",
                                "oggdemux", "!", "theoradec", "!", "videoconvert", "!",
                                "video/x-raw,format=GRAY8", "!", "filesink", "location=" + gst_out});
  EXPECT_EQ(gst.status, 0) << gst.err;
  // Adding 3 and clearing the two low bits rounds up to a multiple of 4: 854 gives 857, then 856,
  // while 640 stays 640.
  shown.push_back({"GStreamer", read_file(gst_out), (width + 3) & ~3});
  std::vector<shown_picture> whole;
  for (shown_picture &picture : shown) {
    // GStreamer writes every picture: the first is the one compared.
    const size_t size = static_cast<size_t>(picture.stride) * height;
    EXPECT_GE(picture.gray.size(), size) << picture.decoder;
    // A remainder gives away a wrong size even where there is more than enough data. One 640x368
    // frame shown with its padding has 235520 bytes, which leaves 5120 over after one 640x360
    // picture of 230400.
    EXPECT_EQ(picture.gray.size() % size, 0u) << picture.decoder << " shows another size";
    // Only data of whole pictures is passed on, so that reading a point can't run past the end.
    if (picture.gray.size() >= size && picture.gray.size() % size == 0) whole.push_back(picture);
  }
  return whole;
}

// A white picture with black and grey bands at its edges, in a frame with
// padding: both decoders must show exactly the picture, each band in place,
// none of the padding.
struct point {
  int x, y;
};
// The points are picture coordinates and must lie inside width x height. They sit in the middle of
// the white and up to the outer edges of the bands, so a shift of the picture shows as a wrong
// level.
struct padded_picture_case {
  const char *name;
  int width, height, frame_width, frame_height;
  std::string bands;  // drawbox filters: the black band, then the grey one
  std::vector<point> black, white, grey;
};

class PaddedPictureShown : public testing::TestWithParam<padded_picture_case> {};

TEST_P(PaddedPictureShown, ByFfmpegAndGstreamerExactly) {
  const padded_picture_case &c = GetParam();
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  // The case's name goes into the file name, so each size has a fixture of its own. The bands are
  // drawn on the input itself and so belong to the picture, not to the padding.
  std::string input = make_fixture(
      std::string("convert_bands_") + c.name + ".avi",
      {"-f", "lavfi", "-i", "color=c=white:size=" + size + ":rate=25," + c.bands, "-frames:v", "2",
       "-pix_fmt", "yuv420p", "-c:v", "rawvideo", "-f", "avi"});
  converted out = convert_ok({input});
  EXPECT_EQ(out.out.theora.pic_width, static_cast<unsigned>(c.width));
  EXPECT_EQ(out.out.theora.pic_height, static_cast<unsigned>(c.height));
  EXPECT_EQ(out.out.theora.frame_width, static_cast<unsigned>(c.frame_width));
  EXPECT_EQ(out.out.theora.frame_height, static_cast<unsigned>(c.frame_height));
  EXPECT_EQ(out.out.theora.pic_x, 0u);
  EXPECT_EQ(out.out.theora.pic_y, 0u);
  std::vector<shown_picture> shown = pictures_shown(out.path, c.width, c.height);
  // A decoder whose output had the wrong size was left out of the list, and the test ends here for
  // it.
  ASSERT_EQ(shown.size(), 2u);
  for (const shown_picture &picture : shown) {
    // Full-range grey levels.
    for (point p : c.black) EXPECT_LT(picture.at(p.x, p.y), 40) << picture.decoder << " " << p.x << "," << p.y;
    // The limits leave room for loss at the band edges yet stay far apart: black below 40, grey
    // from 104 to 152, white above 215.
    for (point p : c.white) EXPECT_GT(picture.at(p.x, p.y), 215) << picture.decoder << " " << p.x << "," << p.y;
    for (point p : c.grey) EXPECT_NEAR(picture.at(p.x, p.y), 128, 24) << picture.decoder << " " << p.x << "," << p.y;
  }
}

// Each case pads in one direction only: 854 rounds up to 54 x 16 = 864 while 480 is exactly 30 x
// 16, and 360 rounds up to 23 x 16 = 368 while 640 is 40 x 16. The case name becomes part of the
// test name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PaddedPictureShown,
    testing::Values(
        // 10 padding columns right of the picture: black columns 0-3 first,
        // grey columns 850-853 last.
        padded_picture_case{"width854", 854, 480, 864, 480,
                            "drawbox=x=0:y=0:w=4:h=480:color=black:t=fill,"
                            "drawbox=x=850:y=0:w=4:h=480:color=gray:t=fill",
                            {{0, 240}, {1, 240}, {2, 240}, {3, 240}},
                            {{5, 240}, {400, 240}, {847, 240}},
                            {{851, 240}, {853, 240}}},
        // 8 padding rows below the picture: black rows 0-3 first, grey rows
        // 356-359 last.
        padded_picture_case{"height360", 640, 360, 640, 368,
                            "drawbox=x=0:y=0:w=640:h=4:color=black:t=fill,"
                            "drawbox=x=0:y=356:w=640:h=4:color=gray:t=fill",
                            {{0, 0}, {320, 2}, {639, 0}},
                            {{0, 6}, {320, 180}, {639, 353}},
                            {{0, 357}, {320, 359}, {639, 358}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConvertPictures, SaturationZeroMakesGrey) {
  converted c = convert_ok({"-v", "10", "-Z", "0", video_fixture("convert_25fps.avi", "25", "0.2")}, 1);
  EXPECT_NE(c.run.err.find("  Color correction: saturation=0\n"), std::string::npos);
  ASSERT_EQ(c.out.pictures.size(), 1u);
  const decoded_picture &p = c.out.pictures[0];
  // The chroma planes have half the luma size each way, 32x24 for a 64x48 picture, which sets the
  // bounds of both loops.
  for (int y = 0; y < 24; y += 3)
    for (int x = 0; x < 32; x += 3) {
      // With a tolerance of 3 the range is 124 to 130, which takes in the neutral chroma value
      // 128.
      EXPECT_TRUE(near(p.chroma_b(x, y), 127, 3)) << x << "," << y;
      EXPECT_TRUE(near(p.chroma_r(x, y), 127, 3)) << x << "," << y;
    }
}

TEST(ConvertPictures, BrightnessLiftsBlack) {
  // The same input without the option is the control: its black must stay at 16, so the lift seen
  // in the other run comes from the brightness alone.
  converted plain = convert_ok({"-v", "10", boxes_fixture()}, 1);
  converted c = convert_ok({"-v", "10", "-B", "1", boxes_fixture()}, 1);
  EXPECT_NE(c.run.err.find("  Video correction: gamma=1, contrast=1, brightness=1\n"),
            std::string::npos);
  ASSERT_EQ(c.out.pictures.size(), 1u);
  ASSERT_EQ(plain.out.pictures.size(), 1u);
  // Luma 16 -> 255 x (0.1 + 16 / 255) = 41.5 -> 42.
  EXPECT_TRUE(near(c.out.pictures[0].luma(10, 2), 42)) << int(c.out.pictures[0].luma(10, 2));
  EXPECT_TRUE(near(plain.out.pictures[0].luma(10, 2), 16));
}

TEST(ConvertPictures, InterlacedInputIsDeinterlaced) {
  std::string input = make_fixture("convert_interlaced.mpg",
                                   {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "0.4",
                                    "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1",
                                    "-f", "mpeg"});
  converted c = convert_ok({input});
  // 0.4 s at 25 pictures a second is 10: each interlaced picture gives one output picture, not one
  // for each of its two fields.
  EXPECT_EQ(c.out.theora_data_packets, 10);
  // This input is not made as interlaced, so the report line comes from the option.
  converted forced = convert_ok({"--deinterlace", video_fixture("convert_25fps.avi", "25", "0.2")});
  EXPECT_NE(forced.run.err.find("  Deinterlace: on\n"), std::string::npos);
}

TEST(ConvertPictures, InterlacedLinesAreRebuiltFromTheirNeighbours) {
  // Even lines 200, odd lines 40: deinterlaced, an odd line becomes
  // (-40 + 4 x 200 + 2 x 40 + 4 x 200 - 40 + 4) / 8 = 200 (lines y - 2 to y + 2);
  // left alone, it stays 40.
  const std::string lines =
      "color=c=gray:size=64x48:rate=25,format=yuv420p,geq=lum='if(mod(Y,2),40,200)':cb=128:cr=128";
  // The finest quantiser keeps the line pattern through MPEG-2, and the interlacing flags are what
  // set this input apart from the progressive one below, which has the same lines.
  std::string interlaced =
      make_fixture("convert_lines_interlaced.mpg",
                   {"-f", "lavfi", "-i", lines, "-t", "0.2", "-c:v", "mpeg2video", "-q:v", "1",
                    "-flags", "+ilme+ildct", "-top", "1", "-f", "mpeg"});
  std::string progressive = make_fixture(
      "convert_lines.avi", {"-f", "lavfi", "-i", lines, "-t", "0.2", "-c:v", "rawvideo", "-f", "avi"});
  // Rows 9, 19, 29 and 39 are all odd, since the step is even, and lie away from the top and
  // bottom edges. The tolerance of 16 accepts 184 to 216 for rebuilt lines and 24 to 56 for
  // untouched ones, so neither can pass for the other.
  auto odd_rows_near = [](const decoded_picture &p, int expected) {
    for (int y = 9; y < 40; y += 10)
      if (!near(p.luma(20, y), expected, 16)) return false;
    return true;
  };
  converted marked = convert_ok({"-v", "10", interlaced}, 1);
  ASSERT_EQ(marked.out.pictures.size(), 1u);
  EXPECT_TRUE(odd_rows_near(marked.out.pictures[0], 200)) << int(marked.out.pictures[0].luma(20, 9));
  // Nothing marks this input as interlaced, so its odd lines must survive as they are.
  converted plain = convert_ok({"-v", "10", progressive}, 1);
  ASSERT_EQ(plain.out.pictures.size(), 1u);
  EXPECT_TRUE(odd_rows_near(plain.out.pictures[0], 40)) << int(plain.out.pictures[0].luma(20, 9));
  // The same progressive file again: only the option differs from the run before, so it must be
  // what rebuilds the lines.
  converted forced = convert_ok({"-v", "10", "--deinterlace", progressive}, 1);
  ASSERT_EQ(forced.out.pictures.size(), 1u);
  EXPECT_TRUE(odd_rows_near(forced.out.pictures[0], 200)) << int(forced.out.pictures[0].luma(20, 9));
}

TEST(ConvertPictures, InterlacedPicturesOfAnyHeightAreDeinterlaced) {
  // NTSC and PAL masters of 486 and 574 lines, and a small picture whose width
  // and height are not multiples of 4.
  for (const char *size : {"720x574", "720x486"}) {
    // Both heights leave 2 when divided by 4: 574 = 4 x 143 + 2 and 486 = 4 x 121 + 2.
    std::string interlaced = make_fixture(
        std::string("convert_interlaced_") + size + ".mpg",
        {"-f", "lavfi", "-i", std::string("testsrc=size=") + size + ":rate=25", "-frames:v", "2",
         "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-f", "mpeg"});
    converted c = convert_ok({interlaced});
    EXPECT_EQ(c.run.err.find("Deinterlace failed."), std::string::npos) << c.run.err;
    // The header must keep the exact size, with no rows lost to rounding; 574 must not turn into
    // 572, for example.
    EXPECT_EQ(std::to_string(c.out.theora.pic_width) + "x" + std::to_string(c.out.theora.pic_height), size);
    EXPECT_EQ(c.out.theora_data_packets, 2);
  }
  // Even lines 200, odd lines 40 at 66x54: decoded by ffmpeg, the odd lines are
  // rebuilt (200) across the whole width, the last columns included.
  const std::string lines =
      "color=c=gray:size=66x54:rate=25,format=yuv420p,geq=lum='if(mod(Y,2),40,200)':cb=128:cr=128";
  std::string input = make_fixture("convert_lines_interlaced_66x54.mpg",
                                   {"-f", "lavfi", "-i", lines, "-t", "0.2", "-c:v", "mpeg2video",
                                    "-q:v", "1", "-flags", "+ilme+ildct", "-top", "1", "-f", "mpeg"});
  converted c = convert_ok({"-v", "10", input});
  // ffmpeg writes the picture without the frame's padding, so a row is exactly 66 bytes and column
  // 65 is the last one of the picture.
  run_result gray = run_command({"ffmpeg", "-v", "error", "-i", c.path, "-frames:v", "1", "-f",
                                 "rawvideo", "-pix_fmt", "gray", "-"});
  ASSERT_EQ(gray.status, 0) << gray.err;
  // One byte for each pixel, 3564 in all. The loop below indexes the data directly, so a short
  // output has to end the test here.
  ASSERT_EQ(gray.out.size(), 66u * 54u);
  // Columns 64 and 65 are what is left after 16 groups of 4, and 33 and 0 stand for the rest of
  // the row. An odd line left alone would be near 40, far below the accepted range of 184 to 216.
  for (int y = 9; y < 50; y += 10)
    for (int x : {0, 33, 64, 65})
      EXPECT_TRUE(near(static_cast<uint8_t>(gray.out[y * 66 + x]), 200, 16))
          << x << "," << y << "=" << int(static_cast<uint8_t>(gray.out[y * 66 + x]));
}

TEST(ConvertPictures, Postprocessing) {
  converted c = convert_ok({"--pp", "de", video_fixture("convert_25fps.avi", "25", "0.2")});
  EXPECT_NE(c.run.err.find("  Postprocessing: de\n"), std::string::npos) << c.run.err;
  // 0.2 s at 25 pictures a second gives 5, so the filter neither drops nor adds a picture.
  EXPECT_EQ(c.out.theora_data_packets, 5);
  // A description the library rejects: no postprocessing, the line all the same.
  converted bad = convert_ok({"--pp", "nosuchfilter", video_fixture("convert_25fps.avi", "25", "0.2")});
  EXPECT_NE(bad.run.err.find("  Postprocessing: nosuchfilter\n"), std::string::npos);
  EXPECT_EQ(bad.out.theora_data_packets, 5);
}

TEST(ConvertPictures, NoUpscaling) {
  // The name and arguments match those of the fixture in SquarePixelsAreWrittenAsUnspecified;
  // change the two together, so that one name never stands for two different inputs.
  std::string input = make_fixture("convert_square.avi",
                                   {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "0.2",
                                    "-vf", "setsar=1/1", "-c:v", "mpeg4", "-f", "avi"});
  // 1280 is wider than the 64 columns of the input, so the request is dropped and both dimensions
  // stay as they were.
  converted c = convert_ok({"--no-upscaling", "-x", "1280", input});
  EXPECT_EQ(c.out.theora.pic_width, 64u);
  EXPECT_EQ(c.out.theora.pic_height, 48u);
  // Without the option the picture does grow, and the height follows the width: 128 x 48 / 64 =
  // 96.
  converted big = convert_ok({"-x", "128", input});
  EXPECT_EQ(big.out.theora.pic_width, 128u);
  EXPECT_EQ(big.out.theora.pic_height, 96u);
}

TEST(ConvertPictures, PresetSizes) {
  // The preview preset gives a different size at each rate: 384x288 for this input at 25 pictures
  // a second, 320x240 for the one at 30000/1001 below.
  converted preview = convert_ok({"-p", "preview", video_fixture("convert_25fps.avi", "25", "0.2")});
  EXPECT_EQ(preview.out.theora.pic_width, 384u);
  EXPECT_EQ(preview.out.theora.pic_height, 288u);
  std::string ntsc = make_fixture("convert_29_97fps.avi",
                                  {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30000/1001", "-t",
                                   "0.2", "-c:v", "mpeg4", "-f", "avi"});
  converted preview_ntsc = convert_ok({"-p", "preview", ntsc});
  EXPECT_EQ(preview_ntsc.out.theora.pic_width, 320u);
  EXPECT_EQ(preview_ntsc.out.theora.pic_height, 240u);
  converted pro = convert_ok({"-p", "pro", ntsc});
  EXPECT_EQ(pro.out.theora.pic_width, 720u);
  EXPECT_EQ(pro.out.theora.pic_height, 480u);
  // Square pixels at 1280x720 make the shape exactly 16:9, so the heights below follow from the
  // preset widths: 512 x 9 / 16 = 288 and 128 x 9 / 16 = 72.
  std::string wide = make_fixture("convert_wide.avi",
                                  {"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25", "-frames:v",
                                   "2", "-vf", "setsar=1/1", "-c:v", "mpeg4", "-f", "avi"});
  converted clipcrate = convert_ok({"-p", "clipcrate", wide});
  EXPECT_EQ(clipcrate.out.theora.pic_width, 512u);
  EXPECT_EQ(clipcrate.out.theora.pic_height, 288u);
  converted ketra = convert_ok({"-p", "ketra-stream", wide});
  EXPECT_EQ(ketra.out.theora.pic_width, 128u);
  EXPECT_EQ(ketra.out.theora.pic_height, 72u);
  // No Vorbis stream is found, so the field keeps the 0 it was initialised with.
  EXPECT_EQ(ketra.out.vorbis_rate, 0);  // no audio in the input
}

TEST(ConvertPictures, OutOfPlanePixelFormatIsConverted) {
  // bgr24 interleaves the three colours in a single plane, unlike the separate Y, Cb and Cr planes
  // that Theora takes, so the input must go through a conversion first.
  std::string input = make_fixture("convert_rgb.avi",
                                   {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "0.2",
                                    "-pix_fmt", "bgr24", "-c:v", "rawvideo", "-f", "avi"});
  converted c = convert_ok({input});
  EXPECT_EQ(c.out.theora_data_packets, 5);
}

}  // namespace
