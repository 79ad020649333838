/*
 * Walks a trace's ring of vertices segment by segment and evaluates points and tangents on the
 * segments found. A vertex flagged as arc lies inside a segment, so one such vertex between two
 * plain ones makes an arc and two in a row make the four-vertex kind. The backward walk and the
 * minimum-length searches pass a node cursor from call to call, a null cursor meaning a fresh
 * start. TraceTangentsAt combines the lookup around a node, the backward and forward walks and the
 * point evaluation to get the directions on both sides of a vertex.
 */
#include "trace/traceSegmentNav.h"

#include <cmath>

#include "base/cvArc.h"
#include "base/geomath.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/traceSegmentNav";

// A place within this of a segment's end is at the vertex there.
constexpr double kAtVertex = 1e-6;

// The length starts at zero, so a measurement that writes nothing counts as a zero-length segment
// in the searches below.
double SegLength(const TraceSegment_t* s) {
  double len = 0.0;
  TraceSegmentLength(s, &len);
  return len;
}

// Stores the first three vertices of an arc, not flags. The fourth slot is left alone, so a caller
// that needs it for a four-vertex arc has to fill it itself.
void SetArcFlagsFromNodes(TraceSegment_t* s, RingNode_t* a, RingNode_t* b, RingNode_t* c) {
  s->vertex[0] = TraceNodeVertex(a);
  s->vertex[1] = TraceNodeVertex(b);
  s->vertex[2] = TraceNodeVertex(c);
}

}  // namespace

// Builds the segment ending at the cursor by looking back over one, two or three nodes, then moves
// the cursor to that segment's start. With vertices plain, arc, arc, plain at nodes 0 to 3, a null
// cursor gives e = 3, p = 2, q = 1 and start = 0, and the next call returns 0.
int TracePrevSegment(const Trace_t* trace, RingNode_t** cursor, TraceSegment_t* segment) {
  if (trace == nullptr || trace->nodes == nullptr || cursor == nullptr || segment == nullptr) return 0;
  RingNode_t* const first = trace->nodes;
  RingNode_t* e;
  if (*cursor == nullptr) {
    e = RingLastNode(trace);
    segment->index = TraceSegmentCount(trace) - 1;
  } else {
    // The ring has no end of its own: stepping back from the first node would lead to the last one
    // again and the walk would not stop.
    if (*cursor == first) return 0;
    e = *cursor;
    // Counts down from the index already in the segment, so a walk has to pass the same segment
    // each time for the index to stay right.
    segment->index -= 1;
  }
  RingNode_t* p = RingNodePrev(e);
  RingNode_t* start;
  // The test against e keeps a lone vertex out of the arc branch even when it is flagged as arc;
  // it then becomes a point segment.
  if (p != e && TraceVertexIsArc(TraceNodeVertex(p))) {
    // An arc vertex at the head of the trace has no start vertex before it; going further back
    // would wrap round to the tail.
    if (p == first) return 0;
    RingNode_t* q = RingNodePrev(p);
    if (TraceVertexIsArc(TraceNodeVertex(q))) {
      if (q == first) return 0;
      start = RingNodePrev(q);
      segment->kind = TRACE_SEG_ARC2;
      SetArcFlagsFromNodes(segment, start, q, p);
      segment->vertex[3] = TraceNodeVertex(e);
    } else {
      start = q;
      segment->kind = TRACE_SEG_ARC;
      SetArcFlagsFromNodes(segment, q, p, e);
    }
  } else {
    // A one-vertex trace: the vertex before the only one is itself.
    start = p;
    segment->kind = p == e ? TRACE_SEG_POINT : TRACE_SEG_LINE;
    segment->vertex[0] = TraceNodeVertex(p);
    segment->vertex[1] = TraceNodeVertex(e);
  }
  // The start of this segment is the end of the next one returned, which is why the cursor is set
  // to it.
  segment->startNode = start;
  segment->endNode = e;
  *cursor = start;
  return 1;
}

