// Densifying and thinning traces: arc fitting of a long polyline made of
// circles and lines, resampling and vertex removal of a million-vertex trace.
// Goals: arc fitting at least 1 million input points per second, resampling
// 10 and vertex removal 5 million vertices per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "trace/trace.h"
#include "trace/traceArcFit.h"
#include "trace/traceResample.h"

namespace {

constexpr double kFitTol = 0.01;

// Circles of 72 points (radius 10) alternating with 8-point lines, about n
// points in all.
Trace_t* CirclesAndLines(int n) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  double x = 0;
  int count = 0;
  while (count < n) {
    for (int i = 0; i < 72; ++i, ++count) {
      const double a = -M_PI / 2 + kTwoPi * i / 72;
      const Vec3_t p{x + 10 * std::cos(a), 10 + 10 * std::sin(a), 0};
      TraceAddPoint(&p, &t);
    }
    for (int i = 0; i < 8; ++i, ++count) {
      const Vec3_t p{x + i * 1.0, 0, 0};
      TraceAddPoint(&p, &t);
    }
    x += 8;
  }
  return t;
}

// A wavy line of n vertices: removal thins it without removing everything.
Trace_t* Wavy(int n) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  std::mt19937 rng(123);
  std::uniform_real_distribution<double> jitter(-0.004, 0.004);
  for (int i = 0; i < n; ++i) {
    const Vec3_t p{i * 0.1, std::sin(i * 0.01) + jitter(rng), 0};
    TraceAddPoint(&p, &t);
  }
  return t;
}

void BM_ArcFit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Trace_t* model = CirclesAndLines(n);
  const int points = RingCount(model);
  for (auto _ : state) {
    state.PauseTiming();
    Trace_t* t = nullptr;
    RingCopy(model, &t);
    state.ResumeTiming();
    TraceArcFitTrace(kFitTol, 2 * kFitTol, t);
    benchmark::DoNotOptimize(t->nodes);
    state.PauseTiming();
    RingDestroy(&t);
    state.ResumeTiming();
  }
  state.counters["points/s"] = benchmark::Counter(static_cast<double>(points) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
  RingDestroy(&model);
}
BENCHMARK(BM_ArcFit)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Resample(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Trace_t* t = Wavy(n);
  const double step = 0.5;
  for (auto _ : state) {
    Trace_t* out = nullptr;
    TraceResample(t, &step, nullptr, &out);
    benchmark::DoNotOptimize(out);
    RingDestroy(&out);
  }
  state.counters["vertices/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
  RingDestroy(&t);
}
BENCHMARK(BM_Resample)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_RemoveVertices(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Trace_t* model = Wavy(n);
  for (auto _ : state) {
    state.PauseTiming();
    Trace_t* t = nullptr;
    RingCopy(model, &t);
    state.ResumeTiming();
    TraceRemoveVertices(0.01, nullptr, nullptr, t);
    benchmark::DoNotOptimize(t->nodes);
    state.PauseTiming();
    RingDestroy(&t);
    state.ResumeTiming();
  }
  state.counters["vertices/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
  RingDestroy(&model);
}
BENCHMARK(BM_RemoveVertices)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
