// V-carving over one Voronoi diagram per region set: cut levels from the
// top down, the offsets of each level read from the diagram at the tool's
// radius for that depth, the diagram's edges cut where the offsets cross
// them, and the V-carve steps of the uncut-material module making passes of
// offsets, links and skeleton pieces with their depths. Above the frame
// (Path2Axis.cpp) and the level nesting (TAHScanNest.cpp).
#include "strategies/Path2AxisVCarve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/log.h"
#include "base/progress.h"
#include "base/ring.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsClean.h"
#include "cls/ClsLinearize.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/ProjPolyline.h"
#include "position/Tpos.h"
#include "regions/TAH.h"
#include "regions/TAHNest.h"
#include "regions/TAvoid.h"
#include "regions/TMREGTrace.h"
#include "regions/TRACESort.h"
#include "regions/TRACEStartPt.h"
#include "regions/TRACEUncutBridge.h"
#include "regions/TRACEUncutVCarve.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path3Axis.h"
#include "strategies/PathEntryExit.h"
#include "strategies/TAHScanNest.h"
#include "tools/mtoolShape.h"
#include "trace/VRONI/VRONIKitObject.h"
#include "trace/VRONI/VRONIMedial.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphJoin.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/traceResample.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/Path2AxisVCarve";

constexpr char16_t kVCarveMachiningBanner[] = u"Starting V-Carve Machining        ***********************************";
constexpr char16_t kVCarveMachineBanner[] = u"Starting V-Carve Machine        ***********************************";
constexpr char16_t kVCarveEndBanner[] = u"Ending VCarve Machining      ***********************************";

// Below this inside tolerance the carving works to the chord tolerance.
constexpr double kVCarveMinTolerance = 1e-6;
// A top offset within this of 0 carves one level at the flute length.
constexpr double kVCarveTopOffsetZero = 1e-6;
// A corner radius above this makes the steps follow the part by projection.
constexpr double kVCarveCornerRadius = 1e-6;
// Curve ends closer than this are chained into one outline.
constexpr double kVCarveChainGap = 1e-6;
// The distance bound of the diagram's edges: this many tolerances beyond the
// tool's effective radius.
constexpr double kVCarveBoundTolerances = 5.0;
// Edge sampling, joining and cleaning, in shares of the tolerance.
constexpr double kVCarveSampleShare = 0.2;
constexpr double kVCarveVertexShare = 0.25;
// The work arrays: crossings and pieces, reserved and grown by this many.
constexpr int32_t kVCarveArrayChunk = 100;
// Positions reserved for the projection of the steps and the link check.
constexpr int kVCarvePositionChunk = 500;
// Top modes: 1 raised by the top offset, 2 set to the absolute top.
constexpr int32_t kVCarveTopOffset = 1;
constexpr int32_t kVCarveTopAbsolute = 2;
// Region order kinds (field 0 of the ordering options).
constexpr int32_t kVCarveOrderChain = 1;
constexpr int32_t kVCarveOrderCorner = 2;
// The normalisation of the regions (TmregTraceToTraces modes).
constexpr int32_t kVCarveRegionsPlain = 0;
constexpr int32_t kVCarveRegionsMachine = 4;
// The link check of the clearance block: 1 tests the links against a part.
constexpr int32_t kVCarveLinkCheckOn = 1;
// The flattened regions of a set: every depth of the node (no height cut).
constexpr double kVCarveAllHeights = -3.4e38;

enum class Driver { Carving, Machining, Machine };

// The tool's effective radius: the top radius when tapered, else the radius.
double EffectiveRadius(const MTool_t* tool) { return tool->taperAngle > 0.0 ? tool->topRadius : tool->radius; }

// The offset distance for a depth difference z - top: the tool's radius at
// the height top - z above its tip.
ErrorKind RadiusAtDepth(void* context, double depthDifference, double* value) {
  return MToolTaperRadiusAtHeight(static_cast<const MTool_t*>(context), -depthDifference, value);
}

ErrorKind SinkToRing(void* data, TposResult_t* position) {
  return Path2AxisRingSink(static_cast<Ring_t*>(data), position);
}

// The list's nodes freed, their traces left to whoever holds them now.
void FreeListNodes(TraceListNode_t** list) {
  TraceListNode_t* n = *list;
  if (n != nullptr) {
    do {
      n->trace = nullptr;
      n = TraceListNext(n);
    } while (n != *list);
  }
  TraceFreeList(list);
}

