// The ModuleWorks back end on the engine-backed simulator, each figure a
// ratio to a peer timed in the same benchmark:
// Each ratio is of the fastest of the runs of either side.
//  - a 5-axis job stepped by the motion state and cut through the session,
//    the wrapper and CEngineSimulator, beside the engine cutting the same
//    poses directly (x_engine; goal at most 1.1), on two shapes: the two
//    passes of the tests (a tilted fixed axis, an axis swinging 30 degrees)
//    and a raster of passes whose axis swings back and forth;
//  - MwMeshFromKernel of 1,000,000 triangles beside a plain loop writing the
//    same points and faces (the same bytes) into the kit mesh's arrays
//    (x_plain; goal at most 2), on a smooth height-field surface and on a
//    jittered soup with every tenth triangle degenerate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/box.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "mesh/mesh.h"
#include "simulation/CutSimSession.h"
#include "simulation/EngineSimulator.h"
#include "simulation/MwConvert.h"
#include "simulation/Sim.h"
#include "simulation/Stock.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

using MwkClock = std::chrono::steady_clock;

double MwkSeconds(MwkClock::time_point since) {
  return std::chrono::duration<double>(MwkClock::now() - since).count();
}

constexpr double kMwkTop = 2.5;
const Box_t kMwkSlab{{0, 0, 0}, {15, 10, kMwkTop}};
constexpr int32_t kMwkCells = 300;
constexpr double kMwkRadius = 0.75, kMwkLength = 6;

struct MwkGoto {
  Vec3_t p, axis;
};

Vec3_t MwkTilt(double degrees) {
  const double a = degrees * kPi / 180;
  return Vec3_t{std::sin(a), 0, std::cos(a)};
}

// Shape 0: the tests' two passes; shape 1: passes 1.5 apart whose axis
// swings from -15 to 15 degrees and back, 0.3 deep.
std::vector<MwkGoto> MwkPath(int shape) {
  const Vec3_t up{0, 0, 1};
  if (shape == 0) {
    return {{{4, -2, 12}, up},           {{4, -2, 2.2}, MwkTilt(20)},   {{4, 12, 2.2}, MwkTilt(20)},
            {{4, 12, 12}, up},           {{11, -2, 12}, MwkTilt(-15)},  {{11, -2, 2.15}, MwkTilt(-15)},
            {{11, 12, 2.15}, MwkTilt(15)}, {{11, 12, 12}, up}};
  }
  std::vector<MwkGoto> out;
  bool forward = true;
  for (double x = 1.5; x < 14; x += 1.5) {
    const double y0 = forward ? -2 : 12, y1 = forward ? 12 : -2;
    const Vec3_t a0 = MwkTilt(forward ? -15 : 15), a1 = MwkTilt(forward ? 15 : -15);
    out.push_back({{x, y0, 12}, a0});
    out.push_back({{x, y0, kMwkTop - 0.3}, a0});
    out.push_back({{x, y1, kMwkTop - 0.3}, a1});
    out.push_back({{x, y1, 12}, a1});
    forward = !forward;
  }
  return out;
}

Tool_t* MwkMill() {
  MTool_t* m = nullptr;
  MToolCreate(u"Flat", 1, 2 * kMwkRadius, 0, kMwkLength, 30, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &m);
  Tool_t* t = nullptr;
  ToolCreate(TOOL_FAMILY_MILL, m, 0, 0, &t);
  return t;
}

// The job through the session: one operation over the path.
double MwkThroughSession(const std::vector<MwkGoto>& path, Tool_t* tool) {
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  for (const MwkGoto& g : path) ClsAddGotoAxis(&g.p, &g.axis, doc);
  Mop_t* op = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  op->cl = doc;
  op->tool = tool;
  op->type = 102;
  Ring_t* ring = nullptr;
  RingCreate(sizeof(Mop_t*), &ring);
  RingAdd(ring, &op);
  const Vec3_t none{0, 0, 0};
  Stock_t* stock = nullptr;
  StockCreate(1, kStockTypeBox, &kMwkSlab, &none, nullptr, nullptr, nullptr, nullptr, u"Slab", &stock);
  CEngineSimulator sim(kMwkCells);
  CutSimCreate(nullptr, CUTSIM_MODULEWORKS, 1, &sim, true, 1, 0.5, 0.01, nullptr, nullptr, stock);
  SimMotion_t* motion = nullptr;
  SimMotionCreate(ring, stock, nullptr, 1, &motion);
  motion->node = RingFirstNode(ring);
  const auto start = MwkClock::now();
  CutSimToolChange(1, 0.01, stock, stock->session);
  int32_t end = 0;
  while (ClSimStep(motion, &end) == ERR_OK && end == 0) CutSimCutStep(stock->session);
  const double seconds = MwkSeconds(start);
  stock->session->motion = nullptr;
  SimMotionFree(&motion);
  StockFree(&stock);
  RingDestroy(&ring);
  std::free(op);
  ClsDestroy(&doc);
  return seconds;
}

