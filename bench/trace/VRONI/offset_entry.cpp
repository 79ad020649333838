// What strategies wait for in offsetting: TraceOffsetTrace inwards and
// outwards on a contour of lines and arcs of up to 10,000 segments,
// TraceOffsetLevels with 50 levels and TraceOffsetNestLevels of a region with
// 20 islands at 50 distances, each beside Clipper's round-join offset
// of the same contour flattened at the same tolerance (Clipper keeps no
// arcs). The paired benchmarks report ours / Clipper's time as "ratio" (wall
// time) and "ratio_cpu" (this thread's CPU time, steadier on a loaded machine).
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/array.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/toothed_star.h"
#include "trace/trace.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/VRONI/traceOffsetLevels.h"
#include "trace/VRONI/VRONIOffset.h"
#include "trace/tracenest.h"
#include "trace/tracePolyline.h"

namespace {

// Wall time and this thread's CPU time: on a shared machine the wall time
// of either side swings with the load, the CPU time much less.
struct Stamp {
  std::chrono::steady_clock::time_point wall;
  double cpu;
};

Stamp Now() { return Stamp{std::chrono::steady_clock::now(), testsupport::ThreadCpuSeconds()}; }

struct Spent {
  double wall = 0.0, cpu = 0.0;
  void Add(const Stamp& from, const Stamp& to) {
    wall += std::chrono::duration<double>(to.wall - from.wall).count();
    cpu += to.cpu - from.cpu;
  }
};

// ours_ms / clipper_ms / ratio by wall time, the same by CPU time (_cpu).
void Report(benchmark::State& state, const Spent& ours, const Spent& theirs) {
  state.counters["ours_ms"] = benchmark::Counter(ours.wall * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["clipper_ms"] = benchmark::Counter(theirs.wall * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirs.wall > 0 ? ours.wall / theirs.wall : 0;
  state.counters["ours_cpu_ms"] = benchmark::Counter(ours.cpu * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["clipper_cpu_ms"] = benchmark::Counter(theirs.cpu * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio_cpu"] = theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0;
}

constexpr double kClipperScale = 1e4;
constexpr double kTol = 0.01;
// The teeth of the toothed contours (star(n, 0.5)).
constexpr double kToothHeight = 0.5;

// A closed counter-clockwise contour of n segments about the centre, every
// other one an arc bulging outwards: a radius of `radius` with seven waves of
// 0.08 x radius and a small jitter, like a part outline.
Trace_t* Contour(int n, double radius = 100, Vec3_t centre = Vec3_t{0, 0, 0}, unsigned seed = 2121) {
  std::mt19937 rng(seed);
  const double edge = kTwoPi * radius / n;
  std::uniform_real_distribution<double> jitter(-0.1 * edge, 0.1 * edge);
  auto at = [&](double a, double extra) {
    const double r = radius + 0.08 * radius * std::sin(7 * a) + extra;
    return Vec3_t{centre.x + r * std::cos(a), centre.y + r * std::sin(a), 0};
  };
  Trace_t* t = nullptr;
  TraceCreate(&t);
  const int corners = n / 2;
  Vec3_t first{};
  for (int i = 0; i < corners; ++i) {
    const double a0 = kTwoPi * i / corners, a1 = kTwoPi * (i + 0.5) / corners, a2 = kTwoPi * (i + 0.75) / corners;
    const Vec3_t p = at(a0, jitter(rng));
    if (i == 0) first = p;
    TraceAddPoint(&p, &t);
    // A line to the half-way corner, then an arc through a point bulging out.
    const Vec3_t q = at(a1, 0);
    TraceAddPoint(&q, &t);
    TraceVertex_t arc{};
    const Vec3_t m = at(a2, 0.2 * edge);
    arc.flags = TRACE_VF_ARC;
    arc.x = m.x;
    arc.y = m.y;
    TraceAddVertex(t, &arc);
  }
  TraceAddPoint(&first, &t);
  return t;
}

// A smooth wavy outline of n lines: radius 60 with seven waves of 3, no
// jitter (Clipper's round joins add nothing on it).
Trace_t* SmoothContour(int n) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  Vec3_t first{};
  for (int i = 0; i < n; ++i) {
    const double a = kTwoPi * i / n, r = 60 + 3 * std::sin(7 * a);
    const Vec3_t p{r * std::cos(a), r * std::sin(a), 0};
    if (i == 0) first = p;
    TraceAddPoint(&p, &t);
  }
  TraceAddPoint(&first, &t);
  return t;
}

ClipperLib::Path ClipperPath(const Trace_t* trace) {
  ClipperLib::Path path;
  Array_t* pts = nullptr;
  TracePolylinePoints(kTol, trace, &pts);
  for (int i = 0; i + 1 < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(p.x * kClipperScale)),
                                        static_cast<ClipperLib::cInt>(std::llround(p.y * kClipperScale))));
  }
  ArrayFree(pts);
  return path;
}

struct Input {
  Trace_t* trace = nullptr;
  ClipperLib::Path path;
  explicit Input(int n, bool teeth = false) {
    trace = teeth ? ToothedStarTrace(n, kToothHeight) : Contour(n);
    path = ClipperPath(trace);
  }
  ~Input() { RingDestroy(&trace); }
};

int OffsetOurs(const Input& in, int32_t side, double distance) {
  TraceListNode_t* out = nullptr;
  TraceOffsetTrace(side, distance, kTol, nullptr, in.trace, &out);
  const int loops = BsListCount(out);
  TraceFreeList(&out);
  return loops;
}

size_t OffsetClipper(const ClipperLib::Paths& paths, double delta, ClipperLib::Paths* solution) {
  ClipperLib::ClipperOffset offset;
  offset.ArcTolerance = kTol * kClipperScale;
  offset.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  offset.Execute(*solution, delta * kClipperScale);
  return solution->size();
}

// state.range(1): 1 inwards (side 1), 0 outwards.
void BM_TraceOffsetTraceVsClipper(benchmark::State& state) {
  Input in(static_cast<int>(state.range(0)));
  const int32_t side = static_cast<int32_t>(state.range(1));
  const double distance = 2.0;
  const ClipperLib::Paths paths{in.path};
  Spent ours, theirs;
  for (auto _ : state) {
    const Stamp t0 = Now();
    benchmark::DoNotOptimize(OffsetOurs(in, side, distance));
    const Stamp t1 = Now();
    ClipperLib::Paths solution;
    benchmark::DoNotOptimize(OffsetClipper(paths, side == 1 ? -distance : distance, &solution));
    const Stamp t2 = Now();
    ours.Add(t0, t1);
    theirs.Add(t1, t2);
  }
  Report(state, ours, theirs);
}
BENCHMARK(BM_TraceOffsetTraceVsClipper)
    ->ArgsProduct({{100, 1000, 10000}, {1, 0}})
    ->ArgNames({"segments", "inwards"})
    ->Unit(benchmark::kMillisecond);

// The entry point on fine teeth at 0.3, which Clipper offsets in well under
// a second at every size (state.range(1): 1 inwards, 0 outwards).
void BM_TraceOffsetTraceTeethVsClipper(benchmark::State& state) {
  Input in(static_cast<int>(state.range(0)), true);
  const int32_t side = static_cast<int32_t>(state.range(1));
  const double distance = 0.3;
  const ClipperLib::Paths paths{in.path};
  Spent ours, theirs;
  for (auto _ : state) {
    const Stamp t0 = Now();
    benchmark::DoNotOptimize(OffsetOurs(in, side, distance));
    const Stamp t1 = Now();
    ClipperLib::Paths solution;
    benchmark::DoNotOptimize(OffsetClipper(paths, side == 1 ? -distance : distance, &solution));
    const Stamp t2 = Now();
    ours.Add(t0, t1);
    theirs.Add(t1, t2);
  }
  Report(state, ours, theirs);
}
BENCHMARK(BM_TraceOffsetTraceTeethVsClipper)
    ->ArgsProduct({{100, 1000, 10000}, {1, 0}})
    ->ArgNames({"segments", "inwards"})
    ->Unit(benchmark::kMillisecond);

// 50 levels inwards, simplified at the tolerance as the pass strategies ask
// (without it every level would carry the chords of the small arcs
// flattened in the level before); Clipper offsets its previous level 50
// times, each cleaned at the same tolerance. state.range(1) is the shape:
// 0 the jittered contour of lines and arcs at a step of 1, 1 the smooth
// wavy outline of lines at 0.5, 2 fine teeth (radius 10, teeth 0.5) at
// 0.15.
void BM_TraceOffsetLevelsVsClipper(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int shape = static_cast<int>(state.range(1));
  Input in(n, shape == 2);
  if (shape == 1) {
    RingDestroy(&in.trace);
    in.trace = SmoothContour(n);
    in.path = ClipperPath(in.trace);
  }
  const double step = shape == 0 ? 1.0 : shape == 1 ? 0.5 : 0.15;
  constexpr int kLevels = 50;
  Spent ours, theirs;
  for (auto _ : state) {
    const Stamp t0 = Now();
    ArrayPtr_t* side1 = nullptr;
    ArrayPtr_t* side0 = nullptr;
    // The total width is that of the 50 levels Clipper makes below.
    TraceOffsetLevels(1, 0, kLevels * step, step, kTol, &kTol, in.trace, &side1, &side0);
    TraceOffsetLevelsFree(&side1);
    TraceOffsetLevelsFree(&side0);
    const Stamp t1 = Now();
    ClipperLib::Paths level{in.path};
    for (int i = 0; i < kLevels && !level.empty(); ++i) {
      ClipperLib::Paths next;
      OffsetClipper(level, -step, &next);
      // Clipper's own simplification at the same tolerance, as ours is given.
      ClipperLib::CleanPolygons(next, kTol * kClipperScale);
      level.swap(next);
    }
    benchmark::DoNotOptimize(level.size());
    const Stamp t2 = Now();
    ours.Add(t0, t1);
    theirs.Add(t1, t2);
  }
  Report(state, ours, theirs);
}
BENCHMARK(BM_TraceOffsetLevelsVsClipper)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1, 2}})
    ->ArgNames({"segments", "shape"})
    ->Unit(benchmark::kMillisecond);

