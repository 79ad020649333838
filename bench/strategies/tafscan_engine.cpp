// The chain engine of double contacts beside the scan-line fills alone.
// Parts: a height field over 100 x 100 mm with ten V-grooves along Y (flanks
// at 45 degrees, 4 mm deep, crests between them), in 224 x 224 quads
// (100,352 triangles) and 708 x 708 quads (1,002,528 triangles); a ball of
// 6 mm diameter, tolerance 0.01. "ratio" is the whole engine's processor
// time (TafScanTraceChains: fills, tracing, joining, extension, linking,
// refinement, ordering) over that of the same tile filled by projection with
// the same detection, measured in the same run (goal: at most 3). "chains"
// is the number of chains found (ten valleys: ten chains).
//
// TafScanLinkChains on 1,000 and 6,999 short pieces in rows of seven, each
// piece's end next to the next piece's start: its time per call (the search
// is quadratic in the chains).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/array.h"
#include "base/ring.h"
#include "buffers/Sbuff.h"
#include "buffers/SbuffFill.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "strategies/TAFScan.h"
#include "strategies/TAFScanEngine.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/traceMaintain.h"

namespace {

constexpr double kSide = 100.0;

// Ten grooves at 5, 15, ..., 95 mm, 4 mm deep.
double Grooves(double x, double) {
  const double centre = std::floor(x / 10.0) * 10.0 + 5.0;
  return std::min(4.0, std::fabs(x - centre));
}

meshtest::GeomPtr MakePart(int cells) {
  meshtest::MeshPtr m = meshtest::NewMesh(2 * cells * cells + 16);
  meshtest::AddHeightField(m.get(), cells, 0.0, kSide, Grooves);
  if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
  return meshtest::GeomOf(std::move(m));
}

MTool_t* MakeBall() {
  MTool_t* t = nullptr;
  if (MToolCreate(u"bench", 1, 6.0, 3.0, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &t) != ERR_OK)
    std::abort();
  return t;
}

struct FillOnly {
  TafScanContext_t* context;
};

ErrorKind FillContacts(void* data, Array_t* records) {
  return TafScanFindContacts(static_cast<FillOnly*>(data)->context, records);
}

// The same tile filled by projection with detection, nothing else.
double FillSeconds(ProjSetup_t* setup, const Box_t& box, double spacing) {
  Sbuff_t* buf = static_cast<Sbuff_t*>(calloc(1, sizeof(Sbuff_t)));
  Array_t *positions = nullptr, *contacts = nullptr, *records = nullptr;
  ProjContext_t* projection = nullptr;
  if (ArrayCreate(sizeof(TposResult_t), 500, 500, &positions) != ERR_OK ||
      ArrayCreate(sizeof(ContactPoint_t), 100, 100, &contacts) != ERR_OK ||
      ArrayCreate(sizeof(SbuffPoint_t), 100, 100, &records) != ERR_OK ||
      ProjContextCreate(setup, buf, SbuffSameCellFilter, positions, ProjSinkAppend, nullptr, &projection) != ERR_OK)
    std::abort();
  TafScanContext_t context{};
  context.tolerance = (setup->insideTol + setup->outsideTol) / 2;
  context.spacing = spacing;
  context.angleLimit = 180.0;
  context.positions = positions;
  context.projection = projection;
  context.contacts = contacts;
  FillOnly data{&context};
  const double start = testsupport::ThreadCpuSeconds();
  if (SbuffSetup(0, setup, spacing, &box, buf) != ERR_OK) std::abort();
  projection->maximumStep = spacing;
  projection->toleranceOverride = context.tolerance / 10.0;
  if (SbuffFillByProjection(nullptr, projection, records, buf, FillContacts, &data) != ERR_OK) std::abort();
  const double spent = testsupport::ThreadCpuSeconds() - start;
  ProjContextFree(&projection);
  ArrayFree(positions);
  ArrayFree(contacts);
  ArrayFree(records);
  SbuffFree(&buf);
  return spent;
}

void BM_EngineBesideFills(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  const meshtest::GeomPtr part = MakePart(cells);
  ProjSetup_t* setup = nullptr;
  if (ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, MakeBall(), part.get(), &setup) != ERR_OK)
    std::abort();
  double engine = 0.0, fills = 0.0;
  int64_t runs = 0, chains = 0;
  for (auto _ : state) {
    Box_t box{};
    if (GeomGetBox(part.get(), &box) != ERR_OK) std::abort();
    const double maxX = box.max[0];
    Sbuff_t* buf = static_cast<Sbuff_t*>(calloc(1, sizeof(Sbuff_t)));
    TraceListNode_t* list = nullptr;
    const double start = testsupport::ThreadCpuSeconds();
    if (TafScanTraceChains(nullptr, 1.0, 1.0, &box, 0, 0.0, 180.0, 1, setup, buf, &list) != ERR_OK) std::abort();
    engine += testsupport::ThreadCpuSeconds() - start;
    chains += TraceListCount(list);
    TraceFreeList(&list);
    SbuffFree(&buf);
    // The widened box tells the spacing the engine used.
    const double spacing = (box.max[0] - maxX) * 65.0 / 54.0;
    fills += FillSeconds(setup, box, spacing);
    ++runs;
  }
  ProjSetupFree(&setup);
  state.counters["ratio"] = fills > 0 ? engine / fills : 0.0;
  state.counters["engine_s"] = runs > 0 ? engine / runs : 0.0;
  state.counters["fills_s"] = runs > 0 ? fills / runs : 0.0;
  state.counters["chains"] = runs > 0 ? static_cast<double>(chains) / runs : 0.0;
}

BENCHMARK(BM_EngineBesideFills)->Arg(224)->Arg(708)->ArgNames({"cells"})->Unit(benchmark::kMillisecond)->Iterations(1);

// Short straight pieces of two vertices, valley normals 90 degrees apart.
TraceListNode_t* Pieces(int count) {
  const double h = M_PI / 4;
  const Vec3_t na{std::sin(h), 0, std::cos(h)}, nb{-std::sin(h), 0, std::cos(h)};
  TraceListNode_t* list = nullptr;
  for (int k = 0; k < count; ++k) {
    const double x = (k % 7) * 1.1, y = (k / 7) * 5.0;
    Ring_t* ring = nullptr;
    if (RingCreate(sizeof(ContactPoint_t), &ring) != ERR_OK) std::abort();
    for (int i = 0; i < 2; ++i) {
      ContactPoint_t p{};
      p.x = x + i;
      p.y = y;
      p.contactA = Vec3_t{p.x + 1, y, 1};
      p.contactB = Vec3_t{p.x - 1, y, 1};
      p.normalA = na;
      p.normalB = nb;
      unsigned char payload[sizeof(ContactPoint_t)];
      TafScanPointWrite(&p, payload);
      if (RingAdd(ring, payload) != ERR_OK) std::abort();
    }
    if (TraceListAppend(ring, &list) != ERR_OK) std::abort();
  }
  return list;
}

void BM_LinkChains(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TraceListNode_t* list = Pieces(count);
    state.ResumeTiming();
    if (TafScanLinkChains(nullptr, 1, 0.3, &list) != ERR_OK) std::abort();
    state.PauseTiming();
    TraceFreeList(&list);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_LinkChains)->Arg(1000)->Arg(6999)->ArgNames({"chains"})->Unit(benchmark::kMillisecond);

}  // namespace
