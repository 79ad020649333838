// Flat areas of horizontal finishing cleared by offset passes projected onto
// the part, chained along their contour.
#include "strategies/TAHScanFlats.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/bslist.h"
#include "base/tol.h"
#include "position/PathProject.h"
#include "position/Tpos.h"
#include "regions/RegionNodes.h"
#include "regions/TAHContainment.h"
#include "regions/TAHOffset.h"
#include "regions/TRACEPocketing.h"
#include "regions/TRACEUncut.h"
#include "strategies/TAHScanOutput.h"
#include "strategies/TAHScanStacks.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "trace/traceWalk.h"

struct TahFlatsLevels_t {
  std::vector<double> z;
  std::vector<std::vector<Trace_t*>> contours;
};

namespace {

const char kSrc[] = "src/TAHScanFlats";

ErrorKind FlatsCancelled(CProgressMonitor* progress) {
  return ProgressMonitorCancelled(progress) != 0 ? ERR_CANCELLED : ERR_OK;
}

// A nest borrowing its boundaries, its attachments owned.
struct FlatsNest {
  TraceNestNode_t* ring = nullptr;
  FlatsNest() = default;
  FlatsNest(const FlatsNest&) = delete;
  FlatsNest& operator=(const FlatsNest&) = delete;
  ~FlatsNest() { TraceNestFree(&ring); }
};

struct FlatsGroups {
  TraceListListNode_t* list = nullptr;
  FlatsGroups() = default;
  FlatsGroups(const FlatsGroups&) = delete;
  FlatsGroups& operator=(const FlatsGroups&) = delete;
  ~FlatsGroups() { TraceListListFree(&list); }
};

// The values every floor reads.
struct FlatsRun {
  CProgressMonitor* progress;
  int32_t passMode;
  double stepover, tol, bottomLimit, topLimit, chord, thin, toolRadius;
  const TahFlatsLevels_t* levels;
  Ring_t* ring;
  ProjPolyline_t* polyline;
  TraceNestNode_t* containment;
};

bool Collectable(const Trace_t* t) { return t != nullptr && t->nodes != nullptr; }

void CollectNodeContours(TraceNestNode_t* ring, TahFlatsLevels_t* levels) {
  std::vector<TraceNestNode_t*> todo = RegionRingNodes(ring);
  while (!todo.empty()) {
    TraceNestNode_t* n = todo.back();
    todo.pop_back();
    if (Collectable(n->boundary)) {
      const double z = TraceFirstVertex(n->boundary)->z;
      for (size_t i = 0; i < levels->z.size(); ++i)
        if (std::fabs(levels->z[i] - z) <= kTahFlatsLevelMatch) {
          levels->contours[i].push_back(n->boundary);
          break;
        }
    }
    for (TraceNestNode_t* k : RegionRingNodes(n->children)) todo.push_back(k);
  }
}

int FlatsLevelOf(const TahFlatsLevels_t& levels, double z) {
  for (size_t i = 0; i < levels.z.size(); ++i)
    if (std::fabs(levels.z[i] - z) <= kTahFlatsLevelMatch) return static_cast<int>(i);
  return -1;
}

ErrorKind FlatsBox(const Trace_t* t, Box_t* box) {
  TraceBox(t, box);
  return ERR_OK;
}

// *inside 1 when the tool stands higher than the contour just inside it:
// the contour bounds material (a boss), not a hollow (a pocket). Probed a
// few chord tolerances (at least the tolerance) in from the middle of its
// first segment that has a length; a probe that reaches no part counts as
// a hollow.
ErrorKind MaterialInside(const FlatsRun& r, const Trace_t* t, bool* inside) {
  *inside = false;
  int32_t orientation = 0;
  ErrorKind rc = TraceOrientation(t, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double toLeft = orientation < 0 ? -1.0 : 1.0;
  const double reach = std::max(kTahFlatsProbeChords * r.chord, r.tol);
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &cursor, &s)) {
    const TraceVertex_t* a = s.vertex[0];
    const TraceVertex_t* b = TraceNodeVertex(s.endNode);
    const double dx = b->x - a->x, dy = b->y - a->y, len = std::hypot(dx, dy);
    if (len <= kTahFlatsProbeLength) continue;
    Vec3_t mid{};
    if (TraceSegmentMidPoint(&s, &mid) != ERR_OK) continue;
    const Vec3_t p{mid.x - toLeft * reach * dy / len, mid.y + toLeft * reach * dx / len, a->z};
    const Vec3_t q{p.x + kTahFlatsProbeLength * dx / len, p.y + kTahFlatsProbeLength * dy / len, a->z};
    Trace_t* probe = nullptr;
    rc = TraceLineCreate(&p, &q, &probe);
    Trace_t* projected = nullptr;
    if (rc == ERR_OK) rc = PathProjectTrace(r.progress, probe, r.polyline, r.ring, &projected);
    RingDestroy(&probe);
    TraceOwner owned(projected);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (projected != nullptr && projected->nodes != nullptr)
      *inside = TraceFirstVertex(projected)->z > a->z + kTahFlatsLevelMatch;
    return ERR_OK;
  }
  return ERR_OK;
}

