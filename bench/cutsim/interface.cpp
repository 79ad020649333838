// The kernel interface (cutsim/MwKernel.h) over the engine it calls, both
// timed in the same run:
//  - BM_InterfaceJob/{shape}: the first 10,000 moves of the raster job
//    (zmapjob::JobPoints; ball radius 5 mm over the 200 x 150 mm block, 200
//    cells across) cut through a grid session (stock, tool, select,
//    position, LiRvToolDoLinearCut for each move) and through CsCutLinear on
//    the same stock built directly: a flat block (shape 2) and the wavy
//    stock pulled through the sampled solid's callbacks (shape 0), the
//    engine's stock from the same heights; both on one thread, timed in
//    processor time. overhead_pct: the interface's time over the engine's
//    less one, in percent; the goal is at most 5.
//  - BM_HandleCheck: a call that only checks its handle and answers
//    (LiSessionGetType) against a plain look-up of a kind in a table;
//    checks_per_s and x_table (the call's time over the look-up's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <vector>

#include "cutsim/CsStock.h"
#include "cutsim/MwKernel.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/zmap_job.h"

namespace {

// Processor time of the process: on a loaded machine the two sides' wall
// times move with the load by more than the interface costs. The engine
// runs on one thread here, so that the two sides' times compare.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  }
};

double Since(double start) { return Clock::now() - start; }

constexpr size_t kJobMoves = 10000;
constexpr int32_t kCells = 200;
constexpr double kBox[6] = {0, 200, 0, 150, zmapjob::kTop - 10, zmapjob::kTop};

// The wavy stock's heights at the nodes the sampled solid asks for.
int32_t g_columns = 0, g_rows = 0;
float* g_buffer = nullptr;

double Wavy(int32_t j, int32_t i) {
  return zmapjob::JobSurface(200.0 * j / (g_columns - 1), 150.0 * i / (g_rows - 1)) + 0.5;
}
int32_t Fill(MwPrimitive_t, int32_t, int32_t, int32_t c, double, double, int32_t n) {
  g_columns = c, g_rows = n;
  g_buffer = static_cast<float*>(MwAllocate(sizeof(float) * static_cast<size_t>(c) * static_cast<size_t>(n)));
  if (g_buffer == nullptr) return 1;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < c; ++j) g_buffer[i * c + j] = static_cast<float>(Wavy(j, i));
  return 0;
}
int32_t Buffer(MwPrimitive_t, float** out, int32_t* second) {
  *out = g_buffer, *second = 0;
  return 0;
}
int32_t Release(MwPrimitive_t) {
  MwDeallocate(g_buffer);
  g_buffer = nullptr;
  return 0;
}

// Seconds the interface takes over the job, its set-up included.
double InterfaceJob(int shape, const std::vector<Vec3_t>& pts) {
  const MwSession_t s = LiSessionCreate(MW_SESSION_GRID);
  MwPrimitive_t stock = nullptr;
  if (shape == 0) {
    const float box[6] = {0, 200, 0, 150, zmapjob::kTop - 10, zmapjob::kTop + 1};
    stock = LiPrimitiveCreateSampledSolid(box, 4, 1);
  } else {
    stock = LiPrimitiveCreateBoxSolid(kBox, 1);
  }
  const MwPrimitive_t tool = LiPrimitiveCreateBallEndTool(25, 5);
  const auto start = Clock::now();
  const MwSessionPrim_t ssp = LiSessionAddPrim(s, stock), tsp = LiSessionAddPrim(s, tool);
  const double p0[3] = {pts[0].x, pts[0].y, pts[0].z};
  if (ssp == nullptr || tsp == nullptr || LiRvToolSelect(tsp, 1) != 0 || LiRvToolSetPosition(tsp, p0) != 0) return -1;
  for (size_t i = 1; i < pts.size(); ++i) {
    const double q[3] = {pts[i].x, pts[i].y, pts[i].z};
    LiRvToolDoLinearCut(tsp, q);
  }
  double volume = 0;
  LiViSolidGetVolume(ssp, &volume);
  benchmark::DoNotOptimize(volume);
  const double t = Since(start);
  LiSessionDestroy(s);
  MwPrimitiveDestroy(stock);
  MwPrimitiveDestroy(tool);
  return t;
}

