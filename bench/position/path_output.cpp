// Cost of appending passes to a CL document: PathOutputTraceRing over
// 10,000 traces of 100 segments (a third of them arcs), each trace linked to
// the next, counted in records written; PathOutputPositionArray over
// 1,000,000 tool positions with a gap every 1,000, counted in positions.
// Goals: 2 million records and 5 million positions per second. No peer
// library writes CL documents from traces.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/array.h"
#include "cls/CLS.h"
#include "position/PathOutput.h"
#include "tests/support/cls_records.h"
#include "trace/trace.h"

namespace {

constexpr int kTraces = 10000;
constexpr int kSegments = 100;
constexpr int kPositions = 1000000;
constexpr int kGapEvery = 1000;

// A trace of kSegments segments along x at row y: every third segment a half
// circle bump, the others lines.
Trace_t* RowTrace(double y) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  double x = 0;
  TraceVertex_t v{};
  v.x = x, v.y = y;
  TraceAddVertex(t, &v);
  for (int s = 0; s < kSegments; ++s) {
    if (s % 3 == 2) {
      TraceVertex_t mid{};
      mid.flags = TRACE_VF_ARC;
      mid.x = x + 0.5, mid.y = y + 0.5;
      TraceAddVertex(t, &mid);
    }
    x += 1.0;
    TraceVertex_t end{};
    end.x = x, end.y = y;
    TraceAddVertex(t, &end);
  }
  return t;
}

void BM_TraceRing(benchmark::State& state) {
  TraceListNode_t* passes = nullptr;
  for (int i = 0; i < kTraces; ++i) TraceListAppend(RowTrace(2.0 * i), &passes);
  ClsDocument_t* doc = nullptr;
  int64_t records = 0;
  for (auto _ : state) {
    // Every run writes a new document, as every operation does.
    state.PauseTiming();
    ClsDestroy(&doc);
    ClsCreate(&doc);
    state.ResumeTiming();
    if (PathOutputTraceRing(5.0, passes, doc) != ERR_OK) state.SkipWithError("trace ring failed");
    state.PauseTiming();
    records += static_cast<int64_t>(Records(doc).size());
    state.ResumeTiming();
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  ClsDestroy(&doc);
  TraceFreeList(&passes);
}
BENCHMARK(BM_TraceRing)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PositionArray(benchmark::State& state) {
  Array_t* positions = nullptr;
  ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kPositions, kPositions, &positions);
  for (int i = 0; i < kPositions; ++i) {
    TposResult_t r{};
    TposReset(&r);
    // Rows of kGapEvery positions 0.01 apart; the last of a row is invalid.
    const int row = i / kGapEvery, col = i % kGapEvery;
    r.toolPosition = {0.01 * col, 1.0 * row, -1.0};
    r.pathPoint = r.toolPosition;
    if (col != kGapEvery - 1) r.flags |= TPOS_F_VALID;
    ArrayAdd(&r, positions);
  }
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  for (auto _ : state) {
    state.PauseTiming();
    ClsClear(doc);
    state.ResumeTiming();
    int32_t markerState = -1;
    if (PathOutputPositionArray(0.5, 101, 5.0, &markerState, positions, doc) != ERR_OK)
      state.SkipWithError("position array failed");
  }
  state.SetItemsProcessed(state.iterations() * kPositions);
  ClsDestroy(&doc);
  ArrayFree(positions);
}
BENCHMARK(BM_PositionArray)->Unit(benchmark::kMillisecond);

}  // namespace
