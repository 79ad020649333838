// A tolerance slot (base/tol.h) set to a value for the length of a scope
// and given its old value back at its end.
#pragma once

#include <cstdint>

#include "base/tol.h"

struct TolSlotGuard {
  int32_t slot;
  double saved = 0.0;
  TolSlotGuard(int32_t s, double value) : slot(s) {
    TolGet(slot, &saved);
    TolSet(slot, value);
  }
  ~TolSlotGuard() { TolSet(slot, saved); }
  TolSlotGuard(const TolSlotGuard&) = delete;
  TolSlotGuard& operator=(const TolSlotGuard&) = delete;
};
