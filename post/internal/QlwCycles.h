// The definition file's facts about the canned cycles: for each cycle id of
// cls/ClsCycles.h the keys of its code text and block lines in the CYCLES
// section, and the code text a new definition starts with.
#pragma once

#include <cstdint>

#include "cls/ClsCycles.h"

struct QlwCycleRow_t {
  int32_t id;                   // ClsCycleId, the row's index
  const char* codeKey;          // key of the code text
  const char* linesKey;         // key of the block lines
  const char16_t* defaultCode;  // the code text of a new definition
};

extern const QlwCycleRow_t kQlwCycles[kClsCycleCount];
