// Horizontal Roughing and Clear Flats on the wavy and terraced parts of the
// waterline benchmark (100 x 100 mm; 224 x 224 quads: 100,352 triangles,
// 708 x 708: 1,002,528) in a box stock 2 mm above the part, ball of radius 3,
// tolerance 0.01, stepover 2, offset pocketing, 50 levels, single thread:
//   - BM_HrughTwoScans: the floor of any Z-level roughing built this way,
//     two bare TahScanLevelContours scans at the same 50 levels, one over
//     the part and one over the stock box;
//   - BM_HorizontalRoughing: the whole driver (levels, regions, patterns,
//     writing, output); the goal is at most 3 times the two scans;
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
#include "surface/Geom.h"
#include "surface/GeomBuild.h"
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

void BM_HorizontalRoughing(benchmark::State& state) {
  wavybench::Part& p = wavybench::ThePart(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  HrughStock stock(p);
  HrughRun run(p, stock.box);
  Sbuff_t* partBuf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  Sbuff_t* stockBuf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  for (auto _ : state) {
    ClsDocument_t* cl = nullptr;
    if (ClsCreate(&cl) != 0 || ClsAddCommand(u"MOTION", u"START", cl) != ERR_OK) std::abort();
    MopEngageRetract_t engage = run.engage;
    if (Path3AxisHorizontalRoughing(nullptr, 0, p.setup->tool, &run.stock, kHrughMaxSpacing, p.setup, partBuf,
                                    stock.setup, stockBuf, &run.global, &engage, &run.clearance, nullptr,
                                    cl) != ERR_OK)
      std::abort();
    ClsDestroy(&cl);
  }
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
