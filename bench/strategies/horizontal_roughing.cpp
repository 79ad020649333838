// Horizontal Roughing and Clear Flats on the wavy and terraced parts of the
// waterline benchmark (100 x 100 mm; 224 x 224 quads: 100,352 triangles,
// 708 x 708: 1,002,528) in a box stock 2 mm above the part, ball of radius 3,
// tolerance 0.01, stepover 2, offset pocketing, 50 levels, single thread:
//   - BM_HrughTwoScans: the floor of any Z-level roughing built this way,
//     two bare TahScanLevelContours scans at the same 50 levels, one over
//     the part and one over the stock box;
//   - BM_HorizontalRoughing: the whole driver (levels, regions, patterns,
//     writing, output); the goal is at most 3 times the two scans. Its
//     counters split it, each part timed in the same iteration: levels
//     (TahScanBuildZLevels alone, flat areas included), regions (the
//     patterned and the flat region builders alone on the same levels),
//     patterns (the engines' time in the driver less the regions: the
//     patterns, their ordering and the writing of the passes) and output
//     (the rest of the driver: the operation's links and clean-up); scans_s
//     the two bare scans at the driver's own regular levels and ratio the
//     driver over them;
//   - BM_ClearFlats: the flats of the part alone.
// Ratios are read from one run; absolute times depend on the machine.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/box.h"
#include "base/bslist.h"
#include "base/vec.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "simulation/Stock.h"
#include "strategies/Path3AxisClearFlats.h"
#include "strategies/Path3AxisHorizontalRoughing.h"
#include "strategies/TAHScanContours.h"
#include "strategies/TAHScanLevels.h"
#include "strategies/TAHScanRegions.h"
#include "strategies/internal/ZLevelDrivers.h"
#include "surface/Geom.h"
#include "surface/GeomBuild.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/wavy_bench_part.h"
#include "tools/mtool.h"

namespace {

constexpr int kHrughLevels = 50;
constexpr double kHrughMaxSpacing = 1.0;
constexpr double kHrughStep = 2.0;
constexpr double kHrughStockAbove = 2.0;

// The stock box over a part, with its set-up and scan buffer.
struct HrughStock {
  Box_t box{};
  Geom_t* geom = nullptr;
  ProjSetup_t* setup = nullptr;
  explicit HrughStock(const wavybench::Part& p) {
    box = Box_t{{0, 0, p.zLow - 1}, {wavybench::kSide, wavybench::kSide, p.zHigh + kHrughStockAbove}};
    const Vec3_t none{0, 0, 0};
    if (GeomCreateStockBox(&box, &none, &geom) != ERR_OK) std::abort();
    if (ProjSetupUpdate(nullptr, PROJ_MODE_GRID, wavybench::kTol, wavybench::kTol, 0.0, p.setup->tool, geom,
                        &setup) != ERR_OK)
      std::abort();
  }
  ~HrughStock() {
    ProjSetupFree(&setup);
    GeomFree(&geom);
  }
  HrughStock(const HrughStock&) = delete;
  HrughStock& operator=(const HrughStock&) = delete;
};

// range(0): quads per side; range(1): shape (0 wavy, 1 terraced).
void BM_HrughTwoScans(benchmark::State& state) {
  wavybench::Part& p = wavybench::ThePart(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  HrughStock stock(p);
  Sbuff_t* partBuf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  Sbuff_t* stockBuf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      TahLevel_t* levels = nullptr;
      for (int k = kHrughLevels - 1; k >= 0; --k)
        BsListAppendTyped(TahLevelCreate(p.LevelZ(k, kHrughLevels)), &levels);
      TahScanFillContext ctx{1, nullptr, 0.0};
      if (TahScanLevelContours(nullptr, kHrughMaxSpacing, 1.0, &stock.box, pass == 0 ? p.setup : stock.setup,
                               pass == 0 ? partBuf : stockBuf, &ctx, levels) != ERR_OK)
        std::abort();
      TahFreeLevels(&levels);
    }
  }
  SbuffFree(&partBuf);
  SbuffFree(&stockBuf);
}
BENCHMARK(BM_HrughTwoScans)
    ->Args({224, 0})->Args({224, 1})->Args({708, 0})
    ->ArgNames({"quads", "shape"})->Unit(benchmark::kMillisecond)->Iterations(1);

