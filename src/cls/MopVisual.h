// The display colour of an operation (visual of Mop_t): three bytes, read as
// one colour red + 256 green + 65536 blue. Its stored record is written and
// read by operations/MopVisualSettings.h.
#pragma once

#include <cstdint>

struct MopVisualSettings_t {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};
static_assert(sizeof(MopVisualSettings_t) == 3);
