// Cost of a raster finish through the projection context: 500 passes of
// 100 mm along X over the generated parts (generated_part.h) of 100,000 and
// 1,000,000 triangles, ball 6 mm, inside and outside tolerance 0.01, the
// set-up included. Goal: under 20 s for the 1,000,000-triangle part on one
// core.
//
// BM_ProjSetupUpdate rebuilds the set-up of a changed part (goal: under 5 s
// on one core for 1,000,000 triangles); BM_ProjSetupUpdateReused is the
// update that finds it current.
//
// BM_Raster runs once per part and reports the set-up (offsets, grid,
// silhouette marks), the preparation of every pass (strip or segment grid)
// and the walks apart, in seconds, with the number of positions.
// BM_RasterSegmentGrid walks passes of the 100,000-triangle part with the
// same ball on a shank wider than it (the segment grid filled through the
// box model) and reports the cost per segment.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "base/mopid.h"
#include "tests/support/generated_part.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "tools/mtool.h"

namespace {

constexpr int kPasses = 500;
constexpr double kPassLength = 100.0;
constexpr double kTolerance = 0.01;

MTool_t* Ball(bool wideShank) {
  MTool_t* t = nullptr;
  MToolCreate(u"Bench", 1, 6.0, 3.0, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &t);
  if (t != nullptr && wideShank) {
    t->shankDiameter = 16.0;
    t->shoulderHeight = 25.0;
  }
  return t;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Raster {
  double setup = 0, prepare = 0, walk = 0;
  int64_t positions = 0;
  int64_t passes = 0;
  ErrorKind rc = ERR_OK;
};

// passes along X at even y over the part, each prepared then walked, timed apart.
Raster RunRaster(Part* part, bool wideShank, int passes) {
  Raster r;
  using clock = std::chrono::steady_clock;
  // The set-up computes silhouette marks once per part; start unmarked.
  part->geom->flags &= ~GEOM_F_EDGES_MARKED;
  auto t0 = clock::now();
  ProjSetup_t* setup = nullptr;
  r.rc = ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTolerance, kTolerance, 0.0, Ball(wideShank), part->geom, &setup);
  r.setup = Seconds(t0, clock::now());
  if (r.rc != ERR_OK) return r;
  Array_t* positions = nullptr;
  ArrayCreate(sizeof(TposResult_t), 1000, 1000, &positions);
  ProjContext_t* context = nullptr;
  r.rc = ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context);
  const double tolerance = (setup->insideTol + setup->outsideTol) / 2.0;
  for (int k = 0; k < passes && r.rc == ERR_OK; ++k) {
    const double y = (k + 0.5) * kPassLength / passes;
    Vec3_t a{0.0, y, 0.0}, b{kPassLength, y, 0.0};
    t0 = clock::now();
    r.rc = ProjContextSetSegment(&a, &b, context);
    if (r.rc == ERR_OK) r.rc = ProjContextPrepare(context);
    auto t1 = clock::now();
    r.prepare += Seconds(t0, t1);
    // The walk of ProjContextProject on the prepared segment.
    if (r.rc == ERR_OK)
      r.rc = ProjWalkSegment(tolerance, context->start, context->end, context->maximumStep, setup->tool,
                             context->pending, context, ProjContextPositionPoint, nullptr, nullptr,
                             ProjNeedsSubdivision, ProjContactChanged, positions, ProjSinkAppend);
    r.walk += Seconds(t1, clock::now());
    r.positions += ArrayCount(positions);
    ++r.passes;
  }
  ProjContextFree(&context);
  ArrayFree(positions);
  ProjSetupFree(&setup);
  return r;
}

void Report(benchmark::State& state, const Raster& r) {
  state.counters["setup_s"] = r.setup;
  state.counters["prepare_s"] = r.prepare;
  state.counters["walk_s"] = r.walk;
  state.counters["total_s"] = r.setup + r.prepare + r.walk;
  state.counters["positions"] = static_cast<double>(r.positions);
  state.counters["passes"] = static_cast<double>(r.passes);
  if (r.rc != ERR_OK) state.SkipWithError("the raster failed");
}

void BM_Raster(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  Raster r;
  for (auto _ : state) r = RunRaster(part, false, kPasses);
  Report(state, r);
}

void BM_RasterSegmentGrid(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  const int passes = static_cast<int>(state.range(1));
  Raster r;
  for (auto _ : state) r = RunRaster(part, true, passes);
  Report(state, r);
  state.counters["ms_per_segment"] = r.passes > 0 ? 1e3 * (r.prepare + r.walk) / static_cast<double>(r.passes) : 0.0;
}

// ProjSetupUpdate rebuilding after the part changed (offsets, grid and
// silhouette marks, the part unmarked each time), and the update that finds
// the set-up current and reuses it.
void BM_ProjSetupUpdate(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  MTool_t* tool = Ball(false);
  ProjSetup_t* setup = nullptr;
  ErrorKind rc = ERR_OK;
  for (auto _ : state) {
    state.PauseTiming();
    part->geom->changeStamp = MopNextId();
    part->geom->flags &= ~GEOM_F_EDGES_MARKED;
    state.ResumeTiming();
    rc = ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kTolerance, kTolerance, 0.0, tool, part->geom, &setup);
    if (rc != ERR_OK) break;
  }
  if (rc != ERR_OK) state.SkipWithError("the update failed");
  ProjSetupFree(&setup);
  MToolFree(&tool);
}

void BM_ProjSetupUpdateReused(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  MTool_t* tool = Ball(false);
  ProjSetup_t* setup = nullptr;
  ErrorKind rc = ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kTolerance, kTolerance, 0.0, tool, part->geom, &setup);
  const int32_t stamp = setup != nullptr ? setup->stamp : 0;
  for (auto _ : state) {
    if (rc != ERR_OK) break;
    rc = ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kTolerance, kTolerance, 0.0, tool, part->geom, &setup);
  }
  if (rc != ERR_OK || setup == nullptr || setup->stamp != stamp) state.SkipWithError("the update rebuilt the set-up");
  ProjSetupFree(&setup);
  MToolFree(&tool);
}

BENCHMARK(BM_ProjSetupUpdate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_ProjSetupUpdateReused)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster)->Arg(100000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RasterSegmentGrid)->Args({100000, 50})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
