// Copies and stamp queries over lists of milling operations: MopListCopy of
// 100 to 1,000 operations, each with 100 kind-6 region entries of 50-vertex
// traces and a surface list; MopGetStaleFlags and MopListGetLatestStamp per
// operation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "operations/Mop.h"
#include "operations/MopMachRegions.h"
#include "operations/MopMachSurfaces.h"

namespace {

// Each benchmark builds its list with Operations before the timed loop and releases it with
// FreeOperations afterwards, so neither step is timed. A list is a ring whose slots hold Mop_t
// pointers, which is why a slot's address is cast to Mop_t** for MopFree. The copy benchmark also
// frees each copied list inside its loop, with the clock stopped.
constexpr int kEntries = 100;
constexpr int kVertices = 50;

Mop_t* Operation() {
  Mop_t* mop = nullptr;
  MopCreateMilling(30, u"Bench", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &mop);
  for (int e = 0; e < kEntries; ++e) {
    Trace_t* trace = nullptr;
    for (int i = 0; i < kVertices; ++i) {
      const double a = kTwoPi * i / kVertices;
      // A circle of radius 5 about (e, 0): entry 2 starts at (7, 0, 0). The first point is not
      // repeated at the end.
      const Vec3_t p{e + 5 * std::cos(a), 5 * std::sin(a), 0.0};
      TraceAddPoint(&p, &trace);
    }
    MopRegionEntry_t* entry = MopRegionEntryCreate(6, nullptr, nullptr, nullptr);
    TraceListAppend(trace, &entry->traces);
    MopRegionsAddEntry(mop->regions, &entry);
  }
  MopSurfaceEntry_t* surface = MopSurfaceEntryCreate(1, nullptr);
  MopSurfacesAddEntry(mop->surfaces, &surface);
  return mop;
}

Ring_t* Operations(int n) {
  Ring_t* ring = nullptr;
  RingCreate(sizeof(Mop_t*), &ring);
  for (int i = 0; i < n; ++i) {
    Mop_t* mop = Operation();
    RingAdd(ring, &mop);
  }
  return ring;
}

void FreeOperations(Ring_t** ring) {
  // Must come before RingDestroy, because the slots hold the pointers needed to free the
  // operations.
  for (int i = 0; i < RingCount(*ring); ++i) MopFree(static_cast<Mop_t**>(RingDataAt(*ring, i)));
  RingDestroy(ring);
}

void BM_MopListCopy(benchmark::State& state) {
  Ring_t* ring = Operations(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Ring_t* copies = nullptr;
    MopListCopy(ring, &copies);
    benchmark::DoNotOptimize(copies);
    state.PauseTiming();
    FreeOperations(&copies);
    state.ResumeTiming();
  }
  FreeOperations(&ring);
}
BENCHMARK(BM_MopListCopy)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_MopGetStaleFlags(benchmark::State& state) {
  Ring_t* ring = Operations(100);
  std::vector<const Mop_t*> ops;
  // Collected beforehand to keep ring lookups out of the timed loop.
  for (int i = 0; i < RingCount(ring); ++i) ops.push_back(*static_cast<Mop_t**>(RingDataAt(ring, i)));
  for (auto _ : state) {
    int32_t bits = 0;
    for (const Mop_t* mop : ops) bits |= MopGetStaleFlags(mop);
    benchmark::DoNotOptimize(bits);
  }
  state.SetItemsProcessed(state.iterations() * 100);
  FreeOperations(&ring);
}
BENCHMARK(BM_MopGetStaleFlags);

void BM_MopListGetLatestStamp(benchmark::State& state) {
  Ring_t* ring = Operations(100);
  for (auto _ : state) benchmark::DoNotOptimize(MopListGetLatestStamp(ring));
  // One call covers the whole list, so the 100 must match the size given to Operations.
  state.SetItemsProcessed(state.iterations() * 100);
  FreeOperations(&ring);
}
BENCHMARK(BM_MopListGetLatestStamp);

}  // namespace
