// Pencil Trace beside the chain search it stands on, and the refinement of
// chains beside the probes it is made of.
//
// Parts: the grooved height field of the chain engine's benchmark (100 x 100
// mm, ten V-grooves along Y with 45-degree flanks, 4 mm deep) in 224 x 224
// quads (100,352 triangles) and 708 x 708 quads (1,002,528 triangles); a
// ball of 6 mm diameter, tolerance 0.01. "ratio" is Path3AxisPencilTrace's
// processor time (pattern kind 0: chain search, thinning, orientation,
// passes written and linked) over that of TafScanContactChains alone on the
// same part, measured in the same run (goal: at most 1.3).
//
// TafScanRefineChains on 1,000 chains of 200 vertices along the grooves'
// creases (the exact tool points and contacts): "vertices_per_s" beside
// "probes_per_s", the same cross segments probed by TafScanProbeBetween
// (projection and detection) alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/array.h"
#include "base/ring.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "strategies/Path3AxisChains.h"
#include "strategies/TAFScan.h"
#include "strategies/TAFScanEngine.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/traceMaintain.h"

namespace {

constexpr double kPencilSide = 100.0;
constexpr double kPencilTol = 0.01;
constexpr double kPencilBall = 3.0;

double PencilGrooves(double x, double) {
  const double centre = std::floor(x / 10.0) * 10.0 + 5.0;
  return std::min(4.0, std::fabs(x - centre));
}

meshtest::GeomPtr PencilPart(int cells) {
  meshtest::MeshPtr m = meshtest::NewMesh(2 * cells * cells + 16);
  meshtest::AddHeightField(m.get(), cells, 0.0, kPencilSide, PencilGrooves);
  if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
  return meshtest::GeomOf(std::move(m));
}

MTool_t* PencilBall() {
  MTool_t* t = nullptr;
  if (MToolCreate(u"bench", 1, 2 * kPencilBall, kPencilBall, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0,
                  nullptr, &t) != ERR_OK)
    std::abort();
  return t;
}

ProjSetup_t* PencilSetup(Geom_t* part) {
  ProjSetup_t* setup = nullptr;
  if (ProjSetupCreate(nullptr, PROJ_MODE_GRID, kPencilTol, kPencilTol, 0.0, PencilBall(), part, &setup) != ERR_OK)
    std::abort();
  return setup;
}

void BM_PencilBesideChainSearch(benchmark::State& state) {
  const meshtest::GeomPtr part = PencilPart(static_cast<int>(state.range(0)));
  ProjSetup_t* setup = PencilSetup(part.get());
  MopGlobalParams_t g;
  std::memset(&g, 0, sizeof g);
  g.intol = g.outol = kPencilTol;
  g.passMode = 2;
  g.scanAngleLimit = 180.0;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 20.0;
  // One search untimed first: the set-up's grid and the part's marks are
  // made on first use, which would be charged to whichever ran first.
  {
    Sbuff_t* buf = static_cast<Sbuff_t*>(calloc(1, sizeof(Sbuff_t)));
    TraceListNode_t* list = nullptr;
    if (TafScanContactChains(nullptr, setup, 5 * kPencilTol, 1, 180.0, 1, 2, 1.0, buf, nullptr, &list) != ERR_OK)
      std::abort();
    TraceFreeList(&list);
    SbuffFree(&buf);
  }
  double pencil = 0.0, search = 0.0;
  int64_t runs = 0, chains = 0;
  for (auto _ : state) {
    {
      Sbuff_t* buf = static_cast<Sbuff_t*>(calloc(1, sizeof(Sbuff_t)));
      TraceListNode_t* list = nullptr;
      const double start = testsupport::ThreadCpuSeconds();
      if (TafScanContactChains(nullptr, setup, 5 * kPencilTol, 1, 180.0, 1, 2, 1.0, buf, nullptr, &list) != ERR_OK)
        std::abort();
      search += testsupport::ThreadCpuSeconds() - start;
      chains += TraceListCount(list);
      TraceFreeList(&list);
      SbuffFree(&buf);
    }
    {
      Sbuff_t* buf = static_cast<Sbuff_t*>(calloc(1, sizeof(Sbuff_t)));
      ClsDocument_t* cl = nullptr;
      if (ClsCreate(&cl) != ERR_OK || ClsAddCommand(u"MOTION", u"START", cl) != ERR_OK) std::abort();
      const double start = testsupport::ThreadCpuSeconds();
      if (Path3AxisPencilTrace(nullptr, nullptr, 1.0, buf, setup, nullptr, &g, &engage, &clearance, cl) != ERR_OK)
        std::abort();
      pencil += testsupport::ThreadCpuSeconds() - start;
      ClsDestroy(&cl);
      SbuffFree(&buf);
    }
    ++runs;
  }
  ProjSetupFree(&setup);
  state.counters["ratio"] = search > 0 ? pencil / search : 0.0;
  state.counters["pencil_s"] = runs > 0 ? pencil / runs : 0.0;
  state.counters["search_s"] = runs > 0 ? search / runs : 0.0;
  state.counters["chains"] = runs > 0 ? static_cast<double>(chains) / runs : 0.0;
}

BENCHMARK(BM_PencilBesideChainSearch)
    ->Arg(224)
    ->Arg(708)
    ->ArgNames({"cells"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The exact vertex of the ball in the groove about xc at y: resting on both
// 45-degree flanks, contacts r sin 45 to either side.
ContactPoint_t PencilCrease(double xc, double y) {
  const double s = std::sqrt(0.5), c = kPencilBall * std::sqrt(2.0);
  ContactPoint_t p{};
  p.x = xc;
  p.y = y;
  p.z = c - kPencilBall;
  p.normalA = Vec3_t{-s, 0, s};
  p.normalB = Vec3_t{s, 0, s};
  p.contactA = Vec3_t{xc + kPencilBall * s, y, c - kPencilBall * s};
  p.contactB = Vec3_t{xc - kPencilBall * s, y, c - kPencilBall * s};
  return p;
}

// count chains of 200 vertices, 0.5 apart along the creases, the grooves in turn.
TraceListNode_t* PencilCreaseChains(int count) {
  TraceListNode_t* list = nullptr;
  for (int k = 0; k < count; ++k) {
    const double xc = 5.0 + 10.0 * (k % 10);
    Ring_t* ring = nullptr;
    if (RingCreate(sizeof(ContactPoint_t), &ring) != ERR_OK) std::abort();
    for (int i = 0; i < 200; ++i) {
      const ContactPoint_t p = PencilCrease(xc, 0.25 + 0.5 * i);
      unsigned char payload[sizeof(ContactPoint_t)];
      TafScanPointWrite(&p, payload);
      if (RingAdd(ring, payload) != ERR_OK) std::abort();
    }
    if (TraceListAppend(ring, &list) != ERR_OK) std::abort();
  }
  return list;
}

void BM_RefineBesideProbes(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const meshtest::GeomPtr part = PencilPart(224);
  ProjSetup_t* setup = PencilSetup(part.get());
  double refine = 0.0, probes = 0.0;
  int64_t vertices = 0;
  for (auto _ : state) {
    TraceListNode_t* list = PencilCreaseChains(count);
    double start = testsupport::ThreadCpuSeconds();
    if (TafScanRefineChains(setup, &list) != ERR_OK) std::abort();
    refine += testsupport::ThreadCpuSeconds() - start;
    TraceFreeList(&list);
    // The same cross segments (2 J to each side of every vertex) probed alone.
    Array_t *positions = nullptr, *contacts = nullptr;
    ProjContext_t* projection = nullptr;
    if (ArrayCreate(sizeof(TposResult_t), 10, 100, &positions) != ERR_OK ||
        ArrayCreate(sizeof(ContactPoint_t), 100, 100, &contacts) != ERR_OK ||
        ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &projection) != ERR_OK)
      std::abort();
    projection->toleranceOverride = kPencilTol / 10.0;
    TafScanContext_t context{};
    context.tolerance = kPencilTol;
    context.spacing = kPencilTol;
    context.angleLimit = 180.0;
    context.positions = positions;
    context.projection = projection;
    context.contacts = contacts;
    start = testsupport::ThreadCpuSeconds();
    for (int k = 0; k < count; ++k) {
      const double xc = 5.0 + 10.0 * (k % 10);
      for (int i = 0; i < 200; ++i) {
        const double y = 0.25 + 0.5 * i, z = PencilCrease(xc, y).z, w = 2 * kPencilTol;
        const Vec3_t a{xc, y - w, z}, b{xc, y + w, z}, s0{xc + w, y, z}, s1{xc - w, y, z};
        ContactPoint_t found{};
        benchmark::DoNotOptimize(TafScanProbeBetween(&context, &a, &b, &s0, &s1, &found));
      }
    }
    probes += testsupport::ThreadCpuSeconds() - start;
    ProjContextFree(&projection);
    ArrayFree(positions);
    ArrayFree(contacts);
    vertices += int64_t{count} * 200;
  }
  ProjSetupFree(&setup);
  state.counters["vertices_per_s"] = refine > 0 ? static_cast<double>(vertices) / refine : 0.0;
  state.counters["probes_per_s"] = probes > 0 ? static_cast<double>(vertices) / probes : 0.0;
}

BENCHMARK(BM_RefineBesideProbes)->Arg(1000)->ArgNames({"chains"})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
