// Cost of the drops along a tool axis on a tessellated cylinder round the X
// axis (radius 40, 200 mm long, about 100,000 triangles), ball 6 mm.
//
// BM_AxisDropBoxModel: TposDropAlongAxis at radial axes with the candidates
// that a box round the axis line collects from the part's box model (the
// drop of the tool-axis projection, ProjAxisPosition), items are drops.
// BM_AxisDropVertical: the same drop with the axis (0, 0, 1) over the top of
// the cylinder, beside BM_DropAtXYVertical, TposDropAtXY through a triangle
// grid at the same points: the cost of the frame. BM_AxisProject: the axis
// context's walk along 100 segments round the cylinder, items are segments.
// OpenCAMLib drops only along Z; its vertical rate on this part is not
// measured here.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/mopid.h"
#include "base/ring.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/ProjAxis.h"
#include "position/Tpos.h"
#include "position/TposDrop.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"

namespace {

constexpr double kRadius = 40.0;
constexpr double kHalfLength = 100.0;
constexpr int kAround = 500;  // 500 x 100 x 2 = 100,000 triangles
constexpr int kAlong = 100;

struct Cylinder {
  Geom_t* geom = nullptr;
  ProjSetup_t* setup = nullptr;
  MeshGrid_t* grid = nullptr;
  ~Cylinder() {
    GridFree(&grid);
    ProjSetupFree(&setup);
    if (geom != nullptr) {
      MeshFreeRing(&geom->meshes);
      delete geom;
    }
  }
};

MTool_t* Ball() {
  MTool_t* t = nullptr;
  MToolCreate(u"Bench", 1, 6.0, 3.0, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &t);
  return t;
}

Cylinder* TheCylinder() {
  static std::unique_ptr<Cylinder> c;
  if (c) return c.get();
  c = std::make_unique<Cylinder>();
  int32_t capacity = 2 * kAround * kAlong;
  Mesh_t* mesh = nullptr;
  if (MeshCreate(u"cylinder", &capacity, &mesh) != ERR_OK) return nullptr;
  auto P = [](int i, int k) {
    const double a = 2 * M_PI * (k % kAround) / kAround;
    return Vec3_t{-kHalfLength + 2 * kHalfLength * i / kAlong, kRadius * std::cos(a), kRadius * std::sin(a)};
  };
  const Vec3_t zero{0, 0, 0};
  for (int i = 0; i < kAlong; ++i)
    for (int k = 0; k < kAround; ++k) {
      const Vec3_t t0[3] = {P(i, k), P(i + 1, k), P(i + 1, k + 1)};
      const Vec3_t t1[3] = {P(i, k), P(i + 1, k + 1), P(i, k + 1)};
      MeshAddTriangle(t0, &zero, mesh);
      MeshAddTriangle(t1, &zero, mesh);
    }
  MeshBuildTopology(mesh);
  c->geom = new Geom_t{};
  RingCreate(sizeof(Mesh_t*), &c->geom->meshes);
  RingAdd(c->geom->meshes, &mesh);
  c->geom->box = mesh->box;
  c->geom->changeStamp = MopNextId();
  ProjSetupCreate(nullptr, PROJ_MODE_OBB, 0.01, 0.01, 0.0, Ball(), c->geom, &c->setup);
  GridUpdate(MESH_GRID_TRIANGLES, c->geom, &c->geom->box, MToolMaxRadius(0.0, c->setup->tool), &c->grid);
  return c.get();
}

ErrorKind Discard(void*, TposResult_t*) { return ERR_OK; }

const Vec3_t kAxisPoint{0, 0, 0}, kAxisX{1, 0, 0};

void BM_AxisDropBoxModel(benchmark::State& state) {
  Cylinder* c = TheCylinder();
  ProjAxisContext_t* ctx = nullptr;
  ProjAxisContextCreate(0, &kAxisPoint, &kAxisX, c->setup, nullptr, Discard, &ctx);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> x(-90, 90), a(0, 2 * M_PI);
  int64_t drops = 0, valid = 0;
  for (auto _ : state) {
    TposResult_t r;
    TposReset(&r);
    const double t = a(rng);
    r.pathPoint = Vec3_t{x(rng), 50 * std::cos(t), 50 * std::sin(t)};
    ProjAxisPosition(ctx, &r);
    valid += TposIsValid(&r);
    ++drops;
  }
  ProjAxisContextFree(&ctx);
  state.SetItemsProcessed(drops);
  state.counters["valid"] = static_cast<double>(valid);
}
BENCHMARK(BM_AxisDropBoxModel);

// The candidate list of the box model for one vertical line over the top.
void Candidates(Cylinder* c, double px, double py) {
  const double R = MToolMaxRadius(0.0, c->setup->tool);
  const Vec3_t x{1, 0, 0}, y{0, 1, 0}, centre{px, py, 0}, sizes{2 * R, 2 * R, 2 * kRadius + 2 * R};
  RapidModel_t* box = nullptr;
  RapidResult_t* pairs = nullptr;
  RapidModelFromBox(&x, &y, &centre, &sizes, &box);
  RapidCollideCollect(box, c->setup->boxModel->model, nullptr, c->setup->boxModel->candidates, &pairs);
  RapidResultFree(&pairs);
  RapidModelFree(&box);
}

std::vector<std::array<double, 2>> TopPoints() {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> x(-90, 90), y(-30, 30);
  std::vector<std::array<double, 2>> out(1000);
  for (auto& p : out) p = {x(rng), y(rng)};
  return out;
}

void BM_AxisDropVertical(benchmark::State& state) {
  Cylinder* c = TheCylinder();
  const auto points = TopPoints();
  const Vec3_t up{0, 0, 1}, floorPoint{0, 0, -1000};
  size_t i = 0;
  int64_t drops = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto& p = points[i++ % points.size()];
    Candidates(c, p[0], p[1]);
    state.ResumeTiming();
    TposResult_t r;
    TposReset(&r);
    r.pathPoint = Vec3_t{p[0], p[1], 100};
    TposDropAlongAxis(1, &r, &up, &floorPoint, c->setup->tool, c->geom, c->setup->boxModel->candidates, &r);
    ++drops;
  }
  state.SetItemsProcessed(drops);
}
BENCHMARK(BM_AxisDropVertical);

