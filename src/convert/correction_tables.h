#pragma once
// Gamma, contrast, brightness and saturation as two 256-entry lookup tables,
// applied in place to the picture handed to the encoder.

#include <string>

struct convert_job;

// Fills job.y_lut / job.uv_lut and their used flags from the correction
// settings (out-of-range values mean no correction). Returns the report lines.
std::string build_correction_tables(convert_job &job);
