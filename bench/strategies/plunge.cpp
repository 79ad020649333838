// Plunge Roughing on one thread, on the generated parts of the positioning
// benchmarks (a shuffled jittered height field with walls, a pocket and
// bosses, 100 x 100 mm) at 100,000 and 1,000,000 triangles, in a box stock
// 5 over the part's top, with a flat tool of 10 mm, tolerances 0.01 and
// stepovers of 1 and 0.5 (about 10,000 and 40,000 plunges). Figures:
// - plungesPerSecond: the plunges the whole driver writes per second;
// - driveOverPositions (and ...Cpu in processor time): the driver's time
//   over the two positionings per plunge made alone, through projection
//   contexts over the two set-ups on the same points (the set-ups' refresh
//   included), measured in the same run after one untimed run of the
//   driver (which builds what the set-ups build once); the goal is at most
//   1.5;
// - dropOverPositions: TposDropAtPoints on one thread at the part set-up's
//   points over the same positionings of that set-up (a different, per-call
//   path, shown beside it);
// - on the smaller part, the bottoms of a 100-point sample against the
//   brute-force drop (ref::BruteDrop): the most a bottom lies above it
//   (maxAbove, the goal 1e-9) and below it (maxBelow, the goal the inside
//   tolerance), and the sample's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "mesh/MeshGridFiling.h"
#include "position/PathOutput.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "position/TposDrop.h"
#include "simulation/Stock.h"
#include "strategies/Path3AxisPlunge.h"
#include "tests/support/drop_reference.h"
#include "tests/support/generated_part.h"
#include "tests/support/tool_contact_reference.h"
#include "tools/mtool.h"

