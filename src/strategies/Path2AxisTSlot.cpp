/*
 * Plans the passes of a T-slot cutter along the walls of a slot's neck and writes them, linked,
 * into the CL document. Curves and feature centre curves end up in one region list; a region
 * yields its neck walls, and a wall gets rings of roughing and finishing levels that collect in
 * one array until output. Feature sizes are first written into the parameter block, because the
 * tool check, the step sizes and the levels read them from there. TSlotWork owns what the run
 * builds, while TSlotRun only borrows. The exported entry wraps the run with banners, frees the
 * projection setup and clears the document on failure.
 */
#include "strategies/Path2AxisTSlot.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/log.h"
#include "base/progress.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "features/MachTSlotFeature.h"
#include "features/MopMachFeature.h"
#include "operations/MopMachFeatures.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "regions/TAH.h"
#include "regions/TAHNest.h"
#include "regions/TAvoid.h"
#include "regions/TMREGTrace.h"
#include "regions/TRACEProfile.h"
#include "regions/TRACESort.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path3Axis.h"
#include "strategies/PathEntryExit.h"
#include "strategies/TASlot.h"
#include "strategies/internal/Path2AxisLinks.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceTransform.h"

namespace {

const char kSrc[] = "src/Path2AxisTSlot";

constexpr char16_t kTSlotStartBanner[] = u"Starting T-Slot Machining        ***********************************";
constexpr char16_t kTSlotEndBanner[] = u"Ending T-Slot Machining        ***********************************";

// The smallest tolerance accepted. The test is written as a negated >=, so a NaN tolerance is
// refused as well.
constexpr double kTSlotMinTolerance = 1e-6;
// The curves are normalised into regions at a quarter of the tolerance.
constexpr int32_t kTSlotRegionMode = 1;
// Steps given as a distance (the other kinds are percentages).
constexpr int32_t kTSlotStepDistance = 1;
// The radial step given as a percentage is a share of a fifth of the radius.
constexpr double kTSlotPercentShare = 0.2;
// Rough/finish modes.
constexpr int32_t kTSlotBoth = 0;
constexpr int32_t kTSlotRoughOnly = 1;
constexpr int32_t kTSlotFinishOnly = 2;
constexpr int kTSlotChunk = 100;
constexpr int32_t kTSlotLinkCheckOn = 1;
// Offset sides of the neck walls from the centre curve: right, left.
constexpr int32_t kTSlotRightWall = 0;
constexpr int32_t kTSlotLeftWall = 1;
// The passes lie left of every wall (inside the neck).
constexpr int32_t kTSlotPassSide = 1;

// The ordering options lie in the parameter block as raw storage and are copied into a
// TraceSortOptions with memcpy, so a size change on either side has to stop the build here.
static_assert(sizeof(TraceSortOptions) == sizeof(MopGlobalParams_t::orderingOptions));

bool Finite(double v) { return std::isfinite(v); }

// Two step kinds share one integer: roughing in the low 16 bits, finishing in the high ones. For
// example 0x00010000 gives 0 for roughing (a percentage) and 1 for finishing (a distance).
int32_t LowWord(int32_t packed) { return packed & 0xFFFF; }
int32_t HighWord(int32_t packed) { return (packed >> 16) & 0xFFFF; }

// The width w taken in steps of at most s: the step becomes w / n with n =
// ceil(w / s), and the count includes the pass at the wall.
ErrorKind WidthSteps(double width, double step, double* outStep, int32_t* outCount) {
  *outStep = 0.0;
  *outCount = 0;
  // A step of zero, a negative one or NaN is not an error: step and count stay 0, which the
  // callers read as no passes of this kind.
  if (!(step > kTolZero)) return ERR_OK;
  const double ratio = std::ceil(width / step);
  // Tested before the cast, so that a huge or infinite ratio cannot overflow int32_t; the negated
  // form catches NaN too.
  if (!(ratio <= kTSlotMaxPasses)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A zero or negative width gives n = 0. The step then stays as asked for and the count below
  // becomes 1, a single pass.
  const int32_t n = ratio > 0.0 ? static_cast<int32_t>(ratio) : 0;
  *outStep = n != 0 ? width / n : step;
  *outCount = n;
  // n steps need n + 1 passes. Width 5 with step 2 gives ceil(2.5) = 3, so the step shrinks to
  // 1.667 and the count is 4.
  if (*outStep > kTolZero) ++*outCount;
  return ERR_OK;
}

// A radial step: the distance for step type 1, else the percentage of a
// fifth of the tool radius.
double RadialStep(int32_t kind, double distance, double percent, const MTool_t* tool) {
  // With a radius of 10 and 50 percent the step is 0.2 * 10 * 50 / 100 = 1.
  return kind == kTSlotStepDistance ? distance : kTSlotPercentShare * tool->radius * percent / 100.0;
}

// A tapered tool is measured by its top radius. This is used for lengthening open centre curves,
// whereas RadialStep works from the plain radius.
double EffectiveRadius(const MTool_t* tool) { return tool->taperAngle > 0.0 ? tool->topRadius : tool->radius; }

// Everything a T-slot run builds, freed on every way out.
struct TSlotWork {
  // A working copy of the caller's curves, from which the avoid curves are then split off into
  // their own list.
  TraceListNode_t* curves = nullptr;
  TraceListNode_t* avoid = nullptr;
  // Curve regions and feature regions together. The list is a ring, so it is walked until the
  // first node comes round again.
  TraceListNode_t* regions = nullptr;
  // Working array handed to the pass builder for every level, created once for the whole run.
  Array_t* crossings = nullptr;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  // Holds the level rings of all walls. A ring belongs to this array from the moment KeepRing has
  // added it.
  ArrayPtr_t* levelSets = nullptr;
  int levelsCut = 0;  // levels given passes
  TSlotWork() = default;
  // Copying is barred because two objects would free the same lists and arrays.
  TSlotWork(const TSlotWork&) = delete;
  TSlotWork& operator=(const TSlotWork&) = delete;
  ~TSlotWork() {
    // The projection context was created over the positions array, so it is released before that
    // array.
    Path2AxisFreeLevelSets(&levelSets);
    ProjContextFree(&context);
    ArrayFree(positions);
    ArrayFree(crossings);
    TraceFreeList(&regions);
    TraceFreeList(&avoid);
    TraceFreeList(&curves);
  }
};

// The sizes of every T-slot feature of the first list written into the
// block (the last one's stay), so that the tool is checked against them
// before any geometry is built.
ErrorKind FeatureSizes(const CMopMachFeatures* features, MopGlobalParams_t* global) {
  if (features == nullptr) return ERR_OK;
  // Null references and features of other kinds are skipped, here and in FeatureRegions, so both
  // loops deal with the same features.
  for (const CMopMachFeature* reference : features->firstList) {
    const CMachTSlotFeature* tslot = reference != nullptr ? reference->GetTSlotFeature() : nullptr;
    if (tslot == nullptr) continue;
    if (!Finite(tslot->width) || !Finite(tslot->depth) || !Finite(tslot->footWidth) || !Finite(tslot->footHeight))
      return ErrorFail(ERR_BAD_ARG, kSrc);
    MopSetSlotHeight(global, tslot->footHeight);
    // The slot depth is the overhang of the foot on one side of the neck: a foot 20 wide under a
    // neck 10 wide gives (20 - 10) / 2 = 5. Path2AxisTSlotSteps later receives it as its overhang.
    MopSetSlotDepth(global, (tslot->footWidth - tslot->width) / 2.0);
    MopSetSlotNeckDepth(global, tslot->depth);
  }
  return ERR_OK;
}

// The curves as regions: avoid curves set aside from a copy (the caller's
// list is not changed), the rest normalised and trimmed by them.
ErrorKind CurveRegions(double tol, const TraceListNode_t* curves, TSlotWork* work) {
  ErrorKind rc = TraceListCopy(curves, &work->curves);
  if (rc == ERR_OK) rc = TAvoidSplitFlagged(&work->curves, &work->avoid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Every curve was an avoid curve, so there is nothing left to machine.
  if (work->curves == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  rc = TmregTraceToTraces(kTSlotRegionMode, tol / 4.0, work->curves, &work->regions);
  if (rc == ERR_OK && work->avoid != nullptr)
    rc = TAvoidTrimTraces(0, tol / 4.0, work->avoid, &work->regions, 0, 0.0);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Normalising and trimming can use up all the curves, which is reported rather than passed on as
  // an empty list.
  if (work->regions == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  return ERR_OK;
}

// The centre curve of every T-slot feature in the frame of its reference,
// an open one extended at both ends by the cutter's radius, carrying the
// reference, appended to the regions.
ErrorKind FeatureRegions(const CMopMachFeatures* features, const MTool_t* tool, TSlotWork* work) {
  for (CMopMachFeature* reference : features->firstList) {
    const CMachTSlotFeature* tslot = reference != nullptr ? reference->GetTSlotFeature() : nullptr;
    if (tslot == nullptr) continue;
    if (tslot->centreCurve == nullptr || !(tslot->width > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
    Trace_t* centre = nullptr;
    ErrorKind rc = TraceCopy(tslot->centreCurve, &centre);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Only the copy is transformed; the feature keeps its own centre curve.
    TraceTransform(0, &reference->frame, centre);
    if (TraceIsClosed(centre) == 0)
      rc = TaSlotExtendEnds(kSlotExtendStart | kSlotExtendEnd, EffectiveRadius(tool) + tool->allowance, centre);
    // The attached reference is how NeckWalls later tells a feature region from a curve region and
    // finds the neck width, so it has to be on the trace before sorting mixes the two kinds.
    if (rc == ERR_OK) rc = TraceAttachItem(centre, kSlotFeatureItem, reference);
    if (rc == ERR_OK) rc = TraceListAppend(centre, &work->regions);
    if (rc != ERR_OK) {
      // The region list has not taken the trace when a step fails, so it is destroyed here.
      RingDestroy(&centre);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// The feature reference a region carries, or null for a curve region.
const CMachTSlotFeature* TSlotOf(const Trace_t* region) {
  // A region without the item came from the caller's curves. The item holds the reference, and the
  // T-slot feature is asked for again through it.
  const RingItem_t* item = TaSlotRegionItem(region, kSlotFeatureItem);
  if (item == nullptr) return nullptr;
  return static_cast<const CMopMachFeature*>(item->object)->GetTSlotFeature();
}

// The neck walls of a region: a feature's centre curve offset by half the
// neck width to its right and (reversed) to its left, so that the neck lies
// left of both; a curve is its own wall.
ErrorKind NeckWalls(double tol, const Trace_t* region, TraceListNode_t** walls) {
  const CMachTSlotFeature* tslot = TSlotOf(region);
  if (tslot == nullptr) {
    Trace_t* copy = nullptr;
    ErrorKind rc = TraceCopy(region, &copy);
    if (rc == ERR_OK) rc = TraceListAppend(copy, walls);
    if (rc != ERR_OK) {
      RingDestroy(&copy);
      return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  // The offset routine takes a list, so the region is put into a one-node ring on the stack. The
  // node borrows the trace, must not be freed as a list, and the const_cast serves only to fill
  // its field.
  TraceListNode_t single{};
  single.next = &single;
  single.prev = &single;
  single.trace = const_cast<Trace_t*>(region);
  for (const int32_t side : {kTSlotRightWall, kTSlotLeftWall}) {
    TraceListNode_t* offsets = nullptr;
    ErrorKind rc = TraceOffsetList(side, tslot->width / 2.0, tol / 4.0, nullptr, &single, &offsets);
    // An offset that yields nothing is not an error; that side simply contributes no wall.
    // Otherwise the first offset trace is used and the rest are freed with the list.
    if (rc == ERR_OK && offsets != nullptr) {
      Trace_t* wall = offsets->trace;
      // Detached so that freeing the offset list does not destroy the wall that moves on to the
      // walls list.
      offsets->trace = nullptr;
      // With the centre curve running along +X, the right wall lies at -Y and has the neck on its
      // left. The left wall lies at +Y and must run along -X to have the neck on its left too,
      // which the fixed pass side relies on.
      if (side == kTSlotLeftWall) RingReverse(wall);
      rc = TraceListAppend(wall, walls);
      if (rc != ERR_OK) RingDestroy(&wall);
    }
    TraceFreeList(&offsets);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// What the passes of every level share.
struct TSlotRun {
  CProgressMonitor* monitor;
  const MopGlobalParams_t* global;
  const MTool_t* tool;
  const EntryExit_t* record;
  double tol;
  double toolReach;
  double stepDown;
  double roughStep, wallStep, topStep, bottomStep;
  int32_t roughCount, wallCount, topCount, bottomCount;
};

// The level's pass tree over the wall and its passes.
ErrorKind LevelPasses(const TSlotRun& r, const TraceListNode_t* wall, double step, int32_t count, double first,
                      double sideWidth, Array_t* crossings, TahLevel_t* level) {
  // Each level gets its own copy of the wall, and the copy is wrapped into the level's tree before
  // the passes are built on it. On failure the half-built level stays in its ring and is freed
  // with the level sets.
  ErrorKind rc = TahCopyTraceRing(wall, nullptr, &level->traces);
  if (rc == ERR_OK) rc = TahNestWrapLevel(level);
  if (rc == ERR_OK)
    rc = Path2AxisProfilePasses(r.monitor, kPath2AxisTSlotType, 0, kTSlotPassSide, r.global->passMode,
                                r.global->cutDirection, MopCompensationFlag(r.global), r.tol / 2.0, r.toolReach,
                                step, count, 0.0, 0, first, sideWidth, crossings, r.global, r.tool, r.record,
                                nullptr, nullptr, 0, level);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The ring joins the level sets at once, so it is freed with them.
ErrorKind KeepRing(ErrorKind built, TahLevel_t** ring, ArrayPtr_t* levelSets) {
  // Takes the builder's result as an argument so that building and handing over share one error
  // path: a ring that was not added to the array is freed here. A null ring with ERR_OK passes
  // through, and the callers then skip the wall.
  ErrorKind rc = built;
  if (rc == ERR_OK && *ring != nullptr) rc = ArrayPtrAdd(*ring, levelSets);
  if (rc != ERR_OK) {
    TahFreeLevels(ring);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Cuts the levels between the top and bottom allowances, which stay for finishing. The stock
// allowance is handed over as the first offset, where FinishWall gives 0, and the side width is a
// single step.
ErrorKind RoughWall(const TSlotRun& r, const TraceListNode_t* wall, double wallTop, TSlotWork* work) {
  const MopGlobalParams_t* g = r.global;
  TahLevel_t* ring = nullptr;
  ErrorKind rc = KeepRing(Path2AxisFluteLevelsMargins(wallTop, MopSlotNeckDepth(g), MopSlotHeight(g),
                                                      MopSlotTopAllowance(g), MopSlotBottomAllowance(g), r.tool,
                                                      r.stepDown, &ring),
                          &ring, work->levelSets);
  if (rc != ERR_OK || ring == nullptr) return rc;
  TahLevel_t* level = ring;
  do {
    rc = LevelPasses(r, wall, r.roughStep, r.roughCount, g->stock, r.roughStep, work->crossings, level);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ++work->levelsCut;
    level = TahLevelNext(level);
  } while (level != ring);
  return ERR_OK;
}

// The finishing levels in their order: the top level, the bottom level,
// then those between from the top down.
ErrorKind FinishOrder(TahLevel_t** ring) {
  TahLevel_t* first = *ring;
  // Rings of one or two levels are already in order: top, or top then bottom.
  if (first == nullptr || TahLevelNext(first) == first || TahLevelNext(TahLevelNext(first)) == first) return ERR_OK;
  // The ring is built from the top down, so the node before the head is the lowest level. Moving
  // it behind the head turns 1 2 3 4 into 1 4 2 3, and the head itself does not change.
  BsListNode_t* lowest = first->prev;
  BsListNode_t* handle = first;
  ErrorKind rc = BsListRemove(lowest, &handle);
  BsListNode_t* anchor = first;
  if (rc == ERR_OK) rc = BsListInsertAfter(lowest, &anchor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The levels cover the full foot height without margins. The step and count depend on the place in
// the ring, so FinishOrder has to run before the loop: place 0 takes the top steps, place 1 the
// bottom steps, later places the wall steps.
ErrorKind FinishWall(const TSlotRun& r, const TraceListNode_t* wall, double wallTop, TSlotWork* work) {
  const MopGlobalParams_t* g = r.global;
  TahLevel_t* ring = nullptr;
  ErrorKind rc = Path2AxisFluteLevels(wallTop, MopSlotNeckDepth(g), MopSlotHeight(g), r.tool, r.stepDown, &ring);
  if (rc == ERR_OK) rc = FinishOrder(&ring);
  rc = KeepRing(rc, &ring, work->levelSets);
  if (rc != ERR_OK || ring == nullptr) return rc;
  TahLevel_t* level = ring;
  int place = 0;
  do {
    double step = r.wallStep;
    int32_t count = r.wallCount;
    if (place == 0) {
      step = r.topStep;
      count = r.topCount;
    } else if (place == 1) {
      step = r.bottomStep;
      count = r.bottomCount;
    }
    // The top and bottom faces without an allowance get no passes; the
    // wall levels always do.
    if (place > 1 || count != 0) {
      // The side width is the whole band of the passes: 3 passes at step 0.5 give 1.5. With no
      // stock allowance a wall level goes in with step, count and width 0 and still counts as cut.
      rc = LevelPasses(r, wall, step, count, 0.0, count * step, work->crossings, level);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      ++work->levelsCut;
    }
    ++place;
    level = TahLevelNext(level);
  } while (level != ring);
  return ERR_OK;
}

// Goes wall by wall, roughing before finishing on the same wall. The top of each wall's own box
// sets the height its levels are measured from.
ErrorKind AllWalls(const TSlotRun& r, bool rough, bool finish, TSlotWork* work) {
  TraceListNode_t* n = work->regions;
  do {
    TraceListNode_t* walls = nullptr;
    ErrorKind rc = NeckWalls(r.tol, n->trace, &walls);
    TraceListNode_t* w = walls;
    while (rc == ERR_OK && w != nullptr) {
      // One wall at a time: its own list node, so its passes see only it.
      TraceListNode_t* next = TraceListNext(w) != walls ? TraceListNext(w) : nullptr;
      TraceListNode_t* one = nullptr;
      // The temporary node shares the trace with the walls list, so its pointer is cleared before
      // the node is freed; otherwise the wall would be destroyed twice.
      rc = TraceListAppend(w->trace, &one);
      Box_t box{};
      if (rc == ERR_OK) rc = TraceListBox(one, &box);
      if (rc == ERR_OK && rough) rc = RoughWall(r, one, box.max[2], work);
      if (rc == ERR_OK && finish) rc = FinishWall(r, one, box.max[2], work);
      if (one != nullptr) one->trace = nullptr;
      TraceFreeList(&one);
      w = next;
    }
    TraceFreeList(&walls);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != work->regions);
  return ERR_OK;
}

// Checks the sizes that the tool check and the level builder use. The radial steps are checked
// once they are worked out, in Path2AxisTSlotSteps.
ErrorKind FiniteSizes(const MopGlobalParams_t* g) {
  const double values[] = {MopSlotHeight(g),         MopSlotDepth(g),         MopSlotNeckDepth(g), g->stock,
                           MopSlotTopAllowance(g),   MopSlotBottomAllowance(g), g->stepDownDist,
                           g->stepDownPercentDia};
  for (double v : values)
    if (!Finite(v)) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

ErrorKind TSlot(CProgressMonitor* monitor, int32_t type, const Stock_t* stock, Geom_t* part,
                const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                MopEngageRetract_t* engage, const MopClearance_t* clearance, ProjSetup_t* setup,
                const TraceListNode_t* curves, const CMopMachFeatures* features, ClsDocument_t* doc) {
  // 2.
  if (tool == nullptr || global == nullptr || engage == nullptr || clearance == nullptr || doc == nullptr ||
      type != kPath2AxisTSlotType)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (monitor != nullptr) monitor->Start();
  const bool hasFeatures = MopHasFeatures(features) != 0;
  if (curves == nullptr && !hasFeatures) return ErrorFail(ERR_BAD_ARG, kSrc);
  // 3.
  const double tol = global->intol;
  if (!(tol >= kTSlotMinTolerance)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  // 4.
  MopSetEveryLevel(engage, 1);
  // Written into the caller's block before the record is made from it, since
  // PathEntryExitFromParams reads that block. The values remain set after the run.
  engage->entryMode = 1;
  engage->exitMode = 1;
  EntryExit_t record{};
  ErrorKind rc = PathEntryExitFromParams(kEntryExitProfile, engage, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The sizes of the features, then the tool against them, before any
  // geometry is built.
  if (hasFeatures) {
    // Overwrites the slot sizes in the parameter block, so it must come before FiniteSizes and the
    // tool check, which read them.
    rc = FeatureSizes(features, global);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = FiniteSizes(global);
  if (rc == ERR_OK) rc = Path2AxisTSlotToolCheck(tool, global);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 5.-6.
  TSlotWork work;
  if (curves != nullptr) {
    rc = CurveRegions(tol, curves, &work);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (hasFeatures) {
    rc = FeatureRegions(features, tool, &work);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (work.regions == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  // 8.
  const int32_t mode = MopRoughFinishMode(global);
  const bool rough = mode == kTSlotBoth || mode == kTSlotRoughOnly;
  const bool finish = mode == kTSlotBoth || mode == kTSlotFinishOnly;
  // 9.
  TraceSortOptions order{};
  std::memcpy(&order, global->orderingOptions, sizeof order);
  rc = TraceSort(&order, &work.regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const CvFrame_t frame{doc->origin, doc->axes};
  double clearanceZ = 0.0;
  rc = Path3AxisComputeClearanceZ(&frame, stock, part, nullptr, curveSet, clearance, &clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The zeros are the step sizes and pass counts, filled in by the next call.
  TSlotRun run{monitor, global, tool, &record, tol, Path2AxisToolReach(tool), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  rc = Path2AxisTSlotSteps(tool, global, MopSlotDepth(global), MopSlotTopAllowance(global), global->stock,
                           MopSlotBottomAllowance(global), &run.stepDown, &run.roughStep, &run.roughCount,
                           &run.wallStep, &run.wallCount, &run.topStep, &run.topCount, &run.bottomStep,
                           &run.bottomCount);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t box{};
  rc = TraceListBox(work.regions, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The clearance height is computed from the stock and part first, then adjusted for the top of
  // the regions.
  Path3AxisRaiseClearance(clearance, box.max[2], &clearanceZ);
  rc = ArrayCreate(static_cast<int>(sizeof(TraceCrossing_t)), kTSlotChunk, kTSlotChunk, &work.crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 10.
  if (MopPartOrientation(global) != 0 || MopProjectionFlag(global) != 0) {
    // A projection setup is required only when the part orientation or the projection flag asks
    // for it. Without either, context and positions stay null.
    if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
    rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kTSlotChunk, kTSlotChunk, &work.positions);
    if (rc == ERR_OK)
      rc = ProjContextCreate(setup, nullptr, nullptr, work.positions, ProjSinkAppend, nullptr, &work.context);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // 11.
  rc = Path2AxisOrientContours(global, setup, work.positions, work.context, work.regions);
  // 13.
  if (rc == ERR_OK) rc = Path2AxisInsertCutDirection(global->cutDirection, doc);
  // 14.
  if (rc == ERR_OK) rc = ArrayPtrCreate(kTSlotChunk, kTSlotChunk, &work.levelSets);
  // Runs after the contours are oriented, because the walls are copied or offset from the regions
  // and take their direction from them.
  if (rc == ERR_OK) rc = AllWalls(run, rough, finish, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 15.
  ProjContextFree(&work.context);
  ArrayFree(work.positions);
  // ArrayFree gets the pointer by value, so it is cleared here to keep the destructor from freeing
  // the array again.
  work.positions = nullptr;
  // Finishing alone with no allowance to take (or neither phase) leaves
  // no level to cut: said, not written as an empty toolpath.
  if (work.levelsCut == 0) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  rc = Path2AxisOutputPassLists(kPath2AxisTSlotType, 1, tool, global, &record, 0, 0, clearanceZ, &work.levelSets,
                                doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 16.
  if (MopCancelAfterOutput(global) != 0 && ProgressMonitorCancelled(monitor) != 0)
    return ErrorFail(ERR_CANCELLED, kSrc);
  // 17.-19.
  Path2AxisLinkCheck check;
  // The check is built only when relinking asks for it and no projection setup is in use;
  // otherwise the linker gets the context of a default check. A part without content is passed as
  // null.
  if (clearance->relinkFlag == kTSlotLinkCheckOn && setup == nullptr) {
    rc = Path2AxisLinkCheckMake(monitor, tol, tool, global, GeomHasContent(part) != 0 ? part : nullptr,
                                work.regions, &check);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const int32_t one = 1;
  rc = Path2AxisLinkWrittenPasses(tol, &one, stock, engage, clearance, clearanceZ, check.context, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// The outputs are zeroed first, so a face without an allowance keeps step 0 and count 0. With
// overhang 5, stock 1, rough step 2 and finish step 0.5, roughing spans 4 in 3 passes, the wall
// spans 1 in 3, and a top or bottom face spans 5 in 11.
ErrorKind Path2AxisTSlotSteps(const MTool_t* tool, const MopGlobalParams_t* global, double overhang,
                              double topAllowance, double stockAllowance, double bottomAllowance, double* stepDown,
                              double* roughStep, int32_t* roughCount, double* wallStep, int32_t* wallCount,
                              double* topStep, int32_t* topCount, double* bottomStep, int32_t* bottomCount) {
  if (tool == nullptr || global == nullptr || stepDown == nullptr || roughStep == nullptr || roughCount == nullptr ||
      wallStep == nullptr || wallCount == nullptr || topStep == nullptr || topCount == nullptr ||
      bottomStep == nullptr || bottomCount == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *stepDown = *roughStep = *wallStep = *topStep = *bottomStep = 0.0;
  *roughCount = *wallCount = *topCount = *bottomCount = 0;
  const int32_t types = MopSlotStepTypes(global);
  // A percentage is taken of the flute length: 50 percent of a flute of 10 steps down by 5.
  const double down = LowWord(global->stepDownType) == kTSlotStepDistance
                          ? global->stepDownDist
                          : tool->fluteLength * global->stepDownPercentDia / 100.0;
  const double roughS = RadialStep(LowWord(types), MopSlotRoughStepDistance(global),
                                   MopSlotRoughStepPercent(global), tool);
  const double finishS = RadialStep(HighWord(types), MopSideStep(global), MopSideWidth(global), tool);
  // Checked after the percentages are applied, so an infinite or NaN radius, flute length or step
  // is caught before the widths are divided.
  for (double v : {overhang, topAllowance, stockAllowance, bottomAllowance, down, roughS, finishS})
    if (!Finite(v)) return ErrorFail(ERR_BAD_ARG, kSrc);
  *stepDown = down;
  ErrorKind rc = WidthSteps(overhang - stockAllowance, roughS, roughStep, roughCount);
  if (rc == ERR_OK && topAllowance > kTSlotAllowanceZero) rc = WidthSteps(overhang, finishS, topStep, topCount);
  if (rc == ERR_OK && stockAllowance > kTSlotAllowanceZero)
    rc = WidthSteps(stockAllowance, finishS, wallStep, wallCount);
  if (rc == ERR_OK && bottomAllowance > kTSlotAllowanceZero)
    rc = WidthSteps(overhang, finishS, bottomStep, bottomCount);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Takes over the projection setup: it is freed whether the run succeeds or fails, and the caller
// must not use it afterwards.
ErrorKind Path2AxisTSlot(CProgressMonitor* monitor, int32_t type, const void* unused, const Stock_t* stock,
                         Geom_t* part, const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                         MopEngageRetract_t* engageRetract, const MopClearance_t* clearance, ProjSetup_t** setup,
                         const TraceListNode_t* curves, const CMopMachFeatures* features, ClsDocument_t* doc) {
  (void)unused;
  LogWrite(kTSlotStartBanner);
  ErrorKind rc = ERR_OK;
  if (setup == nullptr) {
    rc = ErrorFail(ERR_BAD_ARG, kSrc);
  } else {
    rc = TSlot(monitor, type, stock, part, curveSet, tool, global, engageRetract, clearance, *setup, curves,
               features, doc);
    ProjSetupFree(setup);
  }
  // Passes may already be in the document when linking fails or the monitor cancels, so any error
  // empties it rather than leaving a partial toolpath.
  if (rc != ERR_OK && doc != nullptr) ClsClear(doc);
  ProgressReset();
  LogWrite(kTSlotEndBanner);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
