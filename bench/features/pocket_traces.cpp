// CMachPrismaticPocketFeature::GetTracesAtHeight of a pocket with 1,000
// islands (half of them partial), beside copying and orienting the same
// traces (TraceListCopy, TraceOrientation) in the same run. Goal: at most 2
// times the copy-and-orient bound. Three shapes of island: squares at round
// coordinates (walls parallel to the axes), circles of two arcs and
// twelve-pointed stars, both at coordinates with many decimals.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>

#include "base/ring.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachPrismaticPocketFeature.h"
#include "tests/support/rect_trace.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"

namespace {

constexpr int kIslandRows = 40;
constexpr int kIslandCols = 25;

enum IslandShape { kSquare = 0, kCircle = 1, kStar = 2 };

Trace_t* IslandAt(IslandShape shape, double x, double y) {
  if (shape == kSquare) return ClosedRectTrace(x, y, 1.0, 1.0, -10);
  const Vec3_t centre{x + 0.5123456789, y + 0.4987654321, -10};
  const Vec3_t xAxis{1, 0, 0};
  const Vec3_t normal{0, 0, 1};
  Trace_t* t = nullptr;
  if (shape == kCircle) {
    TraceCircleCreate(&centre, 0.4712345678, &xAxis, &normal, &t);
    return t;
  }
  TraceCreate(&t);
  constexpr int kPoints = 12;
  for (int i = 0; i <= 2 * kPoints; ++i) {
    const double angle = 3.14159265358979323846 * (i % (2 * kPoints)) / kPoints;
    const double r = i % 2 == 0 ? 0.47 : 0.2;
    TraceVertex_t v{};
    v.x = centre.x + r * std::cos(angle);
    v.y = centre.y + r * std::sin(angle);
    v.z = centre.z;
    TraceAddVertex(t, &v);
  }
  return t;
}

CMachPrismaticPocketFeature* PocketWithIslands(IslandShape shape) {
  auto* pocket = new CMachPrismaticPocketFeature(
      new CPocketFeatureBoundary(1e-6, -1, ClosedRectTrace(0, 0, 4.0 * kIslandCols + 4, 4.0 * kIslandCols + 4, 0), 1), 10.0, Vec3_t{0, 0, 1});
  int k = 0;
  for (int r = 0; r < kIslandRows; ++r) {
    for (int c = 0; c < kIslandCols; ++c, ++k) {
      pocket->AddIsland(new CPocketFeatureBoundary(1e-6, k % 2 == 0 ? 5.0 : -1.0,
                                                   IslandAt(shape, 2 + 4.0 * c, 2 + 2.5 * r), 1));
    }
  }
  return pocket;
}

// Each iteration frees its list of 1,000 traces while the timer is paused.
// glibc then hands the top of the heap back to the system, and the next
// iteration pays page faults for it again, by where the list happened to lie
// (on a loaded machine up to twenty times the work measured). Both sides of
// the comparison keep their heap.
void KeepHeap() { mallopt(M_TRIM_THRESHOLD, 1 << 30); }

void BM_TracesAtHeight(benchmark::State& state) {
  KeepHeap();
  CMachPrismaticPocketFeature* pocket = PocketWithIslands(static_cast<IslandShape>(state.range(0)));
  for (auto _ : state) {
    TraceListNode_t* list = nullptr;
    if (pocket->GetTracesAtHeight(nullptr, -6.0, &list, true) != ERR_OK || BsListCount(list) != 1001) {
      state.SkipWithError("traces");
    }
    state.PauseTiming();
    TraceFreeList(&list);
    state.ResumeTiming();
  }
  delete pocket;
}

void BM_CopyAndOrientBound(benchmark::State& state) {
  KeepHeap();
  CMachPrismaticPocketFeature* pocket = PocketWithIslands(static_cast<IslandShape>(state.range(0)));
  TraceListNode_t* source = nullptr;
  for (CPocketFeatureBoundary* island : pocket->islands) {
    Trace_t* copy = nullptr;
    TraceCopy(island->parts[0]->trace, &copy);
    TraceListAppend(copy, &source);
  }
  for (auto _ : state) {
    TraceListNode_t* list = nullptr;
    TraceListCopy(source, &list);
    const TraceListNode_t* n = list;
    do {
      int32_t o = 0;
      TraceOrientation(n->trace, &o);
      benchmark::DoNotOptimize(o);
      n = TraceListNext(n);
    } while (n != list);
    state.PauseTiming();
    TraceFreeList(&list);
    state.ResumeTiming();
  }
  TraceFreeList(&source);
  delete pocket;
}

BENCHMARK(BM_TracesAtHeight)->Arg(kSquare)->Arg(kCircle)->Arg(kStar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyAndOrientBound)->Arg(kSquare)->Arg(kCircle)->Arg(kStar)->Unit(benchmark::kMicrosecond);

}  // namespace