// A level tree freed with its offsets, the bridges they carry and the link
// groups of its nodes.
void FreeLevelTree(TraceNestNode_t** ring) {
  if (*ring == nullptr) return;
  TraceNestNode_t* n = *ring;
  do {
    FreeLevelTree(&n->children);
    if (n->boundary != nullptr) TraceUncutFreeBridges(n->boundary);
    n = TraceNestNext(n);
  } while (n != *ring);
  TraceNestFreeAll(ring);
}

bool Finite(double v) { return std::isfinite(v); }

// Everything a run builds, freed on every way out.
struct VCarveWork {
  TraceListNode_t* curves = nullptr;   // the copy the avoid curves leave
  TraceListNode_t* removed = nullptr;  // avoid and start-point curves
  TraceListNode_t* regions = nullptr;
  TraceNestNode_t* nest = nullptr;  // Path2AxisVCarveMachine: the region sets
  TahLevel_t* nestLevel = nullptr;  // holds the nest's traces
  Geom_t* projPart = nullptr;       // made here when the caller gave no part
  ProjSetup_t* setup = nullptr;
  Ring_t* positions = nullptr;
  ProjPolyline_t* polyline = nullptr;
  Array_t* crossings = nullptr;
  Array_t* pieces = nullptr;
  Array_t* linkPositions = nullptr;
  ProjContext_t* linkContext = nullptr;
  // One region set at a time.
  CVroniKit* kit = nullptr;
  TraceListNode_t* edges = nullptr;
  TahLevel_t* levels = nullptr;
  TraceListNode_t* allOffsets = nullptr;
  TraceListNode_t* topOffsets = nullptr;
  TraceNestNode_t* tree = nullptr;
  TraceNestNode_t* open = nullptr;
  TraceListNode_t* carving = nullptr;

  VCarveWork() = default;
  VCarveWork(const VCarveWork&) = delete;
  VCarveWork& operator=(const VCarveWork&) = delete;
  void FreeSet() {
    VroniDestroy(&kit);
    TraceFreeList(&edges);
    TahFreeLevels(&levels);
    TraceFreeList(&allOffsets);
    TraceFreeList(&topOffsets);
    FreeLevelTree(&tree);
    FreeLevelTree(&open);
    TraceFreeList(&carving);
    if (crossings != nullptr) ArrayClear(crossings);
    TraceUncutBridgeArrayFree(&pieces);
  }
  ~VCarveWork() {
    FreeSet();
    ProjContextFree(&linkContext);
    ArrayFree(linkPositions);
    ArrayFree(crossings);
    ProjPolylineFree(&polyline);
    RingDestroy(&positions);
    ProjSetupFree(&setup);
    GeomFree(&projPart);
    TraceNestFree(&nest);
    TahFreeLevels(&nestLevel);
    TraceFreeList(&regions);
    TraceFreeList(&removed);
    TraceFreeList(&curves);
  }
};

struct VCarveRun {
  Driver driver;
  CProgressMonitor* monitor;
  const MTool_t* tool;
  const MopGlobalParams_t* global;
  double tol;
  double clearanceZ;
  TraceSortOptions order;
  int32_t OrderKind() const { return order.packedOptions & 0xF; }
};

