// What strategies wait for in the trace measures: containment of many points
// in a large contour (beside Clipper's PointInPolygon on the same polygon),
// and the length, box and area of a very long trace.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "tests/support/toothed_star.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kClipperScale = 1e6;

// A closed star-shaped polygon of n corners with radii in [5, 10].
Trace_t* StarPolygon(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> radius(5, 10);
  Trace_t* t = nullptr;
  TraceCreate(&t);
  Vec3_t first{};
  for (int i = 0; i < n; ++i) {
    const double a = kTwoPi * i / n, r = radius(rng);
    const Vec3_t p{r * std::cos(a), r * std::sin(a), 0};
    if (i == 0) first = p;
    TraceAddPoint(&p, &t);
  }
  TraceAddPoint(&first, &t);
  return t;
}

ClipperLib::IntPoint ToInt(const Vec3_t& p) {
  return ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(p.x * kClipperScale)),
                              static_cast<ClipperLib::cInt>(std::llround(p.y * kClipperScale)));
}

// The contours containment is measured on: a random star, or fine teeth
// (star(n, 0.5)) with half the queries in the band of the teeth.
enum class Contour { STAR, TEETH };

struct ContainmentInput {
  Trace_t* trace = nullptr;
  ClipperLib::Path path;
  std::vector<Vec3_t> queries;
  explicit ContainmentInput(int vertices, Contour contour = Contour::STAR) {
    std::mt19937 rng(140);
    trace = contour == Contour::TEETH ? ToothedStarTrace(vertices, 0.5) : StarPolygon(vertices, rng);
    for (RingNode_t* n = trace->nodes; RingNodeNext(n) != trace->nodes; n = RingNodeNext(n)) {
      path.push_back(ToInt(TraceVertexPos(TraceNodeVertex(n))));
    }
    std::uniform_real_distribution<double> u(-11, 11), band(9.9, 10.6), angle(0, kTwoPi);
    for (int i = 0; i < 1000; ++i) {
      if (contour == Contour::TEETH && i % 2 == 1) {
        const double r = band(rng), a = angle(rng);
        queries.push_back({r * std::cos(a), r * std::sin(a), 0});
      } else {
        queries.push_back({u(rng), u(rng), 0});
      }
    }
  }
  ~ContainmentInput() { RingDestroy(&trace); }
};

void BM_TraceContainsPoint(benchmark::State& state) {
  ContainmentInput in(static_cast<int>(state.range(0)));
  int inside = 0;
  for (auto _ : state) {
    for (const Vec3_t& q : in.queries) {
      int32_t s = 0;
      TraceContainsPoint(&q, in.trace, &s);
      inside += s;
    }
  }
  benchmark::DoNotOptimize(inside);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.queries.size()));
}
BENCHMARK(BM_TraceContainsPoint)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ClipperPointInPolygon(benchmark::State& state) {
  ContainmentInput in(static_cast<int>(state.range(0)));
  std::vector<ClipperLib::IntPoint> qs;
  for (const Vec3_t& q : in.queries) qs.push_back(ToInt(q));
  int inside = 0;
  for (auto _ : state) {
    for (const ClipperLib::IntPoint& q : qs) inside += ClipperLib::PointInPolygon(q, in.path);
  }
  benchmark::DoNotOptimize(inside);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(qs.size()));
}
BENCHMARK(BM_ClipperPointInPolygon)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One run of both over the same 1,000 queries, repeated, with the ratio of
// their times as a counter (the target is at most 2); state.range(1): 0 a
// random star, 1 fine teeth.
void BM_ContainsPointVsClipper(benchmark::State& state) {
  ContainmentInput in(static_cast<int>(state.range(0)), state.range(1) != 0 ? Contour::TEETH : Contour::STAR);
  std::vector<ClipperLib::IntPoint> qs;
  for (const Vec3_t& q : in.queries) qs.push_back(ToInt(q));
  double ours = 0, theirs = 0;
  int agree = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<int32_t> a(qs.size());
    for (size_t i = 0; i < qs.size(); ++i) TraceContainsPoint(&in.queries[i], in.trace, &a[i]);
    const auto t1 = std::chrono::steady_clock::now();
    std::vector<int> b(qs.size());
    for (size_t i = 0; i < qs.size(); ++i) b[i] = ClipperLib::PointInPolygon(qs[i], in.path);
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
    for (size_t i = 0; i < qs.size(); ++i) agree += a[i] == b[i];
  }
  benchmark::DoNotOptimize(agree);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(qs.size()));
}
BENCHMARK(BM_ContainsPointVsClipper)
    ->ArgsProduct({{1000}, {0, 1}})
    ->ArgNames({"vertices", "teeth"})
    ->Unit(benchmark::kMillisecond);

