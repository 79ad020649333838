/*
 * Machines slots given as curve outlines, as slot features or as both. Each outline becomes a
 * region, which is reduced to a centre curve, a half width, two open-end flags and a ring of cut
 * levels; the passes of each level are then built along the centre curve. SlotWork owns all that a
 * run builds, while a SlotRegion carries the values of the region in hand. The order is fixed:
 * outlines are raised and sorted before levels are cut, and lead moves and output come before
 * linking and clean-up. On failure the document is emptied.
 */
#include "strategies/Path2AxisSlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/array.h"
#include "base/bslist.h"
#include "base/log.h"
#include "base/progress.h"
#include "base/ring.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsClean.h"
#include "cls/ClsLinearize.h"
#include "features/MachPrismaticSlotFeature.h"
#include "features/MachSlotFeature.h"
#include "features/MachVSlotFeature.h"
#include "features/MopMachFeature.h"
#include "operations/MopMachFeatures.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "regions/TAH.h"
#include "regions/TMREGTrace.h"
#include "regions/TRACESort.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path3Axis.h"
#include "strategies/TASlot.h"
#include "tools/mtool.h"
#include "trace/traceChain.h"
#include "trace/traceClipRegion.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/traceTransform.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/Path2AxisSlot";

constexpr char16_t kSlotStartBanner[] = u"Starting Slot Machining        ***********************************";
constexpr char16_t kSlotEndBanner[] = u"Ending Slot Machining      ***********************************";

// Below this inside tolerance the slots are worked to the chord tolerance.
constexpr double kSlotMinTolerance = 1e-6;
// The outlines are normalised into region boundaries at this tolerance and
// open pieces whose ends lie this close are chained.
constexpr double kSlotRegionTol = 1e-6;
constexpr double kSlotChainGap = 0.001;
constexpr int32_t kSlotRegionMode = 1;
constexpr int32_t kSlotTopOffset = 1;
constexpr int32_t kSlotTopAbsolute = 2;
// With cut type 0 the centre curve is turned round after each level, so successive levels start
// from opposite ends.
constexpr int32_t kSlotZigzag = 0;
constexpr int32_t kSlotLinkCheckOn = 1;
constexpr int32_t kSlotHelixEntry = 4;
constexpr int kSlotLevelSetChunk = 8;

// Slot copies the raw ordering bytes of the global block into a TraceSortOptions. The build must
// stop if the two sizes ever differ, or that copy would read or fill the wrong amount.
static_assert(sizeof(TraceSortOptions) == sizeof(MopGlobalParams_t::orderingOptions));

// Everything a slot run builds, freed on every way out.
struct SlotWork {
  TraceListNode_t* regions = nullptr;
  TraceListNode_t* removed = nullptr;
  TraceListNode_t* kept = nullptr;  // region copies for the link check
  Geom_t* faces = nullptr;
  // One level ring per region, in cutting order. The output step frees them early; the destructor
  // serves the runs that stop before it.
  ArrayPtr_t* levelSets = nullptr;
  Geom_t* linkPart = nullptr;
  ProjSetup_t* linkSetup = nullptr;
  Array_t* linkPositions = nullptr;
  ProjContext_t* linkContext = nullptr;
  // The centre curve of the region in hand only. AllRegions destroys it before moving on to the
  // next region.
  Trace_t* centre = nullptr;
  SlotWork() = default;
  SlotWork(const SlotWork&) = delete;
  SlotWork& operator=(const SlotWork&) = delete;
  // The link context goes first, then the positions, set-up and part that were filled by the same
  // call. The regions go through TaSlotFreeRegions because they can carry attached items.
  ~SlotWork() {
    RingDestroy(&centre);
    ProjContextFree(&linkContext);
    ArrayFree(linkPositions);
    ProjSetupFree(&linkSetup);
    GeomFree(&linkPart);
    Path2AxisFreeLevelSets(&levelSets);
    GeomFree(&faces);
    TraceFreeList(&kept);
    TraceFreeList(&removed);
    TaSlotFreeRegions(&regions);
  }
};

// The ends of every open trace become the open side (TaSlotCloseOpenTraces),
// the kind bits of their two vertices replaced, arc bits kept.
ErrorKind CloseOutlines(TraceListNode_t* list) {
  // The flags have to be reset before the closing step: done afterwards, this would wipe out the
  // open-side marks that step has just set.
  TraceListSetVertexFlags(TRACE_VF_KIND1, list);
  return TaSlotCloseOpenTraces(list);
}

// The feature reference a region carries, or null.
CMopMachFeature* FeatureOf(const Trace_t* boundary) {
  const RingItem_t* item = TaSlotRegionItem(boundary, kSlotFeatureItem);
  return item != nullptr ? static_cast<CMopMachFeature*>(item->object) : nullptr;
}

// Looks for a prismatic slot first and a V-slot second. The result is null when the reference
// holds neither, and the reference itself must not be null.
CMachSlotFeature* SlotOf(const CMopMachFeature* reference) {
  if (CMachSlotFeature* s = reference->GetPrismaticSlotFeature()) return s;
  return reference->GetVSlotFeature();
}

// The outlines of the slot features in the frames of their references, each
// carrying its reference, closed as curve outlines are, appended to the
// regions.
ErrorKind FeatureOutlines(const CMopMachFeatures* features, SlotWork* work) {
  // Outlines are gathered in a list of their own and join the regions only when all have
  // succeeded, so a failure half way leaves the existing regions as they were.
  TraceListNode_t* outlines = nullptr;
  const std::vector<CMopMachFeature*> references = features->firstList;
  for (CMopMachFeature* reference : references) {
    if (reference == nullptr) continue;
    Trace_t* outline = nullptr;
    ErrorKind rc = ERR_OK;
    if (CMachPrismaticSlotFeature* prismatic = reference->GetPrismaticSlotFeature()) {
      // A prismatic slot is given the reference frame directly, whereas a V-slot outline is moved
      // into it afterwards. Both end up in the same coordinates as the curve regions.
      rc = prismatic->GetBoundaryTrace(&reference->frame, &outline, false);
    } else if (CMachVSlotFeature* vslot = reference->GetVSlotFeature()) {
      rc = vslot->GetOutline(&outline);
      if (rc == ERR_OK && outline != nullptr) TraceTransform(0, &reference->frame, outline);
    } else {
      // References to other kinds of feature are passed over without an error. If nothing else
      // supplies a region, Slot reports ERR_SLOT_NO_REGION.
      continue;
    }
    if (rc == ERR_OK && outline == nullptr) rc = ERR_EMPTY;
    // The attached reference is what later makes AllRegions take this region's size and depth from
    // the feature and not from its outline.
    if (rc == ERR_OK) rc = TraceAttachItem(outline, kSlotFeatureItem, reference);
    if (rc == ERR_OK) rc = TraceListAppend(outline, &outlines);
    if (rc != ERR_OK) {
      // Appending is the last step, so after a failure the current outline is not yet in the list
      // and has to be freed separately.
      RingDestroy(&outline);
      TraceFreeList(&outlines);
      return ErrorFail(rc, kSrc);
    }
  }
  ErrorKind rc = CloseOutlines(outlines);
  if (rc == ERR_OK && outlines != nullptr) rc = BsListAppendListTyped(outlines, &work->regions);
  if (rc != ERR_OK) {
    TraceFreeList(&outlines);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The curve outlines: tilted arcs flattened, avoid and start-point curves
// set aside, normalised into boundaries, chained, closed, raised by the top
// mode.
ErrorKind CurveOutlines(double tol, const MopGlobalParams_t* global, const TraceListNode_t* curves, SlotWork* work) {
  TraceListNode_t* flat = nullptr;
  TraceListNode_t* rest = nullptr;
  // Flattening may use half the tolerance: 0.02 allows 0.01 here.
  ErrorKind rc = TraceListFlattenTiltedArcs(0.5 * tol, curves, &flat);
  if (rc == ERR_OK) rc = Path2AxisSplitAvoidAndStartCurves(tol, flat, &rest, &work->removed, &work->faces);
  TraceFreeList(&flat);
  if (rc == ERR_OK) rc = TmregTraceToTraces(kSlotRegionMode, kSlotRegionTol, rest, &work->regions);
  TraceFreeList(&rest);
  // Happens when the input holds nothing but curves that were set aside. The loop below relies on
  // this test, since it reads the first region without checking it.
  if (rc == ERR_OK && work->regions == nullptr) rc = ERR_NOTHING_TO_CUT;
  // Chaining comes before closing: pieces whose ends nearly meet have to be one outline before the
  // gaps that remain are taken as open sides.
  if (rc == ERR_OK) rc = TraceListChain(kSlotChainGap, &work->regions);
  if (rc == ERR_OK) rc = CloseOutlines(work->regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // With offset mode and an offset of 2, an outline at 10 moves to 12. With absolute mode and a
  // top of 5, one starting at 3 is shifted by 2. The shift is taken per outline from its first
  // vertex; other modes leave the heights alone.
  const int32_t mode = MopTopMode(global);
  TraceListNode_t* n = work->regions;
  do {
    const TraceVertex_t* start = TraceFirstVertex(n->trace);
    if (mode == kSlotTopOffset) {
      TraceShiftZ(MopTopOffset(global), n->trace);
    } else if (mode == kSlotTopAbsolute && start != nullptr) {
      TraceShiftZ(MopAbsoluteTop(global) - start->z, n->trace);
    }
    n = TraceListNext(n);
  } while (n != work->regions);
  return ERR_OK;
}

// What one region is cut with.
struct SlotRegion {
  double halfWidth = 0.0;
  // Both flags refer to the current direction of the centre curve. When the curve is turned while
  // they differ, they have to be swapped with it.
  int32_t startOpen = 0;
  int32_t endOpen = 0;
  // Set to 1 for V-slot features only and handed to TaSlotLevelPasses.
  int32_t single = 0;
  TahLevel_t* levels = nullptr;  // joins the level sets at once
};

// The boundary serves only to find the feature. Depth, width, centre curve and open ends are all
// read from the feature itself.
ErrorKind FeatureRegion(double tol, const MopGlobalParams_t* global, const Trace_t* boundary, SlotWork* work,
                        SlotRegion* region) {
  CMopMachFeature* reference = FeatureOf(boundary);
  CMachSlotFeature* slot = reference != nullptr ? SlotOf(reference) : nullptr;
  if (slot == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  double bottom = 0.0, top = 0.0;
  ErrorKind rc = slot->GetZRange(&reference->frame, &bottom, &top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Refuses a width that is NaN, infinite, zero or negative, since half of it drives all the
  // passes.
  if (!std::isfinite(slot->width) || !(slot->width > 0.0) || slot->centreCurve == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // The finish depth is taken off the roughing: from 0 down to -10 with a finish depth of 0.5
  // leaves 9.5 to rough. A finish depth greater than the slot gives 0 and not a negative depth.
  rc = TahCutLevels(kPath2AxisLevelTol, top, std::max(top - bottom - global->finishDepth, 0.0),
                    MopRoughStepDown(global), global->finishDepth, MopFinishStepDown(global), nullptr,
                    &region->levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceToPolyline(tol, slot->centreCurve, &work->centre);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The move is applied to the polyline made for this run, so the feature's own centre curve stays
  // in its own frame.
  TraceTransform(0, &reference->frame, work->centre);
  region->halfWidth = 0.5 * slot->width;
  region->startOpen = slot->startFlag ? 1 : 0;
  region->endOpen = slot->endFlag ? 1 : 0;
  region->single = slot->GetType() == MACHFEATURE_VSLOT ? 1 : 0;
  return ERR_OK;
}

// The counterpart of FeatureRegion for plain curves: centre curve and width are derived from the
// outline, and the depths come from the global block. The single flag keeps its default of 0.
ErrorKind CurveRegion(double tol, const MopGlobalParams_t* global, const Trace_t* boundary, SlotWork* work,
                      SlotRegion* region) {
  ErrorKind rc = TaSlotCentreCurve(tol, boundary, &work->centre, &region->halfWidth);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t box{};
  TraceBox(work->centre, &box);
  // The levels start at the highest point of the centre curve. The outline it comes from has
  // already been shifted by the top mode.
  rc = TahCutLevels(kPath2AxisLevelTol, box.max[2], global->roughDepth, MopRoughStepDown(global),
                      global->finishDepth, MopFinishStepDown(global), nullptr, &region->levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The ring is closed and starts at the top, so the level before its head is the deepest one. The
  // open ends are judged at that height.
  const TahLevel_t* lowest = static_cast<const TahLevel_t*>(region->levels->prev);
  rc = TaSlotOpenEnds(tol, nullptr, boundary, work->centre, region->halfWidth, lowest->z, &region->startOpen,
                      &region->endOpen);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The level's pass tree: one node over a copy of the boundary at the
// level's height (kept with the level's further traces).
ErrorKind LevelNode(const Trace_t* boundary, TahLevel_t* level) {
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(boundary, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceSetZ(level->z, copy);
  // The level owns the copy from here on and the node merely refers to it, so nothing needs
  // freeing if the node cannot be allocated.
  rc = TraceListAppend(copy, &level->auxTraces);
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  auto* node = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Linked to itself, the node forms a ring of one, which is what the do-while walks over sibling
  // nodes expect. The zeroed allocation leaves its other pointers null.
  node->next = node;
  node->prev = node;
  node->boundary = copy;
  level->regions = node;
  return ERR_OK;
}

// Goes with a reversal of the centre curve, so that each flag stays with its physical end. Where
// both flags are equal, the curve can be turned without it.
void SwapOpen(SlotRegion* region) { std::swap(region->startOpen, region->endOpen); }

// Whether the wave fronts of the next level run the slot the other way from
// this level's, the region's flags being this level's: the level's guide is
// the centre curve turned round when only its end is open, and between
// levels the zigzag turns the curve and swaps the flags, then the cut side
// turns it when both ends are alike.
bool NextLevelTurns(const MopGlobalParams_t* global, const SlotRegion& region) {
  const bool now = region.startOpen == 0 && region.endOpen != 0;
  bool turned = false;
  int32_t startOpen = region.startOpen, endOpen = region.endOpen;
  // With only the start open, the curve turns and the flags become 0 and 1. The guide is then
  // turned back for that, so the fronts keep their direction and the answer is false.
  if (global->cutType == kSlotZigzag) {
    turned = true;
    std::swap(startOpen, endOpen);
  }
  // With both ends alike, this second turn cancels the zigzag one and the answer is false. Without
  // zigzag it is the only turn and the answer is true.
  if (global->cutDirection != 0 && startOpen == endOpen) turned = !turned;
  const bool next = turned != (startOpen == 0 && endOpen != 0);
  return now != next;
}

ErrorKind RegionLevels(double tol, const MopGlobalParams_t* global, const MTool_t* mill, const EntryExit_t* record,
                       double stepover, Trace_t* boundary, SlotWork* work, SlotRegion* region) {
  // Puts a lone open end at the start of the curve, so flags 0 and 1 become 1 and 0 and the first
  // level begins from the open side.
  if (region->startOpen == 0 && region->endOpen != 0) {
    RingReverse(work->centre);
    SwapOpen(region);
  }
  // An approach height of 2 and a half width of 5 give an extension of 7.
  const double extension = record->approachHeight + region->halfWidth;
  const double entryRadius = record->entryKind == kSlotHelixEntry ? record->helixRadius : 0.0;
  TahLevel_t* level = region->levels;
  do {
    ErrorKind rc = LevelNode(boundary, level);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Both flags are equal here, so no swap is needed. The turn starts from the direction the
    // previous level left, so without zigzag the direction alternates from level to level.
    if (global->cutDirection != 0 && region->startOpen == region->endOpen) RingReverse(work->centre);
    // Set afresh for each level, because the pass builder receives its address and a changed value
    // must not carry over to the next level.
    double radius = entryRadius;
    // The fronts leave the wall they end on scalloped; when the next level's
    // fronts run the other way their links follow that wall and would take
    // the scallops with their own step, so this level follows it first.
    int32_t closing = MopResidualPassFlag(global) != 0 ? 1 : 0;
    // The last level has no follower whose links could run along the scalloped wall, so it never
    // gets the trailing pass.
    if (TahLevelNext(level) != region->levels && NextLevelTurns(global, *region)) closing |= kSlotCloseTrailing;
    rc = TaSlotLevelPasses(tol, mill, global->passMode, closing, level->z, region->halfWidth, stepover, extension,
                           &radius, work->centre, region->startOpen, region->endOpen, level->regions,
                           region->single);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (global->cutType == kSlotZigzag) {
      RingReverse(work->centre);
      SwapOpen(region);
    }
    level = TahLevelNext(level);
  } while (level != region->levels);
  return ERR_OK;
}

// Takes the regions in sorted order: works out the SlotRegion, hands its levels to levelSets and
// then builds the passes into those levels.
ErrorKind AllRegions(CProgressMonitor* monitor, double tol, const MopGlobalParams_t* global, const MTool_t* mill,
                     const EntryExit_t* record, double stepover, SlotWork* work) {
  TraceListNode_t* n = work->regions;
  do {
    SlotRegion region;
    // The attached item decides which way a region is measured, so curves and features can be
    // mixed in one list.
    const bool feature = TaSlotRegionItem(n->trace, kSlotFeatureItem) != nullptr;
    ErrorKind rc = feature ? FeatureRegion(tol, global, n->trace, work, &region)
                           : CurveRegion(tol, global, n->trace, work, &region);
    if (rc == ERR_OK && region.levels == nullptr) rc = ERR_EMPTY;
    if (rc == ERR_OK) {
      // The levels are handed over before their passes are built, so a failure in RegionLevels
      // leaves them with an owner. If the hand-over itself fails, they are freed here.
      rc = ArrayPtrAdd(region.levels, work->levelSets);
      if (rc != ERR_OK) TahFreeLevels(&region.levels);
    }
    if (rc == ERR_OK) rc = RegionLevels(tol, global, mill, record, stepover, n->trace, work, &region);
    // Done before the result is checked, and on success too: the next region fills the same
    // pointer and would otherwise leak this curve.
    RingDestroy(&work->centre);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The island items are used up once the passes exist. Items of other kinds, such as the
    // feature reference, stay on the region.
    if (n->trace->items != nullptr) TraceFreeItemsOfKind(n->trace, kSlotIslandItem);
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    n = TraceListNext(n);
  } while (n != work->regions);
  return ERR_OK;
}

// The nodes of the level's first pass tree: entry moves and, for wave
// fronts, exit moves, as asked.
ErrorKind LevelLeads(const MopGlobalParams_t* global, const EntryExit_t* record, double meanTol, double clearanceZ,
                     bool entry, bool exit, int32_t* firstEntry, TahLevel_t* level) {
  TraceNestNode_t* node = level->regions;
  if (node == nullptr) return ERR_OK;
  // The level value counts as a distance only when the level has traces to measure it from;
  // otherwise 0 is passed.
  const double distance = level->traces != nullptr ? level->levelValue : 0.0;
  const int32_t direction = MopDirectionCode(global), side = global->cutDirection,
                compensation = MopCompensationFlag(global);
  do {
    // The tag on the boundary marks a single pass. Such a node gets its own entry type and no exit
    // moves, even when exits are asked for.
    const bool single = node->boundary != nullptr && (node->boundary->tag & kSlotSinglePassBit) != 0;
    ErrorKind rc = ERR_OK;
    if (entry)
      rc = PathEntryExitAddEntryMoves(meanTol, firstEntry, single ? kSlotSingleEntryType : kSlotWaveEntryType,
                                      direction, side, compensation, 1, clearanceZ, 0.0, record, level->traces,
                                      distance, node);
    if (rc == ERR_OK && exit && !single)
      rc = PathEntryExitAddExitMoves(firstEntry, kSlotWaveEntryType, direction, side, compensation, 1, clearanceZ,
                                     0.0, record, level->traces, distance, node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = TraceNestNext(node);
  } while (node != level->regions);
  return ERR_OK;
}

// Adds the lead moves to each level and writes that level at once, so the document follows the
// order of the regions and, within each, of the levels.
ErrorKind OutputLevels(const MopGlobalParams_t* global, const EntryExit_t* record, double clearanceZ,
                       ArrayPtr_t* levelSets, ClsDocument_t* doc) {
  // The lead moves use the mean of both tolerances: 0.01 and 0.03 give 0.02.
  const double meanTol = (global->intol + global->outol) * 0.5;
  for (int i = 0; i < ArrayPtrCount(levelSets); ++i) {
    auto* ring = static_cast<TahLevel_t*>(ArrayPtrAt(levelSets, i));
    if (ring == nullptr) continue;
    // Starts at 0 for each slot and is carried through all its levels, as the lead functions
    // receive its address.
    int32_t firstEntry = 0;
    TahLevel_t* level = ring;
    do {
      const bool first = level == ring, last = TahLevelNext(level) == ring;
      const bool every = record->everyLevel != 0;
      // Without the every-level setting, three levels get an entry on the first, nothing on the
      // second and an exit on the third. A slot with a single level is both first and last and
      // gets both.
      ErrorKind rc = LevelLeads(global, record, meanTol, clearanceZ, every || first, every || last, &firstEntry,
                                level);
      if (rc == ERR_OK && level->regions != nullptr)
        rc = PathOutputTraceTree(kPath2AxisLevelMarker, level->regions, clearanceZ, 0, 0, 0, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      level = TahLevelNext(level);
    } while (level != ring);
  }
  return ERR_OK;
}

ErrorKind Slot(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
               const Tool_t* tool, const MopGlobalParams_t* global, MopEngageRetract_t* engage,
               const MopClearance_t* clearance, const TraceListNode_t* curves, const CMopMachFeatures* features,
               ClsDocument_t* doc) {
  // 2.
  if (tool == nullptr || global == nullptr || engage == nullptr || clearance == nullptr || doc == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // An empty feature set counts as none, so with no curves either the run ends as a bad argument.
  const bool hasFeatures = features != nullptr && !features->IsEmpty();
  if (curves == nullptr && !hasFeatures) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MTool_t* mill = ToolMillRecord(tool);
  if (mill == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // 3.
  double tol = global->intol;
  // NaN is refused explicitly, because the negated comparison that follows would quietly replace a
  // NaN inside tolerance with the default.
  if (std::isnan(tol) || std::isnan(global->outol)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(tol > kSlotMinTolerance)) TolGet(TOL_SLOT_CHORD, &tol);
  if (monitor != nullptr) monitor->Start();
  // 4.
  const CvFrame_t frame{doc->origin, doc->axes};
  double clearanceZ = 0.0;
  ErrorKind rc = Path3AxisComputeClearanceZ(&frame, stock, part, nullptr, curveSet, clearance, &clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 5.-8.
  SlotWork work;
  // Curves and features can both be given: the curve regions are made first and the feature
  // outlines are appended to them.
  if (curves != nullptr) {
    rc = CurveOutlines(tol, global, curves, &work);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (hasFeatures) {
    rc = FeatureOutlines(features, &work);
  } else {
    rc = TaSlotPrepareRegions(tol, &work.regions);
  }
  if (rc == ERR_OK && work.regions == nullptr) rc = ERR_SLOT_NO_REGION;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 9.-10.
  TraceSortOptions order{};
  std::memcpy(&order, global->orderingOptions, sizeof order);
  rc = TraceSort(&order, &work.regions);
  // The copy is taken after sorting and kept apart from the working regions, only when the link
  // check will need it.
  if (rc == ERR_OK && clearance->relinkFlag == kSlotLinkCheckOn) rc = TraceListCopy(work.regions, &work.kept);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 11.
  Box_t box{};
  double stepover = 0.0;
  rc = TraceListBox(work.regions, &box);
  if (rc == ERR_OK) rc = Path3AxisComputeStepover(global, mill, &box, 0, &stepover);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The box includes any shift by the top mode, so the clearance plane takes account of outlines
  // that were raised.
  Path3AxisRaiseClearance(clearance, box.max[2], &clearanceZ);
  // 12.
  EntryExit_t record{};
  rc = PathEntryExitFromParams(kPath2AxisSlotType, engage, &record);
  if (rc == ERR_OK) rc = ArrayPtrCreate(kSlotLevelSetChunk, kSlotLevelSetChunk, &work.levelSets);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 13.-14.
  rc = AllRegions(monitor, tol, global, mill, &record, stepover, &work);
  // This call frees the level rings whether it succeeds or not. From here on only the document,
  // the kept region copies and the link data are used.
  if (rc == ERR_OK) rc = Path2AxisSlotOutputLevels(global, &record, clearanceZ, &work.levelSets, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 15.
  if (clearance->relinkFlag == kSlotLinkCheckOn && work.kept != nullptr)
    Path2AxisCurveLinkContext(monitor, tol, tool, part, work.kept, &work.linkPart, &work.linkSetup,
                              &work.linkPositions, &work.linkContext);
  // 16.
  const int32_t engageType = engage->engageType, retractType = engage->retractType;
  engage->engageType = -1;
  engage->retractType = -1;
  rc = PathOutputLinkPasses(tol, stock, work.linkContext, engage, clearance, clearanceZ, 1, doc);
  if (rc == ERR_OK) rc = PathOutputAddEntryMoves(tol, nullptr, nullptr, engage, clearanceZ, doc);
  if (rc == ERR_OK) rc = PathOutputAddExitMoves(tol, nullptr, nullptr, engage, clearanceZ, doc);
  engage->engageType = engageType;
  engage->retractType = retractType;
  // The second limit is twice the tolerance, so 0.01 passes 0.01 and 0.02. This comes after
  // linking so that arcs in the linking moves are covered too.
  if (rc == ERR_OK) rc = ClsLinearizeArcs(1, tol, 2.0 * tol, doc);
  if (rc == ERR_OK) rc = ClsRemoveInvalidMoves(doc);
  // Comes after the invalid moves are gone, since removing one can bring two equal moves next to
  // each other.
  if (rc == ERR_OK) rc = ClsRemoveRepeats(doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// Takes the rings over from the caller: they are freed on success, on failure and on bad arguments
// alike, so they must not be used after the call. A null or empty set gives ERR_EMPTY.
ErrorKind Path2AxisSlotOutputLevels(const MopGlobalParams_t* global, const EntryExit_t* record, double clearanceZ,
                                    ArrayPtr_t** levelSets, ClsDocument_t* doc) {
  if (levelSets == nullptr || *levelSets == nullptr || ArrayPtrCount(*levelSets) == 0) {
    if (levelSets != nullptr) Path2AxisFreeLevelSets(levelSets);
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  // Stands as the result unless all three blocks are present, which lets the missing-argument case
  // share the clean-up below.
  ErrorKind rc = ERR_BAD_ARG;
  if (global != nullptr && record != nullptr && doc != nullptr)
    rc = OutputLevels(global, record, clearanceZ, *levelSets, doc);
  Path2AxisFreeLevelSets(levelSets);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisSlot(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                        const Tool_t* tool, const MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                        const MopClearance_t* clearance, const void* unused, const TraceListNode_t* curves,
                        const CMopMachFeatures* features, ClsDocument_t* doc) {
  (void)unused;
  LogWrite(kSlotStartBanner);
  const ErrorKind rc =
      Slot(monitor, stock, part, curveSet, tool, global, engageRetract, clearance, curves, features, doc);
  // Levels may already have been written when a later step fails, so the document is emptied and
  // no partial toolpath is left in it.
  if (rc != ERR_OK && doc != nullptr) ClsClear(doc);
  // The progress reset and the end banner come before the result is tested, so a failed run closes
  // its log section too.
  ProgressReset();
  LogWrite(kSlotEndBanner);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
