// Joining double-contact chains by their end points, on chains laid along
// the edges of a square grid of 1 mm (every node the end of two to four
// chains, directions alternating, 5 vertices a chain), at about 1,000
// chains (a 23 x 23 grid, 1,012 chains) and 10,000 (71 x 71, 9,940), both
// sizes timed in each iteration of the same run:
// - BM_JoinChainsAtNodes: TafScanJoinChainsAtNodes at a node distance of
//   0.01 with the XY distance of the ends as the cost;
// - BM_JoinChainsByEnds: TafScanJoinChainsByEnds at 0.01.
// The copy of the chain list each iteration starts from is not timed.
// Counters: ns_per_chain_1k, ns_per_chain_10k and their ratio (goal: the
// time per chain at 10,000 at most twice that at 1,000).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>

#include "base/geomath.h"
#include "strategies/TAFScan.h"
#include "strategies/TAFScanChains.h"
#include "trace/trace.h"

namespace {

double PeripheryCpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void PeripheryAddLine(Vec3_t a, Vec3_t b, TraceListNode_t** list) {
  Trace_t* t = nullptr;
  if (TraceCreate(&t) != ERR_OK) std::abort();
  for (int k = 0; k <= 4; ++k) {
    ContactPoint_t p{};
    const Vec3_t q = geo::AddScaled(a, geo::Sub(b, a), k / 4.0);
    p.x = q.x, p.y = q.y, p.z = q.z;
    p.contactA = Vec3_t{q.x + 0.1, q.y + 0.1, q.z + 0.5};
    p.contactB = Vec3_t{q.x - 0.1, q.y - 0.1, q.z + 0.5};
    p.normalA = Vec3_t{0, -0.6, 0.8};
    p.normalB = Vec3_t{0, 0.6, 0.8};
    TraceVertex_t v;
    TafScanPointWrite(&p, &v);
    if (TraceAddVertex(t, &v) != ERR_OK) std::abort();
  }
  if (TraceListAppend(t, list) != ERR_OK) std::abort();
}

TraceListNode_t* PeripheryGrid(int n, int* chains) {
  TraceListNode_t* list = nullptr;
  *chains = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const bool flip = (i + j) % 2 != 0;
      const Vec3_t p{double(i), double(j), 0};
      if (i + 1 < n) {
        const Vec3_t q{double(i + 1), double(j), 0};
        flip ? PeripheryAddLine(q, p, &list) : PeripheryAddLine(p, q, &list);
        ++*chains;
      }
      if (j + 1 < n) {
        const Vec3_t q{double(i), double(j + 1), 0};
        flip ? PeripheryAddLine(p, q, &list) : PeripheryAddLine(q, p, &list);
        ++*chains;
      }
    }
  }
  return list;
}

ErrorKind PeripheryCost(void*, const Vec3_t* a, const Vec3_t* b, double* cost) {
  *cost = geo::DistXY(*a, *b);
  return ERR_OK;
}

void RunPeripheryJoin(benchmark::State& state, bool atNodes) {
  int chains[2] = {0, 0};
  TraceListNode_t* source[2] = {PeripheryGrid(23, &chains[0]), PeripheryGrid(71, &chains[1])};
  double spent[2] = {0, 0};
  int64_t iterations = 0;
  for (auto _ : state) {
    for (int s = 0; s < 2; ++s) {
      TraceListNode_t* copy = nullptr;
      if (TraceListCopy(source[s], &copy) != ERR_OK) std::abort();
      const double start = PeripheryCpuNow();
      const ErrorKind rc = atNodes ? TafScanJoinChainsAtNodes(0.01, nullptr, PeripheryCost, &copy)
                                   : TafScanJoinChainsByEnds(0.01, &copy);
      spent[s] += PeripheryCpuNow() - start;
      if (rc != ERR_OK) std::abort();
      benchmark::DoNotOptimize(copy);
      TraceFreeList(&copy);
    }
    ++iterations;
  }
  const double perChain1k = 1e9 * spent[0] / (static_cast<double>(iterations) * chains[0]);
  const double perChain10k = 1e9 * spent[1] / (static_cast<double>(iterations) * chains[1]);
  state.counters["ns_per_chain_1k"] = perChain1k;
  state.counters["ns_per_chain_10k"] = perChain10k;
  state.counters["ratio"] = perChain10k / perChain1k;
  for (TraceListNode_t*& l : source) TraceFreeList(&l);
}

void BM_JoinChainsAtNodes(benchmark::State& state) { RunPeripheryJoin(state, true); }
void BM_JoinChainsByEnds(benchmark::State& state) { RunPeripheryJoin(state, false); }

BENCHMARK(BM_JoinChainsAtNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinChainsByEnds)->Unit(benchmark::kMillisecond);

}  // namespace
