// Roughing lines beside Clipper, every side timed in thread CPU time in the
// same iteration:
// - TurnLinePasses on the outside roughing region of a shaft of fine steps
//   (about 500 segments: shoulders rising and falling, with or without
//   chamfers) at a 0.5 mm step, beside Clipper's open-path intersection of
//   the same lines with the flattened region ("ratio", goal at most 6).
// - The whole roughed and finished shaft job of a profile of about 200
//   segments (shoulders rising through a fillet arc or straight, flats,
//   chamfers down): the roughing offset, the stock region, its lines,
//   merging, the finishing region and pass, without writing ("ratio" against
//   the landed kernel calls under it timed alone: the one-sided offset of
//   the profile by r + allowance, the splitting and chaining of that offset
//   with the grown stock, the region's line pattern and the one-sided
//   offsets the finishing pass makes, one per run of consecutive part-side
//   stretches; goal at most 1.5), the same with the finishing offsets made
//   stretch by stretch instead ("ratio_per_stretch"), the same with the
//   one-sided offset by r of the merge's part region counted too
//   ("ratio_with_merge_offset"), the job's own time per run ("job_ms"), and
//   Clipper doing the same geometric work ("vs_Clipper").
#include "finish_offsets.h"

#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "cls/MopRecord.h"
#include "regions/TAHCutPattern.h"
#include "tests/support/shoulder_shaft.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/TTool.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceCrossings.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"
#include "turning/TurnFinish.h"
#include "turning/TurnOffset.h"
#include "turning/TurnPasses.h"
#include "turning/TurnRegionOffset.h"
#include "turning/TurnRegions.h"
#include "turning/TurnStock.h"

namespace {

constexpr double kRoughScale = 1e6;
constexpr double kRoughTol = 0.01;

double RoughNow() { return testsupport::ThreadCpuSeconds(); }

// The material above a shaft of fine steps in a stock of radius top,
// counter-clockwise: along the part from the face to the chuck end, then
// back over the stock. Each step is a rise and a flat, or with chamfers a
// rise, a chamfer and a flat.
Trace_t* SteppedRegion(int segments, bool chamfers, double* top) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  auto add = [t](double x, double y) {
    TraceVertex_t v{};
    v.x = x;
    v.y = y;
    TraceAddVertex(t, &v);
  };
  const int per = chamfers ? 3 : 2;
  const int steps = std::max(1, (segments - 3) / per);
  std::vector<std::pair<double, double>> part;  // from the face towards the chuck
  double x = 0, y = 10;
  part.push_back({x, y});
  for (int i = 0; i < steps; ++i) {
    const double rise = (i % 7 < 4) ? 0.9 : -0.6;
    x += 1.2;
    part.push_back({x, y});
    if (chamfers) {
      part.push_back({x, y + rise * 0.7});
      part.push_back({x + 0.3, y + rise});
      x += 0.3;
    } else {
      part.push_back({x, y + rise});
    }
    y += rise;
  }
  x += 1.2;
  part.push_back({x, y});
  double high = 0;
  for (const auto& p : part) high = std::max(high, p.second);
  *top = high + 2.0;
  for (const auto& p : part) add(p.first, p.second);
  add(x, *top);
  add(0, *top);
  add(part.front().first, part.front().second);
  return t;
}

ClipperLib::Path RoughFlatPath(const Trace_t* t) {
  Array_t* pts = nullptr;
  TracePolylinePoints(kRoughTol, t, &pts);
  ClipperLib::Path path;
  for (int i = 0; i + 1 < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    path.push_back(ClipperLib::IntPoint(std::llround(p.x * kRoughScale), std::llround(p.y * kRoughScale)));
  }
  ArrayFree(pts);
  return path;
}

// The open lines' pieces inside the closed region.
ClipperLib::Paths OpenClip(const ClipperLib::Paths& lines, const ClipperLib::Paths& region) {
  ClipperLib::Clipper c;
  c.AddPaths(lines, ClipperLib::ptSubject, false);
  c.AddPaths(region, ClipperLib::ptClip, true);
  ClipperLib::PolyTree tree;
  c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  ClipperLib::Paths open;
  ClipperLib::OpenPathsFromPolyTree(tree, open);
  return open;
}

