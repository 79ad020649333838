// Valley Remachine beside the two stages it cannot do without: the chain
// search of the reference tool and the set-up rebuilt for the new tool.
//
// Parts: the grooved height field of the chain engine's benchmark (100 x
// 100 mm, ten V-grooves along Y with 45-degree flanks, 4 mm deep) and the
// same with ten more grooves along X crossing them (valleys that meet, a
// hundred crossings), the first in 224 x 224 quads (100,352 triangles) and
// 708 x 708 quads (1,002,528 triangles), the second in 708 x 708 quads (on
// 224 x 224 quads the crossings break the chain search into some 600
// chains, and the search alone takes over half a minute). Reference tool a ball of 6 mm diameter,
// new tool a ball of 2 mm, tolerance 0.01, stepover 0.3, zigzag cross
// passes (pattern kind 0), no slope split.
//
// Measured in the same run, processor time of one thread: "driver_s" the
// whole Path3AxisValleyRemachine; "search_s" TafScanContactChains alone
// with the driver's arguments; "rebuild_s" ProjSetupUpdate from the
// reference tool to the new one alone. "passes_s" is the driver less the
// two (what the chains' cleaning, the cross passes and the output cost);
// "ratio" the driver over search + rebuild (goal: at most 2). The set-up's
// grid and the part's marks are made on first use: each measured call gets
// a fresh set-up warmed by one untimed chain search, as the caller's
// set-up is after the operations before it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "strategies/Path3AxisChains.h"
#include "strategies/TAFScanEngine.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/traceMaintain.h"

namespace {

constexpr double kValleySide = 100.0;
constexpr double kValleyTol = 0.01;
constexpr double kValleyBig = 3.0, kValleySmall = 1.0;
constexpr double kValleyStep = 0.3;
constexpr double kValleyChainLength = 2.0;
constexpr double kValleySpacing = 1.0;

double ValleyGroove(double v) {
  const double centre = std::floor(v / 10.0) * 10.0 + 5.0;
  return std::min(4.0, std::fabs(v - centre));
}
double ValleyGroovesAlongY(double x, double) { return ValleyGroove(x); }
double ValleyGroovesCrossing(double x, double y) { return std::min(ValleyGroove(x), ValleyGroove(y)); }

meshtest::GeomPtr ValleyPart(int cells, int shape) {
  meshtest::MeshPtr m = meshtest::NewMesh(2 * cells * cells + 16);
  meshtest::AddHeightField(m.get(), cells, 0.0, kValleySide, shape == 0 ? ValleyGroovesAlongY : ValleyGroovesCrossing);
  if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
  return meshtest::GeomOf(std::move(m));
}

MTool_t* ValleyBall(double r) {
  MTool_t* t = nullptr;
  if (MToolCreate(u"bench", 1, 2 * r, r, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &t) != ERR_OK)
    std::abort();
  return t;
}

ProjSetup_t* ValleyReferenceSetup(Geom_t* part) {
  ProjSetup_t* setup = nullptr;
  if (ProjSetupCreate(nullptr, PROJ_MODE_GRID, kValleyTol, kValleyTol, 0.0, ValleyBall(kValleyBig), part, &setup) !=
      ERR_OK)
    std::abort();
  return setup;
}

// The chain search as the driver makes it; its processor time.
double ValleySearch(ProjSetup_t* setup, int64_t* chains) {
  Sbuff_t* buf = static_cast<Sbuff_t*>(calloc(1, sizeof(Sbuff_t)));
  TraceListNode_t* list = nullptr;
  const double minLength = std::max(kValleyChainLength, 10 * kValleyTol);
  const double start = testsupport::ThreadCpuSeconds();
  if (TafScanContactChains(nullptr, setup, minLength, 0, 180.0, 1, 0, kValleySpacing, buf, nullptr, &list) != ERR_OK)
    std::abort();
  const double spent = testsupport::ThreadCpuSeconds() - start;
  if (chains != nullptr) *chains += TraceListCount(list);
  TraceFreeList(&list);
  SbuffFree(&buf);
  return spent;
}

// The linear moves of a document.
int64_t ValleyMoves(const ClsDocument_t* cl) {
  int64_t n = 0;
  const CLSToolOp_t* r = cl->records;
  if (r == nullptr) return 0;
  do {
    n += ClsIsLinearType(r->type);
    r = ClsNext(r);
  } while (r != cl->records);
  return n;
}

void BM_ValleyRemachineBesideSearchAndRebuild(benchmark::State& state) {
  const meshtest::GeomPtr part = ValleyPart(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  GeomUpdateBox(part.get());
  MTool_t* small = ValleyBall(kValleySmall);
  MopGlobalParams_t g;
  std::memset(&g, 0, sizeof g);
  g.intol = g.outol = kValleyTol;
  g.passMode = 2;
  g.stepType = 1;
  g.stepDist = kValleyStep;
  g.scanAngleLimit = 180.0;
  g.hillSlopeLimit = 45.0;
  g.chainLength = kValleyChainLength;
  g.machineControl = 0;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 20.0;
  double driver = 0.0, search = 0.0, rebuild = 0.0;
  int64_t runs = 0, chains = 0, records = 0;
  for (auto _ : state) {
    {
      ProjSetup_t* setup = ValleyReferenceSetup(part.get());
      ValleySearch(setup, nullptr);
      search += ValleySearch(setup, &chains);
      const double start = testsupport::ThreadCpuSeconds();
      if (ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kValleyTol, kValleyTol, 0.0, small, part.get(), &setup) != ERR_OK)
        std::abort();
      rebuild += testsupport::ThreadCpuSeconds() - start;
      ProjSetupFree(&setup);
    }
    {
      ProjSetup_t* setup = ValleyReferenceSetup(part.get());
      ValleySearch(setup, nullptr);
      Sbuff_t* buf = static_cast<Sbuff_t*>(calloc(1, sizeof(Sbuff_t)));
      ClsDocument_t* cl = nullptr;
      if (ClsCreate(&cl) != ERR_OK || ClsAddCommand(u"MOTION", u"START", cl) != ERR_OK) std::abort();
      const double start = testsupport::ThreadCpuSeconds();
      if (Path3AxisValleyRemachine(nullptr, nullptr, kValleySpacing, buf, small, nullptr, &g, &engage, &clearance,
                                   &setup, cl) != ERR_OK)
        std::abort();
      driver += testsupport::ThreadCpuSeconds() - start;
      records += ValleyMoves(cl);
      ClsDestroy(&cl);
      SbuffFree(&buf);
      ProjSetupFree(&setup);
    }
    ++runs;
  }
  MToolFree(&small);
  const double n = runs > 0 ? static_cast<double>(runs) : 1.0;
  state.counters["ratio"] = search + rebuild > 0 ? driver / (search + rebuild) : 0.0;
  state.counters["driver_s"] = driver / n;
  state.counters["search_s"] = search / n;
  state.counters["rebuild_s"] = rebuild / n;
  state.counters["passes_s"] = (driver - search - rebuild) / n;
  state.counters["chains"] = static_cast<double>(chains) / n;
  state.counters["moves"] = static_cast<double>(records) / n;
}

BENCHMARK(BM_ValleyRemachineBesideSearchAndRebuild)
    ->Args({224, 0})
    ->Args({708, 0})
    ->Args({708, 1})
    ->ArgNames({"cells", "crossing"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
