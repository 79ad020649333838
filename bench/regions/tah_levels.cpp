// The level makers with 10,000 extra levels (island tops and feature floors
// merged into the computed levels).
#include <benchmark/benchmark.h>

#include <vector>

#include "regions/TAH.h"

namespace {

// Times three level makers on lists of 100, 1000 and 10000 extra heights. Extras builds the list,
// which the caller must release with ArrayFree.
Array_t* Extras(int n) {
  Array_t* a = nullptr;
  ArrayCreate(sizeof(double), 25, 25, &a);
  for (int i = 0; i < n; ++i) {
    // Heights are distinct and descend from 0; with n = 10000 the last is -0.00731 * 9999, about
    // -73.09.
    const double z = -0.00731 * i;
    ArrayAdd(&z, a);
  }
  return a;
}

void BM_TahCutLevels(benchmark::State& state) {
  for (auto _ : state) {
    // Built and freed inside the loop, so the reported time includes filling the array as well as
    // the call.
    Array_t* extra = Extras(static_cast<int>(state.range(0)));
    TahLevel_t* list = nullptr;
    benchmark::DoNotOptimize(TahCutLevels(1e-5, 0, 80, 1, 0, 0, extra, &list));
    TahFreeLevels(&list);
    ArrayFree(extra);
  }
}
BENCHMARK(BM_TahCutLevels)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TahEvenLevels(benchmark::State& state) {
  // Both arrays are made once and reused by each pass, so only the call is timed here.
  Array_t* extra = Extras(static_cast<int>(state.range(0)));
  Array_t* out = nullptr;
  ArrayCreate(sizeof(double), 25, 25, &out);
  for (auto _ : state) benchmark::DoNotOptimize(TahEvenLevels(0, -80, 1, extra, out));
  ArrayFree(out);
  ArrayFree(extra);
}
BENCHMARK(BM_TahEvenLevels)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TahVCarveLevels(benchmark::State& state) {
  for (auto _ : state) {
    Array_t* extra = Extras(static_cast<int>(state.range(0)));
    TahLevel_t* list = nullptr;
    benchmark::DoNotOptimize(TahVCarveLevels(1e-5, 0, 60, 0.5, 1, 0.25, -70, extra, &list));
    TahFreeLevels(&list);
    ArrayFree(extra);
  }
}
BENCHMARK(BM_TahVCarveLevels)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
