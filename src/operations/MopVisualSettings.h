// The stored record of an operation's display colour (cls/MopVisual.h):
// int32 version 1, then red, green, blue.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "cls/MopVisual.h"

constexpr int32_t kMopVisualSettingsVersion = 1;

ErrorKind MopVisualSettingsWrite(const MopVisualSettings_t* settings, FILE* stream);
// A version other than 1 gives -1 and leaves the settings as they were.
ErrorKind MopVisualSettingsRead(MopVisualSettings_t* settings, FILE* stream);
