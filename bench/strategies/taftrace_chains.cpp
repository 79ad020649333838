// The whole-chain operations on double-contact chains beside a plain copy
// of the same chain list (TraceListCopy): stepping along (TafTraceStepAlong,
// flat step the vertex spacing, steep step half of it, every produced vertex
// appended to a new chain), untangling the sides, sorting into slope pieces
// and contact regions. 1,000 chains of 100 and 1,000 vertices and 100 chains
// of 10,000 vertices, spaced 0.5 mm, of two shapes: smooth valleys (a
// V-groove winding in XY whose crease climbs a 30-degree ramp halfway) and
// jittered ones (every point moved up to 0.15 mm, one vertex in 50 with its
// sides crossed). The reported time is the operation's processor time;
// "ratio" is its time over the copy's in the same iterations (goal: at most
// 10), "ns_per_vertex" its time per input vertex (goal: flat from 100 to
// 10,000 vertices a chain).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "strategies/TAFScan.h"
#include "strategies/TAFTrace.h"
#include "tools/mtool.h"
#include "trace/trace.h"

namespace {

constexpr double kSpacing = 0.5;

MTool_t* ChainBall() {
  MTool_t* t = nullptr;
  if (MToolCreate(u"bench", 1, 6.0, 3.0, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &t) !=
      ERR_OK)
    std::abort();
  return t;
}

// The thread's processor time: the machine the benchmarks share may be busy,
// and the ratio compares work, not waiting.
double ChainCpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Chain c of n vertices: the crease winds along X, climbs from its middle;
// contacts 1.5 mm to each side and 1 mm up, normals facing the crease.
TraceListNode_t* MakeChains(int chains, int n, bool jitter) {
  std::mt19937 rng(static_cast<unsigned>(n + chains));
  std::uniform_real_distribution<double> u(-0.15, 0.15);
  std::uniform_int_distribution<int> cross(0, 49);
  const double rise = std::tan(30.0 * M_PI / 180.0);
  TraceListNode_t* list = nullptr;
  for (int c = 0; c < chains; ++c) {
    Trace_t* t = nullptr;
    if (TraceCreate(&t) != ERR_OK) std::abort();
    for (int k = 0; k < n; ++k) {
      const double x = k * kSpacing;
      const double y = 10.0 * c + 2.0 * std::sin(x / 5.0);
      const double z = std::fmax(0.0, (x - n * kSpacing / 2) * rise);
      ContactPoint_t p{};
      auto j = [&]() { return jitter ? u(rng) : 0.0; };
      p.x = x + j();
      p.y = y + j();
      p.z = z + j();
      p.contactA = Vec3_t{x + j(), y + 1.5 + j(), z + 1.0 + j()};
      p.contactB = Vec3_t{x + j(), y - 1.5 + j(), z + 1.0 + j()};
      p.normalA = Vec3_t{0, -0.6, 0.8};
      p.normalB = Vec3_t{0, 0.6, 0.8};
      if (jitter && cross(rng) == 0) TafScanSwapSides(&p);
      TraceVertex_t v;
      TafScanPointWrite(&p, &v);
      if (TraceAddVertex(t, &v) != ERR_OK) std::abort();
    }
    if (TraceListAppend(t, &list) != ERR_OK) std::abort();
  }
  return list;
}

enum ChainOp { kStep, kUntangle, kSort, kRegions };

void RunChainOp(benchmark::State& state, ChainOp op) {
  const int n = static_cast<int>(state.range(0));
  const bool jitter = state.range(1) != 0;
  const int chains = n >= 10000 ? 100 : 1000;
  MTool_t* tool = ChainBall();
  TraceListNode_t* source = MakeChains(chains, n, jitter);
  double copying = 0.0, working = 0.0;
  int64_t produced = 0, iterations = 0;
  for (auto _ : state) {
    TraceListNode_t* copy = nullptr;
    double start = ChainCpuNow();
    if (TraceListCopy(source, &copy) != ERR_OK) std::abort();
    copying += ChainCpuNow() - start;
    TraceListNode_t *a = nullptr, *b = nullptr, *c = nullptr;
    start = ChainCpuNow();
    switch (op) {
      case kStep: {
        TraceListNode_t* node = source;
        do {
          Trace_t* walked = nullptr;
          if (TraceCreateLike(node->trace, &walked) != ERR_OK) std::abort();
          RingNode_t* cursor = nullptr;
          TraceVertex_t v{};
          while (TafTraceStepAlong(node->trace, tool, kSpacing, kSpacing / 2, 0, &cursor, &v) == 1) {
            if (TraceAddVertex(walked, &v) != ERR_OK) std::abort();
            ++produced;
          }
          if (TraceListAppend(walked, &a) != ERR_OK) std::abort();
          node = TraceListNext(node);
        } while (node != source);
        break;
      }
      case kUntangle:
        if (TafTraceUntangleSides(copy) != ERR_OK) std::abort();
        break;
      case kSort:
        if (TafTraceSortSlopePieces(0.01, tool, 20.0, 2.0, 2.0, 1.0, &copy, &a, &b, &c) != ERR_OK) std::abort();
        break;
      case kRegions:
        if (TafTraceContactRegions(copy, &a) != ERR_OK) std::abort();
        break;
    }
    const double seconds = ChainCpuNow() - start;
    working += seconds;
    state.SetIterationTime(seconds);
    ++iterations;
    TraceFreeList(&copy);
    TraceFreeList(&a);
    TraceFreeList(&b);
    TraceFreeList(&c);
  }
  TraceFreeList(&source);
  MToolFree(&tool);
  const double vertices = static_cast<double>(chains) * n * static_cast<double>(iterations);
  state.counters["ratio"] = copying > 0 ? working / copying : 0.0;
  state.counters["ns_per_vertex"] = vertices > 0 ? 1e9 * working / vertices : 0.0;
  if (op == kStep) state.counters["out_per_in"] = vertices > 0 ? static_cast<double>(produced) / vertices : 0.0;
}

void BM_TafTraceStepAlong(benchmark::State& state) { RunChainOp(state, kStep); }
void BM_TafTraceUntangleSides(benchmark::State& state) { RunChainOp(state, kUntangle); }
void BM_TafTraceSortSlopePieces(benchmark::State& state) { RunChainOp(state, kSort); }
void BM_TafTraceContactRegions(benchmark::State& state) { RunChainOp(state, kRegions); }

// vertices a chain x shape (0 smooth, 1 jittered).
void ChainArgs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{100, 1000, 10000}, {0, 1}})
      ->ArgNames({"vertices", "jitter"})
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_TafTraceStepAlong)->Apply(ChainArgs);
BENCHMARK(BM_TafTraceUntangleSides)->Apply(ChainArgs);
BENCHMARK(BM_TafTraceSortSlopePieces)->Apply(ChainArgs);
BENCHMARK(BM_TafTraceContactRegions)->Apply(ChainArgs);

}  // namespace
