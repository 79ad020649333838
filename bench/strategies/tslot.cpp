// Cost of T-slot machining along a T-slot whose centre curve has n
// segments (a sine, smooth or with a fine zigzag laid on it), beside the
// offsets the work cannot avoid, made in the same run by TraceOffsetList
// alone (processor time of the thread): the two neck walls from the centre
// curve, then every wall offset at every level at the distance of each of
// its radial passes. The slot driver's wave fronts along the same centre
// curve (a slot as wide as the T's neck) are reported beside it without a
// ratio: a diagram and fronts, a different work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "features/MachTSlotFeature.h"
#include "operations/MopMachFeatures.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path2AxisSlot.h"
#include "strategies/Path2AxisTSlot.h"
#include "tests/support/cls_records.h"
#include "tests/support/thread_cpu_clock.h"
#include "regions/TAH.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/trace.h"

namespace {

constexpr double kTSlotBenchTol = 1e-3;
constexpr double kTSlotBenchStep = 0.05;  // along X between centre-curve vertices
constexpr double kNeckWidth = 12.0;
constexpr double kTWidth = 20.0;
constexpr double kNeckDepth = 8.0;
constexpr double kTHeight = 6.0;

// The centre curve: n segments of a sine, with a zigzag of 0.02 on it.
Trace_t* CentreCurve(int n, bool toothed) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (int i = 0; i <= n; ++i) {
    const double x = kTSlotBenchStep * i;
    const double y = 20.0 * std::sin(x / 30.0) + (toothed ? (i % 2 == 0 ? 0.02 : -0.02) : 0.0);
    TraceVertex_t v{};
    TraceVertexSetPos(&v, Vec3_t{x, y, 0.0});
    TraceAddVertex(t, &v);
  }
  return t;
}

MTool_t* Cutter() {
  MTool_t* tool = nullptr;
  MToolCreate(u"T-slot", 1, 16.0, 0, 5.0, 60, 0, 0, 0, 0, TOOL_FACE, 6.0, 6.0, 5.0, 0, nullptr, &tool);
  return tool;
}

void Settings(MopGlobalParams_t* g) {
  g->intol = kTSlotBenchTol;
  g->outol = kTSlotBenchTol;
  g->stock = 0.3;
  g->flatSlopeLimit = 0.2;  // top allowance
  g->hillSlopeLimit = 0.2;  // bottom allowance
  g->stepType = 1 | (1 << 16);
  g->stepDist = 1.5;
  g->profilePassSpacing = 0.5;
  g->stepDownType = 1;
  g->stepDownDist = 3.0;
}

// The engage and clearance blocks of both drivers (the clearance plane at
// 20) and a document holding its MOTION/START command.
struct DriverBlocks {
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  ClsDocument_t* doc = nullptr;
  DriverBlocks() {
    clearance.mode = 3;
    clearance.absoluteZ = 20.0;
    ClsCreate(&doc);
    ClsAddCommand(u"MOTION", u"START", doc);
  }
  ~DriverBlocks() { ClsDestroy(&doc); }
  DriverBlocks(const DriverBlocks&) = delete;
  DriverBlocks& operator=(const DriverBlocks&) = delete;
};

double DriverSeconds(const Trace_t* centre, int* records) {
  MTool_t* tool = Cutter();
  Trace_t* curve = nullptr;
  TraceCopy(centre, &curve);
  CMachTSlotFeature tslot({0, 0, 1}, curve, nullptr, kNeckWidth, kNeckDepth, kTWidth, kTHeight, true, true);
  CMopMachFeatures features;
  features.AddFeature(&tslot, 0);
  MopGlobalParams_t global{};
  Settings(&global);
  DriverBlocks b;
  ProjSetup_t* setup = nullptr;
  const double start = testsupport::ThreadCpuSeconds();
  const ErrorKind rc = Path2AxisTSlot(nullptr, kPath2AxisTSlotType, nullptr, nullptr, nullptr, nullptr, tool,
                                      &global, &b.engage, &b.clearance, &setup, nullptr, &features, b.doc);
  const double seconds = testsupport::ThreadCpuSeconds() - start;
  *records = rc == ERR_OK ? static_cast<int>(Records(b.doc).size()) : rc;
  MToolFree(&tool);
  return seconds;
}

int LevelCount(TahLevel_t** ring) {
  int n = 0;
  if (*ring != nullptr) {
    const TahLevel_t* l = *ring;
    do {
      ++n;
      l = TahLevelNext(l);
    } while (l != *ring);
  }
  TahFreeLevels(ring);
  return n;
}

