#include "run/presets.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/fatal.h"
#include "job/convert_job.h"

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

void apply_preset(convert_job &job, const char *name) {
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
  job.speed_level = 0;
}
