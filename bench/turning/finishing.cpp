// The finishing pass beside the landed offset calls it makes, and Clipper
// beside it, on a shaft outline of about 500 segments
// (shoulders rising through a fillet arc, flats, chamfers down: a third of
// the segments arcs, or none in the plain shape) in a stock rectangle; every
// side timed in thread CPU time in the same iteration:
// - TurnProfilePass of the region (stock minus part) beside the
//   TraceOffsetOpenOneSide calls it makes, timed alone on the same traces:
//   one call per run of consecutive part-side stretches, joined as the pass
//   joins them ("ratio", goal at most 1.5); the pass beside the calls it
//   would make on every part-side stretch alone, as it does where it cannot
//   take whole runs, reported ("ratio_per_stretch"); the pass's own time
//   per call ("pass_ms"); Clipper's round-join offset of the part by R
//   followed by its intersection with the region reported ("vs_Clipper");
#include "finish_offsets.h"

#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cmath>
#include <vector>

#include "base/array.h"
#include "tests/support/shoulder_shaft.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"
#include "turning/TurnFinish.h"
#include "turning/TurnNest.h"
#include "turning/TurnRegions.h"

namespace {

constexpr double kScale = 1e6;
constexpr double kTol = 0.01;
constexpr double kNose = 0.8;

double Now() { return testsupport::ThreadCpuSeconds(); }

// About `segments` segments from the face at radius 20 to the axis.
Trace_t* FilletedShaft(int segments, bool arcs) {
  Trace_t* t = ShoulderShaft((segments - 1) / 3, arcs, 20.0, 0.0);
  ShoulderVertex(t, TraceLastVertex(t)->x, 0.0);
  return t;
}

ClipperLib::Path Flat(const Trace_t* t, bool closed) {
  Array_t* pts = nullptr;
  TracePolylinePoints(kTol, t, &pts);
  ClipperLib::Path path;
  const int n = ArrayCount(pts) - (closed ? 1 : 0);
  for (int i = 0; i < n; ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    path.push_back(ClipperLib::IntPoint(std::llround(p.x * kScale), std::llround(p.y * kScale)));
  }
  ArrayFree(pts);
  return path;
}

TTool_t* Diamond() {
  TToolValues_t v{u"Diamond", kNose, 12.7, 4.76, 0, 0, 0, 0, 0, 0, 80, 0, 0, 0, 0, TOOL_DIAMOND};
  TTool_t* tool = nullptr;
  TToolCreate(&v, &tool);
  return tool;
}

// The shaft's region in its stock, and a node over it.
struct Job {
  TraceOwner part, stock;
  TraceListOwner regions;
  TraceNestNode_t* node = nullptr;
  TTool_t* tool = Diamond();
  Vec3_t start{}, end{};
  Job(int segments, bool arcs) {
    part.trace = FilletedShaft(segments, arcs);
    Box_t box;
    TraceBox(part.trace, &box);
    const double top = box.max[1] + 3.0;
    start = {-4.5, top - 2.0, 0};
    end = {box.max[0] + 4.5, top - 2.0, 0};
    TraceCreate(&stock.trace);
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {-4, 0}, {box.max[0] + 4, 0}, {box.max[0] + 4, top}, {-4, top}, {-4, 0}}) {
      ShoulderVertex(stock.trace, x, y);
    }
    TurnMachiningRegions(stock.trace, part.trace, &regions.list);
  }
  ~Job() {
    TraceNestFree(&node);
    TToolFree(&tool);
  }
  // A fresh node over the region, without a pass.
  void Reset() {
    TraceNestFree(&node);
    if (regions.list == nullptr) return;
    TraceListNode_t* one = nullptr;
    TraceListAppend(regions.list->trace, &one);
    TraceNestFromList(one, &node);
    one->trace = nullptr;
    TraceFreeList(&one);
  }
};

