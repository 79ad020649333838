// Rasterising a part of 10,000 to 1,000,000 triangles into 256^2 to 2048^2
// nodes, beside a brute-force height field on the same triangles (per
// triangle, every node of its XY box tested by barycentric coordinates, the
// highest kept); a set-up that is reused; tracing the boundary of a blob on
// 512^2 to 2048^2 nodes; the region mask of a region with 100 islands of 100
// vertices beside Boost.Geometry's within per node.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "buffers/GBUFFTrace.h"
#include "buffers/GbuffBuild.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"

namespace {

constexpr double kSize = 100.0;

// A wavy surface over [0, 100]^2 of about `triangles` triangles, as one mesh.
Geom_t* Terrain(int64_t triangles) {
  // n is the number of grid squares a side, with two triangles to a square: 10,000 gives
  // sqrt(5,000) = 70.7, so n = 70 and 9,800 triangles. Small requests are raised to 2 squares a
  // side.
  const int n = std::max(2, static_cast<int>(std::sqrt(triangles / 2.0)));
  Mesh_t* mesh = nullptr;
  int32_t capacity = 2 * n * n + 16;
  MeshCreate(u"terrain", &capacity, &mesh);
  // The wave stays within 5 either way and the slope adds at most 2 at x = 100, so heights lie
  // between -5 and 7, inside the -10 to 10 range used by BM_GbuffSetup.
  auto z = [](double x, double y) { return 5 * std::sin(x * 0.13) * std::cos(y * 0.11) + 0.02 * x; };
  const double h = kSize / n;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x0 = i * h, y0 = j * h, x1 = x0 + h, y1 = y0 + h;
      const Vec3_t a{x0, y0, z(x0, y0)}, b{x1, y0, z(x1, y0)}, c{x1, y1, z(x1, y1)}, d{x0, y1, z(x0, y1)};
      // The two triangles share the diagonal a-c and both run counter-clockwise seen from above,
      // so the surface has one consistent orientation.
      meshtest::AddTri(mesh, a, b, c);
      meshtest::AddTri(mesh, a, c, d);
    }
  }
  MeshBuildTopology(mesh);
  Geom_t* geom = nullptr;
  GeomCreate(1, GEOM_SRC_BUILT, &geom);
  // The benchmarks free the returned Geom_t and do not free the mesh separately.
  GeomAddMesh(mesh, geom);
  return geom;
}

Gbuff_t* NewBuffer() {
  Gbuff_t* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  return gb;
}

void BM_GbuffSetup(benchmark::State& state) {
  Geom_t* part = Terrain(state.range(0));
  const int32_t nodes = static_cast<int32_t>(state.range(1));
  // Nodes sit on both edges, so there is one interval fewer than nodes: 256 nodes give a step of
  // 100 / 255, about 0.392.
  const double step = kSize / (nodes - 1);
  Gbuff_t* gb = NewBuffer();
  const GbuffRange_t r{0, kSize, 0, kSize, -10, 10};
  // The arrays are allocated once outside the timing, as the brute force's
  // height field is: the loop measures rebuilding an existing buffer.
  GbuffSetup(GBUFF_LAYER_HEIGHTS, part, &r, -10, step, 1e-3, gb);
  for (auto _ : state) {
    gb->layers = 0;  // forces the rebuild
    benchmark::DoNotOptimize(GbuffSetup(GBUFF_LAYER_HEIGHTS, part, &r, -10, step, 1e-3, gb));
  }
  GbuffFree(&gb);
  GeomFree(&part);
}
BENCHMARK(BM_GbuffSetup)
    ->ArgsProduct({{10000, 100000, 1000000}, {256, 1024, 2048}})
    ->Unit(benchmark::kMillisecond);

