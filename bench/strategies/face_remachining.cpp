// Remachining and facing as drivers, beside the work they stand on.
//   - Path2AxisReMachining on an L-pocket with ten islands (its size over
//     the previous tool's radius 25 and 50) after a tool three times as
//     wide, one level, rest regions (code 1); beside it in the same run the
//     rest regions of the same pocket, tools and level alone
//     (TraceUncutRestRegions, as bench/regions/uncut_rest.cpp times it) and
//     Clipper's rest area (the region opened by the new radius less its
//     opening by the previous radius, round joins, the same flattening).
//     Counters: "ratio_to_rest" (goal at most 1.5), "ratio_to_clipper"
//     (reported, no goal).
//   - Path2AxisFace of a 1,000 x 1,000 region (the top of a stock of that
//     size) with a 10 mm mill at 1 mm stepover, facing passes, one level;
//     beside it TraceFacingRegion of the same region alone and a bare loop
//     of ClsAddGoto writing as many records into a CL document.
//     Counters: "ratio_to_parts" = driver / (facing + record loop) (goal at
//     most 3), "records", "records_per_s".
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <chrono>
#include <cmath>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "regions/TRACEFacing.h"
#include "regions/TRACEProfile.h"
#include "regions/TRACEUncutRest.h"
#include "strategies/Path2AxisFace.h"
#include "strategies/Path2AxisReMachining.h"
#include "tests/support/l_pocket_islands.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

constexpr double kFrbTolerance = lpocket::kTolerance;
constexpr double kFrbPrevRadius = 3.0;
constexpr double kFrbNewRadius = 1.0;


double FrbSeconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// state.range(0): the pocket's size over the previous tool's radius.
void BM_Path2AxisReMachining(benchmark::State& state) {
  MTool_t* prev = lpocket::Mill(kFrbPrevRadius);
  MTool_t* tool = lpocket::Mill(kFrbNewRadius);
  const double quarter = kFrbTolerance / 4;
  double driver = 0.0, rest = 0.0, clipper = 0.0;
  int records = 0, contours = 0;
  for (auto _ : state) {
    lpocket::LPocket pocket(static_cast<double>(state.range(0)) * kFrbPrevRadius);
    MopGlobalParams_t g{};
    g.intol = g.outol = kFrbTolerance;
    g.stepType = 2;
    g.stepPercentDia = 50.0;
    MopSetPocketPattern(&g, 1);
    MopSetPreviousToolDiameter(&g, 2 * kFrbPrevRadius);
    MopEngageRetract_t e{};
    MopClearance_t c{};
    c.mode = 3;
    c.absoluteZ = 10.0;
    ClsDocument_t* doc = nullptr;
    ClsCreate(&doc);
    ClsAddCommand(u"MOTION", u"START", doc);
    const auto t0 = std::chrono::steady_clock::now();
    const ErrorKind rc =
        Path2AxisReMachining(nullptr, nullptr, nullptr, nullptr, tool, &g, &e, &c, nullptr, pocket.traces, doc);
    const auto t1 = std::chrono::steady_clock::now();
    if (rc != ERR_OK) state.SkipWithError("the driver failed");
    records = ClsCountMoves(doc);
    ClsDestroy(&doc);
    pocket.Nest();
    const auto t2 = std::chrono::steady_clock::now();
    TraceListNode_t* out = nullptr;
    TraceUncutRestRegions(tool, 0.0, 0.0, 1, prev, &quarter, pocket.ring, &out);
    const auto t3 = std::chrono::steady_clock::now();
    contours = out != nullptr ? BsListCount(out) : 0;
    TraceFreeList(&out);
    const auto t4 = std::chrono::steady_clock::now();
    lpocket::ClipperRestPieces(pocket.paths, kFrbNewRadius, kFrbPrevRadius);
    const auto t5 = std::chrono::steady_clock::now();
    driver += FrbSeconds(t0, t1);
    rest += FrbSeconds(t2, t3);
    clipper += FrbSeconds(t4, t5);
    state.SetIterationTime(FrbSeconds(t0, t1));
  }
  state.counters["records"] = records;
  state.counters["rest_contours"] = contours;
  state.counters["ratio_to_rest"] = rest > 0.0 ? driver / rest : 0.0;
  state.counters["ratio_to_clipper"] = clipper > 0.0 ? driver / clipper : 0.0;
  MToolFree(&prev);
  MToolFree(&tool);
}
BENCHMARK(BM_Path2AxisReMachining)->Arg(25)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// state.range(0): the side of the square region (mm), state.range(1) the
// stepover in tenths of a millimetre.
void BM_Path2AxisFace(benchmark::State& state) {
  const double side = static_cast<double>(state.range(0));
  const double step = static_cast<double>(state.range(1)) / 10.0;
  MTool_t* tool = lpocket::Mill(5.0);
  double driver = 0.0, facing = 0.0, writing = 0.0;
  int records = 0;
  for (auto _ : state) {
    TraceListNode_t* regions = nullptr;
    TraceListAppend(lpocket::Polygon({{0, 0}, {side, 0}, {side, side}, {0, side}}), &regions);
    MopGlobalParams_t g{};
    g.intol = g.outol = kFrbTolerance;
    g.stepType = 1;
    g.stepDist = step;
    MopSetFacePattern(&g, kFacePatternFacing);
    MopEngageRetract_t e{};
    MopClearance_t c{};
    c.mode = 3;
    c.absoluteZ = 10.0;
    ClsDocument_t* doc = nullptr;
    ClsCreate(&doc);
    ClsAddCommand(u"MOTION", u"START", doc);
    const auto t0 = std::chrono::steady_clock::now();
    const ErrorKind rc = Path2AxisFace(nullptr, nullptr, nullptr, nullptr, tool, &g, &e, &c, nullptr, nullptr,
                                       &regions, nullptr, doc);
    const auto t1 = std::chrono::steady_clock::now();
    if (rc != ERR_OK) state.SkipWithError("the driver failed");
    records = ClsCountMoves(doc);
    ClsDestroy(&doc);
    // The same region faced alone.
    TraceNestNode_t* ring = nullptr;
    TraceNestFromList(regions, &ring);
    double half = kFrbTolerance / 2;
    const auto t2 = std::chrono::steady_clock::now();
    TraceFacingRegion(nullptr, 1, 0, 0, 5.0, 0, step, half, &half, nullptr, ring, nullptr);
    const auto t3 = std::chrono::steady_clock::now();
    TraceProfileFreeGroups(&ring->traceLists);
    TraceNestFree(&ring);
    TraceFreeList(&regions);
    // As many records written alone.
    ClsDocument_t* bare = nullptr;
    ClsCreate(&bare);
    const Vec3_t axis{0, 0, 1};
    const auto t4 = std::chrono::steady_clock::now();
    for (int i = 0; i < records; ++i) {
      const Vec3_t p{static_cast<double>(i % 1000), static_cast<double>(i / 1000), 0.0};
      ClsAddGoto(&p, &axis, bare);
    }
    const auto t5 = std::chrono::steady_clock::now();
    ClsDestroy(&bare);
    driver += FrbSeconds(t0, t1);
    facing += FrbSeconds(t2, t3);
    writing += FrbSeconds(t4, t5);
    state.SetIterationTime(FrbSeconds(t0, t1));
  }
  state.counters["records"] = records;
  state.counters["records_per_s"] =
      driver > 0.0 ? static_cast<double>(records) * static_cast<double>(state.iterations()) / driver : 0.0;
  state.counters["ratio_to_parts"] = facing + writing > 0.0 ? driver / (facing + writing) : 0.0;
  MToolFree(&tool);
}
BENCHMARK(BM_Path2AxisFace)->Args({200, 10})->Args({1000, 10})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
