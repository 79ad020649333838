// V-carving of n glyph outlines (90 straight segments each)
// in a grid with a 90-degree vee, at 1 and 5 cut levels, measured in thread
// CPU time in one iteration:
//   - the diagram step (Path2AxisVCarveVoronoiEdges: the kit loaded with the
//     flattened outlines, its diagram and edges read), beside Boost.Polygon's
//     bare construct_voronoi of the same segment sites (ratio diagram_to_boost,
//     which should stay at most 2);
//   - the whole driver (Path2AxisVCarveMachining), beside the diagram step
//     plus the V-carve steps of the uncut-material module on the same
//     outlines and depths, called as bench/regions/vcarve_steps.cpp calls
//     them (ratio driver_to_parts, which should stay at most 1.5 at 5
//     levels), and beside Boost (driver_to_boost, reported only).
// The growth with n is what to read: the edges' joining and the V-carve
// steps grow faster than linearly, so the sizes stop at 50 glyphs (200 took
// minutes per iteration).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/ring.h"
#include "base/tol.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "regions/TRACEUncutBridge.h"
#include "regions/TRACEUncutVCarve.h"
#include "strategies/Path2AxisVCarve.h"
#include "strategies/TAHScanNest.h"
#include "tests/support/boost_voronoi_grid.h"
#include "tests/support/glyph_contours.h"
#include "tests/support/nest_boundaries.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/VRONI/VRONIKitObject.h"
#include "trace/trace.h"
#include "trace/traceCrossings.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTolerance = 0.01;
constexpr double kDepth = 2.0;
constexpr double kSpacing = 10.0;

// n glyphs in rows of ten, flattened at the chord tolerance as the driver
// flattens them, and the same outlines as corner lists for Boost.
struct Glyphs {
  TraceListNode_t* outlines = nullptr;
  TraceListNode_t* flat = nullptr;
  std::vector<std::vector<Vec3_t>> loops;
  explicit Glyphs(int n) {
    // The glyphs' lobes as straight segments: 90 sites each, as the issue's
    // outlines of about 60 segments (arcs flattened at the chord tolerance
    // would give about 1,300).
    for (int i = 0; i < n; ++i) {
      Trace_t* glyph = testsupport::GlyphTrace(i, kSpacing * (i % 10), kSpacing * (i / 10));
      Trace_t* lines = nullptr;
      const RingNode_t* v = glyph->nodes;
      do {
        TraceVertex_t p{};
        TraceVertexLoad(glyph, v, &p);
        const Vec3_t at{p.x, p.y, p.z};
        TraceAddPoint(&at, &lines);
        v = static_cast<const RingNode_t*>(v->next);
      } while (v != glyph->nodes);
      RingDestroy(&glyph);
      TraceListAppend(lines, &outlines);
    }
    double chord = 0.0;
    TolGet(TOL_SLOT_CHORD, &chord);
    TraceListToPolyline(chord, outlines, &flat);
    TraceListNode_t* l = flat;
    do {
      std::vector<Vec3_t> c;
      const RingNode_t* v = l->trace->nodes;
      do {
        TraceVertex_t p{};
        TraceVertexLoad(l->trace, v, &p);
        c.push_back({p.x, p.y, 0.0});
        v = static_cast<const RingNode_t*>(v->next);
      } while (v != l->trace->nodes);
      if (c.size() > 1) c.pop_back();  // the closing point repeats the first
      loops.push_back(c);
      l = TraceListNext(l);
    } while (l != flat);
  }
  ~Glyphs() {
    TraceFreeList(&flat);
    TraceFreeList(&outlines);
  }
};

MTool_t* Vee() {
  MTool_t* vee = nullptr;
  MToolCreate(u"vee", 1, 0.0, 0, 30, 50, 45, 0, 0, 0, TOOL_VEE, 0, 0, 0, 0, nullptr, &vee);
  return vee;
}

ErrorKind RadiusAtDepth(void* context, double depthDifference, double* value) {
  return MToolTaperRadiusAtHeight(static_cast<const MTool_t*>(context), -depthDifference, value);
}

void FreeTree(TraceNestNode_t** ring) {
  if (*ring == nullptr) return;
  TraceNestNode_t* n = *ring;
  do {
    FreeTree(&n->children);
    if (n->boundary != nullptr) TraceUncutFreeBridges(n->boundary);
    n = TraceNestNext(n);
  } while (n != *ring);
  TraceNestFreeAll(ring);
}

void ForgetTraces(TraceListNode_t** list) {
  for (TraceListNode_t* o = *list; o != nullptr;) {
    o->trace = nullptr;
    o = TraceListNext(o);
    if (o == *list) break;
  }
  TraceFreeList(list);
}

