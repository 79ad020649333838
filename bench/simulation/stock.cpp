// Building the Z-map of a part stock of 100,000 triangles at 250^2, 500^2
// and 750^2 cells, beside the brute-force ray-cast height field of the tests
// on the same triangles and grid (triangle by triangle over its XY box, and
// as a plain loop over all triangles per node, timed on one row), and beside
// the height-buffer builder called directly (the build's own overhead).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "buffers/GBUFF.h"
#include "buffers/GbuffBuild.h"
#include "mesh/mesh.h"
#include "simulation/Stock.h"
#include "surface/Geom.h"
#include "tests/support/generated_part.h"
#include "tests/support/zmap_raycast.h"

namespace {

constexpr int64_t kTriangles = 100000;

// A mesh stock (type 5) over a copy of the generated 100 x 100 mm part.
Stock_t* PartStock() {
  static Stock_t* stock = [] {
    Part* part = CachedPart(kTriangles);
    Mesh_t* copy = nullptr;
    Mesh_t* source = nullptr;
    std::memcpy(&source, RingFirstNode(part->geom->meshes)->payload, sizeof source);
    MeshCopy(source, &copy);
    Geom_t* geom = nullptr;
    GeomCreate(1, GEOM_SRC_BUILT, &geom);
    GeomAddMesh(copy, geom);
    Stock_t* s = nullptr;
    StockCreate(1, 5, nullptr, nullptr, nullptr, geom, nullptr, nullptr, u"bench", &s);
    return s;
  }();
  return stock;
}

double StepFor(int cells) { return 100.0 / cells; }

void BM_StockBuildZmap(benchmark::State& state) {
  Stock_t* stock = PartStock();
  const double step = StepFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Gbuff_t* z = nullptr;
    if (StockBuildZmap(nullptr, 1, true, 3, step, nullptr, stock, &z) != ERR_OK) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(z);
    GbuffFree(&z);
  }
}

void BM_GbuffCreateForStockBoxDirect(benchmark::State& state) {
  Stock_t* stock = PartStock();
  const double step = StepFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Gbuff_t* z = nullptr;
    if (GbuffCreateForStockBox(GBUFF_LAYER_HEIGHTS, stock->geometry, step, &stock->geometry->box, &z) != ERR_OK) {
      state.SkipWithError("build failed");
    }
    benchmark::DoNotOptimize(z);
    GbuffFree(&z);
  }
}

void BM_RayCastHeights(benchmark::State& state) {
  Stock_t* stock = PartStock();
  const double step = StepFor(static_cast<int>(state.range(0)));
  const Box_t& b = stock->geometry->box;
  zmaptest::Grid grid{b.min[0], b.min[1], step, static_cast<int>((b.max[0] - b.min[0]) / step) + 1,
                      static_cast<int>((b.max[1] - b.min[1]) / step) + 1};
  const auto tris = zmaptest::TrianglesOf(stock->geometry);
  for (auto _ : state) {
    auto h = zmaptest::RayCastHeights(tris, grid, b.min[2] - 2 * step);
    benchmark::DoNotOptimize(h.data());
  }
}

// The ray cast as a plain loop over all triangles for every node, timed on
// one row of nodes: the counter full_grid_s is the whole grid's time at the
// rate measured (the whole grid would take minutes per iteration).
void BM_RayCastPlainLoopPerRow(benchmark::State& state) {
  Stock_t* stock = PartStock();
  const int cells = static_cast<int>(state.range(0));
  const double step = StepFor(cells);
  const Box_t& b = stock->geometry->box;
  const auto tris = zmaptest::TrianglesOf(stock->geometry);
  const int nx = static_cast<int>((b.max[0] - b.min[0]) / step) + 1;
  const int ny = static_cast<int>((b.max[1] - b.min[1]) / step) + 1;
  const double y = b.min[1] + (ny / 2) * step;
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < nx; ++i) {
      const double x = b.min[0] + i * step;
      double best = -1e300;
      for (const zmaptest::Triangle& t : tris) {
        const double det = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
        if (std::fabs(det) < 1e-12) continue;
        const double u = ((x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (y - t[0].y)) / det;
        const double v = ((t[1].x - t[0].x) * (y - t[0].y) - (x - t[0].x) * (t[1].y - t[0].y)) / det;
        if (u < -1e-9 || v < -1e-9 || u + v > 1 + 1e-9) continue;
        const double z = t[0].z + u * (t[1].z - t[0].z) + v * (t[2].z - t[0].z);
        if (z > best) best = z;
      }
      sum += best;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["full_grid_s"] = benchmark::Counter(static_cast<double>(state.iterations()) / ny,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_StockBuildZmap)->Arg(250)->Arg(500)->Arg(750)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbuffCreateForStockBoxDirect)->Arg(250)->Arg(500)->Arg(750)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayCastHeights)->Arg(250)->Arg(500)->Arg(750)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayCastPlainLoopPerRow)->Arg(250)->Arg(750)->Unit(benchmark::kMillisecond);

}  // namespace