void BM_TurnProfilePass(benchmark::State& state) {
  Job job(static_cast<int>(state.range(0)), state.range(1) != 0);
  job.Reset();
  if (job.regions.list == nullptr || TurnProfilePass(0, kTol, 0.0, &job.start, &job.end, job.tool, job.node) != 0) {
    state.SkipWithError("no pass");
    return;
  }
  // The traces the pass offsets: the region made clockwise by the call
  // above, its part-side runs; and its part-side stretches one by one.
  bench_turning::FinishOffsetInputs inputs;
  if (!inputs.Build(0, job.regions.list->trace)) {
    state.SkipWithError("no runs");
    return;
  }
  const ClipperLib::Path partPath = Flat(job.part.trace, false);
  ClipperLib::Path closedPart = partPath;
  closedPart.push_back(ClipperLib::IntPoint(0, 0));
  const ClipperLib::Path regionPath = Flat(job.regions.list->trace, true);
  double spent[4] = {};
  for (auto _ : state) {
    job.Reset();
    double t0 = Now();
    TurnProfilePass(0, kTol, 0.0, &job.start, &job.end, job.tool, job.node);
    double t1 = Now();
    spent[0] += t1 - t0;
    bench_turning::OffsetEachRight(inputs.runs, kNose, kTol);
    t0 = Now();
    spent[1] += t0 - t1;
    bench_turning::OffsetEachRight(inputs.stretches, kNose, kTol);
    t1 = Now();
    spent[3] += t1 - t0;
    t0 = t1;
    ClipperLib::ClipperOffset co(2.0, kTol * kScale);
    co.AddPath(closedPart, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths grown;
    co.Execute(grown, kNose * kScale);
    ClipperLib::Clipper c;
    c.AddPaths(grown, ClipperLib::ptSubject, true);
    c.AddPath(regionPath, ClipperLib::ptClip, true);
    ClipperLib::Paths common;
    c.Execute(ClipperLib::ctIntersection, common, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    benchmark::DoNotOptimize(common.size());
    spent[2] += Now() - t0;
  }
  state.counters["pass_ms"] = 1e3 * spent[0] / static_cast<double>(state.iterations());
  state.counters["runs"] = static_cast<double>(inputs.runs.size());
  state.counters["stretches"] = static_cast<double>(inputs.stretches.size());
  state.counters["ratio"] = spent[0] / spent[1];
  state.counters["ratio_per_stretch"] = spent[0] / spent[3];
  state.counters["vs_Clipper"] = spent[0] / spent[2];
}
BENCHMARK(BM_TurnProfilePass)->Args({500, 1})->Args({500, 0})->ArgNames({"segments", "arcs"})->Unit(
    benchmark::kMillisecond);

// The finishing pass of the shaft offset level by level by 1 mm as a nest,
// beside the same offset calls of the landed entry point timed alone on the
// passes the nest offsets ("ratio", goal at most 1.3); Clipper's successive
// round-join offsets of the flattened part, as many, reported
// ("vs_Clipper"), each level the part offset by its distance.
void BM_TurnOffsetNest(benchmark::State& state) {
  const int kLevels = static_cast<int>(state.range(2));
  constexpr double kStep = 1.0;
  Job job(static_cast<int>(state.range(0)), state.range(1) != 0);
  job.Reset();
  if (job.regions.list == nullptr || TurnProfilePass(0, kTol, 0.0, &job.start, &job.end, job.tool, job.node) != 0) {
    state.SkipWithError("no pass");
    return;
  }
  const Trace_t* pass = job.node->traceList->trace;
  // A root over a copy of the pass, its nest built anew each time.
  auto fresh = [&]() {
    TraceListNode_t* one = nullptr;
    Trace_t* copy = nullptr;
    TraceCopy(pass, &copy);
    TraceListAppend(copy, &one);
    TraceNestNode_t* root = nullptr;
    TraceNestFromList(one, &root);
    one->trace = nullptr;
    TraceFreeList(&one);
    return root;
  };
  // The passes the nest offsets, in the order it offsets them, and the
  // side it offsets each to (the pass runs towards +x: outside).
  std::vector<Trace_t*> offsetInputs;
  TraceNestNode_t* built = fresh();
  if (TurnOffsetNest(0, kTol, kStep, 0, kLevels + 1, nullptr, built) != 0) {
    TraceNestFreeWithTraces(&built);
    state.SkipWithError("no nest");
    return;
  }
  std::vector<const TraceNestNode_t*> walk{built};
  while (!walk.empty()) {
    const TraceNestNode_t* n = walk.back();
    walk.pop_back();
    if (n->children != nullptr) {
      Trace_t* copy = nullptr;
      TraceCopy(n->boundary, &copy);
      offsetInputs.push_back(copy);
      const TraceNestNode_t* c = n->children;
      do {
        walk.push_back(c);
        c = TraceNestNext(c);
      } while (c != n->children);
    }
  }
  TraceNestFreeWithTraces(&built);
  ClipperLib::Path closedPart = Flat(job.part.trace, false);
  closedPart.push_back(ClipperLib::IntPoint(0, 0));
  double spent[3] = {};
  for (auto _ : state) {
    TraceNestNode_t* root = fresh();
    double t0 = Now();
    TurnOffsetNest(0, kTol, kStep, 0, kLevels + 1, nullptr, root);
    double t1 = Now();
    spent[0] += t1 - t0;
    TraceNestFreeWithTraces(&root);
    t1 = Now();
    for (const Trace_t* in : offsetInputs) {
      TraceListNode_t* out = nullptr;
      const int32_t flag = TraceIsClosedXY(in) != 0 ? 0 : TraceLastVertex(in)->x > TraceFirstVertex(in)->x ? 1 : 0;
      TraceOffsetTrace(flag, kStep, kTol, &kTol, in, &out);
      TraceFreeList(&out);
    }
    t0 = Now();
    spent[1] += t0 - t1;
    // Level k is the part offset by k steps: the offset of the level before
    // by one step, without rounding the rounds of every level before again
    // (offsetting Clipper's own output level by level multiplies its
    // vertices: ten levels of a 20-segment shaft took seconds).
    size_t vertices = 0;
    for (int k = 1; k <= kLevels; ++k) {
      ClipperLib::ClipperOffset co(2.0, kTol * kScale);
      co.AddPath(closedPart, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      ClipperLib::Paths grown;
      co.Execute(grown, k * kStep * kScale);
      for (const ClipperLib::Path& g : grown) vertices += g.size();
    }
    benchmark::DoNotOptimize(vertices);
    spent[2] += Now() - t0;
  }
  for (Trace_t*& t : offsetInputs) RingDestroy(&t);
  state.counters["offsets"] = static_cast<double>(offsetInputs.size());
  state.counters["ratio"] = spent[0] / spent[1];
  state.counters["vs_Clipper"] = spent[0] / spent[2];
}
BENCHMARK(BM_TurnOffsetNest)
    ->Args({20, 1, 6})
    ->Args({50, 1, 6})
    ->Args({100, 1, 6})
    ->Args({100, 0, 6})
    ->Args({20, 1, 30})
    ->Args({100, 1, 30})
    ->Args({100, 0, 30})
    ->Args({500, 1, 30})
    ->ArgNames({"segments", "arcs", "levels"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
