// The contour finishing drivers on the parts of the parallel finishing
// benchmarks (the generated part of the positioning benchmarks and the
// hemisphere of radius 40 on a 100 x 100 plate), a ball of 6 mm, tolerances
// 0.01, a stepover of 0.1 (about 1,000 passes over the whole part):
// - BM_ContourFinishHalf: Contour Finish in a region covering the half
//   x < 50 of the part, over Path3AxisParallelPasses clipped to the same
//   half (its region nest), on one thread and with the engine's threads,
//   timed in the same run (finishOverParallel, finishOverParallelThreads);
// - BM_ContourHill: Contour Hill (both slope classes, limit 45 degrees) and
//   the split of its time: the slope areas of the two classes searched
//   alone (areasShare), the rest being patterns, projection and output.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/box.h"
#include "base/ring.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisContour.h"
#include "strategies/TAOScan.h"
#include "strategies/internal/ParallelTimes.h"
#include "surface/Geom.h"
#include "tests/support/generated_part.h"
#include "tests/support/parallel_bench_parts.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kContourSpacing = 0.5;

struct ContourDoc {
  ClsDocument_t* cl = nullptr;
  ContourDoc() {
    ClsCreate(&cl);
    ClsAddCommand(u"MOTION", u"START", cl);
  }
  ~ContourDoc() { ClsDestroy(&cl); }
  int64_t Points() const {
    int64_t n = 0;
    const CLSToolOp_t* r = cl->records;
    if (r == nullptr) return 0;
    do {
      if (r->type == CLS_REC_GOTO) ++n;
      r = ClsNext(r);
    } while (r != cl->records);
    return n;
  }
};

// The half x < mid of the part's box, grown by a margin, as a region list.
TraceListNode_t* HalfRegion(const Box_t& box) {
  const double m = 10.0, mid = (box.min[0] + box.max[0]) / 2;
  const Vec3_t p0{box.min[0] - m, box.min[1] - m, 0}, p1{mid, box.min[1] - m, 0}, p2{mid, box.max[1] + m, 0},
      p3{box.min[0] - m, box.max[1] + m, 0};
  TraceListNode_t* list = nullptr;
  int32_t flag = 0;
  TraceListQuadCreate(&p0, &p1, &p2, &p3, &list, &flag);
  return list;
}

void BM_ContourFinishHalf(benchmark::State& state) {
  Part* part = PartOfShape(state.range(0), state.range(1));
  MToolPtr tool = ParallelBall();
  const MopGlobalParams_t g = ParallelGlobals();
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 60.0;
  ProjSetup_t* setup = nullptr;
  ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kParallelTol, kParallelTol, 0.0, tool.get(), part->geom, &setup);
  Box_t box{};
  GeomGetBox(part->geom, &box);
  TraceListNode_t* region = HalfRegion(box);
  TraceNestNode_t* nest = nullptr;
  TraceNestFromList(region, &nest);
  TraceNestBuild(&nest);
  double finish = 0.0, parallelOne = 0.0, parallelThreads = 0.0;
  int64_t finishPoints = 0, parallelPoints = 0;
  for (auto _ : state) {
    {
      ContourDoc doc;
      const auto start = std::chrono::steady_clock::now();
      const ErrorKind rc = Path3AxisContourFinish(nullptr, nullptr, nullptr, setup, &g, &engage, &clearance, region,
                                                  nullptr, nullptr, nullptr, doc.cl);
      finish += ParallelSeconds(start);
      if (rc != ERR_OK) state.SkipWithError("Contour Finish failed");
      finishPoints = doc.Points();
    }
    {
      ContourDoc doc;
      Path3AxisParallelWorkers_t oneThread{1, 0, -1, 0};
      const auto start = std::chrono::steady_clock::now();
      const ErrorKind rc = Path3AxisParallelPassesTimed(nullptr, nullptr, setup, &g, &engage, &clearance, nullptr,
                                                        nest, nullptr, doc.cl, nullptr, &oneThread);
      parallelOne += ParallelSeconds(start);
      if (rc != ERR_OK) state.SkipWithError("the parallel engine failed");
      parallelPoints = doc.Points();
    }
    {
      ContourDoc doc;
      const auto start = std::chrono::steady_clock::now();
      Path3AxisParallelPasses(nullptr, nullptr, setup, &g, &engage, &clearance, nullptr, nest, nullptr, doc.cl);
      parallelThreads += ParallelSeconds(start);
    }
  }
  state.counters["finishSeconds"] = finish / static_cast<double>(state.iterations());
  state.counters["finishOverParallel"] = finish / parallelOne;
  state.counters["finishOverParallelThreads"] = finish / parallelThreads;
  state.counters["finishPoints"] = static_cast<double>(finishPoints);
  state.counters["parallelPoints"] = static_cast<double>(parallelPoints);
  TraceNestFree(&nest);
  TraceFreeList(&region);
  ProjSetupFree(&setup);
}

void BM_ContourHill(benchmark::State& state) {
  Part* part = PartOfShape(state.range(0), state.range(1));
  MToolPtr tool = ParallelBall();
  MopGlobalParams_t g = ParallelGlobals();
  g.hillSlopeLimit = 45.0;
  g.hillAreaChoice = 2;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 60.0;
  ProjSetup_t* setup = nullptr;
  ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kParallelTol, kParallelTol, 0.0, tool.get(), part->geom, &setup);
  Sbuff_t* scan = static_cast<Sbuff_t*>(calloc(1, sizeof(Sbuff_t)));
  double hill = 0.0, areas = 0.0;
  int64_t points = 0;
  for (auto _ : state) {
    {
      ContourDoc doc;
      const auto start = std::chrono::steady_clock::now();
      const ErrorKind rc = Path3AxisContourHill(nullptr, nullptr, kContourSpacing, scan, nullptr, &g, &engage,
                                                &clearance, nullptr, &setup, doc.cl);
      hill += ParallelSeconds(start);
      if (rc != ERR_OK) state.SkipWithError("Contour Hill failed");
      points = doc.Points();
    }
    const auto start = std::chrono::steady_clock::now();
    const Vec3_t direction{1, 0, 0};
    for (int32_t mode : {TAO_SCAN_WALL_ACROSS, TAO_SCAN_WALL_ALONG}) {
      TraceListNode_t* out = nullptr;
      TaoScanRegions(nullptr, mode, 45.0 * 3.141592653589793 / 180.0, -DBL_MAX, DBL_MAX, &direction, nullptr, setup,
                     kContourSpacing, scan, nullptr, &out);
      TraceFreeList(&out);
    }
    areas += ParallelSeconds(start);
  }
  state.counters["hillSeconds"] = hill / static_cast<double>(state.iterations());
  state.counters["areasShare"] = areas / hill;
  state.counters["points"] = static_cast<double>(points);
  SbuffFree(&scan);
  ProjSetupFree(&setup);
}

// Arguments: triangles, shape (0 the generated part, 1 the hemisphere plate).
BENCHMARK(BM_ContourFinishHalf)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_ContourHill)
    ->Args({100000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