// Looks at the arc flags of the node and its neighbours to decide which place in a segment the
// node holds: second inner vertex, first inner vertex or start. For vertices plain, arc, arc,
// plain at nodes 0 to 3, asking at node 0, 1 or 2 gives start node 0 and moves the pointer to node
// 3. The ring is followed without a stop at the trace's ends.
void TraceSegmentAt(RingNode_t** node, TraceSegment_t* segment) {
  if (node == nullptr || *node == nullptr || segment == nullptr) return;
  RingNode_t* n = *node;
  RingNode_t* p = RingNodePrev(n);
  RingNode_t* r = RingNodeNext(n);
  if (TraceVertexIsArc(TraceNodeVertex(n))) {
    // Two arc vertices in a row, with the node as the second: the start lies two nodes back and
    // the end is the next node.
    if (TraceVertexIsArc(TraceNodeVertex(p))) {
      RingNode_t* start = RingNodePrev(p);
      segment->kind = TRACE_SEG_ARC2;
      segment->startNode = start;
      SetArcFlagsFromNodes(segment, start, p, n);
      *node = r;
    } else {
      segment->startNode = p;
      SetArcFlagsFromNodes(segment, p, n, r);
      if (TraceVertexIsArc(TraceNodeVertex(r))) {
        segment->kind = TRACE_SEG_ARC2;
        *node = RingNodeNext(r);
      } else {
        segment->kind = TRACE_SEG_ARC;
        *node = r;
      }
    }
    return;
  }
  // A plain vertex is taken as the start of the segment after it, not as the end of the one
  // before.
  segment->startNode = n;
  if (TraceVertexIsArc(TraceNodeVertex(r))) {
    RingNode_t* third = RingNodeNext(r);
    SetArcFlagsFromNodes(segment, n, r, third);
    if (TraceVertexIsArc(TraceNodeVertex(third))) {
      segment->kind = TRACE_SEG_ARC2;
      *node = RingNodeNext(third);
    } else {
      segment->kind = TRACE_SEG_ARC;
      *node = third;
    }
    return;
  }
  segment->kind = TRACE_SEG_LINE;
  segment->vertex[0] = TraceNodeVertex(n);
  segment->vertex[1] = TraceNodeVertex(r);
  *node = r;
}

// Walks forward and stops at the first segment whose length equals or exceeds the tolerance, so a
// tolerance of zero accepts zero-length segments too. On failure the segment may hold the last one
// visited, so only the return value tells.
ErrorKind TraceFirstSegment(double tolerance, const Trace_t* trace, TraceSegment_t* segment) {
  if (segment == nullptr) return ERR_BAD_ARG;
  *segment = TraceSegment_t{};
  RingNode_t* cursor = nullptr;
  while (TraceNextSegment(trace, &cursor, segment)) {
    if (SegLength(segment) >= tolerance) return ERR_OK;
  }
  return ERR_BAD_ARG;
}

ErrorKind TraceLastSegment(double tolerance, const Trace_t* trace, TraceSegment_t* segment) {
  if (segment == nullptr) return ERR_BAD_ARG;
  *segment = TraceSegment_t{};
  RingNode_t* cursor = nullptr;
  while (TracePrevSegment(trace, &cursor, segment)) {
    if (SegLength(segment) >= tolerance) return ERR_OK;
  }
  return ERR_BAD_ARG;
}

// Continues from the caller's cursor, skipping short segments; the cursor ends up past the segment
// returned, ready for the next call.
ErrorKind TraceNextLongSegment(double tolerance, const Trace_t* trace, RingNode_t** cursor, TraceSegment_t* segment) {
  if (segment == nullptr || cursor == nullptr) return ERR_BAD_ARG;
  *segment = TraceSegment_t{};
  while (TraceNextSegment(trace, cursor, segment)) {
    if (SegLength(segment) >= tolerance) return ERR_OK;
  }
  return ERR_BAD_ARG;
}

ErrorKind TracePrevLongSegment(double tolerance, const Trace_t* trace, RingNode_t** cursor, TraceSegment_t* segment) {
  if (segment == nullptr || cursor == nullptr) return ERR_BAD_ARG;
  *segment = TraceSegment_t{};
  while (TracePrevSegment(trace, cursor, segment)) {
    if (SegLength(segment) >= tolerance) return ERR_OK;
  }
  return ERR_BAD_ARG;
}

