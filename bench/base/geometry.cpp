// Baseline costs of the geometry primitives the toolpath code runs in its
// inner loops: segment-segment and line-circle intersections, arc polylines
// and box overlap tests, over inputs that grow.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/cvArc.h"
#include "base/cvX.h"

namespace {

// Times four geometry primitives over growing input sizes. The intersection and overlap benchmarks
// draw their points here before the timed loop, so only the primitive calls and the loops around
// them are measured. Their results are summed and handed to DoNotOptimize, which keeps the
// compiler from dropping the work. Each benchmark has its own fixed seed, so every run sees the
// same input.
std::vector<Vec3_t> RandomPoints(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-100.0, 100.0);
  std::vector<Vec3_t> pts(static_cast<size_t>(n));
  for (auto& p : pts) p = Vec3_t{u(rng), u(rng), 0.0};
  return pts;
}

// All pairs of n random segments.
void BM_SegmentSegment(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Segment i runs from point 2i to point 2i + 1, hence twice n points.
  const std::vector<Vec3_t> p = RandomPoints(2 * n, 1);
  int64_t meets = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      // Starting at i + 1 takes each pair once and never a segment with itself: 16 segments give
      // 120 pairs.
      for (int j = i + 1; j < n; ++j) {
        Vec3_t X, X2;
        double t, u, t2, u2;
        int32_t s;
        CvXLineLine(&p[2 * i], &p[2 * i + 1], &p[2 * j], &p[2 * j + 1], &X, &t, &u, &X2, &t2, &u2, &s);
        meets += s == CVX_MEET;
      }
    }
  }
  benchmark::DoNotOptimize(meets);
  // The count is 64-bit and n * (n - 1) is even, so the halving loses nothing.
  state.SetItemsProcessed(state.iterations() * n * (n - 1) / 2);
}
BENCHMARK(BM_SegmentSegment)->RangeMultiplier(4)->Range(16, 1024);

// n random segments against a circle.
void BM_LineCircle(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Vec3_t> p = RandomPoints(2 * n, 2);
  const Vec3_t centre{0, 0, 0};
  int64_t hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      Vec3_t X1, X2;
      double t1, f1, t2, f2;
      int32_t count;
      CvXLineCircle(&p[2 * i], &p[2 * i + 1], &centre, 50.0, &X1, &t1, &f1, &X2, &t2, &f2, &count);
      hits += count;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * n);
}
// Runs with 64, 512, 4096 and 32768 segments.
BENCHMARK(BM_LineCircle)->RangeMultiplier(8)->Range(64, 32768);

// One arc polyline; the point count grows with sqrt(radius / tolerance).
void BM_ArcPolyline(benchmark::State& state) {
  const double radius = static_cast<double>(state.range(0));
  Array_t* points = nullptr;
  // Created once outside the timed loop and reused by every iteration, so creating the array is
  // not measured.
  if (CvPointArrayCreate(&points) != ERR_OK) {
    state.SkipWithError("no point array");
    return;
  }
  CvArc_t arc{};
  for (auto _ : state) {
    CvArcPolyline(0.001, &arc, radius, 0.3, 5.0, points);
    benchmark::DoNotOptimize(points->count);
  }
  // The point count left by the last iteration, reported beside the time so that cost can be set
  // against output size.
  state.counters["points"] = points->count;
  ArrayFree(points);
}
// Radii go from 1 to 10000 in steps of ten; by the square root rule the points grow about a
// hundredfold.
BENCHMARK(BM_ArcPolyline)->RangeMultiplier(10)->Range(1, 10000);

// All pairs of n random boxes.
void BM_BoxOverlap(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Vec3_t> c = RandomPoints(n, 3);
  std::vector<Box_t> boxes(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Each box is started empty, given one random point and grown by 5.0, all before timing
    // begins.
    BoxInitEmpty(&boxes[i]);
    BoxAddPoint(&c[i], &boxes[i]);
    BoxGrowBy(&boxes[i], 5.0);
  }
  int64_t overlaps = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        int32_t out;
        BoxOverlap(&boxes[i], &boxes[j], &out);
        overlaps += out;
      }
    }
  }
  benchmark::DoNotOptimize(overlaps);
  state.SetItemsProcessed(state.iterations() * n * (n - 1) / 2);
}
BENCHMARK(BM_BoxOverlap)->RangeMultiplier(4)->Range(16, 1024);

}  // namespace
