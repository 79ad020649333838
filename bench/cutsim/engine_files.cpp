// Environment files and grid queries of the engine, every figure a ratio to
// a peer timed in the same run:
//  - BM_EnvironmentFile/{cells}: a block (100 x 100 x 40 mm) cut by a ball
//    move, at 250 and 500 voxels across, written to a temporary file and read
//    back into a second stock; x_fwrite and x_fread: each over a plain
//    fwrite / fread of the same byte count (the fread into a freshly
//    allocated buffer, as the reader's leaves are). The goal: at most 3.
//  - BM_GridQuery/{cells}: every column of a grid session over the same cut
//    block, beside the same samples taken by part one's top-height rays
//    alone; samples_per_s, and x_rays: the query's time over the rays'.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/box.h"
#include "cutsim/CsEnvironment.h"
#include "cutsim/CsGrid.h"
#include "cutsim/CsStock.h"
#include "tests/support/cs_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

csfix::StockPtr CutBlock(int32_t cells) {
  const Box_t block{{0, 0, 0}, {100, 100, 40}};
  csfix::StockPtr stock = csfix::BoxStock(block, cells);
  csfix::ToolPtr ball = csfix::ProfileTool(csfix::BallProfile(5, 25));
  if (!stock || !ball ||
      csfix::Move(stock.get(), ball.get(), {-10, 20, 36}, {110, 70, 36}) !=
          ERR_OK) {
    return csfix::StockPtr();
  }
  return stock;
}

void BM_EnvironmentFile(benchmark::State &state) {
  const int32_t cells = static_cast<int32_t>(state.range(0));
  csfix::StockPtr stock = CutBlock(cells),
                  other = csfix::BoxStock(Box_t{{0, 0, 0}, {1, 1, 1}}, 4);
  FILE *f = std::tmpfile();
  if (!stock || !other || f == nullptr) {
    state.SkipWithError("no stock or file");
    if (f != nullptr)
      std::fclose(f);
    return;
  }
  CsEnvironment_t from, into;
  from.stock = stock.get();
  into.stock = other.get();
  double tWrite = 0, tRead = 0, tPlainWrite = 0, tPlainRead = 0;
  long bytes = 0;
  for (auto _ : state) {
    std::rewind(f);
    auto start = Clock::now();
    if (CsEnvironmentWrite(&from, f) != ERR_OK)
      state.SkipWithError("write failed");
    std::fflush(f);
    tWrite += Since(start);
    bytes = std::ftell(f);
    std::rewind(f);
    start = Clock::now();
    if (CsEnvironmentRead(f, &into) != ERR_OK)
      state.SkipWithError("read failed");
    tRead += Since(start);
    // The peers: the same byte count written and read plainly.
    std::vector<char> data(static_cast<size_t>(bytes), 'x');
    std::rewind(f);
    start = Clock::now();
    std::fwrite(data.data(), 1, data.size(), f);
    std::fflush(f);
    tPlainWrite += Since(start);
    std::rewind(f);
    start = Clock::now();
    std::unique_ptr<char[]> fresh(new char[static_cast<size_t>(bytes)]);
    benchmark::DoNotOptimize(
        std::fread(fresh.get(), 1, static_cast<size_t>(bytes), f));
    tPlainRead += Since(start);
  }
  std::fclose(f);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["x_fwrite"] = tWrite / std::max(tPlainWrite, 1e-12);
  state.counters["x_fread"] = tRead / std::max(tPlainRead, 1e-12);
}
BENCHMARK(BM_EnvironmentFile)
    ->Arg(250)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GridQuery(benchmark::State &state) {
  const int32_t cells = static_cast<int32_t>(state.range(0));
  csfix::StockPtr stock = CutBlock(cells);
  CsGridDefinition_t def{};
  if (!stock || CsGridDefinition(stock.get(), cells, &def) != ERR_OK) {
    state.SkipWithError("no stock or grid");
    return;
  }
  std::vector<double> heights(static_cast<size_t>(def.ny));
  std::vector<uint8_t> flags(static_cast<size_t>(def.ny));
  double tQuery = 0, tRays = 0;
  int64_t samples = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int32_t i = 0; i < def.nx; ++i)
      CsGridQuery(stock.get(), &def, i, heights.data(), flags.data());
    tQuery += Since(start);
    start = Clock::now();
    for (int32_t i = 0; i < def.nx; ++i) {
      for (int32_t j = 0; j < def.ny; ++j) {
        double z = 0;
        CsStockTopHeight(stock.get(), def.x0 + i * def.dx, def.y0 + j * def.dy,
                         &z);
        benchmark::DoNotOptimize(z);
      }
    }
    tRays += Since(start);
    samples += static_cast<int64_t>(def.nx) * def.ny;
  }
  state.counters["samples_per_s"] =
      static_cast<double>(samples) / std::max(tQuery, 1e-12);
  state.counters["x_rays"] = tQuery / std::max(tRays, 1e-12);
}
BENCHMARK(BM_GridQuery)
    ->Arg(250)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
