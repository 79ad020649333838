// The turning offsets beside the kernel calls they schedule and beside
// Clipper, on a stepped-shaft outline (fillets as arcs up each shoulder,
// flats, chamfers down: a third of the segments arcs) flattened at the same
// tolerance for Clipper:
// - TurnOffsetClosed of the closed outline of 200 segments at 2 mm beside
//   the kernel calls of its successful attempt timed alone (raw offset,
//   self-crossing and mutual splits, chaining, contact test, area filter,
//   clean-up); TraceOffsetTrace and Clipper reported beside;
// - a roughing job: the same outline at 40 distances, 0.5 to 20 mm, one call
//   each, beside the same kernel calls; TraceOffsetTrace at each distance,
//   TraceOffsetLevels at the same steps and Clipper reported beside;
// - TurnOffsetOpen of the open outline of 100 segments at 2 mm beside
//   TraceOffsetOpen; Clipper's open-path offset reported beside.
// Every side is timed in thread CPU time in the same iteration. "ratio" is
// ours / the mark (goal: at most 1.3); the other counters are ours / that
// peer.
#include <benchmark/benchmark.h>

#include <clipper.hpp>


#include <cmath>
#include <vector>

#include "base/array.h"
#include "tests/support/thread_cpu_clock.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/VRONI/traceOffsetLevels.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceOffsetDirect.h"
#include "trace/tracePolyline.h"
#include "trace/tracePositions.h"
#include "trace/traceSelfCross.h"
#include "trace/traceSplit.h"
#include "turning/TurnOffset.h"

namespace {

constexpr double kClipperScale = 1e6;
constexpr double kTol = 0.01;
constexpr double kPi = 3.141592653589793;

double CpuNow() { return testsupport::ThreadCpuSeconds(); }

void Add(Trace_t* t, double x, double y, int32_t flags = 0) {
  TraceVertex_t v{};
  v.x = x;
  v.y = y;
  v.flags = flags;
  TraceAddVertex(t, &v);
}

// periods shoulders of 3 segments (fillet arc up, flat, chamfer down) over
// radius 20, from the face to the axis; closed back to the origin when
// closed is set (clockwise).
Trace_t* Shaft(int periods, bool closed) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  if (closed) Add(t, 0, 0);
  double x = 0.0;
  const double r = 20.0, h = 2.5;
  Add(t, 0, r);
  for (int i = 0; i < periods; ++i) {
    Add(t, x + h * std::sin(kPi / 4), r + h - h * std::cos(kPi / 4), TRACE_VF_ARC);
    Add(t, x + h, r + h);
    Add(t, x + h + 3.0, r + h);
    x += h + 4.0;
    Add(t, x, r);
  }
  Add(t, x, 0);
  if (closed) Add(t, 0, 0);
  return t;
}

ClipperLib::Path PathOf(const Trace_t* t, bool closed) {
  Array_t* pts = nullptr;
  TracePolylinePoints(kTol, t, &pts);
  ClipperLib::Path path;
  const int n = ArrayCount(pts) - (closed ? 1 : 0);
  for (int i = 0; i < n; ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(p.x * kClipperScale)),
                                        static_cast<ClipperLib::cInt>(std::llround(p.y * kClipperScale))));
  }
  ArrayFree(pts);
  return path;
}

// The kernel calls of one successful direct attempt of a clockwise closed
// trace, in the engine's order, without its schedule around them.
void KernelAttempt(double distance, const Trace_t* source, TraceListNode_t** out) {
  TraceListNode_t* raw = nullptr;
  TraceRawOffsetSide0(distance, kTol, source, &raw);
  TraceListNode_t* pieces = nullptr;
  Array_t* crossings = nullptr;
  TraceCrossingArrayCreate(64, 64, &crossings);
  if (raw != nullptr) {
    TraceListNode_t* n = raw;
    do {
      int32_t crosses = 0;
      TraceSelfIntersects(n->trace, &crosses);
      if (crosses == 0) {
        TraceListAppend(n->trace, &pieces);
      } else {
        ArrayClear(crossings);
        TraceSelfCrossings(n->trace, crossings);
        TraceListNode_t* split = nullptr;
        TraceSplitAtCrossings(crossings, n->trace, &split);
        if (split != nullptr) TraceListDropDegenerate(&split);
        if (split != nullptr) BsListAppendListTyped(split, &pieces);
        RingDestroy(&n->trace);
      }
      n->trace = nullptr;
      n = TraceListNext(n);
    } while (n != raw);
    TraceFreeList(&raw);
  }
  ArrayFree(crossings);
  if (pieces != nullptr) TraceListSplitAtCrossings(&pieces);
  if (pieces != nullptr) TraceListDropDegenerate(&pieces);
  if (pieces != nullptr) TraceGraphChain(kTurnOffsetChainGap, 1, &pieces);
  TracePreparedSegments_t* prepared = nullptr;
  TracePreparedSegmentsCreate(source, &prepared);
  if (pieces != nullptr) {
    TraceListNode_t* n = pieces;
    do {
      TraceCloseGapXY(kTurnOffsetCloseGap, n->trace);
      double area = 0.0;
      TraceArea(n->trace, &area);
      int32_t touch = 0;
      TracesTouchWithinPrepared(kTurnOffsetContact, n->trace, prepared, &touch);
      if (touch == 0 && area > 0.0) {
        TraceListAppend(n->trace, out);
        n->trace = nullptr;
      }
      n = TraceListNext(n);
    } while (n != pieces);
    TraceFreeList(&pieces);
  }
  TracePreparedSegmentsFree(&prepared);
  if (*out != nullptr) TraceListFilterArea(kTol * kTol, nullptr, out);
  if (*out != nullptr) TraceOffsetCleanCw(&distance, kTol, source, out);
}

