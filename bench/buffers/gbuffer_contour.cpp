// The height-field class: level contours of a terrain on 512^2 to 2048^2
// nodes (one level per iteration, cycling through 100 levels) beside a
// brute-force marching squares over every cell that emits one segment per
// crossed cell; rasterising a 100,000-triangle part beside the brute-force
// height field (every node of a triangle's box tested by barycentric
// coordinates); and marking a region with 50 islands through an expensive
// node evaluation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "base/ring.h"
#include "buffers/GBuffer.h"
#include "mesh/mesh.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kSize = 100.0;
constexpr int kLevels = 100;

// The waves stay within 7 of zero and the slope adds 0 to 2 across the domain, so heights lie
// between -7 and 9.
double Terrain(double x, double y) {
  return 5 * std::sin(x * 0.13) * std::cos(y * 0.11) + 2 * std::sin(0.37 * x + 0.21 * y) + 0.02 * x;
}

void FillTerrain(CGBuffer* g, int32_t n) {
  const Box_t box{{0, 0, 0}, {kSize, kSize, 0}};
  const Vec3_t margin{0, 0, 0};
  const double cell = kSize / (n - 1);
  g->GbufSetup(&box, &margin, 1e-3, cell, cell);
  // The loops use the nx and ny that GbufSetup left, not n, and take each position from NodePoint,
  // so the heights fit the grid as it was laid out.
  for (int32_t i = 0; i < g->nx; ++i) {
    for (int32_t j = 0; j < g->ny; ++j) {
      const Vec3_t p = g->NodePoint(i, j);
      g->SetHeight(i, j, static_cast<float>(Terrain(p.x, p.y)));
    }
  }
}

// Returns the middle of one of 100 equal bands between -7 and 7, so no level sits on either limit:
// k = 0 gives -6.93, k = 99 gives 6.93 and k = 100 starts again at -6.93.
double Level(int64_t k) { return -7.0 + 14.0 * (static_cast<double>(k % kLevels) + 0.5) / kLevels; }

void BM_ContourAtLevel(benchmark::State& state) {
  CGBuffer g;
  FillTerrain(&g, static_cast<int32_t>(state.range(0)));
  int64_t k = 0, vertices = 0;
  for (auto _ : state) {
    TraceListNode_t* out = nullptr;
    g.ContourAtLevel(Level(k++), nullptr, &out);
    // A level without contours leaves out null. The list is circular, so the walk stops on
    // returning to its first node.
    if (out != nullptr) {
      TraceListNode_t* n = out;
      do {
        vertices += RingCount(n->trace);
        n = TraceListNext(n);
      } while (n != out);
    }
    TraceFreeList(&out);
  }
  // k has become the number of levels traced; the lower bound of 1 keeps the division defined.
  state.counters["vertices_per_level"] = static_cast<double>(vertices) / std::max<int64_t>(k, 1);
  // N is the nominal node count, not the side, so a linear fit means time in proportion to the
  // area.
  state.SetComplexityN(state.range(0) * state.range(0));
}
BENCHMARK(BM_ContourAtLevel)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->Complexity();

// The peer: every cell classified by its four corners, one segment per
// crossed cell (two for a saddle) by linear interpolation; nothing joined.
void BM_BruteForceMarchingSquares(benchmark::State& state) {
  CGBuffer g;
  FillTerrain(&g, static_cast<int32_t>(state.range(0)));
  const int32_t nx = g.nx, ny = g.ny;
  const float* h = g.heights;
  std::vector<double> segments;
  int64_t k = 0;
  for (auto _ : state) {
    const double level = Level(k++);
    // Clearing keeps the capacity, so later levels mostly write into storage that is already
    // allocated.
    segments.clear();
    for (int32_t i = 0; i + 1 < nx; ++i) {
      for (int32_t j = 0; j + 1 < ny; ++j) {
        // The corners run round the cell, so edge e joins corner e to corner (e + 1) % 4; px and
        // py must keep this same order.
        const double c[4] = {h[i * ny + j], h[(i + 1) * ny + j], h[(i + 1) * ny + j + 1], h[i * ny + j + 1]};
        const double px[4] = {0, 1, 1, 0}, py[4] = {0, 0, 1, 1};
        double pts[8];
        int n = 0;
        for (int e = 0; e < 4; ++e) {
          const double a = c[e], b = c[(e + 1) % 4];
          // The strict test skips a corner lying exactly on the level and ensures a != b before
          // the division. With a = 1, b = 3 and level 1.5, t is 0.25. Four edges with two
          // coordinates each can just fill pts.
          if ((a - level) * (b - level) < 0 && n < 8) {
            const double t = (level - a) / (b - a);
            pts[n++] = i + px[e] + t * (px[(e + 1) % 4] - px[e]);
            pts[n++] = j + py[e] + t * (py[(e + 1) % 4] - py[e]);
          }
        }
        segments.insert(segments.end(), pts, pts + n);
      }
    }
    benchmark::DoNotOptimize(segments.data());
  }
  state.SetComplexityN(state.range(0) * state.range(0));
}
BENCHMARK(BM_BruteForceMarchingSquares)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->Complexity();

