// Cost of the topology build over triangle soups that grow (a tessellated
// sphere with every triangle appended on its own), and of the cell grid over
// a large part: filing its triangles and collecting along short segments.
#include <benchmark/benchmark.h>

#include <cmath>

#include "base/array.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/mesh.h"
#include "tests/support/mesh_fixtures.h"

namespace {

// Latitude and longitude counts for about n triangles (2 x lat x lon).
void SphereSize(int64_t n, int* lat, int* lon) {
  *lat = static_cast<int>(std::sqrt(static_cast<double>(n) / 4));
  *lon = static_cast<int>(n / (2 * *lat));
}

Mesh_t* SphereSoup(int64_t n) {
  int lat = 0, lon = 0;
  SphereSize(n, &lat, &lon);
  meshtest::MeshPtr m = meshtest::NewMesh(static_cast<int32_t>(2 * lat * lon));
  meshtest::AddSphereSoup(m.get(), 50, lat, lon);
  return m.release();
}

void BM_MeshBuildTopology(benchmark::State& state) {
  int64_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Mesh_t* m = SphereSoup(state.range(0));
    triangles = m->triangleCount;
    state.ResumeTiming();
    if (MeshBuildTopology(m) != ERR_OK) state.SkipWithError("build failed");
    state.PauseTiming();
    MeshFree(&m);
    state.ResumeTiming();
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
}
BENCHMARK(BM_MeshBuildTopology)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);

struct Part {
  meshtest::GeomPtr owner;
  Geom_t* geom = nullptr;
  explicit Part(int64_t n) {
    meshtest::MeshPtr m(SphereSoup(n));
    MeshBuildTopology(m.get());
    owner = meshtest::GeomOf(std::move(m));
    geom = owner.get();
  }
};

// Cells of about two triangle sizes, as a tool drop asks for.
double CellFor(const Geom_t* g, int64_t n) {
  return 2 * (g->box.max[0] - g->box.min[0]) / std::sqrt(static_cast<double>(n));
}

void BM_GridUpdate(benchmark::State& state) {
  Part part(state.range(0));
  const double cell = CellFor(part.geom, state.range(0));
  for (auto _ : state) {
    MeshGrid_t* grid = nullptr;
    if (GridUpdate(MESH_GRID_TRIANGLES, part.geom, &part.geom->box, cell, &grid) != ERR_OK)
      state.SkipWithError("grid failed");
    state.PauseTiming();
    GridFree(&grid);
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GridUpdate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GridCollectAlongSegment(benchmark::State& state) {
  Part part(1000000);
  const double cell = CellFor(part.geom, 1000000);
  MeshGrid_t* grid = nullptr;
  GridUpdate(MESH_GRID_TRIANGLES, part.geom, &part.geom->box, cell, &grid);
  Array_t* hits = nullptr;
  ArrayCreate(sizeof(GridHit_t), 256, 256, &hits);
  // Consecutive short segments along raster lines across the part, as tool
  // positioning walks a projected pass: each half a cell long.
  const double step = cell / 2, lo = part.geom->box.min[0], hi = part.geom->box.max[0];
  double x = lo, y = part.geom->box.min[1];
  int64_t collected = 0, most = 0;
  for (auto _ : state) {
    const Vec3_t p0{x, y, 0};
    x += step;
    if (x > hi) {
      x = lo;
      y += 7 * cell;
      if (y > part.geom->box.max[1]) y = part.geom->box.min[1];
    }
    const Vec3_t p1{x, y, 0};
    // Emptied by its used part only: clearing the whole buffer would cost
    // more than the query once one query has grown it.
    if (hits->count > 0) ArrayTruncate(hits, 0);
    GridCollectAlongSegment(MESH_GRID_TRIANGLES, &p0, &p1, grid, hits);
    collected += hits->count;
    most = hits->count > most ? hits->count : most;
  }
  state.counters["most hits"] = static_cast<double>(most);
  state.counters["hits/query"] = static_cast<double>(collected) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  ArrayFree(hits);
  GridFree(&grid);
}
BENCHMARK(BM_GridCollectAlongSegment);

}  // namespace
