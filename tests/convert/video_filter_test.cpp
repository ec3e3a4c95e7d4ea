// The filter chain on synthetic pictures: crop and pad placement, the pad
// colour, the correction tables at hand-over, deinterlacing, pass-through.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "filters/correction_tables.h"
#include "convert/geometry.h"
#include "filters/video_filter.h"
#include "job/conversion_plan.h"
#include "fatal_message.h"

namespace {

// A planar 4:2:0 picture whose luma row r holds 100 + r and chroma row r 20 + r.
frame_ptr row_pattern(int w, int h) {
  frame_ptr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(100 + y);
  for (int i = 1; i < 3; i++)
    for (int y = 0; y < (h + 1) / 2; y++)
      for (int x = 0; x < (w + 1) / 2; x++) f->data[i][y * f->linesize[i] + x] = static_cast<uint8_t>(20 + y);
  return f;
}

struct chain_fixture {
  conversion_plan job;
  video_filter_chain chain;
  void plan(int w, int h) {
    video_input_facts facts;
    facts.width = w;
    facts.height = h;
    facts.stream_time_base = AVRational{1, 25};
    facts.decoder_rate = facts.real_base_rate = AVRational{25, 1};
    job.video = start_video_plan(job.options);
    plan_input_rate(job.options, job.video, facts);
    plan_geometry(job.options, job.video, facts, true);
    build_correction_tables(job.options, job.video);
    chain.setup_pictures(job, w, h, AV_PIX_FMT_YUV420P);
  }
  th_img_plane plane(int i) {
    th_ycbcr_buffer out;
    chain.buffer_picture();
    chain.picture_to_ycbcr(job, out);
    return out[i];
  }
};

uint8_t at(const th_img_plane &p, int x, int y) { return p.data[y * p.stride + x]; }

TEST(FilterChain, CropIsAViewAndPaddingIsVideoBlack) {
  chain_fixture f;
  f.job.options.crop_top = 8;
  f.plan(64, 48);
  ASSERT_EQ(f.job.video.frame_height, 48);
  ASSERT_EQ(f.job.video.picture_height, 40);
  ASSERT_EQ(f.job.video.frame_y_offset, 0);
  frame_ptr input = row_pattern(64, 48);
  f.chain.filter_picture(f.job, *input);
  th_img_plane y = f.plane(0);
  for (int row = 0; row < 48; row++) {
    int expected = row >= 40 ? 16 : 100 + 8 + row;
    ASSERT_EQ(at(y, 0, row), expected) << row;
    ASSERT_EQ(at(y, 63, row), expected) << row;
  }
}

TEST(FilterChain, CropLeftAndTopOffsetsChromaByHalf) {
  chain_fixture f;
  f.job.options.crop_top = 8;
  f.job.options.crop_left = 16;
  f.plan(64, 48);
  ASSERT_EQ(f.job.video.picture_width, 48);
  ASSERT_EQ(f.job.video.frame_width, 48);
  frame_ptr input = row_pattern(64, 48);
  // Columns carry their own marks in the chroma plane: 200 + column.
  for (int r = 0; r < 24; r++)
    for (int c = 0; c < 32; c++) input->data[1][r * input->linesize[1] + c] = static_cast<uint8_t>(200 + c / 2);
  f.chain.filter_picture(f.job, *input);
  th_ycbcr_buffer out;
  f.chain.buffer_picture();
  f.chain.picture_to_ycbcr(f.job, out);
  EXPECT_EQ(at(out[0], 0, 0), 108);           // luma row 8 at the picture's top
  EXPECT_EQ(at(out[1], 0, 0), 200 + 8 / 2);   // chroma column 8 at the picture's left
  EXPECT_EQ(at(out[2], 0, 0), 20 + 4);        // chroma row 4 at the picture's top
}

TEST(FilterChain, OddHeightPictureInPaddedFrame) {
  chain_fixture f;
  f.plan(320, 241);
  ASSERT_EQ(f.job.video.frame_height, 256);
  ASSERT_EQ(f.job.video.frame_y_offset, 0);
  frame_ptr input = row_pattern(320, 241);
  f.chain.filter_picture(f.job, *input);
  th_ycbcr_buffer out;
  f.chain.buffer_picture();
  f.chain.picture_to_ycbcr(f.job, out);
  for (int row = 0; row < 256; row++) {
    bool picture = row <= 240;
    EXPECT_EQ(at(out[0], 5, row), picture ? (100 + row) % 256 : 16) << row;
  }
  // Chroma rows 0 to 120 hold the picture's 121 chroma rows.
  for (int row = 0; row < 128; row++) {
    bool picture = row <= 120;
    EXPECT_EQ(at(out[1], 7, row), picture ? 20 + row : 128) << row;
    EXPECT_EQ(at(out[2], 159, row), picture ? 20 + row : 128) << row;
  }
}

TEST(FilterChain, TablesApplyToPictureAndPaddingEveryTime) {
  chain_fixture f;
  f.job.options.video_bright = 1.0;
  f.job.options.video_saturation = 0.0;
  f.plan(64, 40);  // frame 64x48: 8 padding rows below the picture
  frame_ptr input = row_pattern(64, 40);
  for (int k = 0; k < 3; k++) {  // the same slots come round again
    f.chain.filter_picture(f.job, *input);
    th_ycbcr_buffer out;
    f.chain.buffer_picture();
    f.chain.picture_to_ycbcr(f.job, out);
    EXPECT_EQ(at(out[0], 0, 44), f.job.video.y_lut[16]);
    EXPECT_EQ(at(out[0], 0, 0), f.job.video.y_lut[100]);
    EXPECT_EQ(at(out[1], 0, 22), 127);
    EXPECT_EQ(at(out[2], 0, 5), 127);
  }
}

TEST(FilterChain, UnchangedPicturesPassWithoutCopy) {
  chain_fixture f;
  f.plan(64, 48);
  frame_ptr input = row_pattern(64, 48);
  const uint8_t *original = input->data[0];
  f.chain.filter_picture(f.job, *input);
  th_ycbcr_buffer out;
  f.chain.buffer_picture();
  f.chain.picture_to_ycbcr(f.job, out);
  EXPECT_EQ(out[0].data, original);
  EXPECT_EQ(at(out[0], 3, 47), 147);
}

TEST(FilterChain, FullRangeInputIsConvertedWithOneContext) {
  // The library rewrites a "j" source format inside its context; the chain must
  // still not rebuild the context for every picture.
  chain_fixture f;
  video_input_facts facts;
  facts.width = 64;
  facts.height = 48;
  facts.stream_time_base = AVRational{1, 25};
  facts.decoder_rate = facts.real_base_rate = AVRational{25, 1};
  f.job.video = start_video_plan(f.job.options);
    plan_input_rate(f.job.options, f.job.video, facts);
    plan_geometry(f.job.options, f.job.video, facts, true);
  f.chain.setup_pictures(f.job, 64, 48, AV_PIX_FMT_YUVJ420P);
  frame_ptr input = row_pattern(64, 48);
  input->format = AV_PIX_FMT_YUVJ420P;
  for (int k = 0; k < 3; k++) {
    f.chain.filter_picture(f.job, *input);
    f.chain.buffer_picture();
  }
  EXPECT_EQ(f.chain.colorspace_setups(), 1);
  // Full-range luma 100 becomes 16 + 100 x 219 / 255 = 101.9 in video range.
  th_ycbcr_buffer out;
  f.chain.picture_to_ycbcr(f.job, out);
  EXPECT_NEAR(at(out[0], 5, 0), 102, 1);
  // A size change within the stream sets it up once more.
  frame_ptr larger = row_pattern(128, 96);
  larger->format = AV_PIX_FMT_YUVJ420P;
  f.chain.filter_picture(f.job, *larger);
  f.chain.filter_picture(f.job, *larger);
  EXPECT_EQ(f.chain.colorspace_setups(), 2);
}

TEST(FilterChain, ConvertedStraightIntoThePaddedFrame) {
  chain_fixture f;
  video_input_facts facts;
  facts.width = 64;
  facts.height = 40;  // frame 64x48: 8 rows of padding below
  facts.stream_time_base = AVRational{1, 25};
  facts.decoder_rate = facts.real_base_rate = AVRational{25, 1};
  f.job.video = start_video_plan(f.job.options);
    plan_input_rate(f.job.options, f.job.video, facts);
    plan_geometry(f.job.options, f.job.video, facts, true);
  f.chain.setup_pictures(f.job, 64, 40, AV_PIX_FMT_YUVJ420P);
  frame_ptr input = row_pattern(64, 40);
  input->format = AV_PIX_FMT_YUVJ420P;
  for (int k = 0; k < 2; k++) {
    f.chain.filter_picture(f.job, *input);
    th_img_plane y = f.plane(0);
    EXPECT_NEAR(at(y, 5, 0), 102, 1);   // full-range 100
    EXPECT_NEAR(at(y, 5, 39), 135, 1);  // full-range 139: 16 + 139 x 219 / 255
    EXPECT_EQ(at(y, 5, 40), 16);
    EXPECT_EQ(at(y, 5, 47), 16);
  }
}

TEST(FilterChain, InterlacedPictureIsDeinterlaced) {
  chain_fixture f;
  f.plan(64, 48);
  frame_ptr input = row_pattern(64, 48);
  // Alternate lines: even 200, odd 40.
  for (int y = 0; y < 48; y++) memset(input->data[0] + y * input->linesize[0], y % 2 ? 40 : 200, 64);
  input->interlaced_frame = 1;
  f.chain.filter_picture(f.job, *input);
  th_ycbcr_buffer out;
  f.chain.buffer_picture();
  f.chain.picture_to_ycbcr(f.job, out);
  EXPECT_EQ(at(out[0], 0, 10), 200);
  // The combing goes: (-40 + 4*200 + 2*40 + 4*200 - 40 + 4) / 8 = 200.
  for (int y = 3; y < 47; y += 2) EXPECT_EQ(at(out[0], 0, y), 200) << y;
  // The first line repeats line 0 above it: (-200 + 800 + 80 + 800 - 40 + 4) / 8 = 180.
  EXPECT_EQ(at(out[0], 0, 1), 180);
  // The last line has no line below: (-40 + 4*200 + 5*40 + 4) / 8 = 120.
  EXPECT_EQ(at(out[0], 0, 47), 120);
}

TEST(FilterChain, InterlacedPicturesOfEveryHeightAreDeinterlaced) {
  for (auto [w, h] : {std::pair{720, 574}, std::pair{720, 486}, std::pair{66, 50}}) {
    chain_fixture f;
    f.plan(w, h);
    frame_ptr input = row_pattern(w, h);
    for (int y = 0; y < h; y++) memset(input->data[0] + y * input->linesize[0], y % 2 ? 40 : 200, w);
    input->interlaced_frame = 1;
    f.chain.filter_picture(f.job, *input);
    th_img_plane y = f.plane(0);
    const int top = f.job.video.frame_y_offset;
    for (int row = 3; row < h - 2; row += 2) ASSERT_EQ(at(y, w - 1, top + row), 200) << w << "x" << h << " " << row;
  }
}

TEST(Deinterlace, FilterTaps) {
  const int w = 4, h = 8;
  uint8_t src[3][w * h] = {}, dst[3][w * h] = {};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) src[0][y * w + x] = static_cast<uint8_t>(y * 10);
  yuv_view s, d;
  for (int i = 0; i < 3; i++) {
    s.data[i] = src[i];
    d.data[i] = dst[i];
    s.linesize[i] = d.linesize[i] = w;
  }
  deinterlace_420(s, d, w, h);
  EXPECT_EQ(dst[0][0 * w], 0);
  EXPECT_EQ(dst[0][2 * w], 20);
  // line 1: (-L0 + 4 L0 + 2 L1 + 4 L2 - L3 + 4) / 8 = (0 + 0 + 20 + 80 - 30 + 4) / 8 = 9
  EXPECT_EQ(dst[0][1 * w], 9);
  // line 3: (-10 + 80 + 60 + 160 - 50 + 4) / 8 = 30
  EXPECT_EQ(dst[0][3 * w], 30);
  // last line 7: (-L5 + 4 L6 + 2 L7 + 4 L7 - L7 + 4) / 8 = (-50 + 240 + 350 + 4) / 8 = 68
  EXPECT_EQ(dst[0][7 * w], 68);
}

