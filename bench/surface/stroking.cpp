// Stroking and smoothing: CurveToTrace of a 200-pole random cubic at chord
// tolerances 1e-2 to 1e-5 (points per second, and how the point count grows
// as the tolerance shrinks: about sqrt(10) per decade for a smooth curve),
// and NlibSmoothTrace of a 10,000-vertex jagged polyline at 0.01 (goal:
// under 20 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsSmooth.h"
#include "surface/NurbsStroke.h"
#include "tests/support/nurbs_judge.h"

namespace {

using namespace nurbs_judge;

Curve BenchCubic(int32_t count) {
  std::mt19937 rng(9);
  Curve c;
  c.p = 3;
  c.knots.assign(4, 0.0);
  for (int32_t i = 1; i < count - 3; ++i) c.knots.push_back(double(i) / (count - 3));
  c.knots.insert(c.knots.end(), 4, 1.0);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  for (int32_t i = 0; i < count; ++i) c.poles.push_back({i * 1.0, 10 * d(rng), 10 * d(rng), 1.0});
  return c;
}

// range(0): the tolerance exponent (2 .. 5).
void BM_CurveToTrace(benchmark::State& state) {
  Context ctx;
  NlibCurve_t* curve = MakeCurve(BenchCubic(200), ctx.get());
  const double tol = std::pow(10.0, -double(state.range(0)));
  int64_t points = 0;
  for (auto _ : state) {
    Trace_t* trace = nullptr;
    if (CurveToTrace(0, tol, curve, &trace) != ERR_OK) {
      state.SkipWithError("stroke failed");
      break;
    }
    points += RingCount(trace);
    state.counters["points"] = RingCount(trace);
    RingDestroy(&trace);
  }
  state.counters["points_per_s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CurveToTrace)->DenseRange(2, 5)->Unit(benchmark::kMillisecond);

void BM_SmoothTrace(benchmark::State& state) {
  std::mt19937 rng(10);
  std::uniform_real_distribution<double> jitter(-0.05, 0.05);
  Trace_t* trace = nullptr;
  TraceCreate(&trace);
  for (int32_t i = 0; i < 10000; ++i) {
    TraceVertex_t v{};
    double a = i * 0.001;
    v.x = (50 + 10 * std::sin(7 * a)) * std::cos(a) + jitter(rng);
    v.y = (50 + 10 * std::sin(7 * a)) * std::sin(a) + jitter(rng);
    TraceAddVertex(trace, &v);
  }
  for (auto _ : state) {
    Trace_t* out = nullptr;
    if (NlibSmoothTrace(0.01, trace, &out) != ERR_OK) {
      state.SkipWithError("smoothing failed");
      break;
    }
    state.counters["points"] = RingCount(out);
    RingDestroy(&out);
  }
  RingDestroy(&trace);
}
BENCHMARK(BM_SmoothTrace)->Unit(benchmark::kMillisecond);

}  // namespace
