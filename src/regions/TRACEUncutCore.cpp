// Uncut cores of a tool with a non-cutting centre.
#include "regions/TRACEUncutCore.h"
#include "regions/RegionNodes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/tol.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceResample.h"
#include "trace/traceSide.h"
#include "trace/traceHandle.h"

namespace {

// Finds the areas that a tool with a non-cutting centre leaves standing. Each move becomes a short
// shape list, its outline first and then, for close end points, the lens where the centre circles
// at both ends overlap; the subtracting code reads that list by position. TraceUncutCoreRegions
// starts at a leaf of the nesting tree, gathers the lenses along its boundary, removes what the
// moves cut and repeats this with the parents. Partial results are held in TraceListOwner
// variables, whose list must be set to null once it has been handed on.
const char kSrc[] = "src/TRACEUncutCore";

// Positions closer than this make no move; lenses are chained within it.
constexpr double kSamePosition = 1e-6;
// Lenses must enclose more than this.
constexpr double kMinLensArea = 1e-6;
// The shapes of the subtracted moves use a lens this much wider, so that a
// move's own lens survives it.
constexpr double kLensWidening = 1e-6;
// Crossing tolerance of regions against move shapes.
constexpr double kShapeCrossTol = 1e-14;
// Gaps closed in the cut pieces.
constexpr double kPieceGap = 1e-5;
// Cut pieces may exceed the region's area by this.
constexpr double kAreaSlack = 1e-6;
// Merged loops must enclose more than (this x chord)^2.
constexpr double kMergeAreaFactor = 0.1;
// Growth of the leaf array.
constexpr int32_t kLeafGrowth = 10;

double ChordTol() {
  double t = 0.0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

// Takes the trace over in either case: it is destroyed when the append fails, so a caller must not
// free it afterwards.
ErrorKind AppendTrace(Trace_t* t, TraceListNode_t** list) {
  const ErrorKind rc = TraceListAppend(t, list);
  if (rc != ERR_OK) {
    RingDestroy(&t);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

double DistanceXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A failed query gives 0, which matches neither 1 nor -1 in the callers, so the trace is then not
// reversed.
int32_t Orientation(const Trace_t* t) {
  int32_t o = 0;
  if (TraceOrientation(t, &o) != ERR_OK) return 0;
  return o;
}

// A failed measurement counts as 0, which the minimum-area tests then reject.
double Area(const Trace_t* t) {
  double a = 0.0;
  if (TraceArea(t, &a) != ERR_OK) return 0.0;
  return a;
}

// A counter-clockwise full circle of two half arcs.
ErrorKind Circle(const Vec3_t& c, double radius, Trace_t** out) {
  Trace_t* t = nullptr;
  ErrorKind rc = TraceCreate(&t);
  // Radius 2 about the origin gives (2,0), (0,2), (-2,0), (0,-2), (2,0). The odd entries are arc
  // points, and the repeated first point closes the loop.
  const double xs[5] = {radius, 0.0, -radius, 0.0, radius};
  const double ys[5] = {0.0, radius, 0.0, -radius, 0.0};
  for (int i = 0; i < 5 && rc == ERR_OK; ++i) {
    TraceVertex_t v{};
    v.x = c.x + xs[i];
    v.y = c.y + ys[i];
    v.z = c.z;
    v.flags = i % 2 == 1 ? TRACE_VF_ARC : 0;
    rc = TraceAddVertex(t, &v);
  }
  if (rc != ERR_OK) {
    RingDestroy(&t);
    return ErrorFail(rc, kSrc);
  }
  *out = t;
  return ERR_OK;
}

// True for the inside state alone; any other state and a failed test both count as not inside.
bool Inside(const Vec3_t& p, const Trace_t* t) {
  int32_t state = TRACE_NEST_OUTSIDE;
  return TraceContainsPoint(&p, t, &state) == ERR_OK && state == TRACE_NEST_INSIDE;
}

// The vertices of the path in order.
std::vector<Vec3_t> Positions(const Trace_t* path) {
  std::vector<Vec3_t> out;
  if (path == nullptr || path->nodes == nullptr) return out;
  const RingNode_t* n = path->nodes;
  do {
    out.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
  } while (n != path->nodes);
  return out;
}

// The region reduced by one move's shapes, its pieces appended to *regions.
ErrorKind SubtractShapes(const TraceListNode_t* shapes, TraceListNode_t** regions) {
  // Kept regions and cut pieces go back to the end of the same list, so the count is taken first;
  // otherwise the loop would meet its own results again.
  const size_t count = RegionListNodes(*regions).size();
  const Trace_t* outline = shapes->trace;
  const Trace_t* lens = TraceListNext(shapes) != shapes ? TraceListNext(shapes)->trace : nullptr;
  for (size_t i = 0; i < count; ++i) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(regions, &n);
    TraceListOwner held;
    // Frees the popped region on every path that does not keep it, which is also how a region cut
    // away completely disappears.
    held.list = n;
    if (n->trace == nullptr) continue;
    bool crosses = false;
    const TraceListNode_t* s = shapes;
    do {
      int32_t flag = 0;
      const ErrorKind rc = TracesIntersect(kShapeCrossTol, n->trace, s->trace, &flag);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      crosses = flag != 0;
      s = TraceListNext(s);
    } while (!crosses && s != shapes);
    if (crosses) {
      TraceListOwner pieces;
      // The pieces replace the region, and there may be none; the region itself is freed with
      // held.
      const ErrorKind rc = TraceUncutCutRegion(n, shapes, &pieces.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      BsListAppendListTyped(pieces.list, regions);
      pieces.list = nullptr;
      continue;
    }
    Vec3_t mid{}, tangent{};
    // No shape crosses the region's trace here, so one point of it can decide for the whole trace.
    const ErrorKind rc = TraceEndTangent(2, n->trace, &mid, &tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The move removes what lies in its outline but not in its lens. A region outside the outline,
    // or within the lens, is put back unchanged by releasing it from held.
    if (!Inside(mid, outline) || (lens != nullptr && Inside(mid, lens))) {
      held.list = nullptr;
      BsListAppendTyped(n, regions);
    }
  }
  return ERR_OK;
}

// An interior point of the loop; where an arc of the loop is too flat for
// the ray tests, of the loop with its arc points taken as corners.
ErrorKind InteriorPoint(double minHalfWidth, const Trace_t* t, Vec3_t* point, int32_t* found) {
  if (TraceInteriorPoint(minHalfWidth, t, point, found) == ERR_OK) return ERR_OK;
  *found = 0;
  Trace_t* flat = nullptr;
  ErrorKind rc = TraceCopy(t, &flat);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Flags are cleared on the copy, so the caller's loop keeps its arcs.
  RingNode_t* n = flat->nodes;
  do {
    TraceNodeVertex(n)->flags &= ~TRACE_VF_ARC;
    n = RingNodeNext(n);
  } while (n != flat->nodes);
  // A second failure is reported as nothing found rather than as an error, so the caller skips
  // this one loop instead of giving up the whole cut.
  if (TraceInteriorPoint(minHalfWidth, flat, point, found) != ERR_OK) *found = 0;
  RingDestroy(&flat);
  return ERR_OK;
}

}  // namespace

ErrorKind TraceUncutLens(const Vec3_t* p, const Vec3_t* q, double c, TraceListNode_t** out) {
  if (p == nullptr || q == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Circles of radius 3 whose centres are 7 apart cannot overlap, since 7 is more than 6; that is
  // a normal result without a lens. The negated test also turns away a radius that is not a
  // number.
  if (!(c > 0.0) || DistanceXY(*p, *q) > 2.0 * c) return ERR_OK;
  TraceListOwner circles;
  Trace_t* a = nullptr;
  Trace_t* b = nullptr;
  // Both circles are put at the height of p, so the lens is flat even when the move changes depth.
  Vec3_t qAtP = *q;
  qAtP.z = p->z;
  ErrorKind rc = Circle(*p, c, &a);
  if (rc == ERR_OK) rc = AppendTrace(a, &circles.list);
  if (rc == ERR_OK) rc = Circle(qAtP, c, &b);
  if (rc == ERR_OK) rc = AppendTrace(b, &circles.list);
  if (rc == ERR_OK) rc = TraceListSplitAtCrossings(&circles.list);
  if (rc == ERR_OK) rc = TraceGraphChain(kSamePosition, 1, &circles.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* best = nullptr;
  double bestArea = 0.0;
  for (TraceListNode_t* n : RegionListNodes(circles.list)) {
    if (n->trace == nullptr || !TraceIsClosedXY(n->trace)) continue;
    const double area = Area(n->trace);
    // Of the closed loops the smallest is taken, but slivers at or under the area floor do not
    // compete.
    if (area > kMinLensArea && (best == nullptr || area < bestArea)) {
      best = n;
      bestArea = area;
    }
  }
  if (best == nullptr) return ERR_OK;
  Trace_t* lens = best->trace;
  // Taken out of its node first, because the owner of the circles frees whatever traces are still
  // in the list.
  best->trace = nullptr;
  // The lens gets the opposite sense to the outline, which TraceUncutMoveShapes makes
  // counter-clockwise.
  if (Orientation(lens) == 1) RingReverse(lens);
  rc = AppendTrace(lens, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceUncutMoveShapes(const Vec3_t* p, const Vec3_t* q, double r, double c, TraceListNode_t** out) {
  if (p == nullptr || q == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double dist = DistanceXY(*p, *q);
  // A move this short adds nothing to *out, and TraceUncutSubtractMoves skips it on finding no
  // shapes.
  if (dist < kSamePosition) return ERR_OK;
  Trace_t* line = nullptr;
  Vec3_t qAtP = *q;
  qAtP.z = p->z;
  ErrorKind rc = TraceAddPoint(p, &line);
  if (rc == ERR_OK) rc = TraceAddPoint(&qAtP, &line);
  TraceListOwner outline;
  // The outline is the offset by r of the straight line between the two positions, taken at the
  // height of p.
  if (rc == ERR_OK) rc = TraceOffsetOpenClosedLoop(r, ChordTol(), nullptr, line, &outline.list);
  RingDestroy(&line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (outline.list == nullptr) return ERR_OK;
  // One outline: the first loop, counter-clockwise.
  TraceListNode_t* first = nullptr;
  BsListPopFirstTyped(&outline.list, &first);
  TraceListOwner shapes;
  shapes.list = first;
  if (Orientation(first->trace) == -1) RingReverse(first->trace);
  // With c = 3 a lens is sought up to a distance of 5.999999. Beyond that the list holds the
  // outline alone, which its readers take as a move without a lens.
  if (dist <= 2.0 * c - kSamePosition) {
    rc = TraceUncutLens(p, q, c, &shapes.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  BsListAppendListTyped(shapes.list, out);
  shapes.list = nullptr;
  return ERR_OK;
}

ErrorKind TraceUncutCutRegion(const TraceListNode_t* region, const TraceListNode_t* shapes, TraceListNode_t** out) {
  if (region == nullptr || region->trace == nullptr || shapes == nullptr) return ERR_OK;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The region and the shapes are copied into one list, split where they cross and chained into
  // loops; each loop is then kept or dropped by the position of one interior point.
  const double tol7 = ChordTol();
  const Trace_t* r = region->trace;
  const double areaR = Area(r);
  const Trace_t* outline = shapes->trace;
  const Trace_t* lens = TraceListNext(shapes) != shapes ? TraceListNext(shapes)->trace : nullptr;
  const double areaL = lens != nullptr ? Area(lens) : 0.0;
  TraceListOwner all;
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(r, &copy);
  if (rc == ERR_OK) {
    // The flags mark which vertices come from the region and which from the shapes while the list
    // is split and chained; they are cleared again on the pieces that are kept.
    TraceSetVertexFlags(TRACE_VF_KIND1, copy);
    rc = AppendTrace(copy, &all.list);
  }
  const TraceListNode_t* s = shapes;
  do {
    Trace_t* sc = nullptr;
    if (rc == ERR_OK) rc = TraceCopy(s->trace, &sc);
    if (rc == ERR_OK) {
      TraceSetVertexFlags(TRACE_VF_KIND2, sc);
      rc = AppendTrace(sc, &all.list);
    }
    s = TraceListNext(s);
  } while (rc == ERR_OK && s != shapes);
  if (rc == ERR_OK) rc = TraceListSplitAtCrossings(&all.list);
  if (rc == ERR_OK) rc = TraceGraphChain(kSamePosition, 0, &all.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceListNode_t* n : RegionListNodes(all.list)) {
    Trace_t* t = n->trace;
    if (t == nullptr) continue;
    rc = TraceRemoveVertices(tol7, nullptr, nullptr, t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Comes before the closed test, which would otherwise drop a loop over a small gap left by the
    // chaining.
    TraceCloseGapXY(kPieceGap, t);
    if (!TraceIsClosedXY(t)) continue;
    const double area = Area(t);
    // With a chord tolerance of 0.01, loops under 0.0001 are dropped as slivers. A loop larger
    // than the region cannot be a part of it.
    if (area < tol7 * tol7 || area > areaR + kAreaSlack) continue;
    Vec3_t inner{};
    int32_t found = 0;
    rc = InteriorPoint(tol7, t, &inner, &found);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Chaining also yields loops made of the shapes alone, outside the region; those, and loops
    // without a usable interior point, are not pieces of it.
    if (found == 0 || !Inside(inner, r)) continue;
    // Left by the move: outside its outline, or in its lens (and no larger).
    const bool inLens = lens != nullptr && Inside(inner, lens) && area <= tol7 * tol7 + areaL;
    if (Inside(inner, outline) && !inLens) continue;
    // Detached before the append, so that the trace does not also belong to the list freed on
    // return.
    n->trace = nullptr;
    TraceSetVertexFlags(0, t);
    rc = AppendTrace(t, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceUncutMergeRegions(TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // An empty list or a single region has nothing to merge and stays untouched.
  if (RegionListNodes(*list).size() <= 1) return ERR_OK;
  const double tol7 = ChordTol();
  ErrorKind rc = TraceListSplitAtCrossings(list);
  if (rc == ERR_OK) rc = TraceGraphChain(kSamePosition, 0, list);
  if (rc == ERR_OK) rc = TraceListDropDegenerate(list);
  // A chord tolerance of 0.01 gives a limit of 0.001 squared, or 1e-6.
  if (rc == ERR_OK) rc = TraceListFilterArea(std::pow(kMergeAreaFactor * tol7, 2), nullptr, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*list == nullptr) return ERR_OK;
  TraceNestNode_t* nest = nullptr;
  rc = TraceNestFromList(*list, &nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  if (rc != ERR_OK) {
    TraceNestFree(&nest);
    return ErrorFail(rc, kSrc);
  }
  // The top-level traces move to the new list (one of two equal loops, as
  // two moves between the same positions give, is enough); the rest are
  // freed with the old one.
  TraceListOwner kept;
  TraceNestNode_t* n = nest;
  // Walks the top ring of the nest and does not descend into children, so a loop inside another
  // one is not kept.
  do {
    bool repeated = false;
    for (TraceListNode_t* k : RegionListNodes(kept.list)) {
      int32_t state = TRACE_NEST_OUTSIDE;
      // Any state but outside counts as a repeat of a loop already kept.
      if (TraceNestTraceInTrace(n->boundary, k->trace, &state) == ERR_OK && state != TRACE_NEST_OUTSIDE)
        repeated = true;
    }
    for (TraceListNode_t* l : RegionListNodes(*list)) {
      if (repeated) break;
      // The nest refers to the list's own traces, so the owning node is found by address and
      // emptied before the trace moves to the kept list.
      if (l->trace != n->boundary || l->trace == nullptr) continue;
      Trace_t* t = l->trace;
      l->trace = nullptr;
      rc = AppendTrace(t, &kept.list);
      break;
    }
    n = TraceNestNext(n);
  } while (rc == ERR_OK && n != nest);
  // The nest goes first, as its nodes point at traces that are freed with the list below.
  TraceNestFree(&nest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceFreeList(list);
  *list = kept.list;
  kept.list = nullptr;
  return ERR_OK;
}

ErrorKind TraceUncutSubtractMoves(double r, double rho, const Trace_t* path, TraceListNode_t** regions) {
  if (regions == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const std::vector<Vec3_t> pos = Positions(path);
  // Each pair of neighbouring vertices is one straight move, so four positions make three moves.
  // Writing the test as i + 1 keeps an empty path from wrapping the unsigned size, and the loop
  // ends early once no region is left.
  for (size_t i = 0; i + 1 < pos.size() && *regions != nullptr; ++i) {
    TraceListOwner shapes;
    ErrorKind rc = TraceUncutMoveShapes(&pos[i], &pos[i + 1], r, rho + kLensWidening, &shapes.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (shapes.list == nullptr) continue;
    rc = SubtractShapes(shapes.list, regions);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceUncutCoreLenses(const Trace_t* path, double r, double rho, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const std::vector<Vec3_t> pos = Positions(path);
  TraceListOwner lenses;
  for (size_t i = 0; i + 1 < pos.size(); ++i) {
    // Beyond twice rho the centre circles at the two ends do not overlap, so the move leaves no
    // core of its own.
    if (DistanceXY(pos[i], pos[i + 1]) > 2.0 * rho) continue;
    ErrorKind rc = TraceUncutLens(&pos[i], &pos[i + 1], rho, &lenses.list);
    // Merging after each move joins overlapping lenses into one region before the next lens is
    // added.
    if (rc == ERR_OK) rc = TraceUncutMergeRegions(&lenses.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (lenses.list == nullptr) return ERR_OK;
  // Subtracts every move of the path, since a core left by one move may be cut by another. The
  // list may be empty afterwards, and *out then gains nothing.
  const ErrorKind rc = TraceUncutSubtractMoves(r, rho, path, &lenses.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(lenses.list, out);
  lenses.list = nullptr;
  return ERR_OK;
}

ErrorKind TraceUncutCollectLeaves(TraceNestNode_t* ring, ArrayPtr_t* leaves) {
  if (leaves == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (ring == nullptr) return ERR_OK;
  TraceNestNode_t* n = ring;
  // Goes depth first and adds a node without children in ring order. The array holds pointers into
  // the tree, so the tree must outlive it.
  do {
    const ErrorKind rc =
        n->children == nullptr ? ArrayPtrAdd(n, leaves) : TraceUncutCollectLeaves(n->children, leaves);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

void TraceUncutFindParent(TraceNestNode_t* ring, const TraceNestNode_t* node, TraceNestNode_t** out) {
  // *out must be null on entry: a set value means the parent has been found and ends the search. A
  // null ring is what a node without children passes down.
  if (out == nullptr || *out != nullptr || ring == nullptr) return;
  TraceNestNode_t* n = ring;
  do {
    if (n->children == node) {
      *out = n;
      return;
    }
    TraceUncutFindParent(n->children, node, out);
    if (*out != nullptr) return;
    n = TraceNestNext(n);
  } while (n != ring);
}

ErrorKind TraceUncutPointInLens(const Vec3_t* point, const TraceListNode_t* list, int32_t* inside) {
  if (point == nullptr || inside == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *inside = 0;
  if (list == nullptr || list->trace == nullptr) return ERR_OK;
  if (!Inside(*point, list->trace)) return ERR_OK;
  const TraceListNode_t* second = TraceListNext(list);
  // Being in the first trace is enough when there is no second one; otherwise the point must also
  // lie outside the second.
  if (second == list || second->trace == nullptr || !Inside(*point, second->trace)) *inside = 1;
  return ERR_OK;
}

ErrorKind TraceUncutCoreRegions(TraceNestNode_t* tree, const MTool_t* tool, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Emptied before any check on the tool, so an early return or a later error leaves no old
  // regions behind.
  TraceFreeList(out);
  if (tool == nullptr || tool->inserts == 0) return ERR_OK;
  const double r = tool->taperAngle > 0.0 ? tool->taperStartRadius : tool->radius;
  const double w = tool->insertWidth;
  // Written as negations so that a width or radius that is not a number fails too.
  if (!(w >= 0.0) || !(w <= r) || !std::isfinite(r)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A radius of 10 with an insert width of 4 gives 6, so moves up to 12 long can leave a lens.
  // When the width equals the radius the result is 0 and no lens arises.
  const double rho = r - w;
  ArrayPtr_t* leaves = nullptr;
  ErrorKind rc = ArrayPtrCreate(kLeafGrowth, kLeafGrowth, &leaves);
  if (rc == ERR_OK) rc = TraceUncutCollectLeaves(tree, leaves);
  if (rc != ERR_OK) {
    ArrayPtrFree(leaves);
    return ErrorFail(rc, kSrc);
  }
  TraceListOwner found;
  // The first leaf that yields regions ends the search; later leaves are not examined.
  for (int i = 0; i < ArrayPtrCount(leaves) && found.list == nullptr && rc == ERR_OK; ++i) {
    auto* leaf = static_cast<TraceNestNode_t*>(ArrayPtrAt(leaves, i));
    if (leaf->boundary == nullptr) continue;
    TraceListOwner acc;
    for (;;) {
      TraceListOwner lenses;
      rc = TraceUncutCoreLenses(leaf->boundary, r, rho, &lenses.list);
      // A level without cores of its own ends the climb, but what was gathered further in is kept
      // in acc.
      if (rc != ERR_OK || lenses.list == nullptr) break;
      BsListAppendListTyped(lenses.list, &acc.list);
      lenses.list = nullptr;
      TraceNestNode_t* parent = nullptr;
      TraceUncutFindParent(tree, leaf, &parent);
      if (parent == nullptr) break;
      // The parent's moves may cut cores found further in, so they are subtracted before the
      // parent's own lenses join the list in the next round.
      rc = TraceUncutSubtractMoves(r, rho, parent->boundary, &acc.list);
      // If nothing survives the parent's moves, the climb ends and the next leaf is tried.
      if (rc != ERR_OK || acc.list == nullptr) break;
      leaf = parent;
    }
    if (rc == ERR_OK && acc.list != nullptr) {
      found.list = acc.list;
      acc.list = nullptr;
    }
  }
  ArrayPtrFree(leaves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = found.list;
  found.list = nullptr;
  return ERR_OK;
}