void BM_TurnLinePasses(benchmark::State& state) {
  constexpr double kStep = 0.5;
  double top = 0;
  TraceOwner region;
  region.trace = SteppedRegion(static_cast<int>(state.range(0)), state.range(1) != 0, &top);
  Box_t box;
  BoxInitEmpty(&box);
  TraceBox(region.trace, &box);
  const ClipperLib::Path regionPath = RoughFlatPath(region.trace);
  const ClipperLib::Paths regionPaths{regionPath};
  // The same lines as open paths across the region's box.
  ClipperLib::Paths lines;
  for (double y = box.min[1] + kStep * 0.5; y < box.max[1]; y += kStep) {
    lines.push_back({ClipperLib::IntPoint(std::llround((box.min[0] - 1) * kRoughScale), std::llround(y * kRoughScale)),
                     ClipperLib::IntPoint(std::llround((box.max[0] + 1) * kRoughScale), std::llround(y * kRoughScale))});
  }
  MopTurnParams_t params{};
  params.side = TURN_SIDE_OUTSIDE;
  params.cutDirection = 1;
  params.stepMode = 1;
  params.stepDistance = kStep;
  double spent[2] = {};
  size_t passes = 0;
  for (auto _ : state) {
    TraceListNode_t* one = nullptr;
    TraceListAppend(region.trace, &one);
    TraceNestNode_t* node = nullptr;
    TraceNestFromList(one, &node);
    one->trace = nullptr;
    TraceFreeList(&one);
    double t0 = RoughNow();
    const ErrorKind rc = TurnLinePasses(&params, nullptr, node);
    if (rc != ERR_OK || node->traceLists == nullptr) {
      state.SkipWithError(("failed " + std::to_string(rc)).c_str());
      TraceNestFree(&node);
      return;
    }
    double t1 = RoughNow();
    spent[0] += t1 - t0;
    passes = 0;
    for (const TraceListListNode_t* g = node->traceLists; g != nullptr;) {
      for (const TraceListNode_t* n = g->traces; n != nullptr;) {
        ++passes;
        n = TraceListNext(n);
        if (n == g->traces) break;
      }
      g = static_cast<const TraceListListNode_t*>(g->next);
      if (g == node->traceLists) break;
    }
    TraceNestFree(&node);
    t0 = RoughNow();
    benchmark::DoNotOptimize(OpenClip(lines, regionPaths).size());
    spent[1] += RoughNow() - t0;
  }
  state.counters["passes"] = static_cast<double>(passes);
  state.counters["segments"] = static_cast<double>(regionPath.size());
  state.counters["ratio"] = spent[0] / spent[1];
}
BENCHMARK(BM_TurnLinePasses)->Args({500, 0})->Args({500, 1})->ArgNames({"segments", "chamfers"})->Unit(
    benchmark::kMillisecond);

// ---- The whole shaft job ------------------------------------------------------

constexpr double kJobNose = 0.8;
constexpr double kJobAllowance = 0.3;
constexpr double kJobDepth = 2.0;

Trace_t* JobRectangle(double x0, double y0, double x1, double y1) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}) {
    ShoulderVertex(t, x, y);
  }
  return t;
}

TraceNestNode_t* JobNode(const Trace_t* trace) {
  Trace_t* copy = nullptr;
  TraceCopy(trace, &copy);
  TraceListNode_t* one = nullptr;
  TraceListAppend(copy, &one);
  TraceNestNode_t* node = nullptr;
  TraceNestFromList(one, &node);
  one->trace = nullptr;
  TraceFreeList(&one);
  return node;
}

// The roughed and finished job of the profile, as a turning driver will
// compose it; false when a step fails.
struct ShaftJob {
  TraceOwner profile, part, stock, grown;
  TTool_t* tool = nullptr;
  double tol = kRoughTol;
  MopTurnParams_t params{};
  Vec3_t start{}, end{};
  ShaftJob(int segments, bool arcs) {
    profile.trace = ShoulderShaft(segments / 3, arcs, 10.0, 0.2);
    TraceCopy(profile.trace, &part.trace);
    const Vec3_t last = TraceVertexPos(TraceLastVertex(part.trace));
    ShoulderVertex(part.trace, last.x, 0.0, 0);
    Box_t box;
    TraceBox(part.trace, &box);
    const double top = box.max[1] + 3.0;
    stock.trace = JobRectangle(-2.5, 0.0, box.max[0] + 2.5, top);
    grown.trace = JobRectangle(-2.5 - kJobNose, -kJobNose, box.max[0] + 2.5 + kJobNose, top + kJobNose);
    start = {-3.0, top - 1.5 * kJobNose, 0};
    end = {box.max[0] + 3.0, top - 1.5 * kJobNose, 0};
    TToolValues_t v{u"Diamond", kJobNose, 12.7, 4.76, 0, 0, 0, 0, 0, 0, 80, 0, 0, 0, 0, TOOL_DIAMOND};
    TToolCreate(&v, &tool);
    params.side = TURN_SIDE_OUTSIDE;
    params.cutDirection = 1;
    params.stepMode = 1;
    params.stepDistance = kJobDepth;
  }
  ~ShaftJob() { TToolFree(&tool); }
  ShaftJob(const ShaftJob&) = delete;
  ShaftJob& operator=(const ShaftJob&) = delete;

