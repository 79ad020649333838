// The clean-up and stacking of level contours. The self-crossing test on
// rings of 10^3 to 10^5 vertices (a smooth jittered ring and a toothed gear,
// neither crossing itself, so every candidate pair is looked at) beside the
// loop over all segment pairs it replaces and beside Boost.Geometry's
// intersects on the same ring; and the stacks of 200 levels of 50 contours
// of 500 vertices beside the nesting of each level alone (TraceNestBuild).
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "base/bslist.h"
#include "base/cvX.h"
#include "base/ring.h"
#include "regions/TAH.h"
#include "strategies/TAHScanClean.h"
#include "strategies/TAHScanNest.h"
#include "tests/support/level_nest_floor.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The generator has a fixed seed, so the same n and shape give the identical ring to all three
// self-crossing benchmarks. The angle only grows from vertex to vertex around the origin and the
// radius stays positive, which is why neither shape can cross itself.
std::vector<Vec3_t> Ring(int n, bool toothed) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> jitter(-1.0, 1.0);
  std::vector<Vec3_t> p;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * kPi * k / n;
    // The jitter is at most a tenth of the vertex spacing 2 * pi * 100 / n: for n = 1000 the
    // spacing is about 0.628 and the radius moves by at most 0.063. A toothed ring has four
    // vertices at radius 100, then four at 97.
    const double r = toothed ? 100.0 * (k % 8 < 4 ? 1.0 : 0.97) : 100.0 + 0.2 * kPi * 100.0 / n * jitter(rng);
    p.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  // The first point is repeated at the end, so n vertices become n + 1 points; AllPairs counts on
  // this closing point.
  p.push_back(p.front());
  return p;
}

// Copies the closing point too. The caller takes over the trace: BM_SelfCrosses destroys it,
// StackLevels puts it into a level's list.
Trace_t* TraceOf(const std::vector<Vec3_t>& p) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const Vec3_t& q : p) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, q);
    TraceAddVertex(t, &v);
  }
  return t;
}

// Every pair of segments that are not neighbours, boxes first.
int AllPairs(const std::vector<Vec3_t>& p) {
  const int segs = static_cast<int>(p.size()) - 1;
  for (int i = 0; i < segs; ++i) {
    const double ax0 = std::min(p[i].x, p[i + 1].x), ax1 = std::max(p[i].x, p[i + 1].x);
    const double ay0 = std::min(p[i].y, p[i + 1].y), ay1 = std::max(p[i].y, p[i + 1].y);
    // Starting at i + 2 visits each pair once and leaves out segment i + 1, which shares the point
    // p[i + 1].
    for (int j = i + 2; j < segs; ++j) {
      // The first and last segments are neighbours as well, joined at the closing point.
      if (i == 0 && j == segs - 1) continue;
      // The slack of 1e-14 keeps pairs whose boxes just touch, so rounding does not drop them
      // before the line test.
      if (std::min(p[j].x, p[j + 1].x) > ax1 + 1e-14 || std::max(p[j].x, p[j + 1].x) < ax0 - 1e-14 ||
          std::min(p[j].y, p[j + 1].y) > ay1 + 1e-14 || std::max(p[j].y, p[j + 1].y) < ay0 - 1e-14)
        continue;
      Vec3_t x{}, x2{};
      double t = 0, u = 0, t2 = 0, u2 = 0;
      int32_t state = CVX_NONE;
      // A failed call or any state other than CVX_MEET counts as no crossing. The first meeting
      // ends the search, so only a ring without one costs the full quadratic loop.
      if (CvXLineLine(&p[i], &p[i + 1], &p[j], &p[j + 1], &x, &t, &u, &x2, &t2, &u2, &state) == ERR_OK &&
          state == CVX_MEET)
        return 1;
    }
  }
  return 0;
}

