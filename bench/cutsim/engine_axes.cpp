// The engine's moves with a changing tool axis and its extraction, every
// figure a ratio to a peer timed in the same run:
//  - BM_AxesMove/{kind}/{cells}: a flat end (radius 5 mm) moved 40 mm over a
//    100 mm block at 250 and 500 voxels across, kind 0 a 4-axis move (the
//    tool turned 20 degrees about a line along X under the block while the
//    tip runs along X), kind 1 a 5-axis move (the axis swinging 30 degrees
//    across the move). voxel_updates_per_s counts the voxels the bare loop of
//    the 3-axis benchmark visits over the same tip path (CsBareBallMove, a
//    ball of the same radius); x_bare is the sampled cut's time over the
//    loop's and x_3axis its time over the 3-axis cut (CsCutLinear, vertical
//    axis) from the same tips. Both are reported, not pass marks: a sampled
//    cut revisits each voxel once for every sample that reaches it.
//  - BM_Extract/{cells}: CsExtractMesh of a block after a 5-axis pass at
//    tolerances of a tenth of a voxel; its triangles, the mesh's memory, and
//    x_copy, its time over a plain copy of as many triangles (nine floats
//    each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "cutsim/CsCut.h"
#include "cutsim/CsExtract.h"
#include "cutsim/CsStock.h"
#include "cutsim/internal/CsCheck.h"
#include "mesh/mesh.h"
#include "tests/support/cs_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const Box_t kBlock{{0, 0, 0}, {100, 100, 20}};
constexpr double kSwing = 15 * M_PI / 180;

// The move of a kind at the tip height z.
void AxesMove(int kind, double z, CsPose_t* from, CsPose_t* to, CsTurn_t* turn) {
  if (kind == 0) {
    *from = CsPose_t{{30, 50, z}, {0, 0, 1}, 0};
    *to = CsPose_t{{70, 50, z}, {0, 0, 1}, 0};
    *turn = CsTurn_t{{0, 50, -40}, {1, 0, 0}, 20};
  } else {
    *from = CsPose_t{{30, 50, z}, {0, -std::sin(kSwing), std::cos(kSwing)}, 0};
    *to = CsPose_t{{70, 53, z}, {0, std::sin(kSwing), std::cos(kSwing)}, 0};
  }
}

void BM_AxesMove(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int32_t cells = static_cast<int32_t>(state.range(1));
  csfix::StockPtr engine = csfix::BoxStock(kBlock, cells), linear = csfix::BoxStock(kBlock, cells),
                  bare = csfix::BoxStock(kBlock, cells);
  csfix::ToolPtr flat = csfix::ProfileTool(csfix::FlatProfile(5, 25));
  if (!engine || !linear || !bare || !flat) {
    state.SkipWithError("no stock or tool");
    return;
  }
  const double voxel = CsStockVoxel(engine.get());
  double z = 16, tEngine = 0, tBare = 0, tLinear = 0;
  int64_t voxels = 0;
  for (auto _ : state) {
    CsPose_t from{}, to{};
    CsTurn_t turn{};
    AxesMove(kind, z, &from, &to, &turn);
    auto start = Clock::now();
    if (CsCutSampled(engine.get(), flat.get(), &from, &to, kind == 0 ? &turn : nullptr) != ERR_OK) {
      state.SkipWithError("cut failed");
      return;
    }
    tEngine += Since(start);
    start = Clock::now();
    voxels += CsBareBallMove(bare.get(), &from.tip, &to.tip, 5);
    tBare += Since(start);
    start = Clock::now();
    csfix::Move(linear.get(), flat.get(), from.tip, to.tip);
    tLinear += Since(start);
    z -= 0.01 * voxel;
  }
  state.counters["voxel_updates_per_s"] = static_cast<double>(voxels) / std::max(tEngine, 1e-12);
  state.counters["x_bare"] = tEngine / std::max(tBare, 1e-12);
  state.counters["x_3axis"] = tEngine / std::max(tLinear, 1e-12);
}
BENCHMARK(BM_AxesMove)
    ->Args({0, 250})
    ->Args({1, 250})
    ->Args({0, 500})
    ->Args({1, 500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Extract(benchmark::State& state) {
  const int32_t cells = static_cast<int32_t>(state.range(0));
  csfix::StockPtr stock = csfix::BoxStock(kBlock, cells);
  csfix::ToolPtr flat = csfix::ProfileTool(csfix::FlatProfile(5, 25));
  if (!stock || !flat) {
    state.SkipWithError("no stock or tool");
    return;
  }
  CsPose_t from{}, to{};
  CsTurn_t turn{};
  AxesMove(1, 16, &from, &to, &turn);
  if (CsCutSampled(stock.get(), flat.get(), &from, &to, nullptr) != ERR_OK) {
    state.SkipWithError("cut failed");
    return;
  }
  const double voxel = CsStockVoxel(stock.get());
  double tExtract = 0, tCopy = 0, bytes = 0;
  int32_t triangles = 0;
  for (auto _ : state) {
    Mesh_t* mesh = nullptr;
    auto start = Clock::now();
    if (CsExtractMesh(stock.get(), 0.1 * voxel, &mesh) != ERR_OK) {
      state.SkipWithError("extraction failed");
      return;
    }
    tExtract += Since(start);
    triangles = mesh->triangleCount;
    bytes = static_cast<double>(mesh->triangleCount) * sizeof(MeshTriangle_t) +
            static_cast<double>(mesh->vertexCount) * sizeof(MeshVertex_t) +
            static_cast<double>(mesh->edgeCount) * sizeof(MeshEdge_t);
    MeshFree(&mesh);
    // The plain copy: as many triangles of nine floats, from one buffer to
    // another.
    std::vector<float> source(static_cast<size_t>(triangles) * 9, 1.0f), target(source.size());
    start = Clock::now();
    std::memcpy(target.data(), source.data(), source.size() * sizeof(float));
    benchmark::DoNotOptimize(target.data());
    tCopy += Since(start);
  }
  state.counters["triangles"] = triangles;
  state.counters["mesh_mb"] = bytes / 1e6;
  state.counters["x_copy"] = tExtract / std::max(tCopy, 1e-12);
}
BENCHMARK(BM_Extract)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
