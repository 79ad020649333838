// The pattern finishing drivers on the hemisphere of radius 40 on a 100 x 100
// plate of the parallel finishing benchmarks (100,000 and 1,000,000
// triangles), ball of 6 mm, tolerances 0.01, in a region over the plate:
// - Radial Finish with 1,000 rays (a count of 1,001) and Spiral Finish with
//   1,000 turns (a count of 1,000), each against the projection of the
//   same pattern alone, measured in the same run: the pattern built on the
//   same region tree and its passes projected into a step-down record
//   (Path3AxisProjectRegionPasses); counter "ratioToProjection" (goal at
//   most 1.3), the driver's and the projection's seconds, CL points;
// - the cross strokes of Curve Finish (TafTraceCurveCrossStrokes) along 200
//   wavy curves of 400 segments at steps of 0.05 and 0.5, against walking
//   the same curves at the same step with TraceStepAlong alone, a trace per
//   stroke and all strokes of a curve in one zigzag trace; counters
//   "ratioToWalk" (goal at most 3) and "strokesPerSecond".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/ring.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "regions/TAHNest.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisPattern.h"
#include "strategies/Path3AxisRegionTree.h"
#include "strategies/TAFTrace.h"
#include "strategies/TARadial.h"
#include "strategies/TASprial.h"
#include "tests/support/parallel_bench_parts.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "trace/traceWalk.h"

