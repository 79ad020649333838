// Z-level roughing engines over the regions of the cut levels.
#include "strategies/Path3AxisZRough.h"

#include <cmath>

#include "base/array.h"
#include "base/bslist.h"
#include "base/progress.h"
#include "base/vec.h"
#include "operations/Mop.h"
#include "position/PathOutput.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "regions/TAHCutPattern.h"
#include "regions/TAHNest.h"
#include "regions/TAHOffset.h"
#include "regions/TRACEFacing.h"
#include "regions/TRACEPocketing.h"
#include "regions/TRACERound.h"
#include "strategies/Path3Axis.h"
#include "strategies/TAHScanRegions.h"
#include "tools/mtool.h"
#include "trace/traceListTransform.h"

namespace {

const char kSrc[] = "src/Path3AxisZRough";

// The mean tolerance the engines work to at the least.
constexpr double kMinTolerance = 1e-6;
// A tool copy grown by less than this has no allowance to shift by.
constexpr double kMinAllowance = 1e-6;
// Initial size and growth of the lead-in builder's position and point arrays.
constexpr int kPositionChunk = 500;
constexpr int kPointChunk = 10;
// Pocket entry kinds that put ramps in front of the passes; 7 makes the line
// ramps zig-zag.
constexpr int32_t kEntryRamp = 2;
constexpr int32_t kEntryZigzag = 7;
constexpr int32_t kEntryHelix = 8;
// The lead-in kind of straight lead-ins.
constexpr int32_t kLeadInStraight = 6;
// Pattern words of the height-buffer and scan-buffer engines.
constexpr int32_t kPatternLines = 0;
constexpr int32_t kPatternOffset = 1;
constexpr int32_t kPatternFacing = 2;
// Boundary mode of the link rounding: the region's boundary split into its
// wall runs.
constexpr int32_t kRoundAlongWalls = 1;

// The values every region of one call is cut with.
struct RoughValues {
  double tol = 0.0;
  double toolRadius = 0.0;  // r': the cutting radius less the copy's allowance
  double step = 0.0;
  double cornerRadius = 0.0;
  const double* corner = nullptr;  // &cornerRadius with round corners on
  int32_t rampKind = 0;
  int32_t linkFlag = 0;
  int32_t pattern = 0;
};

// The lead-in builder's context and arrays, freed on every way out.
struct LeadInWork {
  Array_t* positions = nullptr;
  Array_t* points = nullptr;
  ProjContext_t* context = nullptr;
  LeadInWork() = default;
  LeadInWork(const LeadInWork&) = delete;
  LeadInWork& operator=(const LeadInWork&) = delete;
  ~LeadInWork() {
    ProjContextFree(&context);
    ArrayFree(points);
    ArrayFree(positions);
  }
  ErrorKind Create(ProjSetup_t* setup) {
    ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kPositionChunk, kPositionChunk, &positions);
    if (rc == ERR_OK) rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kPointChunk, kPointChunk, &points);
    if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
};