// The brute-force height field on the same triangles and nodes.
void BM_BruteForceHeightField(benchmark::State& state) {
  Geom_t* part = Terrain(state.range(0));
  const int32_t n = static_cast<int32_t>(state.range(1));
  const double step = kSize / (n - 1);
  std::vector<float> heights(static_cast<size_t>(n) * n);
  const Mesh_t* mesh = meshtest::FirstMesh(part);
  for (auto _ : state) {
    // Starts at the same floor, -10, that BM_GbuffSetup passes, and is refilled in each iteration
    // because the heights below only rise.
    std::fill(heights.begin(), heights.end(), -10.0f);
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
      MeshVertex_t* v[3];
      if (MeshTriangleVertices(&mesh->triangles[t], v) != ERR_OK) continue;
      const double minX = std::min({v[0]->x, v[1]->x, v[2]->x}), maxX = std::max({v[0]->x, v[1]->x, v[2]->x});
      const double minY = std::min({v[0]->y, v[1]->y, v[2]->y}), maxY = std::max({v[0]->y, v[1]->y, v[2]->y});
      // Twice the signed area of the triangle in XY, and the divisor of the weights. It is near
      // zero for a triangle seen edge-on from above, which is skipped.
      const double det = (v[1]->y - v[2]->y) * (v[0]->x - v[2]->x) + (v[2]->x - v[1]->x) * (v[0]->y - v[2]->y);
      if (std::fabs(det) < 1e-18) continue;
      // Rounding inwards picks the nodes within the box: with a step of 0.392, an X range of 1.0
      // to 2.0 gives nodes 3 to 5. A triangle that lies between nodes gives i0 > i1 or j0 > j1,
      // and its loops do not run.
      const int32_t i0 = std::max(0, static_cast<int32_t>(std::ceil(minX / step)));
      const int32_t i1 = std::min(n - 1, static_cast<int32_t>(std::floor(maxX / step)));
      const int32_t j0 = std::max(0, static_cast<int32_t>(std::ceil(minY / step)));
      const int32_t j1 = std::min(n - 1, static_cast<int32_t>(std::floor(maxY / step)));
      for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = j0; j <= j1; ++j) {
          const double x = i * step, y = j * step;
          // Dividing by the signed det makes the weights positive inside for either winding.
          const double w0 = ((v[1]->y - v[2]->y) * (x - v[2]->x) + (v[2]->x - v[1]->x) * (y - v[2]->y)) / det;
          const double w1 = ((v[2]->y - v[0]->y) * (x - v[2]->x) + (v[0]->x - v[2]->x) * (y - v[2]->y)) / det;
          const double w2 = 1 - w0 - w1;
          // Weights of zero pass, so a node on a shared edge is tested by both triangles; keeping
          // the maximum makes the repeat harmless.
          if (w0 < 0 || w1 < 0 || w2 < 0) continue;
          const float z = static_cast<float>(w0 * v[0]->z + w1 * v[1]->z + w2 * v[2]->z);
          float& h = heights[static_cast<size_t>(i) * n + j];
          h = std::max(h, z);
        }
      }
    }
    benchmark::DoNotOptimize(heights.data());
  }
  GeomFree(&part);
}
BENCHMARK(BM_BruteForceHeightField)
    ->ArgsProduct({{10000, 100000, 1000000}, {256, 1024, 2048}})
    ->Unit(benchmark::kMillisecond);

void BM_GbuffSetupReused(benchmark::State& state) {
  Geom_t* part = Terrain(100000);
  Gbuff_t* gb = NewBuffer();
  const GbuffRange_t r{0, kSize, 0, kSize, -10, 10};
  // The first call fills the buffer outside the timing. The timed call repeats its arguments
  // exactly and leaves gb->layers alone, unlike BM_GbuffSetup, which clears it to force a rebuild.
  GbuffSetup(GBUFF_LAYER_HEIGHTS, part, &r, -10, kSize / 1023, 1e-3, gb);
  for (auto _ : state) benchmark::DoNotOptimize(GbuffSetup(GBUFF_LAYER_HEIGHTS, part, &r, -10, kSize / 1023, 1e-3, gb));
  GbuffFree(&gb);
  GeomFree(&part);
}
BENCHMARK(BM_GbuffSetupReused)->Unit(benchmark::kNanosecond);

// Classifies a node as 1 inside a five-lobed shape around (50, 50) whose radius swings between 22
// and 38. The shape stays clear of the buffer's edges, so its boundary is a closed curve.
int32_t InBlob(void*, Gbuff_t* gb, int32_t ix, int32_t iy) {
  const double x = GbuffNodeX(gb, ix) - 50, y = GbuffNodeY(gb, iy) - 50;
  const double a = std::atan2(y, x);
  return std::hypot(x, y) < 30 + 8 * std::sin(5 * a) ? 1 : 0;
}

// Adds the middle of one side of the cell whose lowest node is (ix, iy). For a cell at (10, 20)
// with dx = dy = 2, side 1 gives (11, 20), side 2 (12, 21), side 3 (11, 22) and any other value
// (10, 21). Returns 1 when the point was added, 0 when it was not.
int32_t Midpoint(void*, Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, Ring_t** ring) {
  const double x = GbuffNodeX(gb, ix), y = GbuffNodeY(gb, iy);
  const Vec3_t p = side == 1 ? Vec3_t{x + gb->dx / 2, y, 0}
                 : side == 2 ? Vec3_t{x + gb->dx, y + gb->dy / 2, 0}
                 : side == 3 ? Vec3_t{x + gb->dx / 2, y + gb->dy, 0}
                             : Vec3_t{x, y + gb->dy / 2, 0};
  return TraceAddPoint(&p, ring) == ERR_OK ? 1 : 0;
}