// Planes with a guard of 3 samples right of and below each plane, which the
// deinterlacer must leave alone.
struct guarded_picture {
  static constexpr int GUARD = 3;
  static constexpr uint8_t GUARD_VALUE = 7;
  int w[3], h[3];
  std::vector<uint8_t> plane[3];
  yuv_view view;
  guarded_picture(int width, int height, uint8_t even, uint8_t odd) {
    for (int i = 0; i < 3; i++) {
      w[i] = i ? (width + 1) / 2 : width;
      h[i] = i ? (height + 1) / 2 : height;
      view.linesize[i] = w[i] + GUARD;
      plane[i].assign(static_cast<size_t>(view.linesize[i]) * (h[i] + GUARD), GUARD_VALUE);
      for (int y = 0; y < h[i]; y++)
        memset(plane[i].data() + y * view.linesize[i], y % 2 ? odd : even, w[i]);
      view.data[i] = plane[i].data();
    }
  }
  uint8_t at(int i, int x, int y) const { return plane[i][y * view.linesize[i] + x]; }
};

TEST(Deinterlace, AnySizeOfTwoLinesOrMore) {
  // Widths and heights of every remainder modulo 4, chroma planes of ceil(w / 2)
  // x ceil(h / 2): every kept line stays, every rebuilt line away from the edges
  // loses the combing, nothing outside the planes is written.
  for (int width : {1, 2, 5, 6, 7, 66, 721})
    for (int height : {2, 3, 5, 6, 7, 486, 574, 575}) {
      guarded_picture src(width, height, 200, 40), dst(width, height, 0, 0);
      deinterlace_420(src.view, dst.view, width, height);
      for (int i = 0; i < 3; i++) {
        const int w = dst.w[i], h = dst.h[i];
        for (int y = 0; y < h + guarded_picture::GUARD; y++)
          for (int x = 0; x < w + guarded_picture::GUARD; x++) {
            int got = dst.at(i, x, y);
            if (x >= w || y >= h) {
              ASSERT_EQ(got, guarded_picture::GUARD_VALUE) << width << "x" << height << " plane " << i;
              continue;
            }
            // Rebuilt lines: (-1 4 2 4 -1)/8 of the lines y - 2 .. y + 2, a line
            // beyond the top or bottom repeating the first or last line. Away from
            // the edges (-40 + 800 + 80 + 800 - 40) / 8 = 200.
            auto comb = [&](int row) { return std::clamp(row, 0, h - 1) % 2 ? 40 : 200; };
            int expected = 200;
            if (y % 2 == 1)
              expected = (-comb(y - 2) + 4 * comb(y - 1) + 2 * comb(y) + 4 * comb(y + 1) -
                          comb(y + 2) + 4) >> 3;
            if (y % 2 == 1 && y >= 3 && y + 2 < h) ASSERT_EQ(expected, 200);
            ASSERT_EQ(got, expected) << width << "x" << height << " plane " << i << " at " << x << "," << y;
          }
      }
    }
}

}  // namespace