void FreeLevels(ArrayPtr_t* a) {
  if (a == nullptr) return;
  for (int i = 0; i < ArrayPtrCount(a); ++i) {
    auto* l = static_cast<TraceListNode_t*>(ArrayPtrAt(a, i));
    TraceFreeList(&l);
  }
  ArrayPtrFree(a);
}

// A region as a pocket has it: a boundary of 2,000 segments (radius 100)
// around 20 islands of 100 segments (radius 5) on a circle of radius 50, the
// islands clockwise. 50 levels at a step of 1 from one diagram; Clipper
// offsets the region's previous level 50 times, cleaned at the tolerance.
void BM_TraceOffsetNestLevelsVsClipper(benchmark::State& state) {
  constexpr int kLevels = 50;
  constexpr int kIslands = 20;
  TraceListNode_t* traces = nullptr;
  Trace_t* boundary = Contour(2000);
  TraceListAppend(boundary, &traces);
  ClipperLib::Paths region{ClipperPath(boundary)};
  std::vector<Trace_t*> islands;
  for (int i = 0; i < kIslands; ++i) {
    const double a = kTwoPi * i / kIslands;
    Trace_t* island = Contour(100, 5, Vec3_t{50 * std::cos(a), 50 * std::sin(a), 0}, 3000 + i);
    RingReverse(island);
    TraceListAppend(island, &traces);
    region.push_back(ClipperPath(island));
    islands.push_back(island);
  }
  TraceNestNode_t* node = nullptr;
  TraceNestNode_t* holes = nullptr;
  {
    TraceListNode_t* first = nullptr;
    TraceListAppend(boundary, &first);
    TraceNestFromList(first, &node);
    TraceListNode_t* rest = nullptr;
    for (Trace_t* t : islands) TraceListAppend(t, &rest);
    TraceNestFromList(rest, &holes);
    node->children = holes;
    // The nodes borrow the traces, which the list `traces` owns.
    for (TraceListNode_t* l : {first, rest}) {
      while (l != nullptr) {
        TraceListNode_t* n = nullptr;
        BsListPopFirstTyped(&l, &n);
        free(n);
      }
    }
  }
  Array_t* distances = nullptr;
  ArrayCreate(sizeof(double), kLevels, 1, &distances);
  for (int i = 1; i <= kLevels; ++i) {
    const double d = i;
    ArrayAdd(&d, distances);
  }
  Spent ours, theirs;
  int loops = 0;
  for (auto _ : state) {
    const Stamp t0 = Now();
    ArrayPtr_t* levels = nullptr;
    TraceOffsetNestLevels(nullptr, node, distances, kTol, &kTol, &levels);
    loops = 0;
    for (int i = 0; levels != nullptr && i < ArrayPtrCount(levels); ++i) {
      loops += BsListCount(static_cast<TraceListNode_t*>(ArrayPtrAt(levels, i)));
    }
    FreeLevels(levels);
    const Stamp t1 = Now();
    ClipperLib::Paths level = region;
    for (int i = 0; i < kLevels && !level.empty(); ++i) {
      ClipperLib::Paths next;
      OffsetClipper(level, -1.0, &next);
      ClipperLib::CleanPolygons(next, kTol * kClipperScale);
      level.swap(next);
    }
    benchmark::DoNotOptimize(level.size());
    const Stamp t2 = Now();
    ours.Add(t0, t1);
    theirs.Add(t1, t2);
  }
  state.counters["loops"] = loops;
  Report(state, ours, theirs);
  ArrayFree(distances);
  node->children = nullptr;
  TraceNestFree(&holes);
  TraceNestFree(&node);
  TraceFreeList(&traces);
}
BENCHMARK(BM_TraceOffsetNestLevelsVsClipper)->Unit(benchmark::kMillisecond);

}  // namespace
