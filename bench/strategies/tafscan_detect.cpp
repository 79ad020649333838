// Double-contact detection beside the projection of the same rows. Parts of
// 224 x 224 quads (100,352 triangles) over 100 x 100 mm: one V-groove along
// Y with flanks at 45 degrees, and fine teeth (a saw profile of period 5 mm,
// flanks at 45 and 60 degrees); tools of radius 3 (ball, flat, corner radius
// 1), tolerance 0.01. Each row is a segment across the part, projected with
// the projection context whose maximum step holds it to about 1,000
// positions, then handed to TafScanFindContacts. "ratio" is the detection's
// time over the projection's in the same run (goal: at most 0.1, detection
// must never dominate the scan); "positions" the mean row length, "contacts"
// the records found per row. Ratios are read from one run; absolute times
// depend on the machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "base/array.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "strategies/TAFScan.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtool.h"

namespace {

constexpr int kCells = 224;
constexpr double kSide = 100.0;
// The walk emits a midpoint in most steps: about 1,000 positions a row.
constexpr double kRowStep = 60.0 / 500.0;

double Groove(double x, double) { return std::fabs(x - kSide / 2); }

// Up at 45 degrees over u, down at 60 over w: u = w tan 60, u + w = period.
double Teeth(double x, double) {
  const double period = 5.0, steep = std::tan(M_PI / 3);
  const double w = period / (1.0 + steep), u = period - w;
  const double t = std::fmod(x, period);
  return t < u ? t : u - (t - u) * steep;
}

meshtest::GeomPtr MakePart(int shape) {
  meshtest::MeshPtr m = meshtest::NewMesh(2 * kCells * kCells + 16);
  if (shape == 0) {
    meshtest::AddHeightField(m.get(), kCells, 0.0, kSide, Groove);
  } else {
    meshtest::AddHeightField(m.get(), kCells, 0.0, kSide, Teeth);
  }
  if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
  return meshtest::GeomOf(std::move(m));
}

MTool_t* MakeTool(double corner) {
  MTool_t* t = nullptr;
  if (MToolCreate(u"bench", 1, 6.0, corner, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &t) !=
      ERR_OK)
    std::abort();
  return t;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DetectBesideProjection(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const double corner = static_cast<double>(state.range(1));
  static meshtest::GeomPtr parts[2];
  if (!parts[shape]) parts[shape] = MakePart(shape);
  Geom_t* geom = parts[shape].get();
  ProjSetup_t* setup = nullptr;
  if (ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, MakeTool(corner), geom, &setup) != ERR_OK) std::abort();
  Array_t *positions = nullptr, *contacts = nullptr;
  if (ArrayCreate(sizeof(TposResult_t), 2000, 1000, &positions) != ERR_OK) std::abort();
  if (ArrayCreate(sizeof(ContactPoint_t), 100, 100, &contacts) != ERR_OK) std::abort();
  ProjContext_t* projection = nullptr;
  if (ProjContextCreate(setup, nullptr, nullptr, positions, nullptr, nullptr, &projection) != ERR_OK) std::abort();
  projection->maximumStep = kRowStep;
  TafScanContext_t context{};
  context.tolerance = 0.01;
  context.angleLimit = 180.0;
  context.positions = positions;
  context.projection = projection;
  context.contacts = contacts;
  double project = 0.0, detect = 0.0;
  int64_t rows = 0, count = 0, found = 0;
  for (auto _ : state) {
    const double y = 20.0 + 60.0 * static_cast<double>(rows % 97) / 97.0;
    Vec3_t a{20.0, y, 0}, b{80.0, y + 1.0, 0};
    ArrayClear(positions);
    auto start = std::chrono::steady_clock::now();
    if (ProjContextSetSegment(&a, &b, projection) != ERR_OK || ProjContextProject(projection) != ERR_OK) std::abort();
    project += SecondsSince(start);
    ArrayClear(contacts);
    start = std::chrono::steady_clock::now();
    if (TafScanFindContacts(&context, contacts) != ERR_OK) std::abort();
    detect += SecondsSince(start);
    count += ArrayCount(positions);
    found += ArrayCount(contacts);
    ++rows;
  }
  ProjContextFree(&projection);
  ArrayFree(positions);
  ArrayFree(contacts);
  ProjSetupFree(&setup);
  state.counters["ratio"] = project > 0 ? detect / project : 0.0;
  state.counters["positions"] = rows > 0 ? static_cast<double>(count) / rows : 0.0;
  state.counters["contacts"] = rows > 0 ? static_cast<double>(found) / rows : 0.0;
  state.counters["detect_us"] = rows > 0 ? 1e6 * detect / rows : 0.0;
  state.counters["project_us"] = rows > 0 ? 1e6 * project / rows : 0.0;
}

// shape (0 groove, 1 teeth) x corner radius (3 ball, 0 flat, 1 corner).
BENCHMARK(BM_DetectBesideProjection)
    ->ArgsProduct({{0, 1}, {3, 0, 1}})
    ->ArgNames({"shape", "corner"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
