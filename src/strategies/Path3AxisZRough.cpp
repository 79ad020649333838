// Z-level roughing engines over the regions of the cut levels.
#include "strategies/Path3AxisZRough.h"

#include <cmath>
#include <utility>
#include <vector>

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
#include "regions/RegionNodes.h"
#include "regions/TRACEUncut.h"
#include "regions/TRACEUncutEntry.h"
#include "regions/TRACEUncutRest.h"
#include "strategies/Path2AxisPocket.h"
#include "strategies/Path3Axis.h"
#include "strategies/TAHScanCorners.h"
#include "strategies/TAHSortLevels.h"
#include "strategies/TARadial.h"
#include "strategies/TASprial.h"
#include "strategies/TAWaveFront.h"
#include "strategies/TRACEPocketCornerCleanup.h"
#include "strategies/TRACEPocketSpiral.h"
#include "strategies/TAHScanRegions.h"
#include "tools/mtool.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/tracePredicates.h"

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

ErrorKind CheckCancel(CProgressMonitor* monitor) {
  if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  return ERR_OK;
}

// Parallel lines over the region (lines and spacing as given, both spacings
// the same), then the cancel query.
ErrorKind LinePasses(CProgressMonitor* monitor, double tol, int32_t lineMode, int32_t cutDirection, int32_t passMode,
                     double angleDegrees, double spacing, const double* corner, TraceNestNode_t* node) {
  const ErrorKind rc = TahCutPatternLinesRegion(tol, lineMode, cutDirection, passMode, Radians(angleDegrees), spacing,
                                                spacing, corner, 0.0, 0.0, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return CheckCancel(monitor);
}

ErrorKind LineRamps(const RoughValues& v, const MopEngageRetract_t* er, double clearanceZ, TraceNestNode_t* node) {
  if (v.rampKind == 0) return ERR_OK;
  const ErrorKind rc = TahCutPatternRampEntries(v.tol, clearanceZ, v.rampKind == kEntryZigzag ? 1 : 0,
                                                er->rampValue168, Radians(er->rampAngle), er->rampHeight, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Ramps in front of pocket loops (offset pocketing, offset spirals, wave
// fronts) or of facing passes.
ErrorKind OffsetRamps(const RoughValues& v, const MopEngageRetract_t* er, int32_t passMode, double rampOffset,
                      double clearanceZ, bool facing, TraceNestNode_t* node) {
  if (v.rampKind == 0) return ERR_OK;
  const double angle = Radians(er->rampAngle);
  const ErrorKind rc =
      facing ? TraceFacingRampEntries(v.tol, passMode, clearanceZ, rampOffset, v.rampKind, er->rampValue168, angle,
                                      er->rampHeight, er->rampValue184, node)
             : TahOffsetRampEntries(v.tol, passMode, clearanceZ, rampOffset, v.rampKind, er->rampValue168, angle,
                                    er->rampHeight, er->rampValue184, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Facing passes of the region with its islands, then the cancel query.
ErrorKind FacingPasses(CProgressMonitor* monitor, const RoughValues& v, int32_t cutDirection, int32_t passMode,
                       double spacing, const double* corner, const MTool_t* tool, TraceNestNode_t* node) {
  const ErrorKind rc = TraceFacingRegion(const_cast<MTool_t*>(tool), v.linkFlag, cutDirection, 0, v.toolRadius,
                                         passMode, spacing, v.tol / 2.0, nullptr, corner, node, node->children);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return CheckCancel(monitor);
}

// Straight lead-ins for lead-in kind 6, then the cancel query.
ErrorKind LeadIns(CProgressMonitor* monitor, const MopEngageRetract_t* er, LeadInWork* work, TraceNestNode_t* node) {
  if (er->leadInKind != kLeadInStraight) return ERR_OK;
  ErrorKind rc = ArrayClear(work->positions);
  if (rc == ERR_OK) rc = TahCutPatternLeadIns(work->context, work->positions, er->leadInLength, work->points, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return CheckCancel(monitor);
}

ErrorKind RoundLinks(CProgressMonitor* monitor, const RoughValues& v, const MopGlobalParams_t* global,
                     TraceNestNode_t* node) {
  if (MopRoundPassTrees(global) == 0 || v.pattern == kPatternLines) return ERR_OK;
  const ErrorKind rc = TraceRoundRegionTree(monitor, kRoundAlongWalls, v.step, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Offset pocketing of the region with its islands, linked: the loops, and
// with the line and pocket mode the leftover passes hung on them (the
// material between a loop and the loops inside it, and inside the innermost
// loop) spliced into their loops, which the linking takes; a merge that
// finds no way in leaves that leftover uncut, as facing does.
ErrorKind OffsetPasses(CProgressMonitor* monitor, const RoughValues& v, int32_t cutDirection, int32_t lineMode,
                       int32_t passMode, TraceNestNode_t* node) {
  ErrorKind rc = TracePocketingOffsetRegion(cutDirection, lineMode, v.toolRadius, 1, passMode, v.step, v.tol / 2.0,
                                            nullptr, v.corner, node, node->children, &node->innerNest);
  if (rc == ERR_OK && lineMode != 0) (void)TraceUncutMergeTreeLeftovers(v.toolRadius, v.step, node->innerNest);
  if (rc == ERR_OK) rc = CheckCancel(monitor);
  if (rc == ERR_OK) rc = TracePocketingOrientRegion(cutDirection, node, nullptr);
  if (rc == ERR_OK) rc = TracePocketingLinkRegion(v.linkFlag, 0, v.step, cutDirection, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The passes of one region (outer boundary with its holes as children) by
// the pattern word of the height-buffer and scan-buffer engines, with its
// ramps and lead-ins, into the node's groups.
ErrorKind RegionPasses(CProgressMonitor* monitor, const RoughValues& v, const MopGlobalParams_t* global,
                       const MopEngageRetract_t* er, const MTool_t* tool, double clearanceZ, LeadInWork* work,
                       TraceNestNode_t* node) {
  ErrorKind rc = ERR_OK;
  switch (v.pattern) {
    case kPatternLines:
      rc = LinePasses(monitor, v.tol, global->lineMode, global->cutDirection, global->passMode, global->cutAngle,
                      v.step, v.corner, node);
      if (rc == ERR_OK) rc = LineRamps(v, er, clearanceZ, node);
      break;
    case kPatternOffset:
      rc = OffsetPasses(monitor, v, global->cutDirection, global->lineMode, global->passMode, node);
      if (rc == ERR_OK) rc = OffsetRamps(v, er, global->passMode, v.step / 2.0, clearanceZ, false, node);
      break;
    case kPatternFacing:
      rc = FacingPasses(monitor, v, global->cutDirection, global->passMode, v.step, v.corner, tool, node);
      if (rc == ERR_OK) rc = OffsetRamps(v, er, global->passMode, v.step / 2.0, clearanceZ, true, node);
      break;
    default:
      // Radial, offset spiral and wave front belong to the patterned engine.
      return ERR_OK;
  }
  if (rc == ERR_OK) rc = LeadIns(monitor, er, work, node);
  if (rc == ERR_OK) rc = RoundLinks(monitor, v, global, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

struct PatternedRun;
ErrorKind RestPasses(const PatternedRun& r, double radius, bool bareIsRest, const Stock_t* stock,
                     TraceNestNode_t* node);
ErrorKind LevelRestPasses(CProgressMonitor* monitor, const RoughValues& v, const MopGlobalParams_t* global,
                          const MopEngageRetract_t* er, const MTool_t* tool, double clearanceZ, LeadInWork* work,
                          const Stock_t* stock, TraceNestNode_t* node);

// One level's regions nested, split into outer boundaries with their direct
// holes, and cut and written one region at a time, each with the passes
// that clear what its pattern leaves at the level (the middle of offset
// loops without their leftovers, the bands lines leave along walls), so
// that a flat is cleared whole. The level's region tree is empty again on
// every way out; its traces stay.
ErrorKind RoughLevel(CProgressMonitor* monitor, const RoughValues& v, const MopGlobalParams_t* global,
                     const MopEngageRetract_t* er, const MTool_t* tool, double clearanceZ, LeadInWork* work,
                     const Stock_t* stock, TahLevel_t* level, ClsDocument_t* cl) {
  ErrorKind rc = TahNestWrapLevel(level);
  if (rc == ERR_OK) rc = TraceNestBuild(&level->regions);
  if (rc == ERR_OK) rc = TraceNestSplitLevels(&level->regions);
  while (rc == ERR_OK && level->regions != nullptr) {
    TraceNestNode_t* node = nullptr;
    rc = BsListPopFirstTyped(&level->regions, &node);
    if (rc != ERR_OK || node == nullptr) break;
    if (ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
    if (rc == ERR_OK) rc = RegionPasses(monitor, v, global, er, tool, clearanceZ, work, node);
    if (rc == ERR_OK) rc = LevelRestPasses(monitor, v, global, er, tool, clearanceZ, work, stock, node);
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
                      const MopEngageRetract_t* er, const Stock_t* stock, ProjSetup_t* setup, double clearanceZ,
                      TahLevel_t* levels, ClsDocument_t* cl) {
  if (AllLevelsEmpty(levels)) return ERR_OK;
  LeadInWork work;
  ErrorKind rc = work.Create(setup);
  TahLevel_t* level = levels;
  while (rc == ERR_OK) {
    rc = RoughLevel(monitor, v, global, er, setup->tool, clearanceZ, &work, stock, level, cl);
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

// ---- The patterned engine --------------------------------------------------------

// Pattern words of the patterned engine beyond lines and offsets.
constexpr int32_t kPatternSpiral = 2;
constexpr int32_t kPatternRadial = 3;
constexpr int32_t kPatternOffsetSpiral = 4;
constexpr int32_t kPatternWaveFront = 5;
// Pass mode 2 links radial rays zig-zag; other modes cut them one way.
constexpr int32_t kPassModeZigzag = 2;
// Corner clean-up kinds: arc pieces, corner points.
constexpr int32_t kCornerCleanupArcs = 1;
constexpr int32_t kCornerCleanupCorners = 2;
// Edge kind of the vertices a flat area's outline carries.
constexpr int32_t kFlatEdgeKind = TRACE_VF_KIND2;
// Flat step types: a distance, a percentage of the cutting diameter.
constexpr int32_t kFlatStepDistance = 1;
constexpr int32_t kFlatStepPercent = 2;
// Flat patterns: lines, and the two words that mean facing.
constexpr int32_t kFlatLines = 0;
constexpr int32_t kFlatFacing = 1;
constexpr int32_t kFlatFacingToo = 2;
// The ordering array grows by this many entries per level.
constexpr int kOrderEntriesPerLevel = 3;
// An ordering entry carrying this marker is passed over.
constexpr int32_t kOrderSkip = -1;

// The user's start points: the region's first pass begins at the first one
// inside the region, linked to it inside the region.
ErrorKind StartPoints(int32_t passMode, const TraceListNode_t* startPoints, TraceNestNode_t* node) {
  if (startPoints == nullptr) return ERR_OK;
  const ErrorKind rc = Path2AxisPocketRegionStart(passMode, startPoints, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The islands' own children (regions inside islands, which have ordering
// entries of their own) set aside while a pattern that walks into them runs,
// so that each region is patterned once, by its own entry.
class IslandChildrenAside {
 public:
  explicit IslandChildrenAside(TraceNestNode_t* node) {
    if (node->children == nullptr) return;
    TraceNestNode_t* island = node->children;
    do {
      aside_.push_back({island, island->children});
      island->children = nullptr;
      island = TraceNestNext(island);
    } while (island != node->children);
  }
  ~IslandChildrenAside() {
    for (const auto& [island, children] : aside_) island->children = children;
  }
  IslandChildrenAside(const IslandChildrenAside&) = delete;
  IslandChildrenAside& operator=(const IslandChildrenAside&) = delete;

 private:
  std::vector<std::pair<TraceNestNode_t*, TraceNestNode_t*>> aside_;
};

// The height of the region boundary's start point.
ErrorKind StartHeight(const TraceNestNode_t* node, double* z) {
  Vec3_t point{}, tangent{};
  const ErrorKind rc = TraceEndTangent(0, node->boundary, &point, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *z = point.z;
  return ERR_OK;
}

// The call's fixed inputs of the patterned engine's region loop.
struct PatternedRun {
  CProgressMonitor* monitor;
  const RoughValues* v;
  const MopGlobalParams_t* global;
  const MopEngageRetract_t* er;
  const MTool_t* tool;
  double clearanceZ;
  TraceListNode_t* startPoints;
  LeadInWork* work;
};

// The flat stepover R: type 1 the distance, type 2 the percentage of the
// cutting diameter. Another type, or a setting the stepover rules refuse,
// is reported as ERR_STEPOVER and the main stepover is used instead.
double FlatStepover(const PatternedRun& r, const MopFlatRegionParams_t& flat, const Stock_t* stock) {
  if (flat.stepType != kFlatStepDistance && flat.stepType != kFlatStepPercent) {
    ErrorTrace(ERR_STEPOVER, kSrc, __LINE__);
    return r.v->step;
  }
  MopGlobalParams_t stepSet = *r.global;
  stepSet.stepType = flat.stepType;
  stepSet.stepDist = flat.stepDistance;
  stepSet.stepPercentDia = MopFlatStepPercent(r.global);
  double step = 0.0;
  if (Path3AxisComputeStepover(&stepSet, r.tool, &stock->box, 1, &step) != ERR_OK) return r.v->step;
  return step;
}

// A flat area among the roughing regions, cut by the flat-region set.
ErrorKind FlatRegionPasses(const PatternedRun& r, const Stock_t* stock, TraceNestNode_t* node) {
  const RoughValues& v = *r.v;
  const MopFlatRegionParams_t flat = MopFlatRegionParams(r.global);
  const double step = FlatStepover(r, flat, stock);
  const double cornerRadius = std::fmin(MopCornerRoundingRadius(r.global), step / 2.0);
  const double* corner = MopParamsGetRoundCorners(r.global) != 0 ? &cornerRadius : nullptr;
  ErrorKind rc = ERR_OK;
  bool facing = false;
  switch (flat.pattern) {
    case kFlatFacing:
    case kFlatFacingToo:
      facing = true;
      rc = FacingPasses(r.monitor, v, r.global->cutDirection, flat.passMode, step, corner, r.tool, node);
      break;
    case kFlatLines:
      rc = LinePasses(r.monitor, v.tol, flat.lineMode, flat.cutDirection, flat.passMode, flat.angle, step, corner,
                      node);
      break;
    default:
      return ERR_OK;
  }
  if (rc == ERR_OK) rc = StartPoints(flat.passMode, r.startPoints, node);
  if (rc == ERR_OK)
    rc = facing ? OffsetRamps(v, r.er, flat.passMode, step / 2.0, r.clearanceZ, true, node)
                : LineRamps(v, r.er, r.clearanceZ, node);
  if (rc == ERR_OK) rc = LeadIns(r.monitor, r.er, r.work, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The region's offset loops (its pass tree), oriented.
ErrorKind OffsetLoops(const PatternedRun& r, int32_t outsideIn, int32_t leftover, int32_t firstChild,
                      TraceNestNode_t* node) {
  const RoughValues& v = *r.v;
  const MopGlobalParams_t* g = r.global;
  ErrorKind rc = TracePocketingOffsetRegion(outsideIn, leftover, v.toolRadius, g->lineMode, g->passMode, v.step,
                                            v.tol / 2.0, nullptr, v.corner, node, node->children, &node->innerNest);
  if (rc == ERR_OK) rc = CheckCancel(r.monitor);
  if (rc == ERR_OK) rc = TracePocketingOrientRegion(firstChild, node, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Offset loops with their corners cleaned, linked into passes.
ErrorKind OffsetPocketPasses(const PatternedRun& r, TraceNestNode_t* node) {
  const RoughValues& v = *r.v;
  const MopGlobalParams_t* g = r.global;
  ErrorKind rc = OffsetLoops(r, g->cutDirection, 0, g->cutDirection, node);
  if (rc == ERR_OK && g->cornerCleanupKind == kCornerCleanupArcs)
    rc = TracePocketCornerCleanupRegion(v.tol, r.tool->radius, v.step, node);
  if (rc == ERR_OK && g->cornerCleanupKind == kCornerCleanupCorners)
    rc = TracePocketCornerCleanupPasses(v.tol, r.tool->radius, v.step, node);
  // The island pieces of this region (not of the regions inside its
  // islands, which are cleaned by their own entries).
  if (rc == ERR_OK) rc = TracePocketCornerSpliceSpurs(&node->traceList, node->children);
  if (rc == ERR_OK) rc = TracePocketingLinkRegion(v.linkFlag, 0, v.step, g->cutDirection, node);
  if (rc == ERR_OK) rc = StartPoints(g->passMode, r.startPoints, node);
  if (rc == ERR_OK) rc = OffsetRamps(v, r.er, g->passMode, v.step / 2.0, r.clearanceZ, false, node);
  if (rc == ERR_OK) rc = LeadIns(r.monitor, r.er, r.work, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Offset loops joined into one spiral run; the line and pocket mode asks
// for the leftover passes too.
ErrorKind OffsetSpiralPasses(const PatternedRun& r, TraceNestNode_t* node) {
  const RoughValues& v = *r.v;
  const MopGlobalParams_t* g = r.global;
  ErrorKind rc = OffsetLoops(r, 1, g->lineMode, 1, node);
  if (rc == ERR_OK) rc = TracePocketSpiralTree(g->cutDirection, MopRadialSpiralWord(g), v.tol, v.step, node);
  if (rc == ERR_OK) rc = StartPoints(g->passMode, r.startPoints, node);
  if (rc == ERR_OK) rc = OffsetRamps(v, r.er, g->passMode, v.step / 2.0, r.clearanceZ, false, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A spiral or radial pattern about a centre computed per region, at the
// height of the region's boundary.
ErrorKind CentredPasses(const PatternedRun& r, TraceNestNode_t* node) {
  const RoughValues& v = *r.v;
  const MopGlobalParams_t* g = r.global;
  double z = 0.0;
  ErrorKind rc = StartHeight(node, &z);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t centre = g->patternCentre;
  const IslandChildrenAside aside(node);
  if (v.pattern == kPatternSpiral)
    rc = TaSprialPatternRegion(v.tol, z, 0.0, &centre, 0, g->cutDirection, g->passMode, g->lineMode, nullptr, v.step,
                               node);
  else
    rc = TaRadialPatternRegion(z, 0.0, &centre, 0, g->passMode != kPassModeZigzag ? 1 : 0,
                               g->cutDirection == 0 ? 1 : 0, g->passMode, g->lineMode, nullptr, &v.step, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Wave fronts grown along the region's medial axis, entered from the first
// start point inside it; the helix radius of entry kind 8 sizes the opening.
ErrorKind WaveFrontPasses(const PatternedRun& r, TraceNestNode_t* node) {
  const RoughValues& v = *r.v;
  const MopGlobalParams_t* g = r.global;
  double z = 0.0;
  ErrorKind rc = StartHeight(node, &z);
  const double* entryRadius = v.rampKind == kEntryHelix ? &r.er->rampValue184 : nullptr;
  if (rc == ERR_OK)
    rc = TaWaveFrontPocketRegion(v.tol, z, g->passMode, g->lineMode, v.step, entryRadius, r.startPoints, node,
                                 node->children, &node->traceLists, r.monitor);
  if (rc == ERR_OK) rc = OffsetRamps(v, r.er, g->passMode, v.step / 2.0, r.clearanceZ, false, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The passes of one ordered region: the flat-region set for a flat area
// when the switch is on, else the roughing pattern.
ErrorKind PatternedRegionPasses(const PatternedRun& r, const Stock_t* stock, TraceNestNode_t* node) {
  ErrorKind rc = ERR_OK;
  if (r.global->flatRegionSwitch != 0 && TraceAnyVertexFlag(node->boundary, kFlatEdgeKind) != 0) {
    rc = FlatRegionPasses(r, stock, node);
  } else {
    switch (r.v->pattern) {
      case kPatternLines: {
        const MopGlobalParams_t* g = r.global;
        rc = LinePasses(r.monitor, r.v->tol, g->lineMode, g->cutDirection, g->passMode, g->cutAngle, r.v->step,
                        r.v->corner, node);
        if (rc == ERR_OK) rc = StartPoints(g->passMode, r.startPoints, node);
        if (rc == ERR_OK) rc = LineRamps(*r.v, r.er, r.clearanceZ, node);
        if (rc == ERR_OK) rc = LeadIns(r.monitor, r.er, r.work, node);
        break;
      }
      case kPatternOffset: rc = OffsetPocketPasses(r, node); break;
      case kPatternSpiral:
      case kPatternRadial: rc = CentredPasses(r, node); break;
      case kPatternOffsetSpiral: rc = OffsetSpiralPasses(r, node); break;
      case kPatternWaveFront: rc = WaveFrontPasses(r, node); break;
      default: break;
    }
    if (rc == ERR_OK) rc = CheckCancel(r.monitor);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Passes of these kinds cut at their region's level; ramps, approaches and
// leads do not, or not all the way down.
bool CutsAtLevel(int32_t code) {
  return code == PATH_SEG_CUT || code == PATH_SEG_TRANSITION || code == PATH_SEG_TRANSITION_REGION ||
         code == PATH_SEG_CUT_RAMPED || code == PATH_SEG_TAB_CUT || code == PATH_SEG_LEFTOVER;
}

// Copies of the region's passes that cut at its level; null when none.
ErrorKind LevelCuts(const TraceNestNode_t* node, TraceListNode_t** out) {
  const TraceListListNode_t* group = node->traceLists;
  if (group == nullptr) return ERR_OK;
  do {
    const TraceListNode_t* pass = group->traces;
    if (pass != nullptr) {
      do {
        if (pass->trace != nullptr && pass->trace->nodes != nullptr && CutsAtLevel(pass->segmentCode)) {
          Trace_t* copy = nullptr;
          ErrorKind rc = TraceCopy(pass->trace, &copy);
          if (rc == ERR_OK) rc = TraceListAppend(copy, out);
          if (rc != ERR_OK) {
            RingDestroy(&copy);
            return ErrorFail(rc, kSrc);
          }
        }
        pass = TraceListNext(pass);
      } while (pass != group->traces);
    }
    group = static_cast<const TraceListListNode_t*>(group->next);
  } while (group != node->traceLists);
  return ERR_OK;
}

// The passes of one rest region: offset pocketing with the leftovers merged
// (a rest region is cleared whole whatever the line and pocket mode), the
// leftovers measured with the radius the rest was measured with, the
// operation's ramps; into the region's groups.
ErrorKind RestRegionPasses(const PatternedRun& r, double radius, TraceNestNode_t* rest) {
  const MopGlobalParams_t* g = r.global;
  RoughValues reach = *r.v;
  reach.toolRadius = radius;
  ErrorKind rc = OffsetPasses(r.monitor, reach, g->cutDirection, 1, g->passMode, rest);
  if (rc == ERR_OK) rc = OffsetRamps(*r.v, r.er, g->passMode, r.v->step / 2.0, r.clearanceZ, false, rest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Whether the region's passes may leave material the tool reaches at the
// level: spirals and rays (their far corners, the spaces behind islands),
// offset spirals, facing (slivers where loops from two walls meet), lines
// without their boundary pass (the bands along walls that run with them),
// offset loops without their leftover passes, and wave fronts (the
// opening round their start, where the first front begins off the middle).
// Lines with the boundary pass and offset loops with their leftovers clear
// the region by their making and are not asked again.
bool MayLeaveRest(const PatternedRun& r, const TraceNestNode_t* node) {
  const MopGlobalParams_t* g = r.global;
  if (g->flatRegionSwitch != 0 && TraceAnyVertexFlag(node->boundary, kFlatEdgeKind) != 0) {
    const MopFlatRegionParams_t flat = MopFlatRegionParams(g);
    return flat.pattern != kFlatLines || flat.lineMode == 0;
  }
  switch (r.v->pattern) {
    case kPatternLines:
    case kPatternOffset: return g->lineMode == 0;
    default: return true;
  }
}

// Whether the region is cut by a pattern the engine makes passes by: the
// flat-region set's lines and facing, and every roughing pattern of the
// patterned engine.
bool KnownPattern(const PatternedRun& r, const TraceNestNode_t* node) {
  const MopGlobalParams_t* g = r.global;
  if (g->flatRegionSwitch == 0 || TraceAnyVertexFlag(node->boundary, kFlatEdgeKind) == 0) return true;
  const int32_t pattern = MopFlatRegionParams(g).pattern;
  return pattern == kFlatLines || pattern == kFlatFacing || pattern == kFlatFacingToo;
}

// What the region's passes leave at its level, cleared by passes of its
// own appended to the region's groups: every pattern then clears its whole
// region, and no material the tool can reach stands over the level to be
// taken by a deeper one. The material is measured with the radius within
// which a pass cuts it (the tool's, or a flat's floor radius). The sliver
// the stepover leaves between the discs of neighbouring pass ends at a wall
// is not measured: the wall passes (WallPasses) take it. A region its
// pattern left without a pass, whatever the pattern, is all rest when
// bareIsRest is set: a region that fits between two lines, or in the wave
// fronts' opening (the hole of a ring below its top), else stays uncut at
// every level. Without it such a region stays as it is.
ErrorKind RestPasses(const PatternedRun& r, double radius, bool bareIsRest, const Stock_t* stock,
                     TraceNestNode_t* node) {
  TraceListOwner cuts;
  ErrorKind rc = LevelCuts(node, &cuts.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (cuts.list == nullptr ? !bareIsRest : !MayLeaveRest(r, node)) return ERR_OK;
  const RoughValues& v = *r.v;
  const double half = std::fmin(v.step / 2.0, radius);
  const double fin = radius - std::sqrt(radius * radius - half * half);
  if (!(radius > fin + v.tol)) return ERR_OK;
  double z = 0.0;
  rc = StartHeight(node, &z);
  // Geometry the offset engines or the pocketing refuse (ERR_BAD_ARG, traced
  // where it was found) leaves that rest as it is: the region's own passes
  // stand.
  TraceListListNode_t* rests = nullptr;
  if (rc == ERR_OK)
    rc = TraceUncutPassRestRegions(radius, fin, z, nullptr, &stock->box, node, cuts.list, &rests);
  if (rc == ERR_BAD_ARG) rc = ERR_OK;
  TraceListListNode_t* group = rests;
  while (rc == ERR_OK && group != nullptr) {
    TraceNestNode_t* nest = nullptr;
    rc = TraceNestFromList(group->traces, &nest);
    if (rc == ERR_OK) rc = TraceNestBuild(&nest);
    if (rc == ERR_OK) rc = TraceNestSplitLevels(&nest);
    for (TraceNestNode_t* rest : RegionCircleNodes(rc == ERR_OK ? nest : nullptr)) {
      rc = RestRegionPasses(r, radius, rest);
      // Passes of a refused rest stay with its node, freed with the nest.
      if (rc == ERR_OK && rest->traceLists != nullptr) {
        BsListAppendListTyped(rest->traceLists, &node->traceLists);
        rest->traceLists = nullptr;
      }
      if (rc == ERR_BAD_ARG) rc = ERR_OK;
      if (rc != ERR_OK) break;
    }
    TraceNestFree(&nest);
    group = static_cast<TraceListListNode_t*>(group->next);
    if (group == rests) break;
  }
  TraceListListFree(&rests);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return CheckCancel(r.monitor);
}

// The radius within which the tool cuts the floor under its pass down to
// the scallop its stepover leaves between neighbouring passes and the
// tolerance: the whole radius for a flat end; for a bull-nose or a ball its
// flat and as much of its corner as stays that close to the floor. Beyond
// it the corner leaves its height, more than the scallop.
double FloorRadius(const RoughValues& v, const MTool_t* tool) {
  if (tool->taperAngle > 0.0) return v.toolRadius;
  const double c = std::fmin(tool->cornerRadius - tool->allowance, v.toolRadius);
  if (!(c > 0.0)) return v.toolRadius;
  return std::fmin(v.toolRadius, ToolFloorReach(v.toolRadius, c, v.step, v.tol));
}

ErrorKind LevelRestPasses(CProgressMonitor* monitor, const RoughValues& v, const MopGlobalParams_t* global,
                          const MopEngageRetract_t* er, const MTool_t* tool, double clearanceZ, LeadInWork* work,
                          const Stock_t* stock, TraceNestNode_t* node) {
  // These engines cut a flat area by the roughing pattern, not by the
  // flat-region set: its rest is asked by that pattern too.
  MopGlobalParams_t byPattern = *global;
  byPattern.flatRegionSwitch = 0;
  const PatternedRun run{monitor, &v, &byPattern, er, tool, clearanceZ, nullptr, work};
  // The level's floor is what it leaves: its rest is measured with the
  // floor radius. A measure of the rest regions that fails on degenerate
  // geometry leaves that rest as the level's own passes left it, as a
  // refused one does: the flat is still cleared as far as they reach. A
  // region that lines, offsets or facing leave without a pass (one that
  // fits between two lines, as the plate in a ring's hole) is all rest;
  // the pattern words 3 to 5 make no passes here: such a region stays.
  const bool bareIsRest = v.pattern == kPatternLines || v.pattern == kPatternOffset || v.pattern == kPatternFacing;
  const ErrorKind rc = RestPasses(run, FloorRadius(v, tool), bareIsRest, stock, node);
  return rc == ERR_DEGENERATE ? ERR_OK : rc;
}

// Whether the region's passes leave the band along its walls, a fin wide,
// that the rest measure does not ask for: every pattern cut without its
// boundary or leftover passes (the line and pocket mode 0), the flat-region
// set aside. Passes ending at a wall a stepover apart leave the sliver
// between their discs there, and so does every level below: the first
// pass that runs along the wall (a flat level's, or a level's boundary
// pass) would take the whole stack in one bite.
bool LeavesWallBand(const PatternedRun& r, const TraceNestNode_t* node) {
  const MopGlobalParams_t* g = r.global;
  if (g->flatRegionSwitch != 0 && TraceAnyVertexFlag(node->boundary, kFlatEdgeKind) != 0) return false;
  return g->lineMode == 0;
}

// The end of the region's last pass, where the passes after it start.
bool LastPassEnd(const TraceNestNode_t* node, Vec3_t* end) {
  if (node->traceLists == nullptr) return false;
  const auto* group = static_cast<const TraceListListNode_t*>(node->traceLists->prev);
  if (group->traces == nullptr) return false;
  const TraceListNode_t* pass = TraceListPrev(group->traces);
  if (pass->trace == nullptr || pass->trace->nodes == nullptr) return false;
  Vec3_t tangent{};
  return TraceEndTangent(1, pass->trace, end, &tangent) == ERR_OK;
}

// The walls of the region followed at its level, its outline's wall runs
// after its passes and each island's as a group of its own, so that the
// sliver the passes leave along them goes with the level that leaves it.
// The stock's free edges are not followed. A region the pattern left
// without passes gets none.
ErrorKind WallPasses(const PatternedRun& r, TraceNestNode_t* node) {
  if (!LeavesWallBand(r, node)) return ERR_OK;
  Vec3_t from{};
  if (!LastPassEnd(node, &from)) return ERR_OK;
  const ErrorKind rc =
      TraceUncutBoundaryPasses(r.global->cutDirection == 1 ? 1 : 0, &from, node, node->children, &node->traceLists);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return CheckCancel(r.monitor);
}

// The ordering's entries and the list that owns their region nodes.
struct LevelOrder {
  Array_t* entries = nullptr;
  TraceNestNode_t* regions = nullptr;
  LevelOrder() = default;
  LevelOrder(const LevelOrder&) = delete;
  LevelOrder& operator=(const LevelOrder&) = delete;
  ~LevelOrder() {
    TraceNestFree(&regions);
    ArrayFree(entries);
  }
  int Count() const { return ArrayCount(entries); }
  // The region of entry k, null for an entry to pass over.
  TraceNestNode_t* Region(int k) const {
    const TahRegionOrder_t* e = static_cast<const TahRegionOrder_t*>(ArrayAt(entries, k));
    if (e->first == kOrderSkip || e->region == nullptr || e->region->boundary == nullptr) return nullptr;
    return e->region;
  }
};

int LevelCount(const TahLevel_t* levels) {
  int n = 0;
  const TahLevel_t* level = levels;
  do {
    ++n;
    level = TahLevelNext(level);
  } while (level != levels);
  return n;
}

// Ordering, passes, rounding and output of the patterned engine's regions.
ErrorKind RoughOrderedRegions(const PatternedRun& r, const Stock_t* stock, ProjSetup_t* setup, TahLevel_t* levels,
                              ClsDocument_t* cl) {
  LevelOrder order;
  const int chunk = kOrderEntriesPerLevel * LevelCount(levels);
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TahRegionOrder_t)), chunk, chunk, &order.entries);
  if (rc == ERR_OK)
    rc = MopRegionOrdering(r.global) != 0 ? TahSortLevelsByRegion3Axis(levels, &order.regions, order.entries)
                                          : TahSortLevelsByLevel3Axis(levels, &order.regions, order.entries);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = r.work->Create(setup);
  for (int k = 0; rc == ERR_OK && k < order.Count(); ++k)
    if (TraceNestNode_t* node = order.Region(k); node != nullptr) {
      rc = PatternedRegionPasses(r, stock, node);
      // A flat pattern the set does not know leaves its region as it is.
      // The rest is measured with the floor radius: beyond it a bull-nose's
      // corner rises off the level, and what it leaves there stands over
      // the level below.
      if (rc == ERR_OK) rc = RestPasses(r, FloorRadius(*r.v, r.tool), KnownPattern(r, node), stock, node);
      if (rc == ERR_OK) rc = WallPasses(r, node);
    }
  for (int k = 0; rc == ERR_OK && k < order.Count(); ++k)
    if (TraceNestNode_t* node = order.Region(k); node != nullptr) rc = RoundLinks(r.monitor, *r.v, r.global, node);
  for (int k = 0; rc == ERR_OK && k < order.Count(); ++k) {
    TraceNestNode_t* node = order.Region(k);
    if (node == nullptr || node->traceLists == nullptr) continue;
    rc = PathOutputTraceCutcom(kPath3AxisZLevelMarker, 0, r.clearanceZ, node->traceLists, nullptr, cl);
    if (rc == ERR_OK) rc = CheckCancel(r.monitor);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Each level's regions kept within those of the lowest level of `above`
// over it that holds any, to `reach`.
ErrorKind KeepWithinLevelsAbove(double reach, const TahLevel_t* above, TahLevel_t* levels) {
  TahLevel_t* level = levels;
  do {
    const TahLevel_t* bound = nullptr;
    const TahLevel_t* a = above;
    do {
      if (a->traces != nullptr && a->z > level->z && (bound == nullptr || a->z < bound->z)) bound = a;
      a = TahLevelNext(a);
    } while (a != above);
    if (bound != nullptr && level->traces != nullptr) {
      const ErrorKind rc = TahScanKeepWithinLevelAbove(reach, 0, bound->traces, level->traces, nullptr);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}

// Inputs only the patterned engine reads.
ErrorKind CheckPatternedArguments(const MopGlobalParams_t* global) {
  const int32_t pattern = MopPatternKind(global);
  if (pattern == kPatternSpiral || pattern == kPatternRadial) {
    const Vec3_t& c = global->patternCentre;
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (global->flatRegionSwitch != 0 && !std::isfinite(MopFlatRegionParams(global).angle))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path3AxisRoughLevelsFromHeightBuffer(CProgressMonitor* monitor, TraceNestNode_t* containment,
                                               double cellSize, const MopGlobalParams_t* global,
                                               const MopEngageRetract_t* engageRetract, const Stock_t* stock,
                                               ProjSetup_t* setup, double clearanceZ, const TahLevel_t* above,
                                               TahLevel_t* levels, ClsDocument_t* cl) {
  ErrorKind rc = CheckArguments(global, engageRetract, stock, setup, levels, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RoughValues v;
  rc = ComputeValues(global, engageRetract, stock, setup, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Under levels already roughed, a patch between the grid's nodes that
  // they lack would be taken in one feed: it is not searched for there.
  rc = TahScanRegionsFromHeightBuffer(monitor, containment, cellSize, global, engageRetract, setup, &clearanceZ,
                                      levels, above == nullptr ? 1 : 0);
  if (rc == ERR_OK) rc = RoughLevels(monitor, v, global, engageRetract, stock, setup, clearanceZ, levels, cl);
  return FinishRun(rc, cl);
}

ErrorKind Path3AxisRoughLevelsFromScanBuffer(CProgressMonitor* monitor, TraceNestNode_t* containment,
                                             int32_t shiftByAllowance, double maxSpacing,
                                             const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                                             const Stock_t* stock, ProjSetup_t* setup, Sbuff_t* sbuff,
                                             double clearanceZ, const TahLevel_t* above, TahLevel_t* levels,
                                             ClsDocument_t* cl) {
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
  // The two builders find the levels' walls on their own grids, each within
  // the tolerances.
  if (rc == ERR_OK && above != nullptr) rc = KeepWithinLevelsAbove(2 * v.tol, above, levels);
  if (rc == ERR_OK) rc = RoughLevels(monitor, v, global, engageRetract, stock, setup, clearanceZ, levels, cl);
  return FinishRun(rc, cl);
}

ErrorKind Path3AxisRoughLevelsPatterned(CProgressMonitor* monitor, TraceNestNode_t* containment,
                                        int32_t removeVertices, double maxSpacing, const MopGlobalParams_t* global,
                                        const MopEngageRetract_t* engageRetract, const Stock_t* stock,
                                        ProjSetup_t* stockSetup, Sbuff_t* stockSbuff, ProjSetup_t* partSetup,
                                        Sbuff_t* partSbuff, double clearanceZ, TraceListNode_t* startPoints,
                                        TahLevel_t* levels, ClsDocument_t* cl) {
  ErrorKind rc = CheckArguments(global, engageRetract, stock, partSetup, levels, cl);
  if (rc == ERR_OK) rc = CheckPatternedArguments(global);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RoughValues v;
  rc = ComputeValues(global, engageRetract, stock, partSetup, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TahScanRoughLevelsPatterned(monitor, removeVertices, stock, global->passMode, maxSpacing,
                                   global->spacingFactor, partSetup, partSbuff, stockSetup, stockSbuff, containment,
                                   levels);
  if (rc == ERR_OK && !AllLevelsEmpty(levels)) {
    LeadInWork work;
    const PatternedRun run{monitor, &v, global, engageRetract, partSetup->tool, clearanceZ, startPoints, &work};
    rc = RoughOrderedRegions(run, stock, partSetup, levels, cl);
  }
  if (ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