// Copies of the contours of levels index-1, index and index+1 that lie in
// t, as holes of its floor. The floor inside t lies between t's level and
// the next level on the side of the hollow: below it for a contour round a
// hollow, above it for one round material. The contours of that next level
// are holes wherever they lie in t, even along it (a wall that stands
// straight gives the same contour at every level: the floor is at its
// foot, cleared from the contour there); those of the level on the other
// side only where they leave t (the same straight wall again, its floor
// still to be cut here). Contours of one straight wall at two levels agree
// only within the tolerance (each is placed within it of the curve, round
// corners by probes of their own level): the box test and the inside test
// allow that much.
// A hole taken from another level than its contour's, with that level's
// height.
struct FloorEdge {
  const Trace_t* hole;
  double z;
};

ErrorKind FloorHoles(const FlatsRun& r, int32_t allContours, const Trace_t* t, int index, TraceListNode_t** holes,
                     std::vector<FloorEdge>* edges) {
  Box_t box{};
  ErrorKind rc = FlatsBox(t, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double slack = std::max(r.chord, r.tol);
  for (int k = 0; k < 3; ++k) {
    box.min[k] -= slack;
    box.max[k] += slack;
  }
  bool material = false;
  rc = MaterialInside(r, t, &material);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The levels run from the highest down: index - 1 is the level above.
  const int along = material ? index - 1 : index + 1;
  for (int level = index - 1; level <= index + 1; ++level) {
    if (level < 0 || level >= static_cast<int>(r.levels->z.size())) continue;
    for (Trace_t* c : r.levels->contours[static_cast<size_t>(level)]) {
      if (c == t || (allContours == 0 && TahScanTraceHasFreeEdge(c) != 0)) continue;
      if (TraceIsClosedXY(c) == 0) continue;
      int32_t inside = 0;
      rc = TahScanTraceInsideRegion(slack, c, t, &box, &inside, level == index || level == along ? 1 : -1);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (inside == 0) continue;
      if (level != index) edges->push_back(FloorEdge{c, r.levels->z[static_cast<size_t>(level)]});
      Trace_t* copy = nullptr;
      rc = TraceCopy(c, &copy);
      if (rc == ERR_OK) rc = TraceListAppend(copy, holes);
      if (rc != ERR_OK) {
        RingDestroy(&copy);
        return rc;
      }
    }
  }
  return ERR_OK;
}

// The floor's region traces (outer copy inwards, holes outwards) into *out.
ErrorKind FloorRegion(const FlatsRun& r, int32_t allContours, const Trace_t* t, int index, TraceListNode_t** out,
                      std::vector<FloorEdge>* edges) {
  TraceListOwner outer, holes;
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(t, &copy);
  if (rc == ERR_OK) rc = TraceListAppend(copy, &outer.list);
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return rc;
  }
  rc = FloorHoles(r, allContours, t, index, &holes.list, edges);
  FlatsNest region, islands;
  if (rc == ERR_OK) rc = TraceNestFromList(outer.list, &region.ring);
  if (rc == ERR_OK && holes.list != nullptr) rc = TraceNestFromList(holes.list, &islands.ring);
  // Holes inside holes add nothing: only the outermost stay.
  if (rc == ERR_OK && islands.ring != nullptr && islands.ring->next != islands.ring)
    rc = TraceNestBuild(&islands.ring);
  if (rc == ERR_OK) {
    for (TraceNestNode_t* h : RegionRingNodes(islands.ring)) {
      TraceNestNode_t* inner = h->children;
      h->children = nullptr;
      TraceNestFree(&inner);
    }
    rc = TahOffsetRegionFixed(r.tol, kTahFlatsFirstOffset * r.stepover, region.ring, islands.ring, out);
  }
  return rc;
}

