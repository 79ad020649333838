// The pocket operation over a region of 2,000 segments: an outline of 1,000
// (a smooth circle, or a gear of fine teeth) of radius 100 with 20 round
// islands of 50 segments, a 10 mm tool, stepover 50, 25 and 10 % of its
// diameter. Beside it, in the same run:
//   - the bare offset pocketing of the same tool-centre region
//     (TracePocketingOffsetRegion, as bench/regions/pocketing.cpp calls it);
//   - Clipper's successive offsets of the same region flattened at the same
//     tolerance by the same stepover until nothing remains (round joins).
// Counters: "level_ratio_to_pocketing" = one level's passes in pattern 1
// (offset loops, linked; Path2AxisPocketLevelPasses) / bare pocketing (goal
// at most 1.3); "driver_ratio_to_pocketing" = Path2AxisPocketMachine for one
// level / bare pocketing (goal at most 2); the same two over Clipper
// (reported, no goal); "radial_ms" and "wave_ms" for patterns 3 and 5 of the
// same level; and what the driver wrote: "records", "cut_length",
// "rapid_length" (arcs by their chords), "peak_rss_mb" (the process's peak).
#include <benchmark/benchmark.h>

#include <clipper.hpp>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "regions/TAHCutPattern.h"
#include "regions/TAHNest.h"
#include "regions/TRACEPocketing.h"
#include "strategies/Path2AxisPocket.h"
#include "tests/support/clipper_flat.h"
#include "tests/support/cls_lengths.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/traceListUtil.h"
#include "trace/tracenest.h"

namespace {

// Wall time: the offsets behind both sides may use worker threads.
double PkbNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr double kPkbScale = 1e6;
constexpr double kPkbTol = 0.01;
constexpr double kPkbRadius = 100.0;
constexpr double kPkbTool = 10.0;
constexpr double kPkbAllowance = 0.0;
constexpr int kPkbOutline = 1000;
constexpr int kPkbIslands = 20;
constexpr int kPkbIslandSegments = 50;

Trace_t* PkbLoop(double cx, double cy, double r, int n, bool toothed, bool clockwise) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (int i = 0; i <= n; ++i) {
    const int k = i % n;
    const double a = 2 * M_PI * k / n * (clockwise ? -1 : 1);
    const double rr = toothed && k % 2 == 1 ? r * 0.97 : r;
    TraceVertex_t v{};
    TraceVertexSetPos(&v, Vec3_t{cx + rr * std::cos(a), cy + rr * std::sin(a), 0});
    TraceAddVertex(t, &v);
  }
  return t;
}

// The region's outlines at z 0: the outline and its islands.
TraceListNode_t* PkbRegion(bool toothed) {
  TraceListNode_t* traces = nullptr;
  TraceListAppend(PkbLoop(0, 0, kPkbRadius, kPkbOutline, toothed, false), &traces);
  for (int k = 0; k < kPkbIslands; ++k) {
    const double ring = k % 2 == 0 ? 65.0 : 30.0;
    const double a = 2 * M_PI * k / kPkbIslands + 0.1;
    TraceListAppend(PkbLoop(ring * std::cos(a), ring * std::sin(a), 4.0, kPkbIslandSegments, false, true), &traces);
  }
  return traces;
}

// A level of the region at z -1, nested, as the driver hands it over.
// A level at z -1 over the traces (taken).
TahLevel_t* PkbLevelOf(TraceListNode_t* traces) {
  TahLevel_t* level = TahLevelCreate(-1.0);
  level->traces = traces;
  TraceListNode_t* n = level->traces;
  do {
    TraceSetHeight(-1.0, n->trace);
    n = TraceListNext(n);
  } while (n != level->traces);
  TahNestWrapLevel(level);
  TraceNestBuild(&level->regions);
  return level;
}

TahLevel_t* PkbLevel(bool toothed) { return PkbLevelOf(PkbRegion(toothed)); }

void PkbFreeLevel(TahLevel_t** level) {
  TraceNestNode_t* n = (*level)->regions;
  if (n != nullptr) {
    do {
      TraceListListFree(&n->traceLists);
      n = TraceNestNext(n);
    } while (n != (*level)->regions);
  }
  TahFreeLevels(level);
}