// The offsets the driver cannot do without: both neck walls, then per wall
// and level one offset of the wall at each pass's distance.
double OffsetSeconds(const Trace_t* centre) {
  MTool_t* tool = Cutter();
  MopGlobalParams_t g{};
  Settings(&g);
  const double overhang = (kTWidth - kNeckWidth) / 2.0;
  double down = 0, rough = 0, wall = 0, top = 0, bottom = 0;
  int32_t nRough = 0, nWall = 0, nTop = 0, nBottom = 0;
  Path2AxisTSlotSteps(tool, &g, overhang, 0.2, g.stock, 0.2, &down, &rough, &nRough, &wall, &nWall, &top, &nTop,
                      &bottom, &nBottom);
  TahLevel_t* ring = nullptr;
  Path2AxisFluteLevelsMargins(0.0, kNeckDepth, kTHeight, 0.2, 0.2, tool, down, &ring);
  const int roughLevels = LevelCount(&ring);
  Path2AxisFluteLevels(0.0, kNeckDepth, kTHeight, tool, down, &ring);
  const int finishLevels = LevelCount(&ring);
  // The pass distances from the wall: the first at the reach, the rest a
  // step further each.
  const double first = tool->radius - overhang;
  std::vector<double> distances;
  for (int l = 0; l < roughLevels; ++l)
    for (int k = 0; k < nRough; ++k) distances.push_back(first + g.stock + k * rough);
  const int faces[] = {nTop, nBottom};
  for (int l = 0; l < finishLevels; ++l) {
    const int count = l < 2 ? faces[l] : nWall;
    const double step = l == 0 ? top : l == 1 ? bottom : wall;
    for (int k = 0; k < count; ++k) distances.push_back(first + k * step);
  }
  MToolFree(&tool);
  TraceListNode_t* list = nullptr;
  Trace_t* copy = nullptr;
  TraceCopy(centre, &copy);
  TraceListAppend(copy, &list);
  const double start = testsupport::ThreadCpuSeconds();
  for (int side : {0, 1}) {
    TraceListNode_t* walls = nullptr;
    TraceOffsetList(side, kNeckWidth / 2.0, kTSlotBenchTol / 4.0, nullptr, list, &walls);
    for (double d : distances) {
      TraceListNode_t* passes = nullptr;
      TraceOffsetList(side == 0 ? 1 : 0, d, kTSlotBenchTol / 2.0, nullptr, walls, &passes);
      TraceFreeList(&passes);
    }
    TraceFreeList(&walls);
  }
  const double seconds = testsupport::ThreadCpuSeconds() - start;
  TraceFreeList(&list);
  return seconds;
}

// The slot driver's wave fronts along the same centre curve: a slot of the
// neck's width cut by a 10 mm mill in one level.
double SlotSeconds(const Trace_t* centre) {
  MTool_t* mill = nullptr;
  MToolCreate(u"Mill", 1, 10.0, 0, 20, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &mill);
  Tool_t* tool = nullptr;
  ToolCreate(TOOL_FAMILY_MILL, mill, 0, 0, &tool);
  Trace_t* curve = nullptr;
  TraceCopy(centre, &curve);
  TraceListNode_t* curves = nullptr;
  TraceListNode_t* outline = nullptr;
  TraceListAppend(curve, &curves);
  TraceOffsetOpenClosedLoop(kNeckWidth / 2.0, kTSlotBenchTol, nullptr, curve, &outline);
  MopGlobalParams_t global{};
  global.intol = kTSlotBenchTol;
  global.outol = kTSlotBenchTol;
  global.stepType = 2;
  global.stepPercentDia = 30.0;
  global.stepDownDist = 2.0;
  global.roughDepth = 2.0;
  global.cutType = 1;
  DriverBlocks b;
  const double start = testsupport::ThreadCpuSeconds();
  Path2AxisSlot(nullptr, nullptr, nullptr, nullptr, tool, &global, &b.engage, &b.clearance, nullptr, outline,
                nullptr, b.doc);
  const double seconds = testsupport::ThreadCpuSeconds() - start;
  ToolFree(&tool);
  TraceFreeList(&outline);
  TraceFreeList(&curves);
  return seconds;
}

// range(0): centre-curve segments; range(1): 1 with the zigzag.
void BM_TSlotAlongCurve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Trace_t* centre = CentreCurve(n, state.range(1) != 0);
  double ours = 0.0, offsets = 0.0;
  int records = 0;
  for (auto _ : state) {
    const double o = DriverSeconds(centre, &records);
    ours += o;
    offsets += OffsetSeconds(centre);
    state.SetIterationTime(o);
  }
  if (records <= 0) state.SkipWithError("the driver failed or wrote nothing");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["records"] = records;
  state.counters["offsets_ms"] = 1e3 * offsets / iterations;
  state.counters["ratio_to_offsets"] = offsets > 0.0 ? ours / offsets : 0.0;
  // The wave fronts take tens of seconds along 1,000 segments already
  // (22 s on a loaded machine), minutes along the longer curves.
  if (n <= 1000) state.counters["slot_wave_ms"] = 1e3 * SlotSeconds(centre);
  RingDestroy(&centre);
}
BENCHMARK(BM_TSlotAlongCurve)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({1000, 1})
    ->ArgNames({"segments", "toothed"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
