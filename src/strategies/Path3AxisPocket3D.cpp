#include "strategies/Path3AxisPocket3D.h"

#include <cmath>
#include <cstring>

#include "base/array.h"
#include "base/box.h"
#include "buffers/GbuffFill.h"
#include "buffers/LevelRecord.h"
#include "cls/ClsClean.h"
#include "mesh/mesh.h"
#include "operations/Mop.h"
#include "position/PathOutput.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "regions/RegionNodes.h"
#include "regions/TAH.h"
#include "regions/TAHCutPattern.h"
#include "regions/TRACEPocketing.h"
#include "regions/TRACERound.h"
#include "regions/TRACESort.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisRegionTree.h"
#include "strategies/Silhouette.h"
#include "strategies/TA3D.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "strategies/internal/ZLevelDrivers.h"
#include "surface/Geom.h"
#include "tools/mtoolShape.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePredicates.h"
#include "trace/traceTransform.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/Path3AxisPocket3D";

constexpr double kPocketDegreesToRadians = 3.141592653589793 / 180.0;
// Region modes of the boundary traces: plane pocketing, surface pocketing
// and profiles.
constexpr int32_t kPocketRegionMode = 0;
constexpr int32_t kOffsetPocketRegionMode = 13;
constexpr int32_t kProfileRegionMode = 1;
// The links between surface loops reach this many stepovers.
constexpr double kOffsetLinkReach = 3.5;
// The projected positions of the links: first block and growth.
constexpr int32_t kOffsetLinkPositions = 100;
// The grid of the part outline the 3D offset drivers work in without
// regions: the part box's X and Y extents together over this many cells,
// made three times finer when a cell is above Rt / kOutlineCellPerRadius.
constexpr double kOutlineCellsPerExtent = 150.0;
constexpr double kOutlineCellPerRadius = 7.0;
constexpr double kOutlineCellRefine = 3.0;
// The operation types without a part outline.
constexpr int32_t kOutlineFreeTypes[] = {33, 37, 86};
// The smallest area an outline loop must exceed.
constexpr double kOutlineMinArea = 1e-6;

// The box mesh in the set-up's part for the length of a call.
struct Path3AxisBoxMesh {
  ProjSetup_t* setup = nullptr;
  Mesh_t* mesh = nullptr;
};

// What one driver call owns; everything is freed on the way out.
struct PocketRun {
  TraceListNode_t* regionCopy = nullptr;
  TraceListNode_t* traces = nullptr;  // boundary traces until a level takes them
  TahLevel_t* firstLevel = nullptr;
  TahLevel_t* regionLevel = nullptr;
  TahLevel_t* offsetLevel = nullptr;
  Path3AxisStepDown_t* stepDown = nullptr;
  Array_t* linkPositions = nullptr;
  Array_t* leadPoints = nullptr;
  Array_t* entryLift = nullptr;
  Array_t* exitLift = nullptr;
  Array_t* projected = nullptr;
  ProjContext_t* context = nullptr;
  TraceListListNode_t* passes = nullptr;
  // The part's box, given back after the box mesh (declared after it) is
  // taken out: the mesh had grown it.
  Geom_t* boxOwner = nullptr;
  Box_t partBox{};
  Path3AxisBoxMesh boxMesh;
  PocketRun() = default;
  PocketRun(const PocketRun&) = delete;
  PocketRun& operator=(const PocketRun&) = delete;
  ~PocketRun() {
    // The set-up is left to be rebuilt by its next user (every driver
    // refreshes it first): on a large part the rebuild costs more than the
    // offsets themselves.
    if (boxMesh.mesh != nullptr) {
      ProjSetupRemoveMesh(&boxMesh.mesh, boxMesh.setup);
      if (boxOwner != nullptr) boxOwner->box = partBox;
    }
    (void)TraceListListFree(&passes);
    ProjContextFree(&context);
    ArrayFree(projected);
    PathOutputLinkArraysFree(&linkPositions, &leadPoints, &entryLift, &exitLift);
    Path3AxisStepDownFree(&stepDown);
    TahFreeLevels(&offsetLevel);
    TahFreeLevels(&regionLevel);
    TahFreeLevels(&firstLevel);
    TraceFreeList(&traces);
    TraceFreeList(&regionCopy);
  }
};

ErrorKind PocketCancelled(CProgressMonitor* monitor) {
  return ProgressMonitorCancelled(monitor) != 0 ? ErrorFail(ERR_CANCELLED, kSrc) : ERR_OK;
}