struct HrughRun {
  Stock_t stock{};
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  explicit HrughRun(const wavybench::Part& p, const Box_t& box) {
    stock.box = box;
    global.intol = global.outol = wavybench::kTol;
    global.stepType = 1;
    global.stepDist = kHrughStep;
    global.spacingFactor = 1.0;
    global.stepDownSwitch = 1;
    global.stepDownType = 0;
    global.stepDownCount = kHrughLevels;
    global.flatLevels = 1;
    global.passMode = 2;
    global.machineControl = 1;
    engage.pocketEntryType = 1;
    clearance.mode = 2;
    clearance.stockOffset = 2.0;
    (void)p;
  }
};

// The engines' time inside the driver, summed by wrappers put in the
// drivers' engine table for the run.
double gHrughEngineSeconds = 0;

ErrorKind HrughTimedPatterned(CProgressMonitor* monitor, TraceNestNode_t* containment, int32_t removeVertices,
                              double maxSpacing, const MopGlobalParams_t* global,
                              const MopEngageRetract_t* engageRetract, const Stock_t* stock,
                              ProjSetup_t* stockSetup, Sbuff_t* stockSbuff, ProjSetup_t* partSetup,
                              Sbuff_t* partSbuff, double clearanceZ, TraceListNode_t* startPoints,
                              TahLevel_t* levels, ClsDocument_t* cl) {
  const double t0 = testsupport::ThreadCpuSeconds();
  const ErrorKind rc = Path3AxisRoughLevelsPatterned(monitor, containment, removeVertices, maxSpacing, global,
                                                     engageRetract, stock, stockSetup, stockSbuff, partSetup,
                                                     partSbuff, clearanceZ, startPoints, levels, cl);
  gHrughEngineSeconds += testsupport::ThreadCpuSeconds() - t0;
  return rc;
}

ErrorKind HrughTimedScan(CProgressMonitor* monitor, TraceNestNode_t* containment, int32_t shift, double maxSpacing,
                         const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                         const Stock_t* stock, ProjSetup_t* setup, Sbuff_t* sbuff, double clearanceZ,
                         const TahLevel_t* above, TahLevel_t* levels, ClsDocument_t* cl) {
  const double t0 = testsupport::ThreadCpuSeconds();
  const ErrorKind rc = Path3AxisRoughLevelsFromScanBuffer(monitor, containment, shift, maxSpacing, global,
                                                          engageRetract, stock, setup, sbuff, clearanceZ, above,
                                                          levels, cl);
  gHrughEngineSeconds += testsupport::ThreadCpuSeconds() - t0;
  return rc;
}

Sbuff_t* HrughNewBuffer() { return static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t))); }

// The peers of one driver run, on fresh scan buffers: the levels as the
// driver builds them, the two region builders on them, and the two bare
// scans at the regular levels. Seconds of this thread's CPU time.
struct HrughPeers {
  double levels = 0, regions = 0, scans = 0;
};

HrughPeers HrughTimePeers(const wavybench::Part& p, const HrughStock& stock, const HrughRun& run) {
  HrughPeers out;
  const double tol = (p.setup->insideTol + p.setup->outsideTol) / 2.0;
  TahLevel_t* levels = nullptr;
  TahLevel_t* flats = nullptr;
  double t0 = testsupport::ThreadCpuSeconds();
  if (TahScanBuildZLevels(nullptr, tol, &run.global, stock.geom, p.setup->part, p.setup->tool, p.setup->stock,
                          &levels, nullptr, &flats) != ERR_OK)
    std::abort();
  out.levels = testsupport::ThreadCpuSeconds() - t0;
  // The two bare scans at the regular levels (their contours freed).
  Box_t box = stock.box;
  for (int pass = 0; pass < 2; ++pass) {
    Sbuff_t* buf = HrughNewBuffer();
    TahLevel_t* probe = nullptr;
    const TahLevel_t* l = levels;
    do {
      BsListAppendTyped(TahLevelCreate(l->z), &probe);
      l = TahLevelNext(l);
    } while (l != levels);
    TahScanFillContext ctx{1, nullptr, 0.0};
    t0 = testsupport::ThreadCpuSeconds();
    if (TahScanLevelContours(nullptr, kHrughMaxSpacing, 1.0, &box, pass == 0 ? p.setup : stock.setup, buf, &ctx,
                             probe) != ERR_OK)
      std::abort();
    out.scans += testsupport::ThreadCpuSeconds() - t0;
    TahFreeLevels(&probe);
    SbuffFree(&buf);
  }
  // The region builders on the same levels, as the engines call them.
  Sbuff_t* partBuf = HrughNewBuffer();
  Sbuff_t* stockBuf = HrughNewBuffer();
  t0 = testsupport::ThreadCpuSeconds();
  if (TahScanRoughLevelsPatterned(nullptr, 0, &run.stock, run.global.passMode, kHrughMaxSpacing, 1.0, p.setup,
                                  partBuf, stock.setup, stockBuf, nullptr, levels) != ERR_OK)
    std::abort();
  if (flats != nullptr) {
    Path3AxisLowerFlatLevels(flats);
    if (TahFreeLevelContents(flats) != ERR_OK) std::abort();
    if (TahScanRegionsFromScanBuffer(nullptr, nullptr, kHrughMaxSpacing, 1.0, p.setup, partBuf, nullptr, flats) !=
        ERR_OK)
      std::abort();
  }
  out.regions = testsupport::ThreadCpuSeconds() - t0;
  SbuffFree(&partBuf);
  SbuffFree(&stockBuf);
  TahFreeLevels(&levels);
  TahFreeLevels(&flats);
  return out;
}

