/*
 * Cuts traces against a nested region or against the end normals of another trace, and answers
 * related questions: which places of one list lie nearest to the vertices of another, and whether
 * one trace lies inside another. Clipping finds the crossings with the region, gives them heights,
 * splits the trace there and keeps the pieces whose middle point is inside. The end-normal cuts
 * use the same crossing and split calls with a long straight line in place of the region. Two
 * further helpers replace arcs by polylines, in place or into new traces. Trace lists are rings,
 * so the loops over them stop on returning to the head node.
 */
#include "trace/traceClipRegion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/cvArc.h"
#include "base/pln.h"
#include "base/tol.h"
#include "trace/displayHooks.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"
#include "trace/traceRegionIndex.h"
#include "trace/traceRestart.h"
#include "trace/traceSplit.h"
#include "trace/traceTransform.h"

namespace {

const char kSrc[] = "src/traceClipRegion";

// Half the length of the cutting line of an end normal.
constexpr double kNormalReach = 100000.0;
// Two z values of a line this close make it level.
constexpr double kLevelZ = 1e-6;
// Colours of the nearest-point drawing.
constexpr int kColourNear = 7;
constexpr int kColourFirst = 2;
constexpr int kColourSecond = 4;

// Owns a point array for the length of a scope, so that early error returns free it too.
struct Points {
  Array_t* a = nullptr;
  ~Points() { ArrayFree(a); }
};

// 1 when the unit normal lies along a coordinate axis.
bool AxisAligned(const Vec3_t& n) {
  // The sign does not matter: (0, 0, -1) passes just as (0, 0, 1) does. A zero normal is 1 away
  // from unit length on all three axes and fails, so an arc without a usable normal goes the
  // polyline way in FlattenInto.
  return std::fabs(std::fabs(n.z) - 1.0) <= kTolZero || std::fabs(std::fabs(n.y) - 1.0) <= kTolZero ||
         std::fabs(std::fabs(n.x) - 1.0) <= kTolZero;
}

// Rebuilds the trace in u segment by segment. Neighbouring segments share a vertex, so after the
// first segment vertex 0 is skipped: lines A-B and B-C give A, B, C and not A, B, B, C. The points
// array is working space for the polylines.
ErrorKind FlattenInto(double tolerance, const Trace_t* trace, Trace_t* u, Array_t* points) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  bool first = true;
  ErrorKind rc = ERR_OK;
  while (rc == ERR_OK && TraceNextSegment(trace, &cursor, &s)) {
    TraceVertex_t start;
    // Polyline points are added as this vertex with a new position, so its other data comes from
    // the vertex where the segment starts.
    TraceVertexLoad(trace, s.startNode, &start);
    if (TraceSegmentIsArc(&s)) {
      const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]), p2 = TraceVertexPos(s.vertex[2]);
      Vec3_t n{};
      VecNormalFrom3Points(&p0, &p1, &p2, &n);
      if (AxisAligned(n)) {
        // The last vertex is number 2 for TRACE_SEG_ARC and number 3 for the other arc kinds. A
        // TRACE_SEG_ARC therefore adds vertices 0, 1, 2 when it opens the trace and only 1, 2
        // later on.
        const int last = s.kind == TRACE_SEG_ARC ? 2 : 3;
        for (int i = first ? 0 : 1; rc == ERR_OK && i <= last; ++i) rc = TraceAddVertex(u, s.vertex[i]);
      } else {
        rc = TraceSegmentPolyline(tolerance, &s, points);
        for (int i = first ? 0 : 1; rc == ERR_OK && i < ArrayCount(points); ++i) {
          TraceVertexSetPos(&start, *static_cast<const Vec3_t*>(ArrayAt(points, i)));
          rc = TraceAddVertex(u, &start);
        }
      }
    } else if (s.kind == TRACE_SEG_LINE) {
      if (first) rc = TraceAddVertex(u, s.vertex[0]);
      if (rc == ERR_OK) rc = TraceAddVertex(u, s.vertex[1]);
    } else {
      rc = TraceAddVertex(u, s.vertex[0]);
    }
    first = false;
  }
  // Closing waits until all vertices are in, and only happens when the source was closed.
  if (rc == ERR_OK && TraceIsClosed(trace)) rc = TraceClose(u);
  return rc;
}

