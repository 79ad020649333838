// Finishing contours of horizontal finishing from a height buffer or from
// scan-line buffers, arranged, linked and written.
#include "strategies/TAHScanFinish.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/bslist.h"
#include "base/ring.h"
#include "buffers/GBufferToolPos.h"
#include "buffers/SbuffScan.h"
#include "regions/RegionNodes.h"
#include "regions/TAH.h"
#include "regions/TAHContainment.h"
#include "regions/TAHOffset.h"
#include "regions/TRACEPocketing.h"
#include "strategies/TAHScanContours.h"
#include "strategies/TAHScanCorners.h"
#include "strategies/TAHScanFlats.h"
#include "strategies/TAHScanNest.h"
#include "strategies/TAHScanOutput.h"
#include "strategies/TAHScanStacks.h"
#include "strategies/internal/ZLevelWork.h"
#include "tools/mtoolShape.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/traceRegions.h"
#include "trace/traceResample.h"

namespace {

const char kSrc[] = "src/TAHScanFinish";

using zlevelwork::FlankRadius;
using zlevelwork::MeanTol;
using zlevelwork::ProbeWork;

// Work arrays of positions and of crossing records: capacity and growth.
constexpr int32_t kPositionsBlock = 100;
constexpr int32_t kCrossingsCapacity = 50;
constexpr int32_t kCrossingsGrowth = 25;
// The grid's split keeps every piece below this level.
constexpr double kSplitLimit = 3.4e37;
// Start heights further apart than this start a new level index.
constexpr double kLevelIndexStep = 1e-14;

// Turns the monitor's state into an ErrorKind, so that a cancel request passes through the same
// chains of rc tests as a failure and skips the steps that follow.
ErrorKind Cancelled(CProgressMonitor* progress) {
  return ProgressMonitorCancelled(progress) != 0 ? ERR_CANCELLED : ERR_OK;
}

// The finite test is there for infinity, which would pass the comparison with zero; NaN fails
// both.
bool PositiveFinite(double v) { return std::isfinite(v) && v > 0; }

// Frees the array when the scope ends, so each early return in the two builders below releases it.
// Copying is deleted because two owners would free the same array twice.
struct ArrayOwner {
  Array_t* a = nullptr;
  ArrayOwner() = default;
  ArrayOwner(const ArrayOwner&) = delete;
  ArrayOwner& operator=(const ArrayOwner&) = delete;
  ~ArrayOwner() {
    if (a != nullptr) ArrayFree(a);
  }
};

// Nodes owning their boundaries and pass lists.
struct NodesOwner {
  TraceNestNode_t* ring = nullptr;
  NodesOwner() = default;
  NodesOwner(const NodesOwner&) = delete;
  NodesOwner& operator=(const NodesOwner&) = delete;
  ~NodesOwner() { TraceNestFreeAll(&ring); }
};

// Holds a level's traces while they are worked on. A step that fails simply returns and the list
// is freed here; a step that succeeds hands the list to the level and sets l to null, or the level
// would be left with freed traces.
struct ListOwner {
  TraceListNode_t* l = nullptr;
  ListOwner() = default;
  ListOwner(const ListOwner&) = delete;
  ListOwner& operator=(const ListOwner&) = delete;
  ~ListOwner() { TraceFreeList(&l); }
};

// What every step after the contours reads.
struct Finish {
  // The pointers are borrowed from the builder that fills the struct, and nothing is freed through
  // it. work in particular is a local of that builder, so a Finish must not outlive the call.
  CProgressMonitor* progress;
  const MopGlobalParams_t* global;
  const MopEngageRetract_t* er;
  double clearanceZ, stepover, tol;
  ProbeWork* work;
  ProjSetup_t* setup;
  // Null when the contours are not bounded.
  TraceNestNode_t* containment;
  // Contours with free-edge vertices get their floors cleared too.
  int32_t allContours;
  // The grid's cell (the scan lines' spacing).
  double cell;
};

// The grid joins a contour's points round a convex corner or a curved wall
// by chords about a cell long that lie inside the curve the tool's centre
// follows, nearer the part by their sag: every contour of the nodes (their
// children too) is split where, probed across a chord, it bulges out by
// more than a share of the tolerance. Done once the contours are nested:
// a wall's contours at neighbouring levels nearly coincide, and points
// inserted at one level and not at the other would make them cross.
constexpr int32_t kFinishCurveOptions = kTahScanCurveCrossingsOnly | kTahScanCurveTurnGated | kTahScanCurveWideProbe;

// Walks the nest with an explicit stack instead of recursion. The order of the visits does not
// matter, since each boundary is refined by itself; the first failure ends the walk and leaves the
// contours already refined as they are.
ErrorKind RefineNodeCurves(const Finish& f, TraceNestNode_t* ring) {
  std::vector<TraceNestNode_t*> todo = RegionRingNodes(ring);
  while (!todo.empty()) {
    TraceNestNode_t* n = todo.back();
    todo.pop_back();
    // The tolerance serves as the half width of the side test, and runs is 0, so chords longer
    // than the refinement's own limit are not probed near their ends.
    const ErrorKind rc =
        TahScanRefineCurveEitherWay(f.tol, f.cell, 0, kFinishCurveOptions, f.work->positions, f.work->context,
                                    n->boundary);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    for (TraceNestNode_t* k : RegionRingNodes(n->children)) todo.push_back(k);
  }
  return ERR_OK;
}

// The flats inside the stacked contours, between the user's limits.
ErrorKind ClearFlats(const Finish& f, TahLevel_t* levels, TraceNestNode_t* stacks) {
  const MopGlobalParams_t* g = f.global;
  // A limit the user has not switched on becomes the farthest double on its side, so the flats'
  // code can compare with both limits without knowing the switches. With only useTop set and top
  // 5, the range runs from -DBL_MAX to 5.
  const double bottom = g->useBottom != 0 ? g->bottom : -DBL_MAX;
  const double top = g->useTop != 0 ? g->top : DBL_MAX;
  return TahScanClearFlats(f.progress, f.allContours, g->passMode, f.stepover, f.tol, bottom, top, f.clearanceZ,
                           f.setup, levels, f.containment, stacks);
}

// The checks both builders share, made before anything is allocated. A missing setup, tool or part
// reports ERR_EMPTY, other missing arguments ERR_BAD_ARG. The stepover is tested only when flats
// are to be cleared, so a job without them may pass zero here. The later loops over the level ring
// rely on levels being non-null.
ErrorKind CheckCommon(const MopGlobalParams_t* global, const MopEngageRetract_t* er, const ProjSetup_t* setup,
                      const TahLevel_t* levels, const ClsDocument_t* cl, double stepover) {
  if (setup == nullptr || setup->tool == nullptr || setup->part == nullptr) return ERR_EMPTY;
  if (levels == nullptr || global == nullptr || er == nullptr || cl == nullptr) return ERR_BAD_ARG;
  // An offset by nothing never ends.
  if (MopClearFlatsSwitch(global) != 0 && !(std::isfinite(stepover) && stepover >= kPocketMinStepover))
    return ERR_BAD_ARG;
  return ERR_OK;
}

// The nest's nodes take over the level traces they refer to: those traces
// leave their levels (the others stay).
void MoveTracesIntoNodes(TraceNestNode_t* nest, TahLevel_t* levels) {
  // The traces held by nodes at any depth are gathered first, by address, so that each level's
  // list needs only one pass with a set lookup per trace.
  std::unordered_set<const Trace_t*> held;
  std::vector<TraceNestNode_t*> todo = RegionRingNodes(nest);
  while (!todo.empty()) {
    TraceNestNode_t* n = todo.back();
    todo.pop_back();
    if (n->boundary != nullptr) held.insert(n->boundary);
    for (TraceNestNode_t* k : RegionRingNodes(n->children)) todo.push_back(k);
  }
  TahLevel_t* level = levels;
  do {
    for (TraceListNode_t* n : RegionListNodes(level->traces)) {
      if (held.count(n->trace) == 0) continue;
      BsListRemoveTyped(n, &level->traces);
      // Only the list node is freed. The trace lives on as the boundary of its nest node, which
      // from here on is its one owner.
      n->trace = nullptr;
      free(n);
    }
    level = TahLevelNext(level);
  } while (level != levels);
}

// Tells by plain membership in kTahFinishRampEntries whether an entry type ramps; a type not in
// that table gets no ramps in ArrangeStacks.
bool RampEntry(int32_t entryType) {
  return std::find(std::begin(kTahFinishRampEntries), std::end(kTahFinishRampEntries), entryType) !=
         std::end(kTahFinishRampEntries);
}

// Stacks of every level's contours sorted by the compare, merged when asked,
// oriented by passMode, their starts aligned and ramped where the entry type
// asks, into *stacks (owning their contours).
ErrorKind ArrangeStacks(const Finish& f, BsListCompare compare, bool merge, TahLevel_t* levels,
                        TraceNestNode_t** stacks) {
  ErrorKind rc = TahScanNestLevelsAll(levels, stacks);
  // Done even when the nesting has failed: a partly built nest already refers to traces the levels
  // still list, and the caller's NodesOwner frees the nest with its boundaries. Without the move
  // those traces would have two owners.
  if (*stacks != nullptr) MoveTracesIntoNodes(*stacks, levels);
  if (rc == ERR_OK && *stacks != nullptr) rc = RefineNodeCurves(f, *stacks);
  if (rc == ERR_OK) rc = Cancelled(f.progress);
  // No stacks without an error is a valid result; the caller then finds its ring null and writes
  // nothing.
  if (rc != ERR_OK || *stacks == nullptr) return rc;
  // Sorting and merging may change which node heads the ring, so both take the address of the
  // caller's pointer. The sort comes first, so the merge meets the stacks in the order of the
  // compare.
  rc = BsListSort(compare, reinterpret_cast<BsListNode_t**>(stacks));
  if (rc == ERR_OK && merge) rc = TahScanMergeStacks(stacks);
  // All stacks get level index 0, whereas ArrangeLevelOrder counts an index up with the height.
  if (rc == ERR_OK) rc = TahOffsetOrientTree(f.global->passMode, 0, *stacks);
  if (rc == ERR_OK) rc = TahScanAlignStackStarts(*stacks);
  if (rc == ERR_OK) rc = Cancelled(f.progress);
  // Flats are cleared inside contours that are already merged, oriented and aligned, and the ramps
  // come last, when the starts they lead to no longer move.
  if (rc == ERR_OK && MopClearFlatsSwitch(f.global) != 0) rc = ClearFlats(f, levels, *stacks);
  if (rc == ERR_OK && RampEntry(f.er->pocketEntryType))
    rc = TahScanRampEntries(f.tol, f.global->passMode, f.clearanceZ, f.stepover, f.er->pocketEntryType,
                            f.er->rampValue168, f.er->rampAngle, f.er->rampHeight, f.er->rampValue184, *stacks);
  return rc;
}

// Every contour a node in level order, each oriented by passMode with its
// level index (a new index wherever the start height changes).
ErrorKind ArrangeLevelOrder(const Finish& f, TahLevel_t* levels, TraceNestNode_t** nodes) {
  TraceNestNode_t* made = nullptr;
  ErrorKind rc = TahScanLevelTracesToNodes(levels, &made);
  if (rc == ERR_OK && made != nullptr) rc = RefineNodeCurves(f, made);
  if (rc == ERR_OK) rc = Cancelled(f.progress);
  int32_t index = 0;
  bool first = true;
  double lastZ = 0.0;
  // Each node leaves the ring to be oriented alone: the orientation walks a
  // whole ring.
  while (made != nullptr) {
    TraceNestNode_t* n = nullptr;
    BsListPopFirstTyped(&made, &n);
    // After a failure the loop goes on without orienting, so that every node still reaches *nodes
    // and is freed by the caller's owner. Nodes without vertices are passed on too, but have no
    // height and leave the index alone.
    if (rc == ERR_OK && n->boundary != nullptr && n->boundary->nodes != nullptr) {
      const double z = TraceFirstVertex(n->boundary)->z;
      // The height is compared with that of the previous node only. Starts at 10, 10, 8, 8, 5 get
      // the indices 0, 0, 1, 1, 2, while 10, 8, 10 get 0, 1, 2: a height that comes back does not
      // get its old index back, so the nodes must arrive in level order.
      if (!first && std::fabs(z - lastZ) > kLevelIndexStep) ++index;
      first = false;
      lastZ = z;
      rc = TahOffsetOrientTree(f.global->passMode, index, n);
    }
    BsListAppendTyped(n, nodes);
  }
  return rc;
}

// Small traces dropped, vertices thinned at a share of the tolerance and
// degenerate traces removed, with the monitor asked in between.
ErrorKind DropSmallAndThin(CProgressMonitor* progress, double minLength, double minArea, double tol,
                           TraceListNode_t** list) {
  // Small traces go first, so no thinning is spent on them. Thinning can itself leave a trace with
  // too few points, hence the degenerate ones are removed after it. Each step may empty the list,
  // which is why it is tested again before the next.
  ErrorKind rc = TraceListDropSmall(minLength, minArea, list);
  if (rc == ERR_OK) rc = Cancelled(progress);
  if (rc == ERR_OK && *list != nullptr) rc = TraceListRemoveVertices(kTahFinishThinShare * tol, nullptr, nullptr, list);
  if (rc == ERR_OK) rc = Cancelled(progress);
  if (rc == ERR_OK && *list != nullptr) rc = TraceListDropDegenerate(list);
  return rc;
}

// ---- Height buffer -----------------------------------------------------------------

struct GridLevelArgs {
  // crossings is null exactly when containment is; GridLevel uses it for the clip alone.
  CProgressMonitor* progress;
  TraceNestNode_t* containment;
  double cellSize, tol, shortLength;
  ProbeWork* work;
  Array_t* crossings;
};

// Traces the contour of one level through the grid and appends it to the level's traces. The grid
// must be computed already. On failure the level is left as it was, since the new traces stay in
// the local list until the end.
ErrorKind GridLevel(const GridLevelArgs& a, CGBufferToolPos* grid, TahLevel_t* level) {
  const double z = level->z;
  ListOwner list;
  ErrorKind rc = grid->ContourAtLevel(z, nullptr, &list.l);
  // A level the grid does not cross is no error; it just gains no traces.
  if (rc != ERR_OK || list.l == nullptr) return rc;
  if (a.containment != nullptr) rc = grid->PositionAndSplitTraces(kSplitLimit, &list.l);
  if (rc == ERR_OK && list.l != nullptr) rc = grid->PlaceContourPointsList(nullptr, z, list.l);
  // The smallest area kept is that of one cell: with cells of 0.5, loops under 0.25 count as
  // small. The shortest length comes from the tool instead, as a share of its flank radius.
  if (rc == ERR_OK) rc = DropSmallAndThin(a.progress, a.shortLength, a.cellSize * a.cellSize, a.tol, &list.l);
  if (rc == ERR_OK && list.l != nullptr) {
    // Corners are restored before the clip, so that a corner point inserted outside the
    // containment is still cut off by it.
    rc = TahScanRestoreCorners(a.cellSize, a.work->positions, a.work->context, list.l);
    if (rc == ERR_OK && a.containment != nullptr) rc = TraceListClipToRegion(a.crossings, a.containment, &list.l);
    if (rc == ERR_OK) rc = Cancelled(a.progress);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (list.l != nullptr) BsListAppendListTyped(list.l, &level->traces);
  list.l = nullptr;
  return ERR_OK;
}

ErrorKind FinishFromGrid(CProgressMonitor* progress, const MopGlobalParams_t* global, const MopEngageRetract_t* er,
                         double clearanceZ, double stepover, ProjSetup_t* setup, double cellSize,
                         TraceNestNode_t* containment, TahLevel_t* levels, ClsDocument_t* cl) {
  ErrorKind rc = CheckCommon(global, er, setup, levels, cl, stepover);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!PositiveFinite(cellSize)) return ERR_BAD_ARG;
  const double tol = MeanTol(setup);
  CGBufferToolPos grid(setup);
  grid.dx = cellSize;
  grid.tolerance = tol;
  if (containment != nullptr) {
    // The grid gets the same containment that GridLevel clips the finished contours to.
    grid.region = containment;
    grid.regionClip = TahContainmentClipToNode;
  }
  rc = grid.Prepare();
  if (rc == ERR_OK) rc = grid.ComputeGrid();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ProbeWork work;
  ArrayOwner crossings;
  rc = work.Make(setup, kPositionsBlock);
  if (rc == ERR_OK && containment != nullptr)
    rc = TraceCrossingArrayCreate(kCrossingsCapacity, kCrossingsGrowth, &crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const GridLevelArgs args{progress,  containment, cellSize, tol, kTahFinishShortShare * FlankRadius(setup->tool),
                           &work,     crossings.a};
  // The levels form a ring, so the loop ends on coming back to its start. All levels are contoured
  // before any is arranged, because the nesting relates contours of different levels to each
  // other.
  TahLevel_t* level = levels;
  do {
    rc = GridLevel(args, &grid, level);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    level = TahLevelNext(level);
  } while (level != levels);

  const Finish f{progress, global, er, clearanceZ, stepover, tol, &work, setup, containment, 1, cellSize};
  NodesOwner stacks, levelNodes, out;
  // Just one of the two rings is filled; the other stays null, and the collecting step below takes
  // both. Stacks are sorted by orientation here and not merged, unlike those from scan lines.
  rc = global->stacking != 0 ? ArrangeStacks(f, TahScanCompareStacksByOrientation, false, levels, &stacks.ring)
                             : ArrangeLevelOrder(f, levels, &levelNodes.ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TahScanCollectLevelNodes(progress, &stacks.ring, &levelNodes.ring, &out.ring);
  // Links are sought only where leads are wanted, and the holder steps are linked after the wall
  // stacks.
  if (rc == ERR_OK && er->noLeads == 0 && out.ring != nullptr) {
    rc = TahScanLinkWallStacks(tol, work.positions, work.context, out.ring);
    if (rc == ERR_OK) rc = TahScanLinkHolderSteps(tol, work.positions, work.context, out.ring);
  }
  if (rc == ERR_OK && out.ring != nullptr)
    rc = TahScanOutputStacksHeightBuffer(tol, er, clearanceZ, work.context, work.positions, out.ring, cl);
  return rc;
}

// ---- Scan-line buffers ---------------------------------------------------------------

struct ScanLevelArgs {
  // spacing is the distance between scan lines as the buffers have it, and it scales each length
  // and area limit in ScanLevel. crossings is null without a containment.
  CProgressMonitor* progress;
  TraceNestNode_t* containment;
  double tol, spacing;
  ProbeWork* work;
  Array_t* crossings;
};

// The level's contours cleaned in place; *any set when some remain.
ErrorKind ScanLevel(const ScanLevelArgs& a, TahLevel_t* level, bool* any) {
  ListOwner list;
  // The traces are taken off the level while they are cleaned, so after a failure the level is
  // empty and does not point to traces the list owner has freed.
  list.l = level->traces;
  level->traces = nullptr;
  const double m = a.spacing;
  // The limits follow the spacing: at 0.5, a length of 1.0 and an area of 0.25.
  ErrorKind rc = DropSmallAndThin(a.progress, 2 * m, m * m, a.tol, &list.l);
  if (rc == ERR_OK && list.l != nullptr) {
    // Must come before the corner restoration, which takes only left turns for corners: on a trace
    // running the wrong way it would look at the wrong side of every bend.
    rc = TahScanOrientTraces(0, a.tol, a.work->positions, a.work->context, list.l);
    if (rc == ERR_OK) rc = TahScanRestoreCornersWithinReach(m, a.work->positions, a.work->context, list.l);
    // Ends are chained across gaps up to the diagonal of one cell, 0.707 at a spacing of 0.5.
    if (rc == ERR_OK) rc = SbuffScanChainTraces(std::sqrt(2.0) * m, &list.l);
    if (rc == ERR_OK && a.containment != nullptr && list.l != nullptr)
      rc = TraceListClipToRegion(a.crossings, a.containment, &list.l);
    if (rc == ERR_OK) rc = Cancelled(a.progress);
    // The clip can cut traces into short or collapsed pieces, so cleaning and the test for
    // degenerate traces follow it, although DropSmallAndThin has already run once.
    if (rc == ERR_OK && list.l != nullptr) rc = TraceListClean(&list.l);
    if (rc == ERR_OK && list.l != nullptr) rc = TraceListDropDegenerate(&list.l);
    // Vertex flags left by the steps above are reset, so the arranging steps start from zero
    // flags.
    if (rc == ERR_OK) TraceListSetVertexFlags(0, list.l);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *any = list.l != nullptr;
  level->traces = list.l;
  list.l = nullptr;
  return ERR_OK;
}

// Expects a ring with at least one level, which CheckCommon has made sure of.
bool AnyContour(const TahLevel_t* levels) {
  const TahLevel_t* level = levels;
  do {
    if (level->traces != nullptr) return true;
    level = TahLevelNext(level);
  } while (level != levels);
  return false;
}

ErrorKind FinishFromScan(CProgressMonitor* progress, const MopGlobalParams_t* global, const MopEngageRetract_t* er,
                         double clearanceZ, double stepover, ProjSetup_t* setup, double maxSpacing, Sbuff_t* sbuff,
                         TraceNestNode_t* containment, TahLevel_t* levels, ClsDocument_t* cl) {
  if (sbuff == nullptr) return ERR_EMPTY;
  ErrorKind rc = CheckCommon(global, er, setup, levels, cl, stepover);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!PositiveFinite(maxSpacing)) return ERR_BAD_ARG;
  const double tol = MeanTol(setup);
  ArrayOwner crossings;
  Box_t box = setup->part->box;
  // With a containment its box is used in place of the part's, so the scan need not span the whole
  // part.
  if (containment != nullptr) {
    rc = TraceCrossingArrayCreate(kCrossingsCapacity, kCrossingsGrowth, &crossings.a);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceNestBox(containment, &box);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The margin gives the scan room round the box for the tool and the stock. The stock counts by
  // its size, since a negative one would otherwise shrink the margin: a spacing of 0.5 and a stock
  // of -0.3 add 1.0 and 0.3 to the tool's share.
  const double grow = 2 * maxSpacing + kTahFinishScanRadii * MToolMaxRadius(0.0, setup->tool) + std::fabs(setup->stock);
  for (int k = 0; k < 3; ++k) {
    box.min[k] -= grow;
    box.max[k] += grow;
  }
  TahScanFillContext fill{1, nullptr, 0.0};
  // Fills the traces of the levels in one call; ScanLevel then cleans them level by level.
  rc = TahScanLevelContours(progress, maxSpacing, 1.0, &box, setup, sbuff, &fill, levels);
  if (rc == ERR_OK) rc = Cancelled(progress);
  ProbeWork work;
  if (rc == ERR_OK) rc = work.Make(setup, kPositionsBlock);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Takes the mean of the spacings the buffers really have, not maxSpacing: 0.4 in x and 0.5 in y
  // give 0.45.
  const ScanLevelArgs args{progress, containment, tol, (sbuff->spacingX + sbuff->spacingY) / 2, &work, crossings.a};
  // Empty levels above the first contour must not end the loop, so it stops only at an empty level
  // after one that had contours: for empty, empty, filled, filled, empty it stops at the fifth.
  bool seen = false;
  TahLevel_t* level = levels;
  do {
    bool any = false;
    rc = ScanLevel(args, level, &any);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Below the part's last contour nothing more is found.
    if (seen && !any) break;
    seen = seen || any;
    level = TahLevelNext(level);
  } while (level != levels);

  const Finish f{progress, global, er, clearanceZ, stepover, tol, &work, setup, containment, global->freeEdgeWhole,
                 args.spacing};
  NodesOwner stacks, levelNodes, out;
  if (global->stacking != 0) {
    // Works on the levels' own traces, so it has to run before ArrangeStacks moves them into the
    // nest.
    rc = TahScanCloseAlongContainment(nullptr, maxSpacing, containment, levels);
    if (rc == ERR_OK) rc = ArrangeStacks(f, TahScanCompareStacksByBox, true, levels, &stacks.ring);
  } else {
    // Without stacking, a part with no contour at all is reported as an error; with stacking the
    // same case ends below with ERR_OK and nothing written.
    if (!AnyContour(levels)) return ERR_NO_CONTOURS;
    rc = ArrangeLevelOrder(f, levels, &levelNodes.ring);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Stacks or level-ordered nodes, each a top-level node written on its own.
  out.ring = stacks.ring != nullptr ? stacks.ring : levelNodes.ring;
  // out now owns the ring; both sources are cleared so that it is freed once.
  stacks.ring = levelNodes.ring = nullptr;
  if (out.ring == nullptr) return ERR_OK;
  const int32_t whole = global->freeEdgeWhole;
  if (er->noLeads == 0) rc = TahScanLinkStacks(whole, tol, work.positions, work.context, out.ring);
  // Free edges are split off only when contours need not stay whole, and after the linking, which
  // is told of the same choice.
  if (rc == ERR_OK && whole == 0) rc = TahScanSplitFreeEdges(tol, work.positions, work.context, nullptr, out.ring);
  // The output starts from cleared visit marks, and they are cleared again after it.
  if (rc == ERR_OK) rc = TahScanClearVisitMarks(nullptr, out.ring);
  const TraceNestNode_t* previous = nullptr;
  for (TraceNestNode_t* n : RegionRingNodes(out.ring)) {
    // Leaves the loop instead of returning, so that the marks are cleared after a failure as well.
    if (rc != ERR_OK) break;
    if (n->boundary == nullptr) continue;
    rc = TahScanOutputStack(tol, whole, er, clearanceZ, work.context, work.positions, previous, n, cl);
    // Only a node handed to the output becomes the previous one. With nodes A, B, C and no
    // boundary on B, C is written with A as its predecessor.
    previous = n;
  }
  const ErrorKind cleared = TahScanClearVisitMarks(nullptr, out.ring);
  // The output's error takes precedence; a failure to clear the marks shows only when everything
  // before it went well.
  return rc != ERR_OK ? rc : cleared;
}

}  // namespace

// Passes every failure through ErrorFail, including those the builder returns plainly, such as
// ERR_BAD_ARG for a cell size that is not positive. The contours are built in the caller's levels;
// with stacking, those the nest takes over are removed from them and freed here.
ErrorKind TahScanFinishLevelsFromHeightBuffer(CProgressMonitor* progress, const void* /*unused*/,
                                              const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                                              double clearanceZ, double stepover, ProjSetup_t* setup, double cellSize,
                                              TraceNestNode_t* containment, TahLevel_t* levels, ClsDocument_t* cl) {
  const ErrorKind rc = FinishFromGrid(progress, global, engageRetract, clearanceZ, stepover, setup, cellSize,
                                      containment, levels, cl);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The counterpart for scan-line buffers, with the same handling of errors. maxSpacing bounds the
// scan and must be positive and finite, and a missing sbuff gives ERR_EMPTY before any other
// argument is looked at.
ErrorKind TahScanBuildFinishContours(CProgressMonitor* progress, const void* /*unused*/,
                                     const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                                     double clearanceZ, double stepover, ProjSetup_t* setup, double maxSpacing,
                                     Sbuff_t* sbuff, TraceNestNode_t* containment, TahLevel_t* levels,
                                     ClsDocument_t* cl) {
  const ErrorKind rc = FinishFromScan(progress, global, engageRetract, clearanceZ, stepover, setup, maxSpacing, sbuff,
                                      containment, levels, cl);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
