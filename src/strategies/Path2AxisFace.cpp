// The 2-axis face operation: regions, features or the stock outline faced
// level by level with lines or facing passes.
#include "strategies/Path2AxisFace.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/array.h"
#include "base/log.h"
#include "base/progress.h"
#include "buffers/GBUFF.h"
#include "buffers/LevelRecord.h"
#include "cls/ClsQuery.h"
#include "features/FeatureBasedPathHelper.h"
#include "operations/Mop.h"
#include "operations/MopMachFeatures.h"
#include "position/PathOutput.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "regions/TAH.h"
#include "regions/TAHCutPattern.h"
#include "regions/TAHNest.h"
#include "regions/TAvoid.h"
#include "regions/TMREGTrace.h"
#include "regions/TRACERound.h"
#include "regions/TRACEUncutEntry.h"
#include "simulation/Stock.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path3Axis.h"
#include "strategies/PathEntryExit.h"
#include "strategies/internal/Path2AxisLevels.h"
#include "strategies/internal/Path2AxisLinks.h"
#include "tools/mtoolShape.h"
#include "trace/traceChain.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/Path2AxisFace";

constexpr char16_t kFaceStartBanner[] = u"Starting Face Machining       ***********************************";
constexpr char16_t kFaceEndBanner[] = u"Ending Face Machining      ***********************************";
// A tolerance equal to this is still accepted; Face refuses anything below it.
constexpr double kFaceMinTolerance = 1e-6;
constexpr double kFaceChainGap = 1e-6;
constexpr int32_t kFaceTopFromContour = 1;
constexpr int32_t kFaceTopAbsolute = 2;
constexpr int32_t kFaceStraightLead = 6;
constexpr int32_t kFaceLinkCheckOn = 1;
// In this pass mode the line pattern gets 0 as its second argument, and its passes are left
// unchained.
constexpr int32_t kFaceNoZigzagMode = 2;
// Tool-centre passes kept for the rest-material entry moves carry this tag.
constexpr int32_t kFaceCentreTag = 202;
// The closing segment of a curve that was open: an open edge, cut there.
constexpr int32_t kFaceClosingFlags = TRACE_VF_KIND2 | TRACE_VF_BREAK;
constexpr int kFaceExtraChunk = 25;

// Everything one run builds, freed on every way out.
struct FaceWork {
  TraceListNode_t* regions = nullptr;  // the driver's copy of the caller's list
  // Split out of the regions copy by TAvoidSplitFlagged, and used once to trim the contours before
  // any level is built.
  TraceListNode_t* avoid = nullptr;
  // Collects the outlines from features, stock or curves until Face hands the list to top->traces
  // and nulls it here, so that it has one owner at a time.
  TraceListNode_t* contours = nullptr;
  FeaturePathAttachments attachments;
  TahLevel_t* top = nullptr;
  TahLevel_t* ring = nullptr;  // the ring being built, not yet in levelSets
  // Belongs to the region being cut: AllRegions frees it after each region, and the destructor
  // covers a run that stops in between.
  Gbuff_t* heights = nullptr;
  ArrayPtr_t* levelSets = nullptr;
  Array_t* extra = nullptr;
  Array_t* linkPositions = nullptr;
  Array_t* leadPoints = nullptr;
  Array_t* entryLift = nullptr;
  Array_t* exitLift = nullptr;
  Path2AxisLinkCheck link;
  FaceWork() = default;
  // A copy would hold the same raw pointers and free them a second time.
  FaceWork(const FaceWork&) = delete;
  FaceWork& operator=(const FaceWork&) = delete;
  ~FaceWork() {
    PathOutputLinkArraysFree(&linkPositions, &leadPoints, &entryLift, &exitLift);
    ArrayFree(extra);
    Path2AxisFreeLevelSets(&levelSets);
    // A ring is left here only when a run stopped between building the levels of a region and
    // adding them to levelSets. Each level is popped off before it is freed, so the ring never
    // links to a freed one.
    if (ring != nullptr) {
      while (ring != nullptr) {
        TahLevel_t* level = nullptr;
        BsListPopFirstTyped(&ring, &level);
        Path2AxisFreeLevel(&level);
      }
    }
    GbuffFree(&heights);
    // The region tree goes before the level that carries it. Both exist only once Face has reached
    // its step 11.
    if (top != nullptr) {
      TraceNestFree(&top->regions);
      TahFreeLevels(&top);
    }
    TraceFreeList(&contours);
    TraceFreeList(&avoid);
    TraceFreeList(&regions);
    for (FeaturePathAttachment* a : attachments) delete a;
  }
};

