// The scan-buffer Z-level roughing engine on the terraced surface of the
// waterline benchmark (100,352 triangles, flat steps, one level per step)
// with a ball of radius 3, tolerance 0.01, stepover 2: the whole engine for
// parallel lines, offset pocketing and facing beside its region building
// alone (TahScanRegionsFromScanBuffer on the same levels), timed in the same
// run. The difference is the engine's own work: the patterns, ramps and
// writing of the passes.
//
// The patterned engine (stock less part at every level) on the boss in a
// pocketed block and on the wavy surface (100,352 triangles each, 50 levels
// evenly between the part's lowest and highest point, stepover 2), timed
// beside its two peers on the same levels in the same iteration: the region
// building alone (TahScanRoughLevelsPatterned) and the pattern alone on the
// regions it built (the offset loops, the lines or the wave fronts of every
// region, nested into outer boundaries with their holes as the engine
// orders them). Goal: the engine at most 1.3 times the two together; its
// own work is ordering and writing. Ratios are read from one run; absolute
// times depend on the machine.
//
// Where a level's time goes, level by level (six levels evenly between the
// part's lowest and highest point, each run on its own): the time to build
// the level's regions (TahScanRoughLevelsPatterned on that level alone) and
// the time to make its passes (the engine on that level less its regions:
// the pattern, the rest passes where the pattern may leave material, the
// linking and writing), beside Clipper's offsets of the same regions (the
// loops of offset pocketing at the stepover from each region's boundary
// inwards until nothing is left), with offset pocketing without its
// leftovers and the spiral, the two that take rest passes.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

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
#include "regions/TAHCutPattern.h"
#include "regions/TAHNest.h"
#include "regions/TRACEPocketing.h"
#include "simulation/Stock.h"
#include "strategies/Path3AxisZRough.h"
#include "strategies/TAHScanRegions.h"
#include "strategies/TAWaveFront.h"
#include "trace/tracenest.h"
#include "tests/support/clipper_flat.h"
#include "tests/support/thread_cpu_clock.h"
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
                                           sbuff.buf, kRoughClearance, nullptr, levels, cl) != ERR_OK)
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

// ---- The patterned engine ----------------------------------------------------------

constexpr int kPatternedLevels = 50;
constexpr double kPatternedMaxSpacing = 1.0;


TahLevel_t* PatternedLevels(const wavybench::Part& p) {
  TahLevel_t* list = nullptr;
  for (int k = kPatternedLevels - 1; k >= 0; --k) BsListAppendTyped(TahLevelCreate(p.LevelZ(k, kPatternedLevels)), &list);
  return list;
}

// The pattern of the word alone on every outer region of every level, as
// the engine hands it the region (its holes as children).
void PatternAloneOnLevels(const MopGlobalParams_t& global, double step, double radius, TahLevel_t* levels) {
  TahLevel_t* level = levels;
  do {
    if (level->traces != nullptr) {
      if (TahNestWrapLevel(level) != ERR_OK || TraceNestBuild(&level->regions) != ERR_OK ||
          TraceNestSplitLevels(&level->regions) != ERR_OK)
        std::abort();
      TraceNestNode_t* node = level->regions;
      do {
        ErrorKind rc = ERR_OK;
        if (global.machineControl == 0) {
          rc = TahCutPatternLinesRegion(wavybench::kTol, global.lineMode, global.cutDirection, global.passMode, 0.0,
                                        step, step, nullptr, 0.0, 0.0, node);
        } else if (global.machineControl == 1) {
          rc = TracePocketingOffsetRegion(global.cutDirection, 0, radius, global.lineMode, global.passMode, step,
                                          wavybench::kTol / 2.0, nullptr, nullptr, node, node->children,
                                          &node->innerNest);
        } else {
          rc = TaWaveFrontPocketRegion(wavybench::kTol, level->z, global.passMode, global.lineMode, step, nullptr,
                                       nullptr, node, node->children, &node->traceLists);
        }
        if (rc != ERR_OK) std::abort();
        node = TraceNestNext(node);
      } while (node != level->regions);
      TraceNestFree(&level->regions);
    }
    level = TahLevelNext(level);
  } while (level != levels);
}

