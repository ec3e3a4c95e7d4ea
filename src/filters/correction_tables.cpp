/*
 * Turns the four picture corrections into byte tables for luma and chroma in the video plan;
 * settings that change nothing leave the used flag false and the table untouched.
 */
#include "filters/correction_tables.h"

#include <cmath>
#include <cstdio>

#include "job/conversion_plan.h"

namespace {

// Adding 0.5 before the cut to int rounds, so v must not be negative; 255 is tested first because
// a huge v would not fit an int.
uint8_t table_entry(double v) { return v >= 255.0 ? 255 : static_cast<uint8_t>(static_cast<int>(v + 0.5)); }

std::string build_luma_table(const conversion_options &options, video_plan &video) {
  double g = options.video_gamma, c = options.video_contrast, b = options.video_bright;
  if (!(g >= 0.01 && g <= 100)) g = 1.0;  // NaN too
  if (!(c >= 0.01 && c <= 100)) c = 1.0;
  if (!(b >= -1.0 && b <= 1.0)) b = 0.0;
  video.y_lut_used = false;
  if (g == 1.0 && c == 1.0 && b == 0.0) return {};
  video.y_lut_used = true;
  for (int i = 0; i < 256; i++) {
    double v = 0.1 * b + c * (i / 255.0);
    // A negative base with a fractional exponent would make pow return NaN.
    if (v < 0) v = 0;
    video.y_lut[i] = table_entry(255.0 * std::pow(v, 1.0 / g));
  }
  char line[160];
  std::snprintf(line, sizeof line, "  Video correction: gamma=%g, contrast=%g, brightness=%g\n", g,
                c, b);
  return line;
}

std::string build_chroma_table(const conversion_options &options, video_plan &video) {
  double s = options.video_saturation;
  if (!(s >= 0 && s <= 100)) s = 1.0;  // NaN too
  video.uv_lut_used = false;
  if (s == 1.0) return {};
  video.uv_lut_used = true;
  for (int i = 0; i < 256; i++) {
    // Distances from 127 are stretched: saturation 2 takes 100 to 73, and 200 to 273, which
    // table_entry caps.
    double v = (i - 127.0) * s + 127.0;
    if (v < 0) v = 0;
    video.uv_lut[i] = table_entry(v);
  }
  char line[96];
  std::snprintf(line, sizeof line, "  Color correction: saturation=%g\n", s);
  return line;
}

}  // namespace

std::string build_correction_tables(const conversion_options &options, video_plan &video) {
  std::string report = build_luma_table(options, video);
  return report + build_chroma_table(options, video);
}