// The prepared test (TraceContainmentCreate once, then TraceContainmentTest
// per point) beside Clipper over the same 1,000 queries: Clipper's path is a
// packed copy of the polygon made before the loop, the prepared object is
// ours. Its making is timed apart ("create_ms", once per 1,000 queries);
// "ratio" is the tests alone, "ratio_with_create" adds the making.
// state.range(1): 0 a random star, 1 fine teeth.
void BM_ContainmentTestVsClipper(benchmark::State& state) {
  ContainmentInput in(static_cast<int>(state.range(0)), state.range(1) != 0 ? Contour::TEETH : Contour::STAR);
  std::vector<ClipperLib::IntPoint> qs;
  for (const Vec3_t& q : in.queries) qs.push_back(ToInt(q));
  double ours = 0, create = 0, theirs = 0;
  int agree = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TraceContainment_t* prepared = nullptr;
    TraceContainmentCreate(in.trace, &prepared);
    const auto t1 = std::chrono::steady_clock::now();
    std::vector<int32_t> a(qs.size());
    for (size_t i = 0; i < qs.size(); ++i) TraceContainmentTest(&in.queries[i], prepared, &a[i]);
    const auto t2 = std::chrono::steady_clock::now();
    std::vector<int> b(qs.size());
    for (size_t i = 0; i < qs.size(); ++i) b[i] = ClipperLib::PointInPolygon(qs[i], in.path);
    const auto t3 = std::chrono::steady_clock::now();
    TraceContainmentFree(&prepared);
    create += std::chrono::duration<double>(t1 - t0).count();
    ours += std::chrono::duration<double>(t2 - t1).count();
    theirs += std::chrono::duration<double>(t3 - t2).count();
    for (size_t i = 0; i < qs.size(); ++i) agree += a[i] == b[i];
  }
  benchmark::DoNotOptimize(agree);
  state.counters["create_ms"] = benchmark::Counter(create * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ours_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["clipper_ms"] = benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ratio_with_create"] = theirs > 0 ? (ours + create) / theirs : 0;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(qs.size()));
}
BENCHMARK(BM_ContainmentTestVsClipper)
    ->ArgsProduct({{1000}, {0, 1}})
    ->ArgNames({"vertices", "teeth"})
    ->Unit(benchmark::kMillisecond);

// The floor a walk over the ring sets: the vertices' XY summed.
void BM_RingWalkFloor(benchmark::State& state) {
  ContainmentInput in(static_cast<int>(state.range(0)));
  double sum = 0;
  for (auto _ : state) {
    for (size_t q = 0; q < in.queries.size(); ++q) {
      RingNode_t* n = in.trace->nodes;
      do {
        const TraceVertex_t* v = TraceNodeVertex(n);
        sum += v->x + v->y;
        n = RingNodeNext(n);
      } while (n != in.trace->nodes);
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RingWalkFloor)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A long zigzag trace, closed, for the whole-trace measures.
struct LongTrace {
  Trace_t* trace = nullptr;
  explicit LongTrace(int vertices) {
    TraceCreate(&trace);
    for (int i = 0; i + 1 < vertices; ++i) {
      const Vec3_t p{i * 0.001, (i % 2) * 0.5, 0.0};
      TraceAddPoint(&p, &trace);
    }
    const Vec3_t back{0, 0, 0};
    TraceAddPoint(&back, &trace);
  }
  ~LongTrace() { RingDestroy(&trace); }
};

void BM_TraceLength(benchmark::State& state) {
  LongTrace t(static_cast<int>(state.range(0)));
  double len = 0;
  for (auto _ : state) {
    TraceLength(t.trace, &len);
    benchmark::DoNotOptimize(len);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TraceLength)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_TraceBox(benchmark::State& state) {
  LongTrace t(static_cast<int>(state.range(0)));
  Box_t box;
  for (auto _ : state) {
    TraceBox(t.trace, &box);
    benchmark::DoNotOptimize(box);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TraceBox)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_TraceArea(benchmark::State& state) {
  LongTrace t(static_cast<int>(state.range(0)));
  double area = 0;
  for (auto _ : state) {
    TraceArea(t.trace, &area);
    benchmark::DoNotOptimize(area);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TraceArea)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
