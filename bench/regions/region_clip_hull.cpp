// Containment clipping, avoid regions, parallel lines and convex hulls
// beside their peers on the same input: TahContainmentClip of 1,000 small
// loops against a region set of 20 loops (a wavy boundary with 19 holes)
// beside Clipper's intersection of the same polygons flattened at the same
// tolerance; TAvoidSubtractRegion of a wavy avoid region from those loops
// beside Clipper's difference; VCutRegionLines with 1,000 lines over a
// 1,000-vertex region with ten holes beside Clipper's intersection of the
// same lines as open paths; the crossing-list pipeline of radial lines
// (growth); TraceConvexHull of up to 1,000,000 points beside
// Boost.Geometry's convex_hull. The counters report the peer's time and
// "ratio" = ours / the peer's. Both sides are timed in thread CPU time in
// the same iteration, so a loaded machine shifts both alike.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_point.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <clipper.hpp>


#include <cmath>
#include <random>
#include <vector>

#include "regions/TAHContainment.h"
#include "regions/TAvoid.h"
#include "regions/VCut.h"
#include "regions/TraceConvexHull.h"
#include "tests/support/thread_cpu_clock.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

// Times trace and region operations against Clipper or Boost.Geometry on the same synthetic
// shapes. Each benchmark builds its input once before the timing loop, as traces and, where there
// is a peer, as that peer's integer paths or points. An iteration then reads the CPU clock before
// our call, between the two calls and after the peer's, reports our share as the iteration time
// and adds both shares to sums for the ratio. The radial pipeline has no peer and relies on the
// benchmark library's own timer.
constexpr double kClipperScale = 1e6;
constexpr double kTolerance = 0.01;
constexpr double kPi = 3.141592653589793;

// Seconds of CPU time this thread has used.
double CpuNow() { return testsupport::ThreadCpuSeconds(); }

// A closed wavy polygon of n segments about (cx, cy); clockwise when asked.
Trace_t* Wavy(int n, double cx, double cy, double r, double wave, bool clockwise) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  // Runs to i == n so that the trace closes: i % n turns the last angle back into 0, which gives
  // exactly the first vertex. With n = 64 that makes 65 vertices and 64 segments.
  for (int i = 0; i <= n; ++i) {
    const double a = (clockwise ? -2.0 : 2.0) * kPi * (i % n) / n;
    // 7 and 31 are whole numbers of waves per turn, so the outline meets itself without a step.
    // The radius stays within r ± 1.3 * wave, for example 47.4 to 52.6 for r = 50 and wave = 2.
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
  // Stops before the last node. In a closed trace that node repeats the first vertex, and Clipper
  // closes a polygon path by itself, so copying it would add a duplicate point.
  for (RingNode_t* node = flat->nodes; RingNodeNext(node) != flat->nodes; node = RingNodeNext(node)) {
    const TraceVertex_t* v = TraceNodeVertex(node);
    // Rounds to the nearest integer step, as a bare cast would cut towards zero: 1.2345678 becomes
    // 1234568, not 1234567.
    path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v->x * kClipperScale)),
                                        static_cast<ClipperLib::cInt>(std::llround(v->y * kClipperScale))));
  }
  RingDestroy(&flat);
  return path;
}