bool HasFeatures(const CMopMachFeatures* features) { return features != nullptr && MopHasFeatures(features) != 0; }

// Moves every node of *from to the end of *to.
ErrorKind AppendList(TraceListNode_t** from, TraceListNode_t** to) {
  if (*from == nullptr) return ERR_OK;
  // On failure *from stays set, so the caller's own free still reaches the nodes. On success it is
  // nulled, and that same free finds an empty list.
  const ErrorKind rc = BsListAppendListTyped(*from, to);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *from = nullptr;
  return ERR_OK;
}

// The stock outline: the silhouette of the stock's geometry, open all
// round, at the part's top when the part has a box.
ErrorKind StockOutline(double tolerance, const Stock_t* stock, Geom_t* part, TraceListNode_t** contours) {
  // A stock of no extent across has no top to face.
  Box_t stockBox{};
  // The extents are tested as "not greater than zero", so a value that is not a number is refused
  // as well. A box from 0 to 100 in x but 5 to 5 in y has a y extent of 0 and fails.
  if (GeomGetBox(stock->geometry, &stockBox) != ERR_OK || BoxIsSet(&stockBox) == 0 ||
      !(stockBox.max[0] - stockBox.min[0] > 0.0) || !(stockBox.max[1] - stockBox.min[1] > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* outline = nullptr;
  ErrorKind rc = Path3AxisPartOutline(stock->geometry->metric, tolerance, 10.0 * tolerance, nullptr, stock->geometry,
                                      &outline);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // TraceHasOpenEdge later looks for this flag on the region boundaries to tell open edges from
  // walls.
  TraceListSetVertexFlags(TRACE_VF_KIND2, outline);
  Box_t box{};
  // The part is optional here: without one, or without a box for it, the outline keeps the height
  // it was made at.
  if (part != nullptr && GeomGetBox(part, &box) == ERR_OK && BoxIsSet(&box) != 0 && outline != nullptr)
    TraceListSetZ(box.max[2], outline);
  rc = AppendList(&outline, contours);
  TraceFreeList(&outline);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The curve regions as face outlines: chained, the nearly closed ones
// closed, both made regions; the curves that were open keep their closing
// segment marked as an open edge.
ErrorKind CurveContours(double tolerance, double quarter, FaceWork* work) {
  TraceListNode_t* closed = nullptr;
  TraceListNode_t* fromOpen = nullptr;
  TraceListNode_t* fromClosed = nullptr;
  // Chaining comes first, so that pieces meeting end to end count as one curve when the next step
  // decides what is nearly closed. That step moves the closed curves to their own list, and what
  // stays in work->regions is treated as open.
  ErrorKind rc = TraceListChain(kFaceChainGap, &work->regions);
  if (rc == ERR_OK) rc = TraceListCloseNearlyClosed(tolerance, &work->regions, &closed);
  if (rc == ERR_OK && work->regions != nullptr) rc = TmregTraceToTraces(1, quarter, work->regions, &fromOpen);
  if (rc == ERR_OK && closed != nullptr) rc = TmregTraceToTraces(0, quarter, closed, &fromClosed);
  TraceFreeList(&closed);
  if (rc == ERR_OK) {
    // These flags go on whole curves, so they must be set before the loop below gives the closing
    // segments theirs.
    TraceListSetVertexFlags(TRACE_VF_KIND1, fromOpen);
    TraceListSetVertexFlags(TRACE_VF_KIND1, fromClosed);
  }
  // Take an open curve (0,0), (10,0), (10,10). Its ends lie 20 apart, so the vertex (10,10) is
  // marked and a copy of (0,0) is appended, which makes the closing segment. Had the curve already
  // ended on (0,0), nothing would be added and only the existing last segment would be marked.
  if (rc == ERR_OK && fromOpen != nullptr) {
    TraceListNode_t* n = fromOpen;
    do {
      TraceVertex_t* first = TraceFirstVertex(n->trace);
      TraceVertex_t* last = TraceLastVertex(n->trace);
      if (first != nullptr && last != nullptr && first != last) {
        // The gap is the sum of the x and y distances; a difference in z alone does not count as a
        // gap.
        if (std::fabs(first->x - last->x) + std::fabs(first->y - last->y) <= kFaceChainGap) {
          // Closed on its first point already: the closing segment is the
          // last one, from the vertex before the end.
          TraceVertex_t* before = TraceNodeVertex(static_cast<const RingNode_t*>(n->trace->nodes->prev->prev));
          // The arc bits are kept because they describe the shape of the segment that starts at
          // this vertex; the other flags are replaced.
          before->flags = (before->flags & TRACE_VF_ARC) | kFaceClosingFlags;
          last->flags = kFaceClosingFlags;
        } else {
          TraceVertex_t end = *first;
          last->flags = (last->flags & TRACE_VF_ARC) | kFaceClosingFlags;
          // The copy brings along the flags of the first vertex, arc bits included, which belong
          // to the segment starting there and must not be repeated at the end.
          end.flags = kFaceClosingFlags;
          rc = TraceAddVertex(n->trace, &end);
        }
      }
      n = TraceListNext(n);
    } while (rc == ERR_OK && n != fromOpen);
  }
  if (rc == ERR_OK) rc = AppendList(&fromOpen, &work->contours);
  if (rc == ERR_OK) rc = AppendList(&fromClosed, &work->contours);
  // After a successful append both lists are empty; after a failure this frees whatever was not
  // handed over.
  TraceFreeList(&fromOpen);
  TraceFreeList(&fromClosed);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The numbers of one run, filled in by Face step by step and only read from AllRegions down. The
// order matters: toolReach and clearanceZ come from step 10 and the rounding values from step 12,
// so no level may be cut earlier. An inside tolerance of 0.01 gives h = 0.005 and q = 0.0025.
struct FaceRun {
  double h = 0.0;  // half the inside tolerance
  double q = 0.0;  // a quarter
  double stepover = 0.0;
  double toolReach = 0.0;
  // Stays zero unless the lead-in is of the straight kind, so other kinds do not affect the offset
  // passes.
  double leadValue = 0.0;
  double clearanceZ = 0.0;
  double cornerRadius = 0.0;
  bool rounding = false;
  // Borrowed from the caller's slot and null when there is no slot or it is empty; Path2AxisFace
  // frees it, not the run.
  ProjSetup_t* setup = nullptr;
};

// One flagged vertex is enough. A missing or empty trace counts as having no open edge.
bool TraceHasOpenEdge(const Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return false;
  const RingNode_t* v = trace->nodes;
  do {
    if ((TraceNodeVertex(v)->flags & TRACE_VF_KIND2) != 0) return true;
    v = static_cast<const RingNode_t*>(v->next);
  } while (v != trace->nodes);
  return false;
}

// The level's region tree rebuilt over its trace list.
ErrorKind Renest(TahLevel_t* level) {
  // The old tree was built over the previous trace list, so it is dropped first. A level without
  // traces ends with no tree and still succeeds, which is why callers test level->regions before
  // walking it.
  TraceNestFree(&level->regions);
  if (level->traces == nullptr) return ERR_OK;
  ErrorKind rc = TahNestWrapLevel(level);
  if (rc == ERR_OK) rc = TraceNestBuild(&level->regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Without a pattern the first offset pass is the level's cut: per region
// node one group of copies of its loop and its islands' loops.
ErrorKind OffsetPassesAlone(TraceNestNode_t* tree) {
  // The tree must not be null, since the loop reads the node before testing anything; LevelPattern
  // returns early for an empty tree.
  TraceNestNode_t* n = tree;
  do {
    TraceListNode_t* passes = nullptr;
    ErrorKind rc = ERR_OK;
    // After the first error the later calls do nothing, so that error is the one reported and no
    // further copies are made.
    auto take = [&](const Trace_t* loop) {
      Trace_t* copy = nullptr;
      if (rc == ERR_OK && loop != nullptr) rc = TraceCopy(loop, &copy);
      if (rc == ERR_OK && copy != nullptr) {
        rc = TraceListAppend(copy, &passes);
        // The list owns the copy once it is appended, so the copy is destroyed here only when
        // appending failed.
        if (rc != ERR_OK) RingDestroy(&copy);
        // The list is a ring, so the node before its head is the one just appended.
        if (rc == ERR_OK) TraceListPrev(passes)->segmentCode = PATH_SEG_CUT;
      }
    };
    take(n->boundary);
    // Only direct children are taken: a region with two islands gives one group of three loops.
    if (n->children != nullptr) {
      const TraceNestNode_t* c = n->children;
      do {
        take(c->boundary);
        c = TraceNestNext(c);
      } while (c != n->children);
    }
    if (rc == ERR_OK && passes != nullptr) rc = TraceListGroupAppend(&passes, &n->traceLists);
    TraceFreeList(&passes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != tree);
  return ERR_OK;
}

// The passes of the level by the face pattern, on its pass tree.
ErrorKind LevelPattern(CProgressMonitor* monitor, const FaceRun& run, const MopGlobalParams_t* global,
                       const TraceListNode_t* entryBounds, TahLevel_t* level) {
  TraceNestNode_t* tree = level->regions;
  if (tree == nullptr) return ERR_OK;
  const int32_t linkMode = global->passMode, residual = MopResidualPassFlag(global);
  const bool entryOption = MopCompensationFlag(global) != 0;
  // A null radius tells the patterns that corners are not rounded.
  const double* radius = run.rounding ? &run.cornerRadius : nullptr;
  ErrorKind rc = ERR_OK;
  switch (MopFacePattern(global)) {
    case kFacePatternLines:
      // The line angle is set in degrees and passed in radians: 90 becomes about 1.571.
      rc = TahCutPatternLines(global->intol, linkMode != kFaceNoZigzagMode ? 1 : 0, MopLineDirection(global),
                              run.clearanceZ, residual, linkMode, MopLineAngle(global) * M_PI / 180.0, run.stepover,
                              run.stepover, radius, 0.0, 0.0, tree);
      // Entry moves for uncut material need both the compensation option and the residual flag,
      // and their kinds can be set only after the moves exist. Chaining follows, so it works on
      // the finished passes.
      if (rc == ERR_OK && entryOption && residual != 0) {
        rc = TraceUncutEntryMoves(entryBounds, tree);
        if (rc == ERR_OK) rc = TraceUncutSetEntryKinds(linkMode, tree);
      }
      if (rc == ERR_OK && linkMode != kFaceNoZigzagMode) rc = TahNestChainPasses(tree);
      break;
    case kFacePatternFacing:
    case kFacePatternFacingToo:
      rc = TahCutPatternFacingTree(global->cutDirection, residual, run.toolReach, 1, linkMode, run.stepover, run.h,
                                   &run.q, radius, tree);
      if (rc == ERR_OK && entryOption) rc = TraceUncutSetEntryKinds(linkMode, tree);
      break;
    default:
      rc = OffsetPassesAlone(tree);
      break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Rounding of the pass trees needs both settings, and runs last because it works on the passes
  // the pattern has just put on each node.
  if (MopRoundPassTrees(global) != 0 && MopParamsGetRoundCorners(global) != 0) {
    TraceNestNode_t* n = tree;
    do {
      rc = TraceRoundRegionTree(monitor, 1, run.stepover, n);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      n = TraceNestNext(n);
    } while (n != tree);
  }
  return ERR_OK;
}

// One level of a face region: the region at the level, its outline copied
// for the lead moves, the first offset pass, the pattern inside it.
ErrorKind FaceLevel(CProgressMonitor* monitor, const FaceRun& run, const MopGlobalParams_t* global,
                    const MTool_t* tool, const TraceNestNode_t* node, bool featureNode, TahLevel_t* level) {
  // A feature node brings its own stepped regions for the level; another node is flattened to the
  // level's height. Either way the tree is then rebuilt, because the offset below works on
  // level->regions.
  ErrorKind rc = featureNode ? FeaturePathSteppedRegionsForFace(node, level)
                             : TahFlattenRegion(level->z, node, &level->traces);
  if (rc == ERR_OK) rc = Renest(level);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* bounds = nullptr;
  TraceListNode_t* passes = nullptr;
  TraceListNode_t* entryBounds = nullptr;
  // Frees on every return whichever lists were not handed over; a list given to the level is
  // nulled first so that it is not freed here.
  struct Held {
    TraceListNode_t** a;
    TraceListNode_t** b;
    TraceListNode_t** c;
    ~Held() {
      TraceFreeList(a);
      TraceFreeList(b);
      TraceFreeList(c);
    }
  } held{&bounds, &passes, &entryBounds};
  // A region without an open edge is open all round; the outlines of the
  // regions with their islands are kept for the lead moves.
  if (level->regions != nullptr) {
    TraceNestNode_t* n = level->regions;
    do {
      // Marking comes before copying, so the outlines kept in bounds carry the open-edge flags
      // too.
      if (!TraceHasOpenEdge(n->boundary)) TraceSetVertexFlags(TRACE_VF_KIND2, n->boundary);
      rc = TraceNestCopyRegionTraces(n, &bounds);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      n = TraceNestNext(n);
    } while (n != level->regions);
  }
  // For a level without regions this stays zero and passes stays empty, so the level ends without
  // a pass and without an error.
  double offset = 0.0;
  if (level->regions != nullptr) {
    rc = TahCutPatternOffsetTree(1, level->z, run.h, run.stepover, run.h, global->stock, run.leadValue, tool,
                                 level->regions, &offset, &passes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The outlines have to be copied now, since level->traces is freed a few lines below and
  // LevelPattern needs them as bounds for the entry moves.
  if (MopCompensationFlag(global) != 0) {
    if (level->traces != nullptr) rc = TahCopyTraceRing(level->traces, nullptr, &entryBounds);
    if (rc == ERR_OK && passes != nullptr) rc = TraceListSetTag(kFaceCentreTag, passes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The offset passes become the level's contours.
  TraceNestFree(&level->regions);
  TraceFreeList(&level->traces);
  level->traces = passes;
  passes = nullptr;
  // Nests the offset passes this time. With no passes there is no tree, and LevelPattern returns
  // at once.
  rc = Renest(level);
  if (rc == ERR_OK) rc = LevelPattern(monitor, run, global, entryBounds, level);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceFreeList(&level->sourceTraces);
  // The two lists change places: the offset passes, over which the tree is now built, become
  // sourceTraces, and the untouched region outlines return as traces. Freeing the passes here
  // instead would pull them from under the tree.
  level->sourceTraces = level->traces;
  level->traces = bounds;
  bounds = nullptr;
  level->levelValue = offset;
  return ERR_OK;
}

// The cut levels of one face region, top down.
ErrorKind RegionLevels(const FaceRun& run, const MopGlobalParams_t* global, TraceNestNode_t* node, bool featureNode,
                       FaceWork* work) {
  ErrorKind rc = ERR_OK;
  // Feature levels come from the feature itself, so the top mode and the extra heights are not
  // consulted.
  if (featureNode) {
    rc = FeaturePathBuildLevels(node, global, &work->ring);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  Box_t box{};
  rc = TraceNestNodeBox(node, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only the absolute mode needs a case here. In a run without features, step 9 of Face has
  // already added the contour offset: a contour at 10 with an offset of 2 has a box top of 12.
  const double top = MopTopMode(global) == kFaceTopAbsolute ? MopAbsoluteTop(global) : box.max[2];
  rc = Path2AxisRegionCutLevels(global, top, MopProjectionFlag(global) != 0, run.setup, node, work->extra,
                                &work->heights, &work->ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Every face region (the top nodes of the contours' tree) cut level by
// level into the level sets.
ErrorKind AllRegions(CProgressMonitor* monitor, const FaceRun& run, const MopGlobalParams_t* global,
                     const MTool_t* tool, FaceWork* work) {
  TraceNestNode_t* node = work->top->regions;
  if (node == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  do {
    const bool featureNode = FeaturePathNodeHasFeature(node);
    ErrorKind rc = RegionLevels(run, global, node, featureNode, work);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // A region that yields no levels adds no set and is not an error; the loop goes on to the next
    // one.
    if (work->ring != nullptr) {
      TahLevel_t* level = work->ring;
      do {
        rc = FaceLevel(monitor, run, global, tool, node, featureNode, level);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        // Cancelling is noticed after each level. The unfinished ring is still in work->ring, so
        // it is freed with the rest of the work.
        if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
        level = TahLevelNext(level);
      } while (level != work->ring);
      // Ownership passes to levelSets, and the ring is nulled only after the add succeeded.
      // Nulling it earlier would leak the ring on failure, and keeping it would free it twice.
      rc = ArrayPtrAdd(work->ring, work->levelSets);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      work->ring = nullptr;
    }
    GbuffFree(&work->heights);
    node = TraceNestNext(node);
  } while (node != work->top->regions);
  return ERR_OK;
}

// The set-up and context the links are checked through: the caller's
// set-up when it has one; with an empty slot a set-up over a plain copy of
// the tool and the part (when it holds meshes or shells) or the part made
// around the face regions. What cannot be made leaves the links unchecked.
ErrorKind LinkCheck(CProgressMonitor* monitor, const FaceRun& run, const MopGlobalParams_t* global,
                    const MTool_t* tool, Geom_t* part, ProjSetup_t** slot, FaceWork* work) {
  if (slot == nullptr) return ERR_OK;
  // This set-up belongs to the caller, so only the context over it is made, and work->link.setup
  // is left alone.
  if (*slot != nullptr) {
    Path2AxisLinkContextOn(*slot, &work->link);
    return ERR_OK;
  }
  Geom_t* against = part;
  // The substitute part is kept in work->link, so it lasts as long as the links are being checked.
  if (part == nullptr || GeomHasContent(part) == 0) {
    const ErrorKind rc =
        Path2AxisFaceLinkGeom(global->intol, run.toolReach, run.leadValue, work->top->regions, &work->link.part);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    against = work->link.part;
  }
  if (against == nullptr) return ERR_OK;
  // The set-up takes ownership of its tool, while the caller's tool is const and stays with the
  // caller; hence a copy on the heap. Zeroed memory lets MToolFree clear up a copy that failed.
  auto* copy = static_cast<MTool_t*>(calloc(1, sizeof(MTool_t)));
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = MToolCopy(tool, copy);
  if (rc != ERR_OK) {
    MToolFree(&copy);
    return ErrorFail(rc, kSrc);
  }
  // The set-up takes the tool, also when it fails.
  if (ProjSetupCreate(monitor, 0, global->intol, global->intol, global->stock, copy, against, &work->link.setup) !=
      ERR_OK)
    return ERR_OK;
  Path2AxisLinkContextOn(work->link.setup, &work->link);
  return ERR_OK;
}

// The top of the avoid regions by the top mode.
double AvoidTop(const MopGlobalParams_t* global, const Box_t& box) {
  // With a box top of 5 and an offset of 2 the contour mode gives 7; the absolute mode ignores the
  // box, and any other mode gives 5.
  switch (MopTopMode(global)) {
    case kFaceTopFromContour:
      return box.max[2] + MopTopOffset(global);
    case kFaceTopAbsolute:
      return MopAbsoluteTop(global);
    default:
      return box.max[2];
  }
}

// Gathers outlines from features, stock or curves, trims and lifts them, nests them under one top
// level and cuts every region into level sets. Only then are the passes written to cls and the
// written moves linked. Each step relies on the results of the earlier ones, and all that is built
// hangs on one FaceWork, so any early return frees it.
ErrorKind Face(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
               const MTool_t* tool, MopGlobalParams_t* global, MopEngageRetract_t* engage,
               const MopClearance_t* clearance, ProjSetup_t** slot, const TraceListNode_t* regions,
               const CMopMachFeatures* features, ClsDocument_t* cls) {
  // 1.
  if (tool == nullptr || global == nullptr || engage == nullptr || clearance == nullptr || cls == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Written as a negation so that a tolerance that is not a number fails as well.
  if (!(global->intol >= kFaceMinTolerance)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  // A setting that is not a number would reach the offsets and patterns.
  if (!std::isfinite(MopLineAngle(global)) || !std::isfinite(global->stock) ||
      !std::isfinite(engage->leadInLength))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  FaceRun run;
  run.h = global->intol * 0.5;
  run.q = global->intol * 0.25;
  run.setup = slot != nullptr ? *slot : nullptr;
  // 2.
  const bool hasFeatures = HasFeatures(features);
  // The stock is a fallback: its outline is used only when there are neither features nor curve
  // regions, even with the option on.
  const bool faceStock = MopFaceTheStock(global) != 0 && stock != nullptr && stock->geometry != nullptr;
  if (regions == nullptr && !hasFeatures && !faceStock) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  // 3.
  if (monitor != nullptr) monitor->Start();
  EntryExit_t record{};
  ErrorKind rc = PathEntryExitFromParams(kPath2AxisFaceType, engage, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  run.leadValue = engage->leadInKind == kFaceStraightLead ? engage->leadInLength : 0.0;
  FaceWork work;
  // 4.
  if (hasFeatures) {
    rc = FeaturePathBuildPocketBoundaries(&features->firstList, global->intol, global, &work.contours,
                                          &work.attachments);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else if (regions == nullptr && faceStock) {
    rc = StockOutline(global->intol, stock, part, &work.contours);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // 5.
  if (regions != nullptr) {
    // Working on a copy leaves the caller's list as it was, although splitting, chaining and
    // closing all change the list they are given.
    rc = Path2AxisCopyRegionList(regions, &work.regions);
    if (rc == ERR_OK) rc = TAvoidSplitFlagged(&work.regions, &work.avoid);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (work.contours == nullptr && work.regions == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  // 6.
  if (work.regions != nullptr) {
    rc = CurveContours(global->intol, run.q, &work);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (work.contours == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  // 7.
  rc = Path3AxisComputeStepover(global, tool, nullptr, 1, &run.stepover);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 8.
  if (work.avoid != nullptr) {
    Box_t avoidBox{};
    double radius = 0.0;
    rc = TraceListBox(work.avoid, &avoidBox);
    // The tool is measured at the height of the top of the avoid regions, and the distance kept is
    // that radius plus one stepover: 8 and 5 give 13. Trimming may remove every contour, which
    // ends the run with nothing to cut.
    if (rc == ERR_OK) rc = MToolRadiusAtHeight(tool, AvoidTop(global, avoidBox), &radius, 0);
    if (rc == ERR_OK) rc = TAvoidTrimTraces(1, run.q, work.avoid, &work.contours, 1, radius + run.stepover);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (work.contours == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  }
  // 9.
  if (!hasFeatures) {
    const int32_t mode = MopTopMode(global);
    TraceListNode_t* n = work.contours;
    do {
      if (mode == kFaceTopFromContour) {
        // The first vertex sets the height for the whole contour, so a contour that is not level
        // becomes flat: a first z of 10 and an offset of 2 put all of it at 12.
        const TraceVertex_t* first = TraceFirstVertex(n->trace);
        if (first != nullptr) TraceSetZ(first->z + MopTopOffset(global), n->trace);
      } else if (mode == kFaceTopAbsolute) {
        TraceSetZ(MopAbsoluteTop(global), n->trace);
      }
      n = TraceListNext(n);
    } while (n != work.contours);
  }
  // 10.
  run.toolReach = Path2AxisToolReach(tool);
  const CvFrame_t frame{cls->origin, cls->axes};
  rc = Path3AxisComputeClearanceZ(&frame, stock, part, nullptr, curveSet, clearance, &run.clearanceZ);
  Box_t box{};
  // The box is taken after trimming and lifting, because its top both raises the clearance height
  // and becomes the height of the top level.
  if (rc == ERR_OK) rc = TraceListBox(work.contours, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisRaiseClearance(clearance, box.max[2], &run.clearanceZ);
  // 11.
  work.top = TahLevelCreate(box.max[2]);
  if (work.top == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The contours now belong to the top level; nulling the old pointer keeps the destructor from
  // freeing them twice.
  work.top->traces = work.contours;
  work.contours = nullptr;
  rc = TahNestWrapLevel(work.top);
  if (rc == ERR_OK) rc = TraceNestBuild(&work.top->regions);
  if (rc == ERR_OK)
    rc = PathOutputLinkArraysCreate(&work.linkPositions, &work.leadPoints, &work.entryLift, &work.exitLift);
  if (rc == ERR_OK) rc = ArrayPtrCreate(8, 8, &work.levelSets);
  if (rc == ERR_OK) rc = ArrayCreate(static_cast<int>(sizeof(double)), kFaceExtraChunk, kFaceExtraChunk, &work.extra);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 12.
  run.rounding = MopParamsGetRoundCorners(global) != 0;
  // The radius is held to half a stepover: a setting of 5 with a stepover of 6 gives 3.
  run.cornerRadius = std::fmin(MopCornerRoundingRadius(global), run.stepover * 0.5);
  rc = AllRegions(monitor, run, global, tool, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 13.
  rc = Path2AxisOutputPassLists(kPath2AxisFaceType, MopRegionOrdering(global), tool, global, &record, 0, 0,
                                run.clearanceZ, &work.levelSets, cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // By now the passes are in cls; the error returned here makes Path2AxisFace clear them again.
  if (MopCancelAfterOutput(global) != 0 && ProgressMonitorCancelled(monitor) != 0)
    return ErrorFail(ERR_CANCELLED, kSrc);
  // 14.
  if (clearance->relinkFlag == kFaceLinkCheckOn) {
    // Runs after all cutting because a missing part is replaced by one made around the regions of
    // work.top.
    rc = LinkCheck(monitor, run, global, tool, part, slot, &work);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // 15. Levels without a pass leave no move to link.
  if (ClsFirstMove(cls) == nullptr) return ERR_OK;
  rc = Path2AxisLinkWrittenPasses(global->intol, &global->passMode, stock, engage, clearance, run.clearanceZ,
                                  work.link.context, cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// Wraps Face with the log banners and the clean-up that must happen whatever the outcome. The
// region list is only read, and a null pointer to it counts as no regions.
ErrorKind Path2AxisFace(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                        const MTool_t* tool, MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                        const MopClearance_t* clearance, ProjSetup_t** projSetupSlot, const void* unused,
                        TraceListNode_t** regions, const CMopMachFeatures* features, ClsDocument_t* cls) {
  (void)unused;
  LogWrite(kFaceStartBanner);
  const ErrorKind rc = Face(monitor, stock, part, curveSet, tool, global, engageRetract, clearance, projSetupSlot,
                            regions != nullptr ? *regions : nullptr, features, cls);
  // Freed on success and failure alike, so the caller's set-up does not outlive this call. It must
  // come after Face has returned, since the link context there may be built on it.
  if (projSetupSlot != nullptr) ProjSetupFree(projSetupSlot);
  // A failed run leaves no partly written moves behind.
  if (rc != ERR_OK && cls != nullptr) ClsClear(cls);
  ProgressReset();
  LogWrite(kFaceEndBanner);
  return rc;
}
