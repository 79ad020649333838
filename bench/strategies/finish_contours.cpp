// Finishing contours of horizontal finishing on the wavy part of the
// waterline benchmark (224 x 224 and 708 x 708 quads: 100,352 and 1,002,528
// triangles), ball of radius 3, tolerance 0.01, 100 levels evenly between
// its lowest and highest point, single thread, each beside its floor
// measured in the same run:
//   - TahScanBuildFinishContours (maximum spacing 1, stacking on, flats
//     off, arc leads) beside TahScanLevelContours alone over the same box at
//     the same levels;
//   - TahScanFinishLevelsFromHeightBuffer (cell 1) beside the grid alone:
//     CGBufferToolPos::Prepare and ComputeGrid, then ContourAtLevel per
//     level.
// Ratios are read from one run; absolute times depend on the machine.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/box.h"
#include "base/bslist.h"
#include "buffers/GBufferToolPos.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "strategies/TAHScanContours.h"
#include "strategies/TAHScanFinish.h"
#include "tests/support/wavy_bench_part.h"
#include "tools/mtoolShape.h"
#include "trace/trace.h"

namespace {

using wavybench::Part;
using wavybench::ThePart;
constexpr double kMaxSpacing = 1.0;
constexpr double kCell = 1.0;
constexpr int kLevels = 100;

TahLevel_t* Levels(const Part& p) {
  TahLevel_t* list = nullptr;
  for (int k = kLevels - 1; k >= 0; --k) BsListAppendTyped(TahLevelCreate(p.LevelZ(k, kLevels)), &list);
  return list;
}

// The box the scan builder scans: the part's, grown as it grows it.
Box_t BuilderScanBox(const Part& p) {
  Box_t box = p.setup->part->box;
  const double grow = 2 * kMaxSpacing + kTahFinishScanRadii * MToolMaxRadius(0.0, p.setup->tool);
  for (int k = 0; k < 3; ++k) {
    box.min[k] -= grow;
    box.max[k] += grow;
  }
  return box;
}

struct Blocks {
  MopGlobalParams_t global{};
  MopEngageRetract_t er{};
  Blocks() {
    global.stacking = 1;
    er.engageType = 5;
    er.engageRadius = 1.0;
    er.retractType = 5;
    er.retractRadius = 1.0;
  }
};

void BM_FinishContoursScan(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)));
  const Blocks b;
  for (auto _ : state) {
    TahLevel_t* levels = Levels(p);
    Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
    ClsDocument_t* doc = nullptr;
    if (ClsCreate(&doc) != ERR_OK) std::abort();
    if (TahScanBuildFinishContours(nullptr, nullptr, &b.global, &b.er, 40.0, 1.0, p.setup, kMaxSpacing, buf, nullptr,
                                   levels, doc) != ERR_OK)
      state.SkipWithError("the scan builder failed");
    ClsDestroy(&doc);
    SbuffFree(&buf);
    TahFreeLevels(&levels);
  }
}

// Its floor: the level contours alone over the same box.
void BM_FinishContoursScanFloor(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)));
  const Box_t box = BuilderScanBox(p);
  for (auto _ : state) {
    TahLevel_t* levels = Levels(p);
    Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
    TahScanFillContext fill{1, nullptr, 0.0};
    if (TahScanLevelContours(nullptr, kMaxSpacing, 1.0, &box, p.setup, buf, &fill, levels) != ERR_OK)
      state.SkipWithError("the level contours failed");
    SbuffFree(&buf);
    TahFreeLevels(&levels);
  }
}

void BM_FinishContoursHeightBuffer(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)));
  const Blocks b;
  for (auto _ : state) {
    TahLevel_t* levels = Levels(p);
    ClsDocument_t* doc = nullptr;
    if (ClsCreate(&doc) != ERR_OK) std::abort();
    if (TahScanFinishLevelsFromHeightBuffer(nullptr, nullptr, &b.global, &b.er, 40.0, 1.0, p.setup, kCell, nullptr,
                                            levels, doc) != ERR_OK)
      state.SkipWithError("the height-buffer builder failed");
    ClsDestroy(&doc);
    TahFreeLevels(&levels);
  }
}

// Its floor: the grid, and its contours at every level.
void BM_FinishContoursHeightBufferFloor(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CGBufferToolPos grid(p.setup);
    grid.dx = kCell;
    grid.tolerance = (p.setup->insideTol + p.setup->outsideTol) / 2;
    if (grid.Prepare() != ERR_OK || grid.ComputeGrid() != ERR_OK) state.SkipWithError("the grid failed");
    for (int k = 0; k < kLevels; ++k) {
      TraceListNode_t* list = nullptr;
      if (grid.ContourAtLevel(p.LevelZ(k, kLevels), nullptr, &list) != ERR_OK)
        state.SkipWithError("the contours failed");
      TraceFreeList(&list);
    }
  }
}

}  // namespace

BENCHMARK(BM_FinishContoursScan)->Arg(224)->Arg(708)->ArgName("quads")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FinishContoursScanFloor)
    ->Arg(224)->Arg(708)->ArgName("quads")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FinishContoursHeightBuffer)
    ->Arg(224)->Arg(708)->ArgName("quads")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FinishContoursHeightBufferFloor)
    ->Arg(224)->Arg(708)->ArgName("quads")->Unit(benchmark::kMillisecond)->Iterations(1);
