// The V-carve steps (start matching, links, rebuilding with excursions,
// collecting the curves left) over a wavy letter-like outline of n
// segments carved at 20 depths with a 90-degree vee tool; the bridges come
// from the outline's medial axis cut by the depth offsets. Only the steps
// are timed; the growth with n is what to read (no peer computes them).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "regions/TRACEUncutBridge.h"
#include "regions/TRACEUncutVCarve.h"
#include "tools/mtool.h"
#include "trace/VRONI/VRONIMedial.h"
#include "trace/VRONI/traceOffset.h"
#include "tests/support/nest_boundaries.h"
#include "trace/trace.h"
#include "trace/traceCrossings.h"
#include "trace/traceListUtil.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTolerance = 0.01;
constexpr double kPi = 3.141592653589793;
constexpr int kDepths = 20;
constexpr double kDepthStep = 0.05;

// A closed wavy outline of n segments, counter-clockwise.
Trace_t* Outline(int n) {
  Trace_t* t = nullptr;
  for (int i = 0; i <= n; ++i) {
    const double a = 2.0 * kPi * (i % n) / n;
    const double r = 10.0 + 1.5 * std::sin(5.0 * a) + 0.2 * std::sin(37.0 * a);
    const Vec3_t v{r * std::cos(a), 0.6 * r * std::sin(a), 0.0};
    TraceAddPoint(&v, &t);
  }
  return t;
}

struct Carve {
  TraceListNode_t* region = nullptr;
  TraceListNode_t* offsets = nullptr;  // owns the offsets until the tree takes them
  TraceNestNode_t* tree = nullptr;
  Array_t* loose = nullptr;
  std::vector<Trace_t*> all;
  explicit Carve(int n) {
    TraceListAppend(Outline(n), &region);
    for (int k = 1; k <= kDepths; ++k) {
      TraceListNode_t* offs = nullptr;
      TraceOffsetTrace(1, k * kDepthStep, kTolerance, nullptr, region->trace, &offs);
      if (offs == nullptr) continue;
      TraceListSetZ(-k * kDepthStep, offs);
      BsListAppendListTyped(offs, &offsets);
    }
    TraceListNode_t* axis = nullptr;
    VroniMedialAxisOfList(region, 1, kTolerance, &axis);
    Array_t* crossings = nullptr;
    TraceCrossingArrayCreate(100, 100, &crossings);
    TraceUncutBridgeArrayCreate(&loose);
    TraceUncutIntersectRings(offsets, axis, crossings);
    TraceUncutSplitRing(crossings, &axis, loose);
    ArrayFree(crossings);
    TraceNestFromList(offsets, &tree);
    TraceNestBuild(&tree);
    for (TraceListNode_t* o = offsets; o != nullptr;) {
      o->trace = nullptr;
      o = TraceListNext(o);
      if (o == offsets) break;
    }
    TraceFreeList(&offsets);
  }
  static void FreeTree(TraceNestNode_t* ring) {
    if (ring == nullptr) return;
    TraceNestNode_t* n = ring;
    do {
      FreeTree(n->children);
      TraceUncutFreeBridges(n->boundary);
      RingDestroy(&n->boundary);
      TraceListListFree(&n->traceLists);
      n = TraceNestNext(n);
    } while (n != ring);
  }
  ~Carve() {
    FreeTree(tree);
    TraceNestFree(&tree);
    TraceUncutBridgeArrayFree(&loose);
    TraceFreeList(&region);
  }
};

void BM_TraceUncutVCarveSteps(benchmark::State& state) {
  MTool_t* vee = nullptr;
  MToolCreate(u"vee", 1, 0.0, 0, 30, 50, 45, 0, 0, 0, TOOL_VEE, 0, 0, 0, 0, nullptr, &vee);
  int curves = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Carve c(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    TraceUncutMatchNested(c.tree);
    TraceUncutLinkNested(nullptr, vee, c.region, c.tree);
    TraceUncutRebuildTree(nullptr, -kDepths * kDepthStep, vee, c.region, nullptr, nullptr, &c.tree);
    TraceListNode_t* offsets = nullptr;
    testsupport::AppendNestBoundaries(c.tree, &offsets);
    TraceListNode_t* out = nullptr;
    TraceUncutCollectCurves(nullptr, 0, vee, c.region, nullptr, nullptr, offsets, &out);
    state.PauseTiming();
    curves = out != nullptr ? BsListCount(out) : 0;
    TraceFreeList(&out);
    for (TraceListNode_t* o = offsets; o != nullptr;) {
      o->trace = nullptr;
      o = TraceListNext(o);
      if (o == offsets) break;
    }
    TraceFreeList(&offsets);
    state.ResumeTiming();
  }
  state.counters["curves"] = curves;
  MToolFree(&vee);
}
BENCHMARK(BM_TraceUncutVCarveSteps)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
