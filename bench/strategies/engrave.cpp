// The engraving driver over N curves (10 to 500) at three levels with the
// link check off, beside, in the same run, a bare loop of ClsAddGoto that
// writes as many records into a CL document (the output floor). Two shapes:
// closed glyph outlines (about 60 segments, half of them arcs) and open
// zig-zag strokes of 40 lines. Counters: "ratio_to_output" = driver / bare
// loop (goal at most 5), "records", "records_per_s" and "us_per_curve" for
// the growth with N.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "position/PathOutput.h"
#include "strategies/Path2Axis.h"
#include "tests/support/glyph_contours.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/trace.h"

namespace {

constexpr double kEngraveTol = 0.01;
constexpr int kEngraveLevels = 3;
constexpr double kEngraveSpacing = 12.0;
constexpr int kStrokeLines = 40;

// An open zig-zag stroke of kStrokeLines lines about (cx, cy).
Trace_t* Stroke(int seed, double cx, double cy) {
  Trace_t* t = nullptr;
  if (TraceCreate(&t) != ERR_OK) return nullptr;
  for (int i = 0; i <= kStrokeLines; ++i) {
    TraceVertex_t v{};
    v.x = cx - 4.0 + 8.0 * i / kStrokeLines;
    v.y = cy + ((i + seed) % 2 == 0 ? 1.0 : -1.0) * (1.0 + 0.5 * std::sin(0.7 * i + seed));
    TraceAddVertex(t, &v);
  }
  return t;
}

struct EngraveBenchJob {
  TraceListNode_t* curves = nullptr;
  Tool_t* tool = nullptr;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  EngraveBenchJob(int n, int shape) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (int k = 0; k < n; ++k) {
      const double x = kEngraveSpacing * (k % side), y = kEngraveSpacing * (k / side);
      TraceListAppend(shape == 0 ? testsupport::GlyphTrace(k, x, y) : Stroke(k, x, y), &curves);
    }
    MTool_t* mill = nullptr;
    MToolCreate(u"Mill", 1, 0.5, 0, 5, 40, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &mill);
    ToolCreate(TOOL_FAMILY_MILL, mill, 0, 0, &tool);
    global.intol = kEngraveTol;
    global.outol = kEngraveTol;
    global.cutType = 0;
    global.stepDownDist = 0.2;
    global.roughDepth = 0.2 * kEngraveLevels;
    clearance.mode = 3;
    clearance.absoluteZ = 5.0;
    clearance.relinkFlag = 0;
  }
  ~EngraveBenchJob() {
    TraceFreeList(&curves);
    ToolFree(&tool);
  }
  EngraveBenchJob(const EngraveBenchJob&) = delete;
  EngraveBenchJob& operator=(const EngraveBenchJob&) = delete;
};

int CountRecords(const ClsDocument_t* doc) {
  int n = 0;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return 0;
  do {
    ++n;
    r = ClsNext(r);
  } while (r != doc->records);
  return n;
}

int RunEngrave(EngraveBenchJob& job) {
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  ClsAddCommand(u"MOTION", u"START", doc);
  const ErrorKind rc = Path2AxisEngrave(nullptr, nullptr, nullptr, nullptr, job.tool, &job.global, &job.engage,
                                        &job.clearance, job.curves, nullptr, doc);
  const int records = rc == ERR_OK ? CountRecords(doc) : 0;
  ClsDestroy(&doc);
  return records;
}

// The output floor: as many GOTO records written into a new document.
int BareGotos(int records) {
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  for (int i = 0; i < records; ++i) {
    const Vec3_t p{0.001 * i, 0.0, 0.0};
    ClsAddGoto(&p, &TOOL_AXIS, doc);
  }
  const int written = CountRecords(doc);
  ClsDestroy(&doc);
  return written;
}

void BM_EngraveCurves(benchmark::State& state) {
  EngraveBenchJob job(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  double ours = 0, floor = 0;
  int records = 0;
  for (auto _ : state) {
    const double t0 = testsupport::ThreadCpuSeconds();
    records = RunEngrave(job);
    const double t1 = testsupport::ThreadCpuSeconds();
    benchmark::DoNotOptimize(BareGotos(records));
    const double t2 = testsupport::ThreadCpuSeconds();
    ours += t1 - t0;
    floor += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  if (records == 0) state.SkipWithError("the driver wrote nothing");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["records"] = records;
  state.counters["ratio_to_output"] = floor > 0 ? ours / floor : 0.0;
  state.counters["records_per_s"] = ours > 0 ? records * iterations / ours : 0.0;
  state.counters["us_per_curve"] = 1e6 * ours / iterations / static_cast<double>(state.range(0));
}
BENCHMARK(BM_EngraveCurves)
    ->ArgsProduct({{10, 100, 500}, {0, 1}})
    ->ArgNames({"curves", "shape"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
