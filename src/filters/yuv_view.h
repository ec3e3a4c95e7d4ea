#pragma once
// A planar YUV 4:2:0 picture as plane pointers and line sizes (owned elsewhere).

#include <cstdint>

struct yuv_view {
  uint8_t *data[3] = {};
  int linesize[3] = {};
};
