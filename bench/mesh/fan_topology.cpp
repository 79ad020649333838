// Cost of the topology build on fans: n triangles around one vertex, the
// shape of disks, cylinder caps, cones and the round faces of many STL
// exports. The figure to watch is the time per triangle, which must stay
// flat as the centre's valence grows from a thousand to a million.
#include <benchmark/benchmark.h>

#include <cmath>

#include "mesh/mesh.h"
#include "tests/support/mesh_fixtures.h"

namespace {

Mesh_t* FanSoup(int64_t n) {
  meshtest::MeshPtr m = meshtest::NewMesh(static_cast<int32_t>(n) + 1);
  const Vec3_t c{0, 0, 0};
  for (int64_t i = 0; i < n; ++i) {
    const double a0 = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
    const double a1 = 2 * M_PI * static_cast<double>(i + 1) / static_cast<double>(n);
    meshtest::AddTri(m.get(), c, Vec3_t{10 * std::cos(a0), 10 * std::sin(a0), 0},
                     Vec3_t{10 * std::cos(a1), 10 * std::sin(a1), 0});
  }
  return m.release();
}

void BM_FanTopology(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Mesh_t* m = FanSoup(state.range(0));
    state.ResumeTiming();
    if (MeshBuildTopology(m) != ERR_OK) state.SkipWithError("build failed");
    state.PauseTiming();
    MeshFree(&m);
    state.ResumeTiming();
  }
  // Items are triangles: the reported time per item is the time per triangle.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_FanTopology)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);
