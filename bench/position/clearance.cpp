// Cost of the path clearance test and of the polyline projector over the
// generated 100,000-triangle part (generated_part.h), ball 6 mm, inside and
// outside tolerance 0.01.
//
// BM_LinkBlocked: PathOutputLinkBlocked on 10,000 random two-point links of
// 20 mm at random heights over the part; items are links (the projection of
// each link dominates). BM_PolylineSpiral: ProjPolylineRun over a spiral of
// 10,000 points across the part; items are positions, beside the context's
// raster of projection.cpp.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/generated_part.h"
#include "position/PathOutputClearance.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/ProjPolyline.h"
#include "tools/mtool.h"

namespace {

constexpr double kTolerance = 0.01;

ProjSetup_t* BallSetup(Part* part) {
  MTool_t* t = nullptr;
  MToolCreate(u"Bench", 1, 6.0, 3.0, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &t);
  ProjSetup_t* setup = nullptr;
  ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTolerance, kTolerance, 0.0, t, part->geom, &setup);
  return setup;
}

void BM_LinkBlocked(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  ProjSetup_t* setup = BallSetup(part);
  Array_t* positions = nullptr;
  ArrayCreate(sizeof(TposResult_t), 500, 500, &positions);
  Array_t* points = nullptr;
  ArrayCreate(sizeof(Vec3_t), 2, 2, &points);
  ProjContext_t* context = nullptr;
  ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context);
  const int links = 10000;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(10.0, 90.0), angle(0.0, 6.283185307179586), z(-6.0, 12.0);
  std::vector<Vec3_t> ends;
  for (int k = 0; k < links; ++k) {
    const Vec3_t a{u(rng), u(rng), z(rng)};
    const double t = angle(rng);
    ends.push_back(a);
    ends.push_back(Vec3_t{a.x + 20.0 * std::cos(t), a.y + 20.0 * std::sin(t), z(rng)});
  }
  int64_t blockedCount = 0, positionsSeen = 0;
  ErrorKind rc = ERR_OK;
  for (auto _ : state) {
    blockedCount = positionsSeen = 0;
    for (int k = 0; k < links && rc == ERR_OK; ++k) {
      ArrayClear(points);
      ArrayAdd(&ends[2 * k], points);
      ArrayAdd(&ends[2 * k + 1], points);
      int32_t blocked = 0;
      rc = PathOutputLinkBlocked(0, points, context, positions, &blocked);
      blockedCount += blocked;
      positionsSeen += ArrayCount(positions);
    }
  }
  if (rc != ERR_OK) state.SkipWithError("a link test failed");
  state.SetItemsProcessed(state.iterations() * links);
  state.counters["blocked"] = static_cast<double>(blockedCount);
  state.counters["positions"] = static_cast<double>(positionsSeen);
  ProjContextFree(&context);
  ArrayFree(points);
  ArrayFree(positions);
  ProjSetupFree(&setup);
}

struct Spiral {
  std::vector<Vec3_t> points;
  size_t next = 0;
};

int NextSpiralPoint(void* data, Vec3_t* point, int32_t* flag) {
  auto* s = static_cast<Spiral*>(data);
  *point = s->points[s->next++];
  *flag = 0;
  return s->next < s->points.size() ? 1 : 0;
}

ErrorKind CountPosition(void* data, TposResult_t* /*position*/) {
  ++*static_cast<int64_t*>(data);
  return ERR_OK;
}

void BM_PolylineSpiral(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  ProjSetup_t* setup = BallSetup(part);
  Spiral spiral;
  const int n = 10000;
  for (int k = 0; k < n; ++k) {
    // An Archimedean spiral from the centre to a radius of 45 mm, about 0.5 mm between points.
    const double t = std::sqrt(static_cast<double>(k) / n);
    const double a = 60.0 * t, r = 45.0 * t;
    spiral.points.push_back(Vec3_t{50.0 + r * std::cos(a), 50.0 + r * std::sin(a), 0.0});
  }
  int64_t count = 0;
  ProjPolyline_t* polyline = nullptr;
  ProjPolylineCreate(setup, &spiral, NextSpiralPoint, &count, CountPosition, &polyline);
  ErrorKind rc = ERR_OK;
  int64_t total = 0;
  for (auto _ : state) {
    spiral.next = 0;
    count = 0;
    rc = ProjPolylineRun(polyline);
    total += count;
  }
  if (rc != ERR_OK) state.SkipWithError("the run failed");
  state.SetItemsProcessed(total);
  state.counters["positions"] = static_cast<double>(count);
  ProjPolylineFree(&polyline);
  ProjSetupFree(&setup);
}

BENCHMARK(BM_LinkBlocked)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PolylineSpiral)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