void BM_HorizontalRoughing(benchmark::State& state) {
  wavybench::Part& p = wavybench::ThePart(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  HrughStock stock(p);
  HrughRun run(p, stock.box);
  Sbuff_t* partBuf = HrughNewBuffer();
  Sbuff_t* stockBuf = HrughNewBuffer();
  double total = 0, engines = 0;
  HrughPeers peers;
  int64_t runs = 0;
  for (auto _ : state) {
    ClsDocument_t* cl = nullptr;
    if (ClsCreate(&cl) != 0 || ClsAddCommand(u"MOTION", u"START", cl) != ERR_OK) std::abort();
    MopEngageRetract_t engage = run.engage;
    Path3AxisZLevelEngines_t* table = Path3AxisZLevelEnginesForTests();
    table->patterned = &HrughTimedPatterned;
    table->scanBuffer = &HrughTimedScan;
    gHrughEngineSeconds = 0;
    const double t0 = testsupport::ThreadCpuSeconds();
    const ErrorKind rc = Path3AxisHorizontalRoughing(nullptr, 0, p.setup->tool, &run.stock, kHrughMaxSpacing, p.setup,
                                                     partBuf, stock.setup, stockBuf, &run.global, &engage,
                                                     &run.clearance, nullptr, cl);
    total += testsupport::ThreadCpuSeconds() - t0;
    engines += gHrughEngineSeconds;
    Path3AxisZLevelEnginesResetForTests();
    if (rc != ERR_OK) std::abort();
    ClsDestroy(&cl);
    state.PauseTiming();
    const HrughPeers one = HrughTimePeers(p, stock, run);
    state.ResumeTiming();
    peers.levels += one.levels;
    peers.regions += one.regions;
    peers.scans += one.scans;
    ++runs;
  }
  const double n = static_cast<double>(runs);
  state.counters["total_s"] = total / n;
  state.counters["levels_s"] = peers.levels / n;
  state.counters["regions_s"] = peers.regions / n;
  state.counters["patterns_s"] = (engines - peers.regions) / n;
  state.counters["output_s"] = (total - peers.levels - engines) / n;
  state.counters["scans_s"] = peers.scans / n;
  state.counters["ratio"] = total / peers.scans;
  SbuffFree(&partBuf);
  SbuffFree(&stockBuf);
}
BENCHMARK(BM_HorizontalRoughing)
    ->Args({224, 0})->Args({224, 1})->Args({708, 0})
    ->ArgNames({"quads", "shape"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The terraced part's flats (one per step).
void BM_ClearFlats(benchmark::State& state) {
  wavybench::Part& p = wavybench::ThePart(static_cast<int>(state.range(0)), wavybench::kTerraced);
  HrughStock stock(p);
  HrughRun run(p, stock.box);
  Sbuff_t* partBuf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  int64_t records = 0;
  for (auto _ : state) {
    ClsDocument_t* cl = nullptr;
    if (ClsCreate(&cl) != 0 || ClsAddCommand(u"MOTION", u"START", cl) != ERR_OK) std::abort();
    MopEngageRetract_t engage = run.engage;
    if (Path3AxisClearFlats(nullptr, p.setup->tool, &run.stock, kHrughMaxSpacing, p.setup, partBuf, &run.global,
                            &engage, &run.clearance, nullptr, cl) != ERR_OK)
      std::abort();
    records = BsListCount(cl->records);
    ClsDestroy(&cl);
  }
  state.counters["records"] = static_cast<double>(records);
  SbuffFree(&partBuf);
}
BENCHMARK(BM_ClearFlats)->Arg(224)->ArgName("quads")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