// The middle point of the trace classified against the region, through the
// prepared region when there is one.
ErrorKind InRegion(const Trace_t* trace, const TraceNestNode_t* region, const TraceRegionIndex_t* index,
                   bool* inside) {
  // One point can speak for the whole trace only because the caller has already split it at its
  // crossings with the region, or found none. A trace still crossing the boundary would be kept or
  // dropped by its middle alone.
  Vec3_t mid{};
  ErrorKind rc = TraceMiddlePoint(trace, &mid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Starts as outside, and every state other than TRACE_NEST_OUTSIDE counts as inside.
  int32_t state = TRACE_NEST_OUTSIDE;
  rc = index != nullptr ? TraceRegionIndexPointIn(index, &mid, &state)
                        : TraceNestPointInNode(&mid, region, region->children, &state);
  *inside = state != TRACE_NEST_OUTSIDE;
  return rc;
}

// Heights of the crossings on the trace before it is cut there.
ErrorKind SetCrossingHeights(const Trace_t* trace, Array_t* crossings) {
  int32_t planar = 0;
  Vec3_t normal{};
  // Failing to find a plane is not an error here; the trace is then treated as not planar and its
  // heights are interpolated.
  ErrorKind rc = TracePlaneNormal(kTolZero, trace, &planar, &normal);
  if (rc != ERR_OK) planar = 0;
  const TraceVertex_t* first = TraceFirstVertex(trace);
  const TraceVertex_t* last = TraceLastVertex(trace);
  // A trace in a tilted plane is planar too; only a level one keeps its
  // start height at every crossing.
  const bool levelPlane = planar != 0 && std::fabs(std::fabs(normal.z) - 1.0) <= kTolZero;
  // A trace of two vertices needs no plane: it is level when its end heights differ by at most
  // kLevelZ.
  const bool level = levelPlane || (RingCount(trace) == 2 && std::fabs(first->z - last->z) <= kLevelZ);
  for (int i = 0; i < ArrayCount(crossings); ++i) {
    auto* c = static_cast<TraceCrossing_t*>(ArrayAt(crossings, i));
    double z = first->z;
    // A crossing without a node has nothing to interpolate between and keeps the start height.
    if (!level && c->first.node != nullptr) {
      const TraceVertex_t* a = TraceNodeVertex(c->first.node);
      const TraceVertex_t* b = TraceNodeVertex(RingNodeNext(c->first.node));
      // Linear between the node's vertex and the next one: from z 2 to z 6 at param 0.25 the
      // height is 3.
      z = a->z + c->first.param * (b->z - a->z);
    }
    // Both sides of the crossing get the height of the trace being cut, whatever height the other
    // side had.
    c->first.z = z;
    c->second.z = z;
  }
  return ERR_OK;
}

// a's crossings with the line through p along n, both ways to kNormalReach.
ErrorKind CrossNormalLine(Trace_t* a, const Vec3_t& p, const Vec3_t& n, Array_t* crossings) {
  // The line is finite and stays at p's height: with p at x 10 and n along x it runs from 100010
  // to -99990. Parts of the trace beyond that reach are not cut.
  const Vec3_t from{p.x + kNormalReach * n.x, p.y + kNormalReach * n.y, p.z};
  const Vec3_t to{p.x - kNormalReach * n.x, p.y - kNormalReach * n.y, p.z};
  Trace_t* line = nullptr;
  ErrorKind rc = TraceLineCreate(&from, &to, &line);
  if (rc == ERR_OK) rc = TraceIntersect(a, line, crossings);
  RingDestroy(&line);
  return rc;
}

// Owns the crossings and pieces of one cut and frees them on every return. A piece that is to
// outlive the cut must first be unlinked from the list or have its trace moved out with TakePiece.
struct CutWork {
  Array_t* crossings = nullptr;
  TraceListNode_t* pieces = nullptr;
  ~CutWork() {
    ArrayFree(crossings);
    TraceFreeList(&pieces);
  }
};

// Moves the trace to the caller and clears the node's pointer, so that freeing the node's list
// later does not free the trace as well.
ErrorKind TakePiece(TraceListNode_t* node, Trace_t** out) {
  *out = node->trace;
  node->trace = nullptr;
  return ERR_OK;
}

}  // namespace

