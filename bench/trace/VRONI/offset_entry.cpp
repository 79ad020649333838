// What strategies wait for in offsetting: TraceOffsetTrace inwards and
// outwards on a contour of lines and arcs of up to 10,000 segments, and
// TraceOffsetLevels with 50 levels, each beside Clipper's round-join offset
// of the same contour flattened at the same tolerance (Clipper keeps no
// arcs). The paired benchmarks report ours / Clipper's time as "ratio".
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <chrono>
#include <cmath>
#include <random>

#include "base/array.h"
#include "tests/support/toothed_star.h"
#include "trace/trace.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/VRONI/traceOffsetLevels.h"
#include "trace/tracePolyline.h"

namespace {

constexpr double kClipperScale = 1e4;
constexpr double kTol = 0.01;
// The teeth of the toothed contours (star(n, 0.5)).
constexpr double kToothHeight = 0.5;

// A closed counter-clockwise contour of n segments about the origin, every
// other one an arc bulging outwards: a radius of 100 with seven waves of 8
// and a small jitter, like a part outline.
Trace_t* Contour(int n) {
  std::mt19937 rng(2121);
  const double edge = kTwoPi * 100 / n;
  std::uniform_real_distribution<double> jitter(-0.1 * edge, 0.1 * edge);
  auto at = [&](double a, double extra) {
    const double r = 100 + 8 * std::sin(7 * a) + extra;
    return Vec3_t{r * std::cos(a), r * std::sin(a), 0};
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

struct Input {
  Trace_t* trace = nullptr;
  ClipperLib::Path path;
  explicit Input(int n, bool teeth = false) {
    trace = teeth ? ToothedStarTrace(n, kToothHeight) : Contour(n);
    Array_t* pts = nullptr;
    TracePolylinePoints(kTol, trace, &pts);
    for (int i = 0; i + 1 < ArrayCount(pts); ++i) {
      const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
      path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(p.x * kClipperScale)),
                                          static_cast<ClipperLib::cInt>(std::llround(p.y * kClipperScale))));
    }
    ArrayFree(pts);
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
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(OffsetOurs(in, side, distance));
    const auto t1 = std::chrono::steady_clock::now();
    ClipperLib::Paths solution;
    benchmark::DoNotOptimize(OffsetClipper(paths, side == 1 ? -distance : distance, &solution));
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ours_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["clipper_ms"] = benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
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
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(OffsetOurs(in, side, distance));
    const auto t1 = std::chrono::steady_clock::now();
    ClipperLib::Paths solution;
    benchmark::DoNotOptimize(OffsetClipper(paths, side == 1 ? -distance : distance, &solution));
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ours_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["clipper_ms"] = benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_TraceOffsetTraceTeethVsClipper)
    ->ArgsProduct({{100, 1000, 10000}, {1, 0}})
    ->ArgNames({"segments", "inwards"})
    ->Unit(benchmark::kMillisecond);

// 50 levels at a step of 1 inwards, simplified at the tolerance as the
// pass strategies ask (without it every level would carry the chords of the
// small arcs flattened in the level before); Clipper offsets its previous
// level 50 times, each cleaned at the same tolerance.
void BM_TraceOffsetLevelsVsClipper(benchmark::State& state) {
  Input in(static_cast<int>(state.range(0)));
  constexpr int kLevels = 50;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ArrayPtr_t* side1 = nullptr;
    ArrayPtr_t* side0 = nullptr;
    TraceOffsetLevels(1, 0, kLevels, 1.0, kTol, &kTol, in.trace, &side1, &side0);
    for (ArrayPtr_t* a : {side1, side0}) {
      if (a == nullptr) continue;
      for (int i = 0; i < ArrayPtrCount(a); ++i) {
        auto* l = static_cast<TraceListNode_t*>(ArrayPtrAt(a, i));
        TraceFreeList(&l);
      }
      ArrayPtrFree(a);
    }
    const auto t1 = std::chrono::steady_clock::now();
    ClipperLib::Paths level{in.path};
    for (int i = 0; i < kLevels && !level.empty(); ++i) {
      ClipperLib::Paths next;
      OffsetClipper(level, -1.0, &next);
      // Clipper's own simplification at the same tolerance, as ours is given.
      ClipperLib::CleanPolygons(next, kTol * kClipperScale);
      level.swap(next);
    }
    benchmark::DoNotOptimize(level.size());
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ours_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["clipper_ms"] = benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_TraceOffsetLevelsVsClipper)->Arg(100)->Arg(1000)->ArgName("segments")->Unit(benchmark::kMillisecond);

}  // namespace
