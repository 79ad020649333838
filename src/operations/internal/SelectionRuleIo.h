// Field readers and writers shared by the selection rules.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/stream.h"

inline bool SelectionPutBool(FILE* file, bool value) {
  const uint8_t byte = value ? 1 : 0;
  return StreamWrite(&byte, 1, 1, file) == 1;
}

inline bool SelectionGetBool(FILE* file, bool* value) {
  uint8_t byte = 0;
  if (StreamRead(&byte, 1, 1, file) != 1) return false;
  *value = byte != 0;
  return true;
}
