// The pocketing drivers beside the engines they stand on, on the parts of
// the parallel finishing benchmarks (tests/support/parallel_bench_parts.h:
// shape 0 the generated part, 1 the hemisphere of radius 40 on a 100 x 100
// plate), a ball of 6 mm, tolerances 0.01, the region the square [20, 80]^2
// at the part's top.
//   - BM_OffsetPocket: Path3Axis3DOffsetPocket (stepover 2, base spacing
//     0.2, the loops dropped onto the part on the way out) against
//     Ta3dRegionTreeLoops alone on the same square at the same settings, in
//     the same run. "ratio" is the driver's processor time over the
//     engine's (goal: at most 1.3).
//   - BM_Pocket: Path3AxisPocket in offset loops (stepover 1) against its
//     pattern alone, in the same run: the tool-centre boundary
//     (TahCutPatternOffsetTree), the loops (TahCutPatternPocketTree, oriented
//     and linked) and their projection into a step-down record
//     (Path3AxisProjectRegionPasses). "ratio" as above (goal: at most 1.3).
//   - BM_PartOutline: Path3AxisPartOutline of the whole part at the grid
//     step the 3D offset drivers take without regions ((X extent + Y
//     extent) / 150 of the part box, a third of that when above Rt / 7)
//     against SilhouetteBoundary alone at that step, in the same run.
//     "ratio" as above (goal: at most 2).
// The set-up is built once per part and is not timed. Ratios are read from
// one run; absolute times depend on the machine.
#include <benchmark/benchmark.h>

#include <ctime>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "position/Proj.h"
#include "regions/TAHCutPattern.h"
#include "regions/TRACEPocketing.h"
#include "strategies/Path3AxisPocket3D.h"
#include "strategies/Path3AxisRegionTree.h"
#include "strategies/Silhouette.h"
#include "strategies/TA3D.h"
#include "tests/support/parallel_bench_parts.h"
#include "trace/traceMaintain.h"
#include "trace/tracenest.h"

namespace {

constexpr double kPocketBenchLo = 20.0, kPocketBenchHi = 80.0;
constexpr double kPocketBenchSpacing = 0.2;

Trace_t* PocketBenchSquare(double z) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : {Vec3_t{kPocketBenchLo, kPocketBenchLo, z}, Vec3_t{kPocketBenchHi, kPocketBenchLo, z},
                          Vec3_t{kPocketBenchHi, kPocketBenchHi, z}, Vec3_t{kPocketBenchLo, kPocketBenchHi, z},
                          Vec3_t{kPocketBenchLo, kPocketBenchLo, z}})
    if (TraceAddPoint(&p, &t) != ERR_OK) std::abort();
  return t;
}

// The part's set-up, made once per part.
ProjSetup_t* PocketBenchSetup(Part* part, const MTool_t* tool) {
  static Part* made = nullptr;
  static ProjSetup_t* setup = nullptr;
  if (made != part) {
    ProjSetupFree(&setup);
    if (ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kParallelTol, kParallelTol, 0.0, tool, part->geom, &setup) != ERR_OK)
      std::abort();
    made = part;
  }
  return setup;
}

MopGlobalParams_t PocketBenchGlobals(double step) {
  MopGlobalParams_t g = ParallelGlobals();
  g.stepDist = step;
  g.passMode = 0;
  g.machineControl = PATH3AXIS_POCKET_OFFSETS;
  g.parallelOptions = 0;
  return g;
}

ClsDocument_t* PocketBenchDocument() {
  ClsDocument_t* cl = nullptr;
  if (ClsCreate(&cl) != ERR_OK || ClsAddCommand(u"MOTION", u"START", cl) != ERR_OK) std::abort();
  return cl;
}