// The V-carve steps on the offsets and edges of the same diagram at the
// levels' depths; only the steps are timed (seconds returned).
double StepsSeconds(const Glyphs& g, const MTool_t* vee, int levels) {
  const double step = kDepth / levels;
  TraceListNode_t* edges = nullptr;
  CVroniKit* kit = nullptr;
  const double bound = 5 * kTolerance + vee->topRadius;
  Path2AxisVCarveVoronoiEdges(kTolerance, &bound, g.flat, &edges, &kit);
  Path2AxisVCarveSplitKeepSide(0, g.flat, &edges);
  Array_t* crossings = nullptr;
  Array_t* pieces = nullptr;
  TraceCrossingArrayCreate(100, 100, &crossings);
  TraceUncutBridgeArrayCreate(&pieces);
  TahLevel_t* ring = nullptr;
  TraceListNode_t* all = nullptr;
  for (int k = 1; k <= levels; ++k) {
    TahLevel_t* level = TahLevelCreate(-k * step);
    BsListAppendTyped(level, &ring);
    VroniOffsetsAtDepth(kit, kTolerance, const_cast<MTool_t*>(vee), RadiusAtDepth, 0.0, level->z, 1, 0.0,
                        &level->traces);
    if (level->traces == nullptr) continue;
    TraceListCopy(level->traces, &all);
    TraceUncutIntersectRings(level->traces, edges, crossings);
    TraceListSetZ(level->z, level->traces);
  }
  TraceUncutSplitRing(crossings, &edges, pieces);
  TraceNestNode_t* tree = nullptr;
  TraceNestNode_t* open = nullptr;
  TahScanNestAcrossLevels(ring, &tree, &open);
  for (TahLevel_t* l = ring;;) {
    ForgetTraces(&l->traces);
    l = TahLevelNext(l);
    if (l == ring) break;
  }
  const double t0 = testsupport::ThreadCpuSeconds();
  TraceListNode_t* curves = nullptr;
  if (tree != nullptr) {
    TraceUncutMatchNested(tree);
    TraceUncutLinkNested(nullptr, vee, g.flat, tree);
    TraceUncutRebuildTree(nullptr, -kDepth, vee, g.flat, nullptr, nullptr, &tree);
    TraceListNode_t* offsets = nullptr;
    testsupport::AppendNestBoundaries(tree, &offsets);
    TraceUncutCollectCurves(nullptr, 0, vee, g.flat, nullptr, nullptr, offsets, &curves);
    ForgetTraces(&offsets);
  }
  TraceUncutSelectCurves(nullptr, 0, -kDepth, 0, vee, g.flat, all, nullptr, nullptr, pieces, &curves);
  const double spent = testsupport::ThreadCpuSeconds() - t0;
  TraceFreeList(&curves);
  FreeTree(&tree);
  FreeTree(&open);
  TahFreeLevels(&ring);
  TraceFreeList(&all);
  TraceUncutBridgeArrayFree(&pieces);
  ArrayFree(crossings);
  TraceFreeList(&edges);
  VroniDestroy(&kit);
  return spent;
}

void BM_Path2AxisVCarveMachining(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), levels = static_cast<int>(state.range(1));
  const Glyphs g(n);
  const std::vector<boost::polygon::segment_data<int>> sites = BoostVoronoiGridLoops(g.loops);
  MTool_t* vee = Vee();
  Tool_t* tool = nullptr;
  ToolCreate(TOOL_FAMILY_MILL, vee, 0, 0, &tool);
  MopGlobalParams_t global{};
  global.intol = global.outol = kTolerance;
  global.depth = 1.0;
  global.roughDepth = kDepth;
  global.stepDownDist = kDepth / levels;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 10;
  testsupport::ThreadCpuLaps<4> laps;
  double steps = 0.0;
  ErrorKind driverRc = ERR_OK;
  for (auto _ : state) {
    ClsDocument_t* doc = nullptr;
    ClsCreate(&doc);
    ClsAddCommand(u"MOTION", u"START", doc);
    laps.last = testsupport::ThreadCpuSeconds();
    {
      TraceListNode_t* edges = nullptr;
      CVroniKit* kit = nullptr;
      const double bound = 5 * kTolerance + vee->topRadius;
      Path2AxisVCarveVoronoiEdges(kTolerance, &bound, g.flat, &edges, &kit);
      laps.Lap(0);
      TraceFreeList(&edges);
      VroniDestroy(&kit);
    }
    laps.last = testsupport::ThreadCpuSeconds();
    size_t vertices = 0;
    laps.spent[1] += BoostVoronoiCpuSeconds(sites, &vertices);
    benchmark::DoNotOptimize(vertices);
    const double before = laps.spent[2];
    laps.last = testsupport::ThreadCpuSeconds();
    driverRc = Path2AxisVCarveMachining(nullptr, nullptr, nullptr, nullptr, tool, &global, &engage, &clearance,
                                        g.outlines, doc);
    laps.Lap(2);
    ClsDestroy(&doc);
    steps += StepsSeconds(g, vee, levels);
    state.SetIterationTime(laps.spent[2] - before);
  }
  if (driverRc != ERR_OK) state.SkipWithError(("the driver failed: " + std::to_string(driverRc)).c_str());
  const double it = static_cast<double>(state.iterations());
  const double diagram = laps.spent[0] / it, boost = laps.spent[1] / it, driver = laps.spent[2] / it;
  state.counters["segments"] = static_cast<double>(sites.size());
  state.counters["diagram_ms"] = 1e3 * diagram;
  state.counters["boost_ms"] = 1e3 * boost;
  state.counters["steps_ms"] = 1e3 * steps / it;
  state.counters["driver_ms"] = 1e3 * driver;
  state.counters["diagram_to_boost"] = boost > 0 ? diagram / boost : 0;
  state.counters["driver_to_parts"] = diagram + steps / it > 0 ? driver / (diagram + steps / it) : 0;
  state.counters["driver_to_boost"] = boost > 0 ? driver / boost : 0;
  state.SetComplexityN(n);
  ToolFree(&tool);
}
BENCHMARK(BM_Path2AxisVCarveMachining)
    ->ArgsProduct({{10, 25, 50}, {1, 5}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