MopGlobalParams_t PkbGlobal(double stepover, int32_t pattern) {
  MopGlobalParams_t g{};
  g.intol = kPkbTol;
  g.outol = kPkbTol;
  g.stock = kPkbAllowance;
  g.stepType = 1;
  g.stepDist = stepover;
  g.stepDownDist = 1.0;
  g.roughDepth = 1.0;
  g.orderingSwitch = 1;
  MopSetPocketPattern(&g, pattern);
  return g;
}

double PkbLevelPasses(const MTool_t* tool, double stepover, int32_t pattern, bool toothed) {
  TahLevel_t* level = PkbLevel(toothed);
  MopGlobalParams_t g = PkbGlobal(stepover, pattern);
  const EntryExit_t record{};
  double offset = 0.0;
  const double t0 = PkbNow();
  Path2AxisPocketLevelPasses(nullptr, kPath2AxisPocketType, 1, kPkbTol / 2, -1.0, kPkbTool / 2, stepover, 10.0, 0.0,
                             kPkbAllowance, &g, nullptr, nullptr, tool, &record, nullptr, &offset, nullptr, level);
  const double t1 = PkbNow();
  PkbFreeLevel(&level);
  return t1 - t0;
}

// The tool-centre region of the level and its Clipper paths.
struct PkbCentres {
  TahLevel_t* level = nullptr;
  ClipperLib::Paths paths;
  PkbCentres(const MTool_t* tool, bool toothed) : PkbCentres(tool, PkbRegion(toothed)) {}
  // Over the traces (taken).
  PkbCentres(const MTool_t* tool, TraceListNode_t* traces) {
    level = PkbLevelOf(traces);
    TraceListNode_t* centres = nullptr;
    TahCutPatternOffsetTree(0, -1.0, kPkbTol / 2, 0.0, kPkbTol / 2, kPkbAllowance, 0.0, tool, level->regions, nullptr,
                            &centres);
    TraceNestFree(&level->regions);
    TraceFreeList(&level->traces);
    level->traces = centres;
    TraceListNode_t* n = centres;
    while (n != nullptr) {
      paths.push_back(testsupport::ClipperFlatPath(n->trace, kPkbTol / 2, kPkbScale));
      n = TraceListNext(n);
      if (n == centres) break;
    }
  }
  ~PkbCentres() { PkbFreeLevel(&level); }
  PkbCentres(const PkbCentres&) = delete;
  PkbCentres& operator=(const PkbCentres&) = delete;
  // A fresh nest over the tool-centre loops, pocketed bare.
  double Pocketing(double stepover) {
    TahNestWrapLevel(level);
    TraceNestBuild(&level->regions);
    const double t0 = PkbNow();
    TraceNestNode_t* r = level->regions;
    TracePocketingOffsetRegion(0, 0, kPkbTool / 2, 0, 0, stepover, kPkbTol / 2, nullptr, nullptr, r, r->children,
                               &r->innerNest);
    const double t1 = PkbNow();
    TraceNestFree(&level->regions);
    return t1 - t0;
  }
};

