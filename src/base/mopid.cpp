#include "base/mopid.h"

#include <atomic>
#include <climits>

namespace {
// Atomic: the parallel face meshing creates meshes, each taking a stamp, on
// several threads at once.
std::atomic<int32_t> g_nextId{0};
}  // namespace

int32_t MopNextId() {
  int32_t id = g_nextId.load(std::memory_order_relaxed);
  // Wrapping past the largest id would hand out stamps smaller than those
  // already given; the counter stays at its limit instead.
  while (id < INT32_MAX && !g_nextId.compare_exchange_weak(id, id + 1, std::memory_order_relaxed)) {
  }
  return id;
}

int32_t MopSetNextId(int32_t value) {
  g_nextId.store(value, std::memory_order_relaxed);
  return value;
}

int32_t MopRaiseNextId(int32_t value) {
  int32_t now = g_nextId.load(std::memory_order_relaxed);
  while (value > now && !g_nextId.compare_exchange_weak(now, value, std::memory_order_relaxed)) {
  }
  return value > now ? value : now;
}

void MopResetIdForTests() { g_nextId.store(0, std::memory_order_relaxed); }