// Only the traces are exchanged; nodes, links and the head stay as they are, and traces without
// arcs are not touched. On failure the nodes before the failing one are already converted.
ErrorKind TraceListToPolylineInPlace(double tolerance, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  TraceListNode_t* n = *list;
  do {
    if (n->trace != nullptr && TraceHasArcs(n->trace)) {
      Trace_t* poly = nullptr;
      const ErrorKind rc = TraceToPolyline(tolerance, n->trace, &poly);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // The old trace is given up only once its polyline exists, so a failing node still holds its
      // trace.
      RingDestroy(&n->trace);
      n->trace = poly;
    }
    n = TraceListNext(n);
  } while (n != *list);
  return ERR_OK;
}

// Arcs in a plane square to a coordinate axis stay arcs, the others become polylines. The source
// is left alone, and *out is written only on success.
ErrorKind TraceFlattenTiltedArcs(double tolerance, const Trace_t* trace, Trace_t** out) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* u = nullptr;
  ErrorKind rc = TraceCreateLike(trace, &u);
  Points points;
  if (rc == ERR_OK) rc = CvPointArrayCreate(&points.a);
  if (rc == ERR_OK) rc = FlattenInto(tolerance, trace, u, points.a);
  if (rc != ERR_OK) {
    RingDestroy(&u);
    return ErrorFail(rc, kSrc);
  }
  *out = u;
  return ERR_OK;
}

