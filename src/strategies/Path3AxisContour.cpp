#include "strategies/Path3AxisContour.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "cls/ClsClean.h"
#include "cls/ClsLinearize.h"
#include "mesh/MeshCheck.h"
#include "operations/Mop.h"
#include "position/PathOutputLink.h"
#include "position/PathProject.h"
#include "position/ProjPolyline.h"
#include "regions/TAH.h"
#include "regions/TAHCutPattern.h"
#include "regions/TAHContainment.h"
#include "regions/TRACEPocketing.h"
#include "regions/TRACESort.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisRegionTree.h"
#include "strategies/CheckSurface.h"
#include "strategies/TAHScanLevels.h"
#include "strategies/TAOScan.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "strategies/internal/ZLevelDrivers.h"
#include "surface/Geom.h"
#include "tools/mtoolShape.h"

namespace {

const char kSrc[] = "src/Path3AxisContour";

constexpr double kContourDegree = 3.141592653589793 / 180.0;
// The slope limits are held to this range, degrees.
constexpr double kContourMinSlope = 1.0;
constexpr double kContourMaxSlope = 89.0;
// Arcs of the region passes become chords within this.
constexpr double kContourArcChord = 1e-6;
// The pass patterns of Contour Finish Flat.
constexpr int32_t kContourPatternLines = 0;
constexpr int32_t kContourPatternPocket = 1;
// The hill area choices: the steep areas facing across the cut angle only,
// those facing along it only; any other value machines both.
constexpr int32_t kContourHillAcross = 0;
constexpr int32_t kContourHillAlong = 1;
// The floor under the part of Contour Hill lies this many scan spacings
// beyond the part's box, besides the tool's radius.
constexpr double kContourFloorSpacings = 2.0;

// What a run makes, freed on every path.
struct ContourRun {
  TraceListNode_t* regionCopy = nullptr;
  TraceListNode_t* traces = nullptr;
  TraceListNode_t* areas[2] = {nullptr, nullptr};
  TahLevel_t* regionLevel = nullptr;
  TahLevel_t* areaLevel = nullptr;
  Path3AxisStepDown_t* stepDown = nullptr;
  Ring_t* positions = nullptr;
  ProjPolyline_t* projector = nullptr;
  ContourRun() = default;
  ContourRun(const ContourRun&) = delete;
  ContourRun& operator=(const ContourRun&) = delete;
  ~ContourRun() {
    ProjPolylineFree(&projector);
    RingDestroy(&positions);
    Path3AxisStepDownFree(&stepDown);
    TahFreeLevels(&areaLevel);
    TahFreeLevels(&regionLevel);
    TraceFreeList(&areas[0]);
    TraceFreeList(&areas[1]);
    TraceFreeList(&traces);
    TraceFreeList(&regionCopy);
  }
};

ErrorKind ContourCancelled(CProgressMonitor* monitor) {
  return ProgressMonitorCancelled(monitor) != 0 ? ErrorFail(ERR_CANCELLED, kSrc) : ERR_OK;
}

// The cutting radius the step-down levels and the pocket offsets use: the
// set-up's tool copy less the allowance it was grown by.
double ContourToolRadius(const ProjSetup_t* setup) {
  return MToolMaxRadius(0.0, setup->tool) - setup->tool->allowance;
}

// A slope limit held to 1 .. 89 degrees, in radians; not a number: -2.
ErrorKind ContourSlopeLimit(double degrees, double* radians) {
  if (std::isnan(degrees)) return ErrorFail(ERR_BAD_ARG, kSrc);
  *radians = std::fmin(std::fmax(degrees, kContourMinSlope), kContourMaxSlope) * kContourDegree;
  return ERR_OK;
}

// The checks every driver starts with after the banner: blocks present, the
// monitor started, a set-up with tool and part, usable tolerances.
ErrorKind ContourCheckStart(CProgressMonitor* monitor, const ProjSetup_t* setup, const MopGlobalParams_t* g,
                            const MopEngageRetract_t* engage, const MopClearance_t* clearance, ClsDocument_t* cl) {
  if (setup == nullptr || g == nullptr || engage == nullptr || clearance == nullptr || cl == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Path3AxisStartMonitor(monitor);
  if (setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = Path3AxisCheckTolerance(PATH3AXIS_TOL_GLOBAL, g, setup);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The clearance plane and the stepover over the box.
ErrorKind ContourPlaneAndStep(const Stock_t* stock, const ProjSetup_t* setup, const MopGlobalParams_t* g,
                              const MopClearance_t* clearance, const Box_t& box, double* clearanceZ, double* step) {
  ErrorKind rc = Path3AxisComputeClearanceZ(nullptr, stock, setup->part, nullptr, nullptr, clearance, clearanceZ);
  if (rc == ERR_OK) rc = Path3AxisComputeStepover(g, setup->tool, &box, 0, step);
  if (rc == ERR_OK && !(std::isfinite(*step) && *step > 0.0)) rc = ERR_STEPOVER;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The caller's regions (when the list is not empty) as boundary traces at
// the working tolerance, the caller's list left as it was.
ErrorKind ContourRegionTraces(const TraceListNode_t* regions, double e, int32_t mode, ContourRun* run) {
  if (regions == nullptr) return ERR_OK;
  ErrorKind rc = TraceListCopy(regions, &run->regionCopy);
  if (rc == ERR_OK) rc = Path3AxisPrepareRegions(&run->regionCopy, e, mode, &run->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Sets or clears the check mark of every mesh of the ring.
ErrorKind ContourMarkCheckMeshes(const Ring_t* meshes, int32_t on) {
  ErrorKind first = ERR_OK;
  RingNode_t* head = RingFirstNode(meshes);
  for (RingNode_t* node = head; node != nullptr;) {
    Mesh_t* mesh = nullptr;
    memcpy(&mesh, node->payload, sizeof mesh);
    if (mesh != nullptr) {
      // Clearing goes on past a failure so that no mark is left behind.
      const ErrorKind rc = MeshSetCheckFlags(mesh, on);
      if (rc != ERR_OK && first == ERR_OK) first = rc;
    }
    node = RingNodeNext(node) == head ? nullptr : RingNodeNext(node);
  }
  if (first != ERR_OK) return ErrorFail(first, kSrc);
  return ERR_OK;
}

// The regions clear of the check meshes replace the region traces; with
// region traces they are kept within them.
ErrorKind ContourCheckRegions(CProgressMonitor* monitor, ProjSetup_t* setup, const Ring_t* checkMeshes,
                              ContourRun* run) {
  Box_t partBox{};
  ErrorKind rc = GeomGetBox(setup->part, &partBox);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* clear = nullptr;
  rc = ContourMarkCheckMeshes(checkMeshes, 1);
  if (rc == ERR_OK) rc = ProjSetupRefresh(setup);
  if (rc == ERR_OK) rc = CheckSurfaceRegions(monitor, setup, &partBox, 0, &clear);
  const ErrorKind cleared = ContourMarkCheckMeshes(checkMeshes, 0);
  if (rc == ERR_OK) rc = cleared;
  if (rc == ERR_OK && run->traces != nullptr && clear != nullptr) {
    rc = Path3AxisRegionLevel(run->traces, 0, &run->regionLevel);
    run->traces = nullptr;
    if (rc == ERR_OK) rc = TraceNestOrient(run->regionLevel->regions);
    if (rc == ERR_OK) rc = TahContainmentClip(run->regionLevel->regions, &clear);
    TahFreeLevels(&run->regionLevel);
  }
  if (rc != ERR_OK) {
    TraceFreeList(&clear);
    return ErrorFail(rc, kSrc);
  }
  TraceFreeList(&run->traces);
  run->traces = clear;
  return ERR_OK;
}

// Steps 7 and 8 of Contour Finish: line passes in the region tree,
// projected into the step-down record and written with leads and links.
ErrorKind ContourRegionPasses(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                              const MopGlobalParams_t* g, const MopEngageRetract_t* engage,
                              const MopClearance_t* clearance, double e, ContourRun* run, ClsDocument_t* cl) {
  TraceSortOptions order{};
  static_assert(sizeof order <= sizeof g->orderingOptions);
  memcpy(&order, g->orderingOptions, sizeof order);
  ErrorKind rc = TraceSort(&order, &run->traces);
  Box_t partBox{};
  if (rc == ERR_OK) rc = GeomGetBox(setup->part, &partBox);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t box = partBox;
  for (int i = 0; i < 2; ++i) {
    box.min[i] += 2.0 * e;
    box.max[i] -= 2.0 * e;
  }
  double clearanceZ = 0.0, step = 0.0;
  rc = ContourPlaneAndStep(stock, setup, g, clearance, box, &clearanceZ, &step);
  if (rc == ERR_OK)
    rc = Path3AxisStepDownCreate(g, partBox.max[2], partBox.min[2], ContourToolRadius(setup), cl, &run->stepDown);
  if (rc == ERR_OK) {
    TraceListNode_t* traces = run->traces;
    run->traces = nullptr;
    rc = Path3AxisRegionLevel(traces, 0, &run->regionLevel);
  }
  if (rc == ERR_OK) rc = ContourCancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceNestNode_t* tree = run->regionLevel->regions;
  rc = TahCutPatternLines(e, g->passMode == 2 ? 1 : 0, g->cutDirection, 0.0, 0, g->passMode,
                          g->cutAngle * kContourDegree, step, step, nullptr, 0.0, 0.0, tree);
  if (rc == ERR_OK) rc = ContourCancelled(monitor);
  // The gaps between neighbouring lines are examined for walls the lines
  // run along (Path3AxisRegionTree.h).
  const double angle = g->cutAngle * kContourDegree;
  Path3AxisGapProbe_t probe{};
  probe.kind = kPath3AxisGapAcross;
  probe.across = Vec3_t{-std::sin(angle), std::cos(angle), 0.0};
  probe.spacing = step;
  int32_t outputDone = 1;
  if (rc == ERR_OK)
    rc = Path3AxisProjectRegionPassesFilled(monitor, setup, clearanceZ, clearance, tree, &probe, &outputDone,
                                            run->stepDown);
  if (rc == ERR_OK) rc = Path3AxisStepDownOutput(run->stepDown);
  if (rc == ERR_OK) rc = PathOutputAddLeadMoves(stock, setup, engage, clearanceZ, cl);
  ClsDocument_t* doc = cl;
  if (rc == ERR_OK) rc = ClsLinearizeAllArcs(kContourArcChord, &doc);
  if (rc == ERR_OK) rc = ContourCancelled(monitor);
  if (rc == ERR_OK) rc = Path3AxisFinishDocument(stock, setup, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ContourFinish(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                        const MopGlobalParams_t* g, const MopEngageRetract_t* engage,
                        const MopClearance_t* clearance, const TraceListNode_t* regions, const Ring_t* checkMeshes,
                        const TraceNestNode_t* regionNest, const Gbuff_t* heightBuffer, ContourRun* run,
                        ClsDocument_t* cl) {
  ErrorKind rc = ContourCheckStart(monitor, setup, g, engage, clearance, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double e = (g->intol + g->outol) / 2.0;
  rc = ContourRegionTraces(regions, e, kPath3AxisRegionModeDefault, run);
  if (rc == ERR_OK) rc = ContourCancelled(monitor);
  if (rc == ERR_OK && RingCount(checkMeshes) > 0) rc = ContourCheckRegions(monitor, setup, checkMeshes, run);
  if (rc == ERR_OK) rc = ContourCancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (run->traces == nullptr) {
    rc = Path3AxisParallelPasses(monitor, stock, setup, g, engage, clearance, checkMeshes, regionNest, heightBuffer,
                                 cl);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  rc = ProjSetupRefresh(setup);
  if (rc == ERR_OK) rc = ContourRegionPasses(monitor, stock, setup, g, engage, clearance, e, run, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The set-up rebuilt for the tool: the caller's pointer names the new one
// once it is built, the old one until then and after a failure.
ErrorKind ContourRebuildSetup(CProgressMonitor* monitor, const MopGlobalParams_t* g, const MTool_t* tool,
                              ProjSetup_t** setupHandle) {
  ProjSetup_t* fresh = nullptr;
  const ErrorKind rc =
      ProjSetupUpdate(monitor, PROJ_MODE_GRID, g->intol, g->outol, g->stock, tool, (*setupHandle)->part, &fresh);
  if (rc != ERR_OK) {
    ProjSetupFree(&fresh);
    return ErrorFail(rc, kSrc);
  }
  ProjSetupFree(setupHandle);
  *setupHandle = fresh;
  return ERR_OK;
}

// The region level of the caller's regions and its tree (null without).
ErrorKind ContourRegionTree(const TraceListNode_t* regions, double e, int32_t mode, ContourRun* run,
                            TraceNestNode_t** tree) {
  *tree = nullptr;
  ErrorKind rc = ContourRegionTraces(regions, e, mode, run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (run->traces == nullptr) return ERR_OK;
  TraceListNode_t* traces = run->traces;
  run->traces = nullptr;
  rc = Path3AxisRegionLevel(traces, 0, &run->regionLevel);
  if (rc == ERR_OK) rc = TraceNestOrient(run->regionLevel->regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *tree = run->regionLevel->regions;
  return ERR_OK;
}

// The passes of the flat areas by the pattern kind.
ErrorKind ContourFlatPattern(const MopGlobalParams_t* g, const ProjSetup_t* setup, double e, double step,
                             TraceNestNode_t* tree) {
  if (tree == nullptr) return ERR_OK;
  const int32_t kind = MopPatternKind(g);
  ErrorKind rc = ERR_OK;
  if (kind == kContourPatternLines) {
    double radius = 0.0;
    const double* rounding = nullptr;
    if (MopParamsGetRoundCorners(g) != 0) {
      radius = std::fmin(MopCornerRoundingRadius(g), step / 2.0);
      rounding = &radius;
    }
    rc = TahCutPatternLines(e, g->cutType == 1 ? 1 : 0, g->cutDirection, 0.0, g->lineMode, g->passMode,
                            g->cutAngle * kContourDegree, step, step, rounding, 0.0, 0.0, tree);
  } else if (kind == kContourPatternPocket) {
    const double deviation = e / 20.0;
    double radius = MopCornerRoundingRadius(g);
    rc = TahCutPatternPocketTree(g->cutDirection, 0, ContourToolRadius(setup), g->lineMode, g->passMode, step,
                                 e / 2.0, &deviation, MopParamsGetRoundCorners(g) != 0 ? &radius : nullptr, tree);
    if (rc == ERR_OK) rc = TracePocketingOrientTree(1, g->cutDirection, tree);
    if (rc == ERR_OK) rc = TracePocketingLinkTree(1, 0, step, g->cutDirection, tree);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The start both slope drivers share: the checks, the slope limit, the part's
// box on a fresh set-up, the clearance plane and the stepover.
ErrorKind ContourSlopeStart(CProgressMonitor* monitor, const Stock_t* stock, const MopGlobalParams_t* g,
                            const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                            ProjSetup_t** setupHandle, double slopeLimit, ClsDocument_t* cl, double* limit,
                            Box_t* partBox, double* clearanceZ, double* step) {
  ErrorKind rc = ContourCheckStart(monitor, setupHandle != nullptr ? *setupHandle : nullptr, g, engage, clearance, cl);
  if (rc == ERR_OK) rc = ContourSlopeLimit(slopeLimit, limit);
  if (rc == ERR_OK) rc = ProjSetupRefresh(*setupHandle);
  if (rc == ERR_OK) rc = GeomGetBox((*setupHandle)->part, partBox);
  if (rc == ERR_OK) rc = ContourPlaneAndStep(stock, *setupHandle, g, clearance, *partBox, clearanceZ, step);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ContourFlat(CProgressMonitor* monitor, const Stock_t* stock, double spacing, Sbuff_t* scanBuffer,
                      const MTool_t* tool, const MopGlobalParams_t* g, const MopEngageRetract_t* engage,
                      const MopClearance_t* clearance, const TraceListNode_t* regions, ProjSetup_t** setupHandle,
                      ContourRun* run, ClsDocument_t* cl) {
  double limit = 0.0, clearanceZ = 0.0, step = 0.0;
  Box_t partBox{};
  ErrorKind rc = ContourSlopeStart(monitor, stock, g, engage, clearance, setupHandle, g->flatSlopeLimit, cl, &limit,
                                   &partBox, &clearanceZ, &step);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double e = (g->intol + g->outol) / 2.0;
  const double a = g->cutAngle * kContourDegree;
  const Vec3_t direction{std::cos(a), std::sin(a), 0.0};
  TraceNestNode_t* tree = nullptr;
  rc = ContourRegionTree(regions, e, kPath3AxisRegionModeDefault, run, &tree);
  if (rc == ERR_OK)
    rc = TaoScanRegions(monitor, TAO_SCAN_FLAT, limit, -DBL_MAX, DBL_MAX, &direction, nullptr, *setupHandle, spacing,
                        scanBuffer, tree, &run->areas[0]);
  if (rc == ERR_OK) rc = ContourCancelled(monitor);
  if (rc == ERR_OK) {
    TraceListNode_t* areas = run->areas[0];
    run->areas[0] = nullptr;
    rc = Path3AxisRegionLevel(areas, 0, &run->areaLevel);
  }
  if (rc == ERR_OK) rc = ContourCancelled(monitor);
  if (rc == ERR_OK) rc = ContourFlatPattern(g, *setupHandle, e, step, run->areaLevel->regions);
  if (rc == ERR_OK && tool != nullptr) {
    rc = ContourRebuildSetup(monitor, g, tool, setupHandle);
    if (rc == ERR_OK) rc = ContourCancelled(monitor);
  }
  if (rc == ERR_OK) rc = RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &run->positions);
  if (rc == ERR_OK)
    rc = ProjPolylineCreate(*setupHandle, nullptr, nullptr, run->positions, PathProjectAppendPoint, &run->projector);
  if (rc == ERR_OK && run->areaLevel->regions != nullptr) {
    TposResult_t last;
    memset(&last, 0, sizeof last);
    int32_t newPass = 1;
    Vec3_t passDirection{0, 0, 0};
    rc = PathProjectRegionTreeFlat(monitor, run->areaLevel->regions, run->projector, run->positions, clearanceZ,
                                   &last, &newPass, &passDirection, cl);
  }
  if (rc == ERR_OK) rc = ContourCancelled(monitor);
  if (rc == ERR_OK) rc = Path3AxisFinishDocument(stock, *setupHandle, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The floor of Contour Hill: in the part, and so under every drop, for the
// call only. While it lies there the part's box is the floor's, the part's
// own grown by the margin in X and Y: the steep areas are searched over that
// box, so that a wall at the part's edge, whose tool positions stand beyond
// the part, is closed by the floor's flat positions around it rather than
// cut open by the edge of the search.
struct HillFloor {
  ProjSetup_t** setupHandle = nullptr;
  Mesh_t* mesh = nullptr;
  Box_t partBox{};
  double margin = 0.0;
  HillFloor() = default;
  HillFloor(const HillFloor&) = delete;
  HillFloor& operator=(const HillFloor&) = delete;
  ~HillFloor() { Remove(); }
  ErrorKind Add() {
    mesh = ProjSetupAddBoxMesh(&partBox, margin, 0.0, *setupHandle);
    if (mesh == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    Box_t& box = (*setupHandle)->part->box;
    box = partBox;
    for (int i = 0; i < 2; ++i) {
      box.min[i] -= margin;
      box.max[i] += margin;
    }
    return ERR_OK;
  }
  // The part keeps its meshes with a newer stamp and its own box; the
  // set-up is current again.
  void Remove() {
    if (mesh == nullptr) return;
    ProjSetup_t* setup = *setupHandle;
    ProjSetupRemoveMesh(&mesh, setup);
    setup->part->box = partBox;
    ProjSetupRefresh(setup);
  }
};

ErrorKind ContourHillAreas(CProgressMonitor* monitor, double limit, double bottom,
                           double top, const Vec3_t& direction, double spacing, Sbuff_t* scanBuffer,
                           const int32_t* classes, int32_t count, TraceNestNode_t* tree, ProjSetup_t* setup,
                           ContourRun* run) {
  for (int32_t k = 0; k < count; ++k) {
    ErrorKind rc = TaoScanRegions(monitor, classes[k], limit, bottom, top, &direction, nullptr, setup, spacing,
                                  scanBuffer, tree, &run->areas[k]);
    if (rc == ERR_OK) rc = ContourCancelled(monitor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind ContourHill(CProgressMonitor* monitor, const Stock_t* stock, double spacing, Sbuff_t* scanBuffer,
                      const MTool_t* tool, const MopGlobalParams_t* g, const MopEngageRetract_t* engage,
                      const MopClearance_t* clearance, const TraceListNode_t* regions, ProjSetup_t** setupHandle,
                      ContourRun* run, HillFloor* floor, ClsDocument_t* cl) {
  double limit = 0.0, clearanceZ = 0.0, step = 0.0;
  Box_t partBox{};
  ErrorKind rc = ContourSlopeStart(monitor, stock, g, engage, clearance, setupHandle, g->hillSlopeLimit, cl, &limit,
                                   &partBox, &clearanceZ, &step);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double e = (g->intol + g->outol) / 2.0;
  const double top = g->useTop != 0 ? g->top : DBL_MAX;
  const double bottom = g->useBottom != 0 ? g->bottom : -DBL_MAX;
  if (std::isnan(top) || std::isnan(bottom)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (bottom > top) return ErrorFail(ERR_BOTTOM_ABOVE_TOP, kSrc);
  const double usableSpacing = std::isfinite(spacing) && spacing > 0.0 ? spacing : 0.0;
  floor->setupHandle = setupHandle;
  floor->partBox = partBox;
  floor->margin = kContourFloorSpacings * usableSpacing + ContourToolRadius(*setupHandle);
  rc = floor->Add();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Each class is cut across its own slope: the areas facing across the cut
  // angle at right angles to it, those facing along it at the angle.
  int32_t classes[2] = {TAO_SCAN_WALL_ACROSS, TAO_SCAN_WALL_ALONG};
  int32_t count = 2;
  if (g->hillAreaChoice == kContourHillAcross) {
    count = 1;
  } else if (g->hillAreaChoice == kContourHillAlong) {
    classes[0] = TAO_SCAN_WALL_ALONG;
    count = 1;
  }
  const double a = g->cutAngle * kContourDegree;
  const Vec3_t direction{std::cos(a), std::sin(a), 0.0};
  TraceNestNode_t* tree = nullptr;
  rc = ContourRegionTree(regions, e, 0, run, &tree);
  if (rc == ERR_OK)
    rc = ContourHillAreas(monitor, limit, bottom, top, direction, spacing, scanBuffer, classes, count, tree,
                          *setupHandle, run);
  if (rc == ERR_OK && tool != nullptr) {
    floor->Remove();
    rc = ContourRebuildSetup(monitor, g, tool, setupHandle);
    if (rc == ERR_OK) rc = ContourCancelled(monitor);
    // The floor goes back under the current set-up, the new one or the old.
    const ErrorKind added = floor->Add();
    if (rc == ERR_OK) rc = added;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t k = 0; k < count; ++k) {
    TraceListNode_t* areas = run->areas[k];
    run->areas[k] = nullptr;
    rc = Path3AxisRegionLevel(areas, 0, &run->areaLevel);
    TraceNestNode_t* areaTree = rc == ERR_OK ? run->areaLevel->regions : nullptr;
    const double angle = classes[k] == TAO_SCAN_WALL_ACROSS ? a + 90.0 * kContourDegree : a;
    if (rc == ERR_OK && areaTree != nullptr)
      rc = TahCutPatternLines(e, g->passMode == 2 ? 1 : 0, g->cutDirection, 0.0, 0, g->passMode, angle, step, step,
                              nullptr, 0.0, 0.0, areaTree);
    if (rc == ERR_OK) rc = ContourCancelled(monitor);
    int32_t outputDone = 1;
    if (rc == ERR_OK && areaTree != nullptr)
      rc = Path3AxisOutputRegionTree(monitor, 0, 0.0, *setupHandle, clearanceZ, clearance, areaTree, nullptr,
                                     &outputDone, cl);
    if (rc == ERR_OK) rc = ContourCancelled(monitor);
    TahFreeLevels(&run->areaLevel);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (g->cancelCheck != 0) rc = ContourCancelled(monitor);
  if (rc == ERR_OK) rc = Path3AxisFinishDocument(stock, *setupHandle, engage, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path3AxisContourFinish(CProgressMonitor* monitor, const Stock_t* stock, const void* /*unused*/,
                                 ProjSetup_t* setup, const MopGlobalParams_t* globals,
                                 const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                                 const TraceListNode_t* regions, const Ring_t* checkMeshes,
                                 const TraceNestNode_t* regionNest, const Gbuff_t* heightBuffer, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_CONTOUR_FINISH, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  {
    ContourRun run;
    rc = ContourFinish(monitor, stock, setup, globals, engage, clearance, regions, checkMeshes, regionNest,
                       heightBuffer, &run, cl);
  }
  return Path3AxisExit(PATH3AXIS_CONTOUR_FINISH, monitor, 0, rc, cl);
}

ErrorKind Path3AxisContourFinishFlat(CProgressMonitor* monitor, const Stock_t* stock, double spacing,
                                     Sbuff_t* scanBuffer, const MTool_t* tool, const MopGlobalParams_t* globals,
                                     const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                                     const TraceListNode_t* regions, ProjSetup_t** setupHandle, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_CONTOUR_FINISH_FLAT, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  {
    ContourRun run;
    rc = ContourFlat(monitor, stock, spacing, scanBuffer, tool, globals, engage, clearance, regions, setupHandle,
                     &run, cl);
  }
  return Path3AxisExit(PATH3AXIS_CONTOUR_FINISH_FLAT, monitor, 0, rc, cl);
}

ErrorKind Path3AxisContourHill(CProgressMonitor* monitor, const Stock_t* stock, double spacing, Sbuff_t* scanBuffer,
                               const MTool_t* tool, const MopGlobalParams_t* globals,
                               const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                               const TraceListNode_t* regions, ProjSetup_t** setupHandle, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_CONTOUR_HILL, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  {
    ContourRun run;
    HillFloor floor;
    rc = ContourHill(monitor, stock, spacing, scanBuffer, tool, globals, engage, clearance, regions, setupHandle,
                     &run, &floor, cl);
  }
  return Path3AxisExit(PATH3AXIS_CONTOUR_HILL, monitor, 0, rc, cl);
}
