// Pencil Trace and Contact Boundaries Regions: drivers on double-contact chains.
#include "strategies/Path3AxisChains.h"

#include <cmath>
#include <cstdlib>

#include "base/box.h"
#include "base/array.h"
#include "base/ring.h"
#include "buffers/GbuffFill.h"
#include "cls/ClsClean.h"
#include "mesh/MeshStock.h"
#include "mesh/mesh.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/PathProject.h"
#include "position/ProjContext.h"
#include "position/ProjPolyline.h"
#include "position/Tpos.h"
#include "regions/TAH.h"
#include "regions/TAHNest.h"
#include "regions/TAvoid.h"
#include "regions/TMREGTrace.h"
#include "regions/TRACEPocketing.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisRegionTree.h"
#include "strategies/TA2Curves.h"
#include "strategies/TA2CurvesValley.h"
#include "strategies/TA3D.h"
#include "strategies/TAFScan.h"
#include "strategies/TAFScanEngine.h"
#include "strategies/TAFScanValley.h"
#include "strategies/TAFTrace.h"
#include "strategies/TAFTraceSides.h"
#include "strategies/TAFTraceValley.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "trace/traceChain.h"
#include "trace/traceClipRegion.h"
#include "trace/traceFilters.h"
#include "surface/Geom.h"
#include "tools/mtool.h"
#include "trace/traceListTransform.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceResample.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/Path3AxisChains";

// Both tolerances below this are too small.
constexpr double kChainsMinTolerance = 1e-6;
// Region traces are made boundary traces with this mode.
constexpr int32_t kChainsRegionMode = 2;
// Contact Boundaries: the shortest chain kept is at least this many mean
// tolerances; Pencil Trace: this many.
constexpr double kChainsBoundaryMinShare = 10.0;
constexpr double kChainsPencilMinShare = 5.0;
// The link distance of slope pieces, in scan spacings.
constexpr double kChainsPieceLink = 1.5;
// Piece choices.
constexpr int32_t kChainsSteepOnly = 2;
constexpr int32_t kChainsShallowOnly = 1;
// The shallow-only angle counts strictly between these, degrees.
constexpr double kChainsShallowMin = 0.0;
constexpr double kChainsShallowMax = 90.0;
// Offsets: pass links of the offset tree within this many stepovers.
constexpr double kChainsOffsetLink = 3.5;
// The projection of the offset tree's links: reserve and growth of its array.
constexpr int kChainsLinkPositions = 100;

// What a run makes, freed on every path.
struct ChainsRun {
  TraceListNode_t* regionCopy = nullptr;
  TraceListNode_t* regionTraces = nullptr;  // taken over by the level when there is one
  TahLevel_t* regionLevel = nullptr;
  TraceListNode_t* chains = nullptr;
  TraceListNode_t* steep = nullptr;
  TraceListNode_t* shallow = nullptr;
  TraceListNode_t* shortPieces = nullptr;
  TahLevel_t* offsetLevel = nullptr;
  Array_t* linkPositions = nullptr;
  Array_t* leadPoints = nullptr;
  Array_t* entryLift = nullptr;
  Array_t* exitLift = nullptr;
  Array_t* projected = nullptr;
  ProjContext_t* projection = nullptr;
  Sbuff_t* ownBuffer = nullptr;
  ChainsRun() = default;
  ChainsRun(const ChainsRun&) = delete;
  ChainsRun& operator=(const ChainsRun&) = delete;
  ~ChainsRun() {
    ProjContextFree(&projection);
    ArrayFree(projected);
    PathOutputLinkArraysFree(&linkPositions, &leadPoints, &entryLift, &exitLift);
    TahFreeLevels(&offsetLevel);
    TraceFreeList(&shortPieces);
    TraceFreeList(&shallow);
    TraceFreeList(&steep);
    TraceFreeList(&chains);
    TahFreeLevels(&regionLevel);
    TraceFreeList(&regionTraces);
    TraceFreeList(&regionCopy);
    if (ownBuffer != nullptr) SbuffFree(&ownBuffer);
  }
};

ErrorKind ChainsCancelled(CProgressMonitor* monitor) {
  return ProgressMonitorCancelled(monitor) != 0 ? ErrorFail(ERR_CANCELLED, kSrc) : ERR_OK;
}

