#include "strategies/Path3AxisHorizontalFinish.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/array.h"
#include "base/box.h"
#include "base/tol.h"
#include "base/bslist.h"
#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "regions/TAH.h"
#include "strategies/Path3Axis.h"
#include "strategies/TAHScanFinish.h"
#include "strategies/TAHScanLevels.h"
#include "strategies/TAOScan.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "strategies/internal/ZLevelDrivers.h"
#include "strategies/internal/ZLevelWork.h"
#include "surface/Geom.h"
#include "tools/mtoolShape.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/Path3AxisHorizontalFinish";

constexpr Path3AxisFinishBuilders_t kLinkedBuilders{&TahScanFinishLevelsFromHeightBuffer,
                                                    &TahScanBuildFinishContours};
Path3AxisFinishBuilders_t gHfinishBuilders = kLinkedBuilders;

// The height arrays' capacity and growth.
constexpr int kHfinishHeightBlock = 25;
// Flat areas are found within this.
constexpr double kHfinishFlatTol = 1e-6;
// The slope limit of Horizontal Finish Hill is held to this range, degrees.
constexpr double kHfinishMinSlope = 1.0;
constexpr double kHfinishMaxSlope = 89.0;
constexpr double kHfinishDegree = 0.017453292519943295;
// The engage and retract types while the document is finished: no engage or
// retract moves, the contours carry their leads.
constexpr int32_t kHfinishNoLeadType = -1;

// What one call makes; freed on every path.
struct HfinishRun {
  Array_t* flatHeights = nullptr;
  Array_t* levelHeights = nullptr;
  TahLevel_t* levels = nullptr;
  TraceListNode_t* regionCopy = nullptr;
  TahLevel_t* regionLevel = nullptr;
  TraceListNode_t* slopes = nullptr;
  TahLevel_t* slopeLevel = nullptr;
  HfinishRun() = default;
  HfinishRun(const HfinishRun&) = delete;
  HfinishRun& operator=(const HfinishRun&) = delete;
  ~HfinishRun() {
    TahFreeLevels(&slopeLevel);
    TraceFreeList(&slopes);
    TahFreeLevels(&regionLevel);
    TraceFreeList(&regionCopy);
    TahFreeLevels(&levels);
    if (levelHeights != nullptr) ArrayFree(levelHeights);
    if (flatHeights != nullptr) ArrayFree(flatHeights);
  }
};

// The engage and retract types set for the output and given back whatever
// the result, once changed.
struct HfinishLeadTypes {
  MopEngageRetract_t* block = nullptr;
  int32_t engageType = 0;
  int32_t retractType = 0;
  HfinishLeadTypes() = default;
  HfinishLeadTypes(const HfinishLeadTypes&) = delete;
  HfinishLeadTypes& operator=(const HfinishLeadTypes&) = delete;
  void Set(MopEngageRetract_t* e) {
    block = e;
    engageType = e->engageType;
    retractType = e->retractType;
    e->engageType = kHfinishNoLeadType;
    e->retractType = kHfinishNoLeadType;
  }
  ~HfinishLeadTypes() {
    if (block == nullptr) return;
    block->engageType = engageType;
    block->retractType = retractType;
  }
};

// The largest cutting radius of the set-up's tool copy less the allowance
// it was grown by.
double HfinishCuttingRadius(const ProjSetup_t* setup) {
  return MToolMaxRadius(0.0, setup->tool) - setup->tool->allowance;
}

ErrorKind HfinishCancelled(CProgressMonitor* monitor) {
  return ProgressMonitorCancelled(monitor) != 0 ? ErrorFail(ERR_CANCELLED, kSrc) : ERR_OK;
}

