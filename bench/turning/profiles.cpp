// Turning profiles beside their peers on the same input:
// - TurnClipProfile then TurnCloseProfile (1, 1) on profiles of 1,000 and
//   10,000 vertices that cross the face and the axis (smooth, jittered and
//   toothed), beside Clipper's open-path intersection of the same polyline
//   with the quadrant rectangle plus the closing through the origin;
// - TurnProfilesToPlane of 1,000 traces of 100 vertices (in planes
//   y = constant, starting on the axis, and both mixed) beside TraceListCopy
//   of the same list, the copy it must make in any case.
// The counters report the peer's time and "ratio" = ours / the peer's. Both
// sides are timed in thread CPU time in the same iteration, so a loaded
// machine shifts both alike. Goals: at most 3 and at most 2.
#include <benchmark/benchmark.h>

#include <clipper.hpp>


#include <cmath>
#include <random>
#include <vector>

#include "tests/support/thread_cpu_clock.h"
#include "trace/trace.h"
#include "turning/TurnAxes.h"
#include "turning/TurnProfile.h"

namespace {

constexpr double kClipperScale = 1e6;
constexpr double kPi = 3.141592653589793;

double CpuNow() { return testsupport::ThreadCpuSeconds(); }

ClipperLib::IntPoint Scaled(double x, double y) {
  return ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(x * kClipperScale)),
                              static_cast<ClipperLib::cInt>(std::llround(y * kClipperScale)));
}

enum Shape { kSmooth = 0, kJittered = 1, kToothed = 2 };

// A profile of n vertices from left of the face over the top of a part of
// length 100 and radius 30 down below the axis past its end.
std::vector<Vec3_t> ProfilePoints(int n, int shape) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  std::vector<Vec3_t> p;
  for (int i = 0; i < n; ++i) {
    const double f = static_cast<double>(i) / (n - 1);
    const double x = -3.0 + 110.0 * f;
    // Shoulders and grooves over the top; past x = 100 the end drops
    // straight through the axis.
    double y = 20.0 + 6.0 * std::cos(0.5 * kPi * f) + 4.0 * std::sin(9.0 * kPi * f);
    if (shape == kJittered) y += jitter(rng);
    if (shape == kToothed) y += (i % 8 < 4) ? 1.5 : -1.5;
    if (x > 100.0) y *= 1.0 - (x - 100.0) / 5.0;
    p.push_back({x, y, 0.0});
  }
  return p;
}

Trace_t* TraceOf(const std::vector<Vec3_t>& p) {
  Trace_t* t = nullptr;
  for (const Vec3_t& v : p) TraceAddPoint(&v, &t);
  return t;
}

void BM_TurnClipClose(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Vec3_t> points = ProfilePoints(n, static_cast<int>(state.range(1)));
  Trace_t* source = TraceOf(points);
  ClipperLib::Path open;
  for (const Vec3_t& v : points) open.push_back(Scaled(v.x, v.y));
  const ClipperLib::Path quadrant{Scaled(0, 0), Scaled(1000, 0), Scaled(1000, 1000), Scaled(0, 1000)};
  double ours = 0.0, theirs = 0.0;
  int ourVertices = 0;
  size_t theirVertices = 0;
  for (auto _ : state) {
    Trace_t* profile = nullptr;
    TraceCopy(source, &profile);
    const auto t0 = CpuNow();
    if (TurnClipProfile(&profile) != ERR_OK || TurnCloseProfile(1, 1, &profile) != ERR_OK) {
      state.SkipWithError("the profile was refused");
    }
    const auto t1 = CpuNow();
    ClipperLib::Clipper c;
    c.AddPath(open, ClipperLib::ptSubject, false);
    c.AddPath(quadrant, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::Paths clipped;
    ClipperLib::OpenPathsFromPolyTree(tree, clipped);
    if (!clipped.empty()) {
      // Closed through the origin: the segments to it and back to the start.
      clipped[0].push_back(Scaled(0, 0));
      clipped[0].push_back(clipped[0].front());
    }
    const auto t2 = CpuNow();
    ourVertices = RingCount(profile);
    theirVertices = clipped.empty() ? 0 : clipped[0].size();
    RingDestroy(&profile);
    ours += t1 - t0;
    theirs += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  RingDestroy(&source);
  state.counters["vertices"] = ourVertices;
  state.counters["clipper_vertices"] = static_cast<double>(theirVertices);
  state.counters["clipper_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_TurnClipClose)
    ->ArgsProduct({{1000, 10000}, {kSmooth, kJittered, kToothed}})
    ->ArgNames({"n", "shape"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// 1,000 traces of 100 vertices: kind 0 in planes y = constant, 1 starting on
// the axis in tilted planes, 2 both alternating.
TraceListNode_t* PartSpaceList(int kind) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> u(-50, 50);
  TraceListNode_t* list = nullptr;
  for (int i = 0; i < 1000; ++i) {
    const bool planeY = kind == 0 || (kind == 2 && i % 2 == 0);
    const double c = u(rng), sx = u(rng), sz = u(rng), tilt = 0.2 + 0.001 * i;
    Trace_t* t = nullptr;
    for (int k = 0; k < 100; ++k) {
      const double a = 2.0 * kPi * k / 100.0;
      const double r = 10.0 + 3.0 * std::sin(5.0 * a);
      const double du = r * std::sin(a), dv = r * (1.0 - std::cos(a));
      const Vec3_t p = planeY ? Vec3_t{sx + du, c, sz + dv} : Vec3_t{sx + du, dv, sz + tilt * dv};
      TraceAddPoint(&p, &t);
    }
    TraceListAppend(t, &list);
  }
  return list;
}

void BM_TurnProfilesToPlane(benchmark::State& state) {
  TraceListNode_t* list = PartSpaceList(static_cast<int>(state.range(0)));
  const CvFrame_t frame{{3, 4, 5}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  const Vec3_t reference{0, 0, 0};
  double ours = 0.0, theirs = 0.0;
  for (auto _ : state) {
    TraceListNode_t* out = nullptr;
    TraceListNode_t* copy = nullptr;
    CvFrame_t plane{};
    // Each side runs on a heap left alike by the other's frees.
    const auto t0 = CpuNow();
    TraceListCopy(list, &copy);
    const auto t1 = CpuNow();
    TraceFreeList(&copy);
    const auto t2 = CpuNow();
    if (TurnProfilesToPlane(&frame, &reference, list, &out, &plane) != ERR_OK) {
      state.SkipWithError("the list was refused");
    }
    const auto t3 = CpuNow();
    TraceFreeList(&out);
    ours += t3 - t2;
    theirs += t1 - t0;
    state.SetIterationTime(t3 - t2);
  }
  TraceFreeList(&list);
  state.counters["copy_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_TurnProfilesToPlane)->Arg(0)->Arg(1)->Arg(2)->ArgName("kind")->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
