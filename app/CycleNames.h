// The editor's facts about the canned cycles: for each cycle id of
// cls/ClsCycles.h the string id of the name its page tree shows.
#pragma once

#include <cstdint>

#include "cls/ClsCycles.h"

struct CycleNameRow {
  int32_t id;      // ClsCycleId, the row's index
  int32_t nameId;  // string id of the cycle's name (resources/strings.txt)
};

extern const CycleNameRow kCycleNames[kClsCycleCount];
