// The scan-buffer Z-level roughing engine on the terraced surface of the
// waterline benchmark (100,352 triangles, flat steps, one level per step)
// with a ball of radius 3, tolerance 0.01, stepover 2: the whole engine for
// parallel lines, offset pocketing and facing beside its region building
// alone (TahScanRegionsFromScanBuffer on the same levels), timed in the same
// run. The difference is the engine's own work: the patterns, ramps and
// writing of the passes. Ratios are read from one run; absolute times depend
// on the machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/bslist.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "simulation/Stock.h"
#include "strategies/Path3AxisZRough.h"
#include "strategies/TAHScanRegions.h"
#include "tests/support/wavy_bench_part.h"

namespace {

constexpr double kRoughMaxSpacing = 1.0;
constexpr double kRoughStep = 2.0;
constexpr double kRoughClearance = 100.0;

std::vector<double> RoughHeights(const wavybench::Part& p) {
  std::vector<double> zs;
  for (double z = std::floor(p.zHigh); z >= p.zLow; z -= 1.0) zs.push_back(z);
  return zs;
}

TahLevel_t* RoughLevels(const std::vector<double>& zs) {
  TahLevel_t* list = nullptr;
  for (const double z : zs) BsListAppendTyped(TahLevelCreate(z), &list);
  return list;
}

struct RoughSbuff {
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  ~RoughSbuff() { SbuffFree(&buf); }
};

void BM_ZLevelRoughFromScanBuffer(benchmark::State& state) {
  wavybench::Part& p = wavybench::ThePart(224, wavybench::kTerraced);
  const std::vector<double> zs = RoughHeights(p);
  RoughSbuff sbuff;
  Stock_t stock{};
  stock.box = p.geom->box;
  MopGlobalParams_t global{};
  global.machineControl = static_cast<int32_t>(state.range(0));
  global.stepType = 1;
  global.stepDist = kRoughStep;
  global.lineMode = 1;
  MopEngageRetract_t engage{};
  engage.pocketEntryType = 1;
  ClsDocument_t* cl = nullptr;
  if (ClsCreate(&cl) != 0) std::abort();
  for (auto _ : state) {
    TahLevel_t* levels = RoughLevels(zs);
    if (ClsClear(cl) != ERR_OK) std::abort();
    if (Path3AxisRoughLevelsFromScanBuffer(nullptr, nullptr, 0, kRoughMaxSpacing, &global, &engage, &stock, p.setup,
                                           sbuff.buf, kRoughClearance, levels, cl) != ERR_OK)
      std::abort();
    TahFreeLevels(&levels);
  }
  state.counters["cl_moves"] = ClsCountMoves(cl);
  ClsDestroy(&cl);
}
BENCHMARK(BM_ZLevelRoughFromScanBuffer)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"pattern"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: the region building alone on the same levels.
void BM_ZLevelRoughRegionsAlone(benchmark::State& state) {
  wavybench::Part& p = wavybench::ThePart(224, wavybench::kTerraced);
  const std::vector<double> zs = RoughHeights(p);
  RoughSbuff sbuff;
  for (auto _ : state) {
    TahLevel_t* levels = RoughLevels(zs);
    if (TahScanRegionsFromScanBuffer(nullptr, nullptr, kRoughMaxSpacing, 1.0, p.setup, sbuff.buf, nullptr, levels) !=
        ERR_OK)
      std::abort();
    TahFreeLevels(&levels);
  }
}
BENCHMARK(BM_ZLevelRoughRegionsAlone)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
