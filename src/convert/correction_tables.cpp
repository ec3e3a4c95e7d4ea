/*
 * Turns the four picture settings into two byte tables, one for luma and one for chroma. Each
 * builder replaces an unusable setting with its neutral value; when all its settings are neutral
 * it clears its used flag, leaves the table unwritten and reports nothing.
 */
#include "convert/correction_tables.h"

#include <cmath>
#include <cstdio>

#include "job/convert_job.h"

namespace {

uint8_t table_entry(double v) { return v >= 255.0 ? 255 : static_cast<uint8_t>(static_cast<int>(v + 0.5)); }

std::string build_luma_table(convert_job &job) {
  double g = job.video_gamma, c = job.video_contrast, b = job.video_bright;
  if (!(g >= 0.01 && g <= 100)) g = 1.0;  // NaN too
  if (!(c >= 0.01 && c <= 100)) c = 1.0;
  if (!(b >= -1.0 && b <= 1.0)) b = 0.0;
  job.y_lut_used = 0;
  if (g == 1.0 && c == 1.0 && b == 0.0) return {};
  job.y_lut_used = 1;
  for (int i = 0; i < 256; i++) {
    double v = 0.1 * b + c * (i / 255.0);
    // A negative base with a fractional exponent would make pow return NaN, which has no valid
    // table entry.
    if (v < 0) v = 0;
    job.y_lut[i] = table_entry(255.0 * std::pow(v, 1.0 / g));
  }
  char line[160];
  std::snprintf(line, sizeof line, "  Video correction: gamma=%g, contrast=%g, brightness=%g\n", g,
                c, b);
  return line;
}

std::string build_chroma_table(convert_job &job) {
  double s = job.video_saturation;
  if (!(s >= 0 && s <= 100)) s = 1.0;  // NaN too
  job.uv_lut_used = 0;
  if (s == 1.0) return {};
  job.uv_lut_used = 1;
  for (int i = 0; i < 256; i++) {
    double v = (i - 127.0) * s + 127.0;
    if (v < 0) v = 0;
    // With s = 2, entry 200 becomes 273 and is stored as 255.
    job.uv_lut[i] = table_entry(v);
  }
  char line[96];
  std::snprintf(line, sizeof line, "  Color correction: saturation=%g\n", s);
  return line;
}

}  // namespace

std::string build_correction_tables(convert_job &job) {
  std::string report = build_luma_table(job);
  return report + build_chroma_table(job);
}
