// Remachining and uncut cores as they grow: the rest regions of rest mode 1
// (TraceUncutRestRegions) of an L-pocket with ten islands, the pocket's size
// over the previous tool's radius from 10 to 200, beside Clipper computing
// the same rest area in the same run (the region opened by the new radius
// less its opening by the previous radius, round joins, the same
// flattening); and TraceUncutCoreRegions over a zig-zag path of n moves.
// The counters report "ratio_to_clipper" = ours / Clipper's time.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <chrono>
#include <cmath>
#include <vector>

#include "regions/TRACEUncutCore.h"
#include "regions/TRACEUncutRest.h"
#include "tests/support/l_pocket_islands.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTolerance = lpocket::kTolerance;
constexpr double kPrevRadius = 1.0;
constexpr double kNewRadius = 0.4;


// state.range(0): pocket size over the previous tool's radius.
void BM_TraceUncutRestRegions(benchmark::State& state) {
  MTool_t* prev = lpocket::Mill(kPrevRadius);
  MTool_t* tool = lpocket::Mill(kNewRadius);
  const double tol = kTolerance / 4;
  double ours = 0.0, theirs = 0.0;
  int contours = 0;
  size_t clipperPieces = 0;
  for (auto _ : state) {
    lpocket::LPocket pocket(static_cast<double>(state.range(0)) * kPrevRadius);
    pocket.Nest();
    const auto t0 = std::chrono::steady_clock::now();
    TraceListNode_t* out = nullptr;
    TraceUncutRestRegions(tool, 0.0, 0.0, 1, prev, &tol, pocket.ring, &out);
    contours = out != nullptr ? BsListCount(out) : 0;
    TraceFreeList(&out);
    const auto t1 = std::chrono::steady_clock::now();
    clipperPieces = lpocket::ClipperRestPieces(pocket.paths, kNewRadius, kPrevRadius);
    const auto t2 = std::chrono::steady_clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    ours += o;
    theirs += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(o);
  }
  if (contours == 0) state.SkipWithError("no rest contours");
  state.counters["contours"] = contours;
  state.counters["clipper_pieces"] = static_cast<double>(clipperPieces);
  state.counters["clipper_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio_to_clipper"] = theirs > 0.0 ? ours / theirs : 0.0;
  MToolFree(&prev);
  MToolFree(&tool);
}
BENCHMARK(BM_TraceUncutRestRegions)->Arg(10)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// state.range(0) moves of a path that runs to and fro between two close
// positions, drifting slowly, so that a core survives.
void BM_TraceUncutCoreRegions(benchmark::State& state) {
  MTool_t* tool = nullptr;
  MToolCreate(u"insert", 1, 6.0, 0, 20, 50, 0, 0, 1, 1.0, -1, 0, 0, 0, 0, nullptr, &tool);
  const int moves = static_cast<int>(state.range(0));
  TraceListNode_t* traces = nullptr;
  Trace_t* path = nullptr;
  for (int i = 0; i <= moves; ++i) {
    const Vec3_t v{(i % 2) * 1.0 + 1e-4 * i, 1e-4 * i, 0.0};
    TraceAddPoint(&v, &path);
  }
  TraceListAppend(path, &traces);
  TraceNestNode_t* ring = nullptr;
  TraceNestFromList(traces, &ring);
  int regions = 0;
  for (auto _ : state) {
    TraceListNode_t* out = nullptr;
    TraceUncutCoreRegions(ring, tool, &out);
    regions = out != nullptr ? BsListCount(out) : 0;
    TraceFreeList(&out);
  }
  state.counters["regions"] = regions;
  TraceNestFree(&ring);
  TraceFreeList(&traces);
  MToolFree(&tool);
}
BENCHMARK(BM_TraceUncutCoreRegions)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
