// Tool-position height buffers: GbuffFill of 512^2 nodes over parts of
// 10,000 and 100,000 triangles with ball, flat and bull tools, beside the
// tool positioned at nodes one at a time (ProjPositionAtPoint, on a sample
// of the same nodes; compare the nodes-per-second rates); the tool sweep
// for kernels of 51 to 401 entries a side beside a brute-force sweep that
// evaluates the tool's shape for every node and kernel cell; the slope
// boundaries of 512^2 nodes with the number of boundary points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "buffers/GbuffFill.h"
#include "buffers/TAO.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "surface/Geom.h"
#include "tools/mtool.h"
#include "tests/support/mesh_fixtures.h"

namespace {

constexpr double kSize = 100.0;
constexpr int32_t kNodes = 512;

// A wavy surface over [0, 100]^2 of about `triangles` triangles.
Geom_t* Terrain(int64_t triangles) {
  const int n = std::max(2, static_cast<int>(std::sqrt(triangles / 2.0)));
  Mesh_t* mesh = nullptr;
  int32_t capacity = 2 * n * n + 16;
  MeshCreate(u"terrain", &capacity, &mesh);
  auto z = [](double x, double y) { return 5 * std::sin(x * 0.13) * std::cos(y * 0.11) + 0.02 * x; };
  const double h = kSize / n;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x0 = i * h, y0 = j * h, x1 = x0 + h, y1 = y0 + h;
      const Vec3_t a{x0, y0, z(x0, y0)}, b{x1, y0, z(x1, y0)}, c{x1, y1, z(x1, y1)}, d{x0, y1, z(x0, y1)};
      meshtest::AddTri(mesh, a, b, c);
      meshtest::AddTri(mesh, a, c, d);
    }
  }
  MeshBuildTopology(mesh);
  Geom_t* geom = nullptr;
  GeomCreate(1, GEOM_SRC_BUILT, &geom);
  GeomAddMesh(mesh, geom);
  return geom;
}

MTool_t* Tool(int64_t kind) {
  const double corner = kind == 0 ? 3.0 : (kind == 2 ? 1.0 : 0.0);
  MTool_t* t = nullptr;
  MToolCreate(u"Mill", 1, 6.0, corner, 20.0, 50.0, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &t);
  return t;
}

Gbuff_t* NewBuffer() {
  Gbuff_t* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  return gb;
}

