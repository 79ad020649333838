// Region operations beside Clipper on the same polygons flattened at the same
// tolerance: the tool-centre loops of a pocket with islands (TahOffsetRegion,
// mode 0, flat tool) against Clipper's inward offset of the boundary less
// the islands' outward offsets; the loops of one region at 50 cut levels
// (TahCutPatternOffsetTree per level) against 50 such Clipper runs; the ring
// rounding (TraceRoundRing) against Clipper's opening; and TraceSort
// (nearest-next and rows) over 1,000 and 10,000 traces. The counters report
// "ratio_to_clipper" = ours / Clipper's time.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "regions/TAHCutPattern.h"
#include "regions/TAHOffset.h"
#include "regions/TRACERound.h"
#include "regions/TRACESort.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

// Measures region offsetting, ring rounding and trace sorting in wall-clock time, the first two
// beside Clipper. Wavy makes the contours and PathOf turns them into Clipper's integer paths;
// Pocket bundles both forms with the nest and the tool, and stays constant through the timing
// loop. The Clipper comparisons time both sides one after the other in the same iteration and
// report ours as manual time. The sort has no peer and instead pauses the library's timer while it
// builds and frees its lists.
constexpr double kClipperScale = 1e6;
constexpr double kTolerance = 0.01;
constexpr double kPi = 3.141592653589793;
constexpr double kToolDiameter = 1.0;

// A closed wavy polygon of n segments about (cx, cy), counter-clockwise.
Trace_t* Wavy(int n, double cx, double cy, double r, double wave) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  // One step more than n, with the index wrapped to 0, puts the last vertex exactly on the first.
  // Computing the angle 2 * pi instead could leave a tiny gap from rounding.
  for (int i = 0; i <= n; ++i) {
    const double a = 2.0 * kPi * (i % n) / n;
    const double rr = r + wave * std::sin(7.0 * a) + 0.3 * wave * std::sin(31.0 * a);
    TraceVertex_t v{};
    v.x = cx + rr * std::cos(a);
    v.y = cy + rr * std::sin(a);
    TraceAddVertex(t, &v);
  }
  return t;
}

ClipperLib::Path PathOf(const Trace_t* t) {
  Trace_t* flat = nullptr;
  TraceToPolyline(kTolerance, t, &flat);
  ClipperLib::Path path;
  // Leaves out the final node, the repeat of the first vertex in a closed contour, since Clipper
  // joins the last point to the first on its own.
  for (RingNode_t* node = flat->nodes; RingNodeNext(node) != flat->nodes; node = RingNodeNext(node)) {
    const TraceVertex_t* v = TraceNodeVertex(node);
    path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v->x * kClipperScale)),
                                        static_cast<ClipperLib::cInt>(std::llround(v->y * kClipperScale))));
  }
  RingDestroy(&flat);
  return path;
}

// A pocket: a boundary of `segments` segments with `islands` islands of
// `islandSegments` segments on a grid inside it.
struct Pocket {
  // Owns the boundary and island traces over which the nest is built; the destructor frees the
  // nest before them.
  TraceListNode_t* traces = nullptr;
  TraceNestNode_t* ring = nullptr;
  ClipperLib::Path boundary;
  ClipperLib::Paths islands;
  MTool_t* tool = nullptr;
  Pocket(int segments, int islandCount, int islandSegments) {
    Trace_t* b = Wavy(segments, 0, 0, 40, 1.5);
    // The path is taken while b is still at hand; after the append the trace belongs to the list,
    // which frees it.
    boundary = PathOf(b);
    TraceListAppend(b, &traces);
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(islandCount))));
    for (int k = 0; k < islandCount; ++k) {
      // With 20 islands side is 5 and the centres are 8 apart. An island reaches at most 2.39, or
      // 2.89 once grown by the tool radius of 0.5, so grown islands do not meet. Two islands give
      // side 2 and share the first row at x = -10 and 10.
      const double x = -20 + 40.0 * (k % side + 0.5) / side, y = -20 + 40.0 * (k / side + 0.5) / side;
      Trace_t* i = Wavy(islandSegments, x, y, 2.0, 0.3);
      islands.push_back(PathOf(i));
      TraceListAppend(i, &traces);
    }
    TraceNestFromList(traces, &ring);
    TraceNestBuild(&ring);
    MToolCreate(u"bench", 1, kToolDiameter, 0, 20, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool);
  }
  ~Pocket() {
    TraceNestFree(&ring);
    TraceFreeList(&traces);
    MToolFree(&tool);
  }
};

