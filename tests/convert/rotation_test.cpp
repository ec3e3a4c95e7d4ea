// Turning pictures upright: the display matrix, the turn of planar 4:2:0
// pictures, the planning of the upright picture, and whole conversions of
// rotated phone-style clips checked against ffmpeg's own autorotation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "convert/geometry.h"
#include "filters/rotation.h"
#include "filters/video_filter.h"
#include "convert_fixtures.h"
#include "job/conversion_plan.h"

extern "C" {
#include <libavutil/display.h>
}

namespace {

// A display matrix that turns the picture clockwise by the angle.
picture_rotation of_clockwise_angle(double clockwise) {
  int32_t matrix[9];
  av_display_rotation_set(matrix, clockwise);
  return rotation_of_display_matrix(matrix);
}

TEST(Rotation, DisplayMatrixAngles) {
  EXPECT_EQ(of_clockwise_angle(0), picture_rotation::none);
  EXPECT_EQ(of_clockwise_angle(90), picture_rotation::clockwise_90);
  EXPECT_EQ(of_clockwise_angle(-90), picture_rotation::clockwise_270);
  EXPECT_EQ(of_clockwise_angle(270), picture_rotation::clockwise_270);
  EXPECT_EQ(of_clockwise_angle(180), picture_rotation::half_turn);
  EXPECT_EQ(of_clockwise_angle(-180), picture_rotation::half_turn);
  EXPECT_EQ(of_clockwise_angle(89.6), picture_rotation::clockwise_90);
  EXPECT_EQ(of_clockwise_angle(-0.4), picture_rotation::none);
  EXPECT_EQ(of_clockwise_angle(359.6), picture_rotation::none);
  EXPECT_EQ(of_clockwise_angle(45), picture_rotation::none);
  EXPECT_EQ(of_clockwise_angle(-30), picture_rotation::none);
}

// A planar 4:2:0 picture whose samples tell where they were stored: luma
// x + 16 y, chroma 100 + x + 16 y (Cb) and 200 + x + 16 y (Cr), packed rows
// with a spare column so that line sizes differ from widths.
struct marked_picture {
  int w[3], h[3];
  std::vector<uint8_t> plane[3];
  yuv_view view;
  marked_picture(int width, int height, bool marked) {
    for (int i = 0; i < 3; i++) {
      w[i] = i ? (width + 1) / 2 : width;
      h[i] = i ? (height + 1) / 2 : height;
      view.linesize[i] = w[i] + 1;
      plane[i].assign(static_cast<size_t>(view.linesize[i]) * h[i], 0);
      for (int y = 0; y < h[i] && marked; y++)
        for (int x = 0; x < w[i]; x++) plane[i][y * view.linesize[i] + x] = mark(i, x, y);
      view.data[i] = plane[i].data();
    }
  }
  static uint8_t mark(int i, int x, int y) { return static_cast<uint8_t>(100 * i + x + 16 * y); }
  uint8_t at(int i, int x, int y) const { return plane[i][y * view.linesize[i] + x]; }
};

struct turn_case {
  picture_rotation rotation;
  const char *name;
};

void PrintTo(const turn_case &c, std::ostream *os) { *os << c.name; }

class RotatePlanes : public testing::TestWithParam<turn_case> {};

TEST_P(RotatePlanes, EverySampleLandsWhereTheTurnPutsIt) {
  const picture_rotation r = GetParam().rotation;
  for (auto [width, height] : {std::pair{6, 4}, std::pair{5, 3}, std::pair{7, 10}}) {
    marked_picture stored(width, height, true);
    const bool swap = swaps_sides(r);
    marked_picture upright(swap ? height : width, swap ? width : height, false);
    rotate_420(stored.view, upright.view, width, height, r);
    for (int i = 0; i < 3; i++) {
      const int sw = stored.w[i], sh = stored.h[i];
      ASSERT_EQ(upright.w[i], swap ? sh : sw);
      for (int y = 0; y < upright.h[i]; y++)
        for (int x = 0; x < upright.w[i]; x++) {
          // Where the upright sample was stored.
          int from_x = x, from_y = y;
          if (r == picture_rotation::clockwise_90) from_x = y, from_y = sh - 1 - x;
          if (r == picture_rotation::half_turn) from_x = sw - 1 - x, from_y = sh - 1 - y;
          if (r == picture_rotation::clockwise_270) from_x = sw - 1 - y, from_y = x;
          ASSERT_EQ(upright.at(i, x, y), marked_picture::mark(i, from_x, from_y))
              << width << "x" << height << " plane " << i << " at " << x << "," << y;
        }
      // The spare column after each row stays untouched.
      for (int y = 0; y < upright.h[i]; y++) ASSERT_EQ(upright.at(i, upright.w[i], y), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Turns, RotatePlanes,
                         testing::Values(turn_case{picture_rotation::none, "none"},
                                         turn_case{picture_rotation::clockwise_90, "cw90"},
                                         turn_case{picture_rotation::half_turn, "half"},
                                         turn_case{picture_rotation::clockwise_270, "cw270"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Rotation, StoredTopLeftCornerAfterEachTurn) {
  // The corner as a person sees it: clockwise 90 puts it top right, a half turn
  // bottom right, 270 bottom left.
  marked_picture stored(64, 48, false);
  stored.plane[0][0] = 255;
  struct corner {
    picture_rotation r;
    int x, y;
  };
  for (corner c : {corner{picture_rotation::clockwise_90, 47, 0},
                   corner{picture_rotation::half_turn, 63, 47},
                   corner{picture_rotation::clockwise_270, 0, 63}}) {
    const bool swap = swaps_sides(c.r);
    marked_picture upright(swap ? 48 : 64, swap ? 64 : 48, false);
    rotate_420(stored.view, upright.view, 64, 48, c.r);
    EXPECT_EQ(upright.at(0, c.x, c.y), 255) << static_cast<int>(c.r);
  }
}

video_input_facts stored_facts(int w, int h, AVRational sar) {
  video_input_facts f;
  f.width = f.stored_width = w;
  f.height = f.stored_height = h;
  f.stream_time_base = AVRational{1, 30};
  f.decoder_rate = f.real_base_rate = AVRational{30, 1};
  f.codec_sar = sar;
  return f;
}

TEST(RotationGeometry, PlanningWorksOnTheUprightPicture) {
  video_input_facts f = stored_facts(1920, 1080, AVRational{4, 3});
  turn_upright(f, picture_rotation::clockwise_90);
  EXPECT_EQ(f.width, 1080);
  EXPECT_EQ(f.height, 1920);
  EXPECT_EQ(f.stored_width, 1920);
  EXPECT_EQ(av_cmp_q(f.codec_sar, AVRational{3, 4}), 0);
  EXPECT_EQ(f.stream_sar.num, 0);  // unknown stays unknown
  conversion_plan job;
  job.options.picture_width = 540;
  job.video = start_video_plan(job.options);
  plan_input_rate(job.options, job.video, f);
  plan_geometry(job.options, job.video, f, true);
  EXPECT_EQ(job.video.picture_width, 540);
  EXPECT_EQ(job.video.picture_height, 960);
  EXPECT_EQ(job.video.frame_width, 544);
  EXPECT_EQ(job.video.frame_height, 960);

  video_input_facts half = stored_facts(1920, 1080, AVRational{4, 3});
  turn_upright(half, picture_rotation::half_turn);
  EXPECT_EQ(half.width, 1920);
  EXPECT_EQ(av_cmp_q(half.codec_sar, AVRational{4, 3}), 0);
}

struct rotated_chain {
  conversion_plan job;
  video_filter_chain chain;
  void plan(int stored_w, int stored_h, picture_rotation r) {
    video_input_facts f = stored_facts(stored_w, stored_h, AVRational{0, 1});
    turn_upright(f, r);
    job.video = start_video_plan(job.options);
    plan_input_rate(job.options, job.video, f);
    plan_geometry(job.options, job.video, f, true);
    chain.setup_pictures(job, stored_w, stored_h, AV_PIX_FMT_YUV420P, r);
  }
  th_img_plane luma() {
    th_ycbcr_buffer out;
    chain.buffer_picture();
    chain.picture_to_ycbcr(job, out);
    return out[0];
  }
};

frame_ptr blank_picture(int w, int h, uint8_t luma) {
  frame_ptr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  for (int y = 0; y < h; y++) memset(f->data[0] + y * f->linesize[0], luma, w);
  for (int i = 1; i < 3; i++)
    for (int y = 0; y < (h + 1) / 2; y++) memset(f->data[i] + y * f->linesize[i], 128, (w + 1) / 2);
  return f;
}

uint8_t at(const th_img_plane &p, int x, int y) { return p.data[y * p.stride + x]; }

TEST(RotationChain, CropAppliesToTheUprightPicture) {
  rotated_chain c;
  c.job.options.crop_top = 16;  // of the upright picture: the stored picture's left columns
  c.plan(64, 48, picture_rotation::clockwise_90);
  ASSERT_EQ(c.job.video.picture_width, 48);
  ASSERT_EQ(c.job.video.picture_height, 48);
  frame_ptr input = blank_picture(64, 48, 50);
  // Stored column 16 (the first one left after the crop) is bright.
  for (int y = 0; y < 48; y++) input->data[0][y * input->linesize[0] + 16] = 220;
  for (int k = 0; k < 2; k++) {  // the working picture is reused
    c.chain.filter_picture(c.job, *input);
    th_img_plane y = c.luma();
    for (int x = 0; x < 48; x += 5) {
      EXPECT_EQ(at(y, x, 0), 220) << x;
      EXPECT_EQ(at(y, x, 1), 50) << x;
    }
  }
}

TEST(RotationChain, TurnedStraightIntoThePaddedFrame) {
  rotated_chain c;
  c.plan(64, 40, picture_rotation::clockwise_90);  // upright 40x64 in a 48x64 frame
  ASSERT_EQ(c.job.video.frame_width, 48);
  ASSERT_EQ(c.job.video.frame_x_offset, 0);
  frame_ptr input = blank_picture(64, 40, 50);
  input->data[0][39 * input->linesize[0]] = 220;  // stored bottom left: upright top left
  for (int k = 0; k < 3; k++) {
    c.chain.filter_picture(c.job, *input);
    th_ycbcr_buffer out;
    c.chain.buffer_picture();
    c.chain.picture_to_ycbcr(c.job, out);
    EXPECT_EQ(at(out[0], 0, 0), 220);
    EXPECT_EQ(at(out[0], 1, 0), 50);
    EXPECT_EQ(at(out[0], 39, 63), 50);
    for (int row = 0; row < 64; row += 9) EXPECT_EQ(at(out[0], 40, row), PAD_LUMA) << row;
    EXPECT_EQ(at(out[1], 19, 31), 128);
    EXPECT_EQ(at(out[1], 20, 0), PAD_CHROMA);
  }
}

TEST(RotationChain, DeinterlacingComesBeforeTheTurn) {
  // Stored rows alternate 200 and 40: deinterlaced on the stored rows the comb
  // goes; turned first, the comb would run along the upright rows and stay.
  rotated_chain c;
  c.plan(64, 48, picture_rotation::clockwise_270);
  frame_ptr input = blank_picture(64, 48, 0);
  for (int y = 0; y < 48; y++) memset(input->data[0] + y * input->linesize[0], y % 2 ? 40 : 200, 64);
  input->interlaced_frame = 1;
  c.chain.filter_picture(c.job, *input);
  th_img_plane y = c.luma();
  ASSERT_EQ(c.job.video.frame_width, 48);
  for (int x = 3; x < 45; x++) EXPECT_EQ(at(y, x, 30), 200) << x;
}

// --- Whole conversions ------------------------------------------------------

// 64x48 grey with a white 16x12 block in the stored top-left corner, in MP4.
std::string corner_block_clip() {
  return make_fixture("convert_corner_block.mp4",
                      {"-f", "lavfi", "-i",
                       "color=c=gray:size=64x48:rate=25,drawbox=x=0:y=0:w=16:h=12:color=white:t=fill",
                       "-t", "0.2", "-c:v", "mpeg4", "-q:v", "2", "-f", "mp4"});
}

// The clip with a display matrix (the rotate tag of the muxer, as a phone writes it).
std::string rotated_clip(const std::string &degrees, const std::string &format) {
  return make_fixture("convert_corner_block_rotate" + degrees + "." + format,
                      {"-i", corner_block_clip(), "-c", "copy", "-metadata:s:v:0",
                       "rotate=" + degrees, "-f", format});
}

struct gray_picture {
  int width = 0, height = 0;
  std::string samples;
  // The bright block's bounding box: left, top, right, bottom (inclusive).
  std::vector<int> bright_box() const {
    std::vector<int> box{width, height, -1, -1};
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        if (static_cast<uint8_t>(samples[y * width + x]) > 200) {
          box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
          box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
        }
    return box;
  }
};

// The first picture as ffmpeg shows it (autorotation is ffmpeg's default), of
// the given width.
gray_picture ffmpeg_first_picture(const std::string &path, int width) {
  gray_picture p;
  run_result r = run_command({"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f",
                              "rawvideo", "-pix_fmt", "gray", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  p.width = width;
  p.height = static_cast<int>(r.out.size()) / width;
  EXPECT_EQ(r.out.size(), static_cast<size_t>(p.width) * p.height) << path;
  p.samples = r.out;
  return p;
}

bool near_box(const std::vector<int> &a, const std::vector<int> &b) {
  for (size_t i = 0; i < 4; i++)
    if (std::abs(a[i] - b[i]) > 1) return false;
  return true;
}

std::string box_text(const std::vector<int> &b) {
  return std::to_string(b[0]) + "," + std::to_string(b[1]) + "-" + std::to_string(b[2]) + "," +
         std::to_string(b[3]);
}

struct phone_case {
  const char *degrees;
  const char *format;
  unsigned width, height;
  std::vector<int> box;  // where the block is seen
};

void PrintTo(const phone_case &c, std::ostream *os) { *os << c.format << " rotate=" << c.degrees; }

class PhoneClips : public testing::TestWithParam<phone_case> {};

TEST_P(PhoneClips, ComeOutUprightAsFfmpegShowsThem) {
  const phone_case &pc = GetParam();
  std::string input = rotated_clip(pc.degrees, pc.format);
  converted c = convert_ok({input});
  EXPECT_EQ(c.out.theora.pic_width, pc.width);
  EXPECT_EQ(c.out.theora.pic_height, pc.height);
  gray_picture ours = ffmpeg_first_picture(c.path, static_cast<int>(pc.width));
  gray_picture theirs = ffmpeg_first_picture(input, static_cast<int>(pc.width));
  EXPECT_EQ(ours.height, static_cast<int>(pc.height));
  EXPECT_EQ(theirs.height, static_cast<int>(pc.height));
  EXPECT_TRUE(near_box(ours.bright_box(), pc.box)) << box_text(ours.bright_box());
  EXPECT_TRUE(near_box(ours.bright_box(), theirs.bright_box()))
      << box_text(ours.bright_box()) << " ffmpeg: " << box_text(theirs.bright_box());
}

// This ffmpeg's muxers write the rotate tag 90 as a matrix that turns the
// picture counterclockwise (ffprobe: "rotation of 90.00 degrees"), 270 as the
// clockwise turn of a phone held upright ("rotation of -90.00 degrees").
INSTANTIATE_TEST_SUITE_P(
    Turns, PhoneClips,
    testing::Values(phone_case{"90", "mp4", 48, 64, {0, 48, 11, 63}},
                    phone_case{"180", "mp4", 64, 48, {48, 36, 63, 47}},
                    phone_case{"270", "mp4", 48, 64, {36, 0, 47, 15}},
                    phone_case{"270", "mov", 48, 64, {36, 0, 47, 15}}),
    [](const auto &info) { return std::string(info.param.format) + info.param.degrees; });

TEST(PhoneClips, NoAutorotateKeepsTheStoredOrientation) {
  converted c = convert_ok({"--no-autorotate", rotated_clip("90", "mp4")});
  EXPECT_EQ(c.out.theora.pic_width, 64u);
  EXPECT_EQ(c.out.theora.pic_height, 48u);
  gray_picture ours = ffmpeg_first_picture(c.path, 64);
  EXPECT_TRUE(near_box(ours.bright_box(), {0, 0, 15, 11})) << box_text(ours.bright_box());
}

TEST(PhoneClips, SizeOptionsApplyToTheUprightPicture) {
  // -x 24 of an upright 48x64 picture: 24x32. Postprocessing (on the stored
  // rows) and deinterlacing go along.
  converted c = convert_ok({"-x", "24", "--pp", "de", "--deinterlace", rotated_clip("90", "mp4")});
  EXPECT_EQ(c.out.theora.pic_width, 24u);
  EXPECT_EQ(c.out.theora.pic_height, 32u);
  gray_picture ours = ffmpeg_first_picture(c.path, 24);
  EXPECT_EQ(ours.height, 32);
  EXPECT_TRUE(near_box(ours.bright_box(), {0, 24, 5, 31})) << box_text(ours.bright_box());
}

TEST(PhoneClips, AnamorphicPixelsAreTurnedToo) {
  std::string wide = make_fixture("convert_anamorphic_block.mp4",
                                  {"-f", "lavfi", "-i", "color=c=gray:size=64x48:rate=25", "-t",
                                   "0.2", "-vf", "setsar=16/15", "-c:v", "mpeg4", "-f", "mp4"});
  std::string turned = make_fixture("convert_anamorphic_block_rotate90.mp4",
                                    {"-i", wide, "-c", "copy", "-metadata:s:v:0", "rotate=90",
                                     "-f", "mp4"});
  converted c = convert_ok({turned});
  EXPECT_EQ(c.out.theora.pic_width, 48u);
  EXPECT_EQ(c.out.theora.aspect_numerator, 15u);
  EXPECT_EQ(c.out.theora.aspect_denominator, 16u);
}

}  // namespace
