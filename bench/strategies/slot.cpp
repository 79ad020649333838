// Cost of slot machining along a wavy slot whose outline has n segments
// (its two sides along a sine centre line, square ends), beside
// Boost.Polygon's bare construct_voronoi of the same segment sites on the
// kit's grid, measured in the same run (processor time of the thread): the centre-curve step alone
// (TaSlotCentreCurve: sites, diagram, axis, pieces, inscribed circle, side
// tests, joining), the whole driver with one level of single centre passes
// (slot as wide as the tool), and the driver at three levels of wave fronts
// (slot wider than the tool), whose ratio grows with the passes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <boost/polygon/point_data.hpp>
#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "strategies/Path2AxisSlot.h"
#include "strategies/TASlot.h"
#include "tests/support/boost_voronoi_grid.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/trace.h"

namespace {

constexpr double kSlotBenchTol = 1e-3;
constexpr double kSlotBenchStep = 0.05;  // along X between outline corners

// The corners of the outline: the left side along the sine centre line,
// then the right side back, each n / 2 corners; the ends are the two
// segments across.
std::vector<Vec3_t> WavySlot(int n, double halfWidth) {
  const int m = n / 2;
  std::vector<Vec3_t> left, right;
  for (int i = 0; i < m; ++i) {
    const double x = kSlotBenchStep * i, y = 20.0 * std::sin(x / 30.0);
    const double dy = 20.0 / 30.0 * std::cos(x / 30.0), len = std::hypot(1.0, dy);
    const double nx = -dy / len, ny = 1.0 / len;
    left.push_back({x + halfWidth * nx, y + halfWidth * ny, 0});
    right.push_back({x - halfWidth * nx, y - halfWidth * ny, 0});
  }
  std::vector<Vec3_t> c(right.begin(), right.end());
  c.insert(c.end(), left.rbegin(), left.rend());
  return c;
}

Trace_t* Outline(const std::vector<Vec3_t>& corners) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (size_t i = 0; i <= corners.size(); ++i) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, corners[i % corners.size()]);
    TraceAddVertex(t, &v);
  }
  return t;
}

double CentreSeconds(const Trace_t* outline, double* halfWidth) {
  const double start = testsupport::ThreadCpuSeconds();
  Trace_t* centre = nullptr;
  if (TaSlotCentreCurve(kSlotBenchTol, outline, &centre, halfWidth) != ERR_OK) *halfWidth = -1.0;
  RingDestroy(&centre);
  return testsupport::ThreadCpuSeconds() - start;
}

// The driver over the outline with a 10 mm mill at the levels; the number
// of records written (0 on failure).
double DriverSeconds(const Trace_t* outline, int levels, int* records) {
  TraceListNode_t* curves = nullptr;
  Trace_t* copy = nullptr;
  TraceCopy(outline, &copy);
  TraceListAppend(copy, &curves);
  MTool_t* mill = nullptr;
  MToolCreate(u"Mill", 1, 10.0, 0, 20, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &mill);
  Tool_t* tool = nullptr;
  ToolCreate(TOOL_FAMILY_MILL, mill, 0, 0, &tool);
  MopGlobalParams_t global{};
  global.intol = kSlotBenchTol;
  global.outol = kSlotBenchTol;
  global.stepType = 2;
  global.stepPercentDia = 30.0;
  global.stepDownDist = 2.0;
  global.roughDepth = 2.0 * levels;
  global.cutType = 1;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 20.0;
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  ClsAddCommand(u"MOTION", u"START", doc);
  const double start = testsupport::ThreadCpuSeconds();
  const ErrorKind rc = Path2AxisSlot(nullptr, nullptr, nullptr, nullptr, tool, &global, &engage, &clearance, nullptr,
                                     curves, nullptr, doc);
  const double seconds = testsupport::ThreadCpuSeconds() - start;
  *records = rc == ERR_OK ? 0 : rc;
  if (rc == ERR_OK && doc->records != nullptr) {
    const CLSToolOp_t* r = doc->records;
    do {
      ++*records;
      r = ClsNext(r);
    } while (r != doc->records);
  }
  ClsDestroy(&doc);
  ToolFree(&tool);
  TraceFreeList(&curves);
  return seconds;
}

// range(0): outline segments; range(1): 0 the centre-curve step, 1 the
// driver at one level of single passes, 2 the driver at three levels of
// wave fronts (a 16-wide slot).
void BM_SlotAlongWavyOutline(benchmark::State& state) {
  const int what = static_cast<int>(state.range(1));
  const double halfWidth = what == 2 ? 8.0 : 5.0;
  const std::vector<Vec3_t> corners = WavySlot(static_cast<int>(state.range(0)), halfWidth);
  Trace_t* outline = Outline(corners);
  const std::vector<boost::polygon::segment_data<int>> sites = BoostVoronoiGridSegments(corners);
  size_t vertices = 0;
  double ours = 0.0, boost = 0.0, half = 0.0;
  int records = 0;
  for (auto _ : state) {
    const double o = what == 0 ? CentreSeconds(outline, &half) : DriverSeconds(outline, what == 2 ? 3 : 1, &records);
    ours += o;
    boost += BoostVoronoiCpuSeconds(sites, &vertices);
    state.SetIterationTime(o);
  }
  if (what == 0 && std::fabs(half - halfWidth) > 10 * kSlotBenchTol) state.SkipWithError("wrong half width");
  if (what != 0 && records <= 0) state.SkipWithError("the driver failed or wrote nothing");
  state.counters["records"] = records;
  state.counters["boost_ms"] = 1e3 * boost / static_cast<double>(state.iterations());
  state.counters["ratio_to_boost"] = boost > 0.0 ? ours / boost : 0.0;
  RingDestroy(&outline);
}
BENCHMARK(BM_SlotAlongWavyOutline)
    ->Args({2000, 0})
    ->Args({10000, 0})
    ->Args({2000, 1})
    ->Args({10000, 1})
    // Wave fronts along 10,000 segments run for minutes: the passes, not
    // the diagram, grow.
    ->Args({2000, 2})
    ->ArgNames({"segments", "what"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
