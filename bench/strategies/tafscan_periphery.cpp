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
//
// BM_ReprojectChains: TafScanReprojectChains for a ball of 2 mm diameter,
// tolerance 0.01, of 100 chains of 500 vertices along the creases of a
// block of ten 45-degree V-grooves (100 x 100 mm, 224 x 224 quads, 100,352
// triangles; the chains lie where a ball of 6 mm rests in them, ten pieces
// of 9.9 mm per groove), beside the projection alone of the probe segments
// it makes (one across each resampled vertex, the same length, the same
// projection settings), in the same run. "ratio" is the first time over the
// second (goal: at most 2).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <vector>

#include <algorithm>
#include <cmath>

#include "base/array.h"
#include "base/geomath.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "strategies/TAFScan.h"
#include "strategies/TAFScanChains.h"
#include "strategies/TAFTrace.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtool.h"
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

// Ten grooves at 5, 15, ..., 95 mm, 4 mm deep, flanks at 45 degrees.
double PeripheryGrooves(double x, double) {
  const double centre = std::floor(x / 10.0) * 10.0 + 5.0;
  return std::min(4.0, std::fabs(x - centre));
}

TraceListNode_t* PeripheryCreaseChains() {
  const double tip = 3.0 / std::cos(M_PI / 4) - 3.0;  // a ball of 3 resting on both flanks
  TraceListNode_t* list = nullptr;
  for (int groove = 0; groove < 10; ++groove) {
    for (int piece = 0; piece < 10; ++piece) {
      const double x = 10.0 * groove + 5.0, y0 = 10.0 * piece + 0.05;
      Trace_t* t = nullptr;
      if (TraceCreate(&t) != ERR_OK) std::abort();
      for (int k = 0; k < 500; ++k) {
        ContactPoint_t p{};
        p.x = x, p.y = y0 + 9.9 * k / 499.0, p.z = tip;
        p.contactA = Vec3_t{x + 1.5, p.y, tip + 1.5};
        p.contactB = Vec3_t{x - 1.5, p.y, tip + 1.5};
        p.normalA = Vec3_t{-M_SQRT1_2, 0, M_SQRT1_2};
        p.normalB = Vec3_t{M_SQRT1_2, 0, M_SQRT1_2};
        TraceVertex_t v;
        TafScanPointWrite(&p, &v);
        if (TraceAddVertex(t, &v) != ERR_OK) std::abort();
      }
      if (TraceListAppend(t, &list) != ERR_OK) std::abort();
    }
  }
  return list;
}

// The probe segments of the re-projection, across every resampled vertex,
// projected alone.
double PeripheryProbesAlone(ProjSetup_t* setup, TraceListNode_t* chains, int64_t* probes) {
  const double W = TafScanProbeRadius(setup->tool), J = (setup->insideTol + setup->outsideTol) / 2;
  const double g = J / 2 + W, f = std::sqrt(W * W - (W - J) * (W - J));
  double h = g / 7;
  if (f < h) h = f >= g / 16 ? g / 12 : g / 24;
  if (h < 5 * J) h *= 2;
  const double reach = 2 * J + std::max(W, h);
  Array_t* positions = nullptr;
  ProjContext_t* projection = nullptr;
  if (ArrayCreate(sizeof(TposResult_t), 10, 100, &positions) != ERR_OK ||
      ProjContextCreate(setup, nullptr, nullptr, positions, nullptr, nullptr, &projection) != ERR_OK)
    std::abort();
  projection->maximumStep = J;
  double spent = 0.0;
  TraceListNode_t* node = chains;
  do {
    std::vector<Vec3_t> points;
    RingNode_t* cursor = nullptr;
    TraceVertex_t v{};
    while (TafTraceStepAlong(node->trace, setup->tool, W / 5, W / 10, 1, &cursor, &v) == 1)
      points.push_back(Vec3_t{v.x, v.y, v.z});
    for (size_t k = 0; k < points.size(); ++k) {
      const Vec3_t& a = points[k == 0 ? 0 : k - 1];
      const Vec3_t& b = points[k + 1 < points.size() ? k + 1 : k];
      const Vec3_t d = geo::Sub(b, a);
      const double l = std::hypot(d.x, d.y);
      if (l < 1e-14) continue;
      Vec3_t s{-d.y / l * reach, d.x / l * reach, 0.0};
      Vec3_t p0 = geo::Add(points[k], s), p1 = geo::Sub(points[k], s);
      const double start = PeripheryCpuNow();
      if (ArrayClear(positions) != ERR_OK || ProjContextSetSegment(&p0, &p1, projection) != ERR_OK ||
          ProjContextProject(projection) != ERR_OK)
        std::abort();
      spent += PeripheryCpuNow() - start;
      ++*probes;
    }
    node = TraceListNext(node);
  } while (node != chains);
  ProjContextFree(&projection);
  ArrayFree(positions);
  return spent;
}

void BM_ReprojectChains(benchmark::State& state) {
  meshtest::MeshPtr m = meshtest::NewMesh(2 * 224 * 224 + 16);
  meshtest::AddHeightField(m.get(), 224, 0.0, 100.0, PeripheryGrooves);
  if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
  const meshtest::GeomPtr part = meshtest::GeomOf(std::move(m));
  MTool_t* ball = nullptr;
  if (MToolCreate(u"bench", 1, 2.0, 1.0, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &ball) !=
      ERR_OK)
    std::abort();
  ProjSetup_t* setup = nullptr;
  if (ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, ball, part.get(), &setup) != ERR_OK) std::abort();
  TraceListNode_t* source = PeripheryCreaseChains();
  double reproject = 0.0, probes = 0.0;
  int64_t runs = 0, segments = 0, kept = 0;
  for (auto _ : state) {
    TraceListNode_t* copy = nullptr;
    if (TraceListCopy(source, &copy) != ERR_OK) std::abort();
    const double start = PeripheryCpuNow();
    if (TafScanReprojectChains(setup, copy) != ERR_OK) std::abort();
    reproject += PeripheryCpuNow() - start;
    TraceListNode_t* n = copy;
    do {
      kept += RingCount(n->trace);
      n = TraceListNext(n);
    } while (n != copy);
    TraceFreeList(&copy);
    probes += PeripheryProbesAlone(setup, source, &segments);
    ++runs;
  }
  ProjSetupFree(&setup);
  TraceFreeList(&source);
  state.counters["ratio"] = probes > 0 ? reproject / probes : 0.0;
  state.counters["reproject_s"] = runs > 0 ? reproject / runs : 0.0;
  state.counters["probes_s"] = runs > 0 ? probes / runs : 0.0;
  state.counters["probes"] = runs > 0 ? static_cast<double>(segments) / runs : 0.0;
  state.counters["vertices_out"] = runs > 0 ? static_cast<double>(kept) / runs : 0.0;
}

BENCHMARK(BM_JoinChainsAtNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReprojectChains)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_JoinChainsByEnds)->Unit(benchmark::kMillisecond);

}  // namespace
