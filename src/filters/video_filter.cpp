/*
 * Turns decoded pictures into encoder frames in two alternating slots, so that one can be filled
 * while the other, the buffered one, waits for the encoder. filter_picture fills the free slot by
 * the shortest route the picture allows, buffer_picture swaps the slots, and picture_to_ycbcr
 * hands out the buffered one. Both set-up methods come before the first picture, since the later
 * steps read the sizes, scalers and postprocessing mode they leave behind. Between steps a picture
 * travels as a plain view, which owns nothing.
 */
#include "filters/video_filter.h"

#include <algorithm>
#include <cstring>

#include "common/fatal.h"
#include "job/conversion_plan.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Alignment 0 lets FFmpeg choose the row alignment, so a row can be longer than width and has to
// be stepped by linesize.
frame_ptr alloc_picture(AVPixelFormat format, int width, int height) {
  frame_ptr picture(av_frame_alloc());
  if (!picture) fatal("Out of memory for the working pictures.\n");
  picture->format = format;
  picture->width = width;
  picture->height = height;
  if (av_frame_get_buffer(picture.get(), 0) < 0)
    fatal("Out of memory for the working pictures (%dx%d).\n", width, height);
  return picture;
}

// The view borrows the frame's pointers and goes stale once the frame's buffers are released.
yuv_view view_of(const AVFrame &frame) {
  yuv_view v;
  for (int i = 0; i < 3; i++) {
    v.data[i] = frame.data[i];
    v.linesize[i] = frame.linesize[i];
  }
  return v;
}

void fill_rect(uint8_t *plane, int linesize, int x, int y, int w, int h, uint8_t value) {
  // Empty strips are normal where the picture touches an edge; a negative w would reach memset as
  // a huge count.
  if (w <= 0 || h <= 0) return;
  for (int row = y; row < y + h; row++) std::memset(plane + static_cast<ptrdiff_t>(row) * linesize + x, value, w);
}

// Fills what lies around a pw x ph picture at (px, py) in a fw x fh plane.
void fill_around(uint8_t *plane, int linesize, int fw, int fh, int px, int py, int pw, int ph,
                 uint8_t value) {
  // Chroma picture sizes round up while chroma frame sizes round down, so the picture can reach
  // past the plane: 161 wide at px 1 in a plane of 161 is cut to 160. An uncut ph would let the
  // side strips write below the last row.
  pw = std::min(pw, fw - px);
  ph = std::min(ph, fh - py);
  fill_rect(plane, linesize, 0, 0, fw, py, value);
  fill_rect(plane, linesize, 0, py + ph, fw, fh - py - ph, value);
  // The side strips cover just the picture's rows, as the full-width strips above and below have
  // filled the corners.
  fill_rect(plane, linesize, 0, py, px, ph, value);
  fill_rect(plane, linesize, px + pw, py, fw - px - pw, ph, value);
}

// One rebuilt line: (-m2 + 4 m1 + 2 c + 4 p1 - p2 + 4) / 8, clamped.
void deinterlace_line(uint8_t *dst, const uint8_t *m2, const uint8_t *m1, const uint8_t *c,
                      const uint8_t *p1, const uint8_t *p2, int width) {
  for (int x = 0; x < width; x++) {
    // The weights add up to 8, so flat areas keep their level. An edge of 0, 0, 255, 255, 255
    // gives 1275, then 1279 >> 3 = 159. The sum can leave the byte range (255, 0, 0, 0, 255 gives
    // -64 after the shift), hence the clamp.
    int sum = -m2[x] + 4 * m1[x] + 2 * c[x] + 4 * p1[x] - p2[x];
    dst[x] = static_cast<uint8_t>(std::clamp((sum + 4) >> 3, 0, 255));
  }
}

// The taps read source lines that include odd ones, so src and dst must be separate pictures:
// working in place would feed rebuilt lines into the next ones.
void deinterlace_plane(const uint8_t *src, int src_ls, uint8_t *dst, int dst_ls, int width,
                       int height) {
  // A tap above the top repeats line 0, a tap below the bottom the last line;
  // an odd last line is a kept line.
  auto line = [&](int y) {
    return src + static_cast<ptrdiff_t>(std::clamp(y, 0, height - 1)) * src_ls;
  };
  for (int y = 0; y < height; y += 2) {
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * dst_ls, line(y), width);
    if (y + 1 < height)
      deinterlace_line(dst + static_cast<ptrdiff_t>(y + 1) * dst_ls, line(y - 1), line(y),
                       line(y + 1), line(y + 2), line(y + 3), width);
  }
}

}  // namespace

