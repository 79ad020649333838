// Chaining the shuffled pieces of one contour over the trace graph. Merging
// the unwelded end points compares every pair of nodes, so the time grows
// with the square of the piece count; the two sizes show the growth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "trace/trace.h"
#include "trace/traceGraphChain.h"

namespace {

// n three-point pieces of a closed circle in its direction, shuffled.
TraceListNode_t* ShuffledPieces(int n) {
  std::vector<Trace_t*> pieces;
  const int points = 2 * n;
  auto at = [&](int i) {
    const double a = kTwoPi * (i % points) / points;
    return Vec3_t{100 * std::cos(a), 100 * std::sin(a), 0};
  };
  for (int i = 0; i < n; ++i) {
    Trace_t* t = nullptr;
    for (int k = 0; k <= 2; ++k) {
      const Vec3_t p = at(2 * i + k);
      TraceAddPoint(&p, &t);
    }
    pieces.push_back(t);
  }
  std::mt19937 rng(4126);
  std::shuffle(pieces.begin(), pieces.end(), rng);
  TraceListNode_t* list = nullptr;
  for (Trace_t* t : pieces) TraceListAppend(t, &list);
  return list;
}

void BM_TraceGraphChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TraceListNode_t* list = ShuffledPieces(n);
    state.ResumeTiming();
    TraceGraphChain(1e-6, 1, &list);
    benchmark::DoNotOptimize(list);
    state.PauseTiming();
    TraceFreeList(&list);
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_TraceGraphChain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNSquared);

}  // namespace
