#include "base/mopid.h"

#include <climits>

namespace {
int32_t g_nextId = 0;
}  // namespace

int32_t MopNextId() {
  const int32_t id = g_nextId;
  // Wrapping past the largest id would hand out stamps smaller than those
  // already given; the counter stays at its limit instead.
  if (g_nextId < INT32_MAX) ++g_nextId;
  return id;
}

int32_t MopSetNextId(int32_t value) {
  g_nextId = value;
  return value;
}

int32_t MopRaiseNextId(int32_t value) {
  if (value > g_nextId) g_nextId = value;
  return g_nextId;
}

void MopResetIdForTests() { g_nextId = 0; }
