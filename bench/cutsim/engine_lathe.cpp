// Turning and clash checks of the engine, every figure a ratio to a peer
// timed in the same run:
//  - BM_SmoothTurning/{cells}: smooth turning passes along a square bar
//    (100 mm long, 40 mm across) at 250 and 500 voxels across, each pass a
//    little deeper so that it really cuts; passes_per_s, and x_3axis: a
//    pass's time over a 3-axis ball move (radius 5 mm, part one's cut)
//    across a block of the same size at the same depth.
//  - BM_ClashCheck/{gap}: a ball move cutting a 100 mm block at 500 voxels
//    across while a holder (a cylinder of radius 8 mm on a 25 mm shank) is
//    checked along the same move, beside the same move cut without the
//    holder. gap 2: the holder's face two voxels over the stock all along
//    the move, the usual case (the goal: x_no_holder at most 1.5); gap 0: it
//    grazes the top a quarter voxel down (within the tolerance, so every
//    sample of every pose is read), reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "cutsim/CsClash.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsLathe.h"
#include "cutsim/CsStock.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/cs_turning.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_SmoothTurning(benchmark::State& state) {
  const int32_t cells = static_cast<int32_t>(state.range(0));
  const Box_t bar{{-50, -20, -20}, {50, 20, 20}};
  csfix::StockPtr turned = csfix::BoxStock(bar, cells), milled = csfix::BoxStock(bar, cells);
  csfix::LathePtr lathe = csfix::LatheAlongX();
  csfix::ToolPtr insert = csfix::InsertTool({0, 0, 3, 0, 3, 30, 0, 30}, -1, 1);
  csfix::ToolPtr ball = csfix::ProfileTool(csfix::BallProfile(5, 25));
  if (!turned || !milled || !lathe || !insert || !ball) {
    state.SkipWithError("no stock or tool");
    return;
  }
  const double voxel = CsStockVoxel(turned.get());
  double radius = 19, z = 19, tTurn = 0, tMill = 0;
  int64_t passes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    csfix::Turn(turned.get(), lathe.get(), insert.get(), -54, radius, 51, radius);
    tTurn += Since(start);
    start = Clock::now();
    csfix::Move(milled.get(), ball.get(), {-50, 0, z}, {50, 3, z});
    tMill += Since(start);
    radius -= 0.01 * voxel;
    z -= 0.01 * voxel;
    ++passes;
  }
  state.counters["passes_per_s"] = static_cast<double>(passes) / std::max(tTurn, 1e-12);
  state.counters["x_3axis"] = tTurn / std::max(tMill, 1e-12);
}
BENCHMARK(BM_SmoothTurning)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClashCheck(benchmark::State& state) {
  const double gapVoxels = state.range(0) == 0 ? -0.25 : static_cast<double>(state.range(0));
  const Box_t block{{0, 0, 0}, {100, 100, 20}};
  csfix::StockPtr with = csfix::BoxStock(block, 500), without = csfix::BoxStock(block, 500);
  csfix::ToolPtr ball = csfix::ProfileTool(csfix::BallProfile(5, 25));
  csfix::ToolPtr holder = csfix::ProfileTool(csfix::FlatProfile(8, 40));
  if (!with || !without || !ball || !holder || CsBodySetCutting(holder.get(), false) != ERR_OK) {
    state.SkipWithError("no stock or tool");
    return;
  }
  const double voxel = CsStockVoxel(with.get());
  // The holder's face this far above the ball's tip: the ball cuts 4 mm
  // deep, the face sits gapVoxels over the top.
  double z = block.max[2] - 4;
  const double shank = 4 + gapVoxels * voxel;
  double tWith = 0, tWithout = 0;
  int64_t clashes = 0;
  for (auto _ : state) {
    const Vec3_t a{20, 50, z}, b{80, 53, z};
    auto start = Clock::now();
    csfix::Move(with.get(), ball.get(), a, b);
    csfix::Move(with.get(), holder.get(), {a.x, a.y, a.z + shank}, {b.x, b.y, b.z + shank});
    tWith += Since(start);
    start = Clock::now();
    csfix::Move(without.get(), ball.get(), a, b);
    tWithout += Since(start);
    CsClashList_t* list = nullptr;
    if (CsClashListTake(with.get(), &list) == ERR_OK) clashes += list->count;
    CsClashListFree(&list);
    z -= 0.01 * voxel;
  }
  state.counters["clashes"] = static_cast<double>(clashes);
  state.counters["x_no_holder"] = tWith / std::max(tWithout, 1e-12);
}
BENCHMARK(BM_ClashCheck)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