void BM_SelfCrosses(benchmark::State& state) {
  const std::vector<Vec3_t> p = Ring(static_cast<int>(state.range(0)), state.range(1) != 0);
  Trace_t* t = TraceOf(p);
  int32_t crosses = 0;
  for (auto _ : state) {
    TahScanTraceSelfCrosses(t, &crosses);
    benchmark::DoNotOptimize(crosses);
  }
  state.counters["crosses"] = crosses;
  RingDestroy(&t);
}

void BM_SelfCrossesAllPairs(benchmark::State& state) {
  const std::vector<Vec3_t> p = Ring(static_cast<int>(state.range(0)), state.range(1) != 0);
  int crosses = 0;
  for (auto _ : state) {
    crosses = AllPairs(p);
    benchmark::DoNotOptimize(crosses);
  }
  state.counters["crosses"] = crosses;
}

void BM_SelfCrossesBoost(benchmark::State& state) {
  namespace bg = boost::geometry;
  using Point = bg::model::d2::point_xy<double>;
  const std::vector<Vec3_t> p = Ring(static_cast<int>(state.range(0)), state.range(1) != 0);
  // The ring type is closed by default, which fits the repeated first point in p.
  bg::model::ring<Point, false> ring;  // counter-clockwise
  for (const Vec3_t& q : p) ring.push_back(Point(q.x, q.y));
  bool crosses = false;
  for (auto _ : state) {
    crosses = bg::intersects(ring);
    benchmark::DoNotOptimize(crosses);
  }
  state.counters["crosses"] = crosses ? 1 : 0;
}

// 200 levels of 50 round contours of 500 vertices, shrinking downwards.
TahLevel_t* StackLevels(int levels, bool toothed) {
  TahLevel_t* ring = nullptr;
  for (int l = 0; l < levels; ++l) {
    TahLevel_t* level = TahLevelCreate(-0.1 * l);
    BsListAppendTyped(level, &ring);
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 5; ++j) {
        std::vector<Vec3_t> p;
        // The radius falls from 15 at the top to 5.05 at level 199, so each contour lies inside
        // the one above. Centres are 40 apart and diameters at most 30, so contours of one level
        // stay at least 10 apart. From 300 levels on the radius would no longer be positive.
        const double r = 15.0 - 0.05 * l;
        for (int k = 0; k < 500; ++k) {
          // Five vertices at 95 % of the radius alternate with five at the full radius, for
          // example 14.25 and 15 on the top level.
          const double a = 2 * kPi * k / 500, rr = toothed && k % 10 < 5 ? r * 0.95 : r;
          p.push_back({40.0 * i + rr * std::cos(a), 40.0 * j + rr * std::sin(a), level->z});
        }
        p.push_back(p.front());
        TraceListAppend(TraceOf(p), &level->traces);
      }
  }
  return ring;
}

void BM_NestAcrossLevels(benchmark::State& state) {
  TahLevel_t* levels = StackLevels(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    TraceNestNode_t *nest = nullptr, *open = nullptr;
    if (TahScanNestAcrossLevels(levels, &nest, &open) != ERR_OK) state.SkipWithError("nesting failed");
    // Freeing the two results is kept out of the measured time. The levels themselves stay,
    // because the next iteration nests the same contours again.
    state.PauseTiming();
    TraceNestFree(&nest);
    TraceNestFreeWithTraces(&open);
    state.ResumeTiming();
  }
  TahFreeLevels(&levels);
}

void BM_NestEachLevel(benchmark::State& state) {
  TahLevel_t* levels = StackLevels(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) levelfloor::NestEachLevel(levels, state);
  TahFreeLevels(&levels);
}

}  // namespace

BENCHMARK(BM_SelfCrosses)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
// One iteration is fixed because the work is quadratic: 100,000 segments make n * (n - 3) / 2,
// about 5 * 10^9, pairs to look at.
BENCHMARK(BM_SelfCrossesAllPairs)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SelfCrossesBoost)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestAcrossLevels)->ArgsProduct({{20, 200}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestEachLevel)->ArgsProduct({{20, 200}, {0, 1}})->Unit(benchmark::kMillisecond);
