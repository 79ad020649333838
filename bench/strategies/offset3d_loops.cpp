// 3D offset loops in a region beside their peer. Part: a spherical bowl
// (radius 60, cut at radius 48 by a flat rim) over 100 x 100 mm in 224 x 224
// quads (100,352 triangles); ball of radius 3, tolerance 0.01; the region a
// square of side 80 about the bowl's axis (its corners on the rim), the
// boundary laid onto the part, stepover 0.7, at most 50 levels.
//   - Ta3dRegionTreeLoops: the whole tree (one fill of the region's buffer,
//     then every level), its levels and the time per level;
//   - the peer, in the same run: Ta3dFillScanBuffer over the same box at the
//     same spacing, then Ta3dOffsetListStep once per level on that level's
//     front (the tree's own loops of the level before).
//   "ratio_to_peer" is the tree's time over the peer's (goal: at most 1.5);
//   the tree projects the part once and only marks, extracts, traces and
//   nests per level, so it should cost little beyond the fill and the steps.
// Ratios are read from one run; absolute times depend on the machine.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "buffers/Sbuff.h"
#include "strategies/TA3D.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/wavy_bench_part.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

constexpr double kSide = wavybench::kSide;
constexpr double kStep = 0.7;
constexpr int32_t kLevels = 50;
constexpr double kBaseSpacing = 0.1;

double BowlHeight(double x, double y) {
  const double rs = 60.0, rim = 48.0;
  const double rho2 = std::min((x - kSide / 2) * (x - kSide / 2) + (y - kSide / 2) * (y - kSide / 2), rim * rim);
  return rs - std::sqrt(rs * rs - rho2);
}

struct Bowl {
  Geom_t* geom = nullptr;
  ProjSetup_t* setup = nullptr;
  Bowl() {
    meshtest::MeshPtr m = meshtest::NewMesh(2 * 224 * 224 + 16);
    meshtest::AddHeightField(m.get(), 224, 0.0, kSide, BowlHeight);
    if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
    geom = meshtest::GeomOf(std::move(m)).release();
    setup = wavybench::BallSetUp(geom);
  }
};

Bowl& TheBowl() {
  static Bowl* bowl = new Bowl();
  return *bowl;
}

Trace_t* SquareTrace(double lo, double hi) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : {Vec3_t{lo, lo, 0}, Vec3_t{hi, lo, 0}, Vec3_t{hi, hi, 0}, Vec3_t{lo, hi, 0}, Vec3_t{lo, lo, 0}})
    if (TraceAddPoint(&p, &t) != ERR_OK) std::abort();
  return t;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The loops of the tree at each depth, borrowed.
void ByDepth(const TraceNestNode_t* ring, size_t depth, std::vector<std::vector<Trace_t*>>* levels) {
  const TraceNestNode_t* n = ring;
  while (n != nullptr) {
    if (levels->size() <= depth) levels->resize(depth + 1);
    (*levels)[depth].push_back(n->boundary);
    ByDepth(n->children, depth + 1, levels);
    n = TraceNestNext(n);
    if (n == ring) break;
  }
}

void BM_RegionLoopsBesideFillAndSteps(benchmark::State& state) {
  Bowl& bowl = TheBowl();
  const double tol = bowl.setup->insideTol;
  double tree = 0.0, peer = 0.0, fillTime = 0.0;
  size_t levels = 0;
  for (auto _ : state) {
    TraceNestNode_t* region = static_cast<TraceNestNode_t*>(std::calloc(1, sizeof(TraceNestNode_t)));
    region->next = region->prev = region;
    region->boundary = SquareTrace(10, 90);
    auto start = std::chrono::steady_clock::now();
    if (Ta3dRegionTreeLoops(nullptr, tol, bowl.setup, kBaseSpacing, 0, 1, kStep, kLevels, 0, &region) != ERR_OK)
      std::abort();
    tree += SecondsSince(start);
    std::vector<std::vector<Trace_t*>> byDepth;
    ByDepth(region->innerNest, 0, &byDepth);
    levels = byDepth.size() - 1;
    // The peer: the same box and spacing as the region's buffer.
    Box_t box{};
    TraceBox(region->boundary, &box);
    BoxGrowBy(&box, kStep / 2.0 + wavybench::kBallRadius);
    double g = kBaseSpacing;
    SbuffSizeFactor(bowl.geom->metric, &box, &g);
    g = std::min(g, kTa3dProfileSpacingShare * kStep);
    if (tol > g) g = 3.0 * tol;
    Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
    start = std::chrono::steady_clock::now();
    // A width factor that leaves the spacing as given.
    if (Ta3dFillScanBuffer(nullptr, g, 1e9, &box, bowl.setup, buf) != ERR_OK) std::abort();
    if (SbuffDropBadNormals(buf) != ERR_OK) std::abort();
    fillTime += SecondsSince(start);
    buf->box.min[2] -= kStep;
    buf->box.max[2] += kStep;
    if (Ta3dResetLineStates(buf) != ERR_OK) std::abort();
    double steps = 0.0;
    for (size_t k = 0; k + 1 < byDepth.size(); ++k) {
      // The level's front as a list borrowing its traces.
      std::vector<TraceListNode_t> nodes(byDepth[k].size());
      for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].trace = byDepth[k][i];
        nodes[i].next = &nodes[(i + 1) % nodes.size()];
        nodes[i].prev = &nodes[(i + nodes.size() - 1) % nodes.size()];
      }
      TraceListNode_t* out = nullptr;
      start = std::chrono::steady_clock::now();
      if (Ta3dOffsetListStep(nullptr, TA3D_SIDE_ANY, buf, kStep, &nodes[0], &out) != ERR_OK) std::abort();
      steps += SecondsSince(start);
      TraceFreeList(&out);
    }
    peer += steps;
    SbuffFree(&buf);
    TraceNestFreeAll(&region);
  }
  peer += fillTime;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double runs = static_cast<double>(state.iterations());
  state.counters["tree_ms"] = 1e3 * tree / runs;
  state.counters["levels"] = static_cast<double>(levels);
  state.counters["tree_ms_per_level"] = levels > 0 ? 1e3 * (tree - fillTime) / runs / static_cast<double>(levels) : 0;
  state.counters["fill_ms"] = 1e3 * fillTime / runs;
  state.counters["peer_ms"] = 1e3 * peer / runs;
  state.counters["ratio_to_peer"] = peer > 0 ? tree / peer : 0.0;
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_RegionLoopsBesideFillAndSteps)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