  // The whole job; *passes counts the roughing and finishing passes.
  bool Run(size_t* passes) {
    *passes = 0;
    int32_t keep = 0;
    TraceListOwner offset, roughRegion, forbidden, regions;
    if (TurnOffsetDirection(profile.trace, &keep) != ERR_OK) return false;
    if (TurnOffsetClosed(keep, 0, kJobNose + kJobAllowance, 0.0, nullptr, tol, nullptr, profile.trace,
                         &offset.list) != ERR_OK ||
        offset.list == nullptr) {
      return false;
    }
    if (TurnStockRegion(0, nullptr, &params, offset.list->trace, grown.trace, &roughRegion.list) != ERR_OK ||
        roughRegion.list == nullptr) {
      return false;
    }
    TraceNestNode_t* rough = JobNode(roughRegion.list->trace);
    bool ok = TurnLinePasses(&params, nullptr, rough) == ERR_OK && rough->traceLists != nullptr;
    ok = ok && TurnOffsetProfileRegion(tol, profile.trace, kJobNose, 0.0, &forbidden.list) == ERR_OK &&
         forbidden.list != nullptr;
    ok = ok && TurnMergePasses(forbidden.list->trace, 2 * kJobDepth, &rough->traceLists) == ERR_OK;
    if (ok) {
      for (const TraceListListNode_t* g = rough->traceLists; g != nullptr;) {
        *passes += static_cast<size_t>(BsListCount(g->traces));
        g = static_cast<const TraceListListNode_t*>(g->next);
        if (g == rough->traceLists) break;
      }
    }
    TraceNestFreeWithTraces(&rough);
    ok = ok && TurnMachiningRegions(stock.trace, part.trace, &regions.list) == ERR_OK && regions.list != nullptr;
    if (!ok) return false;
    TraceNestNode_t* finish = JobNode(regions.list->trace);
    ok = TurnProfilePass(TURN_SIDE_OUTSIDE, tol, 0.0, &start, &end, tool, finish) == ERR_OK &&
         finish->traceList != nullptr;
    *passes += ok ? 1 : 0;
    TraceNestFreeWithTraces(&finish);
    return ok;
  }
};

ClipperLib::Paths JobLines(const Box_t& box) {
  ClipperLib::Paths lines;
  for (double y = box.max[1] - 1e-6; y > box.min[1]; y -= kJobDepth) {
    lines.push_back({ClipperLib::IntPoint(std::llround((box.min[0] - 1) * kRoughScale), std::llround(y * kRoughScale)),
                     ClipperLib::IntPoint(std::llround((box.max[0] + 1) * kRoughScale), std::llround(y * kRoughScale))});
  }
  return lines;
}

