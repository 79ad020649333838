// Costs of the foundation containers, so kernel modules can pick one:
// appending to the growable arrays (linear growth) against the block array and
// std::vector, adding/clearing/refilling rings on the heap and in an arena,
// and carving from an arena against malloc/free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "base/arena.h"
#include "base/array.h"
#include "base/darray.h"
#include "base/ring.h"

namespace {

struct Vertex {
  double x, y, z;
};

// ---- Appending -------------------------------------------------------------

// growStep as kernel callers pass it: the initial capacity, so the array grows
// in chunks of its initial size and the cost of copying grows with n^2/step.
void BM_ArrayAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int step = static_cast<int>(state.range(1));
  for (auto _ : state) {
    Array_t* a = nullptr;
    ArrayCreate(sizeof(Vertex), step, step, &a);
    for (int i = 0; i < n; ++i) {
      const Vertex v{double(i), 0, 0};
      ArrayAdd(&v, a);
    }
    benchmark::DoNotOptimize(a->data);
    ArrayFree(a);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAppend)->ArgsProduct({{1000, 10000, 100000}, {100, 1000}});

void BM_ArrayPtrAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  static int target;
  for (auto _ : state) {
    ArrayPtr_t* a = nullptr;
    ArrayPtrCreate(100, 100, &a);
    for (int i = 0; i < n; ++i) ArrayPtrAdd(&target, a);
    benchmark::DoNotOptimize(a->items);
    ArrayPtrFree(a);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayPtrAppend)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_DArrayAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    DArray_t* a = nullptr;
    DArrayCreate(sizeof(Vertex), 1000, &a);
    for (int i = 0; i < n; ++i) {
      const Vertex v{double(i), 0, 0};
      DArrayAppend(&v, a);
    }
    benchmark::DoNotOptimize(a->blocks);
    DArrayFree(a);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DArrayAppend)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_StdVectorAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<Vertex> v;
    for (int i = 0; i < n; ++i) v.push_back(Vertex{double(i), 0, 0});
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorAppend)->Arg(1000)->Arg(10000)->Arg(100000);

// ---- Rings -----------------------------------------------------------------

void BM_RingAddFresh(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Ring_t* r = nullptr;
    RingCreate(sizeof(Vertex), &r);
    for (int i = 0; i < n; ++i) {
      const Vertex v{double(i), 0, 0};
      RingAdd(r, &v);
    }
    RingDestroy(&r);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RingAddFresh)->Arg(100)->Arg(10000)->Arg(100000);

// Clear and refill: every add takes a spare node, no allocation.
void BM_RingClearRefill(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Ring_t* r = nullptr;
  RingCreateReserved(sizeof(Vertex), n, &r);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      const Vertex v{double(i), 0, 0};
      RingAdd(r, &v);
    }
    RingClear(r);
  }
  RingDestroy(&r);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RingClearRefill)->Arg(100)->Arg(10000)->Arg(100000);

// A family of rings in one arena released by a reset.
void BM_RingArenaFillReset(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Arena_t* arena = ArenaCreate("bench rings", 1 << 20, 1 << 20);
  for (auto _ : state) {
    Ring_t* r = nullptr;
    RingCreateInArena(sizeof(Vertex), arena, &r);
    for (int i = 0; i < n; ++i) {
      const Vertex v{double(i), 0, 0};
      RingAdd(r, &v);
    }
    benchmark::DoNotOptimize(r->nodes);
    ArenaReset(arena);
  }
  ArenaDestroy(&arena);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RingArenaFillReset)->Arg(100)->Arg(10000)->Arg(100000);

// ---- Arena against malloc ----------------------------------------------------

void BM_ArenaSmallAllocs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Arena_t* arena = ArenaCreate("bench", 1 << 16, 1 << 16);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(ArenaMalloc(arena, 24 + (i & 31)));
    ArenaReset(arena);
  }
  ArenaDestroy(&arena);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArenaSmallAllocs)->Arg(1000)->Arg(100000);

void BM_MallocSmallAllocs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<void*> blocks(static_cast<size_t>(n));
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      blocks[static_cast<size_t>(i)] = malloc(static_cast<size_t>(24 + (i & 31)));
      benchmark::DoNotOptimize(blocks[static_cast<size_t>(i)]);
    }
    for (void* p : blocks) free(p);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MallocSmallAllocs)->Arg(1000)->Arg(100000);

}  // namespace