// Arguments every engine refuses before anything is built.
ErrorKind CheckArguments(const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                         const Stock_t* stock, const ProjSetup_t* setup, const TahLevel_t* levels,
                         const ClsDocument_t* cl) {
  if (global == nullptr || engageRetract == nullptr || stock == nullptr || setup == nullptr ||
      setup->tool == nullptr || levels == nullptr || cl == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t pattern = MopPatternKind(global);
  if (pattern < 0 || pattern > kPath3AxisRoughPatternLast) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(global->spacingFactor) || global->spacingFactor < 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(engageRetract->rampAngle)) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

ErrorKind ComputeValues(const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                        const Stock_t* stock, const ProjSetup_t* setup, RoughValues* v) {
  v->tol = (setup->insideTol + setup->outsideTol) / 2.0;
  if (!(v->tol >= kMinTolerance)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  const MTool_t* tool = setup->tool;
  const ErrorKind rc = Path3AxisComputeStepover(global, tool, &stock->box, 1, &v->step);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  v->toolRadius = (tool->taperAngle > 0.0 ? tool->topRadius : tool->radius) - tool->allowance;
  v->cornerRadius = std::fmin(MopCornerRoundingRadius(global), v->step / 2.0);
  v->corner = MopParamsGetRoundCorners(global) != 0 ? &v->cornerRadius : nullptr;
  const int32_t entry = engageRetract->pocketEntryType;
  v->rampKind = entry == kEntryRamp || entry == kEntryZigzag || entry == kEntryHelix ? entry : 0;
  v->linkFlag = engageRetract->linkChoice == 0 && global->cutDirection == 1 ? 1 : 0;
  v->pattern = MopPatternKind(global);
  return ERR_OK;
}

constexpr double Radians(double degrees) { return degrees * M_PI / 180.0; }

// The passes of one region (outer boundary with its holes as children) by
// the pattern word, with its ramps and lead-ins, into the node's groups.
ErrorKind RegionPasses(CProgressMonitor* monitor, const RoughValues& v, const MopGlobalParams_t* global,
                       const MopEngageRetract_t* er, const MTool_t* tool, double clearanceZ, LeadInWork* work,
                       TraceNestNode_t* node) {
  const double halfTol = v.tol / 2.0;
  const double rampAngle = Radians(er->rampAngle);
  ErrorKind rc = ERR_OK;
  switch (v.pattern) {
    case kPatternLines:
      rc = TahCutPatternLinesRegion(v.tol, global->lineMode, global->cutDirection, global->passMode,
                                    Radians(global->cutAngle), v.step, v.step, v.corner, 0.0, 0.0, node);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
      if (v.rampKind != 0) {
        rc = TahCutPatternRampEntries(v.tol, clearanceZ, v.rampKind == kEntryZigzag ? 1 : 0, er->rampValue168,
                                      rampAngle, er->rampHeight, node);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      break;
    case kPatternOffset:
      rc = TracePocketingOffsetRegion(global->cutDirection, global->lineMode, v.toolRadius, 1,
                                      global->passMode, v.step, halfTol, nullptr, v.corner, node, node->children,
                                      &node->innerNest);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
      rc = TracePocketingOrientRegion(global->cutDirection, node, nullptr);
      if (rc == ERR_OK) rc = TracePocketingLinkRegion(v.linkFlag, 0, v.step, global->cutDirection, node);
      if (rc == ERR_OK && v.rampKind != 0)
        rc = TahOffsetRampEntries(v.tol, global->passMode, clearanceZ, v.step / 2.0, v.rampKind, er->rampValue168,
                                  rampAngle, er->rampHeight, er->rampValue184, node);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      break;
    case kPatternFacing:
      rc = TraceFacingRegion(const_cast<MTool_t*>(tool), v.linkFlag, global->cutDirection, 0, v.toolRadius,
                             global->passMode, v.step, halfTol, nullptr, v.corner, node, node->children);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
      if (v.rampKind != 0) {
        rc = TraceFacingRampEntries(v.tol, global->passMode, clearanceZ, v.step / 2.0, v.rampKind, er->rampValue168,
                                    rampAngle, er->rampHeight, er->rampValue184, node);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      break;
    default:
      // Radial, offset spiral and wave front belong to the patterned engine.
      return ERR_OK;
  }
  if (er->leadInKind == kLeadInStraight) {
    rc = ArrayClear(work->positions);
    if (rc == ERR_OK) rc = TahCutPatternLeadIns(work->context, work->positions, er->leadInLength, work->points, node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  }
  if (MopRoundPassTrees(global) != 0 && v.pattern != kPatternLines) {
    rc = TraceRoundRegionTree(monitor, kRoundAlongWalls, v.step, node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// One level's regions nested, split into outer boundaries with their direct
// holes, and cut and written one region at a time. The level's region tree
// is empty again on every way out; its traces stay.
ErrorKind RoughLevel(CProgressMonitor* monitor, const RoughValues& v, const MopGlobalParams_t* global,
                     const MopEngageRetract_t* er, const MTool_t* tool, double clearanceZ, LeadInWork* work,
                     TahLevel_t* level, ClsDocument_t* cl) {
  ErrorKind rc = TahNestWrapLevel(level);
  if (rc == ERR_OK) rc = TraceNestBuild(&level->regions);
  if (rc == ERR_OK) rc = TraceNestSplitLevels(&level->regions);
  while (rc == ERR_OK && level->regions != nullptr) {
    TraceNestNode_t* node = nullptr;
    rc = BsListPopFirstTyped(&level->regions, &node);
    if (rc != ERR_OK || node == nullptr) break;
    if (ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
    if (rc == ERR_OK) rc = RegionPasses(monitor, v, global, er, tool, clearanceZ, work, node);
    if (rc == ERR_OK && node->traceLists != nullptr)
      rc = PathOutputTraceCutcom(kPath3AxisZLevelMarker, 0, clearanceZ, node->traceLists, nullptr, cl);
    TraceNestFree(&node);
  }
  TraceNestFree(&level->regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

bool AllLevelsEmpty(const TahLevel_t* levels) {
  const TahLevel_t* level = levels;
  do {
    if (level->traces != nullptr) return false;
    level = TahLevelNext(level);
  } while (level != levels);
  return true;
}

// Steps after the regions are built, common to the height-buffer and
// scan-buffer engines: every level from the top down.
ErrorKind RoughLevels(CProgressMonitor* monitor, const RoughValues& v, const MopGlobalParams_t* global,
                      const MopEngageRetract_t* er, ProjSetup_t* setup, double clearanceZ, TahLevel_t* levels,
                      ClsDocument_t* cl) {
  if (AllLevelsEmpty(levels)) return ERR_OK;
  LeadInWork work;
  ErrorKind rc = work.Create(setup);
  TahLevel_t* level = levels;
  while (rc == ERR_OK) {
    rc = RoughLevel(monitor, v, global, er, setup->tool, clearanceZ, &work, level, cl);
    level = TahLevelNext(level);
    if (level == levels) break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The common ending: an abort of the progress pump fails the run, a failed
// run leaves an empty CL document, and the pump goes back to idle.
ErrorKind FinishRun(ErrorKind rc, ClsDocument_t* cl) {
  if (ProgressPollAbort() != 0) rc = ERR_CANCELLED;
  if (rc != ERR_OK) ClsClear(cl);
  ProgressReset();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path3AxisRoughLevelsFromHeightBuffer(CProgressMonitor* monitor, TraceNestNode_t* containment,
                                               double cellSize, const MopGlobalParams_t* global,
                                               const MopEngageRetract_t* engageRetract, const Stock_t* stock,
                                               ProjSetup_t* setup, double clearanceZ, TahLevel_t* levels,
                                               ClsDocument_t* cl) {
  ErrorKind rc = CheckArguments(global, engageRetract, stock, setup, levels, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RoughValues v;
  rc = ComputeValues(global, engageRetract, stock, setup, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TahScanRegionsFromHeightBuffer(monitor, containment, cellSize, global, engageRetract, setup, &clearanceZ,
                                      levels);
  if (rc == ERR_OK) rc = RoughLevels(monitor, v, global, engageRetract, setup, clearanceZ, levels, cl);
  return FinishRun(rc, cl);
}

ErrorKind Path3AxisRoughLevelsFromScanBuffer(CProgressMonitor* monitor, TraceNestNode_t* containment,
                                             int32_t shiftByAllowance, double maxSpacing,
                                             const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                                             const Stock_t* stock, ProjSetup_t* setup, Sbuff_t* sbuff,
                                             double clearanceZ, TahLevel_t* levels, ClsDocument_t* cl) {
  ErrorKind rc = CheckArguments(global, engageRetract, stock, setup, levels, cl);
  if (rc == ERR_OK && sbuff == nullptr) rc = ERR_BAD_ARG;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RoughValues v;
  rc = ComputeValues(global, engageRetract, stock, setup, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TahScanRegionsFromScanBuffer(monitor, &global->passMode, maxSpacing, global->spacingFactor, setup, sbuff,
                                    containment, levels);
  const double allowance = setup->tool->allowance;
  if (rc == ERR_OK && shiftByAllowance != 0 && allowance > kMinAllowance) {
    const Vec3_t down{0.0, 0.0, -allowance};
    TahLevel_t* level = levels;
    do {
      if (level->traces != nullptr) TraceListTranslate(level->traces, &down);
      level = TahLevelNext(level);
    } while (level != levels);
  }
  if (rc == ERR_OK) rc = RoughLevels(monitor, v, global, engageRetract, setup, clearanceZ, levels, cl);
  return FinishRun(rc, cl);
}