namespace {

constexpr double kPatternBenchPi = 3.141592653589793;

// The plate's square, less a millimetre.
TraceListNode_t* PlateRegion() {
  TraceListNode_t* list = nullptr;
  Trace_t* t = nullptr;
  for (const Vec3_t& p : {Vec3_t{1, 1, 0}, Vec3_t{99, 1, 0}, Vec3_t{99, 99, 0}, Vec3_t{1, 99, 0}, Vec3_t{1, 1, 0}})
    TraceAddPoint(&p, &t);
  TraceListAppend(t, &list);
  return list;
}

int64_t CountGotos(const ClsDocument_t* cl) {
  int64_t n = 0;
  const CLSToolOp_t* r = cl->records;
  if (r == nullptr) return 0;
  do {
    if (r->type == CLS_REC_GOTO) ++n;
    r = ClsNext(r);
  } while (r != cl->records);
  return n;
}

// The pattern alone on the region tree, then its projection timed.
double ProjectPatternAlone(bool radial, ProjSetup_t* setup, const MopGlobalParams_t& g) {
  TahLevel_t* level = TahLevelCreate(0.0);
  level->traces = PlateRegion();
  TahNestWrapLevel(level);
  TraceNestBuild(&level->regions);
  Vec3_t centre = g.patternCentre;
  const double angle = 2 * kPatternBenchPi / (g.stepCount - 1);
  const int32_t turns = g.stepCount;
  if (radial) {
    TaRadialPattern(0.0, 0.0, &centre, 1, 0, 1, 0, 0, &angle, nullptr, level->regions);
  } else {
    TaSprialPattern(g.intol, 0.0, 0.0, &centre, 1, 0, 0, 0, &turns, 0.0, level->regions);
  }
  ClsDocument_t* cl = nullptr;
  ClsCreate(&cl);
  Path3AxisStepDown_t* stepDown = nullptr;
  Path3AxisStepDownCreate(&g, 40.0, 0.0, 3.0, cl, &stepDown);
  MopClearance_t clearance{};
  int32_t done = 1;
  const auto start = std::chrono::steady_clock::now();
  ProjSetupRefresh(setup);
  Path3AxisProjectRegionPasses(nullptr, setup, 60.0, &clearance, level->regions, nullptr, &done, stepDown);
  Path3AxisStepDownOutput(stepDown);
  const double seconds = ParallelSeconds(start);
  Path3AxisStepDownFree(&stepDown);
  ClsDestroy(&cl);
  TahFreeLevels(&level);
  return seconds;
}

// range(0): triangles; range(1): 0 radial, 1 spiral.
void BM_CentrePatternFinish(benchmark::State& state) {
  Part* part = PartOfShape(state.range(0), 1);
  const bool radial = state.range(1) == 0;
  MToolPtr tool = ParallelBall();
  MopGlobalParams_t g;
  std::memset(&g, 0, sizeof g);
  g.intol = g.outol = kParallelTol;
  g.stepType = 0;
  g.stepCount = radial ? 1001 : 1000;
  g.patternOption = 1;
  g.patternCentre = Vec3_t{50, 50, 0};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 60.0;
  TraceListNode_t* region = PlateRegion();
  ProjSetup_t* setup = nullptr;
  ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kParallelTol, kParallelTol, 0.0, tool.get(), part->geom, &setup);
  double driveSeconds = 0.0, projectSeconds = 0.0;
  int64_t points = 0;
  for (auto _ : state) {
    ClsDocument_t* cl = nullptr;
    ClsCreate(&cl);
    ClsAddCommand(u"MOTION", u"START", cl);
    const auto start = std::chrono::steady_clock::now();
    const ErrorKind rc = radial ? Path3AxisRadialFinish(nullptr, nullptr, setup, &g, &engage, &clearance, region, cl)
                                : Path3AxisSpiralFinish(nullptr, nullptr, setup, &g, &engage, &clearance, region, cl);
    const double seconds = ParallelSeconds(start);
    driveSeconds += seconds;
    if (rc != ERR_OK) state.SkipWithError("the driver failed");
    points = CountGotos(cl);
    ClsDestroy(&cl);
    const double alone = ProjectPatternAlone(radial, setup, g);
    projectSeconds += alone;
    state.SetIterationTime(seconds);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["driverSeconds"] = driveSeconds / runs;
  state.counters["projectionSeconds"] = projectSeconds / runs;
  state.counters["ratioToProjection"] = driveSeconds / projectSeconds;
  state.counters["clPoints"] = static_cast<double>(points);
  state.SetLabel(radial ? "radial, 1000 rays" : "spiral, 1000 turns");
  ProjSetupFree(&setup);
  TraceFreeList(&region);
}
BENCHMARK(BM_CentrePatternFinish)
    ->ArgNames({"triangles", "spiral"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// 200 wavy curves of 400 segments, 100 long, 0.5 apart.
TraceListNode_t* WavyCurves() {
  TraceListNode_t* list = nullptr;
  for (int c = 0; c < 200; ++c) {
    Trace_t* t = nullptr;
    for (int i = 0; i <= 400; ++i) {
      const double x = 100.0 * i / 400;
      const Vec3_t p{x, 0.5 * c + 0.2 * std::sin(x), 0.1 * std::cos(x / 3)};
      TraceAddPoint(&p, &t);
    }
    TraceListAppend(t, &list);
  }
  return list;
}

// range(0): the step in thousandths; range(1): 1 all strokes of a curve in
// one zigzag trace, 0 a trace each.
void BM_CurveCrossStrokes(benchmark::State& state) {
  const double step = static_cast<double>(state.range(0)) / 1000.0;
  const int32_t zigzag = static_cast<int32_t>(state.range(1));
  TraceListNode_t* curves = WavyCurves();
  double strokeSeconds = 0.0, walkSeconds = 0.0;
  int64_t strokes = 0, walked = 0;
  for (auto _ : state) {
    TraceListNode_t* out = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const ErrorKind rc = TafTraceCurveCrossStrokes(zigzag, 1, 1, 1.0, step, curves, &out);
    const double seconds = ParallelSeconds(start);
    strokeSeconds += seconds;
    if (rc != ERR_OK) state.SkipWithError("the strokes failed");
    strokes = 0;
    for (const TraceListNode_t* n = out; n != nullptr;) {
      strokes += RingCount(n->trace) / 2;
      n = TraceListNext(n) == out ? nullptr : TraceListNext(n);
    }
    TraceFreeList(&out);
    // The same curves walked at the same step, nothing made.
    const auto walkStart = std::chrono::steady_clock::now();
    walked = 0;
    const TraceListNode_t* n = curves;
    do {
      RingNode_t* node = nullptr;
      TraceVertex_t point;
      std::memset(&point, 0, sizeof point);
      while (TraceStepAlong(n->trace, step, &node, &point) != 0) ++walked;
      n = TraceListNext(n);
    } while (n != curves);
    walkSeconds += ParallelSeconds(walkStart);
    benchmark::DoNotOptimize(walked);
    state.SetIterationTime(seconds);
  }
  state.counters["strokes"] = static_cast<double>(strokes);
  state.counters["walkedPoints"] = static_cast<double>(walked);
  state.counters["strokesPerSecond"] = static_cast<double>(strokes) * static_cast<double>(state.iterations()) / strokeSeconds;
  state.counters["ratioToWalk"] = strokeSeconds / walkSeconds;
  TraceFreeList(&curves);
}
BENCHMARK(BM_CurveCrossStrokes)
    ->ArgNames({"stepThousandths", "zigzag"})
    ->Args({50, 0})
    ->Args({500, 0})
    ->Args({50, 1})
    ->Args({500, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
