// Building a trace graph with its end points welded: pieces of a grid of
// polylines that share their ends, growing to 100,000 pieces. Welding goes
// through the bucket table, so the time should grow about linearly.
#include <benchmark/benchmark.h>

#include "trace/internal/TraceGraphHash.h"

namespace {

// n two-point pieces along rows of 1000, each starting where the last ended.
TraceListNode_t* RowPieces(int n) {
  TraceListNode_t* list = nullptr;
  for (int i = 0; i < n; ++i) {
    const double row = i / 1000, col = i % 1000;
    const Vec3_t a{0.5 * col, 0.7 * row, 0}, b{0.5 * (col + 1), 0.7 * row, 0};
    Trace_t* t = nullptr;
    TraceAddPoint(&a, &t);
    TraceAddPoint(&b, &t);
    TraceListAppend(t, &list);
  }
  return list;
}

void BM_TraceGraphBuildHashed(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TraceListNode_t* list = RowPieces(n);
  for (auto _ : state) {
    TraceGraphNode_t* graph = nullptr;
    TraceGraphBuildHashed(1e-6, list, &graph);
    benchmark::DoNotOptimize(graph);
    state.PauseTiming();
    TraceGraphFree(&graph);
    state.ResumeTiming();
  }
  TraceFreeList(&list);
  state.SetComplexityN(n);
}
BENCHMARK(BM_TraceGraphBuildHashed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
