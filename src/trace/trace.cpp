/*
 * Traces are rings of vertices, and this code builds, reads, copies and frees them, alone or in
 * circular lists. What a segment is follows from the arc flags alone: a flagged vertex after the
 * start makes an arc through it, two flagged in a row make a full circle, and neighbouring
 * segments share a vertex. The builders lay down points and flags in that pattern, and
 * TraceNextSegment reads it back for the code that measures segments or needs their directions. A
 * half-built trace belongs to a guard that destroys it on an early return. A list node holds its
 * trace by pointer, and freeing the list destroys the traces with it.
 */
#include "trace/trace.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/cvArc.h"
#include "base/geomath.h"

namespace {

const char kSrc[] = "src/trace";

using geo::Add;
using geo::Dist;
using geo::FromFrame;
using geo::Scale;
using geo::Sub;

// Arc quadrant points are taken when their fraction along the arc lies within
// this much of the closed range [0, 1].
constexpr double kArcFractionSlack = 1e-14;
// The helix's angular step when the radius is within the chord tolerance.
constexpr double kHelixCoarseStep = kPi / 10.0;

Vec3_t Pos(const TraceVertex_t* v) { return TraceVertexPos(v); }

// A trace built from scratch: destroyed with its vertices on failure.
struct Building {
  // Owned by the guard until Release hands it over, so an early return after a failed step needs
  // no cleanup of its own.
  Trace_t* trace = nullptr;
  ~Building() { RingDestroy(&trace); }
  // Clearing the member leaves the destructor no trace to destroy; without it the caller would
  // receive a trace that is destroyed as the guard goes out of scope.
  Trace_t* Release() {
    Trace_t* t = trace;
    trace = nullptr;
    return t;
  }
};

ErrorKind AddAt(Trace_t* trace, const Vec3_t& p, int32_t flags) {
  // Zeroed first, so that whatever the flags and the position do not set goes into the ring as
  // zero.
  TraceVertex_t v{};
  v.flags = flags;
  TraceVertexSetPos(&v, p);
  return TraceAddVertex(trace, &v);
}

// Builds a trace of the given points and flags.
ErrorKind BuildTrace(const Vec3_t* points, const int32_t* flags, int n, Trace_t** out) {
  // *out is written after the last vertex is in, so a failure leaves the caller's pointer as it
  // was.
  Building b;
  ErrorKind rc = TraceCreate(&b.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int i = 0; i < n; ++i) {
    rc = AddAt(b.trace, points[i], flags != nullptr ? flags[i] : 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = b.Release();
  return ERR_OK;
}

// Wraps a new trace in a new list node; the trace is destroyed when the node
// cannot be made.
ErrorKind WrapInNode(Trace_t* trace, TraceListNode_t** out, int32_t* flag) {
  // The trace belongs to this function from the call on, whether it succeeds or not. The pointer
  // is passed by value, so after a failure the caller's own copy is stale and must not be used or
  // freed.
  TraceListNode_t* node = nullptr;
  const ErrorKind rc = TraceListNodeCreate(trace, &node);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  *out = node;
  if (flag != nullptr) *flag = 0;
  return ERR_OK;
}

// The frame of a circle or polygon: X along xAxis, Z along the normal.
ErrorKind PlaneFrame(const Vec3_t* xAxis, const Vec3_t* normal, Mat3_t* axes) {
  if (xAxis == nullptr || normal == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = Mat3FromXZAxes(xAxis, normal, axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Rows 0 and 1 of the axes span the circle's plane, and the angle runs from the first towards the
// second: with radius 5, angle 0 gives centre + 5X and a quarter turn gives centre + 5Y.
Vec3_t OnCircle(const Vec3_t& centre, double radius, const Mat3_t& axes, double angle) {
  const Vec3_t x = geo::Row(axes, 0), y = geo::Row(axes, 1);
  return Add(centre, Add(Scale(x, radius * std::cos(angle)), Scale(y, radius * std::sin(angle))));
}

// Compares the first and last vertices by squared distance, which saves a root; a distance of
// exactly kTraceSamePoint still counts as closed. An empty trace is not closed, while a trace of
// one vertex is, its first and last vertex being the same.
int ClosedWithin(const Trace_t* trace, bool xyOnly) {
  if (trace == nullptr || trace->nodes == nullptr) return 0;
  const TraceVertex_t* a = TraceFirstVertex(trace);
  const TraceVertex_t* b = TraceLastVertex(trace);
  const double dx = a->x - b->x, dy = a->y - b->y, dz = xyOnly ? 0.0 : a->z - b->z;
  return dx * dx + dy * dy + dz * dz <= kTraceSamePoint * kTraceSamePoint ? 1 : 0;
}

}  // namespace

// ---- Vertices ----------------------------------------------------------------

void TraceVertexLoad(const Trace_t* trace, const RingNode_t* node, TraceVertex_t* out) {
  // A whole vertex is one copy of known size; zeroing it first and copying
  // a size known only at run time cost more than the rest of a split's work
  // per vertex.
  if (static_cast<size_t>(trace->payloadSize) >= sizeof(TraceVertex_t)) {
    memcpy(out, node->payload, sizeof(TraceVertex_t));
    return;
  }
  *out = TraceVertex_t{};
  // A payload shorter than a vertex fills only the leading bytes; the fields beyond it keep the
  // zeros set above.
  size_t n = static_cast<size_t>(trace->payloadSize);
  if (n > sizeof(TraceVertex_t)) n = sizeof(TraceVertex_t);
  memcpy(out, node->payload, n);
}

ErrorKind TraceAddVertex(Trace_t* trace, const TraceVertex_t* vertex) {
  if (trace == nullptr || vertex == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc;
  // The ring works with payloadSize bytes. A payload no longer than a vertex can be taken straight
  // from it, but a longer one would be read past the vertex's end, hence the padded buffer in the
  // other branch.
  if (static_cast<size_t>(trace->payloadSize) <= sizeof(TraceVertex_t)) {
    rc = RingAdd(trace, vertex);
  } else {
    // A payload that extends a vertex gets zeros after it.
    std::vector<unsigned char> buffer(static_cast<size_t>(trace->payloadSize), 0);
    memcpy(buffer.data(), vertex, sizeof(TraceVertex_t));
    rc = RingAdd(trace, buffer.data());
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceInsertVertexAfter(RingNode_t* node, Trace_t* trace, const TraceVertex_t* vertex) {
  if (node == nullptr || trace == nullptr || vertex == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc;
  if (static_cast<size_t>(trace->payloadSize) <= sizeof(TraceVertex_t)) {
    rc = RingInsertAfter(node, trace, vertex);
  } else {
    // Zeros follow the vertex here for the same reason as in TraceAddVertex.
    std::vector<unsigned char> buffer(static_cast<size_t>(trace->payloadSize), 0);
    memcpy(buffer.data(), vertex, sizeof(TraceVertex_t));
    rc = RingInsertAfter(node, trace, buffer.data());
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Takes over the model's payload size and nothing else: no vertices, tag or items.
ErrorKind TraceCreateLike(const Trace_t* model, Trace_t** out) {
  if (model == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RingCreate(model->payloadSize, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Gives the vertices of one trace the payload size of another. Each passes through a
// TraceVertex_t, so payload bytes beyond a vertex are not carried over: a longer payload in the
// model gets zeros there, a shorter one keeps the leading bytes. An empty trace gives an empty
// ring.
ErrorKind TraceCopyLike(const Trace_t* model, const Trace_t* trace, Trace_t** out) {
  if (model == nullptr || trace == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TraceCreateLike(model, out);
  if (rc == ERR_OK && trace->nodes != nullptr) {
    const RingNode_t* n = trace->nodes;
    do {
      TraceVertex_t v{};
      TraceVertexLoad(trace, n, &v);
      rc = TraceAddVertex(*out, &v);
      n = RingNodeNext(n);
    } while (rc == ERR_OK && n != trace->nodes);
  }
  if (rc != ERR_OK) {
    RingDestroy(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceCreate(Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RingCreate(static_cast<int>(sizeof(TraceVertex_t)), out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Segments ----------------------------------------------------------------

int TraceNextSegment(const Trace_t* trace, RingNode_t** cursor, TraceSegment_t* segment) {
  // A null *cursor starts the walk; afterwards it holds the end node of the segment just given,
  // which is the start of the next. The caller must pass the same segment back each time, because
  // its index is counted up in place.
  if (trace == nullptr || trace->nodes == nullptr || cursor == nullptr || segment == nullptr) return 0;
  RingNode_t* const first = trace->nodes;
  RingNode_t* const last = RingLastNode(trace);
  RingNode_t* a;
  if (*cursor == nullptr) {
    a = first;
    segment->index = 0;
  } else {
    // The ring leads from the last node back to the first, but that step is no segment, so the
    // walk ends here. A trace of one vertex still gives one segment, because the first call does
    // not pass through this test.
    if (*cursor == last) return 0;
    a = *cursor;
    segment->index += 1;
  }
  RingNode_t* n = RingNodeNext(a);
  RingNode_t* end;
  // The flag sits on the vertex after the start. Flags 0, arc, 0, 0 read as an arc over the first
  // three vertices and then a line from the third to the fourth; 0, arc, arc, 0 read as one full
  // circle. A lone vertex is its own successor, and a != n keeps it a point even when it is
  // flagged.
  if (a != n && TraceVertexIsArc(TraceNodeVertex(n))) {
    // An arc whose end vertex is absent ends the walk; going on would wrap round to the first
    // vertex and make up an end.
    if (n == last) return 0;
    RingNode_t* m = RingNodeNext(n);
    segment->vertex[0] = TraceNodeVertex(a);
    segment->vertex[1] = TraceNodeVertex(n);
    segment->vertex[2] = TraceNodeVertex(m);
    if (TraceVertexIsArc(TraceNodeVertex(m))) {
      if (m == last) return 0;
      end = RingNodeNext(m);
      segment->kind = TRACE_SEG_ARC2;
      segment->vertex[3] = TraceNodeVertex(end);
    } else {
      end = m;
      segment->kind = TRACE_SEG_ARC;
    }
  } else {
    end = n;
    segment->kind = a == n ? TRACE_SEG_POINT : TRACE_SEG_LINE;
    segment->vertex[0] = TraceNodeVertex(a);
    segment->vertex[1] = TraceNodeVertex(n);
  }
  // The segment borrows nodes and vertices from the trace: they go stale when the trace is
  // destroyed, and a write through vertex[] changes the trace itself.
  segment->startNode = a;
  segment->endNode = end;
  *cursor = end;
  return 1;
}

// A trace of one vertex counts 1, for its point segment, and an empty or null trace counts 0.
int TraceSegmentCount(const Trace_t* trace) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s;
  int n = 0;
  while (TraceNextSegment(trace, &cursor, &s)) ++n;
  return n;
}

int TraceArcSegmentCount(const Trace_t* trace) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s;
  int n = 0;
  while (TraceNextSegment(trace, &cursor, &s)) n += TraceSegmentIsArc(&s);
  return n;
}

// A point segment has length 0. The result of the arc computation is not passed on, and null
// arguments return ERR_OK with *length untouched, so the return value does not tell whether a
// length was measured.
ErrorKind TraceSegmentLength(const TraceSegment_t* segment, double* length) {
  if (segment == nullptr || length == nullptr) return ERR_OK;
  *length = 0.0;
  // Every kind that TraceNextSegment gives has at least two vertices set; for a point both are the
  // same one.
  const Vec3_t p0 = Pos(segment->vertex[0]);
  const Vec3_t p1 = Pos(segment->vertex[1]);
  if (segment->kind == TRACE_SEG_LINE) {
    *length = Dist(p0, p1);
  } else if (TraceSegmentIsArc(segment)) {
    const Vec3_t p2 = Pos(segment->vertex[2]);
    CvArcLength3Pt(TraceSegmentArcFlag(segment), &p0, &p1, &p2, length);
  }
  return ERR_OK;
}

// For callers that just compare a length with a limit. An arc is at least as long as its chord, so
// a chord beyond twice the limit settles the comparison without measuring the arc. With limit 10,
// a half circle on a chord of 25 returns 25 and not its length of about 39.3, so the result must
// not be added to a total.
double TraceSegmentLengthAgainst(const TraceSegment_t* segment, double limit) {
  if (segment != nullptr && segment->kind == TRACE_SEG_ARC) {
    const double chord = Dist(Pos(segment->vertex[0]), Pos(segment->vertex[2]));
    if (chord > 2.0 * limit) return chord;
  }
  double length = 0.0;
  TraceSegmentLength(segment, &length);
  return length;
}

// A point segment leaves *point as it was, and so do null arguments; a failure in the arc branch
// is not returned either, so a caller that may meet these cases should set *point beforehand.
ErrorKind TraceSegmentMidPoint(const TraceSegment_t* segment, Vec3_t* point) {
  if (segment == nullptr || point == nullptr) return ERR_OK;
  if (segment->kind == TRACE_SEG_LINE) {
    *point = Scale(Add(Pos(segment->vertex[0]), Pos(segment->vertex[1])), 0.5);
  } else if (TraceSegmentIsArc(segment)) {
    TraceSegmentArcMidPoint(segment->vertex[0], segment->vertex[1], segment->vertex[2], point);
  }
  return ERR_OK;
}

ErrorKind TraceSegmentArcMidPoint(const TraceVertex_t* a, const TraceVertex_t* b, const TraceVertex_t* c,
                                  Vec3_t* point) {
  if (a == nullptr || b == nullptr || c == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!TraceVertexIsArc(b)) return ErrorFail(ERR_FAILED, kSrc);
  if (point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t p0 = Pos(a), p1 = Pos(b), p2 = Pos(c);
  Vec3_t tangent;
  // The first argument is 1 for an arc and 0 for a full circle, which is told by c carrying the
  // arc flag as well as b.
  const ErrorKind rc = CvArcPointAtFraction3D(TraceVertexIsArc(c) ? 0 : 1, &p0, &p1, &p2, 0.5, point, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void TraceSegmentTangents(const TraceSegment_t* segment, Vec3_t* startNormal, Vec3_t* endNormal, Vec3_t* startTangent,
                          Vec3_t* endTangent) {
  // The results are unit vectors in XY with z 0. They stay zero where no direction exists, as for
  // a vertical line or for arc points that give no circle, so callers must be ready for a zero
  // vector.
  const Vec3_t zero{0.0, 0.0, 0.0};
  Vec3_t ns = zero, ne = zero, ts = zero, te = zero;
  if (segment != nullptr && segment->kind == TRACE_SEG_LINE) {
    const Vec3_t d = Sub(Pos(segment->vertex[1]), Pos(segment->vertex[0]));
    const double len = std::hypot(d.x, d.y);
    if (len > kTraceSamePoint) {
      ts = te = Vec3_t{d.x / len, d.y / len, 0.0};
      // The normal is the tangent turned a quarter to the left: a line along +X has tangent (1, 0)
      // and normal (0, 1).
      ns = ne = Vec3_t{-ts.y, ts.x, 0.0};
    }
  } else if (segment != nullptr && TraceSegmentIsArc(segment)) {
    const Vec3_t p0 = Pos(segment->vertex[0]), p1 = Pos(segment->vertex[1]), p2 = Pos(segment->vertex[2]);
    CvArc_t arc;
    CvFrame_t frame;
    if (CvArcFrom3Points3D(&p0, &p1, &p2, &arc, &frame) == ERR_OK) {
      const Vec3_t centre = FromFrame(frame, arc.centre);
      // The sign keeps an arc's normal on the same side as a line's. With the centre at the origin
      // and the start at (5, 0), sense 1 gives normal (-1, 0) towards the centre and tangent (0,
      // 1); sense -1 gives normal (1, 0) and tangent (0, -1).
      const double sense = geo::Row(frame.axes, 2).z < 0.0 ? -1.0 : 1.0;
      const Vec3_t end = Pos(TraceSegmentEnd(segment));
      const Vec3_t rs = Sub(centre, p0);
      // A full circle ends where it starts, so the start's radius serves both ends.
      const Vec3_t re = segment->kind == TRACE_SEG_ARC2 ? rs : Sub(centre, end);
      const double ls = std::hypot(rs.x, rs.y), le = std::hypot(re.x, re.y);
      // Guards the divisions below. In a tilted or upright arc the centre can lie straight above
      // or below an end, and then both ends keep zero vectors, not just that one.
      if (ls > kTraceSamePoint && le > kTraceSamePoint) {
        ns = Vec3_t{sense * rs.x / ls, sense * rs.y / ls, 0.0};
        ne = Vec3_t{sense * re.x / le, sense * re.y / le, 0.0};
        ts = Vec3_t{ns.y, -ns.x, 0.0};
        te = Vec3_t{ne.y, -ne.x, 0.0};
      }
    }
  }
  // Whichever outputs are asked for are written, even for a null segment, which gives zeros.
  if (startNormal != nullptr) *startNormal = ns;
  if (endNormal != nullptr) *endNormal = ne;
  if (startTangent != nullptr) *startTangent = ts;
  if (endTangent != nullptr) *endTangent = te;
}

ErrorKind TraceSegmentQuadrantPoints(const TraceSegment_t* segment, Vec3_t points[4], int32_t* count) {
  // A segment that is no arc gives a count of 0, and the result of the arc computation is dropped,
  // so the count is what a caller has to go by.
  if (segment == nullptr || count == nullptr) return ERR_OK;
  *count = 0;
  if (TraceSegmentIsArc(segment)) {
    TraceArcQuadrantPoints(segment->vertex[0], segment->vertex[1], segment->vertex[2], points, count);
  }
  return ERR_OK;
}

ErrorKind TraceArcQuadrantPoints(const TraceVertex_t* a, const TraceVertex_t* b, const TraceVertex_t* c,
                                 Vec3_t points[4], int32_t* count) {
  if (a == nullptr || b == nullptr || c == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!TraceVertexIsArc(b)) return ErrorFail(ERR_FAILED, kSrc);
  if (points == nullptr || count == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *count = 0;
  const Vec3_t p0 = Pos(a), p1 = Pos(b), p2 = Pos(c);
  int32_t collinear = 0;
  // Collinear points define no circle. That is answered with ERR_OK and a count of 0, not with an
  // error.
  if (VecCollinear3Points(&p0, &p1, &p2, &collinear) != ERR_OK || collinear) return ERR_OK;
  CvArc_t arc;
  CvFrame_t frame;
  if (CvArcFrom3Points3D(&p0, &p1, &p2, &arc, &frame) != ERR_OK) return ERR_OK;
  const bool fullCircle = TraceVertexIsArc(c) != 0;
  // The angles 0, 90, 180 and 270 degrees are measured in the arc's own frame, and the points come
  // out in the order of these angles, not in the order of travel.
  for (int q = 0; q < 4; ++q) {
    const double angle = q * (kPi / 2.0);
    // A full circle passes through all four angles, so only an arc needs the range test.
    if (!fullCircle) {
      double fraction = 0.0;
      CvArcFractionOfAngle(arc.startAngle, arc.endAngle, angle, &fraction);
      if (arc.clockwise) fraction = 1.0 - fraction;
      // The slack keeps a quadrant point that coincides with an end of the arc: a fraction of
      // -5e-15 from rounding is still accepted. Written as a negation, the test also drops a
      // fraction that is not a number.
      if (!(fraction > -kArcFractionSlack && fraction < 1.0 + kArcFractionSlack)) continue;
    }
    const Vec3_t local{arc.centre.x + arc.radius * std::cos(angle), arc.centre.y + arc.radius * std::sin(angle), 0.0};
    points[(*count)++] = FromFrame(frame, local);
  }
  return ERR_OK;
}

void TraceSegmentAppendWithDirs(const TraceSegment_t* segment, const Vec3_t* startDir, const Vec3_t* endDir,
                                Trace_t** trace) {
  if (segment == nullptr || trace == nullptr) return;
  // The number of vertices to append, start and end included. Appending two neighbouring segments
  // therefore puts their shared vertex into the trace twice.
  int n = 2;
  if (segment->kind == TRACE_SEG_ARC) n = 3;
  if (segment->kind == TRACE_SEG_ARC2) n = 4;
  // The source vertices keep the directions: the segment's vertices are whole
  // vertices of the trace it was taken from.
  if (startDir != nullptr) segment->vertex[0]->auxDir0 = *startDir;
  // Both directions are written before the loop below copies the vertices, so the source trace and
  // the appended vertices carry the same ones.
  if (endDir != nullptr) segment->vertex[n - 1]->auxDir0 = *endDir;
  bool created = false;
  if (*trace == nullptr) {
    if (TraceCreate(trace) != ERR_OK) return;
    created = true;
  }
  for (int i = 0; i < n; ++i) {
    if (TraceAddVertex(*trace, segment->vertex[i]) != ERR_OK) {
      // Only a trace made here is destroyed. One that the caller passed in keeps the vertices
      // added before the failure, and no error is reported.
      if (created) RingDestroy(trace);
      return;
    }
  }
}

// The return value tells whether another vertex follows, not whether a point was given. Three
// vertices return 1, 1 and 0, each with its point; a fourth call returns 0 and writes nothing. A
// loop must therefore use the point before it tests the result.
int TraceCursorNextPoint(TraceVertexCursor_t* cursor, Vec3_t* point, int32_t* mark) {
  if (cursor == nullptr || cursor->trace == nullptr || cursor->current == nullptr) return 0;
  const TraceVertex_t* v = TraceNodeVertex(cursor->current);
  if (point != nullptr) *point = Pos(v);
  if (mark != nullptr) *mark = (v->flags & TRACE_VF_MARK) != 0 ? 1 : 0;
  cursor->previous = cursor->current;
  RingNode_t* next = RingNodeNext(cursor->current);
  if (next == cursor->trace->nodes) {
    // The last vertex: the cursor is spent.
    cursor->current = nullptr;
    return 0;
  }
  cursor->current = next;
  return 1;
}

// ---- Builders ----------------------------------------------------------------

ErrorKind TraceAddPoint(const Vec3_t* point, Trace_t** trace) {
  if (trace == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Remembered so that a failed add destroys a trace made by this call but not one the caller
  // already had.
  const bool created = *trace == nullptr;
  if (created) {
    const ErrorKind rc = TraceCreate(trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ErrorKind rc = AddAt(*trace, *point, 0);
  if (rc != ERR_OK) {
    if (created) RingDestroy(trace);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceLineCreate(const Vec3_t* a, const Vec3_t* b, Trace_t** out) {
  if (a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Points closer than the least segment length make no trace, yet the result is ERR_OK and *out
  // is not touched. The caller must set *out to null beforehand to tell the two outcomes apart.
  if (Dist(*a, *b) < kTraceMinSegment) return ERR_OK;
  const Vec3_t pts[2] = {*a, *b};
  const ErrorKind rc = BuildTrace(pts, nullptr, 2, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceArcCreate(const Vec3_t* start, const Vec3_t* arcPoint, const Vec3_t* end, Trace_t** out) {
  if (start == nullptr || arcPoint == nullptr || end == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const Vec3_t pts[3] = {*start, *arcPoint, *end};
  // The flag on the middle vertex alone is what TraceNextSegment reads as an arc. The points are
  // not checked for being collinear.
  const int32_t flags[3] = {0, TRACE_VF_ARC, 0};
  const ErrorKind rc = BuildTrace(pts, flags, 3, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceCircleFrom3Points(const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, Trace_t** out) {
  if (a == nullptr || b == nullptr || c == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The first point is repeated as an unflagged fourth vertex, because a full circle needs an end
  // vertex after its two flagged ones.
  const Vec3_t pts[4] = {*a, *b, *c, *a};
  const int32_t flags[4] = {0, TRACE_VF_ARC, TRACE_VF_ARC, 0};
  const ErrorKind rc = BuildTrace(pts, flags, 4, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceCircleCreate(const Vec3_t* centre, double radius, const Vec3_t* xAxis, const Vec3_t* normal,
                            Trace_t** out) {
  if (centre == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Mat3_t axes;
  ErrorKind rc = PlaneFrame(xAxis, normal, &axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Points at 0, 120 and 240 degrees lie as far apart as three can, which keeps the circle well
  // defined when it is worked out from them again. The fourth uses angle 0 and not a full turn, so
  // it equals the first exactly.
  const Vec3_t pts[4] = {OnCircle(*centre, radius, axes, 0.0), OnCircle(*centre, radius, axes, kTwoPi / 3.0),
                         OnCircle(*centre, radius, axes, 2.0 * kTwoPi / 3.0), OnCircle(*centre, radius, axes, 0.0)};
  const int32_t flags[4] = {0, TRACE_VF_ARC, TRACE_VF_ARC, 0};
  rc = BuildTrace(pts, flags, 4, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePolygonCreate(const Vec3_t* centre, double radius, const Vec3_t* xAxis, const Vec3_t* normal,
                             int32_t count, Trace_t** out) {
  if (centre == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Mat3_t axes;
  ErrorKind rc = PlaneFrame(xAxis, normal, &axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Building b;
  rc = TraceCreate(&b.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A count of 4 gives vertices at 0, 90, 180 and 270 degrees and, after the loop, the first one
  // again: count + 1 in all. A count of zero or less skips the loop, and with it the division, and
  // leaves a single vertex.
  for (int32_t i = 0; i < count; ++i) {
    rc = AddAt(b.trace, OnCircle(*centre, radius, axes, kTwoPi * i / count), 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = AddAt(b.trace, OnCircle(*centre, radius, axes, 0.0), 0);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = b.Release();
  return ERR_OK;
}

ErrorKind TraceHelixCreate(double tolerance, int32_t turns, double pitch, double radius, const Vec3_t* centre,
                           int32_t counterClockwise, Trace_t** out) {
  if (centre == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double step = kHelixCoarseStep;
  if (radius > tolerance) {
    // A chord tolerance of zero or less would ask for infinitely many points.
    if (!(tolerance > 0.0)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
    // The chord of a step strays from the circle by about radius * step² / 8, which for this step
    // is half the tolerance. Tolerance 0.01 and radius 1 give a step of 0.2.
    step = 2.0 * std::sqrt(tolerance * radius) / radius;
  }
  // The whole steps in a turn plus one, so the step taken is no longer than the one asked for: a
  // step of 0.2 fits 31.4 times, which gives 32 points per turn.
  const double perTurn = 1.0 - std::trunc(-kTwoPi / step);
  // Must come before the conversion, which is undefined for a value outside the range of int32_t.
  // The negated form also catches a value that is not a number.
  if (!(perTurn <= static_cast<double>(INT32_MAX))) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t n = static_cast<int32_t>(perTurn);
  Building b;
  ErrorKind rc = TraceCreate(&b.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double da = (counterClockwise ? kTwoPi : -kTwoPi) / n;
  const double dh = n > 0 ? pitch / n : 0.0;
  // The height runs on through all turns, while the angle starts again at 0 in each, so rounding
  // in the angle does not build up from turn to turn. The last vertex lies one step short of the
  // full turns: 2 turns of 32 points end at 63/64 of the total rise. Zero turns give an empty
  // trace.
  double h = 0.0;
  for (int32_t turn = 0; n > 0 && turn < turns; ++turn) {
    double a = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      const Vec3_t p{centre->x + radius * std::cos(a), centre->y + radius * std::sin(a), centre->z + h};
      rc = AddAt(b.trace, p, 0);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      a += da;
      h += dh;
    }
  }
  *out = b.Release();
  return ERR_OK;
}

ErrorKind TraceListNodeCreate(Trace_t* trace, TraceListNode_t** out) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* node = static_cast<TraceListNode_t*>(calloc(1, sizeof(TraceListNode_t)));
  if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // A lone node is a ring of one, linked to itself, as the list walks and the append expect. The
  // node takes the trace by pointer without copying it; if this function fails, the trace is still
  // the caller's.
  node->next = node;
  node->prev = node;
  node->trace = trace;
  *out = node;
  return ERR_OK;
}

ErrorKind TraceListAppend(Trace_t* trace, TraceListNode_t** list) {
  if (trace == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* node = nullptr;
  // Unlike WrapInNode, a failure here leaves the trace alone, and the caller still has to free it.
  const ErrorKind rc = TraceListNodeCreate(trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendTyped(node, list);
  return ERR_OK;
}

ErrorKind TraceListLineCreate(const Vec3_t* a, const Vec3_t* b, TraceListNode_t** out, int32_t* flag) {
  if (a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // There is no least length here, unlike in TraceLineCreate: equal points still give a trace of
  // two vertices.
  const Vec3_t pts[2] = {*a, *b};
  Trace_t* trace = nullptr;
  ErrorKind rc = BuildTrace(pts, nullptr, 2, &trace);
  // No cleanup is needed after a failure, since WrapInNode has then destroyed the trace already.
  if (rc == ERR_OK) rc = WrapInNode(trace, out, flag);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceListPointCreate(const Vec3_t* point, TraceListNode_t** out, int32_t* flag) {
  if (point == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* trace = nullptr;
  // A single vertex, which TraceNextSegment gives back as a point segment.
  ErrorKind rc = BuildTrace(point, nullptr, 1, &trace);
  if (rc == ERR_OK) rc = WrapInNode(trace, out, flag);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceListQuadCreate(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3,
                              TraceListNode_t** out, int32_t* flag) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || p3 == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The first corner again at the end makes the outline closed for TraceIsClosed.
  const Vec3_t pts[5] = {*p0, *p1, *p2, *p3, *p0};
  Trace_t* trace = nullptr;
  ErrorKind rc = BuildTrace(pts, nullptr, 5, &trace);
  if (rc == ERR_OK) rc = WrapInNode(trace, out, flag);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceListRectCreate(const Box_t* box, TraceListNode_t** out) {
  if (box == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The rectangle lies at the middle height of the box: z from 0 to 10 puts it at 5. Its corners
  // run counterclockwise seen from above, starting at the smallest x and y.
  const double z = (box->min[2] + box->max[2]) / 2.0;
  const Vec3_t p0{box->min[0], box->min[1], z}, p1{box->max[0], box->min[1], z};
  const Vec3_t p2{box->max[0], box->max[1], z}, p3{box->min[0], box->max[1], z};
  const ErrorKind rc = TraceListQuadCreate(&p0, &p1, &p2, &p3, out, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceListFromPointArray(int32_t close, const double* z, const Array_t* points, TraceListNode_t** out,
                                  int32_t* flag) {
  if (points == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The elements are read through a cast to Vec3_t below, so any other element size has to be
  // refused first.
  if (points->elemSize != static_cast<int32_t>(sizeof(Vec3_t))) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int count = ArrayCount(points);
  // Closing needs a first point to return to. Without closing, an empty array is accepted and
  // gives a node with an empty trace.
  if (close && count < 1) return ErrorFail(ERR_BAD_ARG, kSrc);
  Building b;
  ErrorKind rc = TraceCreate(&b.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t first{}, last{};
  for (int i = 0; i < count; ++i) {
    Vec3_t p = *static_cast<const Vec3_t*>(ArrayAt(points, i));
    // One height for all points, replacing their own; first and last are taken after this, so the
    // closing vertex has it too.
    if (z != nullptr) p.z = *z;
    if (i == 0) first = p;
    last = p;
    rc = AddAt(b.trace, p, 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Tested in XY only: points that end above or below their start get no closing vertex, and
  // neither does a single point.
  if (close && (std::fabs(last.x - first.x) > kTraceSamePoint || std::fabs(last.y - first.y) > kTraceSamePoint)) {
    rc = AddAt(b.trace, first, 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Released before the call because WrapInNode destroys the trace when it fails; if the guard
  // still held it, it would be destroyed twice.
  rc = WrapInNode(b.Release(), out, flag);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceListGroupAppend(TraceListNode_t** node, TraceListListNode_t** groups) {
  if (node == nullptr || *node == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A group is made only when there is none yet; later calls add to the last group and do not open
  // a new one.
  if (*groups == nullptr) {
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    if (group == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    group->next = group;
    group->prev = group;
    *groups = group;
  }
  // The groups form a ring, so the node before the head is the last one.
  auto* lastGroup = static_cast<TraceListListNode_t*>((*groups)->prev);
  // The whole list moves: a single-record append would relink only its head
  // and lose the records behind it.
  BsListAppendListTyped(*node, &lastGroup->traces);
  *node = nullptr;
  return ERR_OK;
}

// ---- Copy, attach, free ------------------------------------------------------

ErrorKind TraceCopy(const Trace_t* trace, Trace_t** out) {
  if (out != nullptr) *out = nullptr;
  if (trace == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // RingCopy copies whole payloads and the hooked items, and leaves the tag
  // and the other items behind.
  const ErrorKind rc = RingCopy(trace, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceListCopy(const TraceListNode_t* list, TraceListNode_t** out) {
  if (out != nullptr) *out = nullptr;
  if (list == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceListNode_t* n = list;
  do {
    auto* node = static_cast<TraceListNode_t*>(calloc(1, sizeof(TraceListNode_t)));
    // The copies made so far stay in *out, and the caller has to free them.
    if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    *node = *n;
    // The assignment above also copied the links and the trace pointer of the source. The links
    // must be reset before the append, and the trace cleared, or both lists would hold the same
    // trace and freeing them would destroy it twice.
    node->next = node;
    node->prev = node;
    node->trace = nullptr;
    // A trace that cannot be copied leaves the node without one.
    if (n->trace != nullptr) TraceCopy(n->trace, &node->trace);
    BsListAppendTyped(node, out);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TraceAttachItem(Trace_t* trace, int32_t kind, void* object) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // No hooks go with the object, so the trace does not take ownership; the caller keeps the object
  // alive while it is attached.
  const ErrorKind rc = RingAttachItem(trace, object, kind);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// Release hook for an attached trace that its holder owns.
void ReleaseOwnedTrace(void* object) {
  auto* trace = static_cast<Trace_t*>(object);
  RingDestroy(&trace);
}

ErrorKind CopyOwnedTrace(const void* object, void** out) {
  Trace_t* copy = nullptr;
  // Copies the trace in full, so that a trace and its copy each own their attached trace and can
  // be destroyed in either order.
  const ErrorKind rc = TraceCopy(static_cast<const Trace_t*>(object), &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = copy;
  return ERR_OK;
}

}  // namespace

const RingItemHooks_t kTraceOwnedTraceHooks = {ReleaseOwnedTrace, CopyOwnedTrace};

// Takes ownership of the object whatever the outcome: a failure destroys it, a null trace
// included, so the caller must not free it afterwards. A null object goes through the plain
// attach, having nothing to own.
ErrorKind TraceAttachOwnedTrace(Trace_t* trace, int32_t kind, Trace_t* object) {
  if (object == nullptr) {
    const ErrorKind rc = TraceAttachItem(trace, kind, nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const ErrorKind rc =
      trace == nullptr ? ERR_BAD_ARG : RingAttachOwnedItem(trace, object, kind, &kTraceOwnedTraceHooks);
  if (rc != ERR_OK) {
    RingDestroy(&object);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceListAttachItem(TraceListNode_t* list, int32_t kind, void* object) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Every trace gets the same pointer, so the object stays the caller's and has to outlive its use
  // by all of them. A failure stops the walk, and the traces before it keep the item.
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      const ErrorKind rc = TraceAttachItem(n->trace, kind, object);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TraceListSetTag(int32_t tag, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    // Nodes may be without a trace, for instance after a copy in TraceListCopy that failed.
    if (n->trace != nullptr) n->trace->tag = tag;
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TraceFreeList(TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ERR_OK;
  TraceListNode_t* head = *list;
  TraceListNode_t* n = head;
  do {
    // Read before the node is freed, as its links are gone afterwards.
    TraceListNode_t* next = TraceListNext(n);
    RingDestroy(&n->trace);
    free(n);
    n = next;
  } while (n != head);
  *list = nullptr;
  return ERR_OK;
}

ErrorKind TraceListListFree(TraceListListNode_t** lists) {
  if (lists == nullptr || *lists == nullptr) return ERR_OK;
  TraceListListNode_t* head = *lists;
  TraceListListNode_t* n = head;
  do {
    auto* next = static_cast<TraceListListNode_t*>(n->next);
    // The traces go before the group that holds their list; after the group is freed they could no
    // longer be reached.
    TraceFreeList(&n->traces);
    free(n);
    n = next;
  } while (n != head);
  *lists = nullptr;
  return ERR_OK;
}

ErrorKind TraceListHolderFree(TraceListListNode_t** holder) {
  if (holder == nullptr || *holder == nullptr) return ERR_OK;
  // Frees this one holder without visiting or relinking its neighbours, so it must not be part of
  // a longer ring; TraceListListFree is for those.
  TraceFreeList(&(*holder)->traces);
  free(*holder);
  *holder = nullptr;
  return ERR_OK;
}

// ---- Closedness --------------------------------------------------------------

int TraceIsClosed(const Trace_t* trace) { return ClosedWithin(trace, false); }

// Ends at (0, 0, 0) and (0, 0, 5) are closed here but not for TraceIsClosed, as the height is left
// out.
int TraceIsClosedXY(const Trace_t* trace) { return ClosedWithin(trace, true); }
