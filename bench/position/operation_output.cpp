// Cost of finishing an operation: PathOutputOperation over a raster document
// of 500 passes of 100 mm along X over the generated parts
// (generated_part.h) of 100,000 and 1,000,000 triangles, ball 6 mm, inside
// and outside tolerance 0.01, projected links, each pass written as its two
// ends (the linking does not read the pass moves) with a placeholder link
// from every pass to the next, from the far end back to the start. The
// set-up is made outside the timing. Goal: under 2 s for the
// 100,000-triangle part on one core; reported: seconds and milliseconds per
// link.
#include <benchmark/benchmark.h>

#include <chrono>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/generated_part.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "tools/mtool.h"

namespace {

constexpr int kPasses = 500;
constexpr double kPassLength = 100.0;
constexpr double kTolerance = 0.01;

MTool_t* Ball() {
  MTool_t* t = nullptr;
  MToolCreate(u"Bench", 1, 6.0, 3.0, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &t);
  return t;
}

ClsDocument_t* RasterDocument() {
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  ClsAddCommand(u"MOTION", u"START", doc);
  for (int k = 0; k < kPasses; ++k) {
    const double y = (k + 0.5) * kPassLength / kPasses;
    const Vec3_t a{0.0, y, 10.0}, b{kPassLength, y, 10.0};
    if (k > 0) {
      const Vec3_t up{kPassLength, y - kPassLength / kPasses, 20.0}, over{0.0, y, 20.0};
      ClsAddMoveKindMarker(CLS_MOVE_RETRACT, doc);
      ClsAddGoto(&up, &TOOL_AXIS, doc);
      ClsAddMoveKindMarker(CLS_MOVE_ENGAGE, doc);
      ClsAddGoto(&over, &TOOL_AXIS, doc);
    }
    ClsAddMarker(CLS_MK_CUT, doc);
    ClsAddGoto(&a, &TOOL_AXIS, doc);
    ClsAddGoto(&b, &TOOL_AXIS, doc);
  }
  return doc;
}

void BM_OperationOutput(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  ProjSetup_t* setup = nullptr;
  if (ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTolerance, kTolerance, 0.0, Ball(), part->geom, &setup) != ERR_OK) {
    state.SkipWithError("no set-up");
    return;
  }
  MopEngageRetract_t er{};
  er.engageType = er.retractType = 2;
  er.engageLength = er.retractLength = 3;
  er.engageAngle = er.retractAngle = 20;
  MopClearance_t clearance{};
  clearance.projectedLinks = 1;
  double seconds = 0;
  ErrorKind rc = ERR_OK;
  for (auto _ : state) {
    state.PauseTiming();
    ClsDocument_t* doc = RasterDocument();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    rc = PathOutputOperation(nullptr, setup, &er, &clearance, 30.0, doc);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    ClsDestroy(&doc);
    state.ResumeTiming();
  }
  ProjSetupFree(&setup);
  if (rc != ERR_OK) state.SkipWithError("the operation output failed");
  state.counters["total_s"] = seconds;
  state.counters["ms_per_link"] = 1e3 * seconds / (kPasses - 1);
}

BENCHMARK(BM_OperationOutput)->Arg(100000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