void deinterlace_420(const yuv_view &src, const yuv_view &dst, int width, int height) {
  for (int i = 0; i < 3; i++) {
    int w = i ? (width + 1) / 2 : width, h = i ? (height + 1) / 2 : height;
    deinterlace_plane(src.data[i], src.linesize[i], dst.data[i], dst.linesize[i], w, h);
  }
}

std::string video_filter_chain::setup_postprocessing(const conversion_plan &plan, int in_w, int in_h,
                                                     bool quiet) {
  // Without a mode name pp_mode_ keeps its null default, which is what only_converted and
  // filter_picture test to leave the step out.
  if (plan.options.pp_mode.empty()) return {};
  pp_context_.reset(pp_get_context(in_w, in_h, PP_FORMAT_420 | PP_CPU_CAPS_AUTO));
  // A description the library rejects gives no mode (it says why itself).
  pp_mode_.reset(pp_get_mode_by_name_and_quality(plan.options.pp_mode.c_str(), PP_QUALITY_MAX));
  if (quiet) return {};
  return "  Postprocessing: " + plan.options.pp_mode + "\n";
}

void video_filter_chain::setup_pictures(const conversion_plan &plan, int in_w, int in_h,
                                        AVPixelFormat in_format, picture_rotation rotation) {
  // The decoded size and, further down, scale_flags_ must be set before make_colorspace_context
  // runs, as it reads them for its target.
  in_w_ = in_w;
  in_h_ = in_h;
  rotation_ = rotation;
  // A stored 1920x1080 picture with a quarter turn is 1080x1920 from here on, and the crop margins
  // count from the edges of that upright picture.
  upright_w_ = swaps_sides(rotation) ? in_h : in_w;
  upright_h_ = swaps_sides(rotation) ? in_w : in_h;
  const int cw = upright_w_ - plan.options.crop_left - plan.options.crop_right;
  const int ch = upright_h_ - plan.options.crop_top - plan.options.crop_bottom;
  if (cw <= 0 || ch <= 0) fatal("Cropping leaves no picture (%dx%d).\n", cw, ch);
  // Growth along one side is enough for bicubic: 720x480 to 640x500 counts as enlarging.
  bool enlarges = cw < plan.video.picture_width || ch < plan.video.picture_height;
  scale_flags_ = enlarges ? SWS_BICUBIC : SWS_BILINEAR;
  // Set up early so that a format that cannot be converted ends the run here; an unknown format
  // waits for the first picture that needs converting.
  if (in_format != AV_PIX_FMT_NONE && in_format != plan.video.pix_fmt)
    make_colorspace_context(plan, in_w, in_h, in_format);
  // Needed even when both sizes are equal, because filter_picture also uses it to copy a picture
  // into the padded frame.
  scale_ctx_.reset(sws_getContext(cw, ch, plan.video.pix_fmt, plan.video.picture_width, plan.video.picture_height,
                                     plan.video.pix_fmt, scale_flags_, nullptr, nullptr, nullptr));
  if (!scale_ctx_)
    fatal("Cannot scale %dx%d to %dx%d.\n", cw, ch, plan.video.picture_width, plan.video.picture_height);
  // Two working pictures of the decoded size let deinterlacing and postprocessing each write to a
  // different picture than they read.
  converted_ = alloc_picture(plan.video.pix_fmt, in_w, in_h);
  filtered_ = alloc_picture(plan.video.pix_fmt, in_w, in_h);
  turns_into_frame_ = rotation != picture_rotation::none && !plan.options.crop_top && !plan.options.crop_left &&
                     !plan.options.crop_right && !plan.options.crop_bottom && plan.video.picture_width == upright_w_ &&
                     plan.video.picture_height == upright_h_;
  // filter_picture takes a non-null upright_ as the sign to turn into it, so one from an earlier
  // set-up must not remain.
  upright_.reset();
  if (rotation != picture_rotation::none && !turns_into_frame_)
    upright_ = alloc_picture(plan.video.pix_fmt, upright_w_, upright_h_);
  pads_ = plan.video.frame_width != plan.video.picture_width || plan.video.frame_height != plan.video.picture_height;
  for (auto &slot : slots_) {
    slot.owned = alloc_picture(plan.video.pix_fmt, plan.video.frame_width, plan.video.frame_height);
    slot.held.reset(av_frame_alloc());
    if (!slot.held) fatal("Out of memory for the working pictures.\n");
    slot.picture = view_of(*slot.owned);
  }
  next_ = 0;
}

