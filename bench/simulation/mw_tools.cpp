// The MachineWorks back end over the engine: tool changes of a 20-tool job
// with the tool cache hit (every tool met before at its stamp) and missed
// (every stamp changed, so every change builds the tool and its holder);
// and the sampled stock solid of a Z-map of 750^2 nodes placed in a grid
// session (heights pulled through the callbacks, then voxelised) beside the
// engine's height-grid stock built directly from the same heights at the
// same cell count. Each stock is a flat block and a block with a wavy top.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/mopid.h"
#include "buffers/GBUFF.h"
#include "cutsim/CsStock.h"
#include "cutsim/MwKernel.h"
#include "simulation/CutSim.h"
#include "simulation/MWInterface.h"
#include "simulation/Stock.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

constexpr int32_t kJobTools = 20;

// A kernel, a grid session and its state, torn down as a session is.
struct BenchSession {
  CutSim_t* cs = nullptr;
  MwState_t* state = nullptr;
  BenchSession() {
    SimKernelStart(0, 1);
    cs = static_cast<CutSim_t*>(std::calloc(1, sizeof(CutSim_t)));
    state = static_cast<MwState_t*>(std::calloc(1, sizeof(MwState_t)));
    SimStateInit(state);
    SimCreateStyles(state);
    state->session = LiSessionCreate(MW_SESSION_GRID);
    cs->mwState = state;
  }
  ~BenchSession() {
    SimStateFree(&state);
    SimToolListFree(&cs->toolEntries);
    SimToolListFree(&cs->spareToolEntries);
    std::free(cs);
    SimKernelTerminate();
  }
};

// Twenty milling tools of the kinds a job mixes, each with a holder.
std::vector<Tool_t*> JobTools() {
  std::vector<Tool_t*> tools;
  for (int32_t k = 0; k < kJobTools; ++k) {
    const double d = 2 + k;
    const double corner = k % 3 == 0 ? 0 : (k % 3 == 1 ? d / 2 : 0.5);
    MTool_t* m = nullptr;
    Tool_t* t = nullptr;
    if (MToolCreate(u"bench", 1, d, corner, 3 * d, 6 * d, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &m) == ERR_OK &&
        ToolCreate(TOOL_FAMILY_MILL, m, 3 * d, 40, &t) == ERR_OK) {
      tools.push_back(t);
    } else {
      MToolFree(&m);
    }
  }
  return tools;
}

void FreeTools(std::vector<Tool_t*>* tools) {
  for (Tool_t*& t : *tools) ToolFree(&t);
}

void BM_ToolChangeCacheHit(benchmark::State& st) {
  BenchSession s;
  std::vector<Tool_t*> tools = JobTools();
  for (Tool_t* t : tools) SimToolSolid(s.cs, t, s.state);
  for (auto _ : st) {
    for (Tool_t* t : tools) benchmark::DoNotOptimize(SimToolSolid(s.cs, t, s.state));
  }
  st.counters["changes/s"] = benchmark::Counter(static_cast<double>(st.iterations()) * kJobTools,
                                                benchmark::Counter::kIsRate);
  FreeTools(&tools);
}
BENCHMARK(BM_ToolChangeCacheHit)->Unit(benchmark::kMicrosecond);

void BM_ToolChangeCacheMiss(benchmark::State& st) {
  BenchSession s;
  std::vector<Tool_t*> tools = JobTools();
  for (auto _ : st) {
    for (Tool_t* t : tools) {
      ToolMillRecord(t)->changeStamp = MopNextId();
      benchmark::DoNotOptimize(SimToolSolid(s.cs, t, s.state));
    }
  }
  st.counters["changes/s"] = benchmark::Counter(static_cast<double>(st.iterations()) * kJobTools,
                                                benchmark::Counter::kIsRate);
  FreeTools(&tools);
}
BENCHMARK(BM_ToolChangeCacheMiss)->Iterations(30)->Unit(benchmark::kMillisecond);

// A Z-map of 750 x 750 nodes over a block 150 x 150 x 30: flat (shape 0)
// or with a wavy top (shape 1).
Gbuff_t* BlockZmap(Stock_t** stock, int64_t shape) {
  const Box_t box{{0, 0, 0}, {149.8, 149.8, 30}};
  const Vec3_t margins{0, 0, 0};
  StockCreate(1, kStockTypeBox, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"bench", stock);
  Gbuff_t* z = nullptr;
  StockBuildZmap(nullptr, 1, true, 3, 0.2, nullptr, *stock, &z);
  if (z != nullptr && shape == 1) {
    for (int32_t ix = 0; ix < z->nx; ++ix)
      for (int32_t iy = 0; iy < z->ny; ++iy) {
        const double x = GbuffNodeX(z, ix), y = GbuffNodeY(z, iy);
        z->heights[GbuffIndex(z, ix, iy)] = static_cast<float>(25 + 4 * std::sin(x / 9) * std::cos(y / 13));
      }
  }
  return z;
}

void BM_SampledStockSolid(benchmark::State& st) {
  Stock_t* stock = nullptr;
  Gbuff_t* z = BlockZmap(&stock, st.range(0));
  BenchSession s;
  for (auto _ : st) {
    SimSetSampleSource(stock, z);
    SimSampledStockSolid(nullptr, stock, z, s.state);
    s.state->stockSessionPrim = LiSessionAddPrim(s.state->session, s.state->stockPrim);
    benchmark::DoNotOptimize(s.state->stockSessionPrim);
    st.PauseTiming();
    LiSessionRemovePrim(s.state->session, s.state->stockSessionPrim);
    s.state->stockSessionPrim = nullptr;
    MwPrimitiveDestroy(s.state->stockPrim);
    s.state->stockPrim = nullptr;
    st.ResumeTiming();
  }
  st.counters["nodes"] = static_cast<double>(z->nx) * z->ny;
  SimStockZmapFree(&z);
  StockFree(&stock);
}
BENCHMARK(BM_SampledStockSolid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The engine's own height-grid stock of the same heights and cell count.
void BM_EngineHeightStock(benchmark::State& st) {
  Stock_t* stock = nullptr;
  Gbuff_t* z = BlockZmap(&stock, st.range(0));
  std::vector<double> heights(static_cast<size_t>(z->nx) * z->ny);
  for (int32_t ix = 0; ix < z->nx; ++ix)
    for (int32_t iy = 0; iy < z->ny; ++iy) heights[static_cast<size_t>(ix) * z->ny + iy] = z->heights[GbuffIndex(z, ix, iy)];
  const CsHeights_t grid{z->x0, z->x1, z->y0, z->y1, z->zMin, z->nx, z->ny, heights.data()};
  const int32_t cells = z->nx > z->ny ? z->nx : z->ny;
  for (auto _ : st) {
    CsStock_t* cs = nullptr;
    benchmark::DoNotOptimize(CsStockFromHeights(&grid, cells, &cs));
    CsStockFree(&cs);
  }
  GbuffFree(&z);
  StockFree(&stock);
}
BENCHMARK(BM_EngineHeightStock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
