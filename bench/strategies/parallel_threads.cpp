// The parallel finishing engine on worker threads, on the parts and settings
// of parallel.cpp (the generated part at 100,000 and 1,000,000 triangles,
// the hemisphere plate at 1,000,000; a ball of 6 mm, stepover 0.1, about
// 1,000 passes). Each figure is a ratio to a peer timed in the same run:
// - BM_ParallelThreads: the whole run's wall time and CL points with T
//   threads (0: every thread the hardware has), one-thread and T-thread runs
//   interleaved; speedup is the T-thread rate of CL points over the
//   one-thread rate, against the target 0.6 x T up to the free cores of an
//   idle machine (reported, not a pass mark); sameCl is 1 when both wrote
//   the same records (their fingerprints);
// - BM_ParallelVisitStores: the sequential loop with visit stores given to
//   its contexts over the same loop without (the marks in the mesh), the
//   median of three runs each, interleaved: at most 1.1 keeps the one-thread
//   run as fast as before the stores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "strategies/Path3Axis.h"
#include "strategies/internal/ParallelTimes.h"
#include "tests/support/generated_part.h"
#include "tests/support/parallel_bench_parts.h"
#include "tools/mtool.h"

namespace {

struct ThreadsRun {
  double seconds = 0.0;
  int64_t points = 0;
  std::string fingerprint;
};

// One whole engine run over the part with the thread settings: set-up made,
// passes projected and written, the document's CL points counted.
ThreadsRun RunEngine(Part* part, const MTool_t* tool, Path3AxisParallelWorkers_t workers, benchmark::State& state) {
  const MopGlobalParams_t g = ParallelGlobals();
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 60.0;
  ThreadsRun out;
  ProjSetup_t* setup = nullptr;
  ClsDocument_t* cl = nullptr;
  ClsCreate(&cl);
  ClsAddCommand(u"MOTION", u"START", cl);
  const auto start = std::chrono::steady_clock::now();
  ErrorKind rc = ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kParallelTol, kParallelTol, 0.0, tool, part->geom, &setup);
  if (rc == ERR_OK)
    rc = Path3AxisParallelPassesTimed(nullptr, nullptr, setup, &g, &engage, &clearance, nullptr, nullptr, nullptr, cl,
                                      nullptr, &workers);
  out.seconds = ParallelSeconds(start);
  if (rc != ERR_OK) state.SkipWithError("the engine failed");
  const CLSToolOp_t* r = cl->records;
  if (r != nullptr) {
    do {
      if (r->type == CLS_REC_GOTO) ++out.points;
      r = ClsNext(r);
    } while (r != cl->records);
  }
  out.fingerprint = ParallelClFingerprint(cl);
  ClsDestroy(&cl);
  ProjSetupFree(&setup);
  return out;
}

Path3AxisParallelWorkers_t Workers(int32_t threads, int32_t visitStores) {
  return Path3AxisParallelWorkers_t{threads, visitStores, -1, 0};
}

void BM_ParallelThreads(benchmark::State& state) {
  Part* part = PartOfShape(state.range(0), state.range(1));
  MToolPtr tool = ParallelBall();
  const int32_t threads = state.range(2) > 0 ? static_cast<int32_t>(state.range(2)) : Path3AxisParallelThreadCount();
  double oneSeconds = 0.0, manySeconds = 0.0;
  int64_t onePoints = 0, manyPoints = 0;
  bool same = true;
  for (auto _ : state) {
    const ThreadsRun one = RunEngine(part, tool.get(), Workers(1, 0), state);
    const ThreadsRun many = RunEngine(part, tool.get(), Workers(threads, 0), state);
    oneSeconds += one.seconds;
    manySeconds += many.seconds;
    onePoints += one.points;
    manyPoints += many.points;
    same = same && one.fingerprint == many.fingerprint && !one.fingerprint.empty();
  }
  const double oneRate = static_cast<double>(onePoints) / oneSeconds;
  const double rate = static_cast<double>(manyPoints) / manySeconds;
  const double runs = static_cast<double>(state.iterations());
  state.counters["threads"] = threads;
  state.counters["clPoints"] = static_cast<double>(manyPoints) / runs;
  state.counters["seconds"] = manySeconds / runs;
  state.counters["oneThreadSeconds"] = oneSeconds / runs;
  state.counters["pointsPerSecond"] = rate;
  state.counters["speedup"] = rate / oneRate;
  state.counters["target"] = 0.6 * threads;
  state.counters["sameCl"] = same ? 1.0 : 0.0;
}
// Arguments: triangles, shape (0 the generated part, 1 the hemisphere plate),
// threads (0: the hardware's count).
BENCHMARK(BM_ParallelThreads)
    ->ArgsProduct({{100000}, {0}, {2, 4, 0}})
    ->Args({1000000, 0, 0})
    ->Args({1000000, 1, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_ParallelVisitStores(benchmark::State& state) {
  Part* part = PartOfShape(state.range(0), state.range(1));
  MToolPtr tool = ParallelBall();
  std::vector<double> plain, stored;
  bool same = true;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const ThreadsRun a = RunEngine(part, tool.get(), Workers(1, 0), state);
      const ThreadsRun b = RunEngine(part, tool.get(), Workers(1, 1), state);
      plain.push_back(a.seconds);
      stored.push_back(b.seconds);
      same = same && a.fingerprint == b.fingerprint;
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["plainSeconds"] = median(plain);
  state.counters["storeSeconds"] = median(stored);
  state.counters["storeOverPlain"] = median(stored) / median(plain);
  state.counters["sameCl"] = same ? 1.0 : 0.0;
}
BENCHMARK(BM_ParallelVisitStores)->Args({100000, 0})->Args({1000000, 1})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