Vec3_t StartOf(const Trace_t* t) {
  const TraceVertex_t* v = TraceFirstVertex(t);
  return Vec3_t{v->x, v->y, v->z};
}

// Closes every group by a cut from its last point back to its first.
ErrorKind CloseGroups(TraceListListNode_t* groups) {
  for (TraceListListNode_t* g : RegionCircleNodes(groups)) {
    if (g->traces == nullptr) continue;
    const Trace_t* first = g->traces->trace;
    const Trace_t* last = TraceListPrev(g->traces)->trace;
    if (!Collectable(first) || !Collectable(last)) continue;
    const TraceVertex_t* a = TraceLastVertex(last);
    const TraceVertex_t* b = TraceFirstVertex(first);
    if (std::hypot(a->x - b->x, a->y - b->y) <= kProjPolylineMinSegment) continue;
    const Vec3_t from{a->x, a->y, a->z}, to{b->x, b->y, b->z};
    TraceListNode_t* line = nullptr;
    int32_t made = 0;
    ErrorKind rc = TraceListLineCreate(&from, &to, &line, &made);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (line == nullptr) continue;
    line->segmentCode = PATH_SEG_CUT;
    BsListAppendTyped(line, &g->traces);
  }
  return ERR_OK;
}

double Highest(const Trace_t* t) {
  double top = -DBL_MAX;
  for (const RingNode_t* n : RegionCircleNodes(const_cast<RingNode_t*>(RingFirstNode(t))))
    top = std::max(top, TraceNodeVertex(n)->z);
  return top;
}

double Lowest(const Trace_t* t) {
  double low = DBL_MAX;
  for (const RingNode_t* n : RegionCircleNodes(const_cast<RingNode_t*>(RingFirstNode(t))))
    low = std::min(low, TraceNodeVertex(n)->z);
  return low;
}

// Every pass of the group replaced by its projection onto the part; *keep
// cleared when a pass projects to nothing or rises above the top limit.
ErrorKind ProjectGroup(const FlatsRun& r, TraceListListNode_t* group, bool* keep) {
  *keep = true;
  for (TraceListNode_t* p : RegionListNodes(group->traces)) {
    if (!Collectable(p->trace)) continue;
    ErrorKind rc = TraceArcsToLines(r.chord, p->trace);
    Trace_t* projected = nullptr;
    if (rc == ERR_OK) rc = PathProjectTrace(r.progress, p->trace, r.polyline, r.ring, &projected);
    if (rc != ERR_OK) {
      RingDestroy(&projected);
      return rc;
    }
    TraceOwner owned(projected);
    if (projected == nullptr || projected->nodes == nullptr || Highest(projected) > r.topLimit) {
      *keep = false;
      return ERR_OK;
    }
    if (Lowest(projected) < r.bottomLimit) rc = TraceSplitAtHeight(r.bottomLimit, projected);
    if (rc == ERR_OK) rc = TraceRemoveVertices(r.thin, nullptr, nullptr, projected);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    RingDestroy(&p->trace);
    p->trace = owned.Release();
  }
  return ERR_OK;
}

