#pragma once
// Gamma, contrast, brightness and saturation as two 256-entry lookup tables,
// applied in place to the picture handed to the encoder.

#include <string>

#include "job/conversion_plan.h"

// Fills video.y_lut / video.uv_lut and their used flags from the correction
// settings (out-of-range values mean no correction). Returns the report lines.
std::string build_correction_tables(const conversion_options &options, video_plan &video);