void BM_DropAtXYVertical(benchmark::State& state) {
  Cylinder* c = TheCylinder();
  const auto points = TopPoints();
  size_t i = 0;
  int64_t drops = 0;
  for (auto _ : state) {
    const auto& p = points[i++ % points.size()];
    TposResult_t r;
    TposReset(&r);
    const double q[2] = {p[0], p[1]};
    TposDropAtXY(c->setup->tool, q, c->geom, c->grid, nullptr, &r);
    ++drops;
  }
  state.SetItemsProcessed(drops);
}
BENCHMARK(BM_DropAtXYVertical);

void BM_AxisProject(benchmark::State& state) {
  Cylinder* c = TheCylinder();
  ProjAxisContext_t* ctx = nullptr;
  ProjAxisContextCreate(0, &kAxisPoint, &kAxisX, c->setup, nullptr, Discard, &ctx);
  int64_t segments = 0;
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) {
      const double a0 = 2 * M_PI * k / 100, a1 = a0 + 0.3;
      const Vec3_t s{-80 + 1.6 * k, 50 * std::cos(a0), 50 * std::sin(a0)};
      const Vec3_t e{-70 + 1.6 * k, 50 * std::cos(a1), 50 * std::sin(a1)};
      ProjAxisContextSetSegment(&s, nullptr, &e, nullptr, ctx);
      ProjAxisContextProject(ctx);
      ++segments;
    }
  }
  ProjAxisContextFree(&ctx);
  state.SetItemsProcessed(segments);
}
BENCHMARK(BM_AxisProject)->Unit(benchmark::kMillisecond);

}  // namespace
