// Thinning a projected pass: Path3AxisSimplifyPositions on straight passes of
// 10^4, 10^5 and 10^6 positions (the time per position should stay flat as
// the pass grows), beside the literal quadratic statement of the rule on the
// same 10^4-position pass. A straight pass is the worst case of the literal
// rule: its anchor never moves, so every step re-tests every position behind
// it. The sloped straight pass is the shape a raster over a plane gives; the
// wavy one keeps its ripples just inside the distance.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/array.h"
#include "position/Tpos.h"
#include "strategies/Path3Axis.h"
#include "tests/support/simplify_reference.h"

namespace {

constexpr double kThinDistance = 0.01;

std::vector<Vec3_t> StraightPass(int n, int shape) {
  std::vector<Vec3_t> pts(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double s = i * 0.01;
    const double ripple = shape == 0 ? 0.0 : 0.4 * kThinDistance * std::sin(i * 0.7);
    pts[static_cast<size_t>(i)] = Vec3_t{s * 0.8, s * 0.6 + ripple, 5.0 + 0.05 * s};
  }
  return pts;
}

void FillPass(const std::vector<Vec3_t>& pts, Array_t* a) {
  ArrayClear(a);
  for (const Vec3_t& q : pts) {
    TposResult_t r{};
    r.toolPosition = q;
    r.status = TPOS_STATUS_POINT;
    r.flags = TPOS_F_VALID;
    ArrayAdd(&r, a);
  }
}

void BM_SimplifyStraightPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Vec3_t> pts = StraightPass(n, static_cast<int>(state.range(1)));
  Array_t* a = nullptr;
  ArrayCreate(static_cast<int>(sizeof(TposResult_t)), n, 1000, &a);
  for (auto _ : state) {
    state.PauseTiming();
    FillPass(pts, a);
    state.ResumeTiming();
    Path3AxisSimplifyPositions(kThinDistance, a);
    benchmark::DoNotOptimize(ArrayCount(a));
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["kept"] = ArrayCount(a);
  ArrayFree(a);
}
BENCHMARK(BM_SimplifyStraightPass)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_SimplifyLiteralRule(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Vec3_t> pts = StraightPass(n, static_cast<int>(state.range(1)));
  size_t kept = 0;
  for (auto _ : state) {
    const std::vector<Vec3_t> out = ref::LiteralSimplify(kThinDistance, pts);
    kept = out.size();
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_SimplifyLiteralRule)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