// The tool's cutting radius less the allowance by which the copy was grown.
double CuttingRadiusLessAllowance(const ProjSetup_t* setup) {
  return GbuffToolCuttingRadius(setup->tool) - setup->tool->allowance;
}

// Step 1 of every driver after the banner: the blocks, the set-up's tool and
// part, the tolerances. The monitor is started once the blocks are there.
ErrorKind CheckArguments(CProgressMonitor* monitor, ProjSetup_t* setup, const MopGlobalParams_t* g,
                         const MopEngageRetract_t* engage, const MopClearance_t* clearance, ClsDocument_t* cl) {
  if (setup == nullptr || g == nullptr || engage == nullptr || clearance == nullptr || cl == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Path3AxisStartMonitor(monitor);
  if (setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = Path3AxisCheckTolerance(PATH3AXIS_TOL_GLOBAL, g, setup);
  // A set-up whose part changed since it was built (a box mesh taken out)
  // is built again.
  if (rc == ERR_OK) rc = ProjSetupRefresh(setup);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The boundary traces of the caller's regions (a copy of them is worked
// on). No region at all is a missing argument.
ErrorKind BoundaryTraces(const TraceListNode_t* regions, double tolerance, int32_t mode, PocketRun* run) {
  if (regions == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TraceListCopy(regions, &run->regionCopy);
  if (rc == ERR_OK) rc = Path3AxisPrepareRegions(&run->regionCopy, tolerance, mode, &run->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Without regions the 3D offset drivers work in the part's outline, traced
// on a grid of (X extent + Y extent) / 150 of the part box, a third of that
// when a cell is above Rt / 7. An outline of nothing leaves nothing to cut.
ErrorKind OutlineBoundaryTraces(ProjSetup_t* setup, double e, double rt, PocketRun* run) {
  Box_t partBox;
  BoxInitEmpty(&partBox);
  ErrorKind rc = GeomGetBox(setup->part, &partBox);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double cell = ((partBox.max[0] - partBox.min[0]) + (partBox.max[1] - partBox.min[1])) / kOutlineCellsPerExtent;
  if (cell > rt / kOutlineCellPerRadius) cell /= kOutlineCellRefine;
  rc = Path3AxisPartOutline(setup->part->metric, e, cell, nullptr, setup->part, &run->traces);
  if (rc == ERR_OK && run->traces == nullptr) rc = ERR_NOTHING_TO_CUT;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The boundary traces of a 3D offset driver: the regions', or the part's
// outline when there are none.
ErrorKind OffsetBoundaryTraces(const TraceListNode_t* regions, ProjSetup_t* setup, double e, double rt, int32_t mode,
                               PocketRun* run) {
  const ErrorKind rc =
      regions != nullptr ? BoundaryTraces(regions, e / 4.0, mode, run) : OutlineBoundaryTraces(setup, e, rt, run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The scan-line spacing of the surface offsets: a positive finite length.
ErrorKind CheckSpacing(double spacing) {
  if (!(spacing > 0.0) || !std::isfinite(spacing)) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// The clearance plane and the stepover over the box of the boundary traces.
ErrorKind PlaneAndStepover(const Stock_t* stock, const ProjSetup_t* setup, const MopGlobalParams_t* g,
                           const MopClearance_t* clearance, const ClsDocument_t* cl, const Box_t& traceBox,
                           double* clearanceZ, double* s) {
  const CvFrame_t frame{cl->origin, cl->axes};
  ErrorKind rc = Path3AxisComputeClearanceZ(&frame, stock, setup->part, nullptr, nullptr, clearance, clearanceZ);
  if (rc == ERR_OK) rc = Path3AxisComputeStepover(g, setup->tool, &traceBox, 0, s);
  if (rc == ERR_OK && !(*s >= 1e-6 && std::isfinite(*s))) rc = ERR_STEPOVER;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The region level at z0 under the boundary traces: nested, flattened at z0
// (regions of islands whose boundaries lie above the level kept with
// them) and nested again, with splitRegions oriented and split into outer
// regions with their direct holes and oriented again.
ErrorKind RegionLevelAt(double z0, int32_t splitRegions, PocketRun* run) {
  TraceListNode_t* traces = run->traces;
  run->traces = nullptr;
  ErrorKind rc = Path3AxisRegionLevel(traces, 0, &run->firstLevel);
  if (rc == ERR_OK && splitRegions != 0) rc = TraceNestOrient(run->firstLevel->regions);
  TraceListNode_t* flat = nullptr;
  if (rc == ERR_OK) rc = TahFlattenRegionRing(z0, run->firstLevel->regions, &flat);
  if (rc != ERR_OK) {
    TraceFreeList(&flat);
    return ErrorFail(rc, kSrc);
  }
  rc = Path3AxisRegionLevel(flat, splitRegions, &run->regionLevel);
  if (rc == ERR_OK && splitRegions != 0) rc = TraceNestOrient(run->regionLevel->regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- 3Ax Pocket ---------------------------------------------------------------------

// Step 7: the passes of the pattern kind in the tool-centre regions.
ErrorKind PocketPasses(CProgressMonitor* monitor, const MopGlobalParams_t* g, double e, double s, double rt,
                       TraceNestNode_t* tree) {
  double cornerRadius = std::fmin(g->cornerRadiusLimit, s / 2.0);
  const double* radius = MopParamsGetRoundCorners(g) != 0 ? &cornerRadius : nullptr;
  ErrorKind rc = ERR_OK;
  if (g->machineControl == PATH3AXIS_POCKET_LINES) {
    rc = TahCutPatternLines(e, g->cutType == 1 ? 1 : 0, g->cutDirection, static_cast<double>(g->lineMode), 0,
                            g->passMode, g->cutAngle * kPocketDegreesToRadians, s, s, radius, 0.0, 0.0, tree);
  } else if (g->machineControl == PATH3AXIS_POCKET_OFFSETS) {
    const double maxDeviation = e / 20.0;
    rc = TahCutPatternPocketTree(g->cutDirection, g->lineMode, rt, g->lineMode, g->passMode, s, e / 2.0,
                                 &maxDeviation, radius, tree);
    if (rc == ERR_OK) rc = TracePocketingOrientTree(1, g->cutDirection, tree);
    if (rc == ERR_OK) rc = TracePocketingLinkTree(1, 0, s, g->cutDirection, tree);
    if (rc == ERR_OK && g->regionRounding != 0)
      for (TraceNestNode_t* node : RegionRingNodes(tree)) {
        rc = TraceRoundRegionTree(monitor, 0, s, node);
        if (rc != ERR_OK) break;
      }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Where the neighbour of each pass lies: the lines' next one a stepover
// across them, the loops' next one a stepover farther from the region's
// outline.
Path3AxisGapProbe_t PocketGapProbe(const MopGlobalParams_t* g, double s) {
  Path3AxisGapProbe_t probe{};
  probe.spacing = s;
  if (g->machineControl == PATH3AXIS_POCKET_LINES) {
    const double a = g->cutAngle * kPocketDegreesToRadians;
    probe.kind = kPath3AxisGapAcross;
    probe.across = Vec3_t{-std::sin(a), std::cos(a), 0};
  } else if (g->machineControl == PATH3AXIS_POCKET_OFFSETS) {
    probe.kind = kPath3AxisGapInward;
  }
  return probe;
}

ErrorKind Pocket(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup, const MopGlobalParams_t* g,
                 const MopEngageRetract_t* engage, const MopClearance_t* clearance, const TraceListNode_t* regions,
                 PocketRun* run, ClsDocument_t* cl) {
  const double e = (g->intol + g->outol) / 2.0;
  const double rt = CuttingRadiusLessAllowance(setup);
  // 2. An empty list is no region either.
  ErrorKind rc = BoundaryTraces(regions, e / 4.0, kPocketRegionMode, run);
  TraceSortOptions order{};
  static_assert(sizeof(TraceSortOptions) == sizeof(MopGlobalParams_t::orderingOptions));
  std::memcpy(&order, g->orderingOptions, sizeof order);
  if (rc == ERR_OK) rc = TraceSort(&order, &run->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 3.
  Box_t traceBox;
  BoxInitEmpty(&traceBox);
  rc = TraceListBox(run->traces, &traceBox);
  double clearanceZ = 0.0, s = 0.0;
  if (rc == ERR_OK) rc = PlaneAndStepover(stock, setup, g, clearance, cl, traceBox, &clearanceZ, &s);
  if (rc == ERR_OK)
    rc = PathOutputLinkArraysCreate(&run->linkPositions, &run->leadPoints, &run->entryLift, &run->exitLift);
  if (rc == ERR_OK) rc = PocketCancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 4.
  Box_t partBox;
  BoxInitEmpty(&partBox);
  rc = GeomGetBox(setup->part, &partBox);
  if (rc == ERR_OK && BoxIsSet(&partBox) == 0) rc = ERR_BAD_ARG;
  if (rc == ERR_OK) rc = Path3AxisStepDownCreate(g, partBox.max[2], partBox.min[2], rt, cl, &run->stepDown);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 5.
  const double z0 = traceBox.min[2] - rt;
  rc = RegionLevelAt(z0, 0, run);
  if (rc == ERR_OK) rc = PocketCancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 6. The tool-centre boundaries become the level's regions.
  TraceListNode_t* centres = nullptr;
  double reached = 0.0;
  rc = TahCutPatternOffsetTree(0, z0, e / 2.0, s, e / 2.0, e + g->stock, 0.0, setup->tool,
                               run->regionLevel->regions, &reached, &centres);
  if (rc == ERR_OK) rc = PocketCancelled(monitor);
  if (rc != ERR_OK) {
    TraceFreeList(&centres);
    return ErrorFail(rc, kSrc);
  }
  // A region narrower than the tool has no tool-centre boundary: no passes,
  // and the output finds no motion.
  TraceNestNode_t* tree = nullptr;
  if (centres != nullptr) {
    rc = Path3AxisRegionLevel(centres, 0, &run->offsetLevel);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    tree = run->offsetLevel->regions;
  }
  // 7.
  rc = PocketPasses(monitor, g, e, s, rt, tree);
  if (rc == ERR_OK) rc = PocketCancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 8. The gaps between neighbouring passes where a wall's edge holds the
  // tool up on one side get a pass of their own, at the floor beside it.
  int32_t written = 0;
  const Path3AxisGapProbe_t probe = PocketGapProbe(g, s);
  rc = Path3AxisProjectRegionPassesFilled(monitor, setup, clearanceZ, nullptr, tree, &probe, &written,
                                          run->stepDown);
  if (rc == ERR_OK) rc = Path3AxisStepDownOutput(run->stepDown);
  if (rc == ERR_OK) rc = Path3AxisFinishDocument(stock, setup, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Surface offsets -------------------------------------------------------------------

// How far the floor beyond the part's edge lies under the scan box: as
// deep as the tool's tip must go for its cutting radius to reach the foot
// of the part's side (nothing for a flat end, the corner radius for a bull
// nose or a ball), at most 2e + 2Rt. The offsets beyond the edge ride the
// floor and take the stock there in one feed: a floor deeper than that
// cuts under the part's bottom, into whatever holds the stock.
double FloorDrop(const MTool_t* tool, double e, double rt) {
  const double most = 2.0 * e + 2.0 * rt;
  double reach = 0.0;
  if (MToolHeightAtRadius(tool, GbuffToolCuttingRadius(tool), &reach) != ERR_OK || !std::isfinite(reach) ||
      reach < 0.0)
    return most;
  return std::fmin(most, reach);
}

// The box mesh under the scan box (the boundary traces' box with the
// part's), grown by 2e + 2Rt and lowered by FloorDrop, for the length of
// the call.
ErrorKind AddScanBoxMesh(ProjSetup_t* setup, const Box_t& traceBox, double e, double rt, PocketRun* run) {
  Box_t partBox;
  BoxInitEmpty(&partBox);
  ErrorKind rc = GeomGetBox(setup->part, &partBox);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t scanBox;
  BoxUnion(&traceBox, &partBox, &scanBox);
  const double margin = 2.0 * e + 2.0 * rt;
  run->boxOwner = setup->part;
  run->partBox = partBox;
  run->boxMesh.setup = setup;
  run->boxMesh.mesh = ProjSetupAddBoxMesh(&scanBox, margin, FloorDrop(setup->tool, e, rt), setup);
  if (run->boxMesh.mesh == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  return ERR_OK;
}

// The loops' orientation kind: the pass mode, 0 and 1 exchanged when the
// cut direction is 1.
int32_t OffsetLoopKind(const MopGlobalParams_t* g) {
  if (g->cutDirection == 1 && (g->passMode == 0 || g->passMode == 1)) return 1 - g->passMode;
  return g->passMode;
}

// Steps 2 and 3 shared by the two 3D offset drivers: the boundary traces as
// tool-centre traces (in the given trim mode), their box, the clearance plane
// and the stepover.
ErrorKind OffsetRunStart(const Stock_t* stock, ProjSetup_t* setup, double spacing, const MopGlobalParams_t* g,
                         const MopClearance_t* clearance, const TraceListNode_t* regions, int32_t regionMode,
                         PocketRun* run, ClsDocument_t* cl, Box_t* traceBox, double* clearanceZ, double* s) {
  const double e = (g->intol + g->outol) / 2.0;
  const double rt = CuttingRadiusLessAllowance(setup);
  ErrorKind rc = CheckSpacing(spacing);
  // 2.
  if (rc == ERR_OK) rc = OffsetBoundaryTraces(regions, setup, e, rt, regionMode, run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 3.
  BoxInitEmpty(traceBox);
  rc = TraceListBox(run->traces, traceBox);
  if (rc == ERR_OK) rc = PlaneAndStepover(stock, setup, g, clearance, cl, *traceBox, clearanceZ, s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind OffsetPocket(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup, double spacing,
                       const MopGlobalParams_t* g, const MopEngageRetract_t* engage,
                       const MopClearance_t* clearance, const TraceListNode_t* regions, PocketRun* run,
                       ClsDocument_t* cl) {
  const double e = (g->intol + g->outol) / 2.0;
  const double rt = CuttingRadiusLessAllowance(setup);
  Box_t traceBox;
  double clearanceZ = 0.0, s = 0.0;
  ErrorKind rc = OffsetRunStart(stock, setup, spacing, g, clearance, regions, kOffsetPocketRegionMode, run, cl,
                                &traceBox, &clearanceZ, &s);
  if (rc == ERR_OK)
    rc = PathOutputLinkArraysCreate(&run->linkPositions, &run->leadPoints, &run->entryLift, &run->exitLift);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 4.
  rc = RegionLevelAt(traceBox.min[2] - rt, 1, run);
  // 5.
  if (rc == ERR_OK) rc = AddScanBoxMesh(setup, traceBox, e, rt, run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 6 and 7.
  rc = Ta3dRegionTreeLoops(monitor, e, setup, spacing, OffsetLoopKind(g), 1, s, 0, 0, &run->regionLevel->regions);
  // 8.
  TraceNestNode_t* tree = run->regionLevel->regions;
  if (rc == ERR_OK) rc = TracePocketingOrientTree(0, g->cutDirection, tree);
  if (rc == ERR_OK) rc = TracePocketingLinkTree(1, 1, kOffsetLinkReach * s, g->cutDirection, tree);
  if (rc == ERR_OK)
    rc = ArrayCreate(sizeof(TposResult_t), kOffsetLinkPositions, kOffsetLinkPositions, &run->projected);
  if (rc == ERR_OK)
    rc = ProjContextCreate(setup, nullptr, nullptr, run->projected, ProjSinkAppend, nullptr, &run->context);
  if (rc == ERR_OK) rc = TracePocketingProjectTree(s, setup, run->context, tree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 9. The loops are dropped onto the part again on their way out: their
  // points are the scan lines' crossings, and the straight moves between
  // them would cut into a convex stretch of the part (by the sagitta of the
  // crossing spacing on the tool-centre surface) or leave a hollow.
  int32_t written = 0;
  rc = Path3AxisOutputRegionTree(monitor, 0, 0.0, setup, clearanceZ, nullptr, tree, nullptr, &written, cl);
  if (rc == ERR_OK) rc = PocketCancelled(monitor);
  if (rc == ERR_OK) rc = Path3AxisFinishDocument(stock, setup, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ProfileOffsets(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup, double spacing,
                         const MopGlobalParams_t* g, const MopEngageRetract_t* engage,
                         const MopClearance_t* clearance, const TraceListNode_t* regions, PocketRun* run,
                         ClsDocument_t* cl) {
  const double e = (g->intol + g->outol) / 2.0;
  const double rt = CuttingRadiusLessAllowance(setup);
  Box_t traceBox;
  double clearanceZ = 0.0, s = 0.0;
  ErrorKind rc = OffsetRunStart(stock, setup, spacing, g, clearance, regions, kProfileRegionMode, run, cl,
                                &traceBox, &clearanceZ, &s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 4. A count the engine could not run through is a setting error, found
  // before the box mesh changes the part.
  const double count = std::trunc(g->depth / s);
  if (!std::isfinite(count) || count > kPath3AxisMaxProfileOffsets) return ErrorFail(ERR_STEPOVER, kSrc);
  rc = AddScanBoxMesh(setup, traceBox, e, rt, run);
  if (rc == ERR_OK)
    rc = PathOutputLinkArraysCreate(&run->linkPositions, &run->leadPoints, &run->entryLift, &run->exitLift);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 5.
  rc = Ta3dProfileOffsets(monitor, g->cutType == 0 ? 1 : 0, g->cutDirection == 1 ? 1 : 0, g->parallelOptions,
                          g->offsetProfileOption, 1, e, setup, spacing, s, static_cast<int32_t>(count), run->traces,
                          &run->passes);
  // 6.
  if (rc == ERR_OK) rc = PathOutputTraceCutcom(-1, 0, clearanceZ, run->passes, nullptr, cl);
  if (rc == ERR_OK) rc = PocketCancelled(monitor);
  if (rc == ERR_OK) rc = Path3AxisFinishDocument(stock, setup, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path3AxisPartOutline(int32_t /*unitFlag*/, double tolerance, double step, const int32_t* mopType,
                               Geom_t* part, TraceListNode_t** outline) {
  if (part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (mopType != nullptr)
    for (const int32_t type : kOutlineFreeTypes)
      if (*mopType == type) return ERR_OK;
  // The silhouette is traced at the part's own height whatever its sign, so
  // the part is not moved for it.
  TraceListNode_t* traces = nullptr;
  ErrorKind rc = SilhouetteBoundary(tolerance, part, step, &traces);
  if (rc == ERR_OK) rc = TraceListChain(tolerance, &traces);
  if (rc == ERR_OK) rc = TraceListKeepClosed(&traces);
  if (rc == ERR_OK && traces != nullptr) {
    CvFrame_t plane{};
    TraceListPlaneFrame(traces, &plane);
    TraceListTransform(0, &plane, traces);
    rc = TraceListFilterArea(std::fmin(std::fmax(step * step, kOutlineMinArea), tolerance), nullptr, &traces);
    TraceListTransform(1, &plane, traces);
  }
  if (rc != ERR_OK) {
    TraceFreeList(&traces);
    return ErrorFail(rc, kSrc);
  }
  if (outline == nullptr) {
    TraceFreeList(&traces);
    return ERR_OK;
  }
  TraceFreeList(outline);
  *outline = traces;
  return ERR_OK;
}

ErrorKind Path3AxisPocket(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup, const void* /*unused*/,
                          const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                          const MopClearance_t* clearance, const TraceListNode_t* regions, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_POCKET_MACHINE, PATH3AXIS_STARTING);
  ErrorKind rc = CheckArguments(monitor, setup, globals, engage, clearance, cl);
  if (rc == ERR_OK) {
    PocketRun run;
    rc = Pocket(monitor, stock, setup, globals, engage, clearance, regions, &run, cl);
  }
  return Path3AxisExit(PATH3AXIS_POCKET_MACHINE, monitor, 0, rc, cl);
}

ErrorKind Path3Axis3DOffsetPocket(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                  double spacing, const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                  const MopClearance_t* clearance, const TraceListNode_t* regions, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_OFFSETS_POCKET_MACHINE, PATH3AXIS_STARTING);
  ErrorKind rc = CheckArguments(monitor, setup, globals, engage, clearance, cl);
  if (rc == ERR_OK) {
    PocketRun run;
    rc = OffsetPocket(monitor, stock, setup, spacing, globals, engage, clearance, regions, &run, cl);
  }
  return Path3AxisExit(PATH3AXIS_OFFSETS_POCKET_MACHINE, monitor, 0, rc, cl);
}

ErrorKind Path3AxisProfile3DOffsets(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                    double spacing, const MopGlobalParams_t* globals,
                                    const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                                    const TraceListNode_t* regions, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_PROFILE_OFFSETS_MACHINE, PATH3AXIS_STARTING);
  ErrorKind rc = CheckArguments(monitor, setup, globals, engage, clearance, cl);
  if (rc == ERR_OK) {
    PocketRun run;
    rc = ProfileOffsets(monitor, stock, setup, spacing, globals, engage, clearance, regions, &run, cl);
  }
  return Path3AxisExit(PATH3AXIS_PROFILE_OFFSETS_MACHINE, monitor, 0, rc, cl);
}