int PkbClipperLevels(const ClipperLib::Paths& start, double step) {
  ClipperLib::Paths level = start;
  for (auto& p : level) {
    if (&p != &level.front() && ClipperLib::Orientation(p)) ClipperLib::ReversePath(p);
  }
  if (!ClipperLib::Orientation(level.front())) ClipperLib::ReversePath(level.front());
  int count = 0;
  while (!level.empty() && count < 10000) {
    ClipperLib::ClipperOffset o(2.0, kPkbTol / 2 * kPkbScale);
    o.AddPaths(level, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths next;
    o.Execute(next, -step * kPkbScale);
    ClipperLib::CleanPolygons(next, kPkbTol / 2 * kPkbScale);
    level.swap(next);
    ++count;
  }
  return count;
}

// The pocket driver on the regions (taken) with the settings: its time, and
// what it wrote into *out (nothing on a failure).
double PkbRunDriver(const MTool_t* tool, MopGlobalParams_t g, TraceListNode_t* regions,
                    testsupport::ClsWritten* out) {
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 10.0;
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  ClsAddCommand(u"MOTION", u"START", doc);
  ProjSetup_t* setup = nullptr;
  const double t0 = PkbNow();
  const ErrorKind rc = Path2AxisPocketMachine(nullptr, kPath2AxisPocketType, nullptr, nullptr, nullptr, tool, &g,
                                              &engage, &clearance, &setup, &regions, nullptr, doc);
  const double t1 = PkbNow();
  *out = rc == ERR_OK ? testsupport::ClsWrittenOf(doc) : testsupport::ClsWritten{};
  ClsDestroy(&doc);
  TraceFreeList(&regions);
  return t1 - t0;
}

double PkbDriver(const MTool_t* tool, double stepover, bool toothed, testsupport::ClsWritten* out) {
  return PkbRunDriver(tool, PkbGlobal(stepover, kPocketPatternOffset), PkbRegion(toothed), out);
}

// state.range(0): stepover in percent of the diameter; (1) toothed outline.
void BM_PocketOneLevel(benchmark::State& state) {
  const double stepover = kPkbTool * static_cast<double>(state.range(0)) / 100.0;
  const bool toothed = state.range(1) != 0;
  MTool_t* tool = nullptr;
  MToolCreate(u"Mill", 1, kPkbTool, 0, 20, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool);
  double level = 0, driver = 0, bare = 0, clipper = 0, radial = 0, wave = 0;
  testsupport::ClsWritten written;
  for (auto _ : state) {
    level += PkbLevelPasses(tool, stepover, kPocketPatternOffset, toothed);
    const double d = PkbDriver(tool, stepover, toothed, &written);
    driver += d;
    state.SetIterationTime(d);
    {
      PkbCentres centres(tool, toothed);
      bare += centres.Pocketing(stepover);
      const double t0 = PkbNow();
      benchmark::DoNotOptimize(PkbClipperLevels(centres.paths, stepover));
      clipper += PkbNow() - t0;
    }
    radial += PkbLevelPasses(tool, stepover, kPocketPatternRadial, toothed);
    wave += PkbLevelPasses(tool, stepover, kPocketPatternWaveFront, toothed);
  }
  MToolFree(&tool);
  if (written.records == 0) state.SkipWithError("the driver wrote nothing");
  const double runs = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["level_ms"] = 1e3 * level / runs;
  state.counters["driver_ms"] = 1e3 * driver / runs;
  state.counters["pocketing_ms"] = 1e3 * bare / runs;
  state.counters["clipper_ms"] = 1e3 * clipper / runs;
  state.counters["radial_ms"] = 1e3 * radial / runs;
  state.counters["wave_ms"] = 1e3 * wave / runs;
  state.counters["level_ratio_to_pocketing"] = bare > 0 ? level / bare : 0.0;
  state.counters["driver_ratio_to_pocketing"] = bare > 0 ? driver / bare : 0.0;
  state.counters["level_ratio_to_clipper"] = clipper > 0 ? level / clipper : 0.0;
  state.counters["driver_ratio_to_clipper"] = clipper > 0 ? driver / clipper : 0.0;
  state.counters["records"] = written.records;
  state.counters["cut_length"] = written.cut;
  state.counters["rapid_length"] = written.rapid;
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PocketOneLevel)
    ->Args({50, 0})
    ->Args({25, 0})
    ->Args({10, 0})
    ->Args({50, 1})
    ->Args({10, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- A plate crowded with small islands ----------------------------------------
// A plate 50 x 40 with n islands of 0.5 mm (squares, or round ones of two
// half circles) on a jittered grid, one level, a tool of 1 mm at 50 %
// stepover: the driver in the spiral pattern (2) and the spiral laps (4)
// against the offset loops (1) on the same plate. Counters:
// "spiral_ratio_to_offset" (goal at most 3), "laps_ratio_to_offset", and
// Clipper's successive offsets of the same tool-centre region beside them
// ("clipper_ms", reported).

constexpr double kPkbPlateTool = 1.0;

// A closed trace through the points; arc points where `arcs` says.
Trace_t* PkbPointTrace(const std::vector<Vec3_t>& points, bool arcs) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (size_t i = 0; i < points.size(); ++i) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, points[i]);
    v.flags = arcs && i % 2 == 1 ? TRACE_VF_ARC : 0;
    TraceAddVertex(t, &v);
  }
  return t;
}