// Every height of the array a level record, appended to the ring in order.
ErrorKind HfinishLevelsOf(const Array_t* heights, TahLevel_t** levels) {
  for (int i = 0; i < ArrayCount(heights); ++i) {
    TahLevel_t* level = TahLevelCreate(*static_cast<const double*>(ArrayAt(heights, i)));
    if (level == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    BsListAppendTyped(level, levels);
  }
  return ERR_OK;
}

// The level count of the step-down setting over the depth (step 6).
ErrorKind HfinishLevelCount(const MopGlobalParams_t* g, double depth, double cuttingRadius, double* n) {
  switch (g->stepDownType) {
    case TVTAX_STEPDOWNNUM: *n = g->stepDownCount; break;
    case TVTAX_STEPDOWNDIST:
      if (!(g->stepDownDist > kTolZero)) return ErrorFail(ERR_BAD_ARG, kSrc);
      *n = depth / g->stepDownDist;
      break;
    case TVTAX_STEPDOWNPERCENTDIA: {
      const double dist = g->stepDownPercentDia * 2.0 * cuttingRadius / 100.0;
      if (!(dist > kTolZero)) return ErrorFail(ERR_BAD_ARG, kSrc);
      *n = depth / dist;
      break;
    }
    default: return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Bounded as the level maker bounds it, before any array grows.
  if (!std::isfinite(*n) || *n > kHfinishMaxLevels || *n < -kTolZero) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (std::fabs(*n) <= kTolZero && g->flatLevels == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// Steps 6 to 8: the level records from the top down, and the value handed
// on as the step. nothing: only flat levels were asked for and the part has
// no flat area.
ErrorKind HfinishLevels(CProgressMonitor* monitor, const MopGlobalParams_t* g, const ProjSetup_t* setup, double top,
                        double bottom, double r, double tol, double clearanceZ, HfinishRun* run, double* step,
                        bool* nothing) {
  *nothing = false;
  double n = 0.0;
  ErrorKind rc = HfinishLevelCount(g, top - bottom, r, &n);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(double), kHfinishHeightBlock, kHfinishHeightBlock, &run->flatHeights);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(double), kHfinishHeightBlock, kHfinishHeightBlock, &run->levelHeights);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (g->flatLevels != 0) {
    rc = TahFlatLevels(kHfinishFlatTol, setup->part, top, setup->tool->allowance, run->flatHeights, nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (std::fabs(n) <= kTolZero) {
    // 7. Only the flat levels, within the range: the floor laid under the
    // part for the run is flat too, and a level on it finishes nothing.
    for (int i = 0; i < ArrayCount(run->flatHeights); ++i) {
      const double z = *static_cast<const double*>(ArrayAt(run->flatHeights, i));
      if (z < bottom - tol) continue;
      rc = ArrayAdd(&z, run->levelHeights);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (ArrayCount(run->levelHeights) == 0) {
      *nothing = true;
      return ERR_OK;
    }
    *step = clearanceZ;
  } else {
    // 8.
    *step = (top - bottom) / n;
    if (g->flatLevels != 0) {
      rc = HfinishCancelled(monitor);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    rc = TahEvenLevels(top, bottom, *step, run->flatHeights, run->levelHeights);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = HfinishLevelsOf(run->levelHeights, &run->levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The machining regions as boundary traces (mode 2; -79 when the avoid
// regions leave none) in a level record, nested; splitRegions as
// Path3AxisRegionLevel takes it.
ErrorKind HfinishRegionLevel(const TraceListNode_t* regions, double tol, int32_t splitRegions, HfinishRun* run) {
  TraceListNode_t* traces = nullptr;
  ErrorKind rc = TraceListCopy(regions, &run->regionCopy);
  if (rc == ERR_OK) rc = Path3AxisPrepareRegions(&run->regionCopy, tol, kPath3AxisRegionModeDefault, &traces);
  if (rc == ERR_OK) rc = Path3AxisRegionLevel(traces, splitRegions, &run->regionLevel);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// One run of a finishing-contour builder within a containment (null: none).
struct HfinishBuilder {
  CProgressMonitor* monitor;
  int32_t useHeightBuffer;
  const MopGlobalParams_t* global;
  const MopEngageRetract_t* engageRetract;
  double clearanceZ;
  double step;
  ProjSetup_t* setup;
  double maxSpacing;
  Sbuff_t* sbuff;
  TahLevel_t* levels;
  ClsDocument_t* cl;
  ErrorKind Run(TraceNestNode_t* containment) const {
    const ErrorKind rc =
        useHeightBuffer != 0
            ? gHfinishBuilders.heightBuffer(monitor, nullptr, global, engageRetract, clearanceZ, step, setup,
                                                  maxSpacing, containment, levels, cl)
            : gHfinishBuilders.scanBuffer(monitor, nullptr, global, engageRetract, clearanceZ, step, setup,
                                         maxSpacing, sbuff, containment, levels, cl);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // The builder within one region taken off its ring (a ring of one with
  // its holes), the levels emptied for the next region; the node freed.
  ErrorKind RunTaken(TraceNestNode_t* region) const {
    ErrorKind rc = TraceNestOrient(region);
    if (rc == ERR_OK) rc = Run(region);
    const ErrorKind freed = TahFreeLevelContents(levels);
    if (rc == ERR_OK) rc = freed;
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
};

// The builder per top-level region of the ring, and with alsoChildren then
// per child of each (the child with its own children as holes). The ring is
// consumed: the nodes borrow their boundaries from the level's traces.
ErrorKind HfinishEachRegion(const HfinishBuilder& builder, int32_t alsoChildren, TraceNestNode_t** ring) {
  while (*ring != nullptr) {
    TraceNestNode_t* region = nullptr;
    ErrorKind rc = BsListPopFirstTyped(ring, &region);
    if (rc != ERR_OK || region == nullptr) return ErrorFail(rc == ERR_OK ? ERR_FAILED : rc, kSrc);
    // The region with its holes, then each hole a region of its own.
    rc = builder.RunTaken(region);
    TraceNestNode_t* children = region->children;
    region->children = nullptr;
    while (rc == ERR_OK && alsoChildren != 0 && children != nullptr) {
      TraceNestNode_t* child = nullptr;
      rc = BsListPopFirstTyped(&children, &child);
      if (rc == ERR_OK && child == nullptr) rc = ERR_FAILED;
      if (rc == ERR_OK) rc = builder.RunTaken(child);
      TraceNestFree(&child);
    }
    TraceNestFree(&children);
    TraceNestFree(&region);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Steps 12 and 13: a cancel first (when the parameters ask for the check),
// then the document finished with the lead types off.
ErrorKind HfinishOutput(CProgressMonitor* monitor, const MopGlobalParams_t* g, const Stock_t* stock,
                        ProjSetup_t* setup, MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                        double clearanceZ, ClsDocument_t* cl) {
  if (g->cancelCheck != 0) {
    const ErrorKind crc = HfinishCancelled(monitor);
    if (crc != ERR_OK) return ErrorFail(crc, kSrc);
  }
  HfinishLeadTypes types;
  types.Set(engageRetract);
  const ErrorKind rc = Path3AxisFinishDocument(stock, setup, engageRetract, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

struct HfinishArgs {
  CProgressMonitor* monitor;
  const Stock_t* stock;
  int32_t useHeightBuffer;
  ProjSetup_t* setup;
  double maxSpacing;
  Sbuff_t* sbuff;
  const MopGlobalParams_t* global;
  MopEngageRetract_t* engageRetract;
  const MopClearance_t* clearance;
  const TraceListNode_t* regions;
  ClsDocument_t* cl;
};

// Horizontal Finish, steps 2 to 13 after the pointer checks.
ErrorKind HorizontalFinish(const HfinishArgs& a, HfinishRun* run) {
  const MopGlobalParams_t* g = a.global;
  ProjSetup_t* setup = a.setup;
  // 2.
  const double r = HfinishCuttingRadius(setup);
  ErrorKind rc = Path3AxisCheckTolerance(PATH3AXIS_TOL_SETUP_MEAN, g, setup);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double tol = zlevelwork::MeanTol(setup);
  Path3AxisStartMonitor(a.monitor);
  // 3.
  Box_t partBox{};
  rc = GeomGetBox(setup->part, &partBox);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double top = g->useTop != 0 ? g->top : partBox.max[2];
  const double bottom = g->useBottom != 0 ? g->bottom : partBox.min[2];
  if (!std::isfinite(top) || !std::isfinite(bottom)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (bottom > top) return ErrorFail(ERR_BOTTOM_ABOVE_TOP, kSrc);
  // 4. The floor under the part for the run, taken out on every exit.
  zlevelwork::BoxMeshGuard floor;
  floor.setup = setup;
  const double margin = 2.0 * tol + 2.0 * r;
  floor.mesh = ProjSetupAddBoxMesh(&partBox, margin, margin, setup);
  if (floor.mesh == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // 5.
  const CvFrame_t frame{a.cl->origin, a.cl->axes};
  double clearanceZ = 0.0;
  rc = Path3AxisComputeClearanceZ(&frame, a.stock, setup->part, nullptr, nullptr, a.clearance, &clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 6 to 8.
  double step = 0.0;
  bool nothing = false;
  rc = HfinishLevels(a.monitor, g, setup, top, bottom, r, tol, clearanceZ, run, &step, &nothing);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (nothing) return ERR_OK;
  // 9.
  if (MopClearFlatsSwitch(g) != 0) {
    rc = Path3AxisComputeStepover(g, setup->tool, &partBox, 0, &step);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // 10.
  clearanceZ = std::max(clearanceZ, run->levels->z);
  // 11.
  const HfinishBuilder builder{a.monitor, a.useHeightBuffer, g,     a.engageRetract, clearanceZ, step,
                               setup,     a.maxSpacing,      a.sbuff, run->levels,    a.cl};
  if (a.regions == nullptr) {
    rc = builder.Run(nullptr);
  } else {
    rc = HfinishRegionLevel(a.regions, tol, 0, run);
    if (rc == ERR_OK) rc = HfinishEachRegion(builder, 1, &run->regionLevel->regions);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 12 and 13.
  rc = HfinishOutput(a.monitor, g, a.stock, setup, a.engageRetract, a.clearance, clearanceZ, a.cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

struct HillArgs {
  CProgressMonitor* monitor;
  const Stock_t* stock;
  ProjSetup_t** setupRef;
  double maxSpacing;
  Sbuff_t* sbuff;
  const MTool_t* finishTool;
  MopGlobalParams_t* global;
  MopEngageRetract_t* engageRetract;
  const MopClearance_t* clearance;
  const TraceListNode_t* regions;
  ClsDocument_t* cl;
};

// Step 5: the set-up built again for the finishing tool. The caller's
// handle names the new set-up, or is null when the build fails: the old
// set-up is gone by then.
ErrorKind HillRebuildSetup(CProgressMonitor* monitor, const MopGlobalParams_t* g, const MTool_t* tool,
                           ProjSetup_t** setupRef) {
  Geom_t* part = (*setupRef)->part;
  ProjSetupFree(setupRef);
  *setupRef = nullptr;
  const ErrorKind rc = ProjSetupUpdate(monitor, PROJ_MODE_GRID, g->intol, g->outol, g->stock, tool, part, setupRef);
  if (rc != ERR_OK) {
    ProjSetupFree(setupRef);
    *setupRef = nullptr;
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Horizontal Finish Hill, steps 1 to 7 after the pointer checks.
ErrorKind HorizontalFinishHill(const HillArgs& a, HfinishRun* run) {
  MopGlobalParams_t* g = a.global;
  ProjSetup_t* setup = *a.setupRef;
  // 1.
  ErrorKind rc = Path3AxisCheckTolerance(PATH3AXIS_TOL_SETUP_MEAN, g, setup);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double tol = zlevelwork::MeanTol(setup);
  // 2.
  g->orderingSwitch = 1;
  const double angle = g->cutAngle * kHfinishDegree;
  const Vec3_t direction{std::cos(angle), std::sin(angle), 0.0};
  if (std::isnan(g->hillSlopeLimit)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double limit = std::clamp(g->hillSlopeLimit, kHfinishMinSlope, kHfinishMaxSlope) * kHfinishDegree;
  Path3AxisStartMonitor(a.monitor);
  // 3.
  const CvFrame_t frame{a.cl->origin, a.cl->axes};
  double clearanceZ = 0.0;
  rc = Path3AxisComputeClearanceZ(&frame, a.stock, setup->part, nullptr, nullptr, a.clearance, &clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double step = 0.0;
  rc = TahScanBuildZLevels(nullptr, tol, g, nullptr, setup->part, setup->tool, 0.0, &run->levels, &step, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (run->levels == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  clearanceZ = std::max(clearanceZ, run->levels->z);
  // 4.
  TraceNestNode_t* tree = nullptr;
  if (a.regions != nullptr) {
    rc = HfinishRegionLevel(a.regions, tol, 0, run);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    tree = run->regionLevel->regions;
  }
  rc = TaoScanRegions(a.monitor, TAO_SCAN_HILL, limit, -DBL_MAX, DBL_MAX, &direction, nullptr, setup, a.maxSpacing,
                      a.sbuff, tree, &run->slopes);
  if (rc == ERR_OK) rc = HfinishCancelled(a.monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TahFreeLevels(&run->regionLevel);
  // 5.
  if (a.finishTool != nullptr) {
    rc = HillRebuildSetup(a.monitor, g, a.finishTool, a.setupRef);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    setup = *a.setupRef;
  }
  // 6. The hill area is the part's box less the flat areas: its regions are
  // the outer boundaries with their holes at every depth (split), and a
  // hole is a flat area, never machined here.
  const HfinishBuilder builder{a.monitor,    0,       g,           a.engageRetract, clearanceZ, step,
                               setup,        a.maxSpacing, a.sbuff, run->levels,     a.cl};
  if (run->slopes == nullptr) {
    rc = builder.Run(nullptr);
  } else {
    TraceListNode_t* slopes = run->slopes;
    run->slopes = nullptr;
    rc = Path3AxisRegionLevel(slopes, 1, &run->slopeLevel);
    if (rc == ERR_OK) rc = HfinishEachRegion(builder, 0, &run->slopeLevel->regions);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 7.
  rc = HfinishOutput(a.monitor, g, a.stock, setup, a.engageRetract, a.clearance, clearanceZ, a.cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

Path3AxisFinishBuilders_t* Path3AxisFinishBuildersForTests() { return &gHfinishBuilders; }
void Path3AxisFinishBuildersResetForTests() { gHfinishBuilders = kLinkedBuilders; }

ErrorKind Path3AxisHorizontalFinish(CProgressMonitor* monitor, const Stock_t* stock, int32_t useHeightBuffer,
                                    ProjSetup_t* setup, double maxSpacing, Sbuff_t* sbuff,
                                    const MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                                    const MopClearance_t* clearance, const TraceListNode_t* regions,
                                    ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_HORIZONTAL_FINISH, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  if (setup == nullptr || sbuff == nullptr || setup->tool == nullptr) {
    // Refused without a trace, as the frame's callers expect.
    rc = ERR_BAD_ARG;
  } else if (global == nullptr || engageRetract == nullptr || clearance == nullptr || cl == nullptr) {
    rc = ErrorFail(ERR_BAD_ARG, kSrc);
  } else {
    HfinishRun run;
    const HfinishArgs a{monitor, stock,         useHeightBuffer, setup,   maxSpacing, sbuff,
                        global,  engageRetract, clearance,       regions, cl};
    rc = HorizontalFinish(a, &run);
  }
  return Path3AxisExit(PATH3AXIS_HORIZONTAL_FINISH, monitor, 1, rc, cl);
}

ErrorKind Path3AxisHorizontalFinishHill(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t** setupRef,
                                        double maxSpacing, Sbuff_t* sbuff, const MTool_t* finishTool,
                                        MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                                        const MopClearance_t* clearance, const TraceListNode_t* regions,
                                        ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_HORIZONTAL_FINISH_HILL, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  if (setupRef == nullptr || *setupRef == nullptr || sbuff == nullptr || (*setupRef)->tool == nullptr) {
    rc = ERR_BAD_ARG;
  } else if (global == nullptr || engageRetract == nullptr || clearance == nullptr || cl == nullptr) {
    rc = ErrorFail(ERR_BAD_ARG, kSrc);
  } else {
    HfinishRun run;
    const HillArgs a{monitor, stock,         setupRef,  maxSpacing, sbuff, finishTool,
                     global,  engageRetract, clearance, regions,    cl};
    rc = HorizontalFinishHill(a, &run);
  }
  return Path3AxisExit(PATH3AXIS_HORIZONTAL_FINISH_HILL, monitor, 1, rc, cl);
}
