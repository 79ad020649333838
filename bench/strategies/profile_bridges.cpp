// The feature profile driver over N closed contours cut through at three
// levels, with four flat bridges on each contour's lowest level and, in the
// same run, without bridges: the bridge step must not dominate the driver.
// Two shapes: glyph-like contours (about 60 segments, half arcs) and fine
// toothed stars (a serration of 240 teeth). Counters: "ratio_bridges" = with
// bridges / without (goal at most 1.2), "us_per_contour" of the run with
// bridges for the growth with N, and "tab_moves", the moves the bridges
// raised (0 would mean no bridge was made).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path2AxisProfileBridges.h"
#include "tests/support/glyph_contours.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/toothed_star.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/traceListTransform.h"

namespace {

constexpr double kBridgeBenchTol = 0.01;
constexpr double kBridgeBenchDiameter = 1.0;
constexpr double kBridgeBenchDepth = 3.0;
constexpr double kBridgeBenchTabHeight = 0.5;
constexpr double kBridgeBenchTabLength = 0.5;
// Fine teeth: 240 of them, 0.3 deep, about a star of radius 10.
constexpr int kBridgeBenchTeeth = 240;
constexpr double kBridgeBenchToothDepth = 0.3;

enum BridgeBenchShape { kBridgeBenchGlyphs = 0, kBridgeBenchStars = 1 };

struct BridgeBenchJob {
  TraceListNode_t* regions = nullptr;
  MTool_t* tool = nullptr;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  BridgeBenchJob(int n, int shape) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    // Contours this far apart keep their passes apart.
    const double spacing = shape == kBridgeBenchGlyphs ? 12.0 : 24.0;
    for (int k = 0; k < n; ++k) {
      const double x = spacing * (k % side), y = spacing * (k / side);
      Trace_t* t = nullptr;
      if (shape == kBridgeBenchGlyphs) {
        t = testsupport::GlyphTrace(k, x, y);
      } else {
        t = ToothedStarTrace(kBridgeBenchTeeth, kBridgeBenchToothDepth);
        const Vec3_t to{x, y, 0};
        TraceTranslate(t, &to);
      }
      TraceListAppend(t, &regions);
    }
    MToolCreate(u"Mill", 1, kBridgeBenchDiameter, 0, 10, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool);
    global.intol = kBridgeBenchTol;
    global.outol = kBridgeBenchTol;
    global.orderingSwitch = 1;
    global.stepDownDist = kBridgeBenchDepth / 3;
    global.roughDepth = kBridgeBenchDepth;
    std::memcpy(reinterpret_cast<uint8_t*>(&global) + kMopBridgeHeightAt, &kBridgeBenchTabHeight, sizeof(double));
    std::memcpy(reinterpret_cast<uint8_t*>(&global) + kMopBridgeLengthAt, &kBridgeBenchTabLength, sizeof(double));
    const int32_t count = 4;
    std::memcpy(reinterpret_cast<uint8_t*>(&global) + kMopBridgeCountAt, &count, sizeof count);
    clearance.mode = 3;
    clearance.absoluteZ = 5.0;
  }
  ~BridgeBenchJob() {
    TraceFreeList(&regions);
    MToolFree(&tool);
  }
  BridgeBenchJob(const BridgeBenchJob&) = delete;
  BridgeBenchJob& operator=(const BridgeBenchJob&) = delete;
};

// One run into a fresh document, with flat bridges or none; the moves that
// lie between the lowest level and the bridge top (0 on failure).
int RunBridgeBench(BridgeBenchJob& job, bool bridges) {
  job.global.type35Option = bridges ? kBridgeShapeFlat : 0;
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  ClsAddCommand(u"MOTION", u"START", doc);
  ProjSetup_t* setup = nullptr;
  const ErrorKind rc =
      Path2AxisProfileFeatures(nullptr, 35, nullptr, nullptr, nullptr, nullptr, job.tool, &job.global, &job.engage,
                               &job.clearance, &setup, &job.regions, nullptr, doc);
  int raised = 0;
  if (rc == ERR_OK && doc->records != nullptr) {
    const CLSToolOp_t* r = doc->records;
    do {
      if (ClsIsLinearType(r->type) != 0) {
        const double z = ClsMovePoint(r)->z;
        if (z > -kBridgeBenchDepth + 1e-6 && z < -kBridgeBenchDepth + kBridgeBenchTabHeight + 1e-6) ++raised;
      }
      r = ClsNext(r);
    } while (r != doc->records);
  }
  ClsDestroy(&doc);
  return rc == ERR_OK ? raised : -1;
}

void BM_ProfileFeaturesBridges(benchmark::State& state) {
  BridgeBenchJob job(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  double with = 0, without = 0;
  // A first run without bridges warms the caches and the allocator; then
  // the two runs take turns at going first.
  int plain = RunBridgeBench(job, false), raised = 0;
  bool bridgesFirst = true;
  for (auto _ : state) {
    double spent[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const bool bridges = (k == 0) == bridgesFirst;
      const double t0 = testsupport::ThreadCpuSeconds();
      (bridges ? raised : plain) = RunBridgeBench(job, bridges);
      spent[bridges ? 1 : 0] = testsupport::ThreadCpuSeconds() - t0;
    }
    bridgesFirst = !bridgesFirst;
    without += spent[0];
    with += spent[1];
    state.SetIterationTime(spent[1]);
  }
  if (raised <= 0 || plain < 0) state.SkipWithError("the driver failed or made no bridge");
  state.counters["tab_moves"] = raised;
  state.counters["ratio_bridges"] = without > 0 ? with / without : 0.0;
  state.counters["us_per_contour"] = 1e6 * with / static_cast<double>(state.iterations()) / state.range(0);
}
BENCHMARK(BM_ProfileFeaturesBridges)
    ->ArgNames({"contours", "shape"})
    ->Args({50, kBridgeBenchGlyphs})
    ->Args({200, kBridgeBenchGlyphs})
    ->Args({50, kBridgeBenchStars})
    ->Args({200, kBridgeBenchStars})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