void BM_GbuffTraceBoundary(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Gbuff_t* gb = NewBuffer();
  const GbuffRange_t r{0, kSize, 0, kSize, 0, 0};
  GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0, kSize / (n - 1), 1e-3, gb);
  // The buffer is set up without a part, so the cells are marked valid by hand for the trace.
  for (int32_t i = 0; i < gb->nx * gb->ny; ++i) gb->cellFlags[i] = GBUFF_CELL_VALID;
  TraceListNode_t* list = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GbuffTraceClassBoundary(gb, nullptr, InBlob, nullptr, Midpoint, &list));
  }
  // Complexity is fitted against the number of nodes, n * n, not against the side length.
  state.SetComplexityN(static_cast<int64_t>(n) * n);
  TraceFreeList(&list);
  GbuffFree(&gb);
}
BENCHMARK(BM_GbuffTraceBoundary)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->Complexity();

// A disc of radius 45 with 100 round islands of 100 vertices each.
struct IslandRegion {
  // The outer circle comes first and the islands follow; BM_BoostWithinPerNode relies on this
  // order.
  std::vector<std::vector<Vec3_t>> loops;
  IslandRegion() {
    auto circle = [](double cx, double cy, double r, int n, bool reverse) {
      std::vector<Vec3_t> p;
      // Runs to n inclusive, so the last point returns to the first, up to rounding. Counting i
      // down instead of up turns the loop clockwise, which sets the islands against the outer
      // circle.
      for (int i = 0; i <= n; ++i) {
        const double a = 2 * M_PI * (reverse ? n - i : i) / n;
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
      }
      return p;
    };
    loops.push_back(circle(50, 50, 45, 400, false));
    for (int i = 0; i < 10; ++i) {
      // Centres run from 23 to 77 in steps of 6, leaving gaps of 2 between islands of radius 2.
      // The corner islands reach about 38.2 + 2 = 40.2 from the middle, within the disc's 45.
      for (int j = 0; j < 10; ++j) loops.push_back(circle(23 + 6 * i, 23 + 6 * j, 2, 100, true));
    }
  }
};

void BM_GbuffCreateFromRegions(benchmark::State& state) {
  IslandRegion region;
  TraceListNode_t* list = nullptr;
  for (const auto& loop : region.loops) {
    // Starts null for each loop, so the first point added begins a new trace.
    Trace_t* t = nullptr;
    for (const Vec3_t& p : loop) TraceAddPoint(&p, &t);
    TraceListAppend(t, &list);
  }
  TraceNestNode_t* nest = nullptr;
  TraceNestFromList(list, &nest);
  TraceNestBuild(&nest);
  // The box spans 5 to 95, exactly the extent of the disc, and the step below divides it into
  // 1,023 intervals, or 1,024 nodes a side.
  const Box_t box{{5, 5, 0}, {95, 95, 1}};
  const double step = 90.0 / 1023;
  for (auto _ : state) {
    // A new buffer is made and freed in each iteration, so allocation is part of this timing,
    // unlike in BM_GbuffSetup.
    Gbuff_t* gb = nullptr;
    benchmark::DoNotOptimize(GbuffCreateFromRegions(step, nest, nullptr, &box, &gb));
    GbuffFree(&gb);
  }
  TraceNestFree(&nest);
  TraceFreeList(&list);
}
BENCHMARK(BM_GbuffCreateFromRegions)->Unit(benchmark::kMillisecond);

void BM_BoostWithinPerNode(benchmark::State& state) {
  namespace bg = boost::geometry;
  using P = bg::model::d2::point_xy<double>;
  IslandRegion region;
  bg::model::polygon<P> poly;
  for (const Vec3_t& p : region.loops[0]) bg::append(poly.outer(), P(p.x, p.y));
  poly.inners().resize(region.loops.size() - 1);
  for (size_t h = 1; h < region.loops.size(); ++h) {
    // Loop h becomes hole h - 1, because loop 0 is the outer ring.
    for (const Vec3_t& p : region.loops[h]) bg::append(poly.inners()[h - 1], P(p.x, p.y));
  }
  // Needed before within: the polygon type expects a clockwise outer ring and counter-clockwise
  // holes, and the loops arrive the other way round.
  bg::correct(poly);
  const double step = 90.0 / 1023;
  for (auto _ : state) {
    int64_t inside = 0;
    for (int i = 0; i < 1024 + 4; ++i) {
      // Each of the 1,028 * 1,028 nodes is tested against the polygon on its own, with nothing
      // carried over from its neighbours.
      for (int j = 0; j < 1024 + 4; ++j) inside += bg::within(P(3 + i * step, 3 + j * step), poly) ? 1 : 0;
    }
    benchmark::DoNotOptimize(inside);
  }
}
BENCHMARK(BM_BoostWithinPerNode)->Unit(benchmark::kMillisecond);

}  // namespace
