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
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

constexpr double kFrbScale = 1e6;
constexpr double kFrbTolerance = 0.01;
constexpr double kFrbPrevRadius = 3.0;
constexpr double kFrbNewRadius = 1.0;

Trace_t* FrbPolygon(const std::vector<std::vector<double>>& pts) {
  Trace_t* t = nullptr;
  for (const auto& p : pts) {
    const Vec3_t v{p[0], p[1], 0.0};
    TraceAddPoint(&v, &t);
  }
  const Vec3_t v{pts[0][0], pts[0][1], 0.0};
  TraceAddPoint(&v, &t);
  return t;
}

ClipperLib::Path FrbPathOf(const Trace_t* t) {
  Trace_t* flat = nullptr;
  TraceToPolyline(kFrbTolerance, t, &flat);
  ClipperLib::Path path;
  for (RingNode_t* node = flat->nodes; RingNodeNext(node) != flat->nodes; node = RingNodeNext(node)) {
    const TraceVertex_t* v = TraceNodeVertex(node);
    path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v->x * kFrbScale)),
                                        static_cast<ClipperLib::cInt>(std::llround(v->y * kFrbScale))));
  }
  RingDestroy(&flat);
  return path;
}

MTool_t* FrbMill(double radius) {
  MTool_t* tool = nullptr;
  MToolCreate(u"bench", 1, 2 * radius, 0, 20, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool);
  return tool;
}

// The L-pocket of size s with ten square islands along its legs, as a
// region list (outline counter-clockwise, islands clockwise), as a nest and
// as Clipper paths.
struct FrbPocket {
  TraceListNode_t* traces = nullptr;
  TraceNestNode_t* ring = nullptr;
  ClipperLib::Paths paths;
  explicit FrbPocket(double s) {
    const double w = s / 3;
    Trace_t* b = FrbPolygon({{0, 0}, {s, 0}, {s, w}, {w, w}, {w, s}, {0, s}});
    TraceListAppend(b, &traces);
    paths.push_back(FrbPathOf(b));
    const double a = w / 8;
    for (int k = 0; k < 10; ++k) {
      const double c = w + (s - w - a) * (k / 2) / 5.0 + a;
      const double x = k % 2 == 0 ? c : w / 2, y = k % 2 == 0 ? w / 2 : c;
      Trace_t* i = FrbPolygon({{x - a, y - a}, {x - a, y + a}, {x + a, y + a}, {x + a, y - a}});
      TraceListAppend(i, &traces);
      paths.push_back(FrbPathOf(i));
    }
  }
  void Nest() {
    TraceNestFromList(traces, &ring);
    TraceNestBuild(&ring);
    TraceNestOrient(ring);
  }
  ~FrbPocket() {
    TraceNestFree(&ring);
    TraceFreeList(&traces);
  }
};

ClipperLib::Paths FrbOpening(const ClipperLib::Paths& region, double radius) {
  ClipperLib::ClipperOffset in(2.0, kFrbTolerance * kFrbScale), out(2.0, kFrbTolerance * kFrbScale);
  ClipperLib::Paths shrunk, opened;
  in.AddPaths(region, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  in.Execute(shrunk, -radius * kFrbScale);
  out.AddPaths(shrunk, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  out.Execute(opened, radius * kFrbScale);
  return opened;
}

size_t FrbClipperRest(const ClipperLib::Paths& region) {
  ClipperLib::Clipper diff;
  diff.AddPaths(FrbOpening(region, kFrbNewRadius), ClipperLib::ptSubject, true);
  diff.AddPaths(FrbOpening(region, kFrbPrevRadius), ClipperLib::ptClip, true);
  ClipperLib::Paths rest;
  diff.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return rest.size();
}

double FrbSeconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// state.range(0): the pocket's size over the previous tool's radius.
void BM_Path2AxisReMachining(benchmark::State& state) {
  MTool_t* prev = FrbMill(kFrbPrevRadius);
  MTool_t* tool = FrbMill(kFrbNewRadius);
  const double quarter = kFrbTolerance / 4;
  double driver = 0.0, rest = 0.0, clipper = 0.0;
  int records = 0, contours = 0;
  for (auto _ : state) {
    FrbPocket pocket(static_cast<double>(state.range(0)) * kFrbPrevRadius);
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
    FrbClipperRest(pocket.paths);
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
  MTool_t* tool = FrbMill(5.0);
  double driver = 0.0, facing = 0.0, writing = 0.0;
  int records = 0;
  for (auto _ : state) {
    TraceListNode_t* regions = nullptr;
    TraceListAppend(FrbPolygon({{0, 0}, {side, 0}, {side, side}, {0, side}}), &regions);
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