// Both outputs are cleared first, and a null segment leaves them zero with ERR_OK. Arcs need only
// the first three vertex slots, so a segment filled by TraceSegmentAt can be evaluated here.
ErrorKind TraceSegmentPointAt(const TraceSegment_t* segment, double t, Vec3_t* point, Vec3_t* tangent) {
  const Vec3_t zero{0.0, 0.0, 0.0};
  if (point != nullptr) *point = zero;
  if (tangent != nullptr) *tangent = zero;
  if (segment == nullptr) return ERR_OK;
  Vec3_t p = zero, d = zero;
  const Vec3_t a = TraceVertexPos(segment->vertex[0]);
  if (TraceSegmentIsArc(segment)) {
    const Vec3_t b = TraceVertexPos(segment->vertex[1]), c = TraceVertexPos(segment->vertex[2]);
    CvArcPointAtFraction3D(TraceSegmentArcFlag(segment), &a, &b, &c, t, &p, &d);
  } else if (segment->kind == TRACE_SEG_LINE) {
    // On a line t is a plain fraction and is not clamped: from (0,0,0) to (10,0,0), t = 0.25 gives
    // (2.5,0,0) and t = 1.2 gives (12,0,0).
    const Vec3_t v = geo::Sub(TraceVertexPos(segment->vertex[1]), a);
    p = geo::AddScaled(a, v, t);
    const double len = geo::Len(v);
    // A line no longer than the same-point distance has no usable direction, so its tangent stays
    // zero and the division is avoided.
    if (len > kTraceSamePoint) d = geo::Scale(v, 1.0 / len);
  } else {
    p = a;
  }
  if (point != nullptr) *point = p;
  if (tangent != nullptr) *tangent = d;
  return ERR_OK;
}

namespace {

// The first tangent from the node on: arcs by the arc routine at t, lines
// longer than the same-point distance by their direction.
template <typename ArcTangent, typename LineTangent>
ErrorKind TangentFrom(RingNode_t* node, const Trace_t* trace, Vec3_t* point, ArcTangent arcTangent,
                      LineTangent lineTangent) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace->nodes == nullptr) return ERR_OK;
  if (point != nullptr) *point = TraceVertexPos(TraceFirstVertex(trace));
  RingNode_t* cursor = node;
  TraceSegment_t s{};
  // A null node starts at the first segment. The first arc met ends the search, since both
  // callers' arc functions return true, while lines that are too short are passed over. When
  // nothing fits, the result is still ERR_OK and the callers' cleared tangent remains zero.
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (TraceSegmentIsArc(&s)) {
      const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]);
      const Vec3_t p2 = TraceVertexPos(s.vertex[2]);
      if (arcTangent(TraceSegmentArcFlag(&s), p0, p1, p2)) return ERR_OK;
    } else if (s.kind == TRACE_SEG_LINE) {
      const Vec3_t v = geo::Sub(TraceVertexPos(s.vertex[1]), TraceVertexPos(s.vertex[0]));
      const double len = geo::Len(v);
      if (len > kTraceSamePoint) {
        lineTangent(geo::Scale(v, 1.0 / len));
        return ERR_OK;
      }
    }
  }
  return ERR_OK;
}

}  // namespace

// The parameter t matters only when the segment found is an arc; a line has the same direction
// everywhere. Arcs are evaluated in 2D here, but a line's tangent keeps its z part.
ErrorKind TraceTangentAtNodeXY(double t, RingNode_t* node, const Trace_t* trace, Vec3_t* point, Vec3_t* tangent) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (tangent != nullptr) *tangent = Vec3_t{0.0, 0.0, 0.0};
  if (point != nullptr) *point = Vec3_t{0.0, 0.0, 0.0};
  return TangentFrom(
      node, trace, point,
      [&](int32_t flag, const Vec3_t& p0, const Vec3_t& p1, const Vec3_t& p2) {
        Vec3_t p, d{0.0, 0.0, 0.0};
        CvArcPointAtFraction2D(flag, &p0, &p1, &p2, t, &p, &d);
        if (tangent != nullptr) *tangent = d;
        return true;
      },
      [&](const Vec3_t& d) {
        if (tangent != nullptr) *tangent = d;
      });
}

ErrorKind TraceFrameAtNode(double t, RingNode_t* node, const Trace_t* trace, Vec3_t* point, Vec3_t* tangent,
                           Vec3_t* normal) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (tangent != nullptr) *tangent = Vec3_t{0.0, 0.0, 0.0};
  if (point != nullptr) *point = Vec3_t{0.0, 0.0, 0.0};
  return TangentFrom(
      node, trace, point,
      [&](int32_t flag, const Vec3_t& p0, const Vec3_t& p1, const Vec3_t& p2) {
        Vec3_t p, d{0.0, 0.0, 0.0}, n{0.0, 0.0, 0.0};
        CvArcPointTangentNormal3D(flag, &p0, &p1, &p2, t, &p, &d, &n);
        if (tangent != nullptr) *tangent = d;
        if (normal != nullptr) *normal = n;
        return true;
      },
      [&](const Vec3_t& d) {
        if (tangent != nullptr) *tangent = d;
        // The tangent turned a quarter clockwise in XY: (1,0,0) gives (0,-1,0). It is not
        // rescaled, so a sloping line gets a normal shorter than one: (0.6,0,0.8) gives
        // (0,-0.6,0).
        if (normal != nullptr) *normal = Vec3_t{d.y, -d.x, 0.0};
      });
}

