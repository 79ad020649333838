// Plane section lines of a wavy height-field mesh of growing size (up to a
// million triangles), cut across its middle.
#include <benchmark/benchmark.h>

#include <cmath>

#include "mesh/MeshSection.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

// An n x n grid of quads over z = 0.2 sin(x) cos(y): 2 n^2 triangles.
MeshPtr HeightField(int n) {
  MeshPtr m = NewMesh(2 * n * n + 1);
  const double step = 10.0 / n;
  auto z = [](double x, double y) { return 0.2 * std::sin(x) * std::cos(y); };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x0 = i * step, y0 = j * step, x1 = x0 + step, y1 = y0 + step;
      const Vec3_t a{x0, y0, z(x0, y0)}, b{x1, y0, z(x1, y0)}, c{x1, y1, z(x1, y1)}, d{x0, y1, z(x0, y1)};
      AddTri(m.get(), a, b, c);
      AddTri(m.get(), a, c, d);
    }
  }
  MeshBuildTopology(m.get());
  return m;
}

void BM_MeshPlaneSectionLines(benchmark::State& state) {
  MeshPtr m = HeightField(static_cast<int>(state.range(0)));
  const Vec3_t point{5.05, 0, 0}, normal{1, 0.1, 0};
  for (auto _ : state) {
    TraceListNode_t* out = nullptr;
    benchmark::DoNotOptimize(MeshPlaneSectionLines(&point, &normal, m.get(), &out));
    TraceFreeList(&out);
  }
  state.SetItemsProcessed(state.iterations() * m->triangleCount);
}

BENCHMARK(BM_MeshPlaneSectionLines)->Arg(70)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond);

}  // namespace