// A wavy part of about `triangles` triangles over [0, 100]^2 as one mesh.
meshtest::MeshPtr TerrainMesh(int64_t triangles) {
  // Each square gives two triangles: 100,000 asks for a side of 223.6, cut to 223, which makes
  // 99,458 triangles.
  const int n = std::max(2, static_cast<int>(std::sqrt(triangles / 2.0)));
  meshtest::MeshPtr mesh = meshtest::NewMesh(2 * n * n + 16);
  const double s = kSize / n;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x0 = i * s, y0 = j * s, x1 = x0 + s, y1 = y0 + s;
      const Vec3_t a{x0, y0, Terrain(x0, y0)}, b{x1, y0, Terrain(x1, y0)}, c{x1, y1, Terrain(x1, y1)},
          d{x0, y1, Terrain(x0, y1)};
      // Both triangles share the diagonal a-c and run counter-clockwise seen from above.
      meshtest::AddTri(mesh.get(), a, b, c, {0, 0, 1});
      meshtest::AddTri(mesh.get(), a, c, d, {0, 0, 1});
    }
  }
  return mesh;
}

void BM_RasteriseMeshes(benchmark::State& state) {
  meshtest::MeshPtr mesh = TerrainMesh(state.range(0));
  Ring_t* ring = nullptr;
  RingCreate(sizeof(Mesh_t*), &ring);
  Mesh_t* m = mesh.get();
  // The ring's elements are mesh pointers, hence the address of m. The mesh itself still belongs
  // to the MeshPtr, which outlives the ring.
  RingAdd(ring, &m);
  CGBuffer g;
  const Box_t box{{0, 0, 0}, {kSize, kSize, 0}};
  const Vec3_t margin{0, 0, 0};
  const double cell = kSize / (state.range(1) - 1);
  g.GbufSetup(&box, &margin, 1e-3, cell, cell);
  for (auto _ : state) benchmark::DoNotOptimize(g.RasteriseMeshes(ring));
  RingDestroy(&ring);
}
BENCHMARK(BM_RasteriseMeshes)->Args({100000, 1024})->Args({100000, 2048})->Unit(benchmark::kMillisecond);

