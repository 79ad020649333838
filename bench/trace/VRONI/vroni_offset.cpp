// The Voronoi offset engine (VroniOffsetTrace: loading, the kit's diagram,
// the offset curves with their arcs, joining, the side test and thinning) on
// closed contours of 1,000 and 10,000 segments of lines and arcs, inwards and
// outwards, beside Clipper's round-join offset of the same contour flattened
// at the same tolerance. The counters report ours / Clipper's time as
// "ratio_to_clipper".
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <chrono>
#include <cmath>

#include "trace/VRONI/internal/VRONIInterface.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"

namespace {

constexpr double kClipperScale = 1e6;
constexpr double kTolerance = 0.001;
constexpr double kDistance = 0.3;
constexpr double kPi = 3.141592653589793;

// A closed counter-clockwise wavy contour about the origin of n segments,
// every third an arc bulging outwards.
Trace_t* Contour(int n) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  auto at = [](double a) {
    const double r = 9.0 + 0.8 * std::sin(5.0 * a) + 0.3 * std::sin(37.0 * a);
    return Vec3_t{r * std::cos(a), r * std::sin(a), 0.0};
  };
  for (int i = 0; i < n; ++i) {
    const double a0 = 2.0 * kPi * i / n, a1 = 2.0 * kPi * (i + 1) / n;
    TraceVertex_t v{};
    TraceVertexSetPos(&v, at(a0));
    TraceAddVertex(t, &v);
    if (i % 3 == 0) {
      const Vec3_t p = at(a0), q = at(a1);
      const double dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
      TraceVertex_t m{};
      m.flags = TRACE_VF_ARC;
      m.x = 0.5 * (p.x + q.x) + 0.1 * len * dy / len;
      m.y = 0.5 * (p.y + q.y) - 0.1 * len * dx / len;
      TraceAddVertex(t, &m);
    }
  }
  TraceVertex_t last = *TraceFirstVertex(t);
  TraceAddVertex(t, &last);
  return t;
}

struct Input {
  Trace_t* ccw = nullptr;
  Trace_t* cw = nullptr;
  ClipperLib::Path path;
  explicit Input(int n) {
    ccw = Contour(n);
    TraceCopy(ccw, &cw);
    RingReverse(cw);
    Trace_t* flat = nullptr;
    TraceToPolyline(kTolerance, ccw, &flat);
    for (RingNode_t* node = flat->nodes; RingNodeNext(node) != flat->nodes; node = RingNodeNext(node)) {
      const TraceVertex_t* v = TraceNodeVertex(node);
      path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v->x * kClipperScale)),
                                          static_cast<ClipperLib::cInt>(std::llround(v->y * kClipperScale))));
    }
    RingDestroy(&flat);
  }
  ~Input() {
    RingDestroy(&ccw);
    RingDestroy(&cw);
  }
};

// state.range(1): 1 inwards (the left of the counter-clockwise contour), 0
// outwards (the left of its clockwise copy).
void BM_VroniOffsetTrace(benchmark::State& state) {
  const Input input(static_cast<int>(state.range(0)));
  const bool inward = state.range(1) != 0;
  double ours = 0.0, theirs = 0.0;
  int loops = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    TraceListNode_t* out = nullptr;
    VroniOffsetTrace(1, kDistance, kTolerance, kTolerance, inward ? input.ccw : input.cw, &out);
    loops = out != nullptr ? BsListCount(out) : 0;
    TraceFreeList(&out);
    auto t1 = std::chrono::steady_clock::now();
    ClipperLib::ClipperOffset offset(2.0, kTolerance * kClipperScale);
    offset.AddPath(input.path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths solution;
    offset.Execute(solution, (inward ? -kDistance : kDistance) * kClipperScale);
    benchmark::DoNotOptimize(solution.size());
    auto t2 = std::chrono::steady_clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    ours += o;
    theirs += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(o);
  }
  if (loops == 0) state.SkipWithError("no offset");
  state.counters["loops"] = loops;
  state.counters["clipper_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio_to_clipper"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_VroniOffsetTrace)
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
