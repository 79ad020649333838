/*
 * Edits whole traces: cuts them at a point, a height or sharp corners, resizes rectangles, joins,
 * smooths and closes them, and moves the start of a closed ring. A trace is a circular ring of
 * vertices, so the walks end on coming back to trace->nodes or on reaching a last node taken
 * beforehand. The list functions pop nodes one by one, replace a trace by its pieces and append to
 * a second list, which keeps the order and leaves a usable list after a failure. The restarting
 * functions find a place on the ring, describe it in a TracePosition_t and leave the actual
 * restart to TraceSetStartAt.
 */
#include "trace/traceRestart.h"

#include <cmath>
#include <cstdlib>

#include "base/array.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "trace/traceArcs.h"
#include "trace/traceClosest.h"
#include "trace/traceFilters.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePositions.h"
#include "trace/traceSplit.h"

namespace {

const char kSrc[] = "src/traceRestart";

// Cut records of the corner split: first capacity and growth.
constexpr int kCutCapacity = 10;

Vec3_t NodePos(const RingNode_t* n) { return TraceVertexPos(TraceNodeVertex(n)); }

// Everything but the position comes from the model vertex. The new flags are added to the model's
// own, so whatever the model already carries stays set on the copy.
ErrorKind AddCopy(Trace_t* t, const TraceVertex_t* model, const Vec3_t& p, int32_t addFlags) {
  TraceVertex_t v = *model;
  TraceVertexSetPos(&v, p);
  v.flags |= addFlags;
  return TraceAddVertex(t, &v);
}

// The segment must be an arc, since all three of its vertices are read. The tangent is computed
// along with the point and dropped.
ErrorKind ArcPoint(const TraceSegment_t& seg, double fraction, Vec3_t* out) {
  const Vec3_t p0 = TraceVertexPos(seg.vertex[0]);
  const Vec3_t p1 = TraceVertexPos(seg.vertex[1]);
  const Vec3_t p2 = TraceVertexPos(seg.vertex[2]);
  Vec3_t tangent;
  return CvArcPointAtFraction3D(TraceSegmentArcFlag(&seg), &p0, &p1, &p2, fraction, out, &tangent);
}

ErrorKind AppendPiece(Trace_t* piece, TraceListNode_t** list) {
  const ErrorKind rc = TraceListAppend(piece, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

// Cuts the trace at a point on the segment that starts at node and appends two new pieces to the
// list, while the trace itself is only read. The cut point ends the first piece and starts the
// second, flagged TRACE_VF_BREAK in both. param is the fraction of the segment that lies before
// the cut. It matters only for an arc, where each half needs an arc point of its own.
ErrorKind TraceSplitAt(const Trace_t* trace, RingNode_t* node, const Vec3_t* point, double param,
                       TraceListNode_t** list) {
  if (trace == nullptr || node == nullptr || point == nullptr || list == nullptr || trace->nodes == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TraceSegment_t seg{};
  RingNode_t* cursor = node;
  // TraceNextSegment works through the cursor it is given, so a separate variable keeps node
  // intact for the copying below.
  const bool haveSeg = TraceNextSegment(trace, &cursor, &seg) != 0;
  const bool arc = haveSeg && TraceSegmentIsArc(&seg);
  const TraceVertex_t* nv = TraceNodeVertex(node);

  Trace_t* first = nullptr;
  ErrorKind rc = TraceCreateLike(trace, &first);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (RingNode_t* n = trace->nodes;; n = RingNodeNext(n)) {
    if (rc == ERR_OK) rc = TraceAddVertex(first, TraceNodeVertex(n));
    // The second test ends the copy at the ring's last vertex if node never turns up, which would
    // otherwise loop for good.
    if (n == node || RingNodeNext(n) == trace->nodes) break;
  }
  Vec3_t at{};
  // The first half covers fractions 0 to param, so its middle is at param / 2. The second half
  // covers param to 1, with its middle at (param + 1) / 2. A cut at 0.4 puts the arc points at 0.2
  // and 0.7 of the original arc.
  if (rc == ERR_OK && arc) rc = ArcPoint(seg, param / 2, &at);
  if (rc == ERR_OK && arc) rc = AddCopy(first, nv, at, TRACE_VF_ARC);
  if (rc == ERR_OK) rc = AddCopy(first, nv, *point, TRACE_VF_BREAK);
  if (rc != ERR_OK) {
    RingDestroy(&first);
    return ErrorFail(rc, kSrc);
  }
  // From here on the first piece is on the list, and a later failure does not take it off again.
  rc = AppendPiece(first, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  Trace_t* second = nullptr;
  rc = TraceCreateLike(trace, &second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = AddCopy(second, nv, *point, TRACE_VF_BREAK);
  if (rc == ERR_OK && arc) rc = ArcPoint(seg, (param + 1) / 2, &at);
  if (rc == ERR_OK && arc) rc = AddCopy(second, nv, at, TRACE_VF_ARC);
  if (haveSeg) {
    // Copying resumes at the segment's end node, which skips the original arc point; the new one
    // added above replaces it.
    for (RingNode_t* n = seg.endNode; rc == ERR_OK; n = RingNodeNext(n)) {
      rc = TraceAddVertex(second, TraceNodeVertex(n));
      if (RingNodeNext(n) == trace->nodes) break;
    }
  } else if (rc == ERR_OK) {
    // No segment starts at node, so its own vertex follows the cut point and the piece still has
    // two vertices.
    rc = TraceAddVertex(second, nv);
  }
  if (rc != ERR_OK) {
    RingDestroy(&second);
    return ErrorFail(rc, kSrc);
  }
  rc = AppendPiece(second, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Raises everything below the height up to it. The first pass inserts a vertex where a leg passes
// through the height, and the second sets the z of the low vertices. Without the inserted vertices
// the lifting would tilt the part of a crossing leg that lies above the height. A null or empty
// trace counts as done.
ErrorKind TraceSplitAtHeight(double height, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  // Vertices lower than the height by less than kTraceSamePoint count as being on it, so they
  // neither cause a cut nor get moved.
  const double b = height - kTraceSamePoint;
  RingNode_t* const last = RingLastNode(trace);
  // Each leg present before the walk is looked at once: the walk steps over
  // the vertex it inserts.
  for (RingNode_t* u = trace->nodes; u != last;) {
    RingNode_t* v = RingNodeNext(u);
    const TraceVertex_t* uv = TraceNodeVertex(u);
    const TraceVertex_t* vv = TraceNodeVertex(v);
    if ((uv->z > b && vv->z < b) || (uv->z < b && vv->z > b)) {
      // For a height of 2 and a leg from z 10 to z -6, t = (2 - 10) / (-6 - 10) = 0.5, the middle
      // of the leg. The two z values lie strictly on opposite sides of b, so the divisor is not
      // zero.
      const double t = (height - uv->z) / (vv->z - uv->z);
      TraceVertex_t w = *uv;
      w.x = uv->x + t * (vv->x - uv->x);
      w.y = uv->y + t * (vv->y - uv->y);
      w.z = height;
      const ErrorKind rc = TraceInsertVertexAfter(u, trace, &w);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    u = v;
  }
  RingNode_t* n = trace->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    if (v->z < b) v->z = height;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return ERR_OK;
}

// Stops at the first failure; the traces before it have already been changed.
ErrorKind TraceListSplitAtHeight(double height, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    const ErrorKind rc = TraceSplitAtHeight(height, n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// ---- Corners -----------------------------------------------------------------------

namespace {

// The angle is the one between the two legs seen from their shared vertex, so 180 is straight on
// and small values are sharp turns. With a limit of 120, a right angle (90) is a corner and a
// slight bend (170) is not. An angle equal to the limit within kTraceSamePoint counts as a corner.
bool Sharp(double degrees, double angle) { return degrees > angle || std::fabs(degrees - angle) <= kTraceSamePoint; }

// Both vectors must have unit length. Rounding can push their dot product just past 1 or -1, where
// acos gives NaN, hence the clamp.
double AngleDeg(const Vec3_t& a, const Vec3_t& b) {
  double c = geo::Dot(a, b);
  c = c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c);
  return std::acos(c) * 180.0 / M_PI;
}

// The record's index is the count before it is added, so the cuts are numbered from 0 in the order
// found.
ErrorKind AddCut(Trace_t* trace, RingNode_t* node, Array_t* cuts) {
  TraceCrossing_t cut{};
  cut.kind = 0;
  cut.first.trace = trace;
  cut.first.node = node;
  const Vec3_t p = NodePos(node);
  cut.first.x = p.x;
  cut.first.y = p.y;
  cut.first.z = p.z;
  cut.first.index = ArrayCount(cuts);
  return ArrayAdd(&cut, cuts);
}

// A vector without length comes back unchanged, which lets the caller detect it by its zero
// length.
Vec3_t Unit(const Vec3_t& v) {
  const double l = geo::Len(v);
  return l > 0.0 ? geo::Scale(v, 1.0 / l) : v;
}

}  // namespace

// Collects a cut at each sharp vertex and hands them all to TraceSplitAtCrossings in one go. With
// no corner the result is a single copy, so a non-empty trace that succeeds can be replaced by the
// list in either case. A null or empty trace gives an empty list and ERR_OK.
ErrorKind TraceSplitAtCorners(double degrees, Trace_t* trace, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  Array_t* cuts = nullptr;
  ErrorKind rc = ArrayCreate(sizeof(TraceCrossing_t), kCutCapacity, kCutCapacity, &cuts);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingNode_t* const first = trace->nodes;
  RingNode_t* const last = RingLastNode(trace);
  // On a closed trace the first and last vertices share a place, so the legs of that joint are
  // first to its next and last to its previous. The loop below leaves out both ends.
  if (TraceIsClosed(trace) && RingCount(trace) > 2) {
    // The joint at the start: the first leg against the last one reversed.
    const Vec3_t p0 = NodePos(first);
    const Vec3_t out0 = Unit(geo::Sub(NodePos(RingNodeNext(first)), p0));
    const Vec3_t in0 = Unit(geo::Sub(NodePos(RingNodePrev(last)), NodePos(last)));
    if (geo::Len(out0) > 0.0 && geo::Len(in0) > 0.0 && Sharp(degrees, AngleDeg(out0, in0))) {
      rc = AddCut(trace, first, cuts);
    }
  }
  for (RingNode_t* w = RingNodeNext(first); rc == ERR_OK && w != last && w != first; w = RingNodeNext(w)) {
    const Vec3_t pw = NodePos(w);
    const Vec3_t du = geo::Sub(NodePos(RingNodePrev(w)), pw), dv = geo::Sub(NodePos(RingNodeNext(w)), pw);
    // A leg this short has no dependable direction, so its vertex is not judged.
    if (geo::Len(du) <= kTraceMinSegment || geo::Len(dv) <= kTraceMinSegment) continue;
    if (Sharp(degrees, AngleDeg(Unit(du), Unit(dv)))) rc = AddCut(trace, w, cuts);
  }
  if (rc == ERR_OK) {
    if (ArrayCount(cuts) > 0) {
      rc = TraceSplitAtCrossings(cuts, trace, out);
    } else {
      Trace_t* copy = nullptr;
      rc = TraceCopy(trace, &copy);
      if (rc == ERR_OK) rc = TraceListAppend(copy, out);
    }
  }
  ArrayFree(cuts);
  if (rc != ERR_OK) {
    TraceFreeList(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Replaces each trace of more than one segment by its pieces, in the same place in the order. A
// piece list is taken over before the old trace and its node are freed. After a failure the loop
// keeps running only to move the remaining nodes across unchanged.
ErrorKind TraceListSplitAtCorners(double degrees, TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ERR_OK;
  TraceListNode_t* done = nullptr;
  ErrorKind failure = ERR_OK;
  while (*list != nullptr) {
    BsListNode_t* head = *list;
    BsListNode_t* popped = nullptr;
    BsListPopFirst(&head, &popped);
    *list = static_cast<TraceListNode_t*>(head);
    TraceListNode_t* node = static_cast<TraceListNode_t*>(popped);
    if (failure == ERR_OK && node->trace != nullptr && TraceSegmentCount(node->trace) > 1) {
      TraceListNode_t* pieces = nullptr;
      const ErrorKind rc = TraceSplitAtCorners(degrees, node->trace, &pieces);
      if (rc == ERR_OK) {
        BsListAppendListTyped(pieces, &done);
        RingDestroy(&node->trace);
        free(node);
        continue;
      }
      // Nothing is lost: this node and the ones after it stay as they were.
      failure = ErrorFail(rc, kSrc);
    }
    BsListAppendTyped(node, &done);
  }
  *list = done;
  return failure;
}

// Splits at the arcs first and then splits the resulting pieces at their corners. Both steps work
// on a separate list, so the original trace is destroyed only after both have succeeded.
ErrorKind TraceListSplitRunsAtCorners(double degrees, TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ERR_OK;
  TraceListNode_t* done = nullptr;
  ErrorKind failure = ERR_OK;
  while (*list != nullptr && failure == ERR_OK) {
    BsListNode_t* head = *list;
    BsListNode_t* popped = nullptr;
    BsListPopFirst(&head, &popped);
    *list = static_cast<TraceListNode_t*>(head);
    TraceListNode_t* node = static_cast<TraceListNode_t*>(popped);
    if (node->trace == nullptr) {
      BsListAppendTyped(node, &done);
      continue;
    }
    TraceListNode_t* pieces = nullptr;
    ErrorKind rc = TraceSplitAtArcs(node->trace, &pieces);
    if (rc == ERR_OK) rc = TraceListSplitAtCorners(degrees, &pieces);
    if (rc != ERR_OK) {
      // The trace stays whole in its place; the pieces go.
      TraceFreeList(&pieces);
      BsListAppendTyped(node, &done);
      failure = ErrorFail(rc, kSrc);
      break;
    }
    if (pieces != nullptr) BsListAppendListTyped(pieces, &done);
    RingDestroy(&node->trace);
    free(node);
  }
  // After a failure the nodes not yet reached are put behind the finished ones in one step.
  if (*list != nullptr) BsListAppendListTyped(*list, &done);
  *list = done;
  return failure;
}

// ---- Resizing rectangles ----------------------------------------------------------

namespace {

// The corners run a, b, d, c around the outline. Height is the length of sides a-c and b-d, width
// that of a-b and c-d.
enum class RectSide { kHeight, kWidth };

// p := from + length * unit(p - from)
ErrorKind MoveAlong(const Vec3_t& from, double length, TraceVertex_t* p) {
  // From (0, 0, 0) with p at (3, 0, 4) and a length of 10, the unit direction is (0.6, 0, 0.8) and
  // p moves to (6, 0, 8). If normalising fails, p is left alone.
  Vec3_t d = geo::Sub(TraceVertexPos(p), from);
  const ErrorKind rc = VecNormalize(&d);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceVertexSetPos(p, geo::AddScaled(from, d, length));
  return ERR_OK;
}

// Moves two corners along their sides while the opposite two stay fixed, then builds a new closed
// outline from the four positions and puts it in place of *rect. Returns 1 on success and 0 on
// failure, with the error reported through ErrorTrace. The rectangle test comes before the corners
// are moved.
int RectResize(RectSide side, Trace_t** rect, double length, RingNode_t* a, RingNode_t* b, RingNode_t* c,
               RingNode_t* d) {
  if (d == nullptr || a == nullptr || b == nullptr || c == nullptr) {
    ErrorTrace(ERR_EMPTY, kSrc, __LINE__);
    return 0;
  }
  if (rect == nullptr || *rect == nullptr || !TraceIsRectangle(*rect)) {
    ErrorTrace(ERR_FAILED, kSrc, __LINE__);
    return 0;
  }
  TraceVertex_t* va = TraceNodeVertex(a);
  TraceVertex_t* vb = TraceNodeVertex(b);
  TraceVertex_t* vc = TraceNodeVertex(c);
  TraceVertex_t* vd = TraceNodeVertex(d);
  ErrorKind rc = ERR_OK;
  if (side == RectSide::kHeight) {
    // Height holds c and d and moves a and b; width holds a and c and moves b and d.
    rc = MoveAlong(TraceVertexPos(vc), length, va);
    if (rc == ERR_OK) rc = MoveAlong(TraceVertexPos(vd), length, vb);
  } else {
    rc = MoveAlong(TraceVertexPos(va), length, vb);
    if (rc == ERR_OK) rc = MoveAlong(TraceVertexPos(vc), length, vd);
  }
  Trace_t* fresh = nullptr;
  if (rc == ERR_OK) {
    const Vec3_t corners[5] = {TraceVertexPos(va), TraceVertexPos(vb), TraceVertexPos(vd), TraceVertexPos(vc),
                               TraceVertexPos(va)};
    for (const Vec3_t& p : corners) {
      rc = TraceAddPoint(&p, &fresh);
      if (rc != ERR_OK) break;
    }
  }
  if (rc == ERR_OK) {
    // Read after the move, so that if the first vertex is one of the moved corners, the new
    // outline starts at its new place.
    const Vec3_t start = TraceVertexPos(TraceFirstVertex(*rect));
    rc = TraceSetStartNearPoint(&start, fresh);
    // Restarting at a corner leaves a zero-length segment there.
    if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&fresh);
  }
  if (rc != ERR_OK) {
    RingDestroy(&fresh);
    ErrorTrace(rc, kSrc, __LINE__);
    return 0;
  }
  // The old ring goes here, so node pointers into it, a to d included, must not be used after a
  // successful call.
  RingDestroy(rect);
  *rect = fresh;
  return 1;
}

}  // namespace

int TraceRectSetHeight(Trace_t** rect, double length, RingNode_t* a, RingNode_t* b, RingNode_t* c, RingNode_t* d) {
  return RectResize(RectSide::kHeight, rect, length, a, b, c, d);
}

int TraceRectSetWidth(Trace_t** rect, double length, RingNode_t* a, RingNode_t* b, RingNode_t* c, RingNode_t* d) {
  return RectResize(RectSide::kWidth, rect, length, a, b, c, d);
}

// ---- Joining, smoothing, closing ---------------------------------------------------

ErrorKind TraceJoinNearEnds(Trace_t** a, Trace_t** b, double gap) {
  // On success the joined trace is in *a and *b is null. The end pairs are tried in a fixed order
  // and the first one closer than gap is taken, even if a later pair is closer still. If no pair
  // fits, ERR_FAILED comes back with both traces unchanged.
  if (a == nullptr || b == nullptr || *b == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*a == nullptr) {
    *a = *b;
    *b = nullptr;
    return ERR_OK;
  }
  if ((*a)->nodes == nullptr || (*b)->nodes == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  const Vec3_t as = TraceVertexPos(TraceFirstVertex(*a)), ae = TraceVertexPos(TraceLastVertex(*a));
  const Vec3_t bs = TraceVertexPos(TraceFirstVertex(*b)), be = TraceVertexPos(TraceLastVertex(*b));
  int kind = 0;
  if (geo::Dist(as, bs) < gap) {
    kind = 1;
  } else if (geo::Dist(as, be) < gap) {
    kind = 2;
  } else if (geo::Dist(ae, bs) < gap) {
    kind = 3;
  } else if (geo::Dist(ae, be) < gap) {
    kind = 4;
  } else {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  // Reversing b turns start-to-start into b's end at a's start, and end-to-end into b's start at
  // a's end, so only two ways of joining remain. If a runs (0,0) to (10,0) and b runs (10,5) to
  // (10,0), kind is 4: b is turned round, its vertex at (10,0) is dropped and a becomes (0,0),
  // (10,0), (10,5).
  if (kind == 1 || kind == 4) RingReverse(*b);
  ErrorKind rc = ERR_OK;
  if (kind <= 2) {
    // b's vertex at a's start goes; a's vertices follow b's in b's ring.
    rc = RingRecycleNode(RingLastNode(*b), *b);
    if (rc == ERR_OK) rc = RingAppendRing(*a, *b);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    RingDestroy(a);
    *a = *b;
  } else {
    rc = RingRecycleNode((*b)->nodes, *b);
    if (rc == ERR_OK) rc = RingAppendRing(*b, *a);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    RingDestroy(b);
  }
  *b = nullptr;
  return ERR_OK;
}

// Each vertex after the first moves to the middle between itself and its predecessor, and the
// original last vertex is added again, so both ends stay put and the count grows by one. Vertices
// at x = 0, 2, 4, 6 become 0, 1, 3, 5, 6. Traces of fewer than four vertices are copied as they
// are, and a null trace leaves *out untouched.
ErrorKind TraceSmooth(const Trace_t* trace, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace == nullptr) return ERR_OK;
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(trace, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (RingCount(trace) >= 4) {
    RingNode_t* src = trace->nodes;
    RingNode_t* dst = RingNodeNext(copy->nodes);
    // Positions are read from the source and written to the copy, so an averaged position does not
    // feed into the next one. Both rings advance in step.
    for (RingNode_t* s = RingNodeNext(src); s != trace->nodes; s = RingNodeNext(s), dst = RingNodeNext(dst)) {
      TraceVertexSetPos(TraceNodeVertex(dst), geo::Scale(geo::Add(NodePos(RingNodePrev(s)), NodePos(s)), 0.5));
    }
    rc = TraceAddVertex(copy, TraceLastVertex(trace));
    if (rc != ERR_OK) {
      RingDestroy(&copy);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = copy;
  return ERR_OK;
}

ErrorKind TraceClose(Trace_t* trace) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace->nodes == nullptr) return ERR_OK;
  const TraceVertex_t* first = TraceFirstVertex(trace);
  if (geo::Dist(TraceVertexPos(first), TraceVertexPos(TraceLastVertex(trace))) <= kTraceSamePoint) return ERR_OK;
  // The first vertex is copied out so that the ring is not handed a pointer into itself while it
  // grows.
  const TraceVertex_t copy = *first;
  const ErrorKind rc = TraceAddVertex(trace, &copy);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- Restarting ---------------------------------------------------------------------

ErrorKind TraceSetStartNearTrace(int32_t flag, const Trace_t* a, Trace_t* b) {
  if (a == nullptr || b == nullptr || a->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // An open trace keeps its start, and that counts as success, as does a search that finds
  // nothing.
  if (!TraceIsClosed(b)) return ERR_OK;
  const Vec3_t p = TraceVertexPos(TraceFirstVertex(a));
  Vec3_t q{};
  double d = kTraceFarDistance, t = 0.0;
  TraceVertex_t* u = nullptr;
  TraceVertex_t* v = nullptr;
  RingNode_t* node = nullptr;
  if (flag != 0) {
    TraceNearestPoint3D(&p, b, &q, &d, &t, &u, &v, &node, nullptr);
  } else {
    TraceNearestPointXY(&p, b, &q, &d, &t, &u, &v, &node, nullptr);
  }
  if (node == nullptr || u == nullptr || v == nullptr) return ERR_OK;
  TracePosition_t pos{};
  pos.trace = b;
  pos.node = node;
  pos.x = q.x;
  pos.y = q.y;
  // The height is interpolated along the leg found: from z 2 to z 6 at t = 0.25 it is 3.
  pos.z = u->z + t * (v->z - u->z);
  pos.param = t;
  const ErrorKind rc = TraceSetStartAt(&pos, b);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Starts b at its point closest to a, whereas TraceSetStartNearTrace looks only from a's first
// vertex. The matching point on a goes to point if that is given, and it is left unwritten when no
// closest place is found.
ErrorKind TraceSetStartNearestTrace(const Trace_t* a, Vec3_t* point, Trace_t* b) {
  if (a == nullptr || b == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double d = 0.0;
  TraceClosestSide_t onA{}, onB{};
  TraceMinDistance(a, b, &d, &onA, &onB);
  if (onB.nodes[0] == nullptr || b->nodes == nullptr) return ERR_OK;
  if (point != nullptr) *point = onA.point;
  const Vec3_t s = NodePos(onB.nodes[0]);
  const double span = geo::DistXY(s, NodePos(RingNodeNext(onB.nodes[0])));
  TracePosition_t pos{};
  pos.trace = b;
  pos.node = onB.nodes[0];
  pos.x = onB.point.x;
  pos.y = onB.point.y;
  // The new start takes the height of b's present first vertex, not that of the closest point.
  pos.z = TraceFirstVertex(b)->z;
  // The parameter is the share of the leg's XY length before the point: 4 along a leg of 10 gives
  // 0.4. A leg with next to no length in XY, such as a vertical one, uses 0 rather than dividing
  // by it.
  pos.param = span > kTraceSamePoint ? geo::DistXY(s, onB.point) / span : 0.0;
  const ErrorKind rc = TraceSetStartAt(&pos, b);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// RectResize uses this to bring a rebuilt outline back to its former first corner.
ErrorKind TraceSetStartNearPoint(const Vec3_t* point, Trace_t* trace) {
  if (trace == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = TraceSetStartNearest(1, point, trace);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
