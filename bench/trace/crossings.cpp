// Cutting a soup of short segments at all their crossings, beside
// Boost.Polygon's segment intersection on the same segments scaled to
// integers, and building the nest of many disjoint circles.
#include <benchmark/benchmark.h>

#include <boost/polygon/polygon.hpp>
#include <boost/polygon/segment_utils.hpp>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "base/bslist.h"
#include "trace/trace.h"
#include "trace/traceCrossings.h"
#include "trace/tracenest.h"

namespace {

namespace bp = boost::polygon;

// Scatters random segments and times two ways of cutting them at their crossings; a third
// benchmark times building a nest of circles. Soup feeds both cutters: SoupList turns its segments
// into line traces for the list splitter, and the Boost run rounds them to an integer grid. Both
// report the number of pieces, so the results can be compared at equal sizes.
struct Segment {
  double x0, y0, x1, y1;
};

// n segments of length up to 10 scattered over a square whose side grows
// with n, so that each segment meets a few others whatever n is.
std::vector<Segment> Soup(int n) {
  // Seeding with n gives both cutting benchmarks the same soup at the same size.
  std::mt19937 rng(static_cast<unsigned>(n));
  // The area is 25 n, one segment per 25 square units: n = 100 gives a side of 50, n = 10000 a
  // side of 500.
  const double side = 5.0 * std::sqrt(static_cast<double>(n));
  std::uniform_real_distribution<double> pos(0.0, side), len(1.0, 10.0), ang(0.0, 6.283185307179586);
  std::vector<Segment> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double x = pos(rng), y = pos(rng), l = len(rng), a = ang(rng);
    out.push_back({x, y, x + l * std::cos(a), y + l * std::sin(a)});
  }
  return out;
}

TraceListNode_t* SoupList(const std::vector<Segment>& soup) {
  TraceListNode_t* list = nullptr;
  for (const Segment& s : soup) {
    TraceListNode_t* node = nullptr;
    const Vec3_t a{s.x0, s.y0, 0.0}, b{s.x1, s.y1, 0.0};
    TraceListLineCreate(&a, &b, &node, nullptr);
    BsListAppendTyped(node, &list);
  }
  return list;
}

void BM_TraceListSplitAtCrossings(benchmark::State& state) {
  const std::vector<Segment> soup = Soup(static_cast<int>(state.range(0)));
  int64_t pieces = 0;
  for (auto _ : state) {
    // The split changes the list it is given, so each iteration needs a new one; building,
    // counting and freeing stay off the clock.
    state.PauseTiming();
    TraceListNode_t* list = SoupList(soup);
    state.ResumeTiming();
    if (TraceListSplitAtCrossings(&list) != ERR_OK) state.SkipWithError("split failed");
    state.PauseTiming();
    pieces = BsListCount(list);
    TraceFreeList(&list);
    state.ResumeTiming();
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  state.SetComplexityN(state.range(0));
}

// Coordinates scaled so that the integer grid is finer than the segments'
// detail by far.
constexpr double kIntegerScale = 1e4;

void BM_BoostIntersectSegments(benchmark::State& state) {
  const std::vector<Segment> soup = Soup(static_cast<int>(state.range(0)));
  using Seg = bp::segment_data<int>;
  std::vector<Seg> segs;
  segs.reserve(soup.size());
  for (const Segment& s : soup) {
    // Ends lie between -10 and 510 at the largest registered size; 510 becomes 5,100,000, which
    // fits an int.
    auto r = [](double v) { return static_cast<int>(std::lround(v * kIntegerScale)); };
    segs.emplace_back(bp::point_data<int>(r(s.x0), r(s.y0)), bp::point_data<int>(r(s.x1), r(s.y1)));
  }
  int64_t pieces = 0;
  for (auto _ : state) {
    std::vector<std::pair<std::size_t, Seg>> result;
    bp::intersect_segments(result, segs.begin(), segs.end());
    pieces = static_cast<int64_t>(result.size());
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  state.SetComplexityN(state.range(0));
}

void BM_TraceNestBuildDisjointCircles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int perRow = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  TraceListNode_t* list = nullptr;
  const Vec3_t xAxis{1, 0, 0}, normal{0, 0, 1};
  for (int i = 0; i < n; ++i) {
    // Radius 1 at a pitch of 3 leaves a gap of at least 1, so no circles touch or nest. With n =
    // 1000, perRow is 32 and i = 40 lands in column 8, row 1, at (24, 3).
    const Vec3_t c{3.0 * (i % perRow), 3.0 * (i / perRow), 0.0};
    Trace_t* t = nullptr;
    TraceCircleCreate(&c, 1.0, &xAxis, &normal, &t);
    TraceListAppend(t, &list);
  }
  for (auto _ : state) {
    // Every iteration builds from the same traces, so the list must outlive each nest and is freed
    // only after the loop.
    TraceNestNode_t* nest = nullptr;
    TraceNestFromList(list, &nest);
    if (TraceNestBuild(&nest) != ERR_OK) state.SkipWithError("build failed");
    state.PauseTiming();
    TraceNestFree(&nest);
    state.ResumeTiming();
  }
  TraceFreeList(&list);
}

}  // namespace

BENCHMARK(BM_TraceListSplitAtCrossings)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostIntersectSegments)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceNestBuildDisjointCircles)->Arg(1000)->Unit(benchmark::kMillisecond);
