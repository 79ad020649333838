// The machining orders of cut-level regions: 10 to 100 levels of 50 regions,
// each with two islands, 200 vertices per trace, the regions shrinking level
// by level as a 3-axis roughing stack does. The level-by-level order is
// the nesting of every level and a walk, the floor of any order; the
// region-by-region order adds the descent with its claim test (quadratic in
// the regions of a stack). Two shapes: round pockets, and toothed ones (a
// gear of 25 teeth) whose outlines meet their islands' boxes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "regions/TAH.h"
#include "strategies/TAHSortLevels.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr int kVertices = 200;
constexpr double kPi = 3.14159265358979323846;

Trace_t* Loop(double cx, double cy, double r, double z, bool toothed, bool clockwise) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (int i = 0; i <= kVertices; ++i) {
    const int k = i % kVertices;
    const double a = 2 * kPi * k / kVertices * (clockwise ? -1 : 1);
    const double rr = toothed ? r * (k % 8 < 4 ? 1.0 : 0.9) : r;
    TraceVertex_t v{};
    TraceVertexSetPos(&v, Vec3_t{cx + rr * std::cos(a), cy + rr * std::sin(a), z});
    TraceAddVertex(t, &v);
  }
  return t;
}

// Levels from z = 0 down; at level l every region's outline is inset by
// 0.05 l, its islands grow by the same.
TahLevel_t* Levels(int count, bool toothed) {
  TahLevel_t* ring = nullptr;
  for (int l = 0; l < count; ++l) {
    const double z = -0.5 * l;
    TahLevel_t* level = TahLevelCreate(z);
    BsListAppendTyped(level, &ring);
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 5; ++j) {
        const double cx = 40.0 * i, cy = 40.0 * j, inset = 0.05 * l;
        TraceListAppend(Loop(cx, cy, 15 - inset, z, toothed, false), &level->traces);
        TraceListAppend(Loop(cx - 6, cy, 3 + inset, z, toothed, true), &level->traces);
        TraceListAppend(Loop(cx + 6, cy, 3 + inset, z, toothed, true), &level->traces);
      }
  }
  return ring;
}

void RunOrder(benchmark::State& state, ErrorKind (*order)(TahLevel_t*, TraceNestNode_t**, Array_t*)) {
  const int count = static_cast<int>(state.range(0));
  const bool toothed = state.range(1) != 0;
  TahLevel_t* ring = Levels(count, toothed);
  Array_t* elements = nullptr;
  ArrayCreate(sizeof(TahRegionOrder_t), 64, 1024, &elements);
  for (auto _ : state) {
    TraceNestNode_t* out = nullptr;
    if (order(ring, &out, elements) != ERR_OK) state.SkipWithError("order failed");
    state.PauseTiming();
    benchmark::DoNotOptimize(ArrayCount(elements));
    TraceNestFree(&out);
    ArrayClear(elements);
    state.ResumeTiming();
  }
  state.counters["regions"] = count * 50.0;
  ArrayFree(elements);
  TahFreeLevels(&ring);
}

void BM_OrderByLevel3Axis(benchmark::State& state) { RunOrder(state, TahSortLevelsByLevel3Axis); }
void BM_OrderByRegion3Axis(benchmark::State& state) { RunOrder(state, TahSortLevelsByRegion3Axis); }

}  // namespace

BENCHMARK(BM_OrderByLevel3Axis)->ArgsProduct({{10, 30, 100}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderByRegion3Axis)->ArgsProduct({{10, 30, 100}, {0, 1}})->Unit(benchmark::kMillisecond);
