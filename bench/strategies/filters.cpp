// Thinning a projected pass: Path3AxisSimplifyPositions on straight passes of
// 10^4, 10^5 and 10^6 positions (the time per position should stay flat as
// the pass grows), beside the literal quadratic statement of the rule on the
// same 10^4-position pass. A straight pass is the worst case of the literal
// rule: its anchor never moves, so every step re-tests every position behind
// it. The sloped straight pass is the shape a raster over a plane gives; the
// wavy one keeps its ripples just inside the distance.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "base/array.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "strategies/Path3Axis.h"
#include "tests/support/generated_part.h"
#include "tests/support/simplify_reference.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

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

// Trimming at the part's flagged edges (the silhouette edges the set-up
// marks on the walls of the generated part) and clipping to a square region
// with a round hole, on a pass of 10,000 positions across the 100,000-
// triangle part, against projecting that pass with the same context in the
// same run (shape 0 trim, 1 clip). The ratio trimOrClipOverProject is the figure.
double FilterSeconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Trace_t* FilterPolygon(const std::vector<Vec3_t>& points) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const Vec3_t& p : points) {
    TraceVertex_t v{};
    v.x = p.x;
    v.y = p.y;
    TraceAddVertex(t, &v);
  }
  return t;
}

void BM_TrimAndClipPass(benchmark::State& state) {
  Part* part = CachedPart(100000);
  MTool_t* tool = nullptr;
  MToolCreate(u"Bench ball", 1, 6.0, 3.0, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &tool);
  ProjSetup_t* setup = nullptr;
  ProjSetupUpdate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, tool, part->geom, &setup);
  MToolFree(&tool);
  Array_t* pass = nullptr;
  Array_t* work = nullptr;
  ArrayCreate(sizeof(TposResult_t), 10000, 1000, &pass);
  ArrayCreate(sizeof(TposResult_t), 10000, 1000, &work);
  ProjContext_t* context = nullptr;
  ProjContextCreate(setup, nullptr, nullptr, pass, nullptr, nullptr, &context);
  // A square region with a round hole over the part.
  TraceListNode_t* traces = nullptr;
  std::vector<Vec3_t> square{{10, 10, 0}, {90, 10, 0}, {90, 90, 0}, {10, 90, 0}, {10, 10, 0}}, hole;
  for (int i = 0; i <= 256; ++i) {
    const double a = -6.283185307179586 * i / 256;
    hole.push_back({50 + 20 * std::cos(a), 50 + 20 * std::sin(a), 0});
  }
  TraceListAppend(FilterPolygon(square), &traces);
  TraceListAppend(FilterPolygon(hole), &traces);
  TraceNestNode_t* nest = nullptr;
  TraceNestFromList(traces, &nest);
  TraceNestBuild(&nest);
  // A pass across the part through the pocket and the round boss.
  const Vec3_t a0{-5, 31, 0}, b0{105, 47, 0};
  const double step = std::hypot(b0.x - a0.x, b0.y - a0.y) / 10000.0;
  double projectSeconds = 0.0, filterSeconds = 0.0;
  int kept = 0;
  for (auto _ : state) {
    Vec3_t a = a0, b = b0;
    ArrayClear(pass);
    auto start = std::chrono::steady_clock::now();
    ProjContextSetSegment(&a, &b, context);
    ProjContextProjectStep(step, context);
    projectSeconds += FilterSeconds(start);
    ArrayClear(work);
    for (int i = 0; i < ArrayCount(pass); ++i) ArrayAdd(ArrayAt(pass, i), work);
    start = std::chrono::steady_clock::now();
    if (state.range(0) == 0) {
      Path3AxisTrimPassAtPartEdges(0.001, context, work);
    } else {
      Path3AxisClipPassToRegion(0.001, context, nest, nullptr, work);
    }
    filterSeconds += FilterSeconds(start);
    kept = ArrayCount(work);
  }
  state.counters["positions"] = ArrayCount(pass);
  state.counters["kept"] = kept;
  state.counters["trimOrClipOverProject"] = filterSeconds / projectSeconds;
  TraceNestFree(&nest);
  TraceFreeList(&traces);
  ProjContextFree(&context);
  ArrayFree(pass);
  ArrayFree(work);
  ProjSetupFree(&setup);
}
BENCHMARK(BM_TrimAndClipPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
