// A hole feature's placements put in drilling order (HoleFeatureOrderPlacements)
// on 1,000 to 20,000 placements, against the ordering it must call,
// DPathOrderHoles alone on the same drilling points built beforehand, in the
// same run: the rest is building the points and moving each placement to
// the end of the list. Beside them, without a goal, the nearest-neighbour
// order over the bare positions (tests/support/hole_patterns.h): both are
// quadratic, but it reads 16 bytes a point where the records are about 100.
// Two shapes: a jittered grid and a scatter. Counters: "orderOverDPath"
// (the figure, at most 1.5), "greedyOverDPath", and the milliseconds of
// each side per ordering (thread CPU time), so the growth shows across sizes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/array.h"
#include "strategies/DPath.h"
#include "strategies/DPathHoleFeature.h"
#include "tests/support/hole_patterns.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

std::vector<Vec3_t> OrderBenchPositions(int n, bool grid) {
  if (grid) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    std::vector<Vec3_t> out = holepattern::JitteredGrid(side, side, 0, 0, 10, 2, 0, 155);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  std::mt19937 rng(156);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Vec3_t> out;
  for (int i = 0; i < n; ++i) out.push_back(Vec3_t{1000 * unit(rng), 700 * unit(rng), 0});
  return out;
}

// The allocator otherwise gives the drilling points' pages back when they
// are freed at the heap's end, and every ordering pays page faults for them
// again (the first sizes of a run up to four times the ordering itself).
// Both sides keep their heap.
void HoleOrderKeepHeap() { mallopt(M_TRIM_THRESHOLD, 1 << 30); }

void BM_HoleFeatureOrderPlacements(benchmark::State& state) {
  HoleOrderKeepHeap();
  const int n = static_cast<int>(state.range(0));
  const std::vector<Vec3_t> positions = OrderBenchPositions(n, state.range(1) == 0);
  DPathOrderOptions_t options{};
  options.orderKind = kDPathOrderNearest;
  options.startCorner = 1;
  double orderSeconds = 0.0, dpathSeconds = 0.0, greedySeconds = 0.0;
  size_t taken = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CMachHoleFeature> hole = holepattern::HoleAt(holepattern::kCounterbore, positions);
    Array_t* points = nullptr;
    HoleFeatureGetDrillPoints(hole.get(), &points);
    state.ResumeTiming();

    double start = testsupport::ThreadCpuSeconds();
    HoleFeatureOrderPlacements(hole.get());
    orderSeconds += testsupport::ThreadCpuSeconds() - start;

    start = testsupport::ThreadCpuSeconds();
    DPathOrderHoles(&options, &points);
    dpathSeconds += testsupport::ThreadCpuSeconds() - start;

    start = testsupport::ThreadCpuSeconds();
    const std::vector<size_t> order = holepattern::GreedyFromCorner(positions);
    greedySeconds += testsupport::ThreadCpuSeconds() - start;
    taken = order.size();

    state.PauseTiming();
    ArrayFree(points);
    hole.reset();
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["placements"] = static_cast<double>(taken);
  state.counters["order_ms"] = 1e3 * orderSeconds / runs;
  state.counters["dpath_ms"] = 1e3 * dpathSeconds / runs;
  state.counters["greedy_ms"] = 1e3 * greedySeconds / runs;
  state.counters["orderOverDPath"] = dpathSeconds > 0 ? orderSeconds / dpathSeconds : 0.0;
  state.counters["greedyOverDPath"] = dpathSeconds > 0 ? greedySeconds / dpathSeconds : 0.0;
}
// {placements, shape: 0 jittered grid, 1 scatter}
BENCHMARK(BM_HoleFeatureOrderPlacements)
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->Args({20000, 0})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
