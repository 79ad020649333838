// The cutting-simulation engine, every figure a ratio to a peer timed in the
// same run:
//  - BM_BallMove/{250,500}: one 3-axis move of a ball (radius 5 mm) across a
//    100 mm block at 250 and 500 voxels across; voxel updates per second
//    beside the bare loop over the same band voxels (CsBareBallMove: the
//    ball's swept distance in closed form, the max written through an
//    accessor). x_bare is the engine's time over the loop's: the general
//    bracketing search spends tens of distance evaluations per voxel where
//    the loop spends one. Each iteration cuts a little lower, so every one
//    really changes its band.
//  - BM_RasterJob/{shape}: the first 10,000 moves of the Z-map cutting
//    benchmark's raster job (zmapjob::JobPoints; ball radius 5 mm over a
//    200 x 150 mm block) cut into a flat block (shape 2) and into the wavy
//    stock 0.5 mm above the path's surface built from heights (shape 0), at
//    250 and 500 voxels across, and through ZmapCutterMove on Z-maps of the
//    same node counts. x_zmap_250 and x_zmap_500: the engine over the Z-map
//    (a Z-map column is one height, the engine updates a 3D band); growth:
//    the engine's time at 500 over its time at 250, the pass mark at most 5
//    (the band grows with the cut surface, 4 times; an update that touched
//    the interior or the whole tree on each move would grow 8 times or with
//    the job's length).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "buffers/GBUFF.h"
#include "cutsim/internal/CsCheck.h"
#include "simulation/ZmapCut.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/zmap_job.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_BallMove(benchmark::State& state) {
  const int32_t cells = static_cast<int32_t>(state.range(0));
  const Box_t block{{0, 0, 0}, {100, 100, 20}};
  csfix::StockPtr engine = csfix::BoxStock(block, cells), bare = csfix::BoxStock(block, cells);
  csfix::ToolPtr ball = csfix::ProfileTool(csfix::BallProfile(5, 25));
  if (!engine || !bare || !ball) {
    state.SkipWithError("no stock or tool");
    return;
  }
  const double voxel = CsStockVoxel(engine.get());
  double z = 16, tEngine = 0, tBare = 0;
  int64_t voxels = 0;
  for (auto _ : state) {
    const Vec3_t a{30, 50, z}, b{70, 53, z};
    auto start = Clock::now();
    csfix::Move(engine.get(), ball.get(), a, b);
    tEngine += Since(start);
    start = Clock::now();
    voxels += CsBareBallMove(bare.get(), &a, &b, 5);
    tBare += Since(start);
    z -= 0.01 * voxel;
  }
  state.counters["voxel_updates_per_s"] = static_cast<double>(voxels) / std::max(tEngine, 1e-12);
  state.counters["bare_updates_per_s"] = static_cast<double>(voxels) / std::max(tBare, 1e-12);
  state.counters["x_bare"] = tEngine / std::max(tBare, 1e-12);
}
BENCHMARK(BM_BallMove)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr size_t kJobMoves = 10000;

// Seconds the engine takes over the job at a resolution.
double EngineJob(int shape, int32_t cells, const std::vector<Vec3_t>& pts, const CsTool_t* ball) {
  csfix::StockPtr stock;
  if (shape == 0) {
    // The wavy stock: heights 0.5 mm above the path's surface on a 1 mm grid.
    const int nx = 201, ny = 151;
    std::vector<double> h(static_cast<size_t>(nx) * ny);
    for (int i = 0; i < nx; ++i) {
      for (int j = 0; j < ny; ++j) h[static_cast<size_t>(i) * ny + j] = zmapjob::JobSurface(i, j) + 0.5;
    }
    const CsHeights_t g{0, 200, 0, 150, zmapjob::kTop - 10, nx, ny, h.data()};
    CsStock_t* s = nullptr;
    if (CsStockFromHeights(&g, cells, &s) != ERR_OK) return -1;
    stock.reset(s);
  } else {
    stock = csfix::BoxStock(Box_t{{0, 0, zmapjob::kTop - 10}, {200, 150, zmapjob::kTop}}, cells);
  }
  if (!stock) return -1;
  const auto start = Clock::now();
  for (size_t i = 1; i < pts.size(); ++i) csfix::Move(stock.get(), ball, pts[i - 1], pts[i]);
  // The last prune and a measure belong to the job.
  benchmark::DoNotOptimize(csfix::Volume(stock.get()));
  return Since(start);
}

double ZmapJob(int shape, int nodes, const std::vector<Vec3_t>& pts, const Tool_t* ball) {
  Gbuff_t* g = zmapjob::BlockZmap(nodes);
  for (int i = 0; i < g->nx; ++i) {
    for (int j = 0; j < g->ny; ++j) {
      const double top = shape == 0 ? zmapjob::JobSurface(g->x0 + i * g->dx, g->y0 + j * g->dx) + 0.5 : zmapjob::kTop;
      g->heights[static_cast<size_t>(i) * g->ny + j] = static_cast<float>(top);
    }
  }
  ZmapCutter_t* k = nullptr;
  ZmapCutterCreate(&k);
  ZmapCutterSetTool(k, ball, 1);
  const auto start = Clock::now();
  for (size_t i = 1; i < pts.size(); ++i) ZmapCutterMove(k, g, &pts[i - 1], &pts[i]);
  const double t = Since(start);
  ZmapCutterFree(&k);
  GbuffFree(&g);
  return t;
}

void BM_RasterJob(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::vector<Vec3_t> pts = zmapjob::JobPoints(2, kJobMoves);
  csfix::ToolPtr ball = csfix::ProfileTool(csfix::BallProfile(5, 25));
  MTool_t* m = nullptr;
  Tool_t* record = nullptr;
  MToolCreate(u"ball", 1, 10, 5, 25, 75, 0, 0, 0, 0, TOOL_BALL, 0, 0, 0, 0, nullptr, &m);
  ToolCreate(TOOL_FAMILY_MILL, m, 0, 0, &record);
  if (!ball || record == nullptr) {
    state.SkipWithError("no tool");
    return;
  }
  double e250 = 0, e500 = 0, z250 = 0, z500 = 0;
  for (auto _ : state) {
    e250 += EngineJob(shape, 250, pts, ball.get());
    e500 += EngineJob(shape, 500, pts, ball.get());
    z250 += ZmapJob(shape, 250, pts, record);
    z500 += ZmapJob(shape, 500, pts, record);
  }
  ToolFree(&record);
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_250_s"] = e250 / n;
  state.counters["engine_500_s"] = e500 / n;
  state.counters["x_zmap_250"] = e250 / std::max(z250, 1e-12);
  state.counters["x_zmap_500"] = e500 / std::max(z500, 1e-12);
  state.counters["growth"] = e500 / std::max(e250, 1e-12);
}
BENCHMARK(BM_RasterJob)->Arg(2)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
