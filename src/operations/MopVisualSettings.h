// The display colour of an operation (visual of Mop_t): three bytes, read as
// one colour red + 256 green + 65536 blue. Stored record: int32 version 1,
// then red, green, blue.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"

constexpr int32_t kMopVisualSettingsVersion = 1;

struct MopVisualSettings_t {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};
static_assert(sizeof(MopVisualSettings_t) == 3);

ErrorKind MopVisualSettingsWrite(const MopVisualSettings_t* settings, FILE* stream);
// A version other than 1 gives -1 and leaves the settings as they were.
ErrorKind MopVisualSettingsRead(MopVisualSettings_t* settings, FILE* stream);