// range(0): triangles; range(1): 0 ball, 1 flat, 2 bull.
void BM_GbuffFill(benchmark::State& state) {
  Geom_t* part = Terrain(state.range(0));
  ProjSetup_t* setup = nullptr;
  ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.005, 0.005, 0.0, Tool(state.range(1)), part, &setup);
  Gbuff_t* gb = NewBuffer();
  const double step = kSize / (kNodes - 1);
  const GbuffRange_t r{2 * step, kSize - 2 * step, 2 * step, kSize - 2 * step, -10, 10};
  for (auto _ : state) {
    gb->layers = 0;  // forces the rebuild
    benchmark::DoNotOptimize(
        GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, setup->grid, setup->tool, &r, -10, step, 1e-3, nullptr, gb));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gb->nx) * gb->ny);
  GbuffFree(&gb);
  ProjSetupFree(&setup);
  GeomFree(&part);
}
BENCHMARK(BM_GbuffFill)->ArgsProduct({{10000, 100000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The same nodes' tool positions one at a time, on every 16th row.
void BM_PositionAtEachNode(benchmark::State& state) {
  Geom_t* part = Terrain(state.range(0));
  ProjSetup_t* setup = nullptr;
  ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.005, 0.005, 0.0, Tool(state.range(1)), part, &setup);
  const double step = kSize / (kNodes - 1);
  int64_t nodes = 0;
  for (auto _ : state) {
    for (int32_t ix = 0; ix < kNodes; ix += 16) {
      for (int32_t iy = 0; iy < kNodes; ++iy) {
        const Vec3_t p{ix * step, iy * step, 0}, d{0, 1, 0};
        TposResult_t res;
        TposReset(&res);
        benchmark::DoNotOptimize(ProjPositionAtPoint(setup, &p, &d, &res));
        ++nodes;
      }
    }
  }
  state.SetItemsProcessed(nodes);
  ProjSetupFree(&setup);
  GeomFree(&part);
}
BENCHMARK(BM_PositionAtEachNode)->ArgsProduct({{10000, 100000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// A source buffer of 128^2 nodes with a few raised nodes and a plateau.
Gbuff_t* SweepSource() {
  Gbuff_t* src = NewBuffer();
  const GbuffRange_t r{0, 127, 0, 127, 0, 0};
  GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0.0, 1.0, 1e-3, src);
  for (int32_t ix = 40; ix < 60; ++ix)
    for (int32_t iy = 40; iy < 60; ++iy) src->heights[GbuffIndex(src, ix, iy)] = 2.0f;
  src->heights[GbuffIndex(src, 100, 20)] = 5.0f;
  return src;
}

// range(0): kernel side 2n + 1 (the target step is R / n).
void BM_GbuffSweepTool(benchmark::State& state) {
  MTool_t* tool = Tool(0);
  Gbuff_t* src = SweepSource();
  Gbuff_t* target = NewBuffer();
  const double cell = tool->radius / ((state.range(0) - 1) / 2);
  const GbuffRange_t r{40, 60, 40, 60, 0, 0};
  GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0.0, cell, 1e-3, target);
  for (auto _ : state) benchmark::DoNotOptimize(GbuffSweepTool(tool, src, target));
  GbuffFree(&target);
  GbuffFree(&src);
  MToolFree(&tool);
}
BENCHMARK(BM_GbuffSweepTool)->Arg(51)->Arg(101)->Arg(201)->Arg(401)->Unit(benchmark::kMillisecond);

// Every target node against every kernel cell, the ball's shape evaluated
// in place.
void BM_BruteForceSweep(benchmark::State& state) {
  MTool_t* tool = Tool(0);
  Gbuff_t* src = SweepSource();
  Gbuff_t* target = NewBuffer();
  const double R = tool->radius;
  const int32_t n = static_cast<int32_t>((state.range(0) - 1) / 2);
  const double cell = R / n;
  const GbuffRange_t r{40, 60, 40, 60, 0, 0};
  GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0.0, cell, 1e-3, target);
  for (auto _ : state) {
    for (int32_t tx = 0; tx < target->nx; ++tx) {
      for (int32_t ty = 0; ty < target->ny; ++ty) {
        const double x = GbuffNodeX(target, tx), y = GbuffNodeY(target, ty);
        double best = 0;
        for (int32_t i = -n; i <= n; ++i) {
          for (int32_t j = -n; j <= n; ++j) {
            const double sx = x + i * cell, sy = y + j * cell;
            const int32_t ix = static_cast<int32_t>(std::lround(sx)), iy = static_cast<int32_t>(std::lround(sy));
            if (ix < 0 || iy < 0 || ix >= src->nx || iy >= src->ny) continue;
            const double h = src->heights[GbuffIndex(src, ix, iy)];
            const double d2 = (i * cell) * (i * cell) + (j * cell) * (j * cell);
            if (h <= 0 || d2 > R * R) continue;
            best = std::max(best, h + std::sqrt(R * R - d2) - R + tool->totalLength);
          }
        }
        target->heights[GbuffIndex(target, tx, ty)] = static_cast<float>(best);
      }
    }
    benchmark::DoNotOptimize(target->heights[0]);
  }
  GbuffFree(&target);
  GbuffFree(&src);
  MToolFree(&tool);
}
BENCHMARK(BM_BruteForceSweep)->Arg(51)->Arg(101)->Unit(benchmark::kMillisecond);

// The slope boundaries of 512^2 nodes over the terrain at range(0) degrees;
// the counter is the number of boundary points.
void BM_TaoBoundaries(benchmark::State& state) {
  Geom_t* part = Terrain(10000);
  ProjSetup_t* setup = nullptr;
  ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.005, 0.005, 0.0, Tool(0), part, &setup);
  Gbuff_t* gb = NewBuffer();
  const double step = kSize / (kNodes - 1);
  const GbuffRange_t r{2 * step, kSize - 2 * step, 2 * step, kSize - 2 * step, -10, 10};
  GbuffSetupForPart(GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS, setup->grid, setup->tool, &r, -10, step, 1e-3, nullptr,
                    gb);
  const Vec3_t dir{1, 0, 0};
  int64_t points = 0;
  for (auto _ : state) {
    TraceListNode_t* list = nullptr;
    benchmark::DoNotOptimize(
        TaoBoundaries(TAO_MODE_STEEP, static_cast<double>(state.range(0)) * 3.141592653589793 / 180, &dir, setup,
                      gb, &list));
    points = 0;
    if (list != nullptr) {
      TraceListNode_t* n = list;
      do {
        points += RingCount(n->trace);
        n = TraceListNext(n);
      } while (n != list);
    }
    TraceFreeList(&list);
  }
  state.counters["points"] = static_cast<double>(points);
  GbuffFree(&gb);
  ProjSetupFree(&setup);
  GeomFree(&part);
}
BENCHMARK(BM_TaoBoundaries)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

