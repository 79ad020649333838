// Remachining and uncut cores as they grow: the rest regions of rest mode 1
// (TraceUncutRestRegions) of an L-pocket with ten islands, the pocket's size
// over the previous tool's radius from 10 to 200, beside Clipper computing
// the same rest area in the same run (the region opened by the new radius
// less its opening by the previous radius, round joins, the same
// flattening); TraceUncutCoreRegions over a zig-zag path of n moves; and
// TraceUncutPassRestRegions (what a roughing level's passes leave) over a
// square region of side n cut by rows of lines, by square loops or by one
// spiral. The counters report "ratio_to_clipper" = ours / Clipper's time.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <algorithm>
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

// The passes of a roughing level over the square [0, side]^2 for a tool of
// radius kPassRadius at the stepover kPassStep, with a vertex every
// kPassSpacing or so (as an engine's passes have): 0 rows of lines, each
// its own open pass, to and fro; 1 square loops, each a closed pass; 2 one
// open spiral from the middle out.
constexpr double kPassRadius = 2.0;
constexpr double kPassStep = 3.0;
constexpr double kPassSpacing = 0.5;

void AddRun(const std::vector<Vec3_t>& points, TraceListNode_t** passes) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : points) TraceAddPoint(&p, &t);
  TraceListAppend(t, passes);
}

// The points from a to b every kPassSpacing or so, a included, b not.
void AddStretch(const Vec3_t& a, const Vec3_t& b, std::vector<Vec3_t>* out) {
  const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / kPassSpacing)));
  for (int k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) / n;
    out->push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0.0});
  }
}

TraceListNode_t* LevelPasses(int shape, double side) {
  TraceListNode_t* passes = nullptr;
  const double lo = kPassRadius, hi = side - kPassRadius;
  if (shape == 0) {
    int row = 0;
    for (double y = lo; y <= hi; y += kPassStep, ++row) {
      std::vector<Vec3_t> points;
      const Vec3_t a{row % 2 == 0 ? lo : hi, y, 0}, b{row % 2 == 0 ? hi : lo, y, 0};
      AddStretch(a, b, &points);
      points.push_back(b);
      AddRun(points, &passes);
    }
  } else if (shape == 1) {
    for (double inset = lo; inset < side / 2 - kPassStep / 2; inset += kPassStep) {
      const double a = inset, b = side - inset;
      std::vector<Vec3_t> points;
      AddStretch({a, a, 0}, {b, a, 0}, &points);
      AddStretch({b, a, 0}, {b, b, 0}, &points);
      AddStretch({b, b, 0}, {a, b, 0}, &points);
      AddStretch({a, b, 0}, {a, a, 0}, &points);
      points.push_back({a, a, 0});
      AddRun(points, &passes);
    }
  } else {
    std::vector<Vec3_t> points;
    const double centre = side / 2, outer = side / 2 - kPassRadius;
    for (double angle = 0.0;;) {
      const double r = kPassStep * angle / (2 * M_PI);
      if (r > outer) break;
      points.push_back({centre + r * std::cos(angle), centre + r * std::sin(angle), 0});
      angle += kPassSpacing / std::max(r, kPassSpacing);
    }
    AddRun(points, &passes);
  }
  return passes;
}

// state.range(0): the passes' shape (0 lines, 1 loops, 2 a spiral);
// state.range(1): the square's side.
void BM_TraceUncutPassRestRegions(benchmark::State& state) {
  const double side = static_cast<double>(state.range(1));
  TraceListNode_t* loops = nullptr;
  Trace_t* square = nullptr;
  for (const Vec3_t& p : {Vec3_t{0, 0, 0}, Vec3_t{side, 0, 0}, Vec3_t{side, side, 0}, Vec3_t{0, side, 0},
                          Vec3_t{0, 0, 0}})
    TraceAddPoint(&p, &square);
  TraceListAppend(square, &loops);
  TraceNestNode_t* ring = nullptr;
  TraceNestFromList(loops, &ring);
  TraceNestBuild(&ring);
  TraceNestOrient(ring);
  TraceListNode_t* passes = LevelPasses(static_cast<int>(state.range(0)), side);
  const double half = kPassStep / 2;
  const double fin = kPassRadius - std::sqrt(kPassRadius * kPassRadius - half * half);
  int rests = 0;
  for (auto _ : state) {
    TraceListListNode_t* out = nullptr;
    if (TraceUncutPassRestRegions(kPassRadius, fin, 0.0, nullptr, nullptr, ring, passes, &out) != ERR_OK) {
      state.SkipWithError("the rest regions failed");
      break;
    }
    rests = 0;
    for (TraceListListNode_t* g = out; g != nullptr; g = static_cast<TraceListListNode_t*>(g->next)) {
      ++rests;
      if (g->next == out) break;
    }
    TraceListListFree(&out);
  }
  state.counters["passes"] = passes != nullptr ? BsListCount(passes) : 0;
  state.counters["rests"] = rests;
  TraceFreeList(&passes);
  TraceNestFree(&ring);
  TraceFreeList(&loops);
}
BENCHMARK(BM_TraceUncutPassRestRegions)
    ->ArgsProduct({{0, 1, 2}, {40, 80, 160}})
    ->ArgNames({"shape", "side"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