size_t ClipperLoops(const Pocket& p, double d) {
  // The arc tolerance is in scaled units, 0.01 * 1e6 = 10000; left unscaled, it would split the
  // round joins into far more segments. The miter limit of 2.0 has no effect with round joins.
  ClipperLib::ClipperOffset in(2.0, kTolerance * kClipperScale), out(2.0, kTolerance * kClipperScale);
  in.AddPath(p.boundary, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  out.AddPaths(p.islands, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths inner, grown, result;
  // A negative distance shrinks the boundary and the positive one below grows the islands: for d =
  // 0.5 they are -500000 and 500000.
  in.Execute(inner, -d * kClipperScale);
  out.Execute(grown, d * kClipperScale);
  ClipperLib::Clipper diff;
  diff.AddPaths(inner, ClipperLib::ptSubject, true);
  diff.AddPaths(grown, ClipperLib::ptClip, true);
  diff.Execute(ClipperLib::ctDifference, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  // Clipper lists holes as paths of their own, so an island standing free in the pocket adds one
  // to the count.
  return result.size();
}

// state.range(0) boundary segments, (1) islands, (2) island segments.
void BM_TahOffsetRegion(benchmark::State& state) {
  const Pocket p(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                 static_cast<int>(state.range(2)));
  double ours = 0.0, theirs = 0.0;
  int loops = 0;
  size_t clipperLoops = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TraceListNode_t* out = nullptr;
    TahOffsetRegion(0, 0, kTolerance, 0, 0, 0, 0, p.tool, p.ring, p.ring->children, nullptr, &out);
    loops = out != nullptr ? BsListCount(out) : 0;
    // Freed before t1, so releasing the result counts as our time, just as ClipperLoops destroys
    // its own paths within Clipper's time.
    TraceFreeList(&out);
    const auto t1 = std::chrono::steady_clock::now();
    // Half the diameter the tool was created with, so both sides offset by the same 0.5.
    clipperLoops = ClipperLoops(p, kToolDiameter / 2);
    const auto t2 = std::chrono::steady_clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    ours += o;
    theirs += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(o);
  }
  // An empty result would be quick and look like a good ratio, so it is reported as an error.
  if (loops == 0) state.SkipWithError("no loops");
  state.counters["loops"] = loops;
  state.counters["clipper_loops"] = static_cast<double>(clipperLoops);
  state.counters["clipper_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio_to_clipper"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_TahOffsetRegion)
    ->Args({2000, 20, 100})
    ->Args({100, 2, 50})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same region at 50 cut levels, as 2-axis roughing calls it.
void BM_TahCutPatternOffsetTree50Levels(benchmark::State& state) {
  const Pocket p(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 100);
  constexpr int kLevels = 50;
  double ours = 0.0, theirs = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int level = 0; level < kLevels; ++level) {
      TraceListNode_t* out = nullptr;
      // Each level repeats the call with identical arguments and frees its result at once, so the
      // reported time and "clipper_ms" both stand for 50 levels, not for one.
      TahCutPatternOffsetTree(0, 0, kTolerance, 0, 0, 0, 0, p.tool, p.ring, nullptr, &out);
      TraceFreeList(&out);
    }
    const auto t1 = std::chrono::steady_clock::now();
    // DoNotOptimize keeps the otherwise unused loop count alive.
    for (int level = 0; level < kLevels; ++level) benchmark::DoNotOptimize(ClipperLoops(p, kToolDiameter / 2));
    const auto t2 = std::chrono::steady_clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    ours += o;
    theirs += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(o);
  }
  state.counters["clipper_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio_to_clipper"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_TahCutPatternOffsetTree50Levels)
    ->Args({2000, 20})
    ->Args({100, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Ring rounding of a contour of n segments beside Clipper's opening.
void BM_TraceRoundRing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Trace_t* contour = Wavy(n, 0, 0, 40, 1.5);
  const ClipperLib::Path path = PathOf(contour);
  const double radius = 0.8;
  double ours = 0.0, theirs = 0.0;
  for (auto _ : state) {
    TraceListNode_t* list = nullptr;
    Trace_t* copy = nullptr;
    // Rounding replaces the list through its address, so it works on a copy made before t0, and
    // the contour serves the next iteration unchanged.
    TraceCopy(contour, &copy);
    TraceListAppend(copy, &list);
    const auto t0 = std::chrono::steady_clock::now();
    TraceRoundRing(kTolerance, radius, nullptr, &list);
    const auto t1 = std::chrono::steady_clock::now();
    ClipperLib::ClipperOffset in(2.0, kTolerance * kClipperScale);
    in.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths eroded, opened;
    // An opening shrinks first and then grows by the same radius. That rounds outside corners and
    // drops parts narrower than 1.6; the reverse order would fill narrow gaps instead.
    in.Execute(eroded, -radius * kClipperScale);
    ClipperLib::ClipperOffset out(2.0, kTolerance * kClipperScale);
    out.AddPaths(eroded, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    out.Execute(opened, radius * kClipperScale);
    benchmark::DoNotOptimize(opened.size());
    const auto t2 = std::chrono::steady_clock::now();
    TraceFreeList(&list);
    const double o = std::chrono::duration<double>(t1 - t0).count();
    ours += o;
    theirs += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(o);
  }
  RingDestroy(&contour);
  state.counters["clipper_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio_to_clipper"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_TraceRoundRing)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// TraceSort over n short lines: range(1) the order kind (1 rows, 2 nearest).
void BM_TraceSort(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> c(0, 1000);
  std::vector<std::pair<Vec3_t, Vec3_t>> lines;
  for (int i = 0; i < n; ++i) {
    // Braces fix the order of the two draws, x before y; together with the fixed seed this gives
    // each run the same lines.
    const Vec3_t a{c(rng), c(rng), 0};
    lines.push_back({a, Vec3_t{a.x + 1, a.y + 0.5, 0}});
  }
  TraceSortOptions options{};
  options.packedOptions = static_cast<int32_t>(state.range(1));
  options.corner = 0;
  for (auto _ : state) {
    // Sorting reorders the list in place, so each iteration rebuilds it in the original order;
    // otherwise later ones would sort a sorted list. Building and freeing happen while the timer
    // is paused.
    state.PauseTiming();
    TraceListNode_t* list = nullptr;
    for (const auto& l : lines) {
      Trace_t* t = nullptr;
      TraceAddPoint(&l.first, &t);
      TraceAddPoint(&l.second, &t);
      TraceListAppend(t, &list);
    }
    state.ResumeTiming();
    TraceSort(&options, &list);
    state.PauseTiming();
    TraceFreeList(&list);
    // The timer must be running again when the loop comes round, as the next iteration starts by
    // pausing it.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TraceSort)
    ->Args({1000, TRACE_SORT_NEAREST})
    ->Args({10000, TRACE_SORT_NEAREST})
    ->Args({1000, TRACE_SORT_ROWS})
    ->Args({10000, TRACE_SORT_ROWS})
    ->Unit(benchmark::kMillisecond);

}  // namespace