void BM_OffsetPocket(benchmark::State& state) {
  Part* part = PartOfShape(state.range(0), state.range(1));
  static MToolPtr tool = ParallelBall();
  ProjSetup_t* setup = PocketBenchSetup(part, tool.get());
  const double top = part->geom->box.max[2];
  const MopGlobalParams_t g = PocketBenchGlobals(2.0);
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = top + 10.0;
  double driver = 0.0, engine = 0.0;
  for (auto _ : state) {
    TraceListNode_t* regions = nullptr;
    TraceListAppend(PocketBenchSquare(top), &regions);
    ClsDocument_t* cl = PocketBenchDocument();
    std::clock_t start = std::clock();
    const ErrorKind rc =
        Path3Axis3DOffsetPocket(nullptr, nullptr, setup, kPocketBenchSpacing, &g, &engage, &clearance, regions, cl);
    driver += ParallelCpuSeconds(start);
    ClsDestroy(&cl);
    TraceFreeList(&regions);
    if (rc != ERR_OK) state.SkipWithError("the driver failed");
    if (ProjSetupRefresh(setup) != ERR_OK) std::abort();
    // The engine alone on the same square.
    TraceListNode_t* square = nullptr;
    TraceListAppend(PocketBenchSquare(top), &square);
    TraceNestNode_t* nest = nullptr;
    if (TraceNestFromList(square, &nest) != ERR_OK) std::abort();
    start = std::clock();
    if (Ta3dRegionTreeLoops(nullptr, kParallelTol, setup, kPocketBenchSpacing, 0, 1, g.stepDist, 0, 0, &nest) != ERR_OK)
      std::abort();
    engine += ParallelCpuSeconds(start);
    TraceNestFree(&nest);
    TraceFreeList(&square);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["driver_ms"] = 1e3 * driver / runs;
  state.counters["loops_ms"] = 1e3 * engine / runs;
  state.counters["ratio"] = engine > 0 ? driver / engine : 0.0;
}

void BM_Pocket(benchmark::State& state) {
  Part* part = PartOfShape(state.range(0), state.range(1));
  static MToolPtr tool = ParallelBall();
  ProjSetup_t* setup = PocketBenchSetup(part, tool.get());
  const Box_t box = part->geom->box;
  const double top = box.max[2];
  const MopGlobalParams_t g = PocketBenchGlobals(1.0);
  const double e = kParallelTol, s = g.stepDist, rt = tool->radius;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = top + 10.0;
  double driver = 0.0, pattern = 0.0;
  for (auto _ : state) {
    TraceListNode_t* regions = nullptr;
    TraceListAppend(PocketBenchSquare(top), &regions);
    ClsDocument_t* cl = PocketBenchDocument();
    std::clock_t start = std::clock();
    const ErrorKind rc = Path3AxisPocket(nullptr, nullptr, setup, nullptr, &g, &engage, &clearance, regions, cl);
    driver += ParallelCpuSeconds(start);
    ClsDestroy(&cl);
    TraceFreeList(&regions);
    if (rc != ERR_OK) state.SkipWithError("the driver failed");
    // The pattern and its projection alone, on the same square at the
    // level under it.
    const double z0 = top - rt;
    TraceListNode_t* square = nullptr;
    TraceListAppend(PocketBenchSquare(z0), &square);
    TraceNestNode_t* region = nullptr;
    if (TraceNestFromList(square, &region) != ERR_OK) std::abort();
    cl = PocketBenchDocument();
    Path3AxisStepDown_t* stepDown = nullptr;
    TraceListNode_t* centres = nullptr;
    TraceNestNode_t* tree = nullptr;
    double reached = 0.0;
    const double maxDeviation = e / 20;
    int32_t written = 0;
    start = std::clock();
    ErrorKind prc = TahCutPatternOffsetTree(0, z0, e / 2, s, e / 2, e, 0.0, tool.get(), region, &reached, &centres);
    if (prc == ERR_OK) prc = TraceNestFromList(centres, &tree);
    if (prc == ERR_OK) prc = TraceNestBuild(&tree);
    if (prc == ERR_OK) prc = TahCutPatternPocketTree(0, 0, rt, 0, 0, s, e / 2, &maxDeviation, nullptr, tree);
    if (prc == ERR_OK) prc = TracePocketingOrientTree(1, 0, tree);
    if (prc == ERR_OK) prc = TracePocketingLinkTree(1, 0, s, 0, tree);
    if (prc == ERR_OK) prc = Path3AxisStepDownCreate(&g, box.max[2], box.min[2], rt, cl, &stepDown);
    if (prc == ERR_OK)
      prc = Path3AxisProjectRegionPasses(nullptr, setup, clearance.absoluteZ, nullptr, tree, nullptr, &written,
                                         stepDown);
    if (prc == ERR_OK) prc = Path3AxisStepDownOutput(stepDown);
    pattern += ParallelCpuSeconds(start);
    if (prc != ERR_OK) state.SkipWithError("the pattern failed");
    Path3AxisStepDownFree(&stepDown);
    TraceNestFree(&tree);
    TraceFreeList(&centres);
    TraceNestFree(&region);
    TraceFreeList(&square);
    ClsDestroy(&cl);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["driver_ms"] = 1e3 * driver / runs;
  state.counters["pattern_ms"] = 1e3 * pattern / runs;
  state.counters["ratio"] = pattern > 0 ? driver / pattern : 0.0;
}

void BM_PartOutline(benchmark::State& state) {
  Part* part = PartOfShape(state.range(0), state.range(1));
  static MToolPtr tool = ParallelBall();
  const Box_t box = part->geom->box;
  double step = ((box.max[0] - box.min[0]) + (box.max[1] - box.min[1])) / 150.0;
  if (step > tool->radius / 7.0) step /= 3.0;
  double outline = 0.0, silhouette = 0.0;
  int64_t loops = 0;
  for (auto _ : state) {
    TraceListNode_t* out = nullptr;
    std::clock_t start = std::clock();
    const ErrorKind rc = Path3AxisPartOutline(part->geom->metric, kParallelTol, step, nullptr, part->geom, &out);
    outline += ParallelCpuSeconds(start);
    if (rc != ERR_OK) state.SkipWithError("the outline failed");
    loops = TraceListCount(out);
    TraceFreeList(&out);
    start = std::clock();
    if (SilhouetteBoundary(kParallelTol, part->geom, step, &out) != ERR_OK) std::abort();
    silhouette += ParallelCpuSeconds(start);
    TraceFreeList(&out);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["outline_ms"] = 1e3 * outline / runs;
  state.counters["silhouette_ms"] = 1e3 * silhouette / runs;
  state.counters["ratio"] = silhouette > 0 ? outline / silhouette : 0.0;
  state.counters["loops"] = static_cast<double>(loops);
}

// Triangles and shape: the generated part and the hemisphere, at 100,000 and
// 1,000,000 triangles.
void PocketBenchParts(benchmark::internal::Benchmark* b) {
  for (int64_t shape : {0, 1})
    for (int64_t triangles : {100000, 1000000}) b->Args({triangles, shape});
}
BENCHMARK(BM_OffsetPocket)->Apply(PocketBenchParts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Pocket)->Apply(PocketBenchParts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PartOutline)->Apply(PocketBenchParts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
