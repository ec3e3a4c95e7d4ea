/*
 * Lists the named presets and writes the chosen one's values into the conversion options. The
 * listing comes from a table of plain text, as columns or as JSON, while the values sit in the
 * branches of apply_preset. Nothing ties the two together, so a preset added or changed in one
 * place needs the same edit in the other.
 */
#include "run/presets.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/console_text.h"
#include "common/fatal.h"
#include "common/frontend_events.h"
#include "job/conversion_options.h"

namespace {

// What the list tells of a preset: its video lines (the first after "Video:",
// the others below it) and its audio line.
struct preset_description {
  const char *name;
  const char *video[2];  // the second may be null
  const char *audio;
};

const preset_description preset_descriptions[] = {
    {"preview", {"320x240 if fps ~ 30, 384x288 otherwise", "Quality 6"}, "Max 2 channels - Quality 1"},
    {"pro", {"720x480 if fps ~ 30, 720x576 otherwise", "Quality 8"}, "Max 2 channels - Quality 3"},
    {"clipcrate", {"512x288 for 16:9 material, 448x336 for 4:3 material", "Bitrate 600kbs"},
     "Max 2 channels - Quality 3"},
    {"ketra", {"640x360 for 16:9 material, 640x480 for 4:3 material", "Quality 6"},
     "Max 2 channels - Quality 3"},
    {"ketra-stream", {"128x72 for 16:9 material, 128x96 for 4:3 material", nullptr},
     "mono quality -1"},
};

void print_presets_text() {
  std::fputs("zol presets:\n", stdout);
  for (const preset_description &preset : preset_descriptions) {
    // The two-space indent and the 15-column name put "Video:" in column 17, level with "Audio:"
    // below; a longer name would push it out of line.
    std::printf("  %-15sVideo: %s\n", preset.name, preset.video[0]);
    if (preset.video[1]) std::printf("                        %s\n", preset.video[1]);
    std::printf("                 Audio: %s\n\n", preset.audio);
  }
}

void print_presets_json(FILE *frontend) {
  std::vector<frontend_preset> presets;
  for (const preset_description &preset : preset_descriptions) {
    std::string video = preset.video[0];
    // Joins both lines into one string, as in "720x480 if fps ~ 30, 720x576 otherwise; Quality 8".
    if (preset.video[1]) video += std::string("; ") + preset.video[1];
    presets.push_back({preset.name, video, preset.audio});
  }
  write_frontend_presets(frontend, presets);
}

}  // namespace

void print_presets(FILE *frontend) {
  if (frontend) print_presets_json(frontend);
  else print_presets_text();
}

// The name must match exactly, case included. A preset writes just the fields in its branch; the
// others keep what they held, so "pro" leaves an earlier bitrate standing.
void apply_preset(conversion_options &options, const char *name, FILE *frontend) {
  if (std::strcmp(name, "info") == 0) {
    print_presets(frontend);
    end_process(1);
  }
  if (std::strcmp(name, "pro") == 0) {
    options.preset = PRESET_PRO;
    // Scales the listed quality by 6.3: 8 gives 50.4, stored as 50; the 6 of other presets gives
    // 37.8, stored as 38.
    options.video_quality = static_cast<int>(std::rint(8 * 6.3));
    options.audio_quality = 3.0f;
  } else if (std::strcmp(name, "preview") == 0) {
    options.preset = PRESET_PREVIEW;
    options.video_quality = static_cast<int>(std::rint(6 * 6.3));
    options.audio_quality = 1.0f;
  } else if (std::strcmp(name, "clipcrate") == 0) {
    options.preset = PRESET_CLIPCRATE;
    options.video_quality = 3;
    options.video_bitrate = 600000;
    // Needs the bitrate set above: check_settings refuses a soft target without a positive one.
    options.soft_target = 1;
    options.audio_quality = 3.0f;
  } else if (std::strcmp(name, "ketra") == 0) {
    options.preset = PRESET_KETRA;
    options.video_quality = static_cast<int>(std::rint(6 * 6.3));
    options.audio_quality = 3.0f;
  } else if (std::strcmp(name, "ketra-stream") == 0) {
    options.preset = PRESET_KETRA_STREAM;
    options.video_quality = 0;
    options.video_bitrate = 180000;
    options.soft_target = 1;
    options.audio_quality = -1.0f;
    options.sample_rate = 44100;
    // A nonzero keyint also keeps check_settings from filling in its default of 64, or 256 for
    // two-pass runs.
    options.keyint = 16;
  } else {
    print_presets(frontend);
    // A front-end hears of it in the failed result as well.
    if (frontend) fatal("\nUnknown preset.\n\n");
    write_console_text("\nUnknown preset.\n\n");
    end_process(1);
  }
  // Reached by known names alone, and replaces any speed level set earlier.
  options.speed_level = 0;
}