// The same job on the engine: the stock built from the same heights (the
// interface pulled them in its last run) or the same box.
double EngineJob(int shape, const std::vector<Vec3_t>& pts, const CsTool_t* ball) {
  const auto start = Clock::now();
  CsStock_t* s = nullptr;
  std::vector<double> h;
  if (shape == 0) {
    h.resize(static_cast<size_t>(g_columns) * static_cast<size_t>(g_rows));
    for (int32_t j = 0; j < g_columns; ++j)
      for (int32_t i = 0; i < g_rows; ++i)
        h[static_cast<size_t>(j) * static_cast<size_t>(g_rows) + static_cast<size_t>(i)] =
            static_cast<float>(Wavy(j, i));
    const CsHeights_t g{0, 200, 0, 150, static_cast<float>(zmapjob::kTop - 10), g_columns, g_rows, h.data()};
    if (CsStockFromHeights(&g, kCells, &s) != ERR_OK) return -1;
  } else {
    const Box_t box{{0, 0, zmapjob::kTop - 10}, {200, 150, zmapjob::kTop}};
    if (CsStockFromBox(&box, kCells, &s) != ERR_OK) return -1;
  }
  csfix::StockPtr stock(s);
  for (size_t i = 1; i < pts.size(); ++i) csfix::Move(stock.get(), ball, pts[i - 1], pts[i]);
  benchmark::DoNotOptimize(csfix::Volume(stock.get()));
  return Since(start);
}

void BM_InterfaceJob(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::vector<Vec3_t> pts = zmapjob::JobPoints(2, kJobMoves);
  csfix::ToolPtr ball = csfix::ProfileTool(csfix::BallProfile(5, 25));
  if (MwSystemStart(0, 0) != 0 || !ball) {
    state.SkipWithError("no kernel or tool");
    return;
  }
  CsSetThreadCount(1);
  const MwValue_t cells = MwValueInt(kCells);
  MwControlSet(MW_SET_GRID_CELLS, &cells);
  MwCallBackSet(MW_CALLBACK_FILL, &Fill);
  MwCallBackSet(MW_CALLBACK_BUFFER, &Buffer);
  MwCallBackSet(MW_CALLBACK_RELEASE, &Release);
  double tInterface = 0, tEngine = 0;
  bool interfaceFirst = true;
  for (auto _ : state) {
    // Each side goes first every other run, so that neither always meets
    // the caches and the machine's load of the other's wake.
    double a = 0, b = 0;
    if (interfaceFirst) {
      a = InterfaceJob(shape, pts), b = EngineJob(shape, pts, ball.get());
    } else {
      b = EngineJob(shape, pts, ball.get()), a = InterfaceJob(shape, pts);
    }
    interfaceFirst = !interfaceFirst;
    if (a < 0 || b < 0) {
      state.SkipWithError("a job failed");
      break;
    }
    tInterface += a, tEngine += b;
  }
  MwSystemTerminate();
  CsSetThreadCount(0);
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["interface_s"] = tInterface / n;
  state.counters["engine_s"] = tEngine / n;
  state.counters["overhead_pct"] = 100 * (tInterface / std::max(tEngine, 1e-12) - 1);
}
BENCHMARK(BM_InterfaceJob)->Arg(2)->Arg(0)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

void BM_HandleCheck(benchmark::State& state) {
  if (MwSystemStart(0, 0) != 0) {
    state.SkipWithError("no kernel");
    return;
  }
  const MwSession_t s = LiSessionCreate(MW_SESSION_GRID);
  // The plain look-up: a kind read from a table by index and compared.
  std::vector<int32_t> kinds(1024, MW_KIND_MATERIAL);
  kinds[517] = MW_KIND_SESSION;
  constexpr int kPerIteration = 1000;
  double tCall = 0, tTable = 0;
  int64_t checks = 0;
  for (auto _ : state) {
    int32_t type = 0, sum = 0;
    auto start = Clock::now();
    for (int k = 0; k < kPerIteration; ++k) {
      LiSessionGetType(s, &type);
      sum += type;
    }
    tCall += Since(start);
    size_t index = 517;
    benchmark::DoNotOptimize(index);
    start = Clock::now();
    for (int k = 0; k < kPerIteration; ++k) {
      benchmark::DoNotOptimize(index);
      sum += kinds[index] == MW_KIND_SESSION ? 2 : 0;
    }
    tTable += Since(start);
    benchmark::DoNotOptimize(sum);
    checks += kPerIteration;
  }
  LiSessionDestroy(s);
  MwSystemTerminate();
  state.counters["checks_per_s"] = static_cast<double>(checks) / std::max(tCall, 1e-12);
  state.counters["x_table"] = tCall / std::max(tTable, 1e-12);
}
BENCHMARK(BM_HandleCheck);

}  // namespace