// The pass groups of one top-level floor region, linked from the contour's
// start, closed and projected, appended to *groups.
ErrorKind RegionGroups(const FlatsRun& r, const Trace_t* t, TraceNestNode_t* region, TraceListListNode_t** groups) {
  // The islands' outlines are cut as passes too (nothing else clears the
  // band between them and the first loop round them), and the leftovers in
  // the middle of the innermost loops are spliced into their loops; a
  // leftover the merge finds no way into stays uncut, as in roughing.
  // Mode 2 is made by turning the loops at odd depth once: the pocketing
  // orients them as mode 0 first (its own mode 2 turned with them would
  // come back to mode 0).
  const int32_t orientKind = r.passMode == 2 ? 0 : r.passMode;
  ErrorKind rc = TracePocketingOffsetRegion(0, 1, r.toolRadius, 1, orientKind, r.stepover, r.tol, nullptr, nullptr,
                                            region, region->children, &region->innerNest);
  if (rc == ERR_OK) (void)TraceUncutMergeTreeLeftovers(r.toolRadius, r.stepover, region->innerNest);
  if (rc == ERR_OK && r.passMode == 2) rc = TahOffsetSetTreeDirection(2, 0, region->innerNest);
  if (rc == ERR_OK) rc = TracePocketingOrientRegion(1, region, nullptr);
  FlatsGroups made;
  Vec3_t position = StartOf(t);
  for (TraceNestNode_t* root : RegionRingNodes(region->innerNest)) {
    if (rc != ERR_OK) break;
    int32_t state = 1;
    rc = TracePocketingLinkPass(0, 0, root, nullptr, kTahFlatsLinkStepovers * r.stepover, &position, &state,
                                &made.list);
  }
  if (rc == ERR_OK) rc = CloseGroups(made.list);
  if (rc == ERR_OK) rc = FlatsCancelled(r.progress);
  while (rc == ERR_OK && made.list != nullptr) {
    TraceListListNode_t* g = nullptr;
    BsListPopFirstTyped(&made.list, &g);
    bool keep = g->traces != nullptr;
    if (keep) rc = ProjectGroup(r, g, &keep);
    if (rc == ERR_OK && keep) {
      BsListAppendTyped(g, groups);
    } else {
      TraceListListFree(&g);
    }
  }
  return rc;
}