// The patterned engine's settings: the pattern, the stepover, with or
// without the boundary pass or the leftover loops (lineMode), ordered.
MopGlobalParams_t PatternedGlobal(int32_t pattern, int32_t lineMode) {
  MopGlobalParams_t global{};
  global.machineControl = pattern;
  global.stepType = 1;
  global.stepDist = kRoughStep;
  global.lineMode = lineMode;
  global.orderingSwitch = 1;
  return global;
}

// Entries by ramp, links kept low.
MopEngageRetract_t PatternedEngage() {
  MopEngageRetract_t engage{};
  engage.pocketEntryType = 1;
  engage.linkChoice = 1;
  return engage;
}

// pattern: 0 lines, 1 offset pocketing, 5 wave fronts; shape: the part.
void BM_ZLevelRoughPatterned(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(1));
  wavybench::Part& p = wavybench::ThePart(224, shape);
  wavybench::StockOver& s = wavybench::TheStock(224, shape);
  RoughSbuff partBuf, stockBuf;
  MopGlobalParams_t global = PatternedGlobal(static_cast<int32_t>(state.range(0)), 1);
  const MopEngageRetract_t engage = PatternedEngage();
  ClsDocument_t* cl = nullptr;
  if (ClsCreate(&cl) != 0) std::abort();
  // A first run sets up what every later one reuses (the scan buffers'
  // memory, the set-ups' grids), so that neither side pays for it.
  TahLevel_t* warm = PatternedLevels(p);
  if (TahScanRoughLevelsPatterned(nullptr, 0, &s.stock, 0, kPatternedMaxSpacing, 1.0, p.setup, partBuf.buf, s.setup,
                                  stockBuf.buf, nullptr, warm) != ERR_OK)
    std::abort();
  TahFreeLevels(&warm);
  double engine = 0, regions = 0, pattern = 0;
  for (auto _ : state) {
    TahLevel_t* levels = PatternedLevels(p);
    if (ClsClear(cl) != ERR_OK) std::abort();
    double t0 = testsupport::ThreadCpuSeconds();
    if (Path3AxisRoughLevelsPatterned(nullptr, nullptr, 0, kPatternedMaxSpacing, &global, &engage, &s.stock, s.setup,
                                      stockBuf.buf, p.setup, partBuf.buf, kRoughClearance, nullptr, levels,
                                      cl) != ERR_OK)
      std::abort();
    engine += (testsupport::ThreadCpuSeconds() - t0);
    TahFreeLevels(&levels);
    levels = PatternedLevels(p);
    t0 = testsupport::ThreadCpuSeconds();
    if (TahScanRoughLevelsPatterned(nullptr, 0, &s.stock, 0, kPatternedMaxSpacing, 1.0, p.setup, partBuf.buf,
                                    s.setup, stockBuf.buf, nullptr, levels) != ERR_OK)
      std::abort();
    regions += (testsupport::ThreadCpuSeconds() - t0);
    t0 = testsupport::ThreadCpuSeconds();
    PatternAloneOnLevels(global, kRoughStep, p.setup->tool->radius, levels);
    pattern += (testsupport::ThreadCpuSeconds() - t0);
    TahFreeLevels(&levels);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_s"] = engine / n;
  state.counters["regions_s"] = regions / n;
  state.counters["pattern_s"] = pattern / n;
  state.counters["ratio"] = engine / (regions + pattern);
  state.counters["cl_moves"] = ClsCountMoves(cl);
  ClsDestroy(&cl);
}
BENCHMARK(BM_ZLevelRoughPatterned)
    ->Args({1, wavybench::kBossInBlock})
    ->Args({1, wavybench::kWavy})
    ->Args({0, wavybench::kBossInBlock})
    ->Args({5, wavybench::kBossInBlock})
    ->ArgNames({"pattern", "shape"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- Where a level's time goes -------------------------------------------------------

constexpr int kPerLevelCount = 6;

// The loops of offset pocketing of the level's regions by Clipper: every
// outline at the stepover inwards (the islands outwards) until nothing is
// left; the number of offsets made.
constexpr double kPerLevelScale = 1e6;
int ClipperPocketLoops(const TahLevel_t* level, double step) {
  ClipperLib::Paths paths;
  if (level->traces == nullptr) return 0;
  const TraceListNode_t* n = level->traces;
  do {
    paths.push_back(testsupport::ClipperFlatPath(n->trace, wavybench::kTol / 2, kPerLevelScale));
    n = TraceListNext(n);
  } while (n != level->traces);
  ClipperLib::Paths regions;
  ClipperLib::SimplifyPolygons(paths, regions, ClipperLib::pftEvenOdd);
  return testsupport::ClipperSuccessiveLevels(regions, step, wavybench::kTol / 2, kPerLevelScale);
}

// shape: the part; pattern: 1 offsets (without leftovers), 2 spiral; level:
// its index from the top.
void BM_ZLevelRoughPerLevel(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  wavybench::Part& p = wavybench::ThePart(224, shape);
  wavybench::StockOver& s = wavybench::TheStock(224, shape);
  const double z = p.LevelZ(kPerLevelCount - 1 - static_cast<int>(state.range(2)), kPerLevelCount);
  RoughSbuff partBuf, stockBuf;
  MopGlobalParams_t global = PatternedGlobal(static_cast<int32_t>(state.range(1)), 0);
  const MopEngageRetract_t engage = PatternedEngage();
  ClsDocument_t* cl = nullptr;
  if (ClsCreate(&cl) != 0) std::abort();
  TahLevel_t* warm = RoughLevels({z});
  if (TahScanRoughLevelsPatterned(nullptr, 0, &s.stock, 0, kPatternedMaxSpacing, 1.0, p.setup, partBuf.buf, s.setup,
                                  stockBuf.buf, nullptr, warm) != ERR_OK)
    std::abort();
  TahFreeLevels(&warm);
  double regions = 0, engine = 0, clipper = 0;
  int loops = 0;
  for (auto _ : state) {
    TahLevel_t* level = RoughLevels({z});
    double t0 = testsupport::ThreadCpuSeconds();
    if (TahScanRoughLevelsPatterned(nullptr, 0, &s.stock, 0, kPatternedMaxSpacing, 1.0, p.setup, partBuf.buf,
                                    s.setup, stockBuf.buf, nullptr, level) != ERR_OK)
      std::abort();
    regions += testsupport::ThreadCpuSeconds() - t0;
    t0 = testsupport::ThreadCpuSeconds();
    loops = ClipperPocketLoops(level, kRoughStep);
    clipper += testsupport::ThreadCpuSeconds() - t0;
    TahFreeLevels(&level);
    level = RoughLevels({z});
    if (ClsClear(cl) != ERR_OK) std::abort();
    t0 = testsupport::ThreadCpuSeconds();
    if (Path3AxisRoughLevelsPatterned(nullptr, nullptr, 0, kPatternedMaxSpacing, &global, &engage, &s.stock, s.setup,
                                      stockBuf.buf, p.setup, partBuf.buf, kRoughClearance, nullptr, level, cl) != ERR_OK)
      std::abort();
    engine += testsupport::ThreadCpuSeconds() - t0;
    TahFreeLevels(&level);
  }
  const double n = static_cast<double>(state.iterations());
  const double passes = std::fmax(0.0, engine - regions) / n;
  state.counters["z"] = z;
  state.counters["regions_ms"] = 1000 * regions / n;
  state.counters["passes_ms"] = 1000 * passes;
  state.counters["clipper_ms"] = 1000 * clipper / n;
  state.counters["passes_per_clipper"] = clipper > 0 ? passes * n / clipper : 0.0;
  state.counters["clipper_loops"] = loops;
  state.counters["cl_moves"] = ClsCountMoves(cl);
  ClsDestroy(&cl);
}
void PerLevelArgs(benchmark::internal::Benchmark* b) {
  for (const int shape : {wavybench::kBossInBlock, wavybench::kWavy})
    for (const int pattern : {1, 2})
      for (int level = 0; level < kPerLevelCount; ++level) b->Args({shape, pattern, level});
}
BENCHMARK(BM_ZLevelRoughPerLevel)
    ->Apply(PerLevelArgs)
    ->ArgNames({"shape", "pattern", "level"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