bool video_filter_chain::only_converted(const conversion_plan &plan, const AVFrame &decoded) const {
  return decoded.width == in_w_ && decoded.height == in_h_ && !decoded.interlaced_frame &&
         !plan.options.deinterlace && !pp_mode_ && rotation_ == picture_rotation::none && !plan.options.crop_top &&
         !plan.options.crop_left && !plan.options.crop_right && !plan.options.crop_bottom && plan.video.picture_width == in_w_ &&
         plan.video.picture_height == in_h_;
}

// The tables rule this route out because picture_to_ycbcr writes them in place, and the decoder
// may still use the picture as a reference. Padding rules it out because the decoded picture is
// smaller than the frame.
bool video_filter_chain::passes_unchanged(const conversion_plan &plan, const AVFrame &decoded) const {
  return decoded.format == plan.video.pix_fmt && only_converted(plan, decoded) && !pads_ &&
         !plan.video.y_lut_used && !plan.video.uv_lut_used;
}

void video_filter_chain::make_colorspace_context(const conversion_plan &plan, int width, int height,
                                                 AVPixelFormat format) {
  colorspace_ctx_.reset(sws_getContext(width, height, format, in_w_, in_h_, plan.video.pix_fmt,
                                          scale_flags_, nullptr, nullptr, nullptr));
  if (!colorspace_ctx_) fatal("Cannot convert pictures from %s.\n", av_get_pix_fmt_name(format));
  // Kept here because the library rewrites the source format it was given (the
  // full-range "j" formats), so its own cache would rebuild for every picture.
  conversion_w_ = width;
  conversion_h_ = height;
  conversion_format_ = format;
  colorspace_setups_++;
}

SwsContext *video_filter_chain::colorspace_context_for(const conversion_plan &plan, const AVFrame &decoded) {
  const auto format = static_cast<AVPixelFormat>(decoded.format);
  // Just the last source is remembered, so a return to an earlier size or format is set up afresh.
  if (!colorspace_ctx_ || decoded.width != conversion_w_ || decoded.height != conversion_h_ ||
      format != conversion_format_)
    make_colorspace_context(plan, decoded.width, decoded.height, format);
  return colorspace_ctx_.get();
}

yuv_view video_filter_chain::converted_source(const conversion_plan &plan, const AVFrame &decoded) {
  // The view may thus point into the decoder's own picture, so the steps that follow write their
  // results elsewhere.
  if (decoded.format == plan.video.pix_fmt && decoded.width == in_w_ && decoded.height == in_h_)
    return view_of(decoded);
  // Another format, or a picture whose size changed within the stream: brought to
  // the planned input size, so that every later step reads what it expects. The
  // context is only rebuilt when the source changes.
  colorspace_context_for(plan, decoded);
  sws_scale(colorspace_ctx_.get(), decoded.data, decoded.linesize, 0, decoded.height,
            converted_->data, converted_->linesize);
  return view_of(*converted_);
}

yuv_view video_filter_chain::picture_area(const conversion_plan &plan, AVFrame &frame) const {
  yuv_view area = view_of(frame);
  const int x = plan.video.frame_x_offset, y = plan.video.frame_y_offset;
  // Offsets 16 across and 8 down skip 8 rows and 16 bytes in luma, 4 rows and 8 bytes in chroma.
  area.data[0] += static_cast<ptrdiff_t>(y) * area.linesize[0] + x;
  for (int i = 1; i < 3; i++)
    area.data[i] += static_cast<ptrdiff_t>(y / 2) * area.linesize[i] + x / 2;
  return area;
}

void video_filter_chain::finish_frame(const conversion_plan &plan, output_slot &slot) const {
  AVFrame &frame = *slot.owned;
  const int x = plan.video.frame_x_offset, y = plan.video.frame_y_offset;
  if (pads_) {
    // Refilled for every picture: the correction tables change the padding in place.
    fill_around(frame.data[0], frame.linesize[0], plan.video.frame_width, plan.video.frame_height, x, y,
                plan.video.picture_width, plan.video.picture_height, PAD_LUMA);
    for (int i = 1; i < 3; i++)
      fill_around(frame.data[i], frame.linesize[i], plan.video.frame_width / 2, plan.video.frame_height / 2,
                  x / 2, y / 2, (plan.video.picture_width + 1) / 2, (plan.video.picture_height + 1) / 2,
                  PAD_CHROMA);
  }
  // The slot may last have shown a decoded picture through held, so the view is set back to its
  // own frame.
  slot.picture = view_of(frame);
}

void video_filter_chain::place_into_frame(const conversion_plan &plan, SwsContext *scaler,
                                          const yuv_view &source, int rows, output_slot &slot) {
  yuv_view target = picture_area(plan, *slot.owned);
  // rows counts luma rows and has to cover the source height the scaler was created for.
  sws_scale(scaler, source.data, source.linesize, 0, rows, target.data, target.linesize);
  finish_frame(plan, slot);
}