// Every vertex of the closed polyline moved by d away from its inside,
// along the mean of the normals of its two segments: a contour placed
// within the tolerance of its wall, moved by the tolerance, no longer has
// the tool touch that wall.
ErrorKind MoveOutwards(double d, Trace_t* t) {
  int32_t orientation = 0;
  ErrorKind rc = TraceOrientation(t, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Right of a counter-clockwise loop is outside.
  const double toRight = orientation < 0 ? -1.0 : 1.0;
  std::vector<RingNode_t*> nodes = RegionCircleNodes(RingFirstNode(t));
  // A closing vertex repeating the first one moves with it.
  const size_t n = nodes.size();
  if (n < 3) return ERR_OK;
  const TraceVertex_t* f = TraceNodeVertex(nodes.front());
  const TraceVertex_t* l = TraceNodeVertex(nodes.back());
  const bool repeated = std::hypot(f->x - l->x, f->y - l->y) <= kProjPolylineMinSegment;
  const size_t m = repeated ? n - 1 : n;
  std::vector<std::pair<double, double>> moved(m);
  for (size_t i = 0; i < m; ++i) {
    const TraceVertex_t* a = TraceNodeVertex(nodes[(i + m - 1) % m]);
    const TraceVertex_t* v = TraceNodeVertex(nodes[i]);
    const TraceVertex_t* b = TraceNodeVertex(nodes[(i + 1) % m]);
    double nx = 0.0, ny = 0.0;
    for (const auto& [p, q] : {std::pair{a, v}, std::pair{v, b}}) {
      const double dx = q->x - p->x, dy = q->y - p->y, len = std::hypot(dx, dy);
      if (len <= kProjPolylineMinSegment) continue;
      nx += toRight * dy / len;
      ny -= toRight * dx / len;
    }
    const double len = std::hypot(nx, ny);
    moved[i] = len > kProjPolylineMinSegment ? std::pair{v->x + d * nx / len, v->y + d * ny / len}
                                             : std::pair{v->x, v->y};
  }
  for (size_t i = 0; i < n; ++i) {
    TraceVertex_t* v = TraceNodeVertex(nodes[i]);
    v->x = moved[i % m].first;
    v->y = moved[i % m].second;
  }
  return ERR_OK;
}

// The hole's contour projected onto the part, in a group of its own: the
// runs of it that stand between the two levels (within the tolerance), the
// floor it bounds; nothing when a run rises above the top limit.
ErrorKind EdgeGroup(const FlatsRun& r, const Trace_t* hole, double z, double otherZ,
                    TraceListListNode_t** groups) {
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(hole, &copy);
  TraceOwner source(copy);
  if (rc == ERR_OK) rc = TraceArcsToLines(r.chord, copy);
  if (rc == ERR_OK) rc = MoveOutwards(r.tol, copy);
  Trace_t* projected = nullptr;
  if (rc == ERR_OK) rc = PathProjectTrace(r.progress, copy, r.polyline, r.ring, &projected);
  TraceOwner owned(projected);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (projected == nullptr || projected->nodes == nullptr) return ERR_OK;
  const double lo = std::min(z, otherZ) - r.tol, hi = std::max(z, otherZ) + r.tol;
  TraceListOwner runs;
  Trace_t* run = nullptr;
  auto close = [&]() -> ErrorKind {
    TraceOwner held(run);
    run = nullptr;
    if (held.trace == nullptr || RingCount(held.trace) < 2) return ERR_OK;
    double length = 0.0;
    ErrorKind made = TraceLength(held.trace, &length);
    if (made != ERR_OK || length <= r.tol) return made;
    made = TraceListAppend(held.trace, &runs.list);
    if (made == ERR_OK) held.Release();
    return made;
  };
  for (const RingNode_t* n : RegionCircleNodes(const_cast<RingNode_t*>(RingFirstNode(projected)))) {
    if (rc != ERR_OK) break;
    const TraceVertex_t* v = TraceNodeVertex(n);
    if (v->z < lo || v->z > hi) {
      rc = close();
      continue;
    }
    if (run == nullptr) rc = TraceCreateLike(projected, &run);
    if (rc == ERR_OK) rc = TraceAddVertex(run, v);
  }
  if (rc == ERR_OK) rc = close();
  RingDestroy(&run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (runs.list == nullptr) return ERR_OK;
  FlatsGroups made;
  bool first = true;
  for (TraceListNode_t* n : RegionListNodes(runs.list)) {
    if (Highest(n->trace) > r.topLimit) return ERR_OK;
    if (Lowest(n->trace) < r.bottomLimit) rc = TraceSplitAtHeight(r.bottomLimit, n->trace);
    if (rc == ERR_OK) rc = TraceRemoveVertices(r.thin, nullptr, nullptr, n->trace);
    if (rc == ERR_OK) rc = TracePocketingAddPass(first ? 1 : 0, PATH_SEG_CUT, n->trace, nullptr, &made.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n->trace = nullptr;
    first = false;
  }
  BsListAppendListTyped(made.list, groups);
  made.list = nullptr;
  return ERR_OK;
}

// The floor inside the node's contour into its pass lists, the contour
// tagged; nothing changes on the node when a step fails.
ErrorKind ClearFloor(const FlatsRun& r, int32_t allContours, TraceNestNode_t* node) {
  Trace_t* t = node->boundary;
  const int index = FlatsLevelOf(*r.levels, TraceFirstVertex(t)->z);
  TraceListOwner regions;
  std::vector<FloorEdge> edges;
  ErrorKind rc = FloorRegion(r, allContours, t, index, &regions.list, &edges);
  if (rc == ERR_OK) rc = FlatsCancelled(r.progress);
  if (rc == ERR_OK && regions.list != nullptr)
    rc = TraceListDropSmallKeepLong(r.stepover, r.stepover * r.stepover, &regions.list);
  if (rc == ERR_OK && r.containment != nullptr && regions.list != nullptr)
    rc = TahContainmentClip(r.containment, &regions.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (regions.list == nullptr) return ERR_OK;
  FlatsNest nest;
  rc = TraceNestFromList(regions.list, &nest.ring);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest.ring);
  // Outer boundaries counter-clockwise, holes clockwise, as the pocketing
  // reads them.
  if (rc == ERR_OK) rc = TraceNestOrient(nest.ring);
  FlatsGroups groups;
  for (TraceNestNode_t* region : RegionRingNodes(nest.ring)) {
    if (rc != ERR_OK) break;
    rc = RegionGroups(r, t, region, &groups.list);
  }
  // The walls of the neighbouring levels that bound the floor are cut at
  // the floor as well: no other pass runs the tool along them there.
  if (groups.list != nullptr)
    for (const FloorEdge& e : edges) {
      if (rc != ERR_OK) break;
      rc = EdgeGroup(r, e.hole, TraceFirstVertex(t)->z, e.z, &groups.list);
    }
  if (rc == ERR_OK && groups.list != nullptr) rc = TahScanChainPassGroups(t, &groups.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (groups.list == nullptr) return ERR_OK;
  BsListAppendListTyped(groups.list, &node->traceLists);
  groups.list = nullptr;
  t->tag = kTahScanContourReplaced;
  return ERR_OK;
}

TracePosition_t PositionOn(const Trace_t* t, const Vec3_t& p) {
  TracePosition_t at{};
  at.trace = const_cast<Trace_t*>(t);
  Vec3_t nearest = p;
  double distance = kTraceFarDistance, param = 0.0;
  RingNode_t *start = nullptr, *next = nullptr;
  TraceNearestPointXY(&p, t, &nearest, &distance, &param, nullptr, nullptr, &start, &next);
  at.node = start != nullptr ? start : RingFirstNode(t);
  at.x = nearest.x;
  at.y = nearest.y;
  at.z = nearest.z;
  at.param = start != nullptr ? param : 0.0;
  return at;
}

TracePosition_t StartPosition(const Trace_t* t) {
  TracePosition_t at{};
  at.trace = const_cast<Trace_t*>(t);
  at.node = RingFirstNode(t);
  const Vec3_t s = StartOf(t);
  at.x = s.x;
  at.y = s.y;
  at.z = s.z;
  return at;
}

// The end of the trace as a place: its start again when closed.
TracePosition_t EndPosition(const Trace_t* t) {
  if (TraceIsClosedXY(t) != 0 || RingCount(t) < 2) return StartPosition(t);
  TracePosition_t at{};
  at.trace = const_cast<Trace_t*>(t);
  at.node = RingNodePrev(RingLastNode(t));
  const TraceVertex_t* v = TraceLastVertex(t);
  at.x = v->x;
  at.y = v->y;
  at.z = v->z;
  at.param = 1.0;
  return at;
}

// The piece of the contour from a to b (forward) as a cut pass in front of
// *list; nothing when the two places coincide.
ErrorKind PieceInFront(Trace_t* outer, const TracePosition_t& a, const TracePosition_t& b, bool append,
                       TraceListNode_t** list) {
  if (a.node == b.node && std::hypot(a.x - b.x, a.y - b.y) <= kProjPolylineMinSegment &&
      std::fabs(a.param - b.param) <= kProjPolylineMinSegment)
    return ERR_OK;
  Trace_t* piece = nullptr;
  ErrorKind rc = TraceExtractBetween(1, outer, &a, &b, &piece);
  if (rc != ERR_OK || piece == nullptr) return rc;
  double length = 0.0;
  rc = TraceLength(piece, &length);
  if (rc != ERR_OK || length <= kProjPolylineMinSegment) {
    RingDestroy(&piece);
    return rc;
  }
  TraceListNode_t* n = nullptr;
  rc = TraceListNodeCreate(piece, &n);
  if (rc != ERR_OK) {
    RingDestroy(&piece);
    return rc;
  }
  n->segmentCode = PATH_SEG_CUT;
  if (append) {
    BsListAppendTyped(n, list);
  } else {
    BsListPrepend(n, reinterpret_cast<BsListNode_t**>(list));
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanTraceInsideRegion(double chordTol, const Trace_t* candidate, const Trace_t* outer,
                                   const Box_t* outerBox, int32_t* inside, int32_t side) {
  if (inside == nullptr || candidate == nullptr || outer == nullptr || outerBox == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *inside = 0;
  if (candidate->nodes == nullptr) return ERR_OK;
  Box_t box{};
  ErrorKind rc = FlatsBox(candidate, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t boxed = 0;
  BoxInsideBox2D(&box, outerBox, &boxed);
  if (boxed == 0) return ERR_OK;
  int32_t orientation = 0;
  rc = TraceOrientation(candidate, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Left of a counter-clockwise trace, right of a clockwise one: its inner
  // side; side -1 the outer one.
  const double toLeft = (orientation < 0 ? -1.0 : 1.0) * (side < 0 ? -1.0 : 1.0);
  const double reach = kTahFlatsSideReach * chordTol;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(candidate, &cursor, &s)) {
    const TraceVertex_t* a = s.vertex[0];
    if ((a->flags & TRACE_VF_KIND1) != 0) continue;
    const TraceVertex_t* b = TraceNodeVertex(s.endNode);
    const double dx = b->x - a->x, dy = b->y - a->y, len = std::hypot(dx, dy);
    if (len <= kProjPolylineMinSegment) continue;
    Vec3_t mid{};
    if (TraceSegmentMidPoint(&s, &mid) != ERR_OK) continue;
    const Vec3_t probe{mid.x - toLeft * reach * dy / len, mid.y + toLeft * reach * dx / len, mid.z};
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceContainsPoint(&probe, outer, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (state != TRACE_NEST_OUTSIDE) {
      *inside = 1;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

int TahScanCompareGroupPosition(const void* a, const void* b) {
  const TahScanPassGroup_t* ga = *static_cast<const TahScanPassGroup_t* const*>(a);
  const TahScanPassGroup_t* gb = *static_cast<const TahScanPassGroup_t* const*>(b);
  if (ga->empty != gb->empty) return ga->empty != 0 ? 1 : -1;
  if (ga->along < gb->along) return -1;
  return ga->along > gb->along ? 1 : 0;
}

ErrorKind TahScanChainPassGroups(Trace_t* outer, TraceListListNode_t** groups) {
  if (groups == nullptr || *groups == nullptr) return ERR_OK;
  if (outer == nullptr || outer->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<TahScanPassGroup_t> records;
  const TracePosition_t start = StartPosition(outer);
  ErrorKind rc = ERR_OK;
  for (TraceListListNode_t* g : RegionCircleNodes(*groups)) {
    TahScanPassGroup_t rec{};
    rec.group = g;
    rec.outer = outer;
    rec.empty = g->traces == nullptr || !Collectable(g->traces->trace) ? 1 : 0;
    rec.join = start;
    if (rec.empty == 0) {
      rec.join = PositionOn(outer, StartOf(g->traces->trace));
      if (rc == ERR_OK) rc = TraceLengthBetween(outer, &start, &rec.join, &rec.along);
    }
    records.push_back(rec);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::vector<TahScanPassGroup_t*> order;
  for (TahScanPassGroup_t& rec : records) order.push_back(&rec);
  if (order.size() >= 2)
    std::stable_sort(order.begin(), order.end(), [](TahScanPassGroup_t* x, TahScanPassGroup_t* y) {
      return TahScanCompareGroupPosition(&x, &y) < 0;
    });
  // The list rebuilt in the new order; pieces of the contour in front.
  for (TahScanPassGroup_t* rec : order) BsListRemoveTyped(rec->group, groups);
  TracePosition_t from = start;
  TraceListListNode_t* last = nullptr;
  for (TahScanPassGroup_t* rec : order) {
    BsListAppendTyped(rec->group, groups);
    if (rc != ERR_OK || rec->empty != 0) continue;
    rc = PieceInFront(outer, from, rec->join, false, &rec->group->traces);
    from = rec->join;
    last = rec->group;
  }
  if (rc == ERR_OK && last != nullptr) rc = PieceInFront(outer, from, EndPosition(outer), true, &last->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahScanClearFlatsTree(CProgressMonitor* progress, int32_t allContours, int32_t passMode, double stepover,
                                double tol, double bottomLimit, double topLimit, ProjSetup_t* setup,
                                const TahFlatsLevels_t* levels, Ring_t* ring, ProjPolyline_t* polyline,
                                TraceNestNode_t* containment, TraceNestNode_t* nodes) {
  if (nodes == nullptr) return ERR_OK;
  if (setup == nullptr || setup->tool == nullptr || levels == nullptr || ring == nullptr || polyline == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const FlatsRun r{progress, passMode, stepover, tol, bottomLimit, topLimit, chord,
                   kTahFlatsThinShare * (setup->insideTol + setup->outsideTol), setup->tool->radius,
                   levels, ring, polyline, containment};
  // A node's children are cleared after it; a stack is walked without
  // recursion, however deep.
  struct Item {
    TraceNestNode_t* ring;
    int32_t all;
  };
  std::vector<Item> todo{Item{nodes, allContours}};
  ErrorKind failed = ERR_OK;
  while (!todo.empty()) {
    const Item item = todo.back();
    todo.pop_back();
    const std::vector<TraceNestNode_t*> ringNodes = RegionRingNodes(item.ring);
    for (auto it = ringNodes.rbegin(); it != ringNodes.rend(); ++it) {
      TraceNestNode_t* n = *it;
      const bool take = Collectable(n->boundary) && (item.all != 0 || TahScanTraceHasFreeEdge(n->boundary) == 0);
      if (n->children != nullptr) todo.push_back(Item{n->children, take ? item.all : 0});
    }
    for (TraceNestNode_t* n : ringNodes) {
      rc = FlatsCancelled(progress);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      const bool take = Collectable(n->boundary) && (item.all != 0 || TahScanTraceHasFreeEdge(n->boundary) == 0);
      if (!take) continue;
      rc = ClearFloor(r, item.all, n);
      if (rc == ERR_CANCELLED) return ErrorFail(rc, kSrc);
      // A floor that fails leaves its contour to be cut as a contour; the
      // others are still cleared.
      if (rc != ERR_OK && failed == ERR_OK) failed = rc;
    }
  }
  if (failed != ERR_OK) return ErrorFail(failed, kSrc);
  return ERR_OK;
}

ErrorKind TahScanClearFlats(CProgressMonitor* progress, int32_t allContours, int32_t passMode, double stepover,
                            double tol, double bottomLimit, double topLimit, double /*clearanceZ*/,
                            ProjSetup_t* setup, TahLevel_t* levels, TraceNestNode_t* containment,
                            TraceNestNode_t* nodes) {
  if (!std::isfinite(stepover) || stepover < kPocketMinStepover || !std::isfinite(tol) || tol <= 0 ||
      std::isnan(bottomLimit) || std::isnan(topLimit))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (setup == nullptr || setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (nodes == nullptr) return ERR_OK;
  TahFlatsLevels_t candidates;
  if (levels != nullptr) {
    TahLevel_t* level = levels;
    do {
      candidates.z.push_back(level->z);
      candidates.contours.emplace_back();
      for (TraceListNode_t* n : RegionListNodes(level->traces))
        if (Collectable(n->trace)) candidates.contours.back().push_back(n->trace);
      level = TahLevelNext(level);
    } while (level != levels);
  }
  CollectNodeContours(nodes, &candidates);
  Ring_t* ring = nullptr;
  ProjPolyline_t* polyline = nullptr;
  ErrorKind rc = RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &ring);
  if (rc == ERR_OK) rc = ProjPolylineCreate(setup, nullptr, nullptr, ring, PathProjectAppendPoint, &polyline);
  if (rc == ERR_OK)
    rc = TahScanClearFlatsTree(progress, allContours, passMode, stepover, tol, bottomLimit, topLimit, setup,
                               &candidates, ring, polyline, containment, nodes);
  ProjPolylineFree(&polyline);
  RingDestroy(&ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahScanCloseGroupLoops(TraceListListNode_t* groups) {
  const ErrorKind rc = CloseGroups(groups);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahScanProjectGroups(CProgressMonitor* progress, double bottomLimit, double topLimit, ProjSetup_t* setup,
                               TraceListListNode_t** groups) {
  if (groups == nullptr || setup == nullptr || setup->tool == nullptr || setup->part == nullptr ||
      std::isnan(bottomLimit) || std::isnan(topLimit))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*groups == nullptr) return ERR_OK;
  double chord = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Ring_t* ring = nullptr;
  ProjPolyline_t* polyline = nullptr;
  rc = RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &ring);
  if (rc == ERR_OK) rc = ProjPolylineCreate(setup, nullptr, nullptr, ring, PathProjectAppendPoint, &polyline);
  const FlatsRun r{progress, 0, 0.0, 0.5 * (setup->insideTol + setup->outsideTol), bottomLimit, topLimit, chord,
                   kTahFlatsThinShare * (setup->insideTol + setup->outsideTol), setup->tool->radius,
                   nullptr, ring, polyline, nullptr};
  // Every group judged before the list is rebuilt: kept groups in order.
  TraceListListNode_t* kept = nullptr;
  while (*groups != nullptr) {
    TraceListListNode_t* g = nullptr;
    BsListPopFirstTyped(groups, &g);
    bool keep = g->traces != nullptr;
    // After a failure the groups left are kept as they are.
    const bool judged = rc == ERR_OK;
    if (judged && keep) rc = ProjectGroup(r, g, &keep);
    if (!judged || rc != ERR_OK || keep) {
      BsListAppendTyped(g, &kept);
    } else {
      TraceListListFree(&g);
    }
  }
  *groups = kept;
  ProjPolylineFree(&polyline);
  RingDestroy(&ring);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
