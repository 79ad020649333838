// Horizontal Finish on the parts of the waterline benchmark (100 x 100 mm,
// wavy and terraced; 224 x 224 quads: 100,352 triangles, 708 x 708:
// 1,002,528), ball of radius 3, tolerance 0.01, 100 step-down levels (a
// count), no flat levels, scan-line builder, maximum spacing 1, single
// thread:
//   - BM_HorizontalFinish: the whole driver; the goal is at most 2 times
//     TahScanLevelContours alone at the driver's own levels, timed in the
//     same iteration (contours_s, ratio). The counters split the driver:
//     builder_s the finishing-contour builder inside it (the scan, clean-up,
//     stacks, links and writing of the contours), rest_s the driver's own
//     work around it (the floor mesh added and taken out with the set-up's
//     refreshes, the levels, the document's output).
// Ratios are read from one run; absolute times depend on the machine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "base/box.h"
#include "base/bslist.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "simulation/Stock.h"
#include "strategies/Path3AxisHorizontalFinish.h"
#include "strategies/TAHScanContours.h"
#include "strategies/TAHScanFinish.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/wavy_bench_part.h"

namespace {

constexpr int kHfinLevels = 100;
constexpr double kHfinMaxSpacing = 1.0;

// The builder's time inside the driver and the levels it was given,
// recorded by a wrapper put in the drivers' builder table for the run.
double gHfinBuilderSeconds = 0;
std::vector<double> gHfinLevelZ;

ErrorKind HfinTimedScan(CProgressMonitor* progress, const void* unused, const MopGlobalParams_t* global,
                        const MopEngageRetract_t* engageRetract, double clearanceZ, double stepover,
                        ProjSetup_t* setup, double maxSpacing, Sbuff_t* sbuff, TraceNestNode_t* containment,
                        TahLevel_t* levels, ClsDocument_t* cl) {
  gHfinLevelZ.clear();
  const TahLevel_t* l = levels;
  do {
    gHfinLevelZ.push_back(l->z);
    l = TahLevelNext(l);
  } while (l != levels);
  const double t0 = testsupport::ThreadCpuSeconds();
  const ErrorKind rc = TahScanBuildFinishContours(progress, unused, global, engageRetract, clearanceZ, stepover,
                                                  setup, maxSpacing, sbuff, containment, levels, cl);
  gHfinBuilderSeconds += testsupport::ThreadCpuSeconds() - t0;
  return rc;
}

// range(0): quads per side; range(1): shape (0 wavy, 1 terraced).
void BM_HorizontalFinish(benchmark::State& state) {
  wavybench::Part& p = wavybench::ThePart(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Stock_t stock{};
  stock.box = Box_t{{0, 0, p.zLow - 1}, {wavybench::kSide, wavybench::kSide, p.zHigh + 2}};
  MopGlobalParams_t global{};
  global.intol = global.outol = wavybench::kTol;
  global.stepType = 1;
  global.stepDist = 1.0;
  global.stepDownSwitch = 1;
  global.stepDownType = 0;
  global.stepDownCount = kHfinLevels;
  global.stacking = 1;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 2;
  clearance.stockOffset = 2.0;
  Path3AxisFinishBuildersForTests()->scanBuffer = &HfinTimedScan;
  Sbuff_t* sbuff = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  Sbuff_t* contourBuf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  double driver = 0, builder = 0, contours = 0;
  for (auto _ : state) {
    ClsDocument_t* cl = nullptr;
    if (ClsCreate(&cl) != 0 || ClsAddCommand(u"MOTION", u"START", cl) != ERR_OK) std::abort();
    gHfinBuilderSeconds = 0;
    const double t0 = testsupport::ThreadCpuSeconds();
    if (Path3AxisHorizontalFinish(nullptr, &stock, 0, p.setup, kHfinMaxSpacing, sbuff, &global, &engage, &clearance,
                                  nullptr, cl) != ERR_OK)
      std::abort();
    driver += testsupport::ThreadCpuSeconds() - t0;
    builder += gHfinBuilderSeconds;
    ClsDestroy(&cl);
    // The bare scan at the same levels.
    TahLevel_t* levels = nullptr;
    for (double z : gHfinLevelZ) BsListAppendTyped(TahLevelCreate(z), &levels);
    const Box_t box{{0, 0, 0}, {wavybench::kSide, wavybench::kSide, 0}};
    TahScanFillContext ctx{1, nullptr, 0.0};
    const double t1 = testsupport::ThreadCpuSeconds();
    if (TahScanLevelContours(nullptr, kHfinMaxSpacing, 1.0, &box, p.setup, contourBuf, &ctx, levels) != ERR_OK)
      std::abort();
    contours += testsupport::ThreadCpuSeconds() - t1;
    TahFreeLevels(&levels);
  }
  Path3AxisFinishBuildersResetForTests();
  SbuffFree(&sbuff);
  SbuffFree(&contourBuf);
  const double n = static_cast<double>(state.iterations());
  state.counters["levels"] = static_cast<double>(gHfinLevelZ.size());
  state.counters["driver_s"] = driver / n;
  state.counters["builder_s"] = builder / n;
  state.counters["rest_s"] = (driver - builder) / n;
  state.counters["contours_s"] = contours / n;
  state.counters["ratio"] = contours > 0 ? driver / contours : 0.0;
}
BENCHMARK(BM_HorizontalFinish)
    ->Args({224, 0})->Args({224, 1})->Args({708, 0})->Args({708, 1})
    ->ArgNames({"quads", "shape"})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