ClipperLib::Paths PathsOf(const TraceListNode_t* list) {
  ClipperLib::Paths out;
  const TraceListNode_t* n = list;
  // The list is circular, so the walk ends on returning to its start. The body runs before the
  // test, hence the list must hold at least one trace.
  do {
    out.push_back(PathOf(n->trace));
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// The region set: a boundary of radius 50 with 19 round holes on a ring,
// and `count` loops of 32 segments on a grid over the boundary's box.
struct ClipInput {
  // Owns the boundary and hole traces; the nest below is built over them, so they have to outlive
  // it.
  TraceListNode_t* regionTraces = nullptr;
  TraceNestNode_t* regions = nullptr;
  TraceListNode_t* loops = nullptr;
  // Integer copies of the same shapes, made once so that flattening stays out of the timed part.
  ClipperLib::Paths regionPaths, loopPaths;
  explicit ClipInput(int count) {
    TraceListAppend(Wavy(400, 0, 0, 50, 2, false), &regionTraces);
    for (int k = 0; k < 19; ++k) {
      const double a = 2.0 * kPi * k / 19;
      // The holes keep clear of each other and of the boundary: neighbouring centres are about 9.2
      // apart while a hole reaches at most 3.39 from its centre, and the outermost point is at
      // 31.39, inside the boundary's smallest radius of 47.4.
      TraceListAppend(Wavy(64, 28 * std::cos(a), 28 * std::sin(a), 3, 0.3, true), &regionTraces);
    }
    TraceNestFromList(regionTraces, &regions);
    TraceNestBuild(&regions);
    regionPaths = PathsOf(regionTraces);
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    // For 1000 loops side is 32 and a cell 3.4375 wide. A loop reaches at most 0.465 of a cell
    // from its centre, so neighbours do not touch. The grid spans -55 to 55, beyond the boundary's
    // 52.6, so some loops lie wholly outside and others straddle an edge.
    const double cell = 110.0 / side;
    for (int k = 0; k < count; ++k) {
      // The remainder gives the column and the integer quotient the row; 0.5 moves to the middle
      // of the cell. With side 32, k = 33 falls in column 1, row 1, at x = y = -49.84375.
      const double x = -55 + cell * (k % side + 0.5), y = -55 + cell * (k / side + 0.5);
      TraceListAppend(Wavy(32, x, y, 0.4 * cell, 0.05 * cell, false), &loops);
    }
    loopPaths = PathsOf(loops);
  }
  ~ClipInput() {
    TraceNestFree(&regions);
    TraceFreeList(&regionTraces);
    TraceFreeList(&loops);
  }
};

void BM_TahContainmentClip(benchmark::State& state) {
  const ClipInput input(static_cast<int>(state.range(0)));
  double ours = 0.0, theirs = 0.0;
  int loops = 0;
  size_t clipperLoops = 0;
  for (auto _ : state) {
    TraceListNode_t* work = nullptr;
    // The clip rewrites the list through its address, so every iteration starts from a fresh copy.
    // It is made before t0 and costs neither side any time.
    TraceListCopy(input.loops, &work);
    const auto t0 = CpuNow();
    TahContainmentClip(input.regions, &work);
    const auto t1 = CpuNow();
    ClipperLib::Clipper c;
    c.AddPaths(input.loopPaths, ClipperLib::ptSubject, true);
    c.AddPaths(input.regionPaths, ClipperLib::ptClip, true);
    ClipperLib::Paths result;
    // Even-odd on the region makes the holes empty: a point in a hole lies inside two contours,
    // the boundary and the hole, and two is even.
    c.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftNonZero, ClipperLib::pftEvenOdd);
    const auto t2 = CpuNow();
    // Counting and freeing come after t2, so they burden neither side. A null list means that
    // nothing survived the clip.
    loops = work != nullptr ? BsListCount(work) : 0;
    clipperLoops = result.size();
    TraceFreeList(&work);
    const double o = t1 - t0;
    ours += o;
    theirs += t2 - t1;
    // Only our time is handed over, which is why the registration needs UseManualTime; the peer's
    // time shows up in the counters alone.
    state.SetIterationTime(o);
  }
  if (loops == 0) state.SkipWithError("no loops");
  state.counters["loops"] = loops;
  state.counters["clipper_loops"] = static_cast<double>(clipperLoops);
  // The sum is in seconds, so this is the mean in milliseconds per iteration. The ratio divides
  // the two sums and thereby weights long iterations more than a mean of single ratios would.
  state.counters["clipper_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_TahContainmentClip)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TAvoidSubtractRegion(benchmark::State& state) {
  const ClipInput input(static_cast<int>(state.range(0)));
  TraceListNode_t* avoid = nullptr;
  // Reaches at most 33.9 from (10, 5), so it covers part of the grid: some loops vanish, some are
  // cut at its edge and some stay whole.
  TraceListAppend(Wavy(200, 10, 5, 30, 3, false), &avoid);
  const ClipperLib::Paths avoidPaths = PathsOf(avoid);
  double ours = 0.0, theirs = 0.0;
  int loops = 0;
  size_t clipperLoops = 0;
  for (auto _ : state) {
    TraceListNode_t* work = nullptr;
    TraceListCopy(input.loops, &work);
    TraceListNode_t* cutter = nullptr;
    // The cutter is passed as a mutable list, so it is copied anew as well; it remains the
    // caller's and is freed below along with the result.
    TraceListCopy(avoid, &cutter);
    const auto t0 = CpuNow();
    TAvoidSubtractRegion(cutter, &work);
    const auto t1 = CpuNow();
    ClipperLib::Clipper c;
    c.AddPaths(input.loopPaths, ClipperLib::ptSubject, true);
    c.AddPaths(avoidPaths, ClipperLib::ptClip, true);
    ClipperLib::Paths result;
    c.Execute(ClipperLib::ctDifference, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    const auto t2 = CpuNow();
    loops = work != nullptr ? BsListCount(work) : 0;
    clipperLoops = result.size();
    TraceFreeList(&work);
    TraceFreeList(&cutter);
    const double o = t1 - t0;
    ours += o;
    theirs += t2 - t1;
    state.SetIterationTime(o);
  }
  TraceFreeList(&avoid);
  state.counters["loops"] = loops;
  state.counters["clipper_loops"] = static_cast<double>(clipperLoops);
  state.counters["clipper_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_TAvoidSubtractRegion)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// A circle of `vertices` vertices, radius 100, and ten round holes of
// vertices / 20 vertices on a ring.
struct LineRegion {
  TraceListNode_t* traces = nullptr;
  TraceNestNode_t* nest = nullptr;
  ClipperLib::Paths paths;
  explicit LineRegion(int vertices) {
    auto circle = [](double cx, double cy, double r, int n, bool clockwise) {
      Trace_t* t = nullptr;
      TraceCreate(&t);
      for (int i = 0; i <= n; ++i) {
        // Holes run clockwise against the counter-clockwise boundary. The modulus repeats the
        // first vertex exactly at i == n and so closes the circle.
        const double a = (clockwise ? -2.0 : 2.0) * kPi * (i % n) / n;
        TraceVertex_t v{};
        v.x = cx + r * std::cos(a);
        v.y = cy + r * std::sin(a);
        TraceAddVertex(t, &v);
      }
      return t;
    };
    TraceListAppend(circle(0, 0, 100, vertices, false), &traces);
    for (int h = 0; h < 10; ++h) {
      const double a = 2.0 * kPi * h / 10;
      // With 1000 vertices each hole gets 50. Centres are about 34 apart and the radius is 8, so
      // the holes stay separate, and they end at 63, well inside the radius of 100.
      TraceListAppend(circle(55 * std::cos(a), 55 * std::sin(a), 8, vertices / 20, true), &traces);
    }
    paths = PathsOf(traces);
    TraceNestFromList(traces, &nest);
    TraceNestBuild(&nest);
  }
  ~LineRegion() {
    TraceNestFree(&nest);
    TraceFreeList(&traces);
  }
};

void BM_VCutRegionLines(benchmark::State& state) {
  const LineRegion region(1000);
  // Spreads the requested count over the circle's diameter: 1000 lines give a step of 0.2. The
  // number really made is read from the list and reported as "lines".
  const double step = 200.0 / static_cast<double>(state.range(0));
  Box_t box{};
  TraceBox(region.nest->boundary, &box);
  TraceListNode_t* lines = nullptr;
  // The 0.3 and the step must match those of the timed call below, or Clipper would be clipping a
  // different set of lines.
  VCutMakeLines(1, &box, 0.3, step, region.nest, &lines);
  ClipperLib::Paths open;
  const TraceListNode_t* n = lines;
  do {
    const TraceVertex_t* a = TraceFirstVertex(n->trace);
    const TraceVertex_t* b = TraceLastVertex(n->trace);
    open.push_back({ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(a->x * kClipperScale)),
                                         static_cast<ClipperLib::cInt>(std::llround(a->y * kClipperScale))),
                    ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(b->x * kClipperScale)),
                                         static_cast<ClipperLib::cInt>(std::llround(b->y * kClipperScale)))});
    n = TraceListNext(n);
  } while (n != lines);
  const int lineCount = BsListCount(lines);
  TraceFreeList(&lines);
  double ours = 0.0, theirs = 0.0;
  int groups = 0;
  size_t pieces = 0;
  for (auto _ : state) {
    TraceListListNode_t* out = nullptr;
    const auto t0 = CpuNow();
    // Takes no ready lines, just the values they follow from, so making them counts in our time,
    // while Clipper starts from finished paths.
    VCutRegionLines(1, 1, 0, 0, 0.3, step, region.nest, &out);
    const auto t1 = CpuNow();
    ClipperLib::Clipper c;
    c.AddPaths(open, ClipperLib::ptSubject, false);
    c.AddPaths(region.paths, ClipperLib::ptClip, true);
    // Clipper returns open paths through a PolyTree and refuses a plain Paths result when the
    // subject is open. Pulling the pieces out of the tree counts as Clipper's time.
    ClipperLib::PolyTree tree;
    c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftEvenOdd);
    ClipperLib::Paths clipped;
    ClipperLib::OpenPathsFromPolyTree(tree, clipped);
    const auto t2 = CpuNow();
    // Counts the outer list's nodes, each of which can hold several traces, so the figure is not
    // directly comparable with "clipper_pieces".
    groups = out != nullptr ? BsListCount(out) : 0;
    pieces = clipped.size();
    TraceListListFree(&out);
    const double o = t1 - t0;
    ours += o;
    theirs += t2 - t1;
    state.SetIterationTime(o);
  }
  state.counters["lines"] = lineCount;
  state.counters["groups"] = groups;
  state.counters["clipper_pieces"] = static_cast<double>(pieces);
  state.counters["clipper_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_VCutRegionLines)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The crossing-list pipeline as the radial pattern runs it: n lines through
// the region's centre, crossings, sort, cleaning, boundary order, zig-zag
// links and passes; the growth is reported (n log n expected).
void BM_VCutRadialPipeline(benchmark::State& state) {
  const LineRegion region(1000);
  const int n = static_cast<int>(state.range(0));
  TraceListNode_t* lines = nullptr;
  for (int k = 0; k < n; ++k) {
    // Half a turn is enough because each line runs both ways through the centre. The 0.37 keeps
    // lines off the boundary's vertices: these lie at multiples of 2 * pi / 1000, which for the
    // registered n are whole multiples of pi / n.
    const double a = kPi * (k + 0.37) / n;
    // The ends lie at 120, outside the radius of 100, so each line crosses the boundary
    // completely.
    const Vec3_t p{-120 * std::cos(a), -120 * std::sin(a), 0}, q{120 * std::cos(a), 120 * std::sin(a), 0};
    Trace_t* t = nullptr;
    TraceLineCreate(&p, &q, &t);
    TraceListAppend(t, &lines);
  }
  int groups = 0;
  for (auto _ : state) {
    Array_t* table = nullptr;
    Array_t* boundary = nullptr;
    ArrayPtr_t* chains = nullptr;
    TraceListListNode_t* out = nullptr;
    // The order matters: this fills the table, which is then sorted and resolved in place before
    // the boundary order and the links are read from it. The lines are reused unchanged as input
    // in each iteration.
    VCutLineCrossings(lines, region.nest, region.nest->children, &table);
    VCutSortLineCrossings(table);
    VCutResolveCrossings(region.nest, region.nest->children, table);
    VCutBoundaryOrder(region.nest, region.nest->children, table, &boundary);
    VCutLinkZigzag(lines, table, &chains);
    VCutChainPasses(chains, nullptr, &out);
    groups = out != nullptr ? BsListCount(out) : 0;
    // These frees sit inside the measured loop, as no manual time is set here, so releasing the
    // results is part of the reported growth.
    TraceListListFree(&out);
    VCutFreeChains(&chains);
    ArrayFree(boundary);
    VCutFreeLineTable(&table);
  }
  TraceFreeList(&lines);
  state.counters["groups"] = groups;
  // Hands n to the n log n fit that Complexity asks for at registration.
  state.SetComplexityN(n);
}
BENCHMARK(BM_VCutRadialPipeline)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;

void BM_TraceConvexHull(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The fixed seed gives the same points each time the library calls this function again to settle
  // its iteration count.
  std::mt19937 rng(1);
  std::normal_distribution<double> coord(0, 100);
  Trace_t* t = nullptr;
  TraceCreate(&t);
  bg::model::multi_point<BPoint> points;
  for (int i = 0; i < n; ++i) {
    TraceVertex_t v{};
    v.x = coord(rng);
    v.y = coord(rng);
    TraceAddVertex(t, &v);
    points.push_back(BPoint(v.x, v.y));
  }
  TraceListNode_t* list = nullptr;
  TraceListAppend(t, &list);
  double ours = 0.0, theirs = 0.0;
  size_t hullSize = 0, boostSize = 0;
  for (auto _ : state) {
    const auto t0 = CpuNow();
    Trace_t* hull = nullptr;
    TraceConvexHull(nullptr, list, &hull);
    const auto t1 = CpuNow();
    bg::model::polygon<BPoint> boostHull;
    bg::convex_hull(points, boostHull);
    const auto t2 = CpuNow();
    hullSize = hull != nullptr ? static_cast<size_t>(RingCount(hull)) : 0;
    // Boost's polygon is closed by default and repeats its first point at the end, so a triangle
    // counts as 4 here.
    boostSize = boostHull.outer().size();
    RingDestroy(&hull);
    const double o = t1 - t0;
    ours += o;
    theirs += t2 - t1;
    state.SetIterationTime(o);
  }
  TraceFreeList(&list);
  state.counters["hull_vertices"] = static_cast<double>(hullSize);
  state.counters["boost_vertices"] = static_cast<double>(boostSize);
  state.counters["boost_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_TraceConvexHull)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
