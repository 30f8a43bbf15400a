// The graphics request that the "video=efifb:..." option records and the
// graphics step acts on.
#pragma once

#include <stdint.h>

constexpr uint32_t GRAPHICS_REQUEST_NONE = 0;
constexpr uint32_t GRAPHICS_REQUEST_MODE = 1;        // number: the mode number
constexpr uint32_t GRAPHICS_REQUEST_RESOLUTION = 2;  // number x height, pixel format, depth
constexpr uint32_t GRAPHICS_REQUEST_AUTO = 3;
constexpr uint32_t GRAPHICS_REQUEST_LIST = 4;

// pixel_format of a resolution request: 0 "rgb", 1 "bgr", or any.
constexpr int32_t GRAPHICS_PIXEL_FORMAT_ANY = -1;

struct graphics_option_record {
  uint32_t kind;
  uint32_t number;
  uint32_t height;
  int32_t pixel_format;
  uint8_t depth;  // bits per pixel; 0 = any
};

static_assert(sizeof(graphics_option_record) == 20, "graphics_option_record");
