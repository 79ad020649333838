// Wave-front pocketing of a whole region: WaveFrontPocket on a 300 x 200
// tool-centre region of 2,000 wall segments (an outline of 1,000 and 20
// islands of 50) at stepover 1 (10 % of a 10 mm tool), in two shapes: a
// smooth one (straight sides split evenly, round islands) and a toothed one
// (fine teeth along the long sides, gear islands). Beside it, in the same
// run, Boost.Polygon's bare construct_voronoi of the same segments on the
// Voronoi kit's integer grid (the floor every medial-axis pocketing pays)
// and Clipper's successive offsets of the same region at the same
// stepover (the plain offset pocket's cost). Counters "ratio_to_voronoi"
// (goal at most 20) and "ratio_to_clipper", both of the thread's CPU time.
#include <benchmark/benchmark.h>

#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>
#include <clipper.hpp>

#include <cmath>
#include <vector>

#include "base/ring.h"
#include "regions/TRACEPocketing.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/boost_voronoi_grid.h"
#include "tests/support/clipper_flat.h"
#include "tests/support/thread_cpu_clock.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kWfpTol = 0.01;
constexpr double kWfpStep = 1.0;
constexpr double kWfpScale = 1e6;
constexpr int kWfpOutlineSegments = 1000;
constexpr int kWfpIslands = 20;
constexpr int kWfpIslandSegments = 50;

// The outline counter-clockwise and the islands clockwise, each a closed
// loop of corners (the last joined to the first).
std::vector<std::vector<Vec3_t>> WfpLoops(bool toothed) {
  std::vector<std::vector<Vec3_t>> loops;
  const double w = 300, h = 200;
  const int per = kWfpOutlineSegments / 4;
  std::vector<Vec3_t> outline;
  for (int i = 0; i < per; ++i) {
    const double tooth = toothed && i % 2 == 1 ? 0.8 : 0.0;
    outline.push_back({w * i / per, tooth, 0});
  }
  for (int i = 0; i < per; ++i) outline.push_back({w, h * i / per, 0});
  for (int i = 0; i < per; ++i) {
    const double tooth = toothed && i % 2 == 1 ? 0.8 : 0.0;
    outline.push_back({w - w * i / per, h - tooth, 0});
  }
  for (int i = 0; i < per; ++i) outline.push_back({0, h - h * i / per, 0});
  loops.push_back(outline);
  for (int k = 0; k < kWfpIslands; ++k) {
    const double cx = 40 + 55 * (k % 5), cy = 35 + 45 * (k / 5);
    std::vector<Vec3_t> island;
    for (int i = 0; i < kWfpIslandSegments; ++i) {
      const double a = -2 * M_PI * i / kWfpIslandSegments;
      const double r = toothed && i % 2 == 1 ? 6.5 : 8.0;
      island.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
    }
    loops.push_back(island);
  }
  return loops;
}

Trace_t* WfpTrace(const std::vector<Vec3_t>& loop) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : loop) TraceAddPoint(&p, &t);
  TraceAddPoint(&loop.front(), &t);
  return t;
}

// The region tree: the outline's node with one child per island.
TraceNestNode_t* WfpTree(const std::vector<std::vector<Vec3_t>>& loops) {
  TraceNestNode_t* top = nullptr;
  TracePocketingNodeCreate(WfpTrace(loops[0]), &top);
  for (size_t i = 1; i < loops.size(); ++i) {
    TraceNestNode_t* child = nullptr;
    TracePocketingNodeCreate(WfpTrace(loops[i]), &child);
    BsListAppendTyped(child, &top->children);
  }
  return top;
}

double WfpVoronoiSeconds(const std::vector<std::vector<Vec3_t>>& loops) {
  size_t vertices = 0;
  const double seconds = BoostVoronoiCpuSeconds(BoostVoronoiGridLoops(loops), &vertices);
  benchmark::DoNotOptimize(vertices);
  return seconds;
}

double WfpClipperSeconds(const std::vector<std::vector<Vec3_t>>& loops) {
  ClipperLib::Paths region;
  for (const std::vector<Vec3_t>& loop : loops) {
    ClipperLib::Path p;
    for (const Vec3_t& v : loop) {
      p.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v.x * kWfpScale)),
                                       static_cast<ClipperLib::cInt>(std::llround(v.y * kWfpScale))));
    }
    region.push_back(p);
  }
  const double t0 = testsupport::ThreadCpuSeconds();
  benchmark::DoNotOptimize(testsupport::ClipperSuccessiveLevels(region, kWfpStep, kWfpTol, kWfpScale));
  return testsupport::ThreadCpuSeconds() - t0;
}

void BM_WaveFrontPocket(benchmark::State& state) {
  const std::vector<std::vector<Vec3_t>> loops = WfpLoops(state.range(0) != 0);
  TraceNestNode_t* tree = WfpTree(loops);
  double ours = 0.0, voronoi = 0.0, clipper = 0.0, passes = 0.0;
  for (auto _ : state) {
    const double t0 = testsupport::ThreadCpuSeconds();
    const ErrorKind rc = WaveFrontPocket(kWfpTol, 0, 1, 0, kWfpStep, nullptr, nullptr, tree);
    const double t1 = testsupport::ThreadCpuSeconds();
    if (rc != ERR_OK || tree->traceLists == nullptr) state.SkipWithError("the wave fronts failed");
    passes = 0;
    const TraceListListNode_t* g = tree->traceLists;
    if (g != nullptr) {
      do {
        passes += g->traces != nullptr ? 1 : 0;
        g = static_cast<const TraceListListNode_t*>(g->next);
      } while (g != tree->traceLists);
    }
    TraceListListFree(&tree->traceLists);
    voronoi += WfpVoronoiSeconds(loops);
    clipper += WfpClipperSeconds(loops);
    ours += t1 - t0;
    state.SetIterationTime(t1 - t0);
  }
  TraceNestFreeAll(&tree);
  size_t segments = 0;
  for (const std::vector<Vec3_t>& loop : loops) segments += loop.size();
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["groups"] = passes;
  state.counters["ratio_to_voronoi"] = voronoi > 0 ? ours / voronoi : 0.0;
  state.counters["ratio_to_clipper"] = clipper > 0 ? ours / clipper : 0.0;
}
BENCHMARK(BM_WaveFrontPocket)->ArgName("toothed")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
