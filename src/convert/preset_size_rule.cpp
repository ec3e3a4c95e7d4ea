/*
 * Turns a preset into a picture size in one switch. Two presets pick between fixed sizes by frame
 * rate and input size alone. The other three first crop and square the input, then take a narrow
 * or a wide size split at a ratio of 1.5, and last overwrite the frame aspect with that of the
 * chosen picture. The corrected size and the reset sar belong together, so later planning must use
 * the sar handed back.
 */
#include "convert/preset_size_rule.h"

#include <cmath>

#include "job/conversion_plan.h"

namespace {

// "fps ~ 30": the difference to 30, truncated towards zero, is 0.
bool near_30_fps(double fps) { return static_cast<int>(fps - 30.0) == 0; }

struct display_size {
  int w, h;
};

// The cropped input size with the height corrected by the sample aspect ratio,
// which then counts as square for the rest of the planning.
display_size cropped_display_size(const conversion_options &options, int in_w, int in_h, AVRational &sar) {
  display_size size{in_w - options.crop_left - options.crop_right, in_h - options.crop_top - options.crop_bottom};
  // A zero in either term means the ratio is unknown: the size and sar then stay as they are. With
  // 16:15, 720x576 becomes 720x540.
  if (sar.num != 0 && sar.den != 0) {
    size.h = static_cast<int>(size.h * (static_cast<float>(sar.den) / static_cast<float>(sar.num)));
    sar = AVRational{1, 1};
  }
  return size;
}

void set_picture(video_plan &video, int width, int height) {
  video.picture_width = width;
  video.picture_height = height;
}

void set_frame_aspect_from_picture(video_plan &video) {
  video.frame_aspect = AVRational{video.picture_width, video.picture_height};
}

// ketra and ketra-stream: the frame aspect decides between the 4:3 and 16:9 sizes.
bool frame_aspect_at_most_4_3(video_plan &video, display_size size) {
  // A frame aspect set earlier wins over the measured one; a numerator of 0 marks it as unset.
  if (video.frame_aspect.num == 0) video.frame_aspect = AVRational{size.w, size.h};
  return av_q2d(video.frame_aspect) <= 1.5;
}

}  // namespace

void apply_preset_size_rule(const conversion_options &options, video_plan &video, int in_w, int in_h,
                            double fps, AVRational &sar) {
  switch (options.preset) {
  case PRESET_PRO:
    if (!near_30_fps(fps) || (in_w == 720 && in_h == 480)) set_picture(video, 720, 576);
    else set_picture(video, 720, 480);
    break;
  case PRESET_PREVIEW:
    if (!near_30_fps(fps) || (in_w == 320 && in_h == 240)) set_picture(video, 384, 288);
    else set_picture(video, 320, 240);
    break;
  case PRESET_KETRA: {
    display_size size = cropped_display_size(options, in_w, in_h, sar);
    if (frame_aspect_at_most_4_3(video, size)) {
      // Pictures are only ever shrunk: 320x240 keeps its size, while one side over the limit
      // selects the whole fixed size.
      if (size.w > 640 || size.h > 480) set_picture(video, 640, 480);
      else set_picture(video, size.w, size.h);
    } else {
      if (size.w > 640 || size.h > 360) set_picture(video, 640, 360);
      else set_picture(video, size.w, size.h);
    }
    set_frame_aspect_from_picture(video);
    break;
  }
  case PRESET_KETRA_STREAM: {
    display_size size = cropped_display_size(options, in_w, in_h, sar);
    if (frame_aspect_at_most_4_3(video, size)) set_picture(video, 128, 96);
    else set_picture(video, 128, 72);
    set_frame_aspect_from_picture(video);
    break;
  }
  case PRESET_CLIPCRATE: {
    display_size size = cropped_display_size(options, in_w, in_h, sar);
    // Unlike the ketra presets, this goes by the measured size and ignores a frame aspect set
    // earlier. Only the width is limited below: 720x540 becomes 448x336, but 448x400 stays.
    if (static_cast<float>(size.w) / static_cast<float>(size.h) <= 1.5f) {
      if (size.w > 448) set_picture(video, 448, 336);
      else set_picture(video, size.w, size.h);
    } else {
      if (size.w > 512) set_picture(video, 512, 288);
      else set_picture(video, size.w, size.h);
    }
    set_frame_aspect_from_picture(video);
    break;
  }
  default: break;
  }
}
