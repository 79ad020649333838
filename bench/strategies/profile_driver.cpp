// The profile driver from curves over N glyph-like contours (about 60
// segments each, half of them arcs) at three levels with two passes per
// contour, beside, in the same run, the bare TraceOffsetTrace calls that make
// the same offsets (each contour at each pass distance, once per level: the
// floor the driver's passes are built on) and Clipper's offsets of the same
// contours flattened at the same tolerance. Counters: "ratio_to_offset" =
// driver / bare offsets (goal at most 2), "ratio_to_clipper" (reported, no
// goal), "us_per_contour" for the growth with N, and what the driver wrote:
// "records", "cut_length" and "rapid_length" (arcs taken by their chords).
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cmath>
#include <cstring>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "strategies/Path2Axis.h"
#include "tests/support/clipper_flat.h"
#include "tests/support/cls_lengths.h"
#include "tests/support/glyph_contours.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/mtool.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/trace.h"

namespace {

constexpr double kDriverScale = 1e6;
constexpr double kDriverTol = 0.01;
constexpr double kDriverToolDiameter = 1.0;
constexpr double kDriverAllowance = 0.1;
constexpr double kDriverStep = 0.3;
constexpr int kDriverPasses = 2;
constexpr int kDriverLevels = 3;
// Glyphs this far apart keep their passes apart.
constexpr double kDriverSpacing = 12.0;

struct DriverJob {
  TraceListNode_t* contours = nullptr;
  std::vector<ClipperLib::Path> paths;
  MTool_t* tool = nullptr;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  explicit DriverJob(int n) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (int k = 0; k < n; ++k) {
      Trace_t* g = testsupport::GlyphTrace(k, kDriverSpacing * (k % side), kDriverSpacing * (k / side));
      paths.push_back(testsupport::ClipperFlatPath(g, kDriverTol, kDriverScale));
      TraceListAppend(g, &contours);
    }
    MToolCreate(u"Mill", 1, kDriverToolDiameter, 0, 10, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool);
    global.intol = kDriverTol;
    global.outol = kDriverTol;
    global.stock = kDriverAllowance;
    global.orderingSwitch = 1;
    global.stepDownDist = 1.0;
    global.roughDepth = kDriverLevels * 1.0;
    const double width = kDriverStep * (kDriverPasses - 1);
    std::memcpy(reinterpret_cast<uint8_t*>(&global) + 120, &width, sizeof(double));
    std::memcpy(reinterpret_cast<uint8_t*>(&global) + 128, &width, sizeof(double));
    clearance.mode = 3;
    clearance.absoluteZ = 5.0;
  }
  ~DriverJob() {
    TraceFreeList(&contours);
    MToolFree(&tool);
  }
  DriverJob(const DriverJob&) = delete;
  DriverJob& operator=(const DriverJob&) = delete;
};

// The driver's run into a fresh document; what it wrote.
testsupport::ClsWritten RunDriver(DriverJob& job) {
  testsupport::ClsWritten out;
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  ClsAddCommand(u"MOTION", u"START", doc);
  ProjSetup_t* setup = nullptr;
  const ErrorKind rc = Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, job.tool, &job.global, &job.engage,
                                        &job.clearance, &setup, job.contours, nullptr, doc);
  if (rc == ERR_OK) out = testsupport::ClsWrittenOf(doc);
  ClsDestroy(&doc);
  return out;
}

int BareOffsets(const DriverJob& job) {
  int made = 0;
  const TraceListNode_t* n = job.contours;
  do {
    for (int level = 0; level < kDriverLevels; ++level) {
      for (int k = 0; k < kDriverPasses; ++k) {
        TraceListNode_t* out = nullptr;
        TraceOffsetTrace(0, kDriverToolDiameter / 2 + kDriverAllowance + k * kDriverStep, kDriverTol / 2, nullptr,
                         n->trace, &out);
        made += out != nullptr ? 1 : 0;
        TraceFreeList(&out);
      }
    }
    n = TraceListNext(n);
  } while (n != job.contours);
  return made;
}

size_t ClipperOffsets(const DriverJob& job) {
  size_t made = 0;
  for (const ClipperLib::Path& p : job.paths) {
    for (int level = 0; level < kDriverLevels; ++level) {
      for (int k = 0; k < kDriverPasses; ++k) {
        ClipperLib::ClipperOffset off(2.0, kDriverTol * kDriverScale);
        off.AddPath(p, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths result;
        off.Execute(result, (kDriverToolDiameter / 2 + kDriverAllowance + k * kDriverStep) * kDriverScale);
        made += result.size();
      }
    }
  }
  return made;
}

void BM_ProfileDriverGlyphs(benchmark::State& state) {
  DriverJob job(static_cast<int>(state.range(0)));
  double ours = 0, floor = 0, clipper = 0;
  testsupport::ClsWritten written;
  for (auto _ : state) {
    const double t0 = testsupport::ThreadCpuSeconds();
    written = RunDriver(job);
    const double t1 = testsupport::ThreadCpuSeconds();
    benchmark::DoNotOptimize(BareOffsets(job));
    const double t2 = testsupport::ThreadCpuSeconds();
    benchmark::DoNotOptimize(ClipperOffsets(job));
    const double t3 = testsupport::ThreadCpuSeconds();
    ours += t1 - t0;
    floor += t2 - t1;
    clipper += t3 - t2;
    state.SetIterationTime(t1 - t0);
  }
  if (written.records == 0) state.SkipWithError("the driver wrote nothing");
  state.counters["records"] = written.records;
  state.counters["cut_length"] = written.cut;
  state.counters["rapid_length"] = written.rapid;
  state.counters["ratio_to_offset"] = floor > 0 ? ours / floor : 0.0;
  state.counters["ratio_to_clipper"] = clipper > 0 ? ours / clipper : 0.0;
  state.counters["us_per_contour"] = 1e6 * ours / static_cast<double>(state.iterations()) / state.range(0);
}
BENCHMARK(BM_ProfileDriverGlyphs)->Arg(10)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