// The slab's twelve triangles, wound outward, as the session's stock mesh
// hands them to the simulator.
std::vector<Vec3_t> MwkSlabSoup() {
  const Box_t& b = kMwkSlab;
  auto corner = [&](int k) { return Vec3_t{(k & 1) ? b.max[0] : b.min[0], (k & 2) ? b.max[1] : b.min[1],
                                           (k & 4) ? b.max[2] : b.min[2]}; };
  // Each face as four corners counter-clockwise seen from outside.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<Vec3_t> soup;
  for (const auto& f : faces) {
    for (int k : {f[0], f[1], f[2], f[0], f[2], f[3]}) soup.push_back(corner(k));
  }
  return soup;
}

// The same poses cut by the engine directly into a stock of the same mesh.
double MwkDirect(const std::vector<MwkGoto>& path) {
  const std::vector<Vec3_t> soup = MwkSlabSoup();
  CsStock_t* stock = nullptr;
  CsStockFromSoup(soup.data(), static_cast<int32_t>(soup.size() / 3), kMwkCells, &stock);
  const std::vector<CsSpan_t> flat = {{0, 0, 0, 0, 0}, {kMwkRadius, 0, 0, 0, 0}, {kMwkRadius, kMwkLength, 0, 0, 0},
                                      {0, kMwkLength, 0, 0, 0}};
  // The tool is made in the timed stretch, as the session's tool change
  // makes it.
  const auto start = MwkClock::now();
  CsTool_t* tool = nullptr;
  CsToolFromProfile(flat.data(), static_cast<int32_t>(flat.size()), &tool);
  for (size_t k = 1; k < path.size(); ++k) {
    const CsPose_t from{path[k - 1].p, path[k - 1].axis, 0}, to{path[k].p, path[k].axis, 0};
    const double dot = from.axis.x * to.axis.x + from.axis.y * to.axis.y + from.axis.z * to.axis.z;
    if (dot < 1 - 1e-12) {
      CsCutSampled(stock, tool, &from, &to, nullptr);
    } else if (from.axis.x == 0 && from.axis.y == 0) {
      CsCutLinear(stock, tool, &from, &to);
    } else {
      CsCutLinearTilted(stock, tool, &from, &to);
    }
  }
  const double seconds = MwkSeconds(start);
  CsToolFree(&tool);
  CsStockFree(&stock);
  return seconds;
}

void BM_MwkFiveAxisJob(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::vector<MwkGoto> path = MwkPath(shape);
  Tool_t* tool = MwkMill();
  // The ratio of the fastest runs of each: on a loaded machine the slowest
  // runs measure the load, not the code. The two take turns going first.
  double wrapped = 1e300, direct = 1e300;
  bool sessionFirst = true;
  for (auto _ : state) {
    double w = 0, d = 0;
    if (sessionFirst) {
      w = MwkThroughSession(path, tool);
      d = MwkDirect(path);
    } else {
      d = MwkDirect(path);
      w = MwkThroughSession(path, tool);
    }
    sessionFirst = !sessionFirst;
    state.SetIterationTime(w);
    wrapped = std::min(wrapped, w);
    direct = std::min(direct, d);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(path.size() - 1));
  state.counters["x_engine"] = wrapped / direct;
  state.SetLabel(shape == 0 ? "moves, tilted and swinging pass" : "moves, swinging raster");
  ToolFree(&tool);
}
BENCHMARK(BM_MwkFiveAxisJob)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// ---- Mesh conversion ---------------------------------------------------------------

