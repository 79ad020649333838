// Pencil Trace and Contact Boundaries Regions: drivers on double-contact chains.
#include "strategies/Path3AxisChains.h"

#include <cmath>
#include <cstdlib>

#include "base/box.h"
#include "base/ring.h"
#include "cls/ClsClean.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/ProjContext.h"
#include "regions/TAH.h"
#include "regions/TAHNest.h"
#include "regions/TAvoid.h"
#include "regions/TMREGTrace.h"
#include "regions/TRACEPocketing.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisRegionTree.h"
#include "strategies/TA3D.h"
#include "strategies/TAFScan.h"
#include "strategies/TAFScanEngine.h"
#include "strategies/TAFTrace.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "trace/traceChain.h"
#include "trace/traceClipRegion.h"
#include "trace/traceFilters.h"
#include "trace/traceListTransform.h"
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
  int32_t climb;
  double spacing;
  Sbuff_t* buffer;
  bool pollEachRegion;
};

// The chains of one region (or of the whole part) appended; a region in
// which the scan finds no chain adds none.
ErrorKind ChainsOfRegion(const ChainsSearch& s, const TraceNestNode_t* region, bool* none, TraceListNode_t** chains) {
  const ErrorKind rc = TafScanContactChains(s.monitor, s.setup, s.minLength, s.chainFlag, s.angleLimit, 1, s.climb,
                                            s.spacing, s.buffer, region, chains);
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
    const ErrorKind rc = TafScanContactChains(s.monitor, s.setup, s.minLength, s.chainFlag, s.angleLimit, 1, s.climb,
                                              s.spacing, s.buffer, nullptr, chains);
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

ErrorKind PencilSingle(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                       const MopEngageRetract_t* engage, const MopClearance_t* clearance, double clearanceZ,
                       ChainsRun* run, ClsDocument_t* cl) {
  ErrorKind rc = PathOutputTraceRing(clearanceZ, run->chains, cl);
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
  const ChainsSearch search{monitor, setup, minLength, 1, g->scanAngleLimit, g->passMode, spacing, scanBuffer, true};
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

// The chains refined, their sides untangled, densified and thinned.
ErrorKind BoundaryCleanUp(ProjSetup_t* setup, double spacing, double e, ChainsRun* run) {
  ErrorKind rc = TraceListDropDegenerate(&run->chains);
  if (rc == ERR_OK) rc = TafScanRefineChains(setup, &run->chains);
  if (rc == ERR_OK) rc = TraceListDropDegenerate(&run->chains);
  if (rc == ERR_OK) rc = TafTraceUntangleSides(run->chains);
  if (rc == ERR_OK) rc = TafScanDensifyChains(setup, spacing, &run->chains);
  double distance = e / 2.0;
  if (rc == ERR_OK) rc = TraceListRemoveVertices(e / 2.0, &distance, TafScanVertexRemovable, &run->chains);
  if (rc == ERR_OK) rc = TafTraceUntangleSides(run->chains);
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
  const ChainsSearch search{monitor, setup, minLength, 0, g->scanAngleLimit, g->passMode, spacing, run->ownBuffer,
                            false};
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
  if (rc == ERR_OK) rc = BoundaryCleanUp(setup, spacing, e, run);
  // 9.
  if (rc == ERR_OK) rc = TafTraceContactRegions(run->chains, found);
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
