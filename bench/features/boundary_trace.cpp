// The closed machining boundary trace with marks of a polygon cut into 10,
// 100, 1,000 and 5,000 parts (three vertices each, kinds alternating in runs,
// shuffled and partly reversed), beside the trace kernel's hashed join
// (TraceGraphJoinList) on copies of the same parts in the same run. Goal: at
// most 5 times the hashed join at 1,000 parts; the ratio is reported for
// every count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/ring.h"
#include "base/vec.h"
#include "features/MachFeatureBoundary.h"
#include "trace/trace.h"
#include "trace/traceGraphJoin.h"

namespace {

// The parts of a wavy circle of radius 100, in shuffled order.
std::vector<MachFeatureBoundaryPart> CutCircle(int parts) {
  std::mt19937 rng(99);
  const int n = 2 * parts;
  std::vector<Vec3_t> ring;
  for (int i = 0; i < n; ++i) {
    const double a = kTwoPi * i / n;
    const double r = 100.0 + (i % 2 == 0 ? 0.0 : 1.5);
    ring.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  std::vector<MachFeatureBoundaryPart> out;
  std::bernoulli_distribution flip(0.4);
  for (int p = 0; p < parts; ++p) {
    Trace_t* t = nullptr;
    TraceCreate(&t);
    for (int k = 0; k <= 2; ++k) {
      TraceVertex_t v{};
      const Vec3_t& q = ring[(2 * p + k) % n];
      v.x = q.x;
      v.y = q.y;
      TraceAddVertex(t, &v);
    }
    if (flip(rng)) RingReverse(t);
    out.push_back({t, (p / 3) % 2 == 0 ? 1 : 4});
  }
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

void Free(std::vector<MachFeatureBoundaryPart>* parts) {
  for (MachFeatureBoundaryPart& p : *parts) RingDestroy(&p.trace);
}

void BM_BoundaryTraceMarked(benchmark::State& state) {
  std::vector<MachFeatureBoundaryPart> parts = CutCircle(static_cast<int>(state.range(0)));
  CPocketFeatureBoundary boundary;
  for (const MachFeatureBoundaryPart& p : parts) {
    Trace_t* copy = nullptr;
    TraceCopy(p.trace, &copy);
    boundary.AddPart(new MachFeatureBoundaryPart{copy, p.kind});
  }
  Free(&parts);
  for (auto _ : state) {
    Trace_t* out = nullptr;
    if (boundary.BuildBoundaryTrace(nullptr, &out, true) != ERR_OK) state.SkipWithError("no boundary");
    state.PauseTiming();
    if (out != nullptr) RingDestroy(&out);
    state.ResumeTiming();
  }
}

void BM_HashedJoin(benchmark::State& state) {
  std::vector<MachFeatureBoundaryPart> parts = CutCircle(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    TraceListNode_t* list = nullptr;
    for (const MachFeatureBoundaryPart& p : parts) {
      Trace_t* copy = nullptr;
      TraceCopy(p.trace, &copy);
      TraceListAppend(copy, &list);
    }
    state.ResumeTiming();
    // The boundary copies its parts too: the copies are part of its time.
    if (TraceGraphJoinList(1e-6, &list) != ERR_OK || BsListCount(list) != 1) state.SkipWithError("no join");
    state.PauseTiming();
    TraceFreeList(&list);
    state.ResumeTiming();
  }
  Free(&parts);
}

BENCHMARK(BM_BoundaryTraceMarked)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashedJoin)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