TraceListNode_t* PkbPlate(int islands, bool round) {
  TraceListNode_t* traces = nullptr;
  TraceListAppend(PkbPointTrace({{0, 0, 0}, {50, 0, 0}, {50, 40, 0}, {0, 40, 0}, {0, 0, 0}}, false), &traces);
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(islands))));
  uint32_t seed = 7;
  for (int k = 0; k < islands; ++k) {
    seed = seed * 1103515245u + 12345u;
    const double jx = ((seed >> 8) % 1000) / 1000.0 * 0.5, jy = ((seed >> 18) % 1000) / 1000.0 * 0.5;
    const double x = 1.0 + (k / side) * 48.0 / side + jx, y = 1.0 + (k % side) * 38.0 / side + jy;
    // Clockwise: a square, or a circle as two half circles.
    const double cx = x + 0.25, cy = y + 0.25, h = 0.25;
    TraceListAppend(round ? PkbPointTrace({{cx + h, cy, 0}, {cx, cy - h, 0}, {cx - h, cy, 0}, {cx, cy + h, 0},
                                           {cx + h, cy, 0}},
                                          true)
                          : PkbPointTrace({{x, y, 0}, {x, y + 0.5, 0}, {x + 0.5, y + 0.5, 0}, {x + 0.5, y, 0},
                                           {x, y, 0}},
                                          false),
                    &traces);
  }
  return traces;
}

double PkbPlateDriver(const MTool_t* tool, int32_t pattern, int islands, bool round, testsupport::ClsWritten* out) {
  MopGlobalParams_t g = PkbGlobal(kPkbPlateTool / 2, pattern);
  g.patternCentre = Vec3_t{25, 20, 0};
  return PkbRunDriver(tool, g, PkbPlate(islands, round), out);
}

// state.range(0): the island count; (1) round islands.
void BM_PocketPlateOfIslands(benchmark::State& state) {
  const int islands = static_cast<int>(state.range(0));
  const bool round = state.range(1) != 0;
  MTool_t* tool = nullptr;
  MToolCreate(u"Mill", 1, kPkbPlateTool, 0, 20, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool);
  double offset = 0, spiral = 0, laps = 0, clipper = 0;
  testsupport::ClsWritten written, spiralWritten, lapsWritten;
  for (auto _ : state) {
    offset += PkbPlateDriver(tool, kPocketPatternOffset, islands, round, &written);
    const double s = PkbPlateDriver(tool, kPocketPatternSpiral, islands, round, &spiralWritten);
    spiral += s;
    state.SetIterationTime(s);
    laps += PkbPlateDriver(tool, kPocketPatternSpiralLaps, islands, round, &lapsWritten);
    // Clipper's successive offsets of the same tool-centre region.
    PkbCentres centres(tool, PkbPlate(islands, round));
    const double t0 = PkbNow();
    if (!centres.paths.empty()) benchmark::DoNotOptimize(PkbClipperLevels(centres.paths, kPkbPlateTool / 2));
    clipper += PkbNow() - t0;
  }
  MToolFree(&tool);
  if (written.records == 0 || spiralWritten.records == 0 || lapsWritten.records == 0)
    state.SkipWithError("a pattern wrote nothing");
  const double runs = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
  state.counters["offset_ms"] = 1e3 * offset / runs;
  state.counters["spiral_ms"] = 1e3 * spiral / runs;
  state.counters["laps_ms"] = 1e3 * laps / runs;
  state.counters["clipper_ms"] = 1e3 * clipper / runs;
  state.counters["spiral_ratio_to_offset"] = offset > 0 ? spiral / offset : 0.0;
  state.counters["laps_ratio_to_offset"] = offset > 0 ? laps / offset : 0.0;
  state.counters["spiral_records"] = spiralWritten.records;
}
BENCHMARK(BM_PocketPlateOfIslands)
    ->Args({100, 0})
    ->Args({400, 0})
    ->Args({400, 1})
    ->Args({1000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