// Appends one new node per source node to *out, in the same order. On failure the nodes made so
// far stay in *out, for the caller to free.
ErrorKind TraceListFlattenTiltedArcs(double tolerance, const TraceListNode_t* list, TraceListNode_t** out) {
  if (list == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceListNode_t* n = list;
  do {
    if (n->trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
    auto* node = static_cast<TraceListNode_t*>(calloc(1, sizeof(TraceListNode_t)));
    if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    *node = *n;
    // The struct copy also brought the source's links and trace pointer. The node must become a
    // ring of its own with no trace before it is appended, or it would tie into the source list
    // and share its trace.
    node->next = node;
    node->prev = node;
    node->trace = nullptr;
    const ErrorKind rc = TraceFlattenTiltedArcs(tolerance, n->trace, &node->trace);
    // Appended before rc is looked at, so that the node of a failed trace is still reachable
    // through *out; its trace is then null.
    BsListAppendTyped(node, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

namespace {

// TraceClipToRegion, with the prepared region when there is one.
ErrorKind ClipToRegion(const TraceListNode_t* node, const TraceNestNode_t* region, const TraceRegionIndex_t* index,
                       Array_t* crossings, TraceListNode_t** out) {
  if (node == nullptr || region == nullptr || crossings == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Trace_t* t = node->trace;
  // An empty trace is not an error; it simply adds nothing to *out.
  if (t == nullptr || t->nodes == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  if (index != nullptr) {
    ArrayClear(crossings);
    rc = TraceRegionIndexIntersect(index, t, crossings);
  } else {
    rc = TraceIntersectRegion(const_cast<TraceListNode_t*>(node), region, region->children, crossings);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ArrayCount(crossings) > 0 && RingCount(t) == 2) {
    double length = 0.0;
    rc = TraceLength(t, &length);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // A two-vertex trace shorter than kTraceMinSegment is not split. Without its crossings it
    // falls through to the uncut case below and is kept or dropped whole.
    if (length < kTraceMinSegment) ArrayClear(crossings);
  }
  if (ArrayCount(crossings) > 0) {
    SetCrossingHeights(t, crossings);
    TraceListNode_t* pieces = nullptr;
    rc = TraceSplitAtCrossings(crossings, t, &pieces);
    // Each popped piece either moves to *out or is freed at once. When a test fails, the current
    // piece is freed in the else branch and the rest after the loop, while pieces already in *out
    // stay there.
    while (rc == ERR_OK && pieces != nullptr) {
      TraceListNode_t* p = nullptr;
      BsListPopFirstTyped(&pieces, &p);
      bool inside = false;
      rc = InRegion(p->trace, region, index, &inside);
      if (rc == ERR_OK && inside) {
        BsListAppendTyped(p, out);
      } else {
        TraceFreeList(&p);
      }
    }
    TraceFreeList(&pieces);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // With no crossings the trace is taken as a whole: copied to *out when its middle is inside,
  // otherwise left out.
  bool inside = false;
  rc = InRegion(t, region, index, &inside);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!inside) return ERR_OK;
  auto* copy = static_cast<TraceListNode_t*>(calloc(1, sizeof(TraceListNode_t)));
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  *copy = *node;
  // As in TraceListFlattenTiltedArcs, the copied links and trace pointer still belong to the
  // source and are replaced before the node is used.
  copy->next = copy;
  copy->prev = copy;
  copy->trace = nullptr;
  rc = TraceCopy(t, &copy->trace);
  if (rc != ERR_OK) {
    free(copy);
    return ErrorFail(rc, kSrc);
  }
  BsListAppendTyped(copy, out);
  return ERR_OK;
}

}  // namespace

// Works on the region's nodes directly. The parts inside are appended to *out, after anything
// already there; crossings is working space supplied by the caller.
ErrorKind TraceClipToRegion(const TraceListNode_t* node, const TraceNestNode_t* region, Array_t* crossings,
                            TraceListNode_t** out) {
  const ErrorKind rc = ClipToRegion(node, region, nullptr, crossings, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Crossings and point tests both come from the index here; region is only checked for null. The
// index must therefore describe the same region, or the result follows the index.
ErrorKind TraceClipToRegionIndexed(const TraceListNode_t* node, const TraceNestNode_t* region,
                                   const TraceRegionIndex_t* index, Array_t* crossings, TraceListNode_t** out) {
  if (index == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = ClipToRegion(node, region, index, crossings, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Cuts a with the line through b's start (end 0) or b's end (any other value), square to b there
// in XY. The piece on the positive side of the tangent goes to *kept and the other is appended to
// *cut. Without a crossing the whole of a is copied to *kept, whichever side it lies on.
ErrorKind TraceCutAtEndNormal(int32_t end, Trace_t* a, const Trace_t* b, Trace_t** kept, TraceListNode_t** cut) {
  if (a == nullptr || b == nullptr || kept == nullptr || cut == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t p{}, t{};
  ErrorKind rc = TraceEndTangent(end == 0 ? 0 : 1, b, &p, &t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Turned round at b's end, so that the side test below counts sides the same way from either end
  // of b.
  if (end != 0) t = Vec3_t{-t.x, -t.y, -t.z};
  // The tangent turned a quarter in XY: (1, 0) gives (0, -1), so for a start at the origin the
  // cutting line is x = 0. A tangent with no XY part leaves a zero vector that cannot be
  // normalized, hence ERR_DEGENERATE.
  Vec3_t n{t.y, -t.x, 0.0};
  if (VecNormalize(&n) != ERR_OK) return ErrorFail(ERR_DEGENERATE, kSrc);
  CutWork work;
  rc = TraceCrossingArrayCreate(kTraceCrossingGrowSmall, kTraceCrossingGrowSmall, &work.crossings);
  if (rc == ERR_OK) rc = CrossNormalLine(a, p, n, work.crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = ArrayCount(work.crossings);
  if (count == 0) {
    rc = TraceCopy(a, kept);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // With several crossings there is no single pair of pieces to choose from, so the cut is
  // refused.
  if (count > 1) return ErrorFail(ERR_FAILED, kSrc);
  rc = TraceSplitAtCrossings(work.crossings, a, &work.pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int pieces = BsListCount(work.pieces);
  const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(work.crossings, 0));
  // The only crossing lies on a's very start and cuts nothing off, so a is kept whole.
  if (pieces == 1 && c->first.index == 0 && std::fabs(c->first.param) <= kTolZero) {
    rc = TraceCopy(a, kept);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  if (pieces != 2) return ErrorFail(ERR_FAILED, kSrc);
  TraceListNode_t* firstPiece = work.pieces;
  TraceListNode_t* secondPiece = TraceListNext(firstPiece);
  const Vec3_t q0 = TraceVertexPos(TraceFirstVertex(firstPiece->trace));
  // The first piece may start on the cutting line itself, where the side is 0; its last vertex
  // then decides. When both lie on the line no side can be told and the cut fails.
  int32_t side = PlnPointSide(&q0, &p, &t);
  if (side == 0) {
    const Vec3_t q1 = TraceVertexPos(TraceLastVertex(firstPiece->trace));
    side = PlnPointSide(&q1, &p, &t);
    if (side == 0) return ErrorFail(ERR_FAILED, kSrc);
  }
  TraceListNode_t* keep = side > 0 ? firstPiece : secondPiece;
  TraceListNode_t* other = side > 0 ? secondPiece : firstPiece;
  // Unlinked before it is appended to *cut, as work frees whatever is left in its list. The kept
  // piece gives up only its trace, and its node goes with work.
  BsListRemoveTyped(other, &work.pieces);
  BsListAppendTyped(other, cut);
  TakePiece(keep, kept);
  return ERR_OK;
}

// Cuts at b's start first and then cuts what was kept at b's end. The pieces cut off at the start
// wait in offStart until the second cut has succeeded, so a failure adds nothing to *cut.
ErrorKind TraceCutBetweenEndNormals(Trace_t* a, const Trace_t* b, Trace_t** kept, TraceListNode_t** cut) {
  if (a == nullptr || b == nullptr || kept == nullptr || cut == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* atStart = nullptr;
  TraceListNode_t* offStart = nullptr;
  ErrorKind rc = TraceCutAtEndNormal(0, a, b, &atStart, &offStart);
  if (rc == ERR_OK) rc = TraceCutAtEndNormal(1, atStart, b, kept, cut);
  // Only a stage between the two cuts: the second one puts a copy or a new piece in *kept, never
  // atStart itself.
  RingDestroy(&atStart);
  if (rc == ERR_OK) {
    // The piece from b's end is thus placed before the one from b's start.
    BsListAppendListTyped(offStart, cut);
    offStart = nullptr;
  }
  TraceFreeList(&offStart);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Looks up, for every vertex of p's traces, up to two nearest places on q's traces and adds a
// record for those at least d away. In a record, first is the place on q and second the vertex on
// p. A null list gives no records and no error.
ErrorKind TraceListNearestToVertices(double tolerance, TraceListNode_t* p, TraceListNode_t* q, Array_t* records) {
  if (records == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (p == nullptr || q == nullptr) return ERR_OK;
  const double d = std::max(tolerance, kTolPoint);
  TraceListNode_t* s = p;
  do {
    Trace_t* t = s->trace;
    if (t != nullptr && t->nodes != nullptr) {
      RingNode_t* v = t->nodes;
      int32_t k = 0;
      do {
        const Vec3_t at = TraceVertexPos(TraceNodeVertex(v));
        TraceNearPlace_t near[2]{};
        TraceListTwoNearest(d, &at, q, &near[0], &near[1]);
        for (int i = 0; i < 2; ++i) {
          if (near[i].trace == nullptr) continue;
          const double dx = near[i].point.x - at.x, dy = near[i].point.y - at.y;
          // Nearer than d counts as touching: it is drawn but not recorded. With d 0.01, a place
          // 0.005 away is only drawn and one 0.5 away is also recorded.
          if (std::sqrt(dx * dx + dy * dy) < d) {
            DisplayLineColored(kColourNear, &at.x, &near[i].point.x);
            continue;
          }
          DisplayLineColored(i == 0 ? kColourFirst : kColourSecond, &at.x, &near[i].point.x);
          TraceCrossing_t c{};
          c.kind = 1;
          c.first = TracePosition_t{near[i].trace, near[i].startNode, near[i].point.x, near[i].point.y,
                                    near[i].point.z, near[i].param, near[i].index};
          // The position is the vertex itself, so the param is 0 and the index is its count from
          // the trace's first node.
          c.second = TracePosition_t{t, v, at.x, at.y, at.z, 0.0, k};
          const ErrorKind rc = ArrayAdd(&c, records);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        ++k;
        v = RingNodeNext(v);
      } while (v != t->nodes);
    }
    s = TraceListNext(s);
  } while (s != p);
  return ERR_OK;
}

// Tells whether b lies inside a, with both seen in the frame. The traces themselves are
// transformed and turned back at the end, so they change during the call and come back only to
// within rounding.
ErrorKind TraceInsideTraceInFrame(const CvFrame_t* frame, Trace_t* a, Trace_t* b, int32_t* inside) {
  if (a == nullptr || b == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (frame == nullptr || inside == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *inside = 0;
  double chord = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceTransform(0, frame, a);
  TraceTransform(0, frame, b);
  Points points;
  // From the transforms on, errors are carried in rc instead of returned at once, since both
  // traces must be transformed back first.
  rc = CvPointArrayCreate(&points.a);
  bool outside = false;
  bool decided = false;
  auto test = [&](const Vec3_t& point, int32_t* state) {
    *state = TRACE_NEST_OUTSIDE;
    return TraceContainsPoint(&point, a, state);
  };
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  // One point outside settles the answer, so the loop stops there and *inside keeps its 0. An
  // empty b also ends with 0.
  while (rc == ERR_OK && !outside && !decided && b->nodes != nullptr && TraceNextSegment(b, &cursor, &s)) {
    int32_t state = 0;
    if (TraceSegmentIsArc(&s)) {
      rc = TraceSegmentPolyline(chord, &s, points.a);
      for (int i = 0; rc == ERR_OK && !outside && i < ArrayCount(points.a); ++i) {
        rc = test(*static_cast<const Vec3_t*>(ArrayAt(points.a, i)), &state);
        outside = state == TRACE_NEST_OUTSIDE;
      }
    } else {
      // A line is tested at its start only; its end is the start of the next segment, or the last
      // vertex tested after the loop.
      rc = test(TraceVertexPos(s.vertex[0]), &state);
      outside = state == TRACE_NEST_OUTSIDE;
      // A lone point has no further vertex to test, so it decides the answer here.
      if (s.kind == TRACE_SEG_POINT && !outside) {
        *inside = 1;
        decided = true;
      }
    }
  }
  // Reached with no point found outside; the last vertex, which no line segment has tested as its
  // start, gives the final answer.
  if (rc == ERR_OK && !outside && !decided && b->nodes != nullptr) {
    int32_t state = 0;
    rc = test(TraceVertexPos(TraceLastVertex(b)), &state);
    *inside = state != TRACE_NEST_OUTSIDE ? 1 : 0;
  }
  TraceTransform(1, frame, a);
  TraceTransform(1, frame, b);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