void ClipperOffset(const ClipperLib::Path& path, bool closed, double distance, ClipperLib::Paths* out) {
  ClipperLib::ClipperOffset co(2.0, kTol * kClipperScale);
  co.AddPath(path, ClipperLib::jtRound, closed ? ClipperLib::etClosedPolygon : ClipperLib::etOpenRound);
  co.Execute(*out, distance * kClipperScale);
}

struct Clock {
  double spent[5] = {};
  double last = CpuNow();
  void Lap(int slot) {
    const double now = CpuNow();
    spent[slot] += now - last;
    last = now;
  }
};

void Report(benchmark::State& state, const Clock& c, const char* const names[5]) {
  state.counters["ratio"] = c.spent[0] / c.spent[1];
  for (int k = 2; k < 5; ++k) {
    if (names[k] != nullptr && c.spent[k] > 0) state.counters[names[k]] = c.spent[0] / c.spent[k];
  }
}

std::vector<double> Distances(int count) {
  std::vector<double> d;
  if (count == 1) return {2.0};
  for (int i = 1; i <= count; ++i) d.push_back(0.5 * i);
  return d;
}

// range(0): 1 for the single offset at 2 mm, 40 for the roughing job.
void BM_TurnOffsetClosed(benchmark::State& state) {
  TraceOwner shaft(Shaft(66, true));
  const ClipperLib::Path path = PathOf(shaft.trace, true);
  const std::vector<double> distances = Distances(static_cast<int>(state.range(0)));
  const bool levels = distances.size() > 1;
  Clock c;
  for (auto _ : state) {
    c.last = CpuNow();
    for (const double d : distances) {
      TraceListNode_t* out = nullptr;
      TurnOffsetClosed(1, 0, d, 0.0, nullptr, kTol, nullptr, shaft.trace, &out);
      TraceFreeList(&out);
    }
    c.Lap(0);
    for (const double d : distances) {
      TraceListNode_t* out = nullptr;
      KernelAttempt(d, shaft.trace, &out);
      TraceFreeList(&out);
    }
    c.Lap(1);
    for (const double d : distances) {
      TraceListNode_t* out = nullptr;
      TraceOffsetTrace(1, d, kTol, nullptr, shaft.trace, &out);
      TraceFreeList(&out);
    }
    c.Lap(2);
    if (levels) {
      ArrayPtr_t* side1 = nullptr;
      ArrayPtr_t* side0 = nullptr;
      TraceOffsetLevels(1, 0, distances.back(), 0.5, kTol, nullptr, shaft.trace, &side1, &side0);
      TraceOffsetLevelsFree(&side1);
      TraceOffsetLevelsFree(&side0);
    }
    c.Lap(3);
    for (const double d : distances) {
      ClipperLib::Paths out;
      // The clockwise outline's outside: Clipper offsets by orientation.
      ClipperOffset(path, true, ClipperLib::Orientation(path) ? -d : d, &out);
      benchmark::DoNotOptimize(out.size());
    }
    c.Lap(4);
  }
  const char* const names[5] = {nullptr, nullptr, "vs_TraceOffsetTrace", levels ? "vs_TraceOffsetLevels" : nullptr,
                                "vs_Clipper"};
  Report(state, c, names);
}
BENCHMARK(BM_TurnOffsetClosed)->Arg(1)->Arg(40)->ArgName("distances")->Unit(benchmark::kMillisecond);

void BM_TurnOffsetOpen(benchmark::State& state) {
  TraceOwner shaft(Shaft(33, false));
  const ClipperLib::Path path = PathOf(shaft.trace, false);
  int32_t flag = 0;
  TurnOffsetDirection(shaft.trace, &flag);
  Clock c;
  for (auto _ : state) {
    c.last = CpuNow();
    TraceListNode_t* out = nullptr;
    TurnOffsetOpen(flag, 0, 2.0, 0.0, nullptr, kTol, nullptr, shaft.trace, &out);
    TraceFreeList(&out);
    c.Lap(0);
    TraceOffsetOpen(flag, 2.0, kTol, nullptr, shaft.trace, &out);
    TraceFreeList(&out);
    c.Lap(1);
    ClipperLib::Paths paths;
    ClipperOffset(path, false, 2.0, &paths);
    benchmark::DoNotOptimize(paths.size());
    c.Lap(4);
  }
  const char* const names[5] = {nullptr, nullptr, nullptr, nullptr, "vs_Clipper"};
  Report(state, c, names);
}
BENCHMARK(BM_TurnOffsetOpen)->Unit(benchmark::kMillisecond);

}  // namespace
