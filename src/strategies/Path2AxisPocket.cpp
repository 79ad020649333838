// The 2-axis pocket operation: level passes in six patterns, start links,
// the plain and the finishing driver, and the writers of their levels.
#include "strategies/Path2AxisPocket.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "base/log.h"
#include "base/progress.h"
#include "cls/ClsClean.h"
#include "cls/ClsLinearize.h"
#include "features/FeatureBasedPathHelper.h"
#include "features/MachHoleFeature.h"
#include "operations/Mop.h"
#include "operations/MopMachFeatures.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "regions/TAH.h"
#include "regions/TAHCutPattern.h"
#include "regions/TAHNest.h"
#include "regions/TAvoid.h"
#include "regions/TMREGTrace.h"
#include "regions/TRACEPocketing.h"
#include "regions/TRACERound.h"
#include "regions/TRACESort.h"
#include "regions/TRACEStartPt.h"
#include "regions/TRACEUncut.h"
#include "regions/TRACEUncutEntry.h"
#include "strategies/Path2Axis.h"
#include "strategies/internal/Path2AxisLevels.h"
#include "strategies/Path3Axis.h"
#include "strategies/TAHHolePocket.h"
#include "strategies/TARadial.h"
#include "strategies/TASprial.h"
#include "strategies/TAWaveFront.h"
#include "strategies/TRACEPocketCornerCleanup.h"
#include "strategies/TRACEPocketSpiral.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"

namespace {

// Cuts closed pockets level by level and writes the result as tool moves. A plain and a finishing
// driver share one core: boundaries become the regions of a top level, each region gets a ring of
// cut levels, and each level is offset to tool-centre boundaries and filled with passes by the
// chosen pattern. The levels must be written to the document before links, entry moves and exit
// moves are added, because those steps work on the document. What a run builds is held in one work
// record, whose destructor frees whatever was not handed on. The public wrappers free the caller's
// projection set-up and clear the document when a run fails.
const char kSrc[] = "src/Path2AxisPocket";

// Tool-centre traces kept for the rest-material entry moves carry this tag.
constexpr int32_t kCentreTag = 202;
// The entry kind of a helix ramp, whose radius opens the wave fronts.
constexpr int32_t kWaveHelixEntry = 4;
// Two traces touching within this meet (the start link's test).
constexpr double kMeetTol = 1e-14;

// A trace without vertices gives height 0 instead of an error.
double StartZ(const Trace_t* trace) {
  const TraceVertex_t* v = TraceFirstVertex(trace);
  return v == nullptr ? 0.0 : v->z;
}

// 1 when the segment meets the node's boundary or one of its islands.
ErrorKind LineMeetsRegion(const Trace_t* line, const TraceNestNode_t* node, int32_t* meets) {
  *meets = 0;
  // The node's boundary must not be null here; the caller tests that first. The outer boundary is
  // tried before the islands, and the first contact found ends the search.
  ErrorKind rc = TracesIntersect(kMeetTol, line, node->boundary, meets);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*meets != 0 || node->children == nullptr) return ERR_OK;
  const TraceNestNode_t* c = node->children;
  do {
    if (c->boundary != nullptr) {
      rc = TracesIntersect(kMeetTol, line, c->boundary, meets);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (*meets != 0) return ERR_OK;
    }
    // Siblings form a closed ring, so the walk ends when it is back at the first child, not at a
    // null. Islands without a boundary are passed over.
    c = TraceNestNext(c);
  } while (c != node->children);
  return ERR_OK;
}

// The passes of the list go in front of the group's passes.
ErrorKind PrependPasses(TraceListNode_t* passes, TraceListListNode_t* group) {
  TraceListNode_t* p = passes;
  do {
    // Whatever made these traces, they are marked as cutting passes before they join the group, so
    // the link is cut as part of the region's first group.
    p->segmentCode = PATH_SEG_CUT;
    p = TraceListNext(p);
  } while (p != passes);
  TraceListNode_t* head = passes;
  // The group's old passes are appended to the new ones, so the new list's head becomes the
  // group's head. If this fails the group's pointer is not changed and the caller still has to
  // free the passes.
  const ErrorKind rc = BsListAppendListTyped(group->traces, &head);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  group->traces = head;
  return ERR_OK;
}

}  // namespace

