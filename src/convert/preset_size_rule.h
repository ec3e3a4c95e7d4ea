#pragma once
// The size rule of the named presets, applied by the geometry planning of every pass.

extern "C" {
#include <libavutil/rational.h>
}

#include "job/conversion_plan.h"

// The size rule of options.preset: sets video.picture_width/height and, for
// ketra, ketra-stream and clipcrate, video.frame_aspect. in_w x in_h is the
// decoded input size, fps the input rate decided so far, sar the input sample
// aspect ratio, which is set to 1/1 when the rule used it. Does nothing for
// PRESET_NONE.
void apply_preset_size_rule(const conversion_options &options, video_plan &video, int in_w, int in_h,
                            double fps, AVRational &sar);
