// Cost of a ray against a ring of mesh triangles (the picking and inside
// tests walk every triangle), for rings that grow.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/ring.h"
#include "mesh/Tri.h"
#include "mesh/mesh.h"

namespace {

// A strip of n triangles over a wavy surface, each with its own corners.
struct TriangleSoup {
  // The edges and triangles point into these vectors, so none of them may grow or be reallocated
  // after the constructor has linked them.
  std::vector<MeshVertex_t> vertices;
  std::vector<MeshEdge_t> edges;
  std::vector<MeshTriangle_t> triangles;
  explicit TriangleSoup(int n)
      : vertices(static_cast<size_t>(3 * n)), edges(static_cast<size_t>(3 * n)), triangles(static_cast<size_t>(n)) {
    for (int i = 0; i < n; ++i) {
      // Two triangles fill each cell 0.1 wide, as i / 2 is integer division. For i = 4 the corners
      // are (0.2, 0), (0.3, 0), (0.2, 1); for i = 5 they are (0.2, 1), (0.3, 1), (0.3, 0).
      const double x = (i / 2) * 0.1, flip = (i % 2) ? 1.0 : 0.0;
      const double cx[3] = {x, x + 0.1, flip ? x + 0.1 : x};
      const double cy[3] = {flip, flip ? 1.0 : 0.0, flip ? 0.0 : 1.0};
      for (int k = 0; k < 3; ++k) {
        MeshVertex_t& v = vertices[3 * i + k];
        v.x = cx[k];
        v.y = cy[k];
        v.z = 0.2 * std::sin(cx[k]);
      }
      MeshTriangle_t& t = triangles[i];
      for (int k = 0; k < 3; ++k) {
        MeshEdge_t& e = edges[3 * i + k];
        e.end0 = &vertices[3 * i + k];
        e.end1 = &vertices[3 * i + (k + 1) % 3];
        e.t0 = &t;
      }
      t.e0 = &edges[3 * i];
      t.e1 = &edges[3 * i + 1];
      t.e2 = &edges[3 * i + 2];
    }
  }
};

void BM_RayAgainstTriangleRing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TriangleSoup soup(n);
  Ring_t* ring = nullptr;
  if (RingCreate(sizeof(MeshTriangle_t*), &ring) != ERR_OK) {
    state.SkipWithError("no ring");
    return;
  }
  for (MeshTriangle_t& t : soup.triangles) {
    // The ring's elements are pointers into the soup, which must therefore outlive the ring.
    MeshTriangle_t* p = &t;
    RingAdd(ring, &p);
  }
  // Straight down onto the middle of the strip, off every edge. For n = 64 the ray stands at x =
  // 1.63, y = 0.4, inside triangle 32, since the diagonal of that cell passes at y = 0.7.
  const Vec3_t origin{(n / 4) * 0.1 + 0.03, 0.4, 5.0}, dir{0.0, 0.0, -1.0};
  for (auto _ : state) {
    MeshTriangle_t* hit = nullptr;
    double t = 0.0;
    Vec3_t point;
    RayHitTriangles(&origin, &dir, ring, &hit, &t, &point);
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations() * n);
  RingDestroy(&ring);
}
BENCHMARK(BM_RayAgainstTriangleRing)->RangeMultiplier(8)->Range(64, 262144);

}  // namespace
