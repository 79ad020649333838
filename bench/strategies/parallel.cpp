// The parallel finishing engine on one thread, on the generated parts of the
// positioning benchmarks (a shuffled jittered height field with walls, a
// pocket and bosses, 100 x 100 mm) at 100,000 and 1,000,000 triangles and on
// a hemisphere of radius 40 on a 100 x 100 plate, with a ball of 6 mm,
// tolerances 0.01 and a stepover of 0.1 (about 1,000 passes). Every figure
// is a ratio to a peer timed in the same run:
// - driveOverDrop: the CL points the whole driver writes per second over the
//   points per second of TposDropAtPoints on one thread, at 20,000 of those
//   points drawn at random (the landed point-by-point drop);
// - driveOverProject: the driver's time over projecting the same segments
//   through one projection context alone (its floor);
// - the same two ratios in processor time (the ...Cpu counters), steadier on a loaded
//   machine;
// - the split of the driver's time: set-up (ProjSetupUpdate, then the box
//   mesh added and taken out again; updateShare is ProjSetupUpdate alone),
//   projection, filters, links and output (the engine's own phase clock,
//   Path3AxisParallelPassesTimed), each as a share of the whole;
// - how many of the sample's heights differ from TposDropAtPoints' by more
//   than 1e-9 where both found a contact.
// The label carries a fingerprint of the written CL records (their binary
// stream), so that two builds can be shown to write the same toolpath.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/mopid.h"
#include "base/ring.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsStream.h"
#include "cls/MopRecord.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "position/TposDrop.h"
#include "strategies/Path3Axis.h"
#include "strategies/internal/ParallelTimes.h"
#include "tests/support/drop_reference.h"
#include "tests/support/generated_part.h"
#include "tests/support/parallel_bench_parts.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"