namespace {

constexpr double kPlungeTol = 0.01;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
double CpuSeconds(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

MToolPtr PlungeFlat() {
  MTool_t* t = nullptr;
  MToolCreate(u"Bench flat", 1, 10.0, 0.0, 40.0, 80.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &t);
  return MToolPtr(t);
}

struct PlungeBench {
  Stock_t* stock = nullptr;
  ProjSetup_t* partSetup = nullptr;
  ProjSetup_t* upperSetup = nullptr;
  ~PlungeBench() {
    ProjSetupFree(&partSetup);
    ProjSetupFree(&upperSetup);
    StockFree(&stock);
  }
};

bool MakeBench(Part* part, PlungeBench* b) {
  Box_t box = part->geom->box;
  box.max[2] += 5.0;
  const Vec3_t none{0, 0, 0};
  if (StockCreate(1, 1, &box, &none, nullptr, nullptr, nullptr, nullptr, u"Block", &b->stock) != ERR_OK) return false;
  return ProjSetupCreate(nullptr, PROJ_MODE_GRID, kPlungeTol, kPlungeTol, 0.0, PlungeFlat().release(), part->geom,
                         &b->partSetup) == ERR_OK &&
         ProjSetupCreate(nullptr, PROJ_MODE_GRID, kPlungeTol, kPlungeTol, 0.0, PlungeFlat().release(),
                         b->stock->geometry, &b->upperSetup) == ERR_OK;
}

// The plunges of the document: each cut GOTO reached straight down from
// the GOTO before it.
std::vector<Vec3_t> Bottoms(const ClsDocument_t* doc) {
  std::vector<Vec3_t> out;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return out;
  int32_t marker = 0;
  Vec3_t last{0, 0, 1e300};
  do {
    if (r->type == CLS_REC_MARKER) marker = r->marker;
    if (ClsIsLinearType(r->type) != 0) {
      const Vec3_t p = *ClsMovePoint(r);
      if (marker == CLS_MK_CUT && p.x == last.x && p.y == last.y && p.z < last.z) out.push_back(p);
      last = p;
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

// The positionings alone: each setup refreshed, a context over it, every
// bottom's XY positioned, pass by pass (a pass is a run of equal Y).
double PositionAlone(ProjSetup_t* setup, const std::vector<Vec3_t>& points) {
  Array_t* positions = nullptr;
  ArrayCreate(sizeof(TposResult_t), 500, 500, &positions);
  ProjContext_t* context = nullptr;
  ProjSetupRefresh(setup);
  ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context);
  double sum = 0;
  size_t i = 0;
  while (i < points.size()) {
    size_t j = i;
    while (j + 1 < points.size() && points[j + 1].y == points[i].y) ++j;
    Vec3_t a{points[i].x, points[i].y, 0}, b{points[j].x, points[j].y, 0};
    ProjContextSetSegment(&a, &b, context);
    ProjContextPositionStart(context);
    for (size_t k = i; k <= j; ++k) {
      TposResult_t p{};
      TposReset(&p);
      p.pathPoint = Vec3_t{points[k].x, points[k].y, 0};
      ProjContextPositionPoint(context, &p);
      sum += p.toolPosition.z;
    }
    i = j + 1;
  }
  ProjContextFree(&context);
  ArrayFree(positions);
  return sum;
}

void BM_PlungeRoughing(benchmark::State& state) {
  const int64_t triangles = state.range(0);
  const double step = static_cast<double>(state.range(1)) / 10.0;
  Part* part = CachedPart(triangles);
  PlungeBench b;
  if (part == nullptr || !MakeBench(part, &b)) {
    state.SkipWithError("set-up failed");
    return;
  }
  MopGlobalParams_t g{};
  g.intol = g.outol = kPlungeTol;
  g.stepType = 1;
  g.stepDist = step;
  g.passMode = 2;
  MopEngageRetract_t engage{};
  engage.engageDistance = 1.0;
  MopClearance_t clearance{};
  clearance.mode = 2;
  clearance.stockOffset = 5.0;
  clearance.retractMargin = 1.0;
  ClsDocument_t* cl = nullptr;
  ClsCreate(&cl);
  double driveSeconds = 0, driveCpu = 0;
  std::vector<Vec3_t> bottoms;
  // One run first, so that both sides are timed over set-ups whose search
  // structures are built.
  ClsAddCommand(u"MOTION", u"START", cl);
  Path3AxisPlungeRoughing(nullptr, b.stock, b.upperSetup, b.partSetup, &g, &engage, &clearance, nullptr, cl);
  for (auto _ : state) {
    ClsClear(cl);
    ClsAddCommand(u"MOTION", u"START", cl);
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    const ErrorKind rc = Path3AxisPlungeRoughing(nullptr, b.stock, b.upperSetup, b.partSetup, &g, &engage,
                                                 &clearance, nullptr, cl);
    driveSeconds = Seconds(start);
    driveCpu = CpuSeconds(cpu);
    if (rc != ERR_OK) {
      state.SkipWithError("the driver failed");
      break;
    }
    state.PauseTiming();
    bottoms = Bottoms(cl);
    state.ResumeTiming();
  }
  ClsDestroy(&cl);
  if (bottoms.empty()) return;
  // The same points positioned alone over both set-ups.
  const auto alone = std::chrono::steady_clock::now();
  const std::clock_t aloneCpu = std::clock();
  benchmark::DoNotOptimize(PositionAlone(b.partSetup, bottoms) + PositionAlone(b.upperSetup, bottoms));
  const double aloneSeconds = Seconds(alone), aloneCpuSeconds = CpuSeconds(aloneCpu);
  const auto partAlone = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(PositionAlone(b.partSetup, bottoms));
  const double partAloneSeconds = Seconds(partAlone);
  // The landed per-call drop at the same points.
  std::vector<double> xy;
  for (const Vec3_t& p : bottoms) xy.insert(xy.end(), {p.x, p.y});
  MeshGrid_t* grid = nullptr;
  GridUpdate(MESH_GRID_TRIANGLES, part->geom, &part->geom->box, MToolMaxRadius(0.0, b.partSetup->tool), &grid);
  std::vector<TposResult_t> dropped(bottoms.size());
  const auto drop = std::chrono::steady_clock::now();
  TposDropAtPoints(b.partSetup->tool, xy.data(), static_cast<int64_t>(bottoms.size()), part->geom, grid, 1,
                   dropped.data());
  const double dropSeconds = Seconds(drop);
  GridFree(&grid);
  state.counters["plunges"] = static_cast<double>(bottoms.size());
  state.counters["plungesPerSecond"] = static_cast<double>(bottoms.size()) / driveSeconds;
  state.counters["driveOverPositions"] = driveSeconds / aloneSeconds;
  state.counters["driveOverPositionsCpu"] = driveCpu / aloneCpuSeconds;
  state.counters["dropOverPositions"] = dropSeconds / partAloneSeconds;
  if (triangles <= 100000) {
    // A 100-point sample of the bottoms against the brute-force drop; a
    // bottom where the part set-up found nothing is no bottom on the part.
    const ref::Profile profile = ref::ProfileOf(*b.partSetup->tool);
    double above = -1e300, below = -1e300;
    const size_t stride = std::max<size_t>(1, bottoms.size() / 100);
    const auto brute = std::chrono::steady_clock::now();
    for (size_t i = 0; i < bottoms.size(); i += stride) {
      const ref::Drop d = ref::BruteDrop(profile, part->geom, bottoms[i].x, bottoms[i].y);
      if (!d.found) continue;
      above = std::max(above, bottoms[i].z - d.tip);
      below = std::max(below, d.tip - bottoms[i].z);
    }
    state.counters["maxAbove"] = above;
    state.counters["maxBelow"] = below;
    state.counters["sampleSeconds"] = Seconds(brute);
  }
}

BENCHMARK(BM_PlungeRoughing)
    ->ArgsProduct({{100000, 1000000}, {10, 5}})
    ->ArgNames({"triangles", "stepTenths"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
