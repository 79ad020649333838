#include "strategies/Path3AxisHorizontalRoughing.h"

#include <algorithm>
#include <cmath>

#include "base/UStr.h"
#include "base/bslist.h"
#include "regions/RegionNodes.h"
#include "cls/ClsQuery.h"
#include "base/box.h"
#include "regions/TAH.h"
#include "regions/TAHNest.h"
#include "regions/TRACEStartPt.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisZRough.h"
#include "strategies/TAHScanLevels.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "strategies/internal/ZLevelDrivers.h"

namespace {

const char kSrc[] = "src/Path3AxisHorizontalRoughing";

constexpr Path3AxisZLevelEngines_t kLinkedEngines{&Path3AxisRoughLevelsFromHeightBuffer,
                                                  &Path3AxisRoughLevelsFromScanBuffer,
                                                  &Path3AxisRoughLevelsPatterned};
Path3AxisZLevelEngines_t gEngines = kLinkedEngines;

// What one call owns; everything is freed on the way out.
struct HroughRun {
  TraceListNode_t* regionCopy = nullptr;
  TraceListNode_t* startPoints = nullptr;
  TahLevel_t* levels = nullptr;
  TahLevel_t* flatLevels = nullptr;
  TahLevel_t* regionLevel = nullptr;
  TraceNestNode_t* doneRegions = nullptr;
  HroughRun() = default;
  HroughRun(const HroughRun&) = delete;
  HroughRun& operator=(const HroughRun&) = delete;
  ~HroughRun() {
    // The done regions borrow their boundaries from the region level.
    TraceNestFree(&doneRegions);
    TahFreeLevels(&regionLevel);
    TahFreeLevels(&levels);
    TahFreeLevels(&flatLevels);
    TraceFreeList(&startPoints);
    TraceFreeList(&regionCopy);
  }
};

// Steps 3 and 8: the machining regions copied, their start points split
// off, the rest made a region tree; an empty copy is no regions.
ErrorKind CopyRegions(const TraceListNode_t* regions, HroughRun* run) {
  if (regions == nullptr) return ERR_OK;
  ErrorKind rc = TraceListCopy(regions, &run->regionCopy);
  if (rc == ERR_OK) rc = TraceStartPtSplitFlagged(&run->regionCopy, &run->startPoints);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind BuildRegionTree(double tol, HroughRun* run) {
  TraceListNode_t* traces = nullptr;
  ErrorKind rc = Path3AxisPrepareRegions(&run->regionCopy, tol, 0, &traces);
  if (rc == ERR_OK) rc = Path3AxisRegionLevel(traces, 1, &run->regionLevel);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

struct HroughArgs {
  CProgressMonitor* monitor;
  int32_t shiftLevels;
  double maxSpacing;
  const MopGlobalParams_t* global;
  const MopEngageRetract_t* engageRetract;
  const Stock_t* stock;
  ProjSetup_t* partSetup;
  Sbuff_t* partSbuff;
  ProjSetup_t* stockSetup;
  Sbuff_t* stockSbuff;
  ClsDocument_t* cl;
};

// Step 9: the regular levels roughed region by region (or once without a
// region tree); each region goes to the done list for the flat levels.
ErrorKind RoughRegularLevels(const HroughArgs& a, double clearanceZ, HroughRun* run) {
  const Path3AxisPatternedEngine engine = Path3AxisZLevelEngines().patterned;
  if (engine == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  auto rough = [&](TraceNestNode_t* containment) {
    return engine(a.monitor, containment, a.shiftLevels, a.maxSpacing, a.global, a.engageRetract, a.stock,
                  a.stockSetup, a.stockSbuff, a.partSetup, a.partSbuff, clearanceZ, run->startPoints, run->levels,
                  a.cl);
  };
  if (run->regionLevel == nullptr) {
    const ErrorKind rc = rough(nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  while (run->regionLevel->regions != nullptr) {
    TraceNestNode_t* region = nullptr;
    ErrorKind rc = BsListPopFirstTyped(&run->regionLevel->regions, &region);
    if (rc != ERR_OK || region == nullptr) return ErrorFail(rc == ERR_OK ? ERR_FAILED : rc, kSrc);
    BsListAppendTyped(region, &run->doneRegions);
    rc = rough(region);
    if (rc == ERR_OK) rc = TahFreeLevelContents(run->levels);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Step 10: the flat levels under each done region in turn, or once without
// containment when no region was roughed.
ErrorKind ClearFlats(const HroughArgs& a, double clearanceZ, HroughRun* run) {
  const int32_t byHeightBuffer = Path3AxisFlatsByHeightBuffer();
  if (run->flatLevels == nullptr) return ERR_OK;
  Path3AxisLowerFlatLevels(run->flatLevels);
  // The scan-buffer engine keeps the regions at their level (no shift by
  // the allowance): a flat level already lies the allowance over its area,
  // where the set-up's grown tool stands, and regions lowered by the
  // allowance again would be cut into it.
  // Without regions the regular levels still hold theirs (each region's
  // are freed after it): they bound the flat levels'.
  const TahLevel_t* regular = run->doneRegions == nullptr ? run->levels : nullptr;
  const Path3AxisFlatClearing_t clearing{a.monitor,   byHeightBuffer,   0,         a.maxSpacing,
                                         a.global,    a.engageRetract,  a.stock,   a.partSetup,
                                         a.partSbuff, clearanceZ,       run->flatLevels, a.cl, regular};
  if (run->doneRegions == nullptr) {
    const ErrorKind rc = Path3AxisClearFlatLevels(&clearing, nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  while (run->doneRegions != nullptr) {
    TraceNestNode_t* region = nullptr;
    ErrorKind rc = BsListPopFirstTyped(&run->doneRegions, &region);
    if (rc != ERR_OK || region == nullptr) return ErrorFail(rc == ERR_OK ? ERR_FAILED : rc, kSrc);
    rc = TraceNestOrient(region);
    if (rc == ERR_OK) rc = Path3AxisClearFlatLevels(&clearing, region);
    TraceNestFree(&region);
    if (rc == ERR_OK && run->levels != nullptr) rc = TahFreeLevelContents(run->levels);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Steps 2 to 13 after the pointer checks.
ErrorKind Rough(const HroughArgs& a, const MTool_t* tool, const MopClearance_t* clearance,
                MopEngageRetract_t* engageRetract, const TraceListNode_t* regions, HroughRun* run) {
  const MopGlobalParams_t* g = a.global;
  ProjSetup_t* partSetup = a.partSetup;
  ProjSetup_t* stockSetup = a.stockSetup;
  // 2. The part set-up's tolerances when there is one, else the operation's.
  if (partSetup != nullptr && partSetup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double tol = partSetup != nullptr ? (partSetup->insideTol + partSetup->outsideTol) / 2.0
                                          : (g->intol + g->outol) / 2.0;
  Path3AxisStartMonitor(a.monitor);
  if (!(tol >= 1e-6)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  // 3.
  ErrorKind rc = CopyRegions(regions, run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (run->regionCopy == nullptr) {
    if (partSetup == nullptr || a.partSbuff == nullptr) return ErrorFail(ERR_NO_PART_SETUP, kSrc);
  }
  // Both set-ups are read to build the levels, with or without regions.
  if (partSetup == nullptr || partSetup->tool == nullptr || partSetup->part == nullptr || stockSetup == nullptr ||
      stockSetup->part == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // 4. The stepover only as a check of the setting.
  double step = 0.0;
  rc = Path3AxisComputeStepover(g, tool, &a.stock->box, 1, &step);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 5.
  const CvFrame_t frame{a.cl->origin, a.cl->axes};
  double clearanceZ = 0.0;
  rc = Path3AxisComputeClearanceZ(&frame, a.stock, partSetup->part, nullptr, nullptr, clearance, &clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 6.
  rc = TahScanBuildZLevels(nullptr, tol, g, stockSetup->part, partSetup->part, partSetup->tool, partSetup->stock,
                           &run->levels, nullptr, &run->flatLevels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisDropFlatsOverStock(a.stock, tol, &run->flatLevels);
  if (run->levels == nullptr && run->flatLevels == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  // 7 to 9 only with regular levels.
  if (run->levels != nullptr) {
    if (a.shiftLevels != 0) {
      rc = TahScanShiftLevels(tol, run->levels);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    clearanceZ = std::max(clearanceZ, run->levels->z);
    if (run->regionCopy != nullptr) {
      rc = BuildRegionTree(tol, run);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    rc = RoughRegularLevels(a, clearanceZ, run);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // 10.
  rc = ClearFlats(a, clearanceZ, run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 11.
  if (g->cancelCheck != 0 && ProgressMonitorCancelled(a.monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  // 12 and 13, when the stock left anything to cut.
  rc = Path3AxisCheckMotion(a.cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisZLevelEngageRetract(engageRetract);
  rc = Path3AxisFinishDocument(a.stock, partSetup, engageRetract, clearance, clearanceZ, a.cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// ---- What the Z-level drivers share ------------------------------------------------

const Path3AxisZLevelEngines_t& Path3AxisZLevelEngines() { return gEngines; }
Path3AxisZLevelEngines_t* Path3AxisZLevelEnginesForTests() { return &gEngines; }
void Path3AxisZLevelEnginesResetForTests() { gEngines = kLinkedEngines; }

int32_t Path3AxisFlatsByHeightBuffer() {
  const char16_t* value = UStrGetEnv(kPath3AxisClearFlatsSwitch);
  return value != nullptr && value[0] == u'1' ? 1 : 0;
}

void Path3AxisLowerFlatLevels(TahLevel_t* flatLevels) {
  TahLevel_t* level = flatLevels;
  if (level == nullptr) return;
  do {
    level->z -= kPath3AxisFlatLevelDrop;
    level = TahLevelNext(level);
  } while (level != flatLevels);
}

void Path3AxisDropFlatsOverStock(const Stock_t* stock, double tol, TahLevel_t** flatLevels) {
  if (stock == nullptr || BoxIsSet(&stock->box) == 0 || *flatLevels == nullptr) return;
  const double top = stock->box.max[2] - tol;
  for (TahLevel_t* level : RegionCircleNodes(*flatLevels)) {
    if (level->z < top) continue;
    BsListRemoveTyped(level, flatLevels);
    TahFreeLevels(&level);
  }
}

ErrorKind Path3AxisCheckMotion(const ClsDocument_t* cl) {
  if (ClsCountMoves(cl) == 0) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  return ERR_OK;
}

ErrorKind Path3AxisRegionLevel(TraceListNode_t* traces, int32_t splitRegions, TahLevel_t** out) {
  *out = TahLevelCreate(0.0);
  if (*out == nullptr) {
    TraceFreeList(&traces);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  TahLevel_t* level = *out;
  level->traces = traces;
  ErrorKind rc = TahNestWrapLevel(level);
  if (rc == ERR_OK) rc = TraceNestBuild(&level->regions);
  if (rc == ERR_OK && splitRegions != 0) rc = TraceNestOrient(level->regions);
  if (rc == ERR_OK && splitRegions != 0) rc = TraceNestSplitLevels(&level->regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path3AxisClearFlatLevels(const Path3AxisFlatClearing_t* run, TraceNestNode_t* containment) {
  const Path3AxisZLevelEngines_t& engines = Path3AxisZLevelEngines();
  // The engines take what a level holds as its regions; the flat-area
  // boundaries the level maker leaves there lie at the area's height, under
  // the level, and are not regions.
  ErrorKind rc = TahFreeLevelContents(run->flatLevels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = run->byHeightBuffer != 0
                     ? engines.heightBuffer(run->monitor, containment, run->spacing, run->global, run->engageRetract,
                                            run->stock, run->setup, run->clearanceZ, run->regularLevels,
                                            run->flatLevels, run->cl)
                     : engines.scanBuffer(run->monitor, containment, run->shiftByAllowance, run->spacing, run->global,
                                          run->engageRetract, run->stock, run->setup, run->sbuff, run->clearanceZ,
                                          run->regularLevels, run->flatLevels, run->cl);
  // The next region starts from empty flat levels, whatever this one left.
  const ErrorKind freed = TahFreeLevelContents(run->flatLevels);
  if (rc == ERR_OK) rc = freed;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void Path3AxisZLevelEngageRetract(MopEngageRetract_t* e) {
  const double engage = std::max(e->levelLiftHeight, e->pocketEntryValue152);
  const double retract = std::max(e->levelLiftHeight, e->pocketDepartHeight);
  e->engageType = 0;
  e->engageLiftFlag = 1;
  e->engageDistance = engage;
  e->engageLiftHeight = engage;
  e->retractType = 0;
  e->retractLiftFlag = 1;
  e->retractDistance = retract;
  e->retractLiftHeight = retract;
}

// ---- The driver ----------------------------------------------------------------------

ErrorKind Path3AxisHorizontalRoughing(CProgressMonitor* monitor, int32_t shiftLevels, const MTool_t* tool,
                                      const Stock_t* stock, double maxSpacing, ProjSetup_t* partSetup,
                                      Sbuff_t* partSbuff, ProjSetup_t* stockSetup, Sbuff_t* stockSbuff,
                                      const MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                                      const MopClearance_t* clearance, const TraceListNode_t* regions,
                                      ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_HORIZONTAL_ROUGHING, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  if (stockSbuff == nullptr || tool == nullptr) {
    // Refused without a trace, as the frame's callers expect.
    rc = ERR_BAD_ARG;
  } else if (stock == nullptr || global == nullptr || engageRetract == nullptr || clearance == nullptr ||
             cl == nullptr) {
    rc = ErrorFail(ERR_BAD_ARG, kSrc);
  } else {
    HroughRun run;
    const HroughArgs a{monitor,   shiftLevels, maxSpacing, global,     engageRetract, stock,
                       partSetup, partSbuff,   stockSetup, stockSbuff, cl};
    rc = Rough(a, tool, clearance, engageRetract, regions, &run);
  }
  return Path3AxisExit(PATH3AXIS_HORIZONTAL_ROUGHING, monitor, 1, rc, cl);
}
