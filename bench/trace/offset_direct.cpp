// The direct offset engine on contours of 16, 100 and 1,000 segments and on
// fine teeth of 100, 1,000 and 10,000 segments, inwards and outwards, beside Clipper's round-join offset of the same polygon at the
// same arc tolerance. The paired benchmark reports ours / Clipper's time as
// "ratio"; the growth shows across the sizes.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <chrono>
#include <cmath>
#include <random>

#include "tests/support/toothed_star.h"
#include "trace/trace.h"
#include "trace/traceOffsetDirect.h"

namespace {

constexpr double kClipperScale = 1e6;
constexpr double kTol = 0.01;
// The teeth of the toothed contours (star(n, 0.5)).
constexpr double kToothHeight = 0.5;
constexpr double kDistance = 0.5;

// A closed counter-clockwise wavy contour of n corners about the origin: a
// radius of 9 with five waves of 0.8 and a jitter of a fifth of the edge
// length, like a part outline sampled finer as n grows.
Trace_t* Star(int n) {
  std::mt19937 rng(2020);
  const double edge = kTwoPi * 9 / n;
  std::uniform_real_distribution<double> jitter(-0.2 * edge, 0.2 * edge);
  Trace_t* t = nullptr;
  TraceCreate(&t);
  Vec3_t first{};
  for (int i = 0; i < n; ++i) {
    const double a = kTwoPi * i / n, r = 9 + 0.8 * std::sin(5 * a) + jitter(rng);
    const Vec3_t p{r * std::cos(a), r * std::sin(a), 0};
    if (i == 0) first = p;
    TraceAddPoint(&p, &t);
  }
  TraceAddPoint(&first, &t);
  return t;
}

struct Input {
  Trace_t* ccw = nullptr;
  Trace_t* cw = nullptr;
  ClipperLib::Path path;
  explicit Input(int n, bool teeth = false) {
    ccw = teeth ? ToothedStarTrace(n, kToothHeight) : Star(n);
    TraceCopy(ccw, &cw);
    RingReverse(cw);
    for (RingNode_t* node = ccw->nodes; RingNodeNext(node) != ccw->nodes; node = RingNodeNext(node)) {
      const TraceVertex_t* v = TraceNodeVertex(node);
      path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v->x * kClipperScale)),
                                          static_cast<ClipperLib::cInt>(std::llround(v->y * kClipperScale))));
    }
  }
  ~Input() {
    RingDestroy(&ccw);
    RingDestroy(&cw);
  }
};

// state.range(1): 0 inwards, 1 outwards.
int OffsetOurs(const Input& in, bool outwards) {
  TraceListNode_t* out = nullptr;
  TraceOffsetDirect(0, kDistance, kTol, nullptr, outwards ? in.cw : in.ccw, &out);
  const int loops = BsListCount(out);
  TraceFreeList(&out);
  return loops;
}

size_t OffsetClipper(const Input& in, bool outwards) {
  ClipperLib::ClipperOffset offset;
  offset.ArcTolerance = kTol * kClipperScale;
  offset.AddPath(in.path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths solution;
  offset.Execute(solution, (outwards ? 1 : -1) * kDistance * kClipperScale);
  return solution.size();
}

void BM_TraceOffsetDirect(benchmark::State& state) {
  Input in(static_cast<int>(state.range(0)));
  const bool outwards = state.range(1) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(OffsetOurs(in, outwards));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TraceOffsetDirect)
    ->ArgsProduct({{16, 100, 1000}, {0, 1}})
    ->ArgNames({"segments", "outwards"})
    ->Unit(benchmark::kMicrosecond);

void BM_ClipperOffsetRound(benchmark::State& state) {
  Input in(static_cast<int>(state.range(0)));
  const bool outwards = state.range(1) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(OffsetClipper(in, outwards));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClipperOffsetRound)
    ->ArgsProduct({{16, 100, 1000}, {0, 1}})
    ->ArgNames({"segments", "outwards"})
    ->Unit(benchmark::kMicrosecond);

// Both on the same input in every iteration; "ratio" is ours / Clipper's.
void BM_OffsetDirectVsClipper(benchmark::State& state) {
  Input in(static_cast<int>(state.range(0)));
  const bool outwards = state.range(1) != 0;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(OffsetOurs(in, outwards));
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(OffsetClipper(in, outwards));
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_OffsetDirectVsClipper)
    ->ArgsProduct({{16, 100, 1000}, {0, 1}})
    ->ArgNames({"segments", "outwards"})
    ->Unit(benchmark::kMicrosecond);

// The same pair on fine teeth (state.range(1): 0 inwards, 1 outwards).
void BM_OffsetDirectTeethVsClipper(benchmark::State& state) {
  Input in(static_cast<int>(state.range(0)), true);
  const bool outwards = state.range(1) != 0;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(OffsetOurs(in, outwards));
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(OffsetClipper(in, outwards));
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ours_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["clipper_ms"] = benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_OffsetDirectTeethVsClipper)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->ArgNames({"segments", "outwards"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
