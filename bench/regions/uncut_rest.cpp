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
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

constexpr double kClipperScale = 1e6;
constexpr double kTolerance = 0.01;
constexpr double kPrevRadius = 1.0;
constexpr double kNewRadius = 0.4;

Trace_t* Polygon(const std::vector<std::vector<double>>& pts) {
  Trace_t* t = nullptr;
  for (const auto& p : pts) {
    const Vec3_t v{p[0], p[1], 0.0};
    TraceAddPoint(&v, &t);
  }
  const Vec3_t v{pts[0][0], pts[0][1], 0.0};
  TraceAddPoint(&v, &t);
  return t;
}

ClipperLib::Path PathOf(const Trace_t* t) {
  Trace_t* flat = nullptr;
  TraceToPolyline(kTolerance, t, &flat);
  ClipperLib::Path path;
  for (RingNode_t* node = flat->nodes; RingNodeNext(node) != flat->nodes; node = RingNodeNext(node)) {
    const TraceVertex_t* v = TraceNodeVertex(node);
    path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v->x * kClipperScale)),
                                        static_cast<ClipperLib::cInt>(std::llround(v->y * kClipperScale))));
  }
  RingDestroy(&flat);
  return path;
}

MTool_t* Mill(double radius) {
  MTool_t* tool = nullptr;
  MToolCreate(u"bench", 1, 2 * radius, 0, 20, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool);
  return tool;
}

// An L-pocket of size s (in previous radii) with ten square islands along
// its two legs.
struct LPocket {
  TraceListNode_t* traces = nullptr;
  TraceNestNode_t* ring = nullptr;
  ClipperLib::Paths paths;
  explicit LPocket(double s) {
    const double w = s / 3;
    Trace_t* b = Polygon({{0, 0}, {s, 0}, {s, w}, {w, w}, {w, s}, {0, s}});
    TraceListAppend(b, &traces);
    paths.push_back(PathOf(b));
    const double a = w / 8;
    for (int k = 0; k < 10; ++k) {
      const double c = w + (s - w - a) * (k / 2) / 5.0 + a;
      const double x = k % 2 == 0 ? c : w / 2, y = k % 2 == 0 ? w / 2 : c;
      Trace_t* i = Polygon({{x - a, y - a}, {x - a, y + a}, {x + a, y + a}, {x + a, y - a}});
      TraceListAppend(i, &traces);
      paths.push_back(PathOf(i));
    }
    TraceNestFromList(traces, &ring);
    TraceNestBuild(&ring);
    TraceNestOrient(ring);
  }
  ~LPocket() {
    TraceNestFree(&ring);
    TraceFreeList(&traces);
  }
};

ClipperLib::Paths Opening(const ClipperLib::Paths& region, double radius) {
  ClipperLib::ClipperOffset in(2.0, kTolerance * kClipperScale), out(2.0, kTolerance * kClipperScale);
  ClipperLib::Paths shrunk, opened;
  in.AddPaths(region, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  in.Execute(shrunk, -radius * kClipperScale);
  out.AddPaths(shrunk, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  out.Execute(opened, radius * kClipperScale);
  return opened;
}

size_t ClipperRest(const ClipperLib::Paths& region) {
  ClipperLib::Clipper diff;
  diff.AddPaths(Opening(region, kNewRadius), ClipperLib::ptSubject, true);
  diff.AddPaths(Opening(region, kPrevRadius), ClipperLib::ptClip, true);
  ClipperLib::Paths rest;
  diff.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return rest.size();
}

// state.range(0): pocket size over the previous tool's radius.
void BM_TraceUncutRestRegions(benchmark::State& state) {
  MTool_t* prev = Mill(kPrevRadius);
  MTool_t* tool = Mill(kNewRadius);
  const double tol = kTolerance / 4;
  double ours = 0.0, theirs = 0.0;
  int contours = 0;
  size_t clipperPieces = 0;
  for (auto _ : state) {
    LPocket pocket(static_cast<double>(state.range(0)) * kPrevRadius);
    const auto t0 = std::chrono::steady_clock::now();
    TraceListNode_t* out = nullptr;
    TraceUncutRestRegions(tool, 0.0, 0.0, 1, prev, &tol, pocket.ring, &out);
    contours = out != nullptr ? BsListCount(out) : 0;
    TraceFreeList(&out);
    const auto t1 = std::chrono::steady_clock::now();
    clipperPieces = ClipperRest(pocket.paths);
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
