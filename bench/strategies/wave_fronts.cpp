// Wave fronts along a guide curve: TaWaveFrontAlongCurve on a straight
// channel of half-width 5 whose walls are split into n segments (1,000 to
// 100,000), with 1,000 fronts (stepover 1 along a guide of 999), beside
// Boost.Polygon's bare construct_voronoi of the same wall segments on the
// Voronoi kit's integer grid (the box's larger side onto 2^30), measured in
// the same run: one pass over the walls. Counter "ratio_to_voronoi" (goal at
// most 10 at 10,000 segments) and "us_per_front"; the growth over n shows
// in both.
#include <benchmark/benchmark.h>

#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/ring.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/boost_voronoi_grid.h"
#include "tests/support/thread_cpu_clock.h"
#include "trace/trace.h"

namespace {

constexpr double kWfTol = 0.001;
constexpr double kWfHalfWidth = 5.0;
constexpr double kWfGuide = 999.0;
constexpr double kWfStep = 1.0;

// The channel's corners: the lower wall from left to right and the upper
// wall back, each split into n / 2 - 1 pieces, closed by the two ends.
std::vector<Vec3_t> WfChannelCorners(int segments) {
  const int per = std::max(1, segments / 2 - 1);
  const double x0 = -kWfHalfWidth, x1 = kWfGuide + kWfHalfWidth;
  std::vector<Vec3_t> c;
  for (int i = 0; i <= per; ++i) c.push_back({x0 + (x1 - x0) * i / per, -kWfHalfWidth, 0});
  for (int i = 0; i <= per; ++i) c.push_back({x1 - (x1 - x0) * i / per, kWfHalfWidth, 0});
  return c;
}

double WfVoronoiSeconds(const std::vector<Vec3_t>& c) {
  size_t vertices = 0;
  const double seconds = BoostVoronoiCpuSeconds(BoostVoronoiGridSegments(c), &vertices);
  benchmark::DoNotOptimize(vertices);
  return seconds;
}

void BM_WaveFrontAlongCurve(benchmark::State& state) {
  const std::vector<Vec3_t> corners = WfChannelCorners(static_cast<int>(state.range(0)));
  Trace_t* walls = nullptr;
  for (const Vec3_t& p : corners) TraceAddPoint(&p, &walls);
  TraceAddPoint(&corners.front(), &walls);
  TraceListNode_t* region = nullptr;
  TraceListAppend(walls, &region);
  const Vec3_t a{0, 0, 0}, b{kWfGuide, 0, 0};
  Trace_t* guide = nullptr;
  TraceLineCreate(&a, &b, &guide);
  double ours = 0.0, voronoi = 0.0;
  for (auto _ : state) {
    TraceListListNode_t* out = nullptr;
    const double t0 = testsupport::ThreadCpuSeconds();
    const ErrorKind rc =
        TaWaveFrontAlongCurve(kWfTol, 0, 1, 0, 0, kWfHalfWidth, kWfStep, nullptr, guide, region, &out);
    const double t1 = testsupport::ThreadCpuSeconds();
    if (rc != ERR_OK || out == nullptr) state.SkipWithError("the fronts failed");
    TraceListListFree(&out);
    const double v = WfVoronoiSeconds(corners);
    ours += t1 - t0;
    voronoi += v;
    state.SetIterationTime(t1 - t0);
  }
  TraceFreeList(&region);
  RingDestroy(&guide);
  state.counters["segments"] = static_cast<double>(corners.size());
  state.counters["ratio_to_voronoi"] = voronoi > 0 ? ours / voronoi : 0.0;
  state.counters["us_per_front"] =
      state.iterations() > 0 ? 1e6 * ours / static_cast<double>(state.iterations()) / 1000.0 : 0.0;
}
BENCHMARK(BM_WaveFrontAlongCurve)
    ->ArgName("segments")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
