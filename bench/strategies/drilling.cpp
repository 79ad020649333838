// The drilling driver on 1,000 to 20,000 point holes, ordered nearest-
// neighbour (quadratic by design: the sizes show the growth) and in rows;
// and the highest part point under a position against a scan of every
// triangle, as the part grows from 1,000 to 100,000 triangles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "cls/CLS.h"
#include "mesh/MeshGridFiling.h"
#include "position/Spos.h"
#include "strategies/DPath.h"
#include "surface/GeomSet.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/DTool.h"

namespace {

// Each hole is a one-point trace appended to a single list, and the fixed seed gives the same
// holes on every run, so both order kinds work on the same pattern for a given count.
void BM_DPathDrill(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int32_t orderKind = static_cast<int32_t>(state.range(1));
  std::mt19937 rng(142);
  std::uniform_real_distribution<double> xy(0.0, 1000.0);
  TraceListNode_t* curves = nullptr;
  for (int i = 0; i < n; ++i) {
    const Vec3_t p{xy(rng), xy(rng), 0.0};
    int32_t flag = 0;
    TraceListNode_t* one = nullptr;
    TraceListPointCreate(&p, &one, &flag);
    BsListAppendListTyped(one, &curves);
  }
  DTool_t record{};
  record.radius = 4;
  record.tipAngle = 118;
  // The tool and its drill record are stack objects linked by a plain pointer, so the record has
  // to outlive the loop and neither is freed at the end.
  Tool_t tool{};
  tool.family = TOOL_FAMILY_DRILL;
  tool.record = &record;
  ToolFeedsSpeeds_t feeds{};
  feeds.cutFeed = 100;
  MopHoleParams_t params{};
  params.cycleType = 100;
  params.depth = 10;
  params.order.orderKind = orderKind;
  MopHoleCycle_t cycle{};
  cycle.clearanceDistance = 2;
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 50;
  GeomSet_t* set = nullptr;
  GeomSetCreate(1, 0, &set);
  for (auto _ : state) {
    ClsDocument_t* doc = nullptr;
    ClsCreate(&doc);
    DPathDrill(nullptr, nullptr, nullptr, set, &tool, &feeds, curves, nullptr, &params, &cycle, &clearance, doc);
    // Each iteration drills into a fresh document. Its creation is timed, but its destruction,
    // which grows with the output, is kept out of the figure.
    state.PauseTiming();
    ClsDestroy(&doc);
    state.ResumeTiming();
  }
  GeomSetFree(&set);
  TraceFreeList(&curves);
}
// {holes, order kind: 2 nearest neighbour, 1 rows}
BENCHMARK(BM_DPathDrill)
    ->Args({1000, 2})
    ->Args({5000, 2})
    ->Args({20000, 2})
    ->Args({1000, 1})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);

// The same triangles in two forms: geometry with its grid for the search, and a flat corner list,
// three entries per triangle, for the plain scan. The destructor body runs before the members are
// destroyed, so the grid is freed while the geometry it was built from still exists.
struct Part {
  meshtest::GeomPtr geom;
  MeshGrid_t* grid = nullptr;
  std::vector<Vec3_t> corners;
  ~Part() { GridFree(&grid); }
};

// A random height field of about `triangles` triangles over [0, 100]^2.
void Build(int triangles, Part* part) {
  // Two triangles per square cell: 1,000 asked gives n = 22 and 968 triangles. The floor of 1
  // keeps the cell size below from dividing by zero.
  const int n = std::max(1, static_cast<int>(std::sqrt(triangles / 2.0)));
  std::mt19937 rng(104);
  std::uniform_real_distribution<double> h(0.0, 10.0);
  std::vector<double> z((n + 1) * (n + 1));
  for (double& v : z) v = h(rng);
  meshtest::MeshPtr mesh = meshtest::NewMesh(2 * n * n + 16);
  const double s = 100.0 / n;
  auto at = [&](int i, int j) { return Vec3_t{i * s, j * s, z[i * (n + 1) + j]}; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const Vec3_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      meshtest::AddTri(mesh.get(), a, b, c);
      meshtest::AddTri(mesh.get(), a, c, d);
      for (const Vec3_t& p : {a, b, c, a, c, d}) part->corners.push_back(p);
    }
  }
  // This has to come before the next line, which moves the mesh into the geometry and leaves the
  // local pointer empty.
  MeshBuildTopology(mesh.get());
  part->geom = meshtest::GeomOf(std::move(mesh));
  GridUpdate(MESH_GRID_TRIANGLES, part->geom.get(), &part->geom->box, 1.0, &part->grid);
}

// Seed and draw order (x, then y) match the brute-force scan, so both run through the same
// sequence of positions.
void BM_SposHighestPoint(benchmark::State& state) {
  Part part;
  Build(static_cast<int>(state.range(0)), &part);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> xy(0.0, 100.0);
  for (auto _ : state) {
    const Vec3_t p{xy(rng), xy(rng), 0};
    Vec3_t out{};
    int32_t found = 0;
    SposHighestPoint(&p, part.grid, &out, &found);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SposHighestPoint)->Arg(1000)->Arg(10000)->Arg(100000);

// The scan of every triangle the grid is measured against.
void BM_BruteForceHighestPoint(benchmark::State& state) {
  Part part;
  Build(static_cast<int>(state.range(0)), &part);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> xy(0.0, 100.0);
  for (auto _ : state) {
    const double x = xy(rng), y = xy(rng);
    double best = -DBL_MAX;
    for (size_t k = 0; k + 2 < part.corners.size(); k += 3) {
      const Vec3_t& a = part.corners[k];
      const Vec3_t& b = part.corners[k + 1];
      const Vec3_t& c = part.corners[k + 2];
      // Twice the signed XY area of the triangle. Zero means it projects to a line, and skipping
      // it avoids dividing by zero.
      const double d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
      if (d == 0) continue;
      // Barycentric weights of the position. For a (0,0), b (1,0), c (1,1) and the point (0.5,
      // 0.25), d is 1 and the weights are 0.5, 0.25 and 0.25.
      const double l1 = ((b.y - c.y) * (x - c.x) + (c.x - b.x) * (y - c.y)) / d;
      const double l2 = ((c.y - a.y) * (x - c.x) + (a.x - c.x) * (y - c.y)) / d;
      const double l3 = 1 - l1 - l2;
      // Zero weights pass, so a point on a shared edge counts for both triangles, which the
      // maximum absorbs.
      if (l1 < 0 || l2 < 0 || l3 < 0) continue;
      best = std::max(best, l1 * a.z + l2 * b.z + l3 * c.z);
    }
    benchmark::DoNotOptimize(best);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BruteForceHighestPoint)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