// The region traces made a level at height 0 with its region tree.
ErrorKind ChainsRegionLevel(ChainsRun* run) {
  if (run->regionTraces == nullptr) return ERR_OK;
  run->regionLevel = TahLevelCreate(0.0);
  if (run->regionLevel == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  run->regionLevel->traces = run->regionTraces;
  run->regionTraces = nullptr;
  const ErrorKind rc = TahNestLevel(run->regionLevel);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The settings of one chain search.
struct ChainsSearch {
  CProgressMonitor* monitor;
  ProjSetup_t* setup;
  double minLength;
  int32_t chainFlag;
  double angleLimit;
  int32_t linkMode;
  int32_t climb;
  double spacing;
  Sbuff_t* buffer;
  bool pollEachRegion;
};

// The chains of one region (or of the whole part) appended; a region in
// which the scan finds no chain adds none.
ErrorKind ChainsOfRegion(const ChainsSearch& s, const TraceNestNode_t* region, bool* none, TraceListNode_t** chains) {
  const ErrorKind rc = TafScanContactChains(s.monitor, s.setup, s.minLength, s.chainFlag, s.angleLimit, s.linkMode,
                                            s.climb, s.spacing, s.buffer, region, chains);
  if (rc == ERR_TAF_SCAN_NO_CHAIN && region != nullptr) {
    *none = true;
    return ERR_OK;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The chain search: once without regions, else once for every top-level
// region and every direct child of each, into one list. The scan's "no
// chain" answer stands when no region gave a chain.
ErrorKind ChainsFind(const ChainsSearch& s, const TraceNestNode_t* tree, TraceListNode_t** chains) {
  if (tree == nullptr) {
    const ErrorKind rc = TafScanContactChains(s.monitor, s.setup, s.minLength, s.chainFlag, s.angleLimit, s.linkMode,
                                              s.climb, s.spacing, s.buffer, nullptr, chains);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  bool none = false;
  const TraceNestNode_t* n = tree;
  do {
    ErrorKind rc = s.pollEachRegion ? ChainsCancelled(s.monitor) : ERR_OK;
    if (rc == ERR_OK) rc = ChainsOfRegion(s, n, &none, chains);
    if (rc == ERR_OK && n->children != nullptr) {
      const TraceNestNode_t* c = n->children;
      do {
        rc = ChainsOfRegion(s, c, &none, chains);
        c = TraceNestNext(c);
      } while (rc == ERR_OK && c != n->children);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != tree);
  if (*chains == nullptr) return ErrorFail(ERR_TAF_SCAN_NO_CHAIN, kSrc);
  return ERR_OK;
}

// Appends *from (taken over) to *to.
void ChainsAppend(TraceListNode_t** from, TraceListNode_t** to) {
  if (*from == nullptr) return;
  BsListAppendListTyped(*from, to);
  *from = nullptr;
}

// The pieces the piece choice keeps become the chains; the others are freed.
void ChainsKeepPieces(int32_t choice, ChainsRun* run) {
  TraceFreeList(&run->chains);
  if (choice == kChainsSteepOnly) {
    ChainsAppend(&run->steep, &run->chains);
  } else if (choice == kChainsShallowOnly) {
    ChainsAppend(&run->shallow, &run->chains);
  } else {
    ChainsAppend(&run->steep, &run->chains);
    ChainsAppend(&run->shallow, &run->chains);
    ChainsAppend(&run->shortPieces, &run->chains);
  }
  TraceFreeList(&run->steep);
  TraceFreeList(&run->shallow);
  TraceFreeList(&run->shortPieces);
}

// Oriented (higher contact on the right), every chain reversed with
// passMode 1.
ErrorKind ChainsOrient(int32_t passMode, TraceListNode_t** chains) {
  ErrorKind rc = TafScanOrientChains(chains);
  if (rc == ERR_OK && passMode == 1 && *chains != nullptr) rc = TraceListReverse(*chains);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

bool ChainsShallowOnly(const MopGlobalParams_t* g) {
  return g->shallowAngle > kChainsShallowMin && g->shallowAngle < kChainsShallowMax;
}

// ---- Pencil Trace ------------------------------------------------------------------

// A projector over the set-up whose positions land in a ring of its own,
// both freed with it.
struct ChainsDrop {
  Ring_t* positions = nullptr;
  ProjPolyline_t* projector = nullptr;
  ChainsDrop() = default;
  ChainsDrop(const ChainsDrop&) = delete;
  ChainsDrop& operator=(const ChainsDrop&) = delete;
  ~ChainsDrop() {
    ProjPolylineFree(&projector);
    RingDestroy(&positions);
  }
};

// Every chain dropped onto the part along its own path and thinned as the
// projected writers thin. A chain's points are tool positions, but the
// straight move between two of them is not: where the tool-centre surface
// bends sharply between them (up a corner where two walls meet, over a
// wall's top edge) the move cuts into the wall. The drop follows the
// surface there. A chain of which the drop keeps fewer than two positions
// (one standing straight up, in XY a point) stays as it is.
ErrorKind ChainsDropOntoPart(ProjSetup_t* setup, TraceListNode_t* chains) {
  if (chains == nullptr) return ERR_OK;
  ChainsDrop drop;
  ErrorKind rc = RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &drop.positions);
  if (rc == ERR_OK)
    rc = ProjPolylineCreate(setup, nullptr, nullptr, drop.positions, PathProjectAppendPoint, &drop.projector);
  const double thin = PathProjectThinTolerance(setup);
  for (TraceListNode_t* n = chains; rc == ERR_OK;) {
    if (n->trace != nullptr) {
      rc = RingClear(drop.positions);
      if (rc == ERR_OK) rc = PathProjectRunTrace(n->trace, drop.projector);
      Trace_t* dropped = nullptr;
      if (rc == ERR_OK) {
        PathProjectFillGaps(drop.positions);
        PathProjectSimplify(thin, drop.positions);
        rc = PathProjectPositionsToTrace(drop.positions, &dropped);
      }
      if (rc == ERR_OK && RingCount(dropped) >= 2) {
        RingDestroy(&n->trace);
        n->trace = dropped;
        dropped = nullptr;
      }
      RingDestroy(&dropped);
    }
    n = TraceListNext(n);
    if (n == chains) break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PencilSingle(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                       const MopEngageRetract_t* engage, const MopClearance_t* clearance, double clearanceZ,
                       ChainsRun* run, ClsDocument_t* cl) {
  ErrorKind rc = ChainsDropOntoPart(setup, run->chains);
  if (rc == ERR_OK) rc = PathOutputTraceRing(clearanceZ, run->chains, cl);
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  if (rc == ERR_OK) rc = Path3AxisFinishDocument(stock, setup, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PencilOffsets(CProgressMonitor* monitor, const Stock_t* stock, double spacing, ProjSetup_t* setup,
                        const MopGlobalParams_t* g, const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                        double e, double clearanceZ, ChainsRun* run, ClsDocument_t* cl) {
  // The stepover; the pass-count type counts over the chains' box.
  Box_t box;
  BoxInitEmpty(&box);
  ErrorKind rc = TraceListBox(run->chains, &box);
  double s = 0.0;
  if (rc == ERR_OK) rc = Path3AxisComputeStepover(g, setup->tool, &box, 0, &s);
  if (rc == ERR_OK && (!std::isfinite(s) || g->stepCount > kPath3AxisMaxPencilOffsets)) rc = ERR_STEPOVER;
  if (rc == ERR_OK)
    rc = PathOutputLinkArraysCreate(&run->linkPositions, &run->leadPoints, &run->entryLift, &run->exitLift);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t m = g->passMode == 0 ? 1 : (g->passMode == 1 ? 0 : 2);
  // A level whose region tree is one node without boundary, holding the
  // offsets' loop tree as its inner nest.
  run->offsetLevel = TahLevelCreate(0.0);
  if (run->offsetLevel == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  auto* tree = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  if (tree == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  tree->next = tree;
  tree->prev = tree;
  run->offsetLevel->regions = tree;
  const double simplify = e / 2.0;
  rc = Ta3dTraceLoops(monitor, setup, spacing, m, s, g->stepCount < 0 ? 0 : g->stepCount, 0, &simplify, run->chains,
                      &tree->innerNest);
  if (rc == ERR_OK && tree->innerNest != nullptr) {
    rc = TracePocketingOrientTree(0, 1, tree);
    if (rc == ERR_OK) rc = TracePocketingLinkTree(1, 1, kChainsOffsetLink * s, 1, tree);
    if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), kChainsLinkPositions, kChainsLinkPositions, &run->projected);
    if (rc == ERR_OK)
      rc = ProjContextCreate(setup, nullptr, nullptr, run->projected, ProjSinkAppend, nullptr, &run->projection);
    if (rc == ERR_OK) rc = TracePocketingProjectTree(s, setup, run->projection, tree);
    ProjContextFree(&run->projection);
    ArrayFree(run->projected);
    run->projected = nullptr;
    // The loops' points are crossings of the scan lines on the tool-centre
    // surface; written as they are, the straight moves between them cut
    // through the part where that surface bends sharply (up a wall, round
    // an inner corner). They are dropped onto the part again on their way
    // out, as the 3D offsets of pocketing are.
    int32_t written = 0;
    if (rc == ERR_OK)
      rc = Path3AxisOutputRegionTree(monitor, 0, 0.0, setup, clearanceZ, nullptr, tree, nullptr, &written, cl);
  }
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  if (rc == ERR_OK) rc = PathOutputLinkPasses(e, stock, nullptr, engage, clearance, clearanceZ, 1, cl);
  if (rc == ERR_OK) rc = PathOutputAddEntryMoves(e, nullptr, &m, engage, clearanceZ, cl);
  if (rc == ERR_OK) rc = PathOutputAddExitMoves(e, nullptr, &m, engage, clearanceZ, cl);
  if (rc == ERR_OK) rc = ClsRemoveRepeats(cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Pencil(CProgressMonitor* monitor, const Stock_t* stock, double spacing, Sbuff_t* scanBuffer,
                 ProjSetup_t* setup, const TraceListNode_t* regions, const MopGlobalParams_t* g,
                 const MopEngageRetract_t* engage, const MopClearance_t* clearance, ChainsRun* run,
                 ClsDocument_t* cl) {
  // 1.
  if (setup == nullptr || g == nullptr || engage == nullptr || clearance == nullptr || cl == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Path3AxisStartMonitor(monitor);
  ErrorKind rc = Path3AxisCheckTolerance(PATH3AXIS_TOL_GLOBAL, g, setup);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double e = (g->intol + g->outol) / 2.0;
  // 2.
  const double minLength = std::fmax(g->chainLength, kChainsPencilMinShare * e);
  double clearanceZ = 0.0;
  rc = Path3AxisComputeClearanceZ(nullptr, stock, setup->part, nullptr, nullptr, clearance, &clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 3.
  if (regions != nullptr) {
    rc = TraceListCopy(regions, &run->regionCopy);
    if (rc == ERR_OK) rc = Path3AxisPrepareRegions(&run->regionCopy, e, kChainsRegionMode, &run->regionTraces);
    if (rc == ERR_OK) rc = ChainsRegionLevel(run);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ChainsSearch search{monitor, setup, minLength, 1, g->scanAngleLimit, 1, g->passMode, spacing, scanBuffer,
                            true};
  rc = ChainsFind(search, run->regionLevel != nullptr ? run->regionLevel->regions : nullptr, &run->chains);
  // 4.
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t kind = MopPatternKind(g);
  // 5.
  if (kind == 0) rc = TraceListRemoveVertices(e / 10.0, nullptr, nullptr, &run->chains);
  // 6.
  if (rc == ERR_OK && ChainsShallowOnly(g)) rc = TafTraceKeepShallow(g->shallowAngle, setup->tool, &run->chains);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 7.
  if (g->slopeSplit != 0) {
    rc = TafTraceSortSlopePieces(e, setup->tool, g->hillSlopeLimit, g->minSteepLength, g->minShallowLength,
                                 g->pieceExtension, &run->chains, &run->steep, &run->shallow, &run->shortPieces);
    if (rc == ERR_OK)
      rc = TafTraceOrientPieces(g->hillSlopeLimit, g->hillAreaChoice, g->passMode, run->steep, run->shallow,
                                run->shortPieces);
    if (rc == ERR_OK) ChainsKeepPieces(g->pieceChoice, run);
  } else {
    rc = ChainsOrient(g->passMode, &run->chains);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 8. and 9.
  rc = kind == 0 ? PencilSingle(monitor, stock, setup, engage, clearance, clearanceZ, run, cl)
                 : PencilOffsets(monitor, stock, spacing, setup, g, engage, clearance, e, clearanceZ, run, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Contact Boundaries ------------------------------------------------------------

// The steep and the shallow pieces each linked, the short ones joined.
ErrorKind BoundaryPieces(CProgressMonitor* monitor, double spacing, ChainsRun* run) {
  ErrorKind rc = ERR_OK;
  if (run->steep != nullptr) rc = TafScanLinkChains(monitor, 1, kChainsPieceLink * spacing, &run->steep);
  if (rc == ERR_OK && run->shallow != nullptr)
    rc = TafScanLinkChains(monitor, 1, kChainsPieceLink * spacing, &run->shallow);
  if (rc == ERR_OK && run->shortPieces != nullptr) rc = TraceListJoin(spacing, &run->shortPieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The chains refined, their sides untangled, densified to the density and
// thinned; the monitor (may be null) is asked between the stages.
ErrorKind ChainsCleanUp(CProgressMonitor* monitor, ProjSetup_t* setup, double density, double e,
                        TraceListNode_t** chains) {
  ErrorKind rc = TraceListDropDegenerate(chains);
  if (rc == ERR_OK) rc = TafScanRefineChains(setup, chains);
  if (rc == ERR_OK) rc = TraceListDropDegenerate(chains);
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  if (rc == ERR_OK) rc = TafTraceUntangleSides(*chains);
  if (rc == ERR_OK) rc = TafScanDensifyChains(setup, density, chains);
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  double distance = e / 2.0;
  if (rc == ERR_OK) rc = TraceListRemoveVertices(e / 2.0, &distance, TafScanVertexRemovable, chains);
  if (rc == ERR_OK) rc = TafTraceUntangleSides(*chains);
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Boundaries(CProgressMonitor* monitor, double spacing, const MopGlobalParams_t* g,
                     const TraceListNode_t* regions, ProjSetup_t** setupHandle, ChainsRun* run,
                     TraceListNode_t** found) {
  // 1.
  ProjSetup_t* setup = setupHandle != nullptr ? *setupHandle : nullptr;
  if (setup == nullptr || g == nullptr || setup->tool == nullptr || setup->part == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(setup->insideTol >= kChainsMinTolerance) && !(setup->outsideTol >= kChainsMinTolerance))
    return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  run->ownBuffer = static_cast<Sbuff_t*>(calloc(1, sizeof(Sbuff_t)));
  if (run->ownBuffer == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const double e = (setup->insideTol + setup->outsideTol) / 2.0;
  // 2.
  const double floor = kChainsBoundaryMinShare * e;
  const double minLength = g->chainLength > floor ? g->chainLength : std::fmax(g->minSteepLength, floor);
  // 3.
  ErrorKind rc = ERR_OK;
  if (regions != nullptr) {
    rc = TmregTraceToTraces(kChainsRegionMode, e, regions, &run->regionTraces);
    if (rc == ERR_OK) rc = TraceListToPolylineInPlace(e, &run->regionTraces);
    if (rc == ERR_OK) rc = ChainsRegionLevel(run);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ChainsSearch search{monitor, setup, minLength, 0, g->scanAngleLimit, 1, g->passMode, spacing,
                            run->ownBuffer, false};
  rc = ChainsFind(search, run->regionLevel != nullptr ? run->regionLevel->regions : nullptr, &run->chains);
  // 4.
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  // 5.
  if (rc == ERR_OK && ChainsShallowOnly(g)) rc = TafTraceKeepShallow(g->shallowAngle, setup->tool, &run->chains);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 6.
  if (g->slopeSplit != 0) {
    rc = TafTraceSortSlopePieces(e, setup->tool, g->hillSlopeLimit, g->minSteepLength, g->minShallowLength, 0.0,
                                 &run->chains, &run->steep, &run->shallow, &run->shortPieces);
    if (rc == ERR_OK)
      rc = TafTraceOrientPieces(g->hillSlopeLimit, g->hillAreaChoice, g->passMode, run->steep, run->shallow,
                                run->shortPieces);
    if (rc == ERR_OK) rc = BoundaryPieces(monitor, spacing, run);
    if (rc == ERR_OK) ChainsKeepPieces(g->pieceChoice, run);
  } else {
    rc = ChainsOrient(g->passMode, &run->chains);
  }
  // 7.
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  // 8.
  if (rc == ERR_OK) rc = ChainsCleanUp(nullptr, setup, spacing, e, &run->chains);
  // 9.
  if (rc == ERR_OK) rc = TafTraceContactRegions(run->chains, found);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Valley Remachine -------------------------------------------------------------

// The chain search's minimum length: this many mean tolerances at least.
constexpr double kVRemMinShare = 10.0;
// The rebuilt set-up's box mesh under the part: its floor lowered by this
// many reference radii, its rectangle grown by this many in X and Y.
constexpr double kVRemBoxDrop = 10.0;
constexpr double kVRemBoxMargin = 1.1;
// The tool positions of the pass patterns: reserve and growth.
constexpr int kVRemPositions = 500;
// The second list's step-down types: a distance, a percentage of the
// diameter.
constexpr int32_t kVRemStepDistance = 1;
constexpr int32_t kVRemStepPercent = 2;
// A step must exceed this.
constexpr double kVRemMinStep = 1e-6;
// Pattern kinds of a list.
constexpr int32_t kVRemCross = 0;
constexpr int32_t kVRemOffsets = 1;
constexpr int32_t kVRemMeshParallel = 2;
constexpr int32_t kVRemMeshHorizontal = 4;
constexpr int32_t kVRemMeshAlong = 5;
// The flag the joining and closing of side traces leave where they joined
// or closed, and the vertex mark the valley rebuild reads.
constexpr int32_t kVRemJoinMark = 14;
// Side traces closer than this many steps (and of less area than this many
// squared steps) are dropped before the valley regions are made.
constexpr double kVRemSmallShare = 4.0;
// Offset loops link within this many steps.
constexpr double kVRemOffsetLink = 3.5;
// Offset passes: the region level's height.
constexpr double kVRemLevelZ = 0.0;
constexpr int kVRemOffsetPositions = 100;

// The tool's cutting radius less the allowance by which it was grown.
double VRemRadius(const MTool_t* tool) { return GbuffToolCuttingRadius(tool) - tool->allowance; }

// A private copy of the tool (-7 when there is no memory).
ErrorKind VRemToolCopy(const MTool_t* tool, MTool_t** out) {
  auto* copy = static_cast<MTool_t*>(calloc(1, sizeof(MTool_t)));
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = MToolCopy(tool, copy);
  if (rc != ERR_OK) {
    MToolFree(&copy);
    return ErrorFail(rc, kSrc);
  }
  *out = copy;
  return ERR_OK;
}

// The settings of one valley list.
struct VRemList {
  int32_t kind = 3;
  int32_t passMode = 0;
  int32_t cutDirection = 0;
  double angle = 0.0;
  double step = 0.0;
  TraceListNode_t* valleys = nullptr;
  TraceListListNode_t* groups = nullptr;
  TahLevel_t* offsetLevel = nullptr;  // pattern kind 1: the projected loop tree
};

// The projected offset loops of one list, freed on every path.
struct VRemOffsetWork {
  TraceListNode_t* sides = nullptr;
  TahLevel_t* level = nullptr;
  Array_t* projected = nullptr;
  ProjContext_t* projection = nullptr;
  VRemOffsetWork() = default;
  VRemOffsetWork(const VRemOffsetWork&) = delete;
  VRemOffsetWork& operator=(const VRemOffsetWork&) = delete;
  ~VRemOffsetWork() {
    ProjContextFree(&projection);
    ArrayFree(projected);
    TahFreeLevels(&level);
    TraceFreeList(&sides);
  }
};

// Offset passes of one valley list, up to the projected loop tree (handed
// out in *out, null when no valley region is left): the new tool's one-sided
// paths along the valleys joined and closed into valley regions (the valleys
// rebuilt for the new tool where joining or closing changed them), small
// ones dropped, the regions nested, and 3D offset loops at the step filled
// into them, oriented, linked and projected.
ErrorKind VRemOffsetTree(CProgressMonitor* monitor, double width, double step, int32_t passMode, double e,
                         const MTool_t* reference, const MTool_t* tool, ProjSetup_t* setup, TraceListNode_t* valleys,
                         TahLevel_t** out) {
  VRemOffsetWork w;
  // 2.
  ErrorKind rc = TafTraceChainListSideTraces(tool, valleys, &w.sides);
  if (rc == ERR_OK && w.sides != nullptr) rc = TraceListJoin(width, &w.sides);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (w.sides == nullptr) return ERR_OK;
  TraceListCloseGaps(width, w.sides);
  TraceListCloseGapsXY(width, w.sides);
  // 3.
  int32_t changed = 0;
  rc = TafTraceJoinNearEnds(width, reference, kVRemJoinMark, &changed, &w.sides);
  if (rc == ERR_OK)
    rc = TafTraceCloseNearEnds(2.0 * GbuffToolCuttingRadius(reference), reference, kVRemJoinMark, &changed, &w.sides);
  if (rc == ERR_OK && changed != 0) rc = TafScanValleyChains(setup, reference, tool, kVRemJoinMark, step, w.sides);
  // 4.
  if (rc == ERR_OK) rc = TraceListDropSmall3D(kVRemSmallShare * step, kVRemSmallShare * step * step, &w.sides);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (w.sides == nullptr) return ERR_OK;
  // 5.
  w.level = TahLevelCreate(kVRemLevelZ);
  if (w.level == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  w.level->traces = w.sides;
  w.sides = nullptr;
  rc = TahNestLevel(w.level);
  if (rc == ERR_OK && w.level->regions != nullptr) rc = TraceNestSplitLevels(&w.level->regions);
  if (rc == ERR_OK && w.level->regions != nullptr) rc = TraceNestOrient(w.level->regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceNestNode_t* tree = w.level->regions;
  if (tree == nullptr) return ERR_OK;
  // 6.
  const int32_t kind = passMode == 0 ? 1 : (passMode == 1 ? 0 : 2);
  // The side traces are laid onto the new tool's surface as the outermost
  // loops: a side trace touching a wall stands where the new tool's tip
  // touches the reference tool's contact, above the surface whenever the
  // new tool reaches down into a fillet, and offsets measured in 3D from it
  // would find no point of the surface within the step there.
  rc = Ta3dRegionTreeLoops(monitor, e, setup, width, kind, 1, step, 0, 0, &w.level->regions);
  tree = w.level->regions;
  // 7.
  if (rc == ERR_OK) rc = TracePocketingOrientTree(0, 1, tree);
  if (rc == ERR_OK) rc = TracePocketingLinkTree(1, 1, kVRemOffsetLink * step, 1, tree);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), kVRemOffsetPositions, kVRemOffsetPositions, &w.projected);
  if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, w.projected, ProjSinkAppend, nullptr, &w.projection);
  if (rc == ERR_OK) rc = TracePocketingProjectTree(step, setup, w.projection, tree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = w.level;
  w.level = nullptr;
  return ERR_OK;
}

// The projected loops written into cl. The loops' points are crossings of
// scan lines on the tool-centre surface; the straight moves between them
// would cut through the part where that surface bends sharply (up a wall,
// round a valley end), so they are dropped onto the part again on their way
// out. *written counts what was written.
ErrorKind VRemWriteOffsets(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ, TahLevel_t* level,
                           int32_t* written, ClsDocument_t* cl) {
  if (level == nullptr || level->regions == nullptr) return ERR_OK;
  const ErrorKind rc =
      Path3AxisOutputRegionTree(monitor, 0, 0.0, setup, clearanceZ, nullptr, level->regions, nullptr, written, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The part's box mesh of a rebuild, taken out again on every path.
struct VRemBoxMesh {
  Mesh_t* mesh = nullptr;
  Geom_t* part = nullptr;
  Box_t entryBox{};
};

// What one Valley Remachine run makes, freed on every path.
struct VRemRun {
  ChainsRun chains;
  VRemList lists[2];
  MTool_t* newTool = nullptr;
  MTool_t* reference = nullptr;
  Array_t* positions = nullptr;
  VRemBoxMesh box;
  bool rebuilt = false;
  VRemRun() = default;
  VRemRun(const VRemRun&) = delete;
  VRemRun& operator=(const VRemRun&) = delete;
  ~VRemRun() {
    ArrayFree(positions);
    for (VRemList& l : lists) {
      TahFreeLevels(&l.offsetLevel);
      TraceListListFree(&l.groups);
      TraceFreeList(&l.valleys);
    }
    MToolFree(&reference);
    MToolFree(&newTool);
  }
};

// The box mesh leaves the part; the part keeps its entry box, and the
// set-up that knew the mesh (the rebuilt one) forgets it and is made
// current again. The refresh's answer is returned.
ErrorKind VRemRemoveBoxMesh(ProjSetup_t* setup, bool setupKnowsMesh, VRemBoxMesh* box) {
  if (box->mesh == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  if (setupKnowsMesh) {
    ProjSetupRemoveMesh(&box->mesh, setup);
    box->part->box = box->entryBox;
    rc = ProjSetupRefresh(setup);
  } else {
    GeomRemoveMesh(box->mesh, box->part);
    box->mesh = nullptr;
    box->part->box = box->entryBox;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The link and scan flags of the settings.
struct VRemFlags {
  int32_t boxMesh = 0, linkSteep = 1, linkShallow = 1, scan = 1;
};

VRemFlags VRemFlagsOf(const MopGlobalParams_t* g) {
  const bool p1 = MopPatternKind(g) == kVRemOffsets;
  const int32_t notP1 = p1 ? 0 : 1;
  VRemFlags f;
  if (g->slopeSplit != 0) {
    if (g->pieceChoice == kChainsSteepOnly) {
      f = {p1 ? 1 : 0, notP1, 1, notP1};
    } else if (g->pieceChoice == kChainsShallowOnly) {
      f = {p1 ? 1 : 0, 1, notP1, notP1};
    } else if (g->valleyPattern2 == kVRemOffsets) {
      f = {1, 0, notP1, 0};
    } else {
      f = {0, 1, notP1, notP1};
    }
  } else if (p1) {
    f = {1, 0, 0, 0};
  }
  return f;
}

// List 1 is used when the slope-split flag is set and the piece choice
// keeps both kinds of piece.
bool VRemTwoLists(const MopGlobalParams_t* g) {
  return g->slopeSplit != 0 && g->pieceChoice != kChainsSteepOnly && g->pieceChoice != kChainsShallowOnly;
}

// The settings of both lists; the steps from the new tool. The second
// list's step is a distance or a percentage of the new tool's diameter less
// its allowance; any other step-down type, a step that is not a number above
// kVRemMinStep or not finite is a bad setting.
ErrorKind VRemListSettings(const MopGlobalParams_t* g, const MTool_t* tool, const Geom_t* part, VRemRun* run) {
  VRemList& a = run->lists[0];
  a.kind = MopPatternKind(g);
  a.passMode = g->passMode;
  a.cutDirection = g->cutDirection;
  a.angle = g->cutAngle;
  ErrorKind rc = Path3AxisComputeStepover(g, tool, &part->box, 1, &a.step);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!VRemTwoLists(g)) return ERR_OK;
  VRemList& b = run->lists[1];
  b.kind = g->valleyPattern2;
  b.passMode = g->hillAreaChoice;
  b.cutDirection = g->valleyCutDirection2;
  b.angle = g->valleyAngle2;
  if (g->stepDownType == kVRemStepDistance) {
    b.step = g->stepDownDist;
  } else if (g->stepDownType == kVRemStepPercent) {
    b.step = g->stepDownPercentDia * 2.0 * VRemRadius(tool) / 100.0;
  } else {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!(b.step > kVRemMinStep) || !std::isfinite(b.step)) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// Steps 4 to 8: the reference tool's chains into the lists, cleaned up.
ErrorKind VRemValleys(CProgressMonitor* monitor, double spacing, Sbuff_t* scanBuffer, ProjSetup_t* setup,
                      const TraceListNode_t* regions, const MopGlobalParams_t* g, double e, double minLength,
                      const VRemFlags& f, VRemRun* run) {
  ChainsRun& c = run->chains;
  // 4.
  ErrorKind rc = ERR_OK;
  if (regions != nullptr) {
    rc = TraceListCopy(regions, &c.regionCopy);
    if (rc == ERR_OK) rc = Path3AxisPrepareRegions(&c.regionCopy, e, kChainsRegionMode, &c.regionTraces);
    if (rc == ERR_OK) rc = ChainsRegionLevel(&c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ChainsSearch search{monitor, setup, minLength, 0, g->scanAngleLimit, f.scan, 0, spacing, scanBuffer, true};
  rc = ChainsFind(search, c.regionLevel != nullptr ? c.regionLevel->regions : nullptr, &c.chains);
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  // 5.
  if (rc == ERR_OK && ChainsShallowOnly(g)) rc = TafTraceKeepShallow(g->shallowAngle, setup->tool, &c.chains);
  if (rc == ERR_OK && g->chainLength > 0.0) rc = TraceListDropShort(g->chainLength, &c.chains);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (g->slopeSplit != 0) {
    // 6.
    rc = TafTraceSortSlopePieces(e, setup->tool, g->hillSlopeLimit, g->chainLength, g->chainLength,
                                 g->pieceExtension, &c.chains, &c.steep, &c.shallow, &c.shortPieces);
    if (rc == ERR_OK) rc = TafTraceOrientPieces(g->hillSlopeLimit, 1, 0, c.steep, c.shallow, c.shortPieces);
    if (rc == ERR_OK) rc = ChainsCancelled(monitor);
    if (rc == ERR_OK && c.steep != nullptr)
      rc = TafScanLinkChains(monitor, f.linkSteep, kChainsPieceLink * spacing, &c.steep);
    if (rc == ERR_OK && c.shallow != nullptr)
      rc = TafScanLinkChains(monitor, f.linkShallow, kChainsPieceLink * spacing, &c.shallow);
    if (rc == ERR_OK) rc = ChainsCancelled(monitor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceFreeList(&c.chains);
    if (g->pieceChoice == kChainsSteepOnly) {
      ChainsAppend(&c.steep, &run->lists[0].valleys);
    } else {
      ChainsAppend(&c.shallow, &run->lists[0].valleys);
      if (g->pieceChoice != kChainsShallowOnly) ChainsAppend(&c.steep, &run->lists[1].valleys);
    }
    TraceFreeList(&c.steep);
    TraceFreeList(&c.shallow);
    TraceFreeList(&c.shortPieces);
    for (VRemList& l : run->lists)
      if (rc == ERR_OK && g->chainLength > 0.0 && l.valleys != nullptr)
        rc = TraceListDropShort(g->chainLength, &l.valleys);
  } else {
    // 7.
    rc = TafScanOrientChains(&c.chains);
    ChainsAppend(&c.chains, &run->lists[0].valleys);
  }
  // 8.
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  for (VRemList& l : run->lists)
    if (rc == ERR_OK && l.valleys != nullptr) rc = ChainsCleanUp(monitor, setup, l.step, e, &l.valleys);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Step 9: the set-up rebuilt for the new tool, with the box mesh under the
// part first when the flags ask for it. The caller's set-up is replaced
// (and freed) only once the new one is built; until then it stays.
ErrorKind VRemRebuild(CProgressMonitor* monitor, const MopGlobalParams_t* g, const VRemFlags& f,
                      ProjSetup_t** setupHandle, VRemRun* run) {
  ProjSetup_t* setup = *setupHandle;
  ErrorKind rc = VRemToolCopy(setup->tool, &run->reference);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Geom_t* part = setup->part;
  if (f.boxMesh != 0) {
    const double rr = VRemRadius(run->reference);
    const Box_t& b = part->box;
    const double corners[6] = {b.min[0], b.min[1], b.min[2] - kVRemBoxDrop * rr, b.max[0], b.max[1], b.max[2]};
    const double margins[2] = {kVRemBoxMargin * rr, kVRemBoxMargin * rr};
    Mesh_t* mesh = nullptr;
    rc = MeshCreateStockBox(corners, margins, &mesh);
    if (rc == ERR_OK) {
      run->box.entryBox = part->box;
      rc = GeomAddMesh(mesh, part);
    }
    if (rc != ERR_OK) {
      MeshFree(&mesh);
      return ErrorFail(rc, kSrc);
    }
    run->box.mesh = mesh;
    run->box.part = part;
  }
  ProjSetup_t* fresh = nullptr;
  rc = ProjSetupUpdate(monitor, PROJ_MODE_GRID, g->intol, g->outol, g->stock, run->newTool, part, &fresh);
  if (rc != ERR_OK) {
    ProjSetupFree(&fresh);
    return ErrorFail(rc, kSrc);
  }
  ProjSetupFree(setupHandle);
  *setupHandle = fresh;
  run->rebuilt = true;
  rc = ChainsCancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Step 10: the passes of one list by its pattern kind.
ErrorKind VRemPasses(CProgressMonitor* monitor, const MopGlobalParams_t* g, double width, double e, ProjSetup_t* setup,
                     VRemRun* run, VRemList* l) {
  const double rr = VRemRadius(run->reference);
  ErrorKind rc = ERR_OK;
  switch (l->kind) {
    case kVRemCross:
      rc = TafTraceValleyCrossPasses(monitor, run->reference, l->passMode, width, rr, l->valleys, setup,
                                     run->positions, l->step, &l->groups);
      // A cross pass is cut from one row of positions whose ends are the
      // reference tool's tips, and its zig-zag links are ramped straight
      // from one pass's end to the next one's start: over a wall's top edge
      // or an island's, a ramp or a chord between two positions that round
      // the edge runs below it. Every pass, links included, is dropped onto
      // the part with the new tool, from the passes thinned to the vertices
      // that stand more than half the tolerance off their neighbours' chord
      // (a row's positions stand at every grid line it crosses: dropping
      // each of their segments again only multiplies them).
      if (rc == ERR_OK && l->groups != nullptr) {
        TraceListListNode_t* group = l->groups;
        do {
          if (group->traces != nullptr) rc = TraceListRemoveVertices(e / 2.0, nullptr, nullptr, &group->traces);
          group = static_cast<TraceListListNode_t*>(group->next);
        } while (rc == ERR_OK && group != l->groups);
      }
      if (rc == ERR_OK) rc = TwoCurvesProjectPasses(monitor, setup, l->groups);
      break;
    case kVRemOffsets:
      rc = VRemOffsetTree(monitor, width, l->step, l->passMode, e, run->reference, run->newTool, setup, l->valleys,
                          &l->offsetLevel);
      break;
    case kVRemMeshParallel:
    case kVRemMeshHorizontal:
    case kVRemMeshAlong:
      rc = TafTraceValleyPasses(monitor, run->reference, width, rr, l->valleys, setup, run->positions, l->step, 1,
                                &l->groups);
      if (rc == ERR_OK && l->groups != nullptr) {
        if (l->kind == kVRemMeshParallel)
          rc = ValleyMeshParallel(monitor, l->passMode, l->step, l->angle, l->cutDirection, setup, &l->groups);
        else if (l->kind == kVRemMeshHorizontal)
          rc = ValleyMeshHorizontal(monitor, l->passMode, g->radialWord, l->step, setup, &l->groups);
        else
          rc = ValleyMeshAlong(monitor, l->passMode, l->step, setup, &l->groups);
      }
      // The mesh passes run over a mesh spun through tool positions across
      // the band, not over the part: where the band turns (an inner corner)
      // a straight move between two of its points runs through the wall
      // beside it, and a cut across a triangle rounds a wall's top edge or an
      // island's. Every pass is dropped onto the part with the new tool.
      if (rc == ERR_OK) rc = TwoCurvesProjectPasses(monitor, setup, l->groups);
      break;
    default:
      break;
  }
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Step 11: every list's passes in list order (the pass groups of lists
// that follow one another joined into one run), then the document finished
// once when anything was written.
ErrorKind VRemOutput(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                     const MopEngageRetract_t* engage, const MopClearance_t* clearance, double clearanceZ, VRemRun* run,
                     ClsDocument_t* cl) {
  VRemList* l = run->lists;
  if (l[0].offsetLevel == nullptr && l[0].groups != nullptr && l[1].groups != nullptr) {
    BsListAppendListTyped(l[1].groups, &l[0].groups);
    l[1].groups = nullptr;
  }
  ErrorKind rc = ChainsCancelled(monitor);
  int32_t written = 0;
  for (int i = 0; i < 2 && rc == ERR_OK; ++i) {
    if (l[i].groups != nullptr) {
      int32_t count = 0;
      rc = PathOutputTraceCutcom(-1, 0, clearanceZ, l[i].groups, &count, cl);
      written += count;
    }
    if (rc == ERR_OK) rc = VRemWriteOffsets(monitor, setup, clearanceZ, l[i].offsetLevel, &written, cl);
  }
  if (rc == ERR_OK && written > 0) rc = Path3AxisFinishDocument(stock, setup, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind VRem(CProgressMonitor* monitor, const Stock_t* stock, double spacing, Sbuff_t* scanBuffer,
               const MTool_t* tool, const TraceListNode_t* regions, const MopGlobalParams_t* g,
               const MopEngageRetract_t* engage, const MopClearance_t* clearance, ProjSetup_t** setupHandle,
               VRemRun* run, ClsDocument_t* cl) {
  // 1.
  ProjSetup_t* setup = setupHandle != nullptr ? *setupHandle : nullptr;
  if (setup == nullptr || g == nullptr || engage == nullptr || clearance == nullptr || cl == nullptr ||
      tool == nullptr || scanBuffer == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Remachining with a tool wider than the reference one reaches nothing
  // the reference tool left.
  if (!(GbuffToolCuttingRadius(tool) <= GbuffToolCuttingRadius(setup->tool))) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = VRemToolCopy(tool, &run->newTool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  run->newTool->shankDiameter = 2.0 * GbuffToolCuttingRadius(run->newTool);
  MToolShankCone(run->newTool);
  Path3AxisStartMonitor(monitor);
  rc = Path3AxisCheckTolerance(PATH3AXIS_TOL_GLOBAL, g, setup);
  if (rc == ERR_OK) rc = VRemListSettings(g, run->newTool, setup->part, run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 2.
  const double e = (g->intol + g->outol) / 2.0;
  const double c0 = g->chainLength > e ? g->chainLength : g->minSteepLength;
  const double minLength = std::fmax(c0, kVRemMinShare * e);
  double clearanceZ = 0.0;
  rc = Path3AxisComputeClearanceZ(nullptr, stock, setup->part, nullptr, nullptr, clearance, &clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 3. to 8.
  const VRemFlags f = VRemFlagsOf(g);
  rc = VRemValleys(monitor, spacing, scanBuffer, setup, regions, g, e, minLength, f, run);
  // 9.
  if (rc == ERR_OK) rc = VRemRebuild(monitor, g, f, setupHandle, run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  setup = *setupHandle;
  // 10.
  rc = ArrayCreate(sizeof(TposResult_t), kVRemPositions, kVRemPositions, &run->positions);
  const double width = (scanBuffer->spacingX + scanBuffer->spacingY) / 2.0;
  for (VRemList& l : run->lists)
    if (rc == ERR_OK && l.valleys != nullptr) rc = VRemPasses(monitor, g, width, e, setup, run, &l);
  // 11.
  if (rc == ERR_OK) rc = VRemOutput(monitor, stock, setup, engage, clearance, clearanceZ, run, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path3AxisPencilTrace(CProgressMonitor* monitor, const Stock_t* stock, double spacing, Sbuff_t* scanBuffer,
                               ProjSetup_t* setup, const TraceListNode_t* regions, const MopGlobalParams_t* globals,
                               const MopEngageRetract_t* engage, const MopClearance_t* clearance, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_PENCIL_TRACE, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  {
    ChainsRun run;
    rc = Pencil(monitor, stock, spacing, scanBuffer, setup, regions, globals, engage, clearance, &run, cl);
  }
  return Path3AxisExit(PATH3AXIS_PENCIL_TRACE, monitor, 0, rc, cl);
}

ErrorKind Path3AxisContactBoundaries(CProgressMonitor* monitor, double spacing, const MopGlobalParams_t* globals,
                                     const TraceListNode_t* regions, ProjSetup_t** setupHandle,
                                     TraceListNode_t** regionsOut) {
  Path3AxisWriteBanner(PATH3AXIS_CONTACT_BOUNDARIES, PATH3AXIS_STARTING);
  TraceListNode_t* found = nullptr;
  ErrorKind rc = regionsOut == nullptr ? ErrorFail(ERR_BAD_ARG, kSrc) : ERR_OK;
  if (rc == ERR_OK) {
    ChainsRun run;
    rc = Boundaries(monitor, spacing, globals, regions, setupHandle, &run, &found);
  }
  rc = Path3AxisExit(PATH3AXIS_CONTACT_BOUNDARIES, monitor, 0, rc, nullptr);
  // Handed out only now: a failure or a cancel leaves the caller's list as it was.
  if (rc == ERR_OK && found != nullptr) {
    BsListAppendListTyped(found, regionsOut);
    found = nullptr;
  }
  TraceFreeList(&found);
  return rc;
}

ErrorKind Path3AxisValleyRemachine(CProgressMonitor* monitor, const Stock_t* stock, double spacing,
                                   Sbuff_t* scanBuffer, const MTool_t* tool, const TraceListNode_t* regions,
                                   const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                   const MopClearance_t* clearance, ProjSetup_t** setupHandle, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_VALLEY_REMACHINE, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  {
    VRemRun run;
    rc = VRem(monitor, stock, spacing, scanBuffer, tool, regions, globals, engage, clearance, setupHandle, &run, cl);
    // 12. The part ends with its entry meshes on every path.
    const ErrorKind removed = VRemRemoveBoxMesh(setupHandle != nullptr ? *setupHandle : nullptr, run.rebuilt, &run.box);
    if (rc == ERR_OK) rc = removed;
  }
  return Path3AxisExit(PATH3AXIS_VALLEY_REMACHINE, monitor, 0, rc, cl);
}

ErrorKind Path3AxisValleyOffsetPasses(CProgressMonitor* monitor, const Stock_t* stock, double width, double step,
                                      double radius, const MopGlobalParams_t* globals,
                                      const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                                      double clearanceZ, const MTool_t* referenceTool, const MTool_t* newTool,
                                      ProjSetup_t* setup, TraceListNode_t* valleys, ClsDocument_t* cl) {
  (void)radius;
  if (valleys == nullptr) return ERR_OK;
  if (globals == nullptr || engage == nullptr || clearance == nullptr || referenceTool == nullptr ||
      newTool == nullptr || setup == nullptr || cl == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double e = (globals->intol + globals->outol) / 2.0;
  TahLevel_t* level = nullptr;
  ErrorKind rc = VRemOffsetTree(monitor, width, step, globals->passMode, e, referenceTool, newTool, setup, valleys,
                                &level);
  int32_t written = 0;
  if (rc == ERR_OK) rc = VRemWriteOffsets(monitor, setup, clearanceZ, level, &written, cl);
  TahFreeLevels(&level);
  if (rc == ERR_OK) rc = ChainsCancelled(monitor);
  if (rc == ERR_OK && written > 0) rc = Path3AxisFinishDocument(stock, setup, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) {
    ClsClear(cl);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}
