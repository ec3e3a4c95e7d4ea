#include "run/presets.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/fatal.h"
#include "run/convert_job.h"
#include "theorautils/oggmux.h"

void print_presets() {
  std::fputs(
      "zol presets:\n"
      "  preview        Video: 320x240 if fps ~ 30, 384x288 otherwise\n"
      "                        Quality 6\n"
      "                 Audio: Max 2 channels - Quality 1\n"
      "\n"
      "  pro            Video: 720x480 if fps ~ 30, 720x576 otherwise\n"
      "                        Quality 8\n"
      "                 Audio: Max 2 channels - Quality 3\n"
      "\n"
      "  clipcrate      Video: 512x288 for 16:9 material, 448x336 for 4:3 material\n"
      "                        Bitrate 600kbs\n"
      "                 Audio: Max 2 channels - Quality 3\n"
      "\n"
      "  ketra          Video: 640x360 for 16:9 material, 640x480 for 4:3 material\n"
      "                        Quality 6\n"
      "                 Audio: Max 2 channels - Quality 3\n"
      "\n"
      "  ketra-stream   Video: 128x72 for 16:9 material, 128x96 for 4:3 material\n"
      "                 Audio: mono quality -1\n"
      "\n",
      stdout);
}

void apply_preset(convert_job &job, oggmux_state &mux, const char *name) {
  if (std::strcmp(name, "info") == 0) {
    print_presets();
    end_process(1);
  }
  if (std::strcmp(name, "pro") == 0) {
    job.preset = PRESET_PRO;
    job.video_quality = static_cast<int>(std::rint(8 * 6.3));
    job.audio_quality = 3.0f;
  } else if (std::strcmp(name, "preview") == 0) {
    job.preset = PRESET_PREVIEW;
    job.video_quality = static_cast<int>(std::rint(6 * 6.3));
    job.audio_quality = 1.0f;
  } else if (std::strcmp(name, "clipcrate") == 0) {
    job.preset = PRESET_CLIPCRATE;
    job.video_quality = 3;
    job.video_bitrate = 600000;
    job.soft_target = 1;
    job.audio_quality = 3.0f;
  } else if (std::strcmp(name, "ketra") == 0) {
    job.preset = PRESET_KETRA;
    job.video_quality = static_cast<int>(std::rint(6 * 6.3));
    job.audio_quality = 3.0f;
  } else if (std::strcmp(name, "ketra-stream") == 0) {
    job.preset = PRESET_KETRA_STREAM;
    job.video_quality = 0;
    job.video_bitrate = 180000;
    job.soft_target = 1;
    job.audio_quality = -1.0f;
    job.sample_rate = 44100;
    job.keyint = 16;
  } else {
    std::fputs("\nUnknown preset.\n\n", stderr);
    print_presets();
    end_process(1);
  }
  mux.speed_level = 0;
}

namespace {

// "fps ~ 30": the difference to 30, truncated towards zero, is 0.
bool near_30_fps(double fps) { return static_cast<int>(fps - 30.0) == 0; }

struct display_size {
  int w, h;
};

// The cropped input size with the height corrected by the sample aspect ratio,
// which then counts as square for the rest of the planning.
display_size cropped_display_size(const convert_job &job, int in_w, int in_h, AVRational &sar) {
  display_size size{in_w - job.crop_left - job.crop_right, in_h - job.crop_top - job.crop_bottom};
  if (sar.num != 0 && sar.den != 0) {
    size.h = static_cast<int>(size.h * (static_cast<float>(sar.den) / static_cast<float>(sar.num)));
    sar = AVRational{1, 1};
  }
  return size;
}

void set_picture(convert_job &job, int width, int height) {
  job.picture_width = width;
  job.picture_height = height;
}

void set_frame_aspect_from_picture(convert_job &job) {
  job.frame_aspect = AVRational{job.picture_width, job.picture_height};
}

// ketra and ketra-stream: the frame aspect decides between the 4:3 and 16:9 sizes.
bool frame_aspect_at_most_4_3(convert_job &job, display_size size) {
  if (job.frame_aspect.num == 0) job.frame_aspect = AVRational{size.w, size.h};
  return av_q2d(job.frame_aspect) <= 1.5;
}

}  // namespace

void apply_preset_size_rule(convert_job &job, int in_w, int in_h, double fps, AVRational &sar) {
  switch (job.preset) {
  case PRESET_PRO:
    if (!near_30_fps(fps) || (in_w == 720 && in_h == 480)) set_picture(job, 720, 576);
    else set_picture(job, 720, 480);
    break;
  case PRESET_PREVIEW:
    if (!near_30_fps(fps) || (in_w == 320 && in_h == 240)) set_picture(job, 384, 288);
    else set_picture(job, 320, 240);
    break;
  case PRESET_KETRA: {
    display_size size = cropped_display_size(job, in_w, in_h, sar);
    if (frame_aspect_at_most_4_3(job, size)) {
      if (size.w > 640 || size.h > 480) set_picture(job, 640, 480);
      else set_picture(job, size.w, size.h);
    } else {
      if (size.w > 640 || size.h > 360) set_picture(job, 640, 360);
      else set_picture(job, size.w, size.h);
    }
    set_frame_aspect_from_picture(job);
    break;
  }
  case PRESET_KETRA_STREAM: {
    display_size size = cropped_display_size(job, in_w, in_h, sar);
    if (frame_aspect_at_most_4_3(job, size)) set_picture(job, 128, 96);
    else set_picture(job, 128, 72);
    set_frame_aspect_from_picture(job);
    break;
  }
  case PRESET_CLIPCRATE: {
    display_size size = cropped_display_size(job, in_w, in_h, sar);
    if (static_cast<float>(size.w) / static_cast<float>(size.h) <= 1.5f) {
      if (size.w > 448) set_picture(job, 448, 336);
      else set_picture(job, size.w, size.h);
    } else {
      if (size.w > 512) set_picture(job, 512, 288);
      else set_picture(job, size.w, size.h);
    }
    set_frame_aspect_from_picture(job);
    break;
  }
  default: break;
  }
}
