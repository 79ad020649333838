/*
 * Clears the flat areas of a part, over the whole part or one machining region at a time.
 * ClearFlats checks the settings, scans the part for flat levels, lowers them, drops those over
 * the stock and hands the rest to Path3AxisClearFlatLevels, which writes into the CL document that
 * is then checked and finished. The intermediate lists live in one FlatsRun, released before the
 * public driver reports its result. Path3AxisCheckStepDown stands apart: it tests a setting and is
 * not called by the driver.
 */
#include "strategies/Path3AxisClearFlats.h"

#include "base/bslist.h"
#include "regions/TAH.h"
#include "strategies/Path3Axis.h"
#include "strategies/TAHScanLevels.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "strategies/internal/ZLevelDrivers.h"
#include "surface/Geom.h"

namespace {

const char kSrc[] = "src/Path3AxisClearFlats";

// The smallest usable step-down distance or percentage.
constexpr double kMinStepDownSetting = 1e-14;
// The region mode of the machining regions' boundaries.
constexpr int32_t kClearFlatsRegionMode = 2;

// Owns the lists and levels of one run, so every early return in ClearFlats and ClearByRegion can
// leave without cleaning up. Copying is deleted because two copies would free the same lists
// twice.
struct FlatsRun {
  TraceListNode_t* regionCopy = nullptr;
  TahLevel_t* levels = nullptr;
  TahLevel_t* flatLevels = nullptr;
  TahLevel_t* regionLevel = nullptr;
  FlatsRun() = default;
  FlatsRun(const FlatsRun&) = delete;
  FlatsRun& operator=(const FlatsRun&) = delete;
  ~FlatsRun() {
    TahFreeLevels(&regionLevel);
    TahFreeLevels(&levels);
    TahFreeLevels(&flatLevels);
    TraceFreeList(&regionCopy);
  }
};

// Steps 9: every top-level region of the machining regions in turn, each
// from empty flat levels.
ErrorKind ClearByRegion(const Path3AxisFlatClearing_t& clearing, double tol, FlatsRun* run) {
  // Path3AxisRegionLevel takes these traces over, so they are not freed here; the level it builds
  // belongs to run.
  TraceListNode_t* traces = nullptr;
  ErrorKind rc = Path3AxisPrepareRegions(&run->regionCopy, tol, kClearFlatsRegionMode, &traces);
  if (rc == ERR_OK) rc = Path3AxisRegionLevel(traces, 0, &run->regionLevel);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Each pass takes the first region off the list until none is left, so three top-level regions
  // mean three calls of the engine, all with the same flat levels and CL document.
  while (run->regionLevel->regions != nullptr) {
    TraceNestNode_t* region = nullptr;
    rc = BsListPopFirstTyped(&run->regionLevel->regions, &region);
    // A null region popped without an error becomes ERR_FAILED, since ErrorFail needs a real
    // failure code to pass up.
    if (rc != ERR_OK || region == nullptr) return ErrorFail(rc == ERR_OK ? ERR_FAILED : rc, kSrc);
    rc = TraceNestOrient(region);
    if (rc == ERR_OK) rc = Path3AxisClearFlatLevels(&clearing, region);
    // Once popped, the region is out of reach of run's destructor, so it is freed before rc is
    // tested; otherwise a failed clearing would leak it.
    TraceNestFree(&region);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind ClearFlats(CProgressMonitor* monitor, const MTool_t* tool, const Stock_t* stock, double spacing,
                     ProjSetup_t* setup, Sbuff_t* scanBuffer, const MopGlobalParams_t* global,
                     MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                     const TraceListNode_t* regions, ClsDocument_t* cl, FlatsRun* run) {
  // 1.
  if (setup == nullptr || setup->tool == nullptr || setup->part == nullptr || tool == nullptr || stock == nullptr ||
      global == nullptr || engageRetract == nullptr || clearance == nullptr || cl == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Path3AxisStartMonitor(monitor);
  // 2.
  ErrorKind rc = Path3AxisCheckTolerance(PATH3AXIS_TOL_SETUP_MEAN, global, setup);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The mean of both tolerances, 0.03 for 0.02 and 0.04, serves the level scan, the stock test and
  // the region preparation alike.
  const double tol = (setup->insideTol + setup->outsideTol) / 2.0;
  // 3. The stepover only as a check of the setting, over the part's box.
  Box_t partBox{};
  rc = GeomGetBox(setup->part, &partBox);
  double step = 0.0;
  if (rc == ERR_OK) rc = Path3AxisComputeStepover(global, tool, &partBox, 1, &step);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 4.
  const CvFrame_t frame{cl->origin, cl->axes};
  // One clearance height, found in the CL document's own frame, serves both the clearing and the
  // finishing of the document.
  double clearanceZ = 0.0;
  rc = Path3AxisComputeClearanceZ(&frame, stock, setup->part, nullptr, nullptr, clearance, &clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 5. Only the flat levels are machined.
  rc = TahScanBuildZLevels(nullptr, tol, global, nullptr, setup->part, setup->tool, setup->stock, &run->levels,
                           nullptr, &run->flatLevels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (run->flatLevels == nullptr) return ErrorFail(ERR_NO_FLAT_LEVEL, kSrc);
  // 6.
  Path3AxisLowerFlatLevels(run->flatLevels);
  // The stock test sees the lowered heights. It may replace the head of the list or empty it, so
  // the pointer is tested again and copied into the clearing block only afterwards.
  Path3AxisDropFlatsOverStock(stock, tol, &run->flatLevels);
  if (run->flatLevels == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  // 7 and 8 or 9.
  const Path3AxisFlatClearing_t clearing{monitor, Path3AxisFlatsByHeightBuffer(), 0, spacing, global,
                                         engageRetract, stock, setup, scanBuffer, clearanceZ, run->flatLevels, cl,
                                         nullptr};
  if (regions == nullptr) {
    rc = Path3AxisClearFlatLevels(&clearing, nullptr);
  } else {
    // The caller's list keeps its regions, avoid regions too.
    rc = TraceListCopy(regions, &run->regionCopy);
    if (rc == ERR_OK) rc = ClearByRegion(clearing, tol, run);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 10.
  if (global->cancelCheck != 0 && ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  // 11 and 12, when the stock left anything to cut.
  rc = Path3AxisCheckMotion(cl);
  // With cancelCheck set, a cancelled run has already returned ERR_CANCELLED, even if it wrote no
  // moves.
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The caller's block is rewritten after the clearing and before Path3AxisFinishDocument receives
  // it.
  Path3AxisZLevelEngageRetract(engageRetract);
  rc = Path3AxisFinishDocument(stock, setup, engageRetract, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path3AxisClearFlats(CProgressMonitor* monitor, const MTool_t* tool, const Stock_t* stock, double spacing,
                              ProjSetup_t* setup, Sbuff_t* scanBuffer, const MopGlobalParams_t* global,
                              MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                              const TraceListNode_t* regions, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_CLEAR_FLATS, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  {
    // The inner block ends run's life, and frees its lists, before Path3AxisExit is called.
    FlatsRun run;
    rc = ClearFlats(monitor, tool, stock, spacing, setup, scanBuffer, global, engageRetract, clearance, regions, cl,
                    &run);
  }
  return Path3AxisExit(PATH3AXIS_CLEAR_FLATS, monitor, 1, rc, cl);
}

// Only the field that stepDownType selects is tested: type 1 with a distance of 0 fails whatever
// the count is. A NaN distance or percentage fails too, because its comparison is false.
ErrorKind Path3AxisCheckStepDown(const MopGlobalParams_t* global) {
  if (global == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  switch (global->stepDownType) {
    case 0:
      if (global->stepDownCount >= 1) return ERR_OK;
      break;
    case 1:
      if (global->stepDownDist >= kMinStepDownSetting) return ERR_OK;
      break;
    case 2:
      if (global->stepDownPercentDia >= kMinStepDownSetting) return ERR_OK;
      break;
    default: break;
  }
  return ErrorFail(ERR_BAD_ARG, kSrc);
}
