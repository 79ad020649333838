// Cost of the medial axis of a closed outline of n segments through the
// Voronoi interface (loading, the kit's diagram, the axis mark, the edge
// traces with sampled bisectors, joining and cleaning), beside
// Boost.Polygon's bare construct_voronoi on the same segments on the kit's
// grid. The counters report the ratio at each size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <boost/polygon/point_data.hpp>
#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>

#include "tests/support/boost_voronoi_grid.h"
#include "trace/VRONI/internal/VRONIInterface.h"
#include "trace/VRONI/VRONIMedial.h"
#include "trace/trace.h"

namespace {

constexpr double kTolerance = 1e-3;

// A wavy closed outline of n corners about the origin, radius 8 to 12.
std::vector<Vec3_t> Wavy(int n) {
  std::vector<Vec3_t> c;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * 3.141592653589793 * i / n;
    const double r = 10.0 + 1.5 * std::sin(7.0 * t) + 0.5 * std::sin(31.0 * t);
    c.push_back({r * std::cos(t), r * std::sin(t), 0.0});
  }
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

double MedialAxisSeconds(const Trace_t* outline, int* traces) {
  const auto start = std::chrono::steady_clock::now();
  CVroniKit* kit = VroniCreate();
  TraceListNode_t* axis = nullptr;
  VroniLoadTrace(outline, kit);
  const ErrorKind rc = VroniMedialAxis(kit, 1, kTolerance, &axis, 0);
  *traces = rc == ERR_OK && axis != nullptr ? BsListCount(axis) : -1;
  TraceFreeList(&axis);
  VroniDestroy(&kit);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BoostSeconds(const std::vector<Vec3_t>& c) {
  namespace bp = boost::polygon;
  const std::vector<bp::segment_data<int>> segments = BoostVoronoiGridSegments(c);
  const auto start = std::chrono::steady_clock::now();
  bp::voronoi_diagram<double> vd;
  bp::construct_voronoi(segments.begin(), segments.end(), &vd);
  benchmark::DoNotOptimize(vd.vertices().size());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_VroniMedialAxis(benchmark::State& state) {
  const std::vector<Vec3_t> corners = Wavy(static_cast<int>(state.range(0)));
  Trace_t* outline = Outline(corners);
  double ours = 0.0, boost = 0.0;
  int traces = 0;
  for (auto _ : state) {
    const double o = MedialAxisSeconds(outline, &traces);
    const double b = BoostSeconds(corners);
    ours += o;
    boost += b;
    state.SetIterationTime(o);
  }
  if (traces <= 0) state.SkipWithError("no medial axis");
  state.counters["traces"] = traces;
  state.counters["boost_ms"] = 1e3 * boost / static_cast<double>(state.iterations());
  state.counters["ratio_to_boost"] = boost > 0.0 ? ours / boost : 0.0;
  RingDestroy(&outline);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_VroniMedialAxis)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