// Shape 0: a wavy height field, two triangles per cell; shape 1: a jittered
// soup of small triangles, every tenth with two corners on one point.
Mesh_t* MwkMesh(int shape, int32_t triangles) {
  Mesh_t* m = nullptr;
  MeshCreate(u"bench", &triangles, &m);
  const Vec3_t up{0, 0, 1};
  if (shape == 0) {
    const int n = static_cast<int>(std::sqrt(triangles / 2.0));
    auto z = [](double x, double y) { return std::sin(x * 0.1) * std::cos(y * 0.13) * 5; };
    for (int i = 0; i < n && m->triangleCount + 2 <= triangles; ++i) {
      for (int j = 0; j < n && m->triangleCount + 2 <= triangles; ++j) {
        const Vec3_t a{double(i), double(j), z(i, j)}, b{i + 1.0, double(j), z(i + 1, j)};
        const Vec3_t c{i + 1.0, j + 1.0, z(i + 1, j + 1)}, d{double(i), j + 1.0, z(i, j + 1)};
        const Vec3_t t0[3] = {a, b, c}, t1[3] = {a, c, d};
        MeshAddTriangle(t0, &up, m);
        MeshAddTriangle(t1, &up, m);
      }
    }
  } else {
    std::mt19937 rng(198);
    std::uniform_real_distribution<double> at(0, 1000), jitter(-0.5, 0.5);
    for (int32_t k = 0; k < triangles; ++k) {
      const Vec3_t a{at(rng), at(rng), at(rng)};
      const Vec3_t b{a.x + jitter(rng), a.y + jitter(rng), a.z + jitter(rng)};
      const Vec3_t c = k % 10 == 0 ? b : Vec3_t{a.x + jitter(rng), a.y + jitter(rng), a.z + jitter(rng)};
      const Vec3_t t[3] = {a, b, c};
      MeshAddTriangle(t, &up, m);
    }
  }
  return m;
}

// The kit mesh's arrays written by a plain loop: the same points and faces
// for the triangles the conversion keeps.
cadcam::mwTMesh<float>* MwkPlain(const Mesh_t* mesh, const std::vector<uint8_t>& kept) {
  std::vector<cadcam::mwTPoint3d<float>> points;
  std::vector<int32_t> faces;
  points.reserve(static_cast<size_t>(mesh->triangleCount) * 3);
  faces.reserve(static_cast<size_t>(mesh->triangleCount) * 9);
  for (int32_t t = 0; t < mesh->triangleCount; ++t) {
    if (kept[t] == 0) continue;
    MeshVertex_t* v[3];
    MeshTriangleVertices(&mesh->triangles[t], v);
    cadcam::mwTPoint3d<float> p[3];
    for (int k = 0; k < 3; ++k) p[k] = {float(v[k]->x), float(v[k]->y), float(v[k]->z)};
    const float ax = p[1].x - p[0].x, ay = p[1].y - p[0].y, az = p[1].z - p[0].z;
    const float bx = p[2].x - p[0].x, by = p[2].y - p[0].y, bz = p[2].z - p[0].z;
    const float n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    const int32_t base = static_cast<int32_t>(points.size());
    points.insert(points.end(), p, p + 3);
    int32_t face[9] = {base, base + 1, base + 2, -1, -1, -1, 0, 0, 0};
    std::memcpy(face + 6, n, sizeof n);
    faces.insert(faces.end(), face, face + 9);
  }
  auto* out = new cadcam::mwTMesh<float>(measures::mwUnitsFactory::METRIC);
  out->SetPointsAndFaces(std::move(points), std::move(faces));
  return out;
}

void BM_MwkMeshConversion(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  Mesh_t* mesh = MwkMesh(shape, 1000000);
  std::vector<uint8_t> kept(static_cast<size_t>(mesh->triangleCount), 1);
  if (shape == 1) {
    for (size_t k = 0; k < kept.size(); k += 10) kept[k] = 0;
  }
  MwMeshLists_t lists;
  double converted = 1e300, plain = 1e300;
  for (auto _ : state) {
    auto start = MwkClock::now();
    cadcam::mwTMesh<float>* a = nullptr;
    MwMeshFromKernel(&lists, mesh, 1, &a);
    const double c = MwkSeconds(start);
    start = MwkClock::now();
    cadcam::mwTMesh<float>* b = MwkPlain(mesh, kept);
    const double p = MwkSeconds(start);
    if (a == nullptr || a->GetFaces() != b->GetFaces()) state.SkipWithError("the two meshes differ");
    delete a;
    delete b;
    state.SetIterationTime(c);
    converted = std::min(converted, c);
    plain = std::min(plain, p);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh->triangleCount));
  state.counters["x_plain"] = converted / plain;
  state.SetLabel(shape == 0 ? "triangles, smooth surface" : "triangles, jittered soup");
  MeshFree(&mesh);
}
BENCHMARK(BM_MwkMeshConversion)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