// Picks one of three cases: param at 0, param at 1, or anything else, including a missing node. At
// a vertex with a segment on each side the count is 2, with the incoming tangent first and the
// outgoing one second. At an open end it is 1, and it is 0 when not even v0 and v1 are given.
void TraceTangentsAt(const Trace_t* trace, const TraceVertex_t* v0, const TraceVertex_t* v1, RingNode_t* startNode,
                     RingNode_t* endNode, double param, Vec3_t* first, Vec3_t* second, int32_t* count) {
  const Vec3_t zero{0.0, 0.0, 0.0};
  Vec3_t t1 = zero, t2 = zero;
  int32_t n = 0;
  Vec3_t p;
  if (trace != nullptr && trace->nodes != nullptr && std::fabs(param) <= kAtVertex && startNode != nullptr) {
    // The first node of an open trace has nothing before it, so only other nodes, or the start of
    // a closed trace, get two tangents.
    if (startNode != trace->nodes || TraceIsClosedXY(trace)) {
      RingNode_t* at = startNode;
      TraceSegment_t s{};
      TraceSegmentAt(&at, &s);
      TraceSegmentPointAt(&s, 0.0, &p, &t2);
      // The segment ending at the node; at the first node of a closed trace
      // the one ending at its last node.
      RingNode_t* cursor = startNode == trace->nodes ? nullptr : startNode;
      TraceSegment_t prev{};
      if (TracePrevSegment(trace, &cursor, &prev)) TraceSegmentPointAt(&prev, 1.0, &p, &t1);
      n = 2;
    } else {
      TraceEndTangent(0, trace, &p, &t1);
      n = 1;
    }
  } else if (trace != nullptr && trace->nodes != nullptr && std::fabs(param - 1.0) <= kAtVertex &&
             startNode != nullptr && endNode != nullptr) {
    // The mirror of the start case: the last node has a following segment only when the trace is
    // closed.
    if (endNode != RingLastNode(trace) || TraceIsClosedXY(trace)) {
      RingNode_t* at = startNode;
      TraceSegment_t s{};
      TraceSegmentAt(&at, &s);
      TraceSegmentPointAt(&s, 1.0, &p, &t1);
      // The segment starting at the end node; at the last node of a closed
      // trace the first segment.
      RingNode_t* cursor = endNode == RingLastNode(trace) ? nullptr : endNode;
      TraceSegment_t next{};
      if (TraceNextSegment(trace, &cursor, &next)) TraceSegmentPointAt(&next, 0.0, &p, &t2);
      n = 2;
    } else {
      TraceEndTangent(1, trace, &p, &t1);
      n = 1;
    }
  } else if (v0 != nullptr && v1 != nullptr) {
    // Away from the vertices the direction is that of the straight line from v0 to v1 in XY: (0,0)
    // to (3,4) gives (0.6,0.8,0). Coinciding places give a zero tangent, still with a count of 1.
    const double dx = v1->x - v0->x, dy = v1->y - v0->y;
    const double len = std::hypot(dx, dy);
    if (len > 0.0) t1 = Vec3_t{dx / len, dy / len, 0.0};
    n = 1;
  }
  if (first != nullptr) *first = t1;
  if (second != nullptr) *second = t2;
  if (count != nullptr) *count = n;
}

// Compares nodes by identity, so equal segments of two separate traces differ. TraceSegmentAt does
// not write endNode, so its result can't be compared here unless the caller sets that field.
int TraceSegmentSame(const TraceSegment_t* a, const TraceSegment_t* b) {
  if (a == nullptr || b == nullptr) return 0;
  return a->kind == b->kind && a->startNode == b->startNode && a->endNode == b->endNode ? 1 : 0;
}

int TraceCursorNext(TraceVertexCursor_t* cursor, Vec3_t* point) {
  if (cursor == nullptr || cursor->trace == nullptr || cursor->current == nullptr) return 0;
  // Having just stepped from the last node to the first means every vertex up to the end was
  // given. A fresh cursor at the first node must therefore not have the last node as its previous
  // one, or the walk ends at once. A one-vertex trace gives its vertex once, then stops here.
  if (cursor->previous == RingLastNode(cursor->trace) && cursor->current == cursor->trace->nodes) return 0;
  if (point != nullptr) *point = TraceVertexPos(TraceNodeVertex(cursor->current));
  cursor->previous = cursor->current;
  cursor->current = RingNodeNext(cursor->current);
  return 1;
}
