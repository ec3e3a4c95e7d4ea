#include "filters/rotation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
}

namespace {

// An angle within this many degrees of a quarter turn is taken as that turn.
constexpr double ANGLE_TOLERANCE = 1.0;

// Square tiles keep the reads and writes of a quarter turn within the cache.
constexpr int TILE = 32;

struct plane {
  const uint8_t *data;
  int linesize;
};

struct target {
  uint8_t *data;
  int linesize;
};

uint8_t *row_of(const target &t, int y) { return t.data + static_cast<ptrdiff_t>(y) * t.linesize; }
const uint8_t *row_of(const plane &p, int y) { return p.data + static_cast<ptrdiff_t>(y) * p.linesize; }

// dst (h x w) from src (w x h): a quarter turn clockwise puts stored row y in
// column h - 1 - y; counterclockwise in column y, read from the right. Each
// upright row is written in one go from a stored column.
void quarter_turn(const plane &src, const target &dst, int w, int h, bool clockwise) {
  for (int y0 = 0; y0 < w; y0 += TILE)
    for (int x0 = 0; x0 < h; x0 += TILE) {
      const int y1 = std::min(y0 + TILE, w), x1 = std::min(x0 + TILE, h);
      for (int y = y0; y < y1; y++) {
        uint8_t *out = row_of(dst, y);
        const uint8_t *column = src.data + (clockwise ? y : w - 1 - y);
        if (clockwise)
          for (int x = x0; x < x1; x++) out[x] = column[static_cast<ptrdiff_t>(h - 1 - x) * src.linesize];
        else
          for (int x = x0; x < x1; x++) out[x] = column[static_cast<ptrdiff_t>(x) * src.linesize];
      }
    }
}

void half_turn(const plane &src, const target &dst, int w, int h) {
  for (int y = 0; y < h; y++) {
    const uint8_t *in = row_of(src, y);
    uint8_t *out = row_of(dst, h - 1 - y);
    std::reverse_copy(in, in + w, out);
  }
}

void copy_plane(const plane &src, const target &dst, int w, int h) {
  for (int y = 0; y < h; y++) std::memcpy(row_of(dst, y), row_of(src, y), w);
}

}  // namespace

picture_rotation rotation_of_display_matrix(const int32_t matrix[9]) {
  // The library gives the counterclockwise angle of the matrix; the turn that
  // shows the picture upright is its opposite.
  double angle = -av_display_rotation_get(matrix);
  if (std::isnan(angle)) return picture_rotation::none;
  angle = std::fmod(angle + 360.0, 360.0);
  const picture_rotation turns[] = {picture_rotation::none, picture_rotation::clockwise_90,
                                    picture_rotation::half_turn, picture_rotation::clockwise_270,
                                    picture_rotation::none};
  for (int quarter = 0; quarter <= 4; quarter++)
    if (std::fabs(angle - 90.0 * quarter) < ANGLE_TOLERANCE) return turns[quarter];
  return picture_rotation::none;
}

picture_rotation stream_rotation(const AVStream &stream) {
  size_t size = 0;
  const uint8_t *matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size < 9 * sizeof(int32_t)) return picture_rotation::none;
  int32_t values[9];
  std::memcpy(values, matrix, sizeof values);
  return rotation_of_display_matrix(values);
}

void rotate_420(const yuv_view &src, const yuv_view &dst, int width, int height,
                picture_rotation r) {
  for (int i = 0; i < 3; i++) {
    const int w = i ? (width + 1) / 2 : width, h = i ? (height + 1) / 2 : height;
    const plane in{src.data[i], src.linesize[i]};
    const target out{dst.data[i], dst.linesize[i]};
    switch (r) {
      case picture_rotation::none: copy_plane(in, out, w, h); break;
      case picture_rotation::clockwise_90: quarter_turn(in, out, w, h, true); break;
      case picture_rotation::half_turn: half_turn(in, out, w, h); break;
      case picture_rotation::clockwise_270: quarter_turn(in, out, w, h, false); break;
    }
  }
}