void video_filter_chain::filter_picture(const conversion_plan &plan, AVFrame &decoded) {
  output_slot &slot = slots_[next_];
  // This slot's old picture has had its turn as the buffered one. Its reference is dropped first
  // because av_frame_move_ref does not release what the target holds.
  av_frame_unref(slot.held.get());
  if (passes_unchanged(plan, decoded)) {
    // Nothing to change: the decoded picture itself is passed on, no copy.
    av_frame_move_ref(slot.held.get(), &decoded);
    slot.picture = view_of(*slot.held);
    return;
  }
  if (only_converted(plan, decoded)) {
    // Neither cropped nor resized: converted (or copied) straight into the frame.
    SwsContext *into_frame = decoded.format == plan.video.pix_fmt ? scale_ctx_.get()
                                                           : colorspace_context_for(plan, decoded);
    // Both scalers fit here: only_converted has made sure that the decoded size and the picture
    // size are the same.
    place_into_frame(plan, into_frame, view_of(decoded), in_h_, slot);
    return;
  }
  yuv_view source = converted_source(plan, decoded);
  if (decoded.interlaced_frame || plan.options.deinterlace) {
    yuv_view out = view_of(*filtered_);
    deinterlace_420(source, out, in_w_, in_h_);
    source = out;
  }
  if (pp_mode_) {
    // After deinterlacing the source lies in filtered_, so the result goes to converted_, whose
    // content is used up by then; otherwise filtered_ is free.
    yuv_view out = source.data[0] == filtered_->data[0] ? view_of(*converted_) : view_of(*filtered_);
    pp_postprocess(const_cast<const uint8_t **>(source.data), source.linesize, out.data,
                   out.linesize, in_w_, in_h_, nullptr, 0, pp_mode_.get(), pp_context_.get(), 0);
    source = out;
  }
  if (turns_into_frame_) {
    // Neither cropped nor resized: turned straight into the frame.
    rotate_420(source, picture_area(plan, *slot.owned), in_w_, in_h_, rotation_);
    finish_frame(plan, slot);
    return;
  }
  if (upright_) {
    yuv_view out = view_of(*upright_);
    rotate_420(source, out, in_w_, in_h_, rotation_);
    source = out;
  }
  // Right and bottom margins move no pointer: the scaler's source width and the row count passed
  // below leave them out.
  if (plan.options.crop_top || plan.options.crop_left) {
    // A view into the picture: nothing is copied.
    source.data[0] += static_cast<ptrdiff_t>(plan.options.crop_top) * source.linesize[0] + plan.options.crop_left;
    // Chroma margins are halved downwards: a crop of 5 skips 2 chroma samples.
    for (int i = 1; i < 3; i++)
      source.data[i] +=
          static_cast<ptrdiff_t>(plan.options.crop_top >> 1) * source.linesize[i] + (plan.options.crop_left >> 1);
  }
  place_into_frame(plan, scale_ctx_.get(), source, upright_h_ - plan.options.crop_top - plan.options.crop_bottom,
                   slot);
}

// To be called after each filter_picture whose result is to be kept, or the next picture
// overwrites it in the same slot.
void video_filter_chain::buffer_picture() { next_ = 1 - next_; }

void video_filter_chain::picture_to_ycbcr(const conversion_plan &plan, th_ycbcr_buffer out) {
  yuv_view &buffered = slots_[1 - next_].picture;
  for (int i = 0; i < 3; i++) {
    out[i].width = i ? plan.video.frame_width / 2 : plan.video.frame_width;
    out[i].height = i ? plan.video.frame_height / 2 : plan.video.frame_height;
    out[i].stride = buffered.linesize[i];
    // The encoder gets borrowed pointers. They outlast the next filter_picture, which fills the
    // other slot, but not the one after the following buffer_picture.
    out[i].data = buffered.data[i];
  }
  auto apply = [&](int plane, const uint8_t *lut) {
    // The whole plane is rewritten, padding included. A second call for the same buffered picture
    // would apply the tables again to corrected values.
    for (int y = 0; y < out[plane].height; y++) {
      uint8_t *row = out[plane].data + static_cast<ptrdiff_t>(y) * out[plane].stride;
      for (int x = 0; x < out[plane].width; x++) row[x] = lut[row[x]];
    }
  };
  if (plan.video.y_lut_used) apply(0, plan.video.y_lut.data());
  if (plan.video.uv_lut_used) {
    apply(1, plan.video.uv_lut.data());
    apply(2, plan.video.uv_lut.data());
  }
}