// The checks no driver does without: blocks present, numbers numbers.
ErrorKind CheckInputs(const Tool_t* tool, const MopGlobalParams_t* global, const MopEngageRetract_t* er,
                      const MopClearance_t* clearance, const TraceListNode_t* curves, const ClsDocument_t* doc,
                      const MTool_t** mill) {
  if (tool == nullptr || global == nullptr || er == nullptr || clearance == nullptr || doc == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (curves == nullptr || curves->trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *mill = ToolMillRecord(tool);
  const MTool_t* m = *mill;
  if (m == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!Finite(m->radius) || !Finite(m->topRadius) || !Finite(m->taperAngle) || !Finite(m->taperTan) ||
      !Finite(m->cornerRadius) || !Finite(m->fluteLength) || !(m->fluteLength > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double values[] = {global->roughDepth,     MopRoughStepDown(global), global->finishDepth,
                           MopFinishStepDown(global), MopTopOffset(global),  MopAbsoluteTop(global),
                           global->intol};
  for (double v : values)
    if (!Finite(v)) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// The regions oriented by their nesting, as the diagram's offsets and the
// projection part read them: outer boundaries counter-clockwise, the islands
// in them clockwise, however the user drew them. The nest shares the list's
// traces, so orienting it turns them in place.
ErrorKind OrientNested(TraceListNode_t* regions) {
  TraceNestNode_t* nest = nullptr;
  ErrorKind rc = TraceNestFromList(regions, &nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  if (rc == ERR_OK) rc = TraceNestOrient(nest);
  TraceNestFree(&nest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The regions of the run, from a copy of the curves: avoid curves (and for
// Path2AxisVCarveMachine start-point curves) set aside, the rest made closed
// outlines, trimmed by the avoid curves, flattened at the chord tolerance
// (the diagram skips the edges beside arc sites, and the depths are measured
// to the same outline the diagram saw).
ErrorKind Regions(const VCarveRun& run, const TraceListNode_t* curves, VCarveWork* work) {
  ErrorKind rc = TraceListCopy(curves, &work->curves);
  TraceListNode_t* avoid = nullptr;
  if (rc == ERR_OK) rc = TAvoidSplitFlagged(&work->curves, &avoid);
  if (avoid != nullptr) BsListAppendListTyped(avoid, &work->removed);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work->curves == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  TraceListNode_t* regions = nullptr;
  if (run.driver == Driver::Machine) {
    TraceListNode_t* starts = nullptr;
    rc = TraceStartPtSplitFlagged(&work->curves, &starts);
    if (starts != nullptr) BsListAppendListTyped(starts, &work->removed);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (work->curves == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
    rc = TmregTraceToTraces(kVCarveRegionsMachine, run.tol * 0.5, work->curves, &regions);
  } else {
    rc = TraceListDropDegenerate(&work->curves);
    if (rc == ERR_OK && work->curves != nullptr) rc = TraceListChain(kVCarveChainGap, &work->curves);
    if (rc == ERR_OK && work->curves != nullptr)
      rc = TmregTraceToTraces(kVCarveRegionsPlain, run.tol, work->curves, &regions);
  }
  if (rc == ERR_OK && regions != nullptr && avoid != nullptr)
    rc = TAvoidTrimTraces(1, run.tol * 0.5, work->removed, &regions, 0, 0.0);
  if (rc != ERR_OK) {
    TraceFreeList(&regions);
    return ErrorFail(rc, kSrc);
  }
  if (regions == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  rc = TraceListToPolyline(chord, regions, &work->regions);
  TraceFreeList(&regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work->regions == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  // Path2AxisVCarveMachine orients its regions when it nests them into sets.
  if (run.driver != Driver::Machine) {
    rc = OrientNested(work->regions);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Top mode 1 raises every region to its start plus the top offset, top mode
// 2 sets it to the absolute top.
void ApplyTopMode(const MopGlobalParams_t* global, TraceListNode_t* regions) {
  const int32_t mode = MopTopMode(global);
  TraceListNode_t* n = regions;
  do {
    const TraceVertex_t* first = TraceFirstVertex(n->trace);
    if (mode == kVCarveTopOffset && first != nullptr) {
      TraceSetZ(first->z + MopTopOffset(global), n->trace);
    } else if (mode == kVCarveTopAbsolute) {
      TraceSetZ(MopAbsoluteTop(global), n->trace);
    }
    n = TraceListNext(n);
  } while (n != regions);
}

ErrorKind SortRegionRing(const VCarveRun& run, TraceNestNode_t** ring) {
  ErrorKind rc = ERR_OK;
  if (run.OrderKind() == kVCarveOrderCorner) {
    rc = TraceSortRegionsFromCorner(run.order.corner, ring);
  } else if (run.OrderKind() == kVCarveOrderChain) {
    rc = TraceSortRegionsChain(&run.order, ring);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The cut levels of a set with top T: one level at T less the flute length
// for a top offset of 0; otherwise the rough and finish steps, stopped at
// the flute length by the two later drivers.
ErrorKind SetLevels(const VCarveRun& run, double top, TahLevel_t** levels) {
  const MopGlobalParams_t* g = run.global;
  const double flute = run.tool->fluteLength;
  ErrorKind rc = ERR_OK;
  if (std::fabs(MopTopOffset(g)) <= kVCarveTopOffsetZero) {
    rc = TahCutLevels(kPath2AxisLevelTol, top - flute, 0.0, 0.0, 0.0, 0.0, nullptr, levels);
  } else if (run.driver == Driver::Carving) {
    rc = TahCutLevels(kPath2AxisLevelTol, top, g->roughDepth, MopRoughStepDown(g), g->finishDepth,
                      MopFinishStepDown(g), nullptr, levels);
  } else {
    rc = TahVCarveLevels(kPath2AxisLevelTol, top, g->roughDepth, MopRoughStepDown(g), g->finishDepth,
                         MopFinishStepDown(g), top - flute, nullptr, levels);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The side of the sites the offsets lie on. The regions are oriented by
// their nesting (outer boundaries counter-clockwise, islands clockwise), so the inside of the
// material is on the left of every site: cut side 0 carves inside the curves
// (left, 1), cut side 1 outside them (right, 0), the side the projection
// part's margin rectangle is made for.
int32_t OffsetSide(const MopGlobalParams_t* global) { return global->cutDirection == 1 ? 0 : 1; }

// The offsets of the diagram at the depth of z below top, on the cut side,
// their crossings with the edges gathered; a copy appended to the list of
// all offsets, and the offsets themselves set to z into *out.
ErrorKind LevelOffsets(const VCarveRun& run, double top, double z, VCarveWork* work, TraceListNode_t** out) {
  TraceListNode_t* offsets = nullptr;
  ErrorKind rc = VroniOffsetsAtDepth(work->kit, run.tol, const_cast<MTool_t*>(run.tool), RadiusAtDepth, top, z,
                                     OffsetSide(run.global), 0.0, &offsets);
  if (rc == ERR_OK && offsets != nullptr) {
    TraceListNode_t* copy = nullptr;
    rc = TraceListCopy(offsets, &copy);
    if (copy != nullptr) BsListAppendListTyped(copy, &work->allOffsets);
    if (rc == ERR_OK) rc = TraceUncutIntersectRings(offsets, work->edges, work->crossings);
    if (rc == ERR_OK) rc = TraceListSetZ(z, offsets);
  }
  if (rc != ERR_OK) {
    TraceFreeList(&offsets);
    return ErrorFail(rc, kSrc);
  }
  *out = offsets;
  return ERR_OK;
}

// The carving curves ordered and written, each linked through the clearance.
ErrorKind WriteCarving(const VCarveRun& run, VCarveWork* work, ClsDocument_t* doc) {
  if (work->carving == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  if (run.OrderKind() == kVCarveOrderCorner) {
    rc = TraceListOrderNearest(run.order.corner, &work->carving);
  } else if (run.OrderKind() == kVCarveOrderChain) {
    rc = TraceSortChain(&run.order, &work->carving);
  } else {
    rc = TraceListOrderNearest(1, &work->carving);
  }
  TraceListNode_t* n = work->carving;
  while (rc == ERR_OK) {
    if (n->trace != nullptr && n->trace->nodes != nullptr) rc = PathOutputTrace(run.clearanceZ, n->trace, doc);
    n = TraceListNext(n);
    if (n == work->carving) break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The height of every contour of the level tree, read while the tree's
// boundaries are still the level offsets (the rebuilt ones wander off their
// level along the bridges).
using LevelHeights = std::unordered_map<const TraceNestNode_t*, double>;

void RecordLevelHeights(const TraceNestNode_t* ring, LevelHeights* heights) {
  if (ring == nullptr) return;
  const TraceNestNode_t* n = ring;
  do {
    const TraceVertex_t* first = n->boundary != nullptr ? TraceFirstVertex(n->boundary) : nullptr;
    if (first != nullptr) (*heights)[n] = first->z;
    RecordLevelHeights(n->children, heights);
    n = TraceNestNext(n);
  } while (n != ring);
}

struct PlacedContour {
  TraceNestNode_t* node;
  TraceNestNode_t* parent;
  double z;
};

// The nodes depth first; a node that held no contour (only passes) goes
// with the level above it.
void PlaceContours(TraceNestNode_t* ring, TraceNestNode_t* parent, double parentZ, const LevelHeights& heights,
                   std::vector<PlacedContour>* out) {
  if (ring == nullptr) return;
  TraceNestNode_t* n = ring;
  do {
    const auto known = heights.find(n);
    const double z = known != heights.end() ? known->second : parentZ;
    out->push_back({n, parent, z});
    PlaceContours(n->children, n, z, heights, out);
    n = TraceNestNext(n);
  } while (n != ring);
}

// The level tree written level by level, from the top down: every contour
// of a level before any of the next deeper one, in the tree's order within
// a level. Written stack by stack instead, the deep contours of one stack
// come before the shallower ones of a stack beside it; where the rings of a
// wall and of an island near it merge into one stack below, that stack's
// deepest ring takes the island's side at up to the full depth in one
// feed. A node's links down to its nested contour go just before that
// contour, under its level marker, once the whole level above is cut.
ErrorKind WriteLevelTree(double height, const LevelHeights& heights, TraceNestNode_t* tree, ClsDocument_t* doc) {
  std::vector<PlacedContour> order;
  PlaceContours(tree, nullptr, std::numeric_limits<double>::infinity(), heights, &order);
  std::stable_sort(order.begin(), order.end(),
                   [](const PlacedContour& a, const PlacedContour& b) { return a.z > b.z; });
  ErrorKind rc = ERR_OK;
  for (const PlacedContour& c : order) {
    const bool linked = c.parent != nullptr && c.parent->children == c.node && c.parent->traceLists != nullptr &&
                        c.parent->traceLists->traces != nullptr;
    if (linked) {
      rc = PathOutputLevelNodeLists(c.parent, height, doc);
      if (rc == ERR_OK && c.node->boundary != nullptr) rc = PathOutputTrace(height, c.node->boundary, doc);
    } else {
      rc = PathOutputLevelNodeTrace(0, 0, height, 0, c.node, doc);
    }
    // Links of a node nothing is nested under go after its own contour.
    if (rc == ERR_OK && c.node->children == nullptr) rc = PathOutputLevelNodeLists(c.node, height, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// One region set carved into the document: its diagram built once, its
// levels' offsets read from it, the edges cut at their crossings, the level
// contours nested and handed through the V-carve steps, the tree and the
// carving curves written. *skipped for a set without levels.
ErrorKind CarveSet(const VCarveRun& run, TraceListNode_t* set, double top, VCarveWork* work, ClsDocument_t* doc) {
  ErrorKind rc = SetLevels(run, top, &work->levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work->levels == nullptr) return ERR_OK;
  const double zLow = static_cast<TahLevel_t*>(work->levels->prev)->z;
  rc = TraceUncutBridgeArrayCreate(&work->pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double bound = kVCarveBoundTolerances * run.tol + EffectiveRadius(run.tool);
  rc = Path2AxisVCarveVoronoiEdges(run.tol, &bound, set, &work->edges, &work->kit);
  // The diagram also has edges on the far side of the outlines (outside the
  // letters when carving inside them); carved, they would cut into material
  // the outline keeps.
  if (rc == ERR_OK) rc = Path2AxisVCarveSplitKeepSide(run.global->cutDirection == 1 ? 1 : 0, set, &work->edges);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (run.driver == Driver::Machining) {
    rc = LevelOffsets(run, top, top, work, &work->topOffsets);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TahLevel_t* level = work->levels;
  do {
    rc = LevelOffsets(run, top, level->z, work, &level->traces);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    level = TahLevelNext(level);
  } while (level != work->levels);
  rc = TraceUncutSplitRing(work->crossings, &work->edges, work->pieces);
  if (rc == ERR_OK) rc = TahScanNestAcrossLevels(work->levels, &work->tree, &work->open);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  LevelHeights heights;
  RecordLevelHeights(work->tree, &heights);
  // The tree holds the level contours now.
  level = work->levels;
  do {
    FreeListNodes(&level->traces);
    level = TahLevelNext(level);
  } while (level != work->levels);
  if (work->tree != nullptr) {
    rc = TraceUncutMatchNested(work->tree);
    if (rc == ERR_OK && run.driver == Driver::Carving && work->levels->next == work->levels)
      rc = SortRegionRing(run, &work->tree);
    if (rc == ERR_OK) rc = TraceUncutLinkNested(run.monitor, run.tool, set, work->tree);
    if (rc == ERR_OK)
      rc = TraceUncutRebuildTree(run.monitor, zLow, run.tool, set, work->positions, work->polyline, &work->tree);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = TraceUncutCollectCurves(run.monitor, run.clearanceZ, run.tool, set, work->positions, work->polyline,
                               work->topOffsets, &work->carving);
  if (rc == ERR_OK)
    rc = TraceUncutSelectCurves(run.monitor, run.global->cutDirection, zLow, run.clearanceZ, run.tool, set,
                                work->allOffsets, work->positions, work->polyline, work->pieces, &work->carving);
  if (rc == ERR_OK && work->tree != nullptr) rc = WriteLevelTree(run.clearanceZ, heights, work->tree, doc);
  if (rc == ERR_OK) rc = WriteCarving(run, work, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  work->FreeSet();
  return ERR_OK;
}

// Path2AxisVCarveMachine's region sets: the regions nested, every outer
// boundary with its islands.
ErrorKind NestRegions(const VCarveRun& run, VCarveWork* work) {
  work->nestLevel = TahLevelCreate(0.0);
  if (work->nestLevel == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  work->nestLevel->traces = work->regions;
  work->regions = nullptr;
  ErrorKind rc = TahNestWrapLevel(work->nestLevel);
  if (rc == ERR_OK) rc = TraceNestBuild(&work->nestLevel->regions);
  if (rc == ERR_OK) rc = TraceNestSplitLevelsDepthFirst(&work->nestLevel->regions);
  if (rc == ERR_OK) rc = TraceNestOrient(work->nestLevel->regions);
  if (rc == ERR_OK) rc = SortRegionRing(run, &work->nestLevel->regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  work->nest = work->nestLevel->regions;
  work->nestLevel->regions = nullptr;
  return ERR_OK;
}

// The projection part and set-up, and for a tool whose tip is not sharp the
// position ring and projection polyline the steps follow the part with.
ErrorKind ProjectionSetup(const VCarveRun& run, const Tool_t* tool, Geom_t* part, double top, VCarveWork* work,
                          Geom_t** projPart) {
  *projPart = part;
  ErrorKind rc = Path2AxisVCarveProjectionPart(run.monitor, run.global->cutDirection, run.tol, run.tol, 0.0, top,
                                               run.tool, work->regions, projPart, &work->setup);
  if (part == nullptr) work->projPart = *projPart;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (run.driver == Driver::Machine || tool->family > TOOL_FAMILY_DRILL ||
      !(run.tool->cornerRadius > kVCarveCornerRadius))
    return ERR_OK;
  rc = RingCreateReserved(static_cast<int>(sizeof(TposResult_t)), kVCarvePositionChunk, &work->positions);
  if (rc == ERR_OK) rc = ProjPolylineCreate(work->setup, nullptr, nullptr, work->positions, SinkToRing, &work->polyline);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind VCarve(Driver driver, CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                 const GeomSet_t* curveSet, const Tool_t* tool, const MopGlobalParams_t* global,
                 MopEngageRetract_t* er, const MopClearance_t* clearance, const TraceListNode_t* curves,
                 ClsDocument_t* doc) {
  const MTool_t* mill = nullptr;
  ErrorKind rc = CheckInputs(tool, global, er, clearance, curves, doc, &mill);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  VCarveRun run{driver, monitor, mill, global, global->intol, 0.0, {}};
  static_assert(sizeof(TraceSortOptions) == sizeof(MopGlobalParams_t::orderingOptions));
  __builtin_memcpy(&run.order, global->orderingOptions, sizeof run.order);
  if (!(run.tol > kVCarveMinTolerance)) TolGet(TOL_SLOT_CHORD, &run.tol);
  EntryExit_t record{};
  rc = PathEntryExitFromParams(driver == Driver::Machine ? kEntryExitPocket : kEntryExitEngrave, er, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (driver != Driver::Machine && monitor != nullptr) monitor->Start();
  const CvFrame_t frame{doc->origin, doc->axes};
  rc = Path3AxisComputeClearanceZ(&frame, stock, part, nullptr, curveSet, clearance, &run.clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  VCarveWork work;
  rc = Regions(run, curves, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ApplyTopMode(global, work.regions);
  Box_t box{};
  rc = TraceListBox(work.regions, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisRaiseClearance(clearance, box.max[2], &run.clearanceZ);
  Geom_t* projPart = nullptr;
  rc = ProjectionSetup(run, tool, part, box.max[2], &work, &projPart);
  if (rc == ERR_OK) rc = TraceCrossingArrayCreate(kVCarveArrayChunk, kVCarveArrayChunk, &work.crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  if (driver == Driver::Machine) {
    double stepover = 0.0;
    rc = Path3AxisComputeStepover(global, mill, &box, 0, &stepover);
    if (rc == ERR_OK) rc = NestRegions(run, &work);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceNestNode_t* n = work.nest;
    do {
      TraceListNode_t* set = nullptr;
      rc = TahFlattenRegion(kVCarveAllHeights, n, &set);
      Box_t nodeBox{};
      if (rc == ERR_OK) rc = TraceNestNodeBox(n, &nodeBox);
      const double top = MopTopMode(global) == kVCarveTopAbsolute ? MopAbsoluteTop(global) : nodeBox.max[2];
      if (rc == ERR_OK && set != nullptr) rc = CarveSet(run, set, top, &work, doc);
      TraceFreeList(&set);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      n = TraceNestNext(n);
    } while (n != work.nest);
  } else {
    const double top =
        driver == Driver::Machining && MopTopMode(global) == kVCarveTopAbsolute ? MopAbsoluteTop(global) : box.max[2];
    rc = CarveSet(run, work.regions, top, &work, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }

  if (clearance->relinkFlag == kVCarveLinkCheckOn && work.setup != nullptr) {
    if (ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kVCarvePositionChunk, kVCarvePositionChunk,
                    &work.linkPositions) == ERR_OK &&
        ProjContextCreate(work.setup, nullptr, nullptr, work.linkPositions, ProjSinkAppend, nullptr,
                          &work.linkContext) != ERR_OK)
      work.linkContext = nullptr;
  }
  rc = PathOutputLinkPasses(run.tol, stock, work.linkContext, er, clearance, run.clearanceZ, 1, doc);
  if (rc == ERR_OK) rc = PathOutputAddEntryMoves(run.tol, nullptr, nullptr, er, run.clearanceZ, doc);
  if (rc == ERR_OK) rc = PathOutputAddExitMoves(run.tol, nullptr, nullptr, er, run.clearanceZ, doc);
  if (rc == ERR_OK) rc = ClsLinearizeArcs(1, run.tol, 2.0 * run.tol, doc);
  if (rc == ERR_OK) rc = ClsRemoveInvalidMoves(doc);
  if (rc == ERR_OK) rc = ClsRemoveRepeats(doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Drive(Driver driver, const char16_t* banner, CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                const GeomSet_t* curveSet, const Tool_t* tool, const MopGlobalParams_t* global,
                MopEngageRetract_t* er, const MopClearance_t* clearance, const TraceListNode_t* curves,
                ClsDocument_t* doc) {
  LogWrite(banner);
  const ErrorKind rc = VCarve(driver, monitor, stock, part, curveSet, tool, global, er, clearance, curves, doc);
  if (rc != ERR_OK && doc != nullptr) ClsClear(doc);
  ProgressReset();
  LogWrite(kVCarveEndBanner);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path2AxisVCarving(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                            const Tool_t* tool, const MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                            const MopClearance_t* clearance, const TraceListNode_t* curves, ClsDocument_t* doc) {
  return Drive(Driver::Carving, kVCarveMachiningBanner, monitor, stock, part, curveSet, tool, global, engageRetract,
               clearance, curves, doc);
}

ErrorKind Path2AxisVCarveMachining(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                                   const GeomSet_t* curveSet, const Tool_t* tool, const MopGlobalParams_t* global,
                                   MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                   const TraceListNode_t* curves, ClsDocument_t* doc) {
  return Drive(Driver::Machining, kVCarveMachiningBanner, monitor, stock, part, curveSet, tool, global,
               engageRetract, clearance, curves, doc);
}

ErrorKind Path2AxisVCarveMachine(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                                 const GeomSet_t* curveSet, const Tool_t* tool, const MopGlobalParams_t* global,
                                 MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                 const TraceListNode_t* curves, ClsDocument_t* doc) {
  return Drive(Driver::Machine, kVCarveMachineBanner, monitor, stock, part, curveSet, tool, global, engageRetract,
               clearance, curves, doc);
}

ErrorKind Path2AxisVCarveProjectionPart(CProgressMonitor* monitor, int32_t marginMode, double tolerance,
                                        double tolerance2, double stockAllowance, double z, const MTool_t* tool,
                                        const TraceListNode_t* curves, Geom_t** part, ProjSetup_t** setup) {
  if (curves == nullptr || tool == nullptr || part == nullptr || setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  TraceListNode_t* flat = nullptr;
  ErrorKind rc = TraceListToPolyline(chord, curves, &flat);
  Box_t box{};
  if (rc == ERR_OK && flat != nullptr) rc = TraceListBox(flat, &box);
  if (rc == ERR_OK && flat != nullptr && marginMode == 1) {
    const double grow = 2.0 * EffectiveRadius(tool);
    const Vec3_t corners[4] = {{box.min[0] - grow, box.min[1] - grow, z},
                               {box.max[0] + grow, box.min[1] - grow, z},
                               {box.max[0] + grow, box.max[1] + grow, z},
                               {box.min[0] - grow, box.max[1] + grow, z}};
    TraceListNode_t* quad = nullptr;
    rc = TraceListQuadCreate(&corners[0], &corners[1], &corners[2], &corners[3], &quad, nullptr);
    if (quad != nullptr) BsListAppendListTyped(quad, &flat);
  }
  if (rc == ERR_OK && flat != nullptr) rc = TraceListSetZ(z, flat);
  const bool made = *part == nullptr;
  if (rc == ERR_OK && made) rc = GeomCreate(0, 0, part);
  if (rc == ERR_OK && flat != nullptr) rc = Path2AxisGeomFromLevelFaces(tolerance, flat, part);
  TraceFreeList(&flat);
  if (rc == ERR_OK) rc = ProjSetupUpdate(monitor, 0, tolerance, tolerance2, stockAllowance, tool, *part, setup);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisVCarveVoronoiEdges(double tolerance, const double* bound, const TraceListNode_t* regions,
                                      TraceListNode_t** edges, CVroniKit** kit) {
  if (regions == nullptr || edges == nullptr || kit == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *edges = nullptr;
  *kit = VroniCreate();
  if (*kit == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  TraceListNode_t* list = nullptr;
  ErrorKind rc = VroniLoadTraceList(*kit, tolerance, regions);
  if (rc == ERR_OK) rc = VroniVoronoiEdges(*kit, kVCarveSampleShare * tolerance, bound, &list);
  // VroniVoronoiEdges has joined them within 1e-6 already; what remains
  // are ends within the tolerance.
  if (rc == ERR_OK && list != nullptr) rc = TraceGraphJoinList(tolerance, &list);
  if (rc == ERR_OK && list != nullptr) rc = TraceListDropSmall(tolerance, tolerance * tolerance, &list);
  if (rc == ERR_OK && list != nullptr)
    rc = TraceListRemoveVertices(kVCarveVertexShare * tolerance, nullptr, nullptr, &list);
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    VroniDestroy(kit);
    return ErrorFail(rc, kSrc);
  }
  *edges = list;
  return ERR_OK;
}

ErrorKind Path2AxisVCarveSplitKeepSide(int32_t keepOutside, const TraceListNode_t* boundaries,
                                       TraceListNode_t** list) {
  if (boundaries == nullptr || list == nullptr || *list == nullptr) return ERR_OK;
  ErrorKind rc = TraceListSplitByListTagged(const_cast<TraceListNode_t*>(boundaries), list);
  TraceListNode_t* bounds = nullptr;
  if (rc == ERR_OK) rc = TraceListCopy(boundaries, &bounds);
  TraceNestNode_t* nest = nullptr;
  if (rc == ERR_OK) rc = TraceNestFromList(bounds, &nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  TraceListNode_t* kept = nullptr;
  while (rc == ERR_OK && *list != nullptr) {
    TraceListNode_t* piece = nullptr;
    BsListPopFirstTyped(list, &piece);
    Vec3_t mid{};
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceMiddlePoint(piece->trace, &mid);
    if (rc == ERR_OK) rc = TraceNestClassifyPoint(&mid, nest, &state);
    const bool outside = state == TRACE_NEST_OUTSIDE;
    if (rc == ERR_OK && outside == (keepOutside != 0)) {
      BsListAppendTyped(piece, &kept);
    } else {
      TraceFreeList(&piece);
    }
  }
  if (*list != nullptr) BsListAppendListTyped(*list, &kept);
  *list = kept;
  TraceNestFree(&nest);
  TraceFreeList(&bounds);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
