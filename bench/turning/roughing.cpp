// Roughing lines beside Clipper, every side timed in thread CPU time in the
// same iteration:
// - TurnLinePasses on the outside roughing region of a shaft of fine steps
//   (about 500 segments: shoulders rising and falling, with or without
//   chamfers) at a 0.5 mm step, beside Clipper's open-path intersection of
//   the same lines with the flattened region ("ratio", goal at most 6).
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "cls/MopRecord.h"
#include "tests/support/thread_cpu_clock.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"
#include "turning/TurnPasses.h"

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

void BM_TurnLinePasses(benchmark::State& state) {
  constexpr double kStep = 0.5;
  double top = 0;
  TraceOwner region;
  region.trace = SteppedRegion(static_cast<int>(state.range(0)), state.range(1) != 0, &top);
  Box_t box;
  BoxInitEmpty(&box);
  TraceBox(region.trace, &box);
  const ClipperLib::Path regionPath = RoughFlatPath(region.trace);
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
    ClipperLib::Clipper c;
    c.AddPaths(lines, ClipperLib::ptSubject, false);
    c.AddPath(regionPath, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::Paths open;
    ClipperLib::OpenPathsFromPolyTree(tree, open);
    benchmark::DoNotOptimize(open.size());
    spent[1] += RoughNow() - t0;
  }
  state.counters["passes"] = static_cast<double>(passes);
  state.counters["segments"] = static_cast<double>(regionPath.size());
  state.counters["ratio"] = spent[0] / spent[1];
}
BENCHMARK(BM_TurnLinePasses)->Args({500, 0})->Args({500, 1})->ArgNames({"segments", "chamfers"})->Unit(
    benchmark::kMillisecond);

}  // namespace