void BM_BruteForceHeightField(benchmark::State& state) {
  meshtest::MeshPtr mesh = TerrainMesh(state.range(0));
  const int32_t n = static_cast<int32_t>(state.range(1));
  const double step = kSize / (n - 1);
  std::vector<float> heights(static_cast<size_t>(n) * n);
  for (auto _ : state) {
    // Refilled on every pass so that each one does the full work; a node under no triangle keeps
    // -FLT_MAX.
    std::fill(heights.begin(), heights.end(), -FLT_MAX);
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
      MeshVertex_t* v[3];
      if (MeshTriangleVertices(&mesh->triangles[t], v) != ERR_OK) continue;
      const double minX = std::min({v[0]->x, v[1]->x, v[2]->x}), maxX = std::max({v[0]->x, v[1]->x, v[2]->x});
      const double minY = std::min({v[0]->y, v[1]->y, v[2]->y}), maxY = std::max({v[0]->y, v[1]->y, v[2]->y});
      const double det = (v[1]->y - v[2]->y) * (v[0]->x - v[2]->x) + (v[2]->x - v[1]->x) * (v[0]->y - v[2]->y);
      // det is twice the signed area in plan. A triangle seen edge-on from above has none, and the
      // weights below divide by it.
      if (std::fabs(det) < 1e-18) continue;
      // Rounding the low side up and the high side down keeps just the nodes inside the box. At n
      // = 1024 a square of the mesh spans 4.59 steps, so the first covers nodes 0 to 4 and the
      // second 5 to 9.
      const int32_t i0 = std::max(0, static_cast<int32_t>(std::ceil(minX / step)));
      const int32_t i1 = std::min(n - 1, static_cast<int32_t>(std::floor(maxX / step)));
      const int32_t j0 = std::max(0, static_cast<int32_t>(std::ceil(minY / step)));
      const int32_t j1 = std::min(n - 1, static_cast<int32_t>(std::floor(maxY / step)));
      for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = j0; j <= j1; ++j) {
          const double x = i * step, y = j * step;
          // Dividing by the signed det makes the weights positive inside for either winding. Each
          // weight is 1 at its own vertex, and the three add up to 1.
          const double w0 = ((v[1]->y - v[2]->y) * (x - v[2]->x) + (v[2]->x - v[1]->x) * (y - v[2]->y)) / det;
          const double w1 = ((v[2]->y - v[0]->y) * (x - v[2]->x) + (v[0]->x - v[2]->x) * (y - v[2]->y)) / det;
          const double w2 = 1 - w0 - w1;
          // A zero weight passes, so a node on a shared edge is tested into both triangles; the
          // maximum below makes their order irrelevant.
          if (w0 < 0 || w1 < 0 || w2 < 0) continue;
          float& h = heights[static_cast<size_t>(i) * n + j];
          h = std::max(h, static_cast<float>(w0 * v[0]->z + w1 * v[1]->z + w2 * v[2]->z));
        }
      }
    }
    benchmark::DoNotOptimize(heights.data());
  }
}
BENCHMARK(BM_BruteForceHeightField)->Args({100000, 1024})->Args({100000, 2048})->Unit(benchmark::kMillisecond);

// A node value that costs about as much as a distance to a few curves.
struct Expensive : CGBuffer {
  // The 64 sine and cosine products are the cost being simulated. The value depends on i and j
  // alone, so repeated calls agree.
  double EvaluateNode(void*, int32_t i, int32_t j) override {
    double s = 0;
    for (int k = 1; k <= 64; ++k) s += std::sin(0.01 * k * i) * std::cos(0.013 * k * j);
    return s;
  }
};

Trace_t* Circle(double cx, double cy, double r, int n, bool clockwise) {
  Trace_t* t = nullptr;
  // Runs to n inclusive: the last of the n + 1 points repeats the first, up to rounding, and
  // closes the loop.
  for (int k = 0; k <= n; ++k) {
    const double a = 2 * M_PI * (clockwise ? n - k : k) / n;
    const Vec3_t p{cx + r * std::cos(a), cy + r * std::sin(a), 0};
    TraceAddPoint(&p, &t);
  }
  return t;
}

void BM_MarkRegionsFiftyIslands(benchmark::State& state) {
  Expensive g;
  const Box_t box{{0, 0, 0}, {kSize, kSize, 0}};
  const Vec3_t margin{0, 0, 0};
  const double cell = kSize / (state.range(0) - 1);
  g.GbufSetup(&box, &margin, 1e-3, cell, cell);
  auto* region = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  // A node alone in a circular list links to itself; calloc has left children null, the empty
  // list.
  region->next = region->prev = region;
  region->boundary = Circle(50, 50, 48, 400, false);
  for (int k = 0; k < 50; ++k) {
    auto* c = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
    c->next = c->prev = c;
    // Centres lie 8 apart in rows of eight, so circles of radius 2.5 stay 3 apart. The farthest
    // centres are 39.6 from (50, 50), well inside the outer radius of 48. Islands run clockwise,
    // against the outer boundary.
    c->boundary = Circle(22 + 8 * (k % 8), 22 + 8 * (k / 8), 2.5, 60, true);
    // The cast has the list code use the node's own links, so these must lie where BsListNode_t
    // has them.
    BsListAppend(c, reinterpret_cast<BsListNode_t**>(&region->children));
  }
  for (auto _ : state) benchmark::DoNotOptimize(g.MarkRegions(region));
  state.counters["nodes"] = g.count;
  TraceNestNode_t* c = region->children;
  do {
    // The link is read before its node is freed. Starting without a null check relies on the 50
    // children appended above.
    TraceNestNode_t* next = TraceNestNext(c);
    RingDestroy(&c->boundary);
    free(c);
    c = next;
  } while (c != region->children);
  RingDestroy(&region->boundary);
  free(region);
}
BENCHMARK(BM_MarkRegionsFiftyIslands)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace
