// The 2-axis remachining operation: rest material of a larger previous tool
// found level by level and faced with the current tool.
#include "strategies/Path2AxisReMachining.h"

#include <cmath>
#include <cstdlib>

#include "base/log.h"
#include "base/progress.h"
#include "buffers/GBUFF.h"
#include "buffers/LevelRecord.h"
#include "cls/ClsClean.h"
#include "cls/ClsQuery.h"
#include "position/PathOutput.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "regions/TAH.h"
#include "regions/TAHNest.h"
#include "regions/TAvoid.h"
#include "regions/TMREGTrace.h"
#include "regions/TRACEFacing.h"
#include "regions/TRACEProfile.h"
#include "regions/TRACEUncutRest.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path3Axis.h"
#include "strategies/TAHSortLevels.h"
#include "strategies/internal/FeedStop.h"
#include "strategies/internal/Path2AxisLevels.h"
#include "strategies/internal/Path2AxisLinks.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/Path2AxisReMachining";

constexpr char16_t kRemachStartBanner[] = u"Starting ReMachining       ***********************************";
constexpr char16_t kRemachEndBanner[] = u"Ending ReMachining     ***********************************";
// A mean below this stops the run before anything is built: an inside tolerance of 0 with an
// outside tolerance of 0.000001 averages 0.0000005 and is refused.
constexpr double kRemachMinTolerance = 1e-6;
constexpr double kRemachChainGap = 1e-6;
constexpr double kRemachLevelMatch = 1e-6;
constexpr int32_t kRemachTopAbsolute = 2;
constexpr int32_t kRemachRestByOffset = 2;
constexpr int kRemachExtraChunk = 25;
constexpr int kRemachCrossingChunk = 100;
constexpr int32_t kRemachLinkCheckOn = 1;
constexpr int32_t kRemachMaterialInside = 1;
// The flat end mill that stands in for the previous tool.
constexpr int32_t kRemachFlatMill = 1;
constexpr char16_t kRemachStandInName[] = u"Temporary";

// The cutting radius: the top radius of a tapered tool, else the radius.
double RemachToolRadius(const MTool_t* tool) { return tool->taperAngle > 0.0 ? tool->topRadius : tool->radius; }

// Everything one run builds, freed on every way out.
struct RemachWork {
  TraceListNode_t* regions = nullptr;  // the driver's copy of the caller's list
  TraceListNode_t* avoid = nullptr;
  TraceListNode_t* boundaries = nullptr;
  // Takes the boundaries over once they are ready. Its nest then drives the region loop in
  // ReMachining.
  TahLevel_t* top = nullptr;
  TahLevel_t* ring = nullptr;  // the ring being built, not yet in levelRings
  Gbuff_t* heights = nullptr;
  ArrayPtr_t* levelRings = nullptr;
  Array_t* extraA = nullptr;
  Array_t* extraB = nullptr;
  Array_t* crossings = nullptr;
  Array_t* linkPositions = nullptr;
  Array_t* leadPoints = nullptr;
  Array_t* entryLift = nullptr;
  Array_t* exitLift = nullptr;
  Path2AxisLinkCheck link;
  RemachWork() = default;
  RemachWork(const RemachWork&) = delete;
  RemachWork& operator=(const RemachWork&) = delete;
  // Runs on each return from ReMachining, cancelled runs included. A ring that has already joined
  // levelRings is not freed twice, because NodeRest clears the ring pointer on the hand-over.
  ~RemachWork() {
    PathOutputLinkArraysFree(&linkPositions, &leadPoints, &entryLift, &exitLift);
    ArrayFree(crossings);
    ArrayFree(extraB);
    ArrayFree(extraA);
    Path2AxisFreeLevelSets(&levelRings);
    TahFreeLevels(&ring);
    GbuffFree(&heights);
    if (top != nullptr) {
      // These nodes are freed together with their boundary traces, unlike the pass nests in
      // RemachFreeNest, whose boundaries stay with the levels.
      TraceNestFreeWithTraces(&top->regions);
      TahFreeLevels(&top);
    }
    TraceFreeList(&boundaries);
    TraceFreeList(&avoid);
    TraceFreeList(&regions);
  }
};

// The stand-in for the previous tool: a flat end mill of its diameter.
class StandInTool {
 public:
  // All lengths scale with the diameter: for 20 the call receives 20, 30 and 40. A constructor
  // cannot return a failure, so the result is kept in rc_, and status() has to be checked before
  // get() is used.
  explicit StandInTool(double diameter) {
    rc_ = MToolCreate(kRemachStandInName, 0, diameter, 0.0, 1.5 * diameter, 2.0 * diameter, 0.0, 0.0, 0, 0.0,
                      kRemachFlatMill, 0.0, diameter, 1.5 * diameter, 0.0, nullptr, &tool_);
  }
  ~StandInTool() { MToolFree(&tool_); }
  StandInTool(const StandInTool&) = delete;
  StandInTool& operator=(const StandInTool&) = delete;
  ErrorKind status() const { return rc_; }
  const MTool_t* get() const { return tool_; }

 private:
  MTool_t* tool_ = nullptr;
  ErrorKind rc_ = ERR_OK;
};

// Values worked out once in ReMachining and then only read by NodeRest and LevelRest, so that all
// regions and levels of a run share the same tolerance and pattern.
struct RemachRun {
  double tolerance = 0.0;
  // A quarter of the mean tolerance: 0.02 inside and 0.04 outside give a mean of 0.03 and a
  // quarter of 0.0075. The boundary, trimming and rest steps work to this finer value.
  double quarter = 0.0;
  double previousDiameter = 0.0;
  // Measured after the top mode has set the boundary heights, so it already includes that shift.
  double boundariesTop = 0.0;
  int32_t pattern = 0;
  // Borrowed from the caller's slot and null when there is none. Path2AxisReMachining frees it,
  // but only after the whole run has returned.
  ProjSetup_t* setup = nullptr;
};

// The rest traces of one level: the region at the level's height (a copy
// kept as the level's outline for the lead moves), its rest by the pattern
// code, set to the level's height; they become the level's trace list.
ErrorKind LevelRest(const RemachRun& run, const MopGlobalParams_t* global, const MTool_t* tool,
                    const TraceNestNode_t* node, TahLevel_t* level) {
  // The node itself is only read. The flattened outline belongs to this level, so the same node
  // can serve each further level of its region.
  ErrorKind rc = TahFlattenRegion(level->z, node, &level->traces);
  // The copy has to be taken now, because the flattened traces are freed below and replaced by the
  // rest. RingOutput later hands this copy to the lead moves.
  if (rc == ERR_OK && level->traces != nullptr) rc = TahCopyTraceRing(level->traces, nullptr, &level->auxTraces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Drops any nest the level already carries before a new one is wrapped around the flattened
  // traces. If flattening gave no traces, regions stays null, the rest search is skipped and the
  // level ends up empty.
  TraceNestFree(&level->regions);
  if (level->traces != nullptr) {
    rc = TahNestWrapLevel(level);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceListNode_t* rest = nullptr;
  if (level->regions != nullptr) {
    if (run.pattern == kRemachRestByOffset) {
      // Nested, so that each region is offset with its islands: islands
      // left as regions of their own would let the rest run over them.
      rc = TraceNestBuild(&level->regions);
      // The offset is the radius of the previous tool: a diameter of 20 passes 10.
      if (rc == ERR_OK)
        rc = TraceUncutRestRegionsByOffset(tool, level->z, global->stock, kRemachMaterialInside,
                                           run.previousDiameter * 0.5, &run.quarter, level->regions, &rest);
    } else if (run.pattern == 0 || run.pattern == 1) {
      // Codes 0 and 1 go on to the search itself as its mode. With a code other than 0, 1 and 2
      // neither branch runs, rest stays null and the level finishes without passes but without an
      // error.
      rc = TraceNestBuild(&level->regions);
      if (rc == ERR_OK) {
        // Lives only for this one search, and its creation is checked before the tool pointer is
        // handed on.
        const StandInTool previous(run.previousDiameter);
        rc = previous.status();
        if (rc == ERR_OK)
          rc = TraceUncutRestRegions(tool, level->z, global->stock, run.pattern, previous.get(), &run.quarter,
                                     level->regions, &rest);
      }
    }
    if (rc != ERR_OK) {
      // A failed search may have filled part of the list, which has no other owner yet.
      TraceFreeList(&rest);
      return ErrorFail(rc, kSrc);
    }
  }
  // The list is a ring walked with do-while, so an empty one must be kept out. A null rest means
  // that the previous tool left nothing at this level.
  if (rest != nullptr) {
    TraceListNode_t* n = rest;
    do {
      TraceSetZ(level->z, n->trace);
      // The rest is faced inside its outline: an edge marked open would
      // let the passes run over it, up to a radius into what lies beyond
      // (the islands and walls the previous tool reached up to).
      TraceSetVertexFlags(TRACE_VF_KIND1, n->trace);
      n = TraceListNext(n);
    } while (n != rest);
  }
  // The nest goes before the traces its nodes refer to, so no node is left pointing at freed
  // memory. Only then does the rest take the place of the level's traces.
  TraceNestFree(&level->regions);
  TraceFreeList(&level->traces);
  level->traces = rest;
  return ERR_OK;
}

// The cut levels of one region node, top down, with their rest traces.
ErrorKind NodeRest(CProgressMonitor* monitor, const RemachRun& run, const MopGlobalParams_t* global,
                   const MTool_t* tool, TraceNestNode_t* node, RemachWork* work) {
  // Builds one region's ring in work->ring, fills each level with LevelRest and moves the ring
  // into levelRings at the end. An early return leaves the ring in work, whose destructor frees
  // it.
  Box_t box{};
  ErrorKind rc = TraceNestNodeBox(node, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Any nonzero top mode starts every region at the top that mode gave the
  // boundaries; without one a region starts at its own top.
  const int32_t mode = MopTopMode(global);
  // For a region whose box tops out at 5 while the boundaries reach 12, mode 0 starts at 5, mode 1
  // at 12 and mode 2 at the absolute top.
  const double top = mode == kRemachTopAbsolute ? MopAbsoluteTop(global)
                     : mode != 0                ? run.boundariesTop
                                                : box.max[2];
  // Projection needs both the flag and a set-up. Without a set-up the flag alone has no effect.
  const bool projected = MopProjectionFlag(global) != 0 && run.setup != nullptr;
  rc = Path2AxisRegionCutLevels(global, top, projected, run.setup, node, work->extraA, &work->heights, &work->ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A region without cut levels adds nothing to levelRings, so that array can hold fewer rings
  // than there are regions.
  if (work->ring != nullptr) {
    TahLevel_t* level = work->ring;
    do {
      rc = LevelRest(run, global, tool, node, level);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
      level = TahLevelNext(level);
    } while (level != work->ring);
    rc = ArrayPtrAdd(work->ring, work->levelRings);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Cleared only after the add has succeeded. Cleared earlier, a failed add would leak the ring;
    // not cleared at all, the ring would have two owners and be freed twice.
    work->ring = nullptr;
  }
  // The height buffer belongs to this region only. It is released here so that the next region
  // starts with a null pointer.
  GbuffFree(&work->heights);
  return ERR_OK;
}

// Prepares the boundaries, collects the rest traces of all regions, writes them through
// Path2AxisReMachiningOutput and links what was written. The steps depend on their order: heights
// are set before the box is measured, and the box before any levels are laid out.
ErrorKind ReMachining(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curves,
                      const MTool_t* tool, MopGlobalParams_t* global, MopEngageRetract_t* engage,
                      const MopClearance_t* clearance, ProjSetup_t** slot, const TraceListNode_t* regions,
                      ClsDocument_t* cls) {
  // 4.
  if (regions == nullptr || cls == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // 5.
  if (monitor != nullptr) monitor->Start();
  // The caller's lead settings are converted once, and the same record serves the lead moves of
  // all regions.
  EntryExit_t record{};
  ErrorKind rc = PathEntryExitFromParams(kPath2AxisReMachiningType, engage, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 6.
  RemachRun run;
  run.tolerance = (global->intol + global->outol) * 0.5;
  // Written as a negated comparison so that a NaN tolerance, which compares false, is refused as
  // well.
  if (!(run.tolerance >= kRemachMinTolerance)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  run.quarter = run.tolerance * 0.25;
  run.previousDiameter = MopPreviousToolDiameter(global);
  run.pattern = MopPocketPattern(global);
  run.setup = slot != nullptr ? *slot : nullptr;
  // 7.
  RemachWork work;
  // Working on a copy lets the next steps drop, join and move entries without touching the
  // caller's list. Degenerate traces are dropped before chaining, and the avoid regions are split
  // off last, from whole chains.
  rc = Path2AxisCopyRegionList(regions, &work.regions);
  if (rc == ERR_OK) rc = TraceListDropDegenerate(&work.regions);
  if (rc == ERR_OK) rc = TraceListChain(kRemachChainGap, &work.regions);
  if (rc == ERR_OK) rc = TAvoidSplitFlagged(&work.regions, &work.avoid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Reached when each region was degenerate or an avoid region.
  if (work.regions == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  // 8.
  rc = TmregTraceToTraces(run.pattern == kRemachRestByOffset ? 1 : 0, run.quarter, work.regions, &work.boundaries);
  // Freed before the result is checked, because from here on only the boundaries are used, whether
  // or not the conversion worked.
  TraceFreeList(&work.regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.avoid != nullptr) {
    // Trimming can use up the boundaries completely, which is why the list is tested for null
    // again afterwards.
    rc = TAvoidTrimTraces(1, run.quarter, work.avoid, &work.boundaries, 0, 0.0);
    TraceFreeList(&work.avoid);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (work.boundaries == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  // 9.
  rc = Path2AxisSetTopHeights(global, run.setup, kPath2AxisDropToolPosition, work.boundaries);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 10.
  double clearanceZ = 0.0, stepover = 0.0;
  const CvFrame_t frame{cls->origin, cls->axes};
  rc = Path3AxisComputeClearanceZ(&frame, stock, part, nullptr, curves, clearance, &clearanceZ);
  Box_t box{};
  if (rc == ERR_OK) rc = TraceListBox(work.boundaries, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The box was taken after the top heights were set, so the clearance plane takes account of
  // boundaries that the top mode has lifted.
  Path3AxisRaiseClearance(clearance, box.max[2], &clearanceZ);
  run.boundariesTop = box.max[2];
  rc = Path3AxisComputeStepover(global, tool, nullptr, 1, &stepover);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 11.
  rc = ArrayCreate(static_cast<int>(sizeof(double)), kRemachExtraChunk, kRemachExtraChunk, &work.extraA);
  if (rc == ERR_OK)
    rc = ArrayCreate(static_cast<int>(sizeof(double)), kRemachExtraChunk, kRemachExtraChunk, &work.extraB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only the offset pattern has its boundaries oriented by the cut direction. This has to happen
  // while the list is still in work.boundaries, before the top level takes it over.
  if (run.pattern == kRemachRestByOffset) {
    rc = TraceProfileSetDirection(global->cutDirection, work.boundaries);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // 12.
  rc = Path2AxisMakeTopLevel(box.max[2], &work.boundaries, &work.top);
  // 13.
  if (rc == ERR_OK)
    rc = PathOutputLinkArraysCreate(&work.linkPositions, &work.leadPoints, &work.entryLift, &work.exitLift);
  if (rc == ERR_OK)
    rc = ArrayCreate(static_cast<int>(sizeof(TraceCrossing_t)), kRemachCrossingChunk, kRemachCrossingChunk,
                     &work.crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 14.
  const int32_t pocketEntry = engage->pocketEntryType;
  // Codes 2, 7 and 8 pass through and any other becomes 0: a pocket entry of 3 gives 0, and
  // RingOutput then adds neither entry nor exit moves.
  const int32_t entryKind = pocketEntry == 2 || pocketEntry == 7 || pocketEntry == 8 ? pocketEntry : 0;
  // 15.
  int32_t regionCount = 0;
  if (work.top->regions != nullptr) {
    const TraceNestNode_t* n = work.top->regions;
    do {
      ++regionCount;
      n = TraceNestNext(n);
    } while (n != work.top->regions);
  }
  // Sized for one ring per region, with at least one place so that a capacity of 0 is never
  // requested.
  rc = ArrayPtrCreate(regionCount > 0 ? regionCount : 1, 8, &work.levelRings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.top->regions != nullptr) {
    TraceNestNode_t* node = work.top->regions;
    do {
      rc = NodeRest(monitor, run, global, tool, node, &work);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      node = TraceNestNext(node);
    } while (node != work.top->regions);
  }
  // 16.
  rc = Path2AxisReMachiningOutput(monitor, stepover, clearanceZ, stock, tool, global, entryKind, &record, clearance,
                                  work.levelRings, cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 17.
  if (MopCancelAfterOutput(global) != 0 && ProgressMonitorCancelled(monitor) != 0)
    return ErrorFail(ERR_CANCELLED, kSrc);
  // 18.
  if (clearance->relinkFlag == kRemachLinkCheckOn && slot != nullptr) {
    // A set-up from the caller is preferred. Otherwise one is made from the part if that has
    // content, and with neither the linking runs on the default context. A null slot skips this
    // block even when a part is given.
    if (*slot != nullptr) {
      Path2AxisLinkContextOn(*slot, &work.link);
    } else if (part != nullptr && GeomHasContent(part) != 0) {
      rc = Path2AxisLinkCheckMake(monitor, run.tolerance, tool, global, part, nullptr, &work.link);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  // 19. Regions the previous tool cleared whole leave no move to link.
  if (ClsFirstMove(cls) == nullptr) return ERR_OK;
  // Runs after the rings are written, because it works on the moves already in the document.
  rc = Path2AxisLinkWrittenPasses(run.tolerance, &global->passMode, stock, engage, clearance, clearanceZ,
                                  work.link.context, cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- The output step -------------------------------------------------------------

// The pass groups of every node of a nest freed, then the nest (the
// boundaries stay with the levels).
void RemachFreeNest(TraceNestNode_t** nest) {
  // The groups hang on the nodes, so they are freed first; once the nest is gone nothing would
  // lead to them. Children are visited recursively, and a null ring ends the recursion.
  struct Walk {
    static void Groups(TraceNestNode_t* ring) {
      if (ring == nullptr) return;
      TraceNestNode_t* n = ring;
      do {
        TraceProfileFreeGroups(&n->traceLists);
        Groups(n->children);
        n = TraceNestNext(n);
      } while (n != ring);
    }
  };
  Walk::Groups(*nest);
  TraceNestFree(nest);
}

// The first level of the ring at the height within kRemachLevelMatch.
const TahLevel_t* LevelAt(const TahLevel_t* ring, double z) {
  // The ring must not be null, since its first level is read before any test. A height of
  // -5.0000004 still finds the level at -5; with no match the result is null and the lead moves
  // get no outline.
  const TahLevel_t* level = ring;
  do {
    if (std::fabs(level->z - z) <= kRemachLevelMatch) return level;
    level = TahLevelNext(level);
  } while (level != ring);
  return nullptr;
}

// The arguments that stay the same for all rings of one output step, bundled so that RingOutput
// needs only the ring and its nest besides.
struct RemachOutputCall {
  CProgressMonitor* monitor;
  double stepover;
  double clearanceZ;
  double effectiveRadius;
  const MTool_t* tool;
  const MopGlobalParams_t* global;
  int32_t entryKind;
  const EntryExit_t* entryExit;
  ClsDocument_t* cls;
  bool feedStop;  // a RAPID before each region stops the output's walk back for the feed in force
};

// Facing passes, lead moves and output of one region's level ring.
ErrorKind RingOutput(const RemachOutputCall& c, TahLevel_t* ring, TraceNestNode_t** nest) {
  // Works in two rounds over the same order: the first computes passes and lead moves for the
  // regions, the second writes them. A failure or cancel in the first round therefore leaves
  // nothing of this ring in the document.
  const MopGlobalParams_t* g = c.global;
  int32_t levelCount = 0;
  {
    const TahLevel_t* level = ring;
    do {
      ++levelCount;
      level = TahLevelNext(level);
    } while (level != ring);
  }
  Array_t* order = nullptr;
  // Starts with room for three entries per level, so four levels give 12.
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TahRegionOrder_t)), 3 * levelCount, 3 * levelCount, &order);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Frees the order array on each return. The nest is not covered: it goes back through the
  // argument, and the caller frees it on failure too.
  struct OrderHeld {
    Array_t* a;
    ~OrderHeld() { ArrayFree(a); }
  } held{order};
  rc = MopRegionOrdering(g) == 0 ? TahSortLevelsByLevel(ring, nest, order) : TahSortLevelsByRegion(ring, nest, order);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = ArrayCount(order);
  // Tolerances of 0.02 and 0.04 give 0.015 here and 0.03 for the lead moves. It is not const
  // because its address is passed to the facing call.
  double halfTol = (g->intol + g->outol) * 0.5 * 0.5;
  const double tolerance = (g->intol + g->outol) * 0.5;
  for (int i = 0; i < count; ++i) {
    const auto* entry = static_cast<const TahRegionOrder_t*>(ArrayAt(order, i));
    TraceNestNode_t* node = entry->region;
    // Entries without a usable region get no passes here, and the writing round skips nodes that
    // have no pass lists.
    if (entry->first == -1 || node == nullptr || node->boundary == nullptr) continue;
    rc = TraceFacingRegion(nullptr, 1, g->cutDirection, MopResidualPassFlag(g), c.effectiveRadius, g->passMode,
                           c.stepover, halfTol, &halfTol, nullptr, node, node->children);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (ProgressMonitorCancelled(c.monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    if (c.entryKind != 0) {
      const TraceVertex_t* first = TraceFirstVertex(node->boundary);
      // LevelRest put the rest traces at exactly their level's height, so the height of the first
      // vertex tells which level the region starts on.
      const TahLevel_t* level = first != nullptr ? LevelAt(ring, first->z) : nullptr;
      int32_t firstEntry = 1;
      Trace_t* boundary = node->boundary;
      // The boundary is taken off the node during the call so that the lead moves are held to the
      // level's outline and not to the narrower rest region. It is put back before the result is
      // checked, so a failure leaves the node whole too.
      node->boundary = nullptr;
      rc = PathEntryExitAddMoves(tolerance, &firstEntry, kPath2AxisReMachiningType, g->passMode, g->cutDirection,
                                 MopCompensationFlag(g), 1, c.clearanceZ, c.stepover * 0.5, c.entryExit,
                                 level != nullptr ? level->auxTraces : nullptr, 0.0, node);
      node->boundary = boundary;
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  int32_t written = 0;
  for (int i = 0; i < count; ++i) {
    TraceNestNode_t* node = static_cast<const TahRegionOrder_t*>(ArrayAt(order, i))->region;
    if (node == nullptr || node->traceLists == nullptr) continue;
    // Scoped to one region: it is set up before that region's output and ends with the loop pass.
    const FeedStop stop(c.feedStop, c.cls);
    rc = PathOutputTraceCutcom(kPath2AxisLevelMarker, 1, c.clearanceZ, node->traceLists, &written, c.cls);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (ProgressMonitorCancelled(c.monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  }
  return ERR_OK;
}

}  // namespace

// Handles the rings one by one and gives each its own nest, freed before the next ring starts. The
// first failure ends the loop and empties the document, so a partly written operation never
// remains.
ErrorKind Path2AxisReMachiningOutput(CProgressMonitor* monitor, double stepover, double clearanceZ,
                                     const Stock_t* stock, const MTool_t* tool, const MopGlobalParams_t* global,
                                     int32_t entryKind, const EntryExit_t* entryExit, const MopClearance_t* clearance,
                                     ArrayPtr_t* levelRings, ClsDocument_t* cls) {
  (void)stock;
  if (levelRings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Unlike a missing ring array, which leaves the document as it was, a missing block empties it
  // before returning.
  if (tool == nullptr || global == nullptr || entryExit == nullptr || clearance == nullptr) {
    if (cls != nullptr) ClsClear(cls);
    return ERR_BAD_ARG;
  }
  if (cls == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The allowance reduces the radius the facing works with: a radius of 5 with an allowance of 0.2
  // gives 4.8.
  const RemachOutputCall call{monitor, stepover, clearanceZ, RemachToolRadius(tool) - tool->allowance,
                              tool, global, entryKind, entryExit, cls, FeedStopAnswersAlike(cls)};
  ErrorKind rc = ERR_OK;
  for (int i = 0; i < ArrayPtrCount(levelRings) && rc == ERR_OK; ++i) {
    auto* ring = static_cast<TahLevel_t*>(ArrayPtrAt(levelRings, i));
    if (ring == nullptr) continue;
    TraceNestNode_t* nest = nullptr;
    rc = RingOutput(call, ring, &nest);
    RemachFreeNest(&nest);
  }
  // Done once after the last ring, so repeats where one ring ends and the next begins are found as
  // well.
  if (rc == ERR_OK) rc = ClsRemoveRepeats(cls);
  if (rc != ERR_OK) {
    ClsClear(cls);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind Path2AxisReMachining(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                               const GeomSet_t* curves, const MTool_t* tool, MopGlobalParams_t* global,
                               MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                               ProjSetup_t** projSetupSlot, const TraceListNode_t* regions, ClsDocument_t* cls) {
  LogWrite(kRemachStartBanner);
  ErrorKind rc = ERR_OK;
  // The pointers are tested first because the size checks that follow read both the tool and the
  // global block.
  if (tool == nullptr || global == nullptr || engageRetract == nullptr || clearance == nullptr) {
    rc = ERR_BAD_ARG;
  } else if (!(MopPreviousToolDiameter(global) > 0.0) || !std::isfinite(MopPreviousToolDiameter(global))) {
    // A previous diameter that is no length would pass the size check below
    // (NaN compares false) and let the stand-in tool be built of nothing.
    rc = ErrorFail(ERR_BAD_ARG, kSrc);
  } else if (2.0 * RemachToolRadius(tool) > MopPreviousToolDiameter(global)) {
    // A radius of 6 against a previous diameter of 10 gives 12 > 10 and is refused, while a radius
    // of 5 gives 10 > 10, which is false, and runs.
    rc = ERR_REMACHINING_TOOL_LARGER;
  } else {
    rc = ReMachining(monitor, stock, part, curves, tool, global, engageRetract, clearance, projSetupSlot, regions,
                     cls);
  }
  // Has to wait until ReMachining has returned, because the run and its link context use the
  // set-up up to their end. It is done on failure as well.
  if (projSetupSlot != nullptr) ProjSetupFree(projSetupSlot);
  if (rc != ERR_OK && cls != nullptr) ClsClear(cls);
  ProgressReset();
  LogWrite(kRemachEndBanner);
  return rc;
}