namespace {

// The segments the engine lays over the part (cut angle 0, zigzag): the box
// grown by 2e, the tool and the tool again for the box mesh.
std::vector<std::pair<Vec3_t, Vec3_t>> EngineSegments(const Box_t& part, double w) {
  const double grow = 2 * kParallelTol + 2 * w;
  const double x0 = part.min[0] - grow, x1 = part.max[0] + grow, y0 = part.min[1] - grow, y1 = part.max[1] + grow;
  std::vector<std::pair<Vec3_t, Vec3_t>> out;
  double t = 0.0;
  do {
    t += kParallelStep;
    Vec3_t a{x0, y0 + t, 0}, b{x1, y0 + t, 0};
    if (out.size() % 2 == 1) std::swap(a, b);
    out.push_back({a, b});
  } while (t <= y1 - y0);
  return out;
}

void BM_ParallelPasses(benchmark::State& state) {
  Part* part = PartOfShape(state.range(0), state.range(1));
  MToolPtr tool = ParallelBall();
  const MopGlobalParams_t g = ParallelGlobals();
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 60.0;
  double driveSeconds = 0.0, updateSeconds = 0.0, driveCpu = 0.0;
  Path3AxisParallelTimes_t phases{};
  std::string fingerprint;
  int64_t points = 0;
  std::vector<double> xy, heights;
  ProjSetup_t* setup = nullptr;
  for (auto _ : state) {
    ProjSetupFree(&setup);
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kParallelTol, kParallelTol, 0.0, tool.get(), part->geom, &setup);
    updateSeconds += ParallelSeconds(start);
    ClsDocument_t* cl = nullptr;
    ClsCreate(&cl);
    ClsAddCommand(u"MOTION", u"START", cl);
    // One thread: the phases of the sequential engine against its floor
    // (parallel_threads.cpp weighs the thread counts).
    Path3AxisParallelWorkers_t oneThread{1, 0, -1, 0};
    const ErrorKind rc = Path3AxisParallelPassesTimed(nullptr, nullptr, setup, &g, &engage, &clearance, nullptr,
                                                      nullptr, nullptr, cl, &phases, &oneThread);
    driveSeconds += ParallelSeconds(start);
    driveCpu += ParallelCpuSeconds(cpuStart);
    if (rc != ERR_OK) state.SkipWithError("the engine failed");
    points = 0;
    xy.clear();
    heights.clear();
    const CLSToolOp_t* r = cl->records;
    if (r != nullptr) {
      do {
        if (r->type == CLS_REC_GOTO) {
          ++points;
          xy.push_back(ClsMovePoint(r)->x);
          xy.push_back(ClsMovePoint(r)->y);
          heights.push_back(ClsMovePoint(r)->z);
        }
        r = ClsNext(r);
      } while (r != cl->records);
    }
    fingerprint = ParallelClFingerprint(cl);
    ClsDestroy(&cl);
  }
  const double runs = static_cast<double>(state.iterations());
  driveSeconds /= runs;
  driveCpu /= runs;
  const double setupSeconds = (updateSeconds + phases.setup) / runs;
  // Its floor: the same segments through one projection context alone.
  ProjSetupRefresh(setup);
  Array_t* positions = nullptr;
  ArrayCreate(sizeof(TposResult_t), 500, 500, &positions);
  ProjContext_t* context = nullptr;
  ProjContextCreate(setup, nullptr, nullptr, positions, nullptr, nullptr, &context);
  const auto projectStart = std::chrono::steady_clock::now();
  const std::clock_t projectCpuStart = std::clock();
  int64_t projected = 0, passes = 0;
  for (auto [a, b] : EngineSegments(part->geom->box, MToolMaxRadius(0.0, tool.get()))) {
    ArrayClear(positions);
    ProjContextSetSegment(&a, &b, context);
    ProjContextProject(context);
    projected += ArrayCount(positions);
    ++passes;
  }
  const double projectSeconds = ParallelSeconds(projectStart);
  const double projectCpu = ParallelCpuSeconds(projectCpuStart);
  ProjContextFree(&context);
  ArrayFree(positions);
  // The landed point drop on one thread at 20,000 of the written points.
  const int64_t sample = std::min<int64_t>(20000, points);
  std::vector<double> pick(static_cast<size_t>(2 * sample)), pickZ(static_cast<size_t>(sample));
  std::mt19937_64 rng(7);
  for (int64_t i = 0; i < sample; ++i) {
    const size_t k = static_cast<size_t>(rng() % static_cast<uint64_t>(points));
    pick[static_cast<size_t>(2 * i)] = xy[2 * k];
    pick[static_cast<size_t>(2 * i + 1)] = xy[2 * k + 1];
    pickZ[static_cast<size_t>(i)] = heights[k];
  }
  MeshGrid_t* grid = nullptr;
  GridUpdate(MESH_GRID_TRIANGLES, part->geom, &part->geom->box, MToolMaxRadius(0.0, tool.get()), &grid);
  std::vector<TposResult_t> dropped(static_cast<size_t>(sample));
  const auto dropStart = std::chrono::steady_clock::now();
  const std::clock_t dropCpuStart = std::clock();
  TposDropAtPoints(tool.get(), pick.data(), sample, part->geom, grid, 1, dropped.data());
  const double dropSeconds = ParallelSeconds(dropStart);
  const double dropCpu = ParallelCpuSeconds(dropCpuStart);
  // The written heights against the landed drop's where both found a contact
  // (a CL point of a pass is a drop at its XY; lifts, links at the clearance
  // and points raised or cut at a height are not, and count as differing).
  int64_t differ = 0, compared = 0;
  for (int64_t i = 0; i < sample; ++i) {
    const TposResult_t& d = dropped[static_cast<size_t>(i)];
    if (TposIsValid(&d) == 0) continue;
    ++compared;
    if (std::fabs(d.toolPosition.z - pickZ[static_cast<size_t>(i)]) > 1e-9) ++differ;
  }
  // 100 of them against the brute force of the positioning tests (100,000
  // triangles only: it walks every triangle).
  int64_t bruteDiffer = 0;
  double bruteSeconds = 0.0;
  if (state.range(0) <= 100000) {
    const ref::Profile profile = ref::ProfileOf(*tool);
    const auto bruteStart = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < std::min<int64_t>(100, sample); ++i) {
      const ref::Drop b =
          ref::BruteDrop(profile, part->geom, pick[static_cast<size_t>(2 * i)], pick[static_cast<size_t>(2 * i + 1)]);
      const TposResult_t& d = dropped[static_cast<size_t>(i)];
      if (b.found != (TposIsValid(&d) != 0) || (b.found && std::fabs(b.tip - d.toolPosition.z) > 1e-9)) ++bruteDiffer;
    }
    bruteSeconds = ParallelSeconds(bruteStart);
  }
  GridFree(&grid);
  ProjSetupFree(&setup);
  const double driveRate = static_cast<double>(points) / driveSeconds;
  const double dropRate = static_cast<double>(sample) / dropSeconds;
  state.counters["clPoints"] = static_cast<double>(points);
  state.counters["passes"] = static_cast<double>(passes);
  state.counters["pointsPerSecond"] = driveRate;
  state.counters["dropPerSecond"] = dropRate;
  state.counters["driveOverDrop"] = driveRate / dropRate;
  state.counters["driveOverProject"] = driveSeconds / projectSeconds;
  state.counters["driveOverDropCpu"] = (static_cast<double>(points) / driveCpu) / (static_cast<double>(sample) / dropCpu);
  state.counters["driveOverProjectCpu"] = driveCpu / projectCpu;
  state.counters["updateShare"] = updateSeconds / runs / driveSeconds;
  state.counters["projected"] = static_cast<double>(projected);
  state.counters["setupShare"] = setupSeconds / driveSeconds;
  state.counters["projectionShare"] = phases.projection / runs / driveSeconds;
  state.counters["filtersShare"] = phases.filters / runs / driveSeconds;
  state.counters["linksShare"] = phases.links / runs / driveSeconds;
  state.counters["outputShare"] = phases.output / runs / driveSeconds;
  state.SetLabel("cl " + fingerprint);
  state.counters["heightsCompared"] = static_cast<double>(compared);
  state.counters["heightsDiffer"] = static_cast<double>(differ);
  state.counters["bruteDiffer"] = static_cast<double>(bruteDiffer);
  state.counters["brutePerSecond"] = bruteSeconds > 0 ? 100.0 / bruteSeconds : 0.0;
  state.counters["driveLessSetupOverProject"] = (driveSeconds - setupSeconds) / projectSeconds;
}
// Arguments: triangles, shape (0 the generated part, 1 the hemisphere plate).
BENCHMARK(BM_ParallelPasses)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
