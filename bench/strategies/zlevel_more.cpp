// Joining open scan contours by grid index: 1,000 and 10,000 open pieces of
// about ten vertices each, at a constant density on the grid, joined at
// each end to the vertex least far in grid-index distance. The grid-index
// hash of TahScanJoinByGridIndex against an all-pairs search written here
// (every vertex of every piece for every end): the same joins, checked
// before the timing. Two shapes: random walks of the grid, and toothed
// pieces (a zig-zag of teeth two cells high) packed side by side.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "base/ring.h"
#include "strategies/TAHScanMore.h"
#include "trace/trace.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;

std::vector<Cells> Pieces(int count, bool toothed) {
  std::mt19937 rng(static_cast<uint32_t>(count) * 7u + (toothed ? 1u : 0u));
  // About 80 cells per piece: the pieces are as close as traced contours.
  int side = 1;
  while (side * side < 80 * count) ++side;
  std::uniform_int_distribution<int> cell(0, side - 1), dir(0, 3), len(6, 14);
  std::vector<Cells> out;
  for (int k = 0; k < count; ++k) {
    Cells p{{cell(rng), cell(rng)}};
    const int n = len(rng);
    for (int s = 0; s < n; ++s) {
      auto [x, y] = p.back();
      if (toothed) {
        if (s % 2 == 0) ++x;
        else y += (s % 4 == 1) ? 2 : -2;
      } else {
        switch (dir(rng)) {
          case 0: ++x; break;
          case 1: --x; break;
          case 2: ++y; break;
          default: --y; break;
        }
      }
      p.push_back({x, y});
    }
    out.push_back(std::move(p));
  }
  return out;
}

TraceListNode_t* MakeList(const std::vector<Cells>& pieces) {
  TraceListNode_t* list = nullptr;
  for (const Cells& p : pieces) {
    Trace_t* t = nullptr;
    TraceCreate(&t);
    for (const auto& [ix, iy] : p) {
      TraceVertex_t v{};
      v.x = 0.5 * ix;
      v.y = 0.5 * iy;
      v.auxIndex0 = ix;
      v.auxIndex1 = iy;
      TraceAddVertex(t, &v);
    }
    TraceListAppend(t, &list);
  }
  return list;
}

struct Pick {
  int contour = -1, vertex = -1;
};

// Every end against every vertex of every piece; ties to the first in list
// and ring order; a piece's own vertices within 3 of its ends skipped.
std::vector<Pick> AllPairs(TraceListNode_t* list) {
  std::vector<std::vector<const TraceVertex_t*>> v;
  TraceListNode_t* n = list;
  do {
    v.emplace_back();
    const RingNode_t* r = n->trace->nodes;
    do {
      v.back().push_back(TraceNodeVertex(r));
      r = RingNodeNext(r);
    } while (r != n->trace->nodes);
    n = TraceListNext(n);
  } while (n != list);
  std::vector<Pick> picks(2 * v.size());
  for (size_t c = 0; c < v.size(); ++c) {
    const int count = static_cast<int>(v[c].size());
    const bool closed = v[c].front()->x == v[c].back()->x && v[c].front()->y == v[c].back()->y;
    if (count < 2 || closed) continue;
    for (int end = 0; end < 2; ++end) {
      const TraceVertex_t* e = end == 0 ? v[c].front() : v[c].back();
      int best = kTahMoreJoinReach + 1;
      Pick& p = picks[2 * c + static_cast<size_t>(end)];
      for (size_t o = 0; o < v.size(); ++o) {
        for (size_t k = 0; k < v[o].size(); ++k) {
          const int ki = static_cast<int>(k);
          if (o == c && (ki <= kTahMoreJoinOwnEnds || ki >= count - 1 - kTahMoreJoinOwnEnds)) continue;
          const int d = std::abs(v[o][k]->auxIndex0 - e->auxIndex0) + std::abs(v[o][k]->auxIndex1 - e->auxIndex1);
          if (d < best) {
            best = d;
            p = Pick{static_cast<int>(o), ki};
          }
        }
      }
    }
  }
  return picks;
}

// The joins the grid-index join made: the vertex put before the start and
// after the end, as picks found by position in the original pieces.
bool SameJoins(const std::vector<Cells>& pieces, TraceListNode_t* joined, const std::vector<Pick>& want) {
  TraceListNode_t* n = joined;
  for (size_t c = 0; c < pieces.size(); ++c, n = TraceListNext(n)) {
    const int grown = RingCount(n->trace) - static_cast<int>(pieces[c].size());
    const int wantGrown = (want[2 * c].contour >= 0) + (want[2 * c + 1].contour >= 0);
    if (grown != wantGrown) return false;
    const TraceVertex_t* first = TraceFirstVertex(n->trace);
    const TraceVertex_t* last = TraceLastVertex(n->trace);
    for (int end = 0; end < 2; ++end) {
      const Pick& p = want[2 * c + static_cast<size_t>(end)];
      if (p.contour < 0) continue;
      const auto& q = pieces[static_cast<size_t>(p.contour)][static_cast<size_t>(p.vertex)];
      const TraceVertex_t* got = end == 0 ? first : last;
      if (got->auxIndex0 != q.first || got->auxIndex1 != q.second) return false;
    }
  }
  return true;
}

void BM_JoinByGridIndex(benchmark::State& state) {
  const std::vector<Cells> pieces = Pieces(static_cast<int>(state.range(0)), state.range(1) != 0);
  {
    TraceListNode_t* check = MakeList(pieces);
    const std::vector<Pick> want = AllPairs(check);
    TahScanJoinByGridIndex(&check, nullptr);
    if (!SameJoins(pieces, check, want)) state.SkipWithError("the grid-index joins differ from the all-pairs joins");
    TraceFreeList(&check);
  }
  for (auto _ : state) {
    state.PauseTiming();
    TraceListNode_t* list = MakeList(pieces);
    state.ResumeTiming();
    int32_t joined = 0;
    TahScanJoinByGridIndex(&list, &joined);
    benchmark::DoNotOptimize(joined);
    state.PauseTiming();
    TraceFreeList(&list);
    state.ResumeTiming();
  }
}

void BM_JoinAllPairs(benchmark::State& state) {
  const std::vector<Cells> pieces = Pieces(static_cast<int>(state.range(0)), state.range(1) != 0);
  TraceListNode_t* list = MakeList(pieces);
  for (auto _ : state) {
    std::vector<Pick> picks = AllPairs(list);
    benchmark::DoNotOptimize(picks.data());
  }
  TraceFreeList(&list);
}

}  // namespace

BENCHMARK(BM_JoinByGridIndex)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinAllPairs)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);