void BM_TurnShaftJob(benchmark::State& state) {
  ShaftJob job(static_cast<int>(state.range(0)), state.range(1) != 0);
  size_t passes = 0;
  if (!job.Run(&passes)) {
    state.SkipWithError("the job failed");
    return;
  }
  // The kernel calls' inputs, made once: the side of the one-sided offset
  // that lies above the part, the roughing region, the finishing stretches.
  int32_t side = 0;
  {
    double best = -HUGE_VAL;
    for (int32_t s = 0; s <= 1; ++s) {
      TraceListOwner out;
      TraceOffsetOpenOneSide(s, kJobNose + kJobAllowance, job.tol, &job.tol, job.profile.trace, &out.list);
      if (out.list == nullptr) continue;
      Box_t b;
      TraceBox(out.list->trace, &b);
      if (b.max[1] > best) {
        best = b.max[1];
        side = s;
      }
    }
  }
  int32_t keep = 0;
  TurnOffsetDirection(job.profile.trace, &keep);
  TraceListOwner offset, roughRegion, regions;
  TurnOffsetClosed(keep, 0, kJobNose + kJobAllowance, 0.0, nullptr, job.tol, nullptr, job.profile.trace,
                   &offset.list);
  TurnStockRegion(0, nullptr, &job.params, offset.list->trace, job.grown.trace, &roughRegion.list);
  TurnMachiningRegions(job.stock.trace, job.part.trace, &regions.list);
  {
    // The pass makes the region's own trace clockwise: the stretches it
    // offsets are that trace split by facing.
    TraceListNode_t* one = nullptr;
    TraceListAppend(regions.list->trace, &one);
    TraceNestNode_t* finish = nullptr;
    TraceNestFromList(one, &finish);
    one->trace = nullptr;
    TraceFreeList(&one);
    TurnProfilePass(TURN_SIDE_OUTSIDE, job.tol, 0.0, &job.start, &job.end, job.tool, finish);
    TraceNestFree(&finish);
  }
  bench_turning::FinishOffsetInputs finishing;
  if (!finishing.Build(0, regions.list->trace)) {
    state.SkipWithError("no runs");
    return;
  }
  Box_t regionBox;
  TraceBox(roughRegion.list->trace, &regionBox);
  const double step = kJobDepth;
  // Clipper's inputs, flattened once.
  TraceOwner closed;
  TraceCopy(job.part.trace, &closed.trace);
  const Vec3_t first = TraceVertexPos(TraceFirstVertex(closed.trace));
  ShoulderVertex(closed.trace, first.x, 0.0, 0);
  ShoulderVertex(closed.trace, first.x, first.y, 0);
  const ClipperLib::Path closedPart = RoughFlatPath(closed.trace);
  const ClipperLib::Path stockPath = RoughFlatPath(job.grown.trace);
  const ClipperLib::Paths lines = JobLines(regionBox);
  // The job; the roughing's kernel calls; Clipper; the finishing pass's
  // offsets by runs; the same stretch by stretch.
  double spent[6] = {};
  for (auto _ : state) {
    double t0 = RoughNow();
    size_t made = 0;
    const bool ok = job.Run(&made);
    double t1 = RoughNow();
    if (!ok) {
      state.SkipWithError("the job failed");
      return;
    }
    spent[0] += t1 - t0;
    {
      TraceListNode_t* out = nullptr;
      TraceOffsetOpenOneSide(side, kJobNose + kJobAllowance, job.tol, &job.tol, job.profile.trace, &out);
      Trace_t* stock = nullptr;
      TraceCopy(job.grown.trace, &stock);
      TraceListAppend(stock, &out);
      TraceListSplitAtCrossings(&out);
      if (out != nullptr) TraceGraphChain(1e-6, 1, &out);
      TraceFreeList(&out);
      TraceNestNode_t* node = JobNode(roughRegion.list->trace);
      TahCutPatternLines(0.0, 0, 1, 0.0, 0, 0, 0.0, step, step, nullptr, 0.0, 0.0, node);
      TraceNestFreeWithTraces(&node);
    }
    t0 = RoughNow();
    spent[1] += t0 - t1;
    bench_turning::OffsetEachRight(finishing.runs, kJobNose, job.tol);
    t1 = RoughNow();
    spent[3] += t1 - t0;
    bench_turning::OffsetEachRight(finishing.stretches, kJobNose, job.tol);
    t0 = RoughNow();
    spent[4] += t0 - t1;
    {
      // The merge's part region: the profile's one-sided offset by r.
      TraceListNode_t* out = nullptr;
      TraceOffsetOpenOneSide(side, kJobNose, job.tol, &job.tol, job.profile.trace, &out);
      TraceFreeList(&out);
    }
    t1 = RoughNow();
    spent[5] += t1 - t0;
    t0 = t1;
    {
      ClipperLib::ClipperOffset rough(2.0, kRoughTol * kRoughScale);
      rough.AddPath(closedPart, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      ClipperLib::Paths grownPart;
      rough.Execute(grownPart, (kJobNose + kJobAllowance) * kRoughScale);
      ClipperLib::Clipper difference;
      difference.AddPath(stockPath, ClipperLib::ptSubject, true);
      difference.AddPaths(grownPart, ClipperLib::ptClip, true);
      ClipperLib::Paths region;
      difference.Execute(ClipperLib::ctDifference, region, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      const ClipperLib::Paths open = OpenClip(lines, region);
      ClipperLib::ClipperOffset finish(2.0, kRoughTol * kRoughScale);
      finish.AddPath(closedPart, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      ClipperLib::Paths finished;
      finish.Execute(finished, kJobNose * kRoughScale);
      benchmark::DoNotOptimize(open.size() + finished.size());
    }
    spent[2] += RoughNow() - t0;
    passes = made;
  }
  state.counters["passes"] = static_cast<double>(passes);
  state.counters["job_ms"] = 1e3 * spent[0] / static_cast<double>(state.iterations());
  state.counters["runs"] = static_cast<double>(finishing.runs.size());
  state.counters["stretches"] = static_cast<double>(finishing.stretches.size());
  state.counters["ratio"] = spent[0] / (spent[1] + spent[3]);
  state.counters["ratio_per_stretch"] = spent[0] / (spent[1] + spent[4]);
  state.counters["ratio_with_merge_offset"] = spent[0] / (spent[1] + spent[3] + spent[5]);
  state.counters["vs_Clipper"] = spent[0] / spent[2];
}
BENCHMARK(BM_TurnShaftJob)->Args({200, 1})->Args({200, 0})->ArgNames({"segments", "arcs"})->Unit(
    benchmark::kMillisecond);

}  // namespace
