#pragma once
// The video filter chain of a pass: every kept picture becomes a picture of the
// encoded frame size in planar YUV 4:2:0 (format conversion, deinterlacing,
// postprocessing, turning upright, cropping, scaling, padding), held one picture
// late for the encoder, where the correction tables are applied. Deinterlacing
// and postprocessing work on the stored rows; cropping and scaling on the
// upright picture.

#include <cstdint>
#include <string>

#include <theora/theoraenc.h>

#include "common/av_owners.h"
#include "filters/rotation.h"
#include "filters/yuv_view.h"

extern "C" {
#include <libpostproc/postprocess.h>
}

struct conversion_plan;

inline constexpr uint8_t PAD_LUMA = 16;
inline constexpr uint8_t PAD_CHROMA = 128;

// The (-1 4 2 4 -1)/8 line deinterlacer on planar 4:2:0 of any size (chroma
// planes of ceil(width / 2) x ceil(height / 2)): even lines are kept, odd lines
// are rebuilt from their neighbours.
void deinterlace_420(const yuv_view &src, const yuv_view &dst, int width, int height);

struct pp_context_freer {
  void operator()(pp_context *c) const { pp_free_context(c); }
};
struct pp_mode_freer {
  void operator()(pp_mode *m) const { pp_free_mode(m); }
};

class video_filter_chain {
 public:
  // Creates the postprocessing context for pictures of the decoded size
  // (returns its report line unless quiet; call at the point where that line
  // belongs).
  std::string setup_postprocessing(const conversion_plan &plan, int in_w, int in_h, bool quiet);

  // Creates the scalers for the planned geometry and allocates the working
  // pictures; call once the frame size is known. in_w x in_h is the decoded
  // size; rotation turns it upright.
  void setup_pictures(const conversion_plan &plan, int in_w, int in_h, AVPixelFormat in_format,
                      picture_rotation rotation = picture_rotation::none);

  // Runs one decoded picture through the chain into the next output slot. The
  // decoded frame may be left empty (its reference moved into the slot).
  void filter_picture(const conversion_plan &plan, AVFrame &decoded);

  // The filtered picture becomes the buffered one (the one-picture delay).
  void buffer_picture();

  // The encoder's picture from the buffered one, correction tables applied in place.
  void picture_to_ycbcr(const conversion_plan &plan, th_ycbcr_buffer out);

  // How often the format conversion was set up (once, unless the decoded
  // pictures change size or format; for tests).
  int colorspace_setups() const { return colorspace_setups_; }

  // The filtered picture of the last filter_picture call (for tests).
  const yuv_view &filtered_output() const { return slots_[next_].picture; }

 private:
  struct output_slot {
    frame_ptr owned;     // frame_width x frame_height
    frame_ptr held;      // a decoded picture passed on as it is
    yuv_view picture;    // what the slot holds now
  };

  bool only_converted(const conversion_plan &plan, const AVFrame &decoded) const;
  bool passes_unchanged(const conversion_plan &plan, const AVFrame &decoded) const;
  void make_colorspace_context(const conversion_plan &plan, int width, int height, AVPixelFormat format);
  SwsContext *colorspace_context_for(const conversion_plan &plan, const AVFrame &decoded);
  yuv_view converted_source(const conversion_plan &plan, const AVFrame &decoded);
  // The frame's picture area (at the planned offsets) of a slot's own frame.
  yuv_view picture_area(const conversion_plan &plan, AVFrame &frame) const;
  // Fills the padding around the picture area; the slot then holds the frame.
  void finish_frame(const conversion_plan &plan, output_slot &slot) const;
  void place_into_frame(const conversion_plan &plan, SwsContext *scaler, const yuv_view &source,
                        int rows, output_slot &slot);

  int in_w_ = 0, in_h_ = 0;          // decoded size
  int upright_w_ = 0, upright_h_ = 0;  // the size cropping and scaling work on
  picture_rotation rotation_ = picture_rotation::none;
  bool turns_into_frame_ = false;  // turned, then neither cropped nor resized
  // Format conversion of decoded pictures (when their format or size is not
  // the planned one), and the scaler of the picture area into the frame.
  sws_context_ptr colorspace_ctx_;
  sws_context_ptr scale_ctx_;
  // The source that colorspace_ctx_ converts from.
  int conversion_w_ = 0, conversion_h_ = 0;
  AVPixelFormat conversion_format_ = AV_PIX_FMT_NONE;
  int colorspace_setups_ = 0;
  int scale_flags_ = 0;
  bool pads_ = false;
  std::unique_ptr<pp_context, pp_context_freer> pp_context_;
  std::unique_ptr<pp_mode, pp_mode_freer> pp_mode_;
  frame_ptr converted_;  // in_w x in_h
  frame_ptr filtered_;   // in_w x in_h
  frame_ptr upright_;    // upright_w x upright_h: turned pictures to be cropped or scaled
  output_slot slots_[2];
  int next_ = 0;  // slot the next filtered picture goes into; the other is buffered
};
