#pragma once
// Turning pictures upright: phones store pictures as the sensor sees them and
// say in the stream's display matrix how to turn them for display.

#include <cstdint>

#include "filters/yuv_view.h"

extern "C" {
#include <libavformat/avformat.h>
}

// The turn that makes the stored picture upright, clockwise.
enum class picture_rotation { none, clockwise_90, half_turn, clockwise_270 };

// The quarter turn a display matrix asks for; none for another angle. A
// mirroring the matrix may also hold is not applied.
picture_rotation rotation_of_display_matrix(const int32_t matrix[9]);

// The turn of the stream's display matrix; none without one.
picture_rotation stream_rotation(const AVStream &stream);

// Whether the upright picture's width is the stored height.
inline bool swaps_sides(picture_rotation r) {
  return r == picture_rotation::clockwise_90 || r == picture_rotation::clockwise_270;
}

// Writes the stored picture of width x height turned by r into dst (of the
// upright size); chroma planes of ceil(width / 2) x ceil(height / 2) are
// turned as planes of their own.
void rotate_420(const yuv_view &src, const yuv_view &dst, int width, int height,
                picture_rotation r);