// Joins a start point to the first pass of the region's first group. A straight line is tried
// first; if it touches the boundary or an island, a path inside the region is asked for, and if
// there is none the region keeps its passes without a link. The point is expected to lie inside
// the region, as Path2AxisPocketRegionStart arranges.
ErrorKind Path2AxisPocketLinkStart(int32_t passLinkMode, const Vec3_t* point, TraceNestNode_t* regionNode) {
  if (point == nullptr || regionNode == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListListNode_t* group = regionNode->traceLists;
  // A region that received no passes is normal, for instance where a pattern left it empty, so it
  // is not an error.
  if (group == nullptr || group->traces == nullptr || group->traces->trace == nullptr) return ERR_OK;
  const TraceVertex_t* first = TraceFirstVertex(group->traces->trace);
  if (first == nullptr) return ERR_OK;
  const Vec3_t s = TraceVertexPos(first);
  // The distance is measured in the plane only. A pass that already starts this near the point
  // needs no link, whatever the difference in height.
  if (std::hypot(point->x - s.x, point->y - s.y) < kPocketStartNear) return ERR_OK;
  TraceListNode_t* line = nullptr;
  int32_t flag = 0;
  ErrorKind rc = TraceListLineCreate(point, &s, &line, &flag);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t meets = 0;
  // Without a boundary there is nothing to test against: meets stays 0 and the straight line is
  // taken.
  rc = regionNode->boundary == nullptr ? ERR_OK : LineMeetsRegion(line->trace, regionNode, &meets);
  if (rc == ERR_OK && meets == 0) {
    rc = PrependPasses(line, group);
    // The group owns the line from here on, so the function must return before it reaches the free
    // below.
    if (rc == ERR_OK) return ERR_OK;
  }
  // Reached with a line that was blocked or with one that failed; both still belong to this
  // function. The error code is looked at only after the line is freed.
  TraceFreeList(&line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The straight line leaves the region: a path inside it, or no link.
  TraceListNode_t* path = nullptr;
  rc = TraceStartPtPathInside(passLinkMode, point, &s, regionNode, &path);
  if (rc != ERR_OK) {
    TraceFreeList(&path);
    return ErrorFail(rc, kSrc);
  }
  // No path inside the region is an accepted outcome: the passes stay as they are and the tool
  // enters at their own start.
  if (path == nullptr) return ERR_OK;
  rc = PrependPasses(path, group);
  if (rc != ERR_OK) {
    TraceFreeList(&path);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Gives one region its start link, using the first of the start points that lies inside it.
// Further points in the same region have no effect, and a region that holds none is left alone.
ErrorKind Path2AxisPocketRegionStart(int32_t passLinkMode, const TraceListNode_t* startPoints,
                                     TraceNestNode_t* regionNode) {
  if (regionNode == nullptr || regionNode->boundary == nullptr) return ERR_OK;
  Vec3_t point{};
  if (TraceStartPtFirstInside(startPoints, regionNode, &point) == 0) return ERR_OK;
  // The link has to run at the level being cut, so the height the user's point was drawn at is
  // replaced by that of the region's boundary. A point at z 0 used on a level at z -4 becomes a
  // link start at z -4.
  point.z = StartZ(regionNode->boundary);
  const ErrorKind rc = Path2AxisPocketLinkStart(passLinkMode, &point, regionNode);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Offers the whole list of start points to each region of a closed ring, so one point serves
// whichever region contains it. Null arguments mean there is nothing to link, not an error.
ErrorKind Path2AxisPocketRegionStartRing(int32_t passLinkMode, const TraceListNode_t* startPoints,
                                         TraceNestNode_t* ring) {
  if (ring == nullptr || startPoints == nullptr) return ERR_OK;
  TraceNestNode_t* node = ring;
  do {
    ErrorKind rc = Path2AxisPocketRegionStart(passLinkMode, startPoints, node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The regions inside the node's islands, one level down only.
    if (node->children != nullptr) {
      TraceNestNode_t* island = node->children;
      do {
        // An island with nothing inside it passes null here, which Path2AxisPocketRegionStart
        // accepts.
        rc = Path2AxisPocketRegionStart(passLinkMode, startPoints, island->children);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        island = TraceNestNext(island);
      } while (island != node->children);
    }
    node = TraceNestNext(node);
  } while (node != ring);
  return ERR_OK;
}

// Links are placed level by level, since each level has its own passes and its own starts. A level
// with no regions is skipped by the ring function, which accepts null.
ErrorKind Path2AxisPocketRegionStartTree(int32_t passLinkMode, const TraceListNode_t* startPoints,
                                         TahLevel_t* levelRing) {
  if (levelRing == nullptr) return ERR_OK;
  TahLevel_t* level = levelRing;
  do {
    const ErrorKind rc = Path2AxisPocketRegionStartRing(passLinkMode, startPoints, level->regions);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    level = TahLevelNext(level);
  } while (level != levelRing);
  return ERR_OK;
}

namespace {

// Everything one level's pass generation sets aside, freed on every way out.
struct LevelWork {
  // A copy of the region outlines as they were before the offset, needed by the entry moves of the
  // line pattern. It is filled only when the compensation flag is set.
  TraceListNode_t* setAside = nullptr;
  // The tool-centre boundaries, held here until the level takes them over.
  TraceListNode_t* centres = nullptr;
  LevelWork() = default;
  // Copying is forbidden because two objects would free the same lists.
  LevelWork(const LevelWork&) = delete;
  LevelWork& operator=(const LevelWork&) = delete;
  ~LevelWork() {
    TraceFreeList(&setAside);
    TraceFreeList(&centres);
  }
};

// Widens byte by byte, which gives the right characters for ASCII text only. The callers pass
// plain English words and numbers.
void LogLine(const std::string& text) {
  const std::u16string wide(text.begin(), text.end());
  LogWrite(wide.c_str());
}

// How far from a pass the floor is cut to within the scallop the stepover
// leaves between two passes, and the tolerance: the bottom's flat and as
// far round the corner as the corner rises that high. A ball or a bull
// nose reaches its whole radius only at its corner's height, so that the
// stock between passes farther apart than the stepover stands higher than
// that scallop long before they are the tool's width apart. The leftovers
// the pass tree finds are measured with this reach.
double FloorReach(const MTool_t* tool, double effectiveRadius, double stepover, double tolerance) {
  // The effective radius of a tapered tool comes from its top radius and can exceed the radius at
  // the bottom, so the smaller of the two is used. The corner is then held to that radius, which
  // keeps the flat in ToolFloorReach from going negative.
  const double radius = std::fmin(effectiveRadius, tool->radius - tool->allowance);
  const double corner = std::fmin(tool->cornerRadius, radius);
  // A tool with no corner radius cuts the floor flat across its full width, so no reduction
  // applies. The negated comparisons also send values that are not numbers this way.
  if (!(corner > 0.0) || !(radius > 0.0)) return effectiveRadius;
  return std::fmin(effectiveRadius, ToolFloorReach(radius, corner, stepover, tolerance));
}

// The offset loops of pattern 1 linked, cleaned and rounded. reach: how
// far from a pass the floor counts as cut (FloorReach).
ErrorKind OffsetLoops(CProgressMonitor* monitor, const MopGlobalParams_t* global, const MTool_t* tool,
                      double halfTol, double reach, double stepover, const double* rounding,
                      TraceNestNode_t* tree) {
  const int32_t cutSide = global->cutDirection, linkMode = global->passMode;
  const int32_t residual = MopResidualPassFlag(global), linkOption = MopLinkOption(global);
  const int32_t kind = global->cornerCleanupKind;
  const double small = halfTol * 0.1;
  // With the residual pass the pocket is cleared to its walls: the stock
  // the loops leave where they meet islands farther apart than the tool
  // gets leftover passes, merged into their loops by detours and keyholes,
  // and those no merge reaches cut after the loops.
  ErrorKind rc = TahCutPatternPocketTree(cutSide, residual, reach, residual, linkMode, stepover, halfTol, &small,
                                         rounding, tree);
  // The result is dropped on purpose of the flow: if the merge fails, the pattern still goes on,
  // and leftover passes that were not merged are grouped after the loops further down.
  if (rc == ERR_OK && residual != 0) (void)TraceUncutMergeLevelLeftovers(reach, stepover, tree);
  // The loops get their cutting direction before anything is linked, so that links join passes
  // which already run the right way.
  if (rc == ERR_OK) rc = TracePocketingOrientTree(1, cutSide, tree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The short way, plain linking, applies only when there is neither corner clean-up nor a link
  // option. With a link option alone, both clean-up branches below are skipped but the nested step
  // and the linking with cleaning still run.
  if (kind == 0 && linkOption == 0) {
    rc = TracePocketingLinkTree(1, 0, stepover, cutSide, tree);
  } else {
    if (kind == 1) {
      rc = TracePocketCornerCleanupTree(halfTol, tool->radius, stepover, tree);
    } else if (kind != 0) {
      // Kind 2 is the corner clean-up passes; any other kind is cut as kind 2.
      if (kind != 2) LogLine("Pocket corner clean-up kind " + std::to_string(kind) + " is cut as kind 2");
      rc = TracePocketCornerCleanupPassesTree(halfTol, tool->radius, stepover, tree);
    }
    if (rc == ERR_OK) rc = TracePocketCornerCleanupNested(halfTol, tree);
    if (rc == ERR_OK) rc = TracePocketingLinkCleanTree(residual, cutSide, linkOption, halfTol, stepover, tree);
  }
  // Done after linking, because only then is it settled which leftover passes were not joined to a
  // loop.
  if (rc == ERR_OK && residual != 0) rc = TracePocketingLeftoverGroups(tree);
  if (rc == ERR_OK && MopCompensationFlag(global) != 0) rc = TraceUncutSetEntryKinds(linkMode, tree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if ((MopParamsGetRoundCorners(global) != 0 || MopRoundPassTrees(global) != 0) && tree != nullptr) {
    TraceNestNode_t* node = tree;
    do {
      if (MopRoundPassTrees(global) != 0) {
        // Rounding comes last, region by region, so that it works on the passes in their linked
        // form.
        rc = TraceRoundRegionTree(monitor, 0, stepover, node);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      node = TraceNestNext(node);
    } while (node != tree);
  }
  return ERR_OK;
}

// The spiral from the centre out to `to` at the pitch, turning
// counter-clockwise when ccw, as a polyline within the tolerance; it ends
// on `to`'s direction from the centre, so that a spiral of that pitch from
// `to` goes on as one.
ErrorKind CentreSpiral(double tolerance, double pitch, bool ccw, const Vec3_t& centre, const Vec3_t& to,
                       Trace_t** out) {
  *out = nullptr;
  // The caller guarantees that the target lies more than the tolerance from the centre, so the
  // divisions by reach below are defined. The pitch must be above zero, which RefuseWideStepover
  // has checked for the stepover passed here.
  const double reach = std::hypot(to.x - centre.x, to.y - centre.y);
  // One full turn for each pitch of radius: a reach of 10 at a pitch of 5 gives two turns, a sweep
  // of about 12.57 radians.
  const double sweep = 2.0 * M_PI * reach / pitch;
  // The largest angle whose chord stays within the tolerance of an arc at the outer radius, where
  // the chord error is greatest. With tolerance 0.01 and reach 10 it is 2 * acos(0.999), about
  // 0.0894 radians. The lower limit of -1 keeps acos defined when the tolerance is more than twice
  // the reach.
  const double chordStep = 2.0 * std::acos(std::fmax(-1.0, 1.0 - tolerance / reach));
  const double step = std::fmin(M_PI / 12.0, chordStep);
  // Steps are at most 15 degrees and there are at least 8 of them, so a short spiral keeps its
  // shape. In the example, 12.57 / 0.0894 rounds up to 141 segments.
  const int count = std::max(8, static_cast<int>(std::ceil(sweep / step)));
  const double end = std::atan2(to.y - centre.y, to.x - centre.x), turn = ccw ? 1.0 : -1.0;
  for (int i = 0; i <= count; ++i) {
    const double t = static_cast<double>(i) / count;
    // The angle is counted back from the end: at t = 0 it lies a full sweep before the target's
    // direction with radius 0, and at t = 1 it is exactly that direction with the full radius.
    const double a = end - turn * sweep * (1.0 - t), r = reach * t;
    // The last point is the target itself and not a computed one, so the spiral ends on the next
    // pass's first vertex without rounding error. The other points take the target's height, which
    // keeps the spiral level.
    const Vec3_t p = i == count ? to : Vec3_t{centre.x + r * std::cos(a), centre.y + r * std::sin(a), to.z};
    const ErrorKind rc = TraceAddPoint(&p, out);
    if (rc != ERR_OK) {
      RingDestroy(out);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// A group the wave fronts open with a spiral that starts off its centre
// (the entry circle's) is entered at the spiral's start: a plunge there
// leaves the middle uncut when the spiral starts farther than the tool's
// reach from the centre, and the ball's scallop above the floor round it
// whenever it starts more than a quarter of the stepover out. The group
// opens instead with the spiral from the centre out to that start, at the
// stepover's pitch, which carries the entry circle in its place, so that a
// ramp still runs along the circle and then comes in to the centre.
ErrorKind WaveFrontSpiralFromCentre(double tolerance, double stepover, TraceListListNode_t* group) {
  TraceListNode_t* spiral = group->traces;
  // Groups that open with anything other than a spiral that has vertices are left as they are.
  if (spiral == nullptr || spiral->segmentCode != PATH_SEG_SPIRAL || spiral->trace == nullptr ||
      spiral->trace->nodes == nullptr) {
    return ERR_OK;
  }
  RingItem_t* item = spiral->trace->items;
  // Only the first item attached to the spiral is examined; if that is not the entry circle the
  // group is left alone.
  if (item == nullptr || item->kind != kWaveFrontEntryCircleItem || item->object == nullptr) return ERR_OK;
  const Trace_t* circle = static_cast<const Trace_t*>(item->object);
  double radius = 0.0;
  Vec3_t centre{};
  // The centre is taken from the attached circle, so a trace that cannot be read as a circle
  // leaves no centre to start from and nothing is added.
  if (circle->nodes == nullptr || TraceAsCircle(circle, &radius, &centre) == 0) return ERR_OK;
  const Vec3_t start = TraceVertexPos(TraceFirstVertex(spiral->trace));
  // A spiral that already starts at the centre, within the tolerance, needs no lead. This test
  // also keeps a zero reach out of CentreSpiral.
  if (!(std::hypot(start.x - centre.x, start.y - centre.y) > tolerance)) return ERR_OK;
  int32_t orientation = 0;
  ErrorKind rc = TraceOrientation(circle, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* lead = nullptr;
  // The lead turns the same way as the entry circle, so that a ramp along the circle, the lead and
  // the following spiral do not reverse direction.
  rc = CentreSpiral(tolerance, stepover, orientation > 0, centre, start, &lead);
  TraceListNode_t* node = nullptr;
  if (rc == ERR_OK) rc = TraceListNodeCreate(lead, &node);
  // Up to this point no list node owns the lead, so it is destroyed directly. After this check the
  // node owns it, and a later failure frees the node.
  if (rc != ERR_OK) {
    RingDestroy(&lead);
    return ErrorFail(rc, kSrc);
  }
  node->segmentCode = PATH_SEG_SPIRAL;
  void* object = nullptr;
  // The circle has one owner at a time: it is taken off the old spiral before it is attached to
  // the lead. Its radius, centre and orientation were read earlier for that reason.
  rc = RingDetachItem(spiral->trace, item, &object);
  if (rc == ERR_OK) rc = TraceAttachOwnedTrace(lead, kWaveFrontEntryCircleItem, static_cast<Trace_t*>(object));
  if (rc == ERR_OK) {
    BsListNode_t* head = group->traces;
    // The list function works on the base node type, hence the detour through head. Putting the
    // node in front makes the lead the group's opening pass, the one that now carries the entry
    // circle.
    rc = BsListPrepend(node, &head);
    group->traces = static_cast<TraceListNode_t*>(head);
  }
  if (rc != ERR_OK) {
    TraceFreeList(&node);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// WaveFrontSpiralFromCentre for every group of every region of the ring and
// of the regions inside their islands.
ErrorKind WaveFrontSpiralsFromCentres(double tolerance, double stepover, TraceNestNode_t* ring) {
  // The ring must not be null, since the first node is read at once. The outer call and the
  // recursion below both test for that.
  TraceNestNode_t* n = ring;
  do {
    TraceListListNode_t* group = n->traceLists;
    if (group != nullptr) {
      do {
        const ErrorKind rc = WaveFrontSpiralFromCentre(tolerance, stepover, group);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        group = static_cast<TraceListListNode_t*>(group->next);
      } while (group != n->traceLists);
    }
    TraceNestNode_t* island = n->children;
    if (island != nullptr) {
      do {
        if (island->children != nullptr) {
          // Each recursion goes down two steps of the nest, from a region to its islands and from
          // there to the regions inside them, so it is called on rings of regions and not on
          // islands.
          const ErrorKind rc = WaveFrontSpiralsFromCentres(tolerance, stepover, island->children);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        island = TraceNestNext(island);
      } while (island != n->children);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

}  // namespace

// Turns one level's region outlines into passes. The outlines are replaced by tool-centre
// boundaries, the nest is rebuilt over those, and the chosen pattern fills it. A caller that still
// needs the outlines must copy level->traces beforehand, as RegionLevels does. A level where the
// tool fits nowhere returns ERR_OK with no regions, so success does not prove that there are
// passes.
ErrorKind Path2AxisPocketLevelPasses(CProgressMonitor* monitor, int32_t mopType, int32_t entryKind,
                                     double halfTolerance, double levelZ, double effectiveRadius, double stepover,
                                     double clearanceZ, double cutAngle, double stockAllowance,
                                     MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                                     const MopClearance_t* clearance, const MTool_t* tool, const EntryExit_t* entryExit,
                                     const TraceListNode_t* levelBoundaries, double* offsetResult,
                                     const TraceListNode_t* startPoints, TahLevel_t* level) {
  (void)entryKind;
  (void)engageRetract;
  (void)clearance;
  (void)levelBoundaries;
  if (level == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (global == nullptr || tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  LevelWork work;
  // The tool-centre boundaries.
  ErrorKind rc = TahCutPatternOffsetTree(0, levelZ, halfTolerance, stepover, halfTolerance, stockAllowance, 0.0, tool,
                                         level->regions, offsetResult, &work.centres);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool entryOption = MopCompensationFlag(global) != 0;
  if (entryOption) {
    // This copy must be made before level->traces is freed below, as the outlines are not kept
    // anywhere else in this function.
    if (level->traces != nullptr) rc = TahCopyTraceRing(level->traces, nullptr, &work.setAside);
    if (rc == ERR_OK && work.centres != nullptr) rc = TraceListSetTag(kCentreTag, work.centres);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The tree rebuilt over the tool-centre boundaries.
  TraceNestFree(&level->regions);
  TraceFreeList(&level->traces);
  // The level takes ownership, and the pointer in work is cleared so that the destructor does not
  // free the same list.
  level->traces = work.centres;
  work.centres = nullptr;
  if (level->traces != nullptr) {
    rc = TahNestWrapLevel(level);
    if (rc == ERR_OK) rc = TraceNestBuild(&level->regions);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceNestNode_t* tree = level->regions;
  int32_t pattern = MopPocketPattern(global);
  if (mopType == kPath2AxisPocketWaveType) {
    // The wave operation overrides the pattern setting, and it does so in the record it was given.
    // Later levels, and the caller of the plain driver, therefore see the wave front pattern too.
    MopSetPocketPattern(global, kPocketPatternWaveFront);
    pattern = kPocketPatternWaveFront;
  }
  // No tool-centre region: the tool fits nowhere at this level.
  if (tree == nullptr) return ERR_OK;
  // The rounding radius is limited to half the stepover: with a stepover of 4 and a setting of 3,
  // corners are rounded at 2.
  const double cornerRadius = std::fmin(MopCornerRoundingRadius(global), stepover * 0.5);
  // A null pointer tells the pattern functions not to round.
  const double* rounding = MopParamsGetRoundCorners(global) != 0 ? &cornerRadius : nullptr;
  const int32_t linkMode = global->passMode, cutSide = global->cutDirection;
  const int32_t residual = MopResidualPassFlag(global);
  // The spiral and radial generators move the centre they are given; the
  // operation's pattern centre stays as the user set it.
  Vec3_t centre = global->patternCentre;
  switch (pattern) {
    case kPocketPatternLines:
      // Link mode 2 keeps the lines apart: it clears the flag passed here and also skips the
      // chaining step at the end of this case.
      rc = TahCutPatternLines(halfTolerance, linkMode != 2 ? 1 : 0, cutSide, clearanceZ, residual, linkMode, cutAngle,
                              stepover, stepover, rounding, 0.0, 0.0, tree);
      if (rc == ERR_OK && entryOption && residual != 0 && tree != nullptr) {
        // The entry moves need the outlines from before the offset, which is why they were set
        // aside above. The entry kinds are set afterwards, once those moves are in the tree.
        rc = TraceUncutEntryMoves(work.setAside, tree);
        if (rc == ERR_OK) rc = TraceUncutSetEntryKinds(linkMode, tree);
      }
      if (rc == ERR_OK && linkMode != 2) rc = TahNestChainPasses(tree);
      break;
    case kPocketPatternOffset:
      rc = OffsetLoops(monitor, global, tool, halfTolerance, FloorReach(tool, effectiveRadius, stepover, halfTolerance),
                       stepover, rounding, tree);
      break;
    case kPocketPatternSpiral:
      rc = TaSprialPattern(halfTolerance, levelZ, 0.0, &centre, 0, cutSide, linkMode, residual, nullptr, stepover,
                           tree);
      break;
    case kPocketPatternRadial:
      rc = TaRadialPattern(levelZ, 0.0, &centre, 0, linkMode != 2 ? 1 : 0, cutSide == 0 ? 1 : 0, linkMode, residual,
                           nullptr, &stepover, tree);
      break;
    case kPocketPatternSpiralLaps: {
      const double small = halfTolerance * 0.1;
      // The loops are built and oriented with a fixed side of 1, unlike in OffsetLoops. The user's
      // cutting side comes in only when TracePocketSpiralLinkTree joins the laps into a spiral.
      rc = TahCutPatternPocketTree(1, residual, FloorReach(tool, effectiveRadius, stepover, halfTolerance), residual,
                                   linkMode, stepover, halfTolerance, &small, rounding, tree);
      if (rc == ERR_OK) rc = TracePocketingOrientTree(0, 1, tree);
      if (rc == ERR_OK) rc = TracePocketSpiralLinkTree(cutSide, MopLinkOption(global), halfTolerance, stepover, tree);
      break;
    }
    case kPocketPatternWaveFront: {
      // A helix entry opens the fronts at its radius.
      const double* entryRadius =
          entryExit != nullptr && entryExit->entryKind == kWaveHelixEntry ? &entryExit->helixRadius : nullptr;
      if (tree != nullptr) {
        // The wave fronts receive the start points themselves, so the general start links at the
        // end of this function leave this pattern out. Adding them there as well would link the
        // same points twice.
        rc = WaveFrontPocket(halfTolerance, levelZ, linkMode == 0 ? 1 : 0, residual, stepover, entryRadius,
                             startPoints, tree, monitor);
        // Runs after the fronts are made, because it looks for the spirals and entry circles they
        // leave behind.
        if (rc == ERR_OK) rc = WaveFrontSpiralsFromCentres(halfTolerance, stepover, tree);
      }
      break;
    }
    default:
      LogLine("Pocket pattern code " + std::to_string(pattern) + " makes no passes");
      // An unknown pattern is logged and is not an error for the level. If it leaves the whole
      // pocket without a pass, the drivers stop later in RefuseNoPasses.
      return ERR_OK;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Start links go on last, since they are put in front of passes that must already be in their
  // final order. The finishing driver passes no start points and so skips this.
  if (startPoints != nullptr && pattern != kPocketPatternWaveFront) {
    rc = Path2AxisPocketRegionStartRing(linkMode, startPoints, tree);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- Finishing step, link-check part, level writers ---------------------------

ErrorKind Path2AxisFinishStepover(const MopGlobalParams_t* global, const MTool_t* tool, double* stepover) {
  // Once the arguments are accepted the result is set to 0, so a refused setting leaves 0 behind
  // and not an old value.
  if (global == nullptr || tool == nullptr || stepover == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *stepover = 0.0;
  // For a tapered tool the width is taken at the top radius, the same choice EffectiveRadius
  // makes.
  const double radius = tool->taperAngle > 0.0 ? tool->topRadius : tool->radius;
  double step = 0.0;
  const int32_t type = MopFinishingStepType(global);
  if (type == 1) {
    step = MopFinishingStepDistance(global);
  } else if (type == 2) {
    const double percent = MopFinishingStepPercent(global);
    if (!(percent > 1e-14)) return ErrorFail(ERR_STEPOVER, kSrc);
    // The percentage refers to the diameter left after the allowance: radius 10, allowance 1 and
    // 25 percent give 25 * 2 * 9 / 100 = 4.5.
    step = percent * 2.0 * (radius - tool->allowance) / 100.0;
  } else {
    return ErrorFail(ERR_STEPOVER, kSrc);
  }
  // The negated test refuses zero, negative values and values that are not numbers; infinity
  // passes that test and needs its own.
  if (!(step > 1e-14) || !std::isfinite(step)) return ErrorFail(ERR_STEPOVER, kSrc);
  *stepover = step;
  return ERR_OK;
}

// Builds check geometry from the regions of a tree. When the tree yields no traces the call still
// returns ERR_OK and leaves the geometry untouched, so callers must test the pointer as well as
// the code. The drivers call it after the levels are written, when the cutting steps no longer
// need the top regions.
ErrorKind Path2AxisGeomFromRegionTree(TraceNestNode_t* regionTree, Geom_t** geometry) {
  if (regionTree == nullptr || geometry == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* list = nullptr;
  ErrorKind rc = TraceNestTakeRegionTraces(regionTree, &list);
  if (rc == ERR_OK && list != nullptr) rc = Path2AxisGeomFromCurves(list, geometry);
  TraceFreeList(&list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// WriteLevels gets to write second trees only when the output is called with one of these two
// codes; any other code writes pocket trees alone.
constexpr int32_t kFinishCodeA = 60;
constexpr int32_t kFinishCodeB = 61;

// A level in which the tool fits nowhere has no tree, so null is accepted and writes nothing.
ErrorKind WriteTree(TraceNestNode_t* tree, double clearanceZ, ClsDocument_t* cls) {
  if (tree == nullptr) return ERR_OK;
  const ErrorKind rc = PathOutputTraceTree(kPath2AxisLevelMarker, tree, clearanceZ, 0, 0, 0, cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The levels in output order: pocket tree, then its finishing tree at once
// or every finishing tree after the last level.
ErrorKind WriteLevels(bool finish, bool finishAfterAll, double clearanceZ, const std::vector<TahLevel_t*>& levels,
                      ClsDocument_t* cls) {
  // For levels at -2 and -4 the order is pocket -2, finish -2, pocket -4, finish -4. With
  // finishing held back it is pocket -2, pocket -4, finish -2, finish -4.
  for (TahLevel_t* level : levels) {
    ErrorKind rc = WriteTree(level->regions, clearanceZ, cls);
    if (rc == ERR_OK && finish && !finishAfterAll) rc = WriteTree(level->regionCopies, clearanceZ, cls);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (finish && finishAfterAll) {
    for (TahLevel_t* level : levels) {
      const ErrorKind rc = WriteTree(level->regionCopies, clearanceZ, cls);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// Takes the levels off the ring from front to back until the ring pointer is null. The caller then
// owns the single levels and must free them; a null ring gives an empty list.
std::vector<TahLevel_t*> PopAll(TahLevel_t** ring) {
  std::vector<TahLevel_t*> levels;
  while (*ring != nullptr) {
    TahLevel_t* level = nullptr;
    BsListPopFirstTyped(ring, &level);
    levels.push_back(level);
  }
  return levels;
}

}  // namespace

// Writes the rings of levels and frees them. Once the array is known to exist it is consumed on
// success and on failure alike, and the caller's pointer is null afterwards. The levels are
// written either region by region, each to its full depth, or merged by height across the regions.
ErrorKind Path2AxisOutputPocketLevels(int32_t code, int32_t orderByRegion, int32_t withFinish, int32_t finishAfterAll,
                                      double clearanceZ, ArrayPtr_t** levelRings, ClsDocument_t* cls) {
  if (levelRings == nullptr || *levelRings == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  std::vector<TahLevel_t*> rings;
  for (int i = 0; i < ArrayPtrCount(*levelRings); ++i)
    rings.push_back(static_cast<TahLevel_t*>(ArrayPtrAt(*levelRings, i)));
  // Only the array is released here; the rings it pointed to now live in the local vector and are
  // freed level by level.
  ArrayPtrFree(*levelRings);
  *levelRings = nullptr;
  if (cls == nullptr) {
    for (TahLevel_t*& ring : rings) {
      // A missing document is an error, but the levels have already been taken from the caller, so
      // they still have to be freed.
      for (TahLevel_t* level : PopAll(&ring)) Path2AxisFreeLevel(&level);
    }
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const bool finish = (code == kFinishCodeA || code == kFinishCodeB) && withFinish != 0;
  const bool afterAll = finishAfterAll != 0;
  ErrorKind rc = ERR_OK;
  std::vector<TahLevel_t*> taken;
  if (orderByRegion != 0) {
    for (TahLevel_t*& ring : rings) {
      std::vector<TahLevel_t*> levels = PopAll(&ring);
      // After a failure nothing more is written, but the loop goes on so that the remaining rings
      // are also taken apart and freed. Since each region is written by its own call, finishing
      // held to the end means the end of that region.
      if (rc == ERR_OK) rc = WriteLevels(finish, afterAll, clearanceZ, levels, cls);
      for (TahLevel_t*& level : levels) Path2AxisFreeLevel(&level);
    }
  } else {
    std::vector<TahLevel_t*> queue;
    for (TahLevel_t* ring : rings) {
      // Empty rings are left out, because the search below reads the height of each ring's first
      // level.
      if (ring != nullptr) queue.push_back(ring);
    }
    rings.clear();
    // The ring whose first level is strictly highest; its rest goes back
    // to the front.
    while (!queue.empty()) {
      size_t best = 0;
      double bestZ = -DBL_MAX;
      for (size_t i = 0; i < queue.size(); ++i) {
        // With ring A at 0 and -5 and ring B at -2 and -6, the levels come out as A 0, B -2, A -5,
        // B -6. On equal heights the first in the queue wins, which is the region just cut,
        // because its rest was put at the front; that saves a move to another region.
        if (queue[i]->z > bestZ) {
          bestZ = queue[i]->z;
          best = i;
        }
      }
      TahLevel_t* ring = queue[best];
      queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(best));
      TahLevel_t* level = nullptr;
      // Popping the last level leaves ring null, and the region then drops out of the queue. Each
      // ring is expected to run from the top down, since only its first level is compared.
      BsListPopFirstTyped(&ring, &level);
      taken.push_back(level);
      if (ring != nullptr) queue.insert(queue.begin(), ring);
    }
    rc = WriteLevels(finish, afterAll, clearanceZ, taken, cls);
  }
  // Holds levels only when they were merged by height; in the other branch they were freed region
  // by region and this loop does nothing.
  for (TahLevel_t*& level : taken) Path2AxisFreeLevel(&level);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Writes pocket levels with a fixed operation type and without a tool. The plain driver does not
// go through here; it calls Path2AxisOutputPassLists directly with its own type and tool.
ErrorKind Path2AxisPocketOutputLevels(int32_t byRegion, int32_t unused, const MopGlobalParams_t* global,
                                      const EntryExit_t* entryExit, double clearanceZ, ArrayPtr_t** levelRings,
                                      ClsDocument_t* cls) {
  (void)unused;
  // The pass-list output writes pocket levels so: lead moves with the
  // level's boundaries and offset distance, ZLEVEL marker, no second trees.
  const ErrorKind rc = Path2AxisOutputPassLists(kPath2AxisPocketType, byRegion, nullptr, global, entryExit, 0, 0,
                                                clearanceZ, levelRings, cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- The drivers ----------------------------------------------------------------

namespace {

constexpr char16_t kStartBanner[] = u"Starting Pocket Machine        ***********************************";
constexpr char16_t kEndBanner[] = u"Ending Pocket Machine      ***********************************";
constexpr double kMinTolerance = 1e-6;
constexpr double kMinStepover = 1e-6;
// A finishing allowance at or below this counts as none, and no finishing passes are made.
constexpr double kNoAllowance = 1e-14;
// In this top mode the cut starts at the height set by the user and not at the top of the region's
// box.
constexpr int32_t kTopAbsolute = 2;
constexpr int kExtraLevelChunk = 25;
constexpr int kCrossingChunk = 100;
constexpr int kLinkPositionChunk = 500;
constexpr int32_t kLinkCheckOn = 1;
constexpr int32_t kSortChain = 1;
constexpr int32_t kSortFromCorner = 2;
// SortRegions copies the raw option bytes into a TraceSortOptions, which is meaningful only while
// both have the same size.
static_assert(sizeof(TraceSortOptions) == sizeof(MopGlobalParams_t::orderingOptions));

// Everything a pocket run builds, freed on every way out.
struct PocketWork {
  TraceListNode_t* regions = nullptr;  // the driver's copy of the caller's list
  // Regions to keep out of, split from the copied list. They are freed as soon as the boundaries
  // have been trimmed.
  TraceListNode_t* avoid = nullptr;
  // Start points split from the copied list. The plain driver turns them into start links; the
  // finishing driver only keeps them away from the boundaries.
  TraceListNode_t* starts = nullptr;
  // The outlines to cut. Path2AxisMakeTopLevel is given the address of this pointer when it builds
  // the top level from them.
  TraceListNode_t* boundaries = nullptr;
  // Feature data for the region nodes. The container holds plain pointers, so the destructor
  // deletes each one.
  FeaturePathAttachments attachments;
  TahLevel_t* top = nullptr;
  // One ring of cut levels for each region that has any, in the order in which the regions are
  // cut.
  ArrayPtr_t* levelRings = nullptr;
  // Heights of flat areas for the region in hand, cleared before each region so that one region's
  // heights do not reach the next.
  Array_t* extraA = nullptr;
  Array_t* extraB = nullptr;
  // Scratch space for the profile passes, created by the finishing driver only.
  Array_t* crossings = nullptr;
  Array_t* linkPositions = nullptr;
  Array_t* leadPoints = nullptr;
  Array_t* entryLift = nullptr;
  Array_t* exitLift = nullptr;
  // Geometry built from the regions for the link check. The caller's part is never stored here, so
  // it is not freed with the work.
  Geom_t* madePart = nullptr;
  ProjSetup_t* linkSetup = nullptr;
  Array_t* linkContextPositions = nullptr;
  ProjContext_t* linkContext = nullptr;
  PocketWork() = default;
  // The record owns raw pointers, so a copy would free them a second time.
  PocketWork(const PocketWork&) = delete;
  PocketWork& operator=(const PocketWork&) = delete;
  ~PocketWork() {
    // Freed in reverse order of dependence: the context was built over the set-up and the position
    // array, and the set-up over the part.
    ProjContextFree(&linkContext);
    ArrayFree(linkContextPositions);
    ProjSetupFree(&linkSetup);
    GeomFree(&madePart);
    PathOutputLinkArraysFree(&linkPositions, &leadPoints, &entryLift, &exitLift);
    ArrayFree(crossings);
    ArrayFree(extraB);
    ArrayFree(extraA);
    // Null after a successful output, which takes the rings over. After an early stop the levels
    // are still here and are freed now.
    Path2AxisFreeLevelSets(&levelRings);
    if (top != nullptr) {
      TraceNestFreeWithTraces(&top->regions);
      TahFreeLevels(&top);
    }
    TraceFreeList(&boundaries);
    TraceFreeList(&starts);
    TraceFreeList(&avoid);
    TraceFreeList(&regions);
    for (FeaturePathAttachment* a : attachments) delete a;
  }
};

// The engage and retract types of the caller's record, set for a stretch of
// the run and restored on every way out.
class EngageTypesSet {
 public:
  // Reads both old values before overwriting either. The record must outlive this object, as the
  // destructor writes the values back.
  EngageTypesSet(MopEngageRetract_t* block, int32_t value)
      : block_(block), engage_(block->engageType), retract_(block->retractType) {
    block_->engageType = value;
    block_->retractType = value;
  }
  ~EngageTypesSet() {
    block_->engageType = engage_;
    block_->retractType = retract_;
  }
  EngageTypesSet(const EngageTypesSet&) = delete;
  EngageTypesSet& operator=(const EngageTypesSet&) = delete;

 private:
  MopEngageRetract_t* block_;
  int32_t engage_, retract_;
};

ErrorKind SortRegions(const MopGlobalParams_t* global, TraceNestNode_t** ring) {
  TraceSortOptions order{};
  __builtin_memcpy(&order, global->orderingOptions, sizeof order);
  // The sort kind sits in the low four bits: packed options of 0x12 give 2, sorting from a corner.
  // Kinds other than the two handled below leave the regions in their present order.
  const int32_t kind = order.packedOptions & 0xF;
  ErrorKind rc = ERR_OK;
  if (kind == kSortFromCorner) {
    rc = TraceSortRegionsFromCorner(order.corner, ring);
  } else if (kind == kSortChain) {
    rc = TraceSortRegionsChain(&order, ring);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The part the links are checked against and a projection context over it,
// with the tool a quarter tolerance smaller. What cannot be made leaves the
// links unchecked; only short memory for the tool copy ends the run.
ErrorKind LinkCheckContext(CProgressMonitor* monitor, const MTool_t* tool, const MopGlobalParams_t* global,
                           Geom_t* part, PocketWork* work) {
  MTool_t* shrunk = nullptr;
  // An inside tolerance of 0.04 makes the copy 0.01 smaller, so that a link grazing a wall within
  // that margin is not taken for a collision.
  if (MToolOffsetCopy(tool, -global->intol * 0.25, &shrunk) != ERR_OK || shrunk == nullptr) {
    shrunk = static_cast<MTool_t*>(calloc(1, sizeof(MTool_t)));
    if (shrunk == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    // Without the smaller tool the check falls back on an exact copy. If that fails too, the run
    // goes on without a check.
    if (MToolCopy(tool, shrunk) != ERR_OK) {
      MToolFree(&shrunk);
      return ERR_OK;
    }
  }
  // The set-up takes the tool, also when it fails.
  if (ProjSetupCreate(monitor, 0, global->intol, global->intol, global->stock, shrunk, part, &work->linkSetup) !=
      ERR_OK)
    return ERR_OK;
  // The context appends its results to this array for as long as it is used, so the array belongs
  // to the work record and not to this function.
  if (ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kLinkPositionChunk, kLinkPositionChunk,
                  &work->linkContextPositions) != ERR_OK)
    return ERR_OK;
  if (ProjContextCreate(work->linkSetup, nullptr, nullptr, work->linkContextPositions, ProjSinkAppend, nullptr,
                        &work->linkContext) != ERR_OK)
    work->linkContext = nullptr;
  return ERR_OK;
}

// What the two drivers share of a run.
struct RunSettings {
  // Selects the finishing behaviour in the shared steps: outlines taken at the region's top,
  // profile passes added, no feature levels and no start links.
  bool finishing = false;
  int32_t mopType = kPath2AxisPocketType;
  int32_t entryKind = 1;
  double halfTol = 0.0;
  double effectiveRadius = 0.0;
  double stepover = 0.0;
  double clearanceZ = 0.0;
  double cutAngle = 0.0;
  // Stock minus finishing allowance. The finishing passes take this off in equal steps.
  double remaining = 0.0;  // finishing allowance still on the walls
  // The step actually used, the remaining allowance divided by a whole number of steps, so never
  // more than the requested one.
  double finishStep = 0.0;
  // Both records are locals of the driver, so these settings must not outlive the driver's call.
  const EntryExit_t* record = nullptr;
  const EntryExit_t* finishRecord = nullptr;
  // Borrowed from the caller's slot and possibly null; the public wrapper frees it after the run.
  ProjSetup_t* setup = nullptr;
};

// Offset, pattern and (finishing driver) profile passes of every level of
// one region's ring.
ErrorKind RegionLevels(CProgressMonitor* monitor, const RunSettings& run, MopGlobalParams_t* global,
                       const MopEngageRetract_t* engage, const MopClearance_t* clearance, const MTool_t* tool,
                       PocketWork* work, TraceNestNode_t* node, double levelTop, TahLevel_t* ring) {
  const bool featureNode = !run.finishing && FeaturePathNodeHasFeature(node);
  TahLevel_t* level = ring;
  do {
    // The ring is closed, so the last level is the one whose successor is the first.
    const bool last = TahLevelNext(level) == ring;
    // The finishing driver flattens the outline at the region's top for each level, whereas the
    // plain driver uses the level's own height. Regions that come from a feature supply their own
    // outlines.
    ErrorKind rc = featureNode ? FeaturePathPocketLevelRegions(node, level)
                               : TahFlattenRegion(run.finishing ? levelTop : level->z, node, &level->traces);
    TraceListNode_t* copy = nullptr;
    // The copy keeps the outlines, because Path2AxisPocketLevelPasses replaces level->traces with
    // tool-centre boundaries.
    if (rc == ERR_OK && level->traces != nullptr) rc = TahCopyTraceRing(level->traces, nullptr, &copy);
    if (rc == ERR_OK) {
      // The old nest is dropped before a new one is built over the fresh outlines.
      TraceNestFree(&level->regions);
      if (level->traces != nullptr) rc = TahNestWrapLevel(level);
      if (rc == ERR_OK) rc = TraceNestBuild(&level->regions);
    }
    // With combined steps the walls are finished once, on the last level; with three levels the
    // first two get pocket passes only. Otherwise each level gets its own finishing passes.
    const bool finishHere = run.finishing && run.remaining > kNoAllowance && (MopCombineSteps(global) == 0 || last);
    if (rc == ERR_OK && finishHere) {
      // The second tree is made from the outlines and must come before the pocket passes, which
      // rebuild the level's traces and regions.
      rc = TahNestCopyLevelTraces(level);
      if (rc == ERR_OK) rc = TraceNestBuild(&level->regionCopies);
      // The nest is oriented while its nesting is still known. Flattening then puts its nodes into
      // one ring, so walls and islands are handled alike by the profile passes.
      if (rc == ERR_OK) rc = TraceNestOrient(level->regionCopies);
      if (rc == ERR_OK) {
        TraceNestNode_t* flat = nullptr;
        TraceNestFlattenNodes(&level->regionCopies, &flat);
        level->regionCopies = flat;
      }
    }
    double offset = 0.0;
    if (rc == ERR_OK) {
      rc = Path2AxisPocketLevelPasses(monitor, run.mopType, run.entryKind, run.halfTol, level->z, run.effectiveRadius,
                                      run.stepover, run.clearanceZ, run.cutAngle, global->stock, global, engage,
                                      clearance, tool, run.record, copy, &offset,
                                      run.finishing ? nullptr : work->starts, level);
    }
    if (rc == ERR_OK && finishHere) {
      // Uses the step size and step count that FinishMachine works out from the remaining
      // allowance. It runs after the pocket passes and shares their outline copy and offset
      // variable.
      rc = Path2AxisProfilePasses(monitor, kFinishCodeA, 1, 1, global->passMode, 0, MopCompensationFlag(global),
                                  run.halfTol, run.effectiveRadius, run.finishStep, global->stepCount, 0.0, 0,
                                  MopFinishingAllowance(global), MopSideWidth(global), work->crossings, global, tool,
                                  run.finishRecord, copy, &offset, 0, level);
    }
    if (rc != ERR_OK) {
      // The copy does not belong to the level until the exchange below, so a failure up to here
      // has to free it separately.
      TraceFreeList(&copy);
      return ErrorFail(rc, kSrc);
    }
    // The tool-centre boundaries move aside; the region outlines stay for
    // the lead moves, with the offset distance.
    TraceFreeList(&level->sourceTraces);
    level->sourceTraces = level->traces;
    level->traces = copy;
    level->levelValue = offset;
    // Tested after each finished level, so a cancelled run stops between levels; what was made so
    // far is freed with the work record.
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    level = TahLevelNext(level);
  } while (level != ring);
  return ERR_OK;
}

// The cut levels of one region node, top down.
ErrorKind NodeLevels(const RunSettings& run, const MopGlobalParams_t* global, PocketWork* work,
                     TraceNestNode_t* node, double* levelTop, TahLevel_t** ring) {
  *ring = nullptr;
  ErrorKind rc = ERR_OK;
  if (!run.finishing && FeaturePathNodeHasFeature(node)) {
    // Feature regions bring their own levels, and their top is the height of the first one, or 0
    // when there is none. The depth settings below are not applied to them here.
    rc = FeaturePathGetLevels(node, global, ring);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *levelTop = *ring != nullptr ? (*ring)->z : 0.0;
    return ERR_OK;
  }
  Box_t box{};
  rc = TraceNestNodeBox(node, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *levelTop = MopTopMode(global) == kTopAbsolute ? MopAbsoluteTop(global) : box.max[2];
  Array_t* extra = nullptr;
  // With this option the flat areas in the region are added as levels of their own, besides those
  // from the step-down.
  if (global->flatLevels != 0) {
    ArrayClear(work->extraA);
    rc = TahRegionTreeLevels(node, work->extraA);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    extra = work->extraA;
  }
  // Levels that depend on projection need the caller's set-up. Without one the plain division by
  // depth is used, even when the flag is set.
  if (MopProjectionFlag(global) != 0 && run.setup != nullptr) {
    rc = TahPocketLevels(kPath2AxisLevelTol, *levelTop, MopRoughStepDown(global), global->finishDepth,
                         MopFinishStepDown(global), extra, node, run.setup, ring);
  } else {
    rc = TahCutLevels(kPath2AxisLevelTol, *levelTop, global->roughDepth, MopRoughStepDown(global),
                      global->finishDepth, MopFinishStepDown(global), extra, ring);
  }
  if (rc != ERR_OK) {
    // A ring that was only partly built is freed here, because it has not yet joined the work
    // record.
    TahFreeLevels(ring);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Every region of the top level cut level by level into the level rings.
ErrorKind AllRegions(CProgressMonitor* monitor, const RunSettings& run, MopGlobalParams_t* global,
                     const MopEngageRetract_t* engage, const MopClearance_t* clearance, const MTool_t* tool,
                     PocketWork* work) {
  TraceNestNode_t* node = work->top->regions;
  // An empty top level is an error here, whereas a single region without levels is only skipped.
  if (node == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  do {
    double levelTop = 0.0;
    TahLevel_t* ring = nullptr;
    ErrorKind rc = NodeLevels(run, global, work, node, &levelTop, &ring);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (ring != nullptr) {
      // The ring joins the array first, so that it is freed with it.
      rc = ArrayPtrAdd(ring, work->levelRings);
      if (rc != ERR_OK) {
        // The array did not take the ring, so it must be freed here. Once it has been added, a
        // later failure leaves it to the work record.
        TahFreeLevels(&ring);
        return ErrorFail(rc, kSrc);
      }
      rc = RegionLevels(monitor, run, global, engage, clearance, tool, work, node, levelTop, ring);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    node = TraceNestNext(node);
  } while (node != work->top->regions);
  return ERR_OK;
}

// Whether a pass tree holds a pass, its nodes and those below them.
bool TreeHasPasses(const TraceNestNode_t* ring) {
  if (ring == nullptr) return false;
  const TraceNestNode_t* n = ring;
  do {
    const TraceListListNode_t* g = n->traceLists;
    if (g != nullptr) {
      do {
        // One group with a pass is enough; groups that exist but are empty do not count.
        if (g->traces != nullptr) return true;
        g = static_cast<const TraceListListNode_t*>(g->next);
      } while (g != n->traceLists);
    }
    if (TreeHasPasses(n->children)) return true;
    n = TraceNestNext(n);
  } while (n != ring);
  return false;
}

// ERR_NOTHING_TO_CUT when no level of any region got a pass: the tool fits
// nowhere in the pocket (its walls and islands closer than its diameter
// everywhere). Said before anything is written or linked.
ErrorKind RefuseNoPasses(const ArrayPtr_t* levelRings) {
  for (int i = 0; i < ArrayPtrCount(levelRings); ++i) {
    const auto* ring = static_cast<const TahLevel_t*>(ArrayPtrAt(levelRings, i));
    const TahLevel_t* level = ring;
    while (level != nullptr) {
      // Finishing passes count as well, so a pocket in which only the walls can be cut is not
      // refused.
      if (TreeHasPasses(level->regions) || TreeHasPasses(level->regionCopies)) return ERR_OK;
      level = TahLevelNext(level);
      // Ends the walk once round the closed ring. An empty ring never enters the loop.
      if (level == ring) break;
    }
  }
  return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
}

// The radius the offsets work with: radius 6 and allowance 0.5 give 5.5. For a tapered tool it
// starts from the top radius.
double EffectiveRadius(const MTool_t* tool) {
  return (tool->taperAngle > 0.0 ? tool->topRadius : tool->radius) - tool->allowance;
}

ErrorKind Finish(const MopGlobalParams_t* global, ClsDocument_t* cls) {
  // The arcs are split first, so that the two cleaning steps also see the short moves this
  // produces.
  ErrorKind rc = ClsLinearizeArcs(1, global->intol, 2.0 * global->intol, cls);
  if (rc == ERR_OK) rc = ClsRemoveInvalidMoves(cls);
  if (rc == ERR_OK) rc = ClsRemoveRepeats(cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A stepover wider than the tool leaves ridges standing between the passes.
ErrorKind RefuseWideStepover(double stepover, double effectiveRadius) {
  // The limit is the effective diameter with a tiny margin for rounding: at an effective radius of
  // 5 a stepover of 10 is accepted and 10.1 refused. The negated first test also stops a value
  // that is not a number.
  if (!(stepover >= kMinStepover) || stepover > 2.0 * effectiveRadius + kMinStepover)
    return ErrorFail(ERR_STEPOVER, kSrc);
  return ERR_OK;
}

// The boundaries of the plain driver: feature boundaries or the regions,
// less the avoid regions, the start points set aside.
ErrorKind PlainBoundaries(const MopGlobalParams_t* global, const TraceListNode_t* regions,
                          const CMopMachFeatures* features, PocketWork* work) {
  const double quarter = global->intol * 0.25;
  ErrorKind rc = ERR_OK;
  if (features != nullptr && !features->IsEmpty()) {
    rc = FeaturePathGetPocketBoundaries(&features->firstList, global->intol, global, &work->boundaries,
                                        &work->attachments);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // When features supplied the boundaries, the region list serves only for avoid regions and start
  // points, and whatever else it holds is not cut.
  const bool fromFeatures = work->boundaries != nullptr;
  if (regions != nullptr) {
    rc = Path2AxisCopyRegionList(regions, &work->regions);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Avoid regions and start points are split off in turn, and what is left are the outlines to
    // cut. The list is tested for emptiness after each split, because one that held nothing else
    // leaves no pocket.
    rc = TAvoidSplitFlagged(&work->regions, &work->avoid);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!fromFeatures && work->regions == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
    rc = TraceStartPtSplitFlagged(&work->regions, &work->starts);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!fromFeatures) {
      if (work->regions == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
      // Self-crossing is checked on the outlines only, after the other two kinds have been taken
      // out, since start points may be open curves.
      rc = Path2AxisRefuseSelfCrossing(work->regions);
      if (rc == ERR_OK) rc = TmregTraceToTraces(4, quarter, work->regions, &work->boundaries);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (work->avoid != nullptr) {
      // Applies to boundaries from features as well as from regions. The avoid regions can consume
      // a pocket completely, hence the second test for null below.
      rc = TAvoidTrimTraces(1, quarter, work->avoid, &work->boundaries, 0, 0.0);
      TraceFreeList(&work->avoid);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (work->boundaries == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
    }
  }
  if (work->boundaries == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  return ERR_OK;
}

// The plain run. It may leave a partly written document when it fails; Path2AxisPocketMachine
// clears that. The numbered remarks mark steps whose order matters, from the checks through
// boundaries, heights, levels and output to linking.
ErrorKind PocketMachine(CProgressMonitor* monitor, int32_t mopType, const Stock_t* stock, Geom_t* part,
                        const GeomSet_t* curves, const MTool_t* tool, MopGlobalParams_t* global,
                        MopEngageRetract_t* engage, const MopClearance_t* clearance, ProjSetup_t** slot,
                        const TraceListNode_t* regions, const CMopMachFeatures* features, ClsDocument_t* cls) {
  // 1-2.
  if (tool == nullptr || global == nullptr || engage == nullptr || clearance == nullptr || cls == nullptr)
    return ERR_BAD_ARG;
  const bool hasFeatures = features != nullptr && !features->IsEmpty();
  if (regions == nullptr && !hasFeatures) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (monitor != nullptr) monitor->Start();
  // 4-5.
  EntryExit_t record{};
  ErrorKind rc = PathEntryExitFromParams(kPath2AxisPocketType, engage, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Written as a negated comparison so that a tolerance that is not a number is refused too.
  if (!(global->intol >= kMinTolerance)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  // A setting that is not a number would reach the offsets and patterns.
  if (std::isnan(global->cutAngle) || std::isnan(global->stock)) return ErrorFail(ERR_BAD_ARG, kSrc);
  PocketWork work;
  ProjSetup_t* setup = slot != nullptr ? *slot : nullptr;
  // 6-7.
  rc = PlainBoundaries(global, regions, hasFeatures ? features : nullptr, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 8.
  if (work.attachments.empty()) {
    // Skipped when feature attachments exist, because those regions take their levels from the
    // features.
    rc = Path2AxisSetTopHeights(global, setup, kPath2AxisDropToolPosition, work.boundaries);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // 9-10.
  RunSettings run;
  run.mopType = mopType;
  run.record = &record;
  run.setup = setup;
  run.halfTol = global->intol * 0.5;
  run.cutAngle = global->cutAngle * M_PI / 180.0;
  run.effectiveRadius = EffectiveRadius(tool);
  const CvFrame_t frame{cls->origin, cls->axes};
  rc = Path3AxisComputeClearanceZ(&frame, stock, part, nullptr, curves, clearance, &run.clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t box{};
  // The box serves twice: it goes into the stepover calculation, and its top raises the clearance
  // height and places the top level.
  rc = TraceListBox(work.boundaries, &box);
  if (rc == ERR_OK) rc = Path3AxisComputeStepover(global, tool, &box, 1, &run.stepover);
  if (rc == ERR_OK) rc = RefuseWideStepover(run.stepover, run.effectiveRadius);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 11-13.
  rc = ArrayCreate(static_cast<int>(sizeof(double)), kExtraLevelChunk, kExtraLevelChunk, &work.extraA);
  if (rc == ERR_OK) rc = ArrayCreate(static_cast<int>(sizeof(double)), kExtraLevelChunk, kExtraLevelChunk, &work.extraB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisRaiseClearance(clearance, box.max[2], &run.clearanceZ);
  // The regions are sorted right after this and before any level is made, because the level rings
  // are stored, and later written, in the order of the regions.
  rc = Path2AxisMakeTopLevel(box.max[2], &work.boundaries, &work.top);
  // 14-15.
  if (rc == ERR_OK) rc = SortRegions(global, &work.top->regions);
  if (rc == ERR_OK) rc = PathOutputLinkArraysCreate(&work.linkPositions, &work.leadPoints, &work.entryLift,
                                                    &work.exitLift);
  if (rc == ERR_OK) rc = ArrayPtrCreate(8, 8, &work.levelRings);
  // 16.
  if (rc == ERR_OK) rc = AllRegions(monitor, run, global, engage, clearance, tool, &work);
  // Must come before the output, so that a pocket too narrow for the tool is reported without
  // anything having been written.
  if (rc == ERR_OK) rc = RefuseNoPasses(work.levelRings);
  // 17-18.
  if (rc == ERR_OK)
    rc = Path2AxisOutputPassLists(mopType, MopRegionOrdering(global), tool, global, &record, 0, 0, run.clearanceZ,
                                  &work.levelRings, cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Cancelling is already honoured between levels; this extra check after the output depends on a
  // setting of the operation.
  if (MopCancelAfterOutput(global) != 0 && ProgressMonitorCancelled(monitor) != 0)
    return ErrorFail(ERR_CANCELLED, kSrc);
  // 19.
  if (clearance->relinkFlag == kLinkCheckOn && slot != nullptr && *slot == nullptr) {
    Geom_t* linkPart = nullptr;
    // The real part is preferred for the link check. Without one that has content, the walls are
    // stood in for by geometry made from the pocket's regions, and if that cannot be made the
    // links go unchecked.
    if (part != nullptr && GeomHasContent(part) != 0) {
      linkPart = part;
    } else if (Path2AxisGeomFromRegionTree(work.top->regions, &work.madePart) == ERR_OK && work.madePart != nullptr) {
      linkPart = work.madePart;
    }
    if (linkPart != nullptr) {
      rc = LinkCheckContext(monitor, tool, global, linkPart, &work);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  // 20-22.
  {
    // Both engage types are -1 during linking, entry moves and exit moves alike. The caller's
    // values return when this block closes, also after an error.
    const EngageTypesSet held(engage, -1);
    rc = PathOutputLinkPasses(global->intol, stock, work.linkContext, engage, clearance, run.clearanceZ, 1, cls);
    if (rc == ERR_OK)
      rc = PathOutputAddEntryMoves(global->intol, nullptr, &global->passMode, engage, run.clearanceZ, cls);
    if (rc == ERR_OK)
      rc = PathOutputAddExitMoves(global->intol, nullptr, &global->passMode, engage, run.clearanceZ, cls);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // 23.
  rc = Finish(global, cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The finishing run: pocket passes that leave the stock, then profile passes that take the walls
// down to the finishing allowance. It differs from the plain run in accepting regions or a single
// hole feature, in ignoring avoid regions and start links, and in cutting the regions without
// sorting them.
ErrorKind FinishMachine(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curves,
                        const MTool_t* tool, MopGlobalParams_t* global, MopEngageRetract_t* engage,
                        const MopClearance_t* clearance, ProjSetup_t** slot, const TraceListNode_t* regions,
                        const CMopMachFeatures* features, ClsDocument_t* cls) {
  // 1.
  if (tool == nullptr || global == nullptr || engage == nullptr || clearance == nullptr || cls == nullptr)
    return ERR_BAD_ARG;
  CMachHoleFeature* hole = features != nullptr ? features->GetSingleHoleFeature() : nullptr;
  if (regions == nullptr && hole == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (monitor != nullptr) monitor->Start();
  // 2-3.
  EntryExit_t record{}, finishRecord{};
  // Two entry records are needed because the pocket passes enter like a pocket and the wall passes
  // like a profile.
  ErrorKind rc = PathEntryExitFromParams(kPath2AxisPocketType, engage, &record);
  if (rc == ERR_OK) rc = PathEntryExitFromParams(kEntryExitProfile, engage, &finishRecord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!(global->intol >= kMinTolerance) || !(global->outol >= kMinTolerance))
    return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  if (std::isnan(global->cutAngle) || std::isnan(global->stock) || std::isnan(MopFinishingAllowance(global)))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // The part-orientation flag a hole feature sets lives on the driver's
  // copy of the block; what the run writes for the caller (the step count)
  // is copied back on success.
  MopGlobalParams_t local = *global;
  PocketWork work;
  ProjSetup_t* setup = slot != nullptr ? *slot : nullptr;
  const double quarter = local.intol * 0.25;
  // 4.
  if (regions != nullptr) {
    // Start points (often open curves) are no boundaries: they are taken
    // out of a copy of the caller's list and set aside; this driver places
    // no start links.
    rc = Path2AxisCopyRegionList(regions, &work.regions);
    if (rc == ERR_OK) rc = TraceStartPtSplitFlagged(&work.regions, &work.starts);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // A list that held nothing but start points leaves no outline to cut.
    if (work.regions == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
    rc = Path2AxisRefuseSelfCrossing(work.regions);
    if (rc == ERR_OK) rc = TmregTraceToTraces(4, quarter, work.regions, &work.boundaries);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (work.boundaries == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  } else {
    local.flatRegionSwitch = 1;
    // The feature list cannot be null here: without regions, the argument check let the run go on
    // only because a hole was found in it.
    const CvFrame_t frame = features->GetSingleFeature()->frame;
    work.boundaries = hole->GetTracesAtDepth(&frame, MopHoleDepth(&local));
    if (work.boundaries == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  }
  // 5.
  rc = Path2AxisSetTopHeights(&local, setup, kPath2AxisDropToolPosition, work.boundaries);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RunSettings run;
  run.finishing = true;
  run.record = &record;
  run.finishRecord = &finishRecord;
  run.setup = setup;
  run.halfTol = local.intol * 0.5;
  run.cutAngle = local.cutAngle * M_PI / 180.0;
  run.effectiveRadius = EffectiveRadius(tool);
  const CvFrame_t frame{cls->origin, cls->axes};
  rc = Path3AxisComputeClearanceZ(&frame, stock, part, nullptr, curves, clearance, &run.clearanceZ);
  if (rc == ERR_OK) rc = Path3AxisComputeStepover(&local, tool, nullptr, 1, &run.stepover);
  if (rc == ERR_OK) rc = RefuseWideStepover(run.stepover, run.effectiveRadius);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ArrayCreate(static_cast<int>(sizeof(double)), kExtraLevelChunk, kExtraLevelChunk, &work.extraA);
  if (rc == ERR_OK) rc = ArrayCreate(static_cast<int>(sizeof(double)), kExtraLevelChunk, kExtraLevelChunk, &work.extraB);
  if (rc == ERR_OK)
    rc = ArrayCreate(static_cast<int>(sizeof(TraceCrossing_t)), kCrossingChunk, kCrossingChunk, &work.crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 6.
  const int32_t pocketEntry = engage->pocketEntryType;
  run.entryKind = pocketEntry == 2 || pocketEntry == 7 || pocketEntry == 8 ? pocketEntry : 0;
  // 8.
  run.remaining = local.stock - MopFinishingAllowance(&local);
  // With stock 2 and finishing allowance 0.5, 1.5 remains. A requested step of 0.4 gives 3.75,
  // rounded up to 4 steps of 0.375, and a step count of 5. When nothing remains, no finishing
  // passes are made and the count stays as the caller set it.
  if (run.remaining > kNoAllowance) {
    double step = 0.0;
    rc = Path2AxisFinishStepover(&local, tool, &step);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const double count = std::ceil(run.remaining / step);
    // Checked as a double before the conversion, since a tiny step could give a number too large
    // for the integer. A value that is not a number fails the test as well.
    if (!(count >= 1.0 && count < 1e6)) return ErrorFail(ERR_STEPOVER, kSrc);
    run.finishStep = run.remaining / count;
    local.stepCount = static_cast<int32_t>(count) + 1;
  }
  Box_t box{};
  rc = TraceListBox(work.boundaries, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisRaiseClearance(clearance, box.max[2], &run.clearanceZ);
  rc = Path2AxisMakeTopLevel(box.max[2], &work.boundaries, &work.top);
  if (rc == ERR_OK) rc = PathOutputLinkArraysCreate(&work.linkPositions, &work.leadPoints, &work.entryLift,
                                                    &work.exitLift);
  if (rc == ERR_OK) rc = ArrayPtrCreate(8, 8, &work.levelRings);
  // 9.
  if (rc == ERR_OK) rc = AllRegions(monitor, run, &local, engage, clearance, tool, &work);
  // Pocket and finishing passes are both looked at, and nothing has been written yet when this
  // refuses.
  if (rc == ERR_OK) rc = RefuseNoPasses(work.levelRings);
  // 10-11.
  if (rc == ERR_OK)
    rc = Path2AxisOutputPocketLevels(kFinishCodeA, MopRegionOrdering(&local), 1, MopFinishPassesLast(&local),
                                     run.clearanceZ, &work.levelRings, cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (MopCancelAfterOutput(&local) != 0 && ProgressMonitorCancelled(monitor) != 0)
    return ErrorFail(ERR_CANCELLED, kSrc);
  // 12.
  if (clearance->relinkFlag == kLinkCheckOn &&
      Path2AxisGeomFromRegionTree(work.top->regions, &work.madePart) == ERR_OK && work.madePart != nullptr) {
    // The links are checked against geometry made from the regions, not against the caller's part
    // as in the plain run. If that geometry cannot be made, the linking below runs without a
    // context.
    rc = LinkCheckContext(monitor, tool, &local, work.madePart, &work);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // 13.
  rc = PathOutputLinkPasses(local.intol, stock, work.linkContext, engage, clearance, run.clearanceZ, 1, cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  {
    // Here the types are set to 0, and only for the entry and exit moves; the linking just before
    // still used the caller's own types.
    const EngageTypesSet held(engage, 0);
    rc = PathOutputAddEntryMoves(local.intol, nullptr, &local.passMode, engage, run.clearanceZ, cls);
    if (rc == ERR_OK) rc = PathOutputAddExitMoves(local.intol, nullptr, &local.passMode, engage, run.clearanceZ, cls);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = Finish(&local, cls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Copied back only after the rest has succeeded, so a failed run leaves the caller's settings as
  // they were.
  global->stepCount = local.stepCount;
  return ERR_OK;
}

}  // namespace

// Runs the plain driver between the two log banners and tidies up afterwards. The caller's
// projection set-up is freed whatever the outcome, so the slot must not be counted on after the
// call. The regions come through a second pointer, and null at either level means that there are
// none.
ErrorKind Path2AxisPocketMachine(CProgressMonitor* monitor, int32_t mopType, const Stock_t* stock, Geom_t* part,
                                 const GeomSet_t* curves, const MTool_t* tool, MopGlobalParams_t* global,
                                 MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                 ProjSetup_t** projSetupSlot, const TraceListNode_t* const* regions,
                                 const CMopMachFeatures* features, ClsDocument_t* cls) {
  LogWrite(kStartBanner);
  const ErrorKind rc = PocketMachine(monitor, mopType, stock, part, curves, tool, global, engageRetract, clearance,
                                     projSetupSlot, regions != nullptr ? *regions : nullptr, features, cls);
  if (projSetupSlot != nullptr) ProjSetupFree(projSetupSlot);
  // A failed or cancelled run leaves an empty document instead of half a tool path.
  if (rc != ERR_OK && cls != nullptr) ClsClear(cls);
  ProgressReset();
  LogWrite(kEndBanner);
  return rc;
}

// The same frame round the finishing driver: the set-up is freed in any case, the document is
// cleared on failure and the progress display is reset. The region list is passed directly here,
// not through a second pointer.
ErrorKind Path2AxisPocketFinishMachine(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                                       const GeomSet_t* curves, const MTool_t* tool, MopGlobalParams_t* global,
                                       MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                       ProjSetup_t** projSetupSlot, const TraceListNode_t* regions,
                                       const CMopMachFeatures* features, ClsDocument_t* cls) {
  LogWrite(kStartBanner);
  const ErrorKind rc = FinishMachine(monitor, stock, part, curves, tool, global, engageRetract, clearance,
                                     projSetupSlot, regions, features, cls);
  if (projSetupSlot != nullptr) ProjSetupFree(projSetupSlot);
  if (rc != ERR_OK && cls != nullptr) ClsClear(cls);
  ProgressReset();
  LogWrite(kEndBanner);
  return rc;
}

// How far from the pass centre line the tool cuts the floor no higher than the scallop plus the
// tolerance. For a ball of radius 5 with stepover 2 and tolerance 0.01, the scallop is 5 -
// sqrt(24) = 0.101, the rise 4.889 and the reach sqrt(25 - 23.902), about 1.05, far less than the
// radius of 5.
double ToolFloorReach(double radius, double corner, double stepover, double tolerance) {
  if (!(corner > 0.0)) return radius;
  const double flat = radius - corner;
  // How far the midpoint between two passes lies beyond the flat bottom. Zero or less means the
  // flats meet or overlap and leave no scallop.
  const double half = stepover / 2.0 - flat;
  // Half can exceed the corner radius when the stepover is wider than the tool; the root is then
  // held at 0 and the scallop equals the corner radius.
  const double scallop = half > 0.0 ? corner - std::sqrt(std::fmax(0.0, corner * corner - half * half)) : 0.0;
  // The height from the allowed stock up to the corner's centre. The allowed height is limited to
  // the corner radius, so this never goes below 0 and the reach never exceeds the full radius.
  const double rise = corner - std::fmin(corner, scallop + tolerance);
  // With radius 10, corner 2, stepover 12 and tolerance 0.01 the flat of 8 covers the floor, the
  // scallop is 0 and the rise 1.99. The reach is then 8 + sqrt(4 - 3.9601), about 8.2.
  return flat + std::sqrt(std::fmax(0.0, corner * corner - rise * rise));
}
