/*
 * Builds traces for arcs and simple shapes, and cuts or refines existing traces segment by
 * segment. The arc functions reduce their input to a start, an arc vertex and an end, which pass
 * through Build to AddAt; a full circle takes two arc vertices. The splitters walk the source with
 * TraceNextSegment, rebuild arcs in ArcPiece and gather lines in an open run until something else
 * ends it. A shape being filled sits in an owner object, so an early return destroys it and
 * Release hands it over.
 */
#include "trace/traceArcs.h"

#include <cmath>
#include <cstdlib>

#include "base/geomath.h"
#include "base/tol.h"
#include "trace/traceHandle.h"

namespace {

const char kSrc[] = "src/traceArcs";

using geo::Add;
using geo::Cross;
using geo::Len;
using geo::Scale;
using geo::Sub;

// The angular step of a spiral turn whose radius is within the chord
// tolerance.
constexpr double kSpiralCoarseStep = kPi / 10.0;
constexpr double kDegToRad = 0.017453292519943295;

ErrorKind AddAt(Trace_t* trace, const Vec3_t& p, int32_t flags) {
  TraceVertex_t v{};
  v.flags = flags;
  TraceVertexSetPos(&v, p);
  const ErrorKind rc = TraceAddVertex(trace, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A new trace of the given points; the middle ones flagged by `flags`.
ErrorKind Build(const Vec3_t* points, const int32_t* flags, int n, Trace_t** out) {
  TraceOwner b;
  ErrorKind rc = TraceCreate(&b.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int i = 0; i < n; ++i) {
    rc = AddAt(b.trace, points[i], flags[i]);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = b.Release();
  return ERR_OK;
}

ErrorKind BuildArc(const Vec3_t& s, const Vec3_t& m, const Vec3_t& e, Trace_t** out) {
  const Vec3_t pts[3] = {s, m, e};
  const int32_t flags[3] = {0, TRACE_VF_ARC, 0};
  const ErrorKind rc = Build(pts, flags, 3, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Angles are radians from row 0 of the axes towards row 1: 0 gives origin + radius * X, kPi / 2
// gives origin + radius * Y, and a negative angle turns the other way.
Vec3_t AtAngle(const Vec3_t& origin, const Mat3_t& axes, double radius, double angle) {
  const Vec3_t x = geo::Row(axes, 0), y = geo::Row(axes, 1);
  return Add(origin, Add(Scale(x, radius * std::cos(angle)), Scale(y, radius * std::sin(angle))));
}

Vec3_t Pos(const TraceVertex_t* v) { return TraceVertexPos(v); }

// A zero vector comes back as it is, so the result may lack unit length.
Vec3_t Unit(const Vec3_t& v) {
  const double l = Len(v);
  return l > 0.0 ? Scale(v, 1.0 / l) : v;
}

// Appends a new node holding the trace to the list; the trace is destroyed
// when the node cannot be made.
ErrorKind AppendPiece(Trace_t** trace, TraceListNode_t** list) {
  // Once the list owns the trace the caller's pointer is cleared; for &run.trace that prevents a
  // second destruction and makes the next line start a new run.
  const ErrorKind rc = TraceListAppend(*trace, list);
  if (rc != ERR_OK) {
    RingDestroy(trace);
    return ErrorFail(rc, kSrc);
  }
  *trace = nullptr;
  return ERR_OK;
}

// The piece of a single arc or full-circle segment, built fresh from its
// defining vertices.
ErrorKind ArcPiece(const TraceSegment_t& s, Trace_t** out) {
  // Only positions are passed on, not flags or other vertex fields.
  const Vec3_t a = Pos(s.vertex[0]), b = Pos(s.vertex[1]), c = Pos(s.vertex[2]);
  const ErrorKind rc = s.kind == TRACE_SEG_ARC2 ? TraceCircleFrom3Points(&a, &b, &c, out) : TraceArcCreate(&a, &b, &c, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// ---- Arcs --------------------------------------------------------------------

ErrorKind TraceArcFromFrame(const CvArc_t* arc, const CvFrame_t* frame, Trace_t** out) {
  if (arc == nullptr || frame == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double t6 = 0.0;
  TolGet(TOL_SLOT_ANGLE, &t6);
  const double s = arc->startAngle, e = arc->endAngle, r = arc->radius;
  const Vec3_t& o = frame->origin;
  const Mat3_t& ax = frame->axes;
  ErrorKind rc;
  // Only a forward full turn matches: 0 to kTwoPi does, 0 to -kTwoPi does not. The ends of a
  // circle coincide, so a single arc vertex would leave only two distinct points, too few to fix
  // it; two arc vertices, a third and two thirds round, give three.
  if (std::fabs(e - s - kTwoPi) <= t6) {
    const Vec3_t pts[4] = {AtAngle(o, ax, r, 0.0), AtAngle(o, ax, r, s + kTwoPi / 3.0),
                           AtAngle(o, ax, r, s + 2.0 * kTwoPi / 3.0), AtAngle(o, ax, r, e)};
    const int32_t flags[4] = {0, TRACE_VF_ARC, TRACE_VF_ARC, 0};
    rc = Build(pts, flags, 4, out);
  } else {
    rc = BuildArc(AtAngle(o, ax, r, 0.0), AtAngle(o, ax, r, (e - s) / 2.0), AtAngle(o, ax, r, e), out);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceArcThrough3Points(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Trace_t** out) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CvArc_t arc{};
  ErrorKind rc = CvArcFrom3Points2D(p0, p1, p2, &arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t c = arc.centre;
  // X points from the centre to p0, so angle 0 is the start. The arc vertex is placed anew at half
  // the sweep; p1 shapes the arc but is in general not a vertex of the result.
  const Vec3_t x = Unit(Sub(*p0, c));
  const Vec3_t v = Unit(Sub(*p1, c));
  // Example: on a counter-clockwise arc with p1 at 270 degrees from p0, the cross product has a
  // negative z while clockwise is 0. Both sides of the test below are then false, hence equal, and
  // z is flipped to point up.
  Vec3_t z = Unit(Cross(x, v));
  // The arc point may lie more than half a turn from the start, where the
  // cross product points against the direction of travel: the frame's normal
  // follows the arc's turn instead.
  if ((arc.clockwise != 0) == (z.z > 0.0)) z = Scale(z, -1.0);
  Mat3_t axes;
  rc = Mat3FromXZAxes(&x, &z, &axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double a = CvArcSweep(&arc);
  rc = BuildArc(AtAngle(c, axes, arc.radius, 0.0), AtAngle(c, axes, arc.radius, a / 2.0),
                AtAngle(c, axes, arc.radius, a), out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceArcFromCentre(const Vec3_t* centre, const Vec3_t* start, double sweepDeg, const Vec3_t* normal,
                             Trace_t** out) {
  if (centre == nullptr || start == nullptr || normal == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The negated comparison refuses a NaN sweep too. A sweep of 360 would put start and end on the
  // same point, where one arc vertex cannot define the circle.
  if (!(std::fabs(sweepDeg) < 360.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double r = geo::Dist(*start, *centre);
  if (r < kTraceMinSegment) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t x = Sub(*start, *centre);
  Mat3_t axes;
  ErrorKind rc = Mat3FromXZAxes(&x, normal, &axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double a = sweepDeg * kDegToRad;
  rc = BuildArc(AtAngle(*centre, axes, r, 0.0), AtAngle(*centre, axes, r, a / 2.0), AtAngle(*centre, axes, r, a), out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceArcFromCentreXY(const Vec3_t* centre, const Vec3_t* start, double sweepDeg, Trace_t** out) {
  const Vec3_t n{0.0, 0.0, 1.0};
  const ErrorKind rc = TraceArcFromCentre(centre, start, sweepDeg, &n, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceArcCentreStartEndNormal(int32_t clockwise, const Vec3_t* centre, const Vec3_t* start,
                                       const Vec3_t* end, const Vec3_t* normal, Trace_t** out) {
  if (centre == nullptr || start == nullptr || end == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CvArc_t arc{};
  CvFrame_t frame{};
  ErrorKind rc = CvArcFrom3PointsNormal(clockwise, centre, start, end, normal, &arc, &frame);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The end angle is used as the size of the sweep, and the sign is added here for the direction.
  // For w = kPi the arc vertex lies at 45 degrees, or at -45 degrees when clockwise.
  const double w = arc.endAngle;
  const double quarter = clockwise != 0 ? -w / 4.0 : w / 4.0;
  rc = BuildArc(*start, AtAngle(frame.origin, frame.axes, arc.radius, quarter), *end, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceArcCentreStartEndDir(int32_t clockwise, const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end,
                                    Trace_t** out) {
  const ErrorKind rc = TraceArcCentreStartEndNormal(clockwise, centre, start, end, nullptr, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceArcCentreStartEnd(const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end, Trace_t** out) {
  const ErrorKind rc = TraceArcCentreStartEndNormal(0, centre, start, end, nullptr, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Shapes ------------------------------------------------------------------

ErrorKind TraceListFilletRectCreate(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3,
                                    double radius, TraceListNode_t** out) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || p3 == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const Vec3_t u = Unit(Sub(*p1, *p0));
  const Vec3_t v = Unit(Sub(*p2, *p1));
  const double shorter = std::fmin(Len(Sub(*p1, *p0)), Len(Sub(*p2, *p1)));
  // Half the shorter side is the limit at which two fillets on one side meet without overlapping:
  // a 10 by 4 rectangle with radius 3 gets r = 2. Only p0-p1 and p1-p2 are measured, so the points
  // must form a rectangle in that order.
  const double r = std::fmin(shorter / 2.0, radius);

  TraceOwner b;
  ErrorKind rc = TraceCreate(&b.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!(r >= kTraceMinSegment)) {
    const Vec3_t* corners[5] = {p0, p1, p2, p3, p0};
    for (const Vec3_t* c : corners) {
      rc = AddAt(b.trace, *c, 0);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  } else {
    const Vec3_t ru = Scale(u, r), rv = Scale(v, r);
    // The arc point of the corner about `centre` between a and b.
    auto arcPoint = [r](const Vec3_t& centre, const Vec3_t& a, const Vec3_t& b) {
      // The chord's midpoint lies on the bisector of the corner, and pushing it out to distance r
      // from the centre lands on the fillet. With centre (8, 2), a = (8, 0), b = (10, 2) and r =
      // 2, the midpoint (9, 1) becomes (9.414, 0.586).
      const Vec3_t m = Scale(Add(a, b), 0.5);
      return Add(centre, Scale(Unit(Sub(m, centre)), r));
    };
    const Vec3_t a1 = Sub(*p1, ru), b1 = Add(*p1, rv);
    const Vec3_t a2 = Sub(*p2, rv), b2 = Sub(*p2, ru);
    const Vec3_t a3 = Add(*p3, ru), b3 = Sub(*p3, rv);
    const Vec3_t a0 = Add(*p0, rv), b0 = Add(*p0, ru);
    struct Item {
      Vec3_t p;
      int32_t flags;
      bool skip;  // left out when it repeats the vertex before it in XY
    };
    const Item items[13] = {
        {Add(*p0, ru), 0, false},
        {a1, 0, true},
        {arcPoint(Add(a1, rv), a1, b1), TRACE_VF_ARC, false},
        {b1, 0, false},
        {a2, 0, true},
        {arcPoint(Sub(a2, ru), a2, b2), TRACE_VF_ARC, false},
        {b2, 0, false},
        {a3, 0, true},
        {arcPoint(Sub(a3, rv), a3, b3), TRACE_VF_ARC, false},
        {b3, 0, false},
        {a0, 0, true},
        {arcPoint(Add(a0, ru), a0, b0), TRACE_VF_ARC, false},
        {b0, 0, false},
    };
    Vec3_t last{};
    for (int i = 0; i < 13; ++i) {
      // In the 10 by 4 rectangle with r = 2 the short sides vanish: a2 falls on b1 at (10, 2) and
      // a0 on b3 at (0, 2). Only fillet starts are marked skip, so an arc vertex or a fillet end
      // is never dropped.
      if (items[i].skip && std::fabs(items[i].p.x - last.x) <= kTraceSamePoint &&
          std::fabs(items[i].p.y - last.y) <= kTraceSamePoint) {
        continue;
      }
      rc = AddAt(b.trace, items[i].p, items[i].flags);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      last = items[i].p;
    }
  }
  TraceListNode_t* node = nullptr;
  rc = TraceListNodeCreate(b.trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  b.Release();
  *out = node;
  return ERR_OK;
}

ErrorKind TraceSpiralCreate(double tolerance, int32_t turns, double startRadius, double decrease, const Vec3_t* centre,
                            double z, int32_t counterClockwise, Trace_t** out) {
  if (centre == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceOwner b;
  ErrorKind rc = TraceCreate(&b.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double r = startRadius;
  for (int32_t turn = 0; turn < turns; ++turn) {
    // A chord over the angle e strays from the circle by about r * e * e / 8, which this e makes
    // half the tolerance. For tolerance 0.01 and r = 1, e is 0.2, kTwoPi / e is 31.4 and m becomes
    // 32. The step is chosen once per turn, from the radius at its start.
    const double e = r > tolerance ? 2.0 * std::sqrt(tolerance * r) / r : kSpiralCoarseStep;
    const double m = 1.0 - std::trunc(-kTwoPi / e);
    // A step too small to count its points makes no turn rather than an
    // endless one.
    if (!(m > 0.0) || !(m < 1e9)) continue;
    const int64_t points = static_cast<int64_t>(m);
    const double da = (counterClockwise != 0 ? kTwoPi : -kTwoPi) / m;
    // Each turn starts again at angle 0 and its last point falls one step short of a full turn, so
    // the next turn follows without a repeated vertex. The radius drops by decrease / m after each
    // point, which adds up to `decrease` over the turn.
    double a = 0.0;
    for (int64_t j = 0; j < points; ++j) {
      rc = AddAt(b.trace, Vec3_t{centre->x + r * std::cos(a), centre->y + r * std::sin(a), z}, 0);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      a += da;
      r -= decrease / m;
    }
  }
  *out = b.Release();
  return ERR_OK;
}

// ---- Splitting into pieces -----------------------------------------------------

ErrorKind TraceSplitArcsAndLines(const Trace_t* trace, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner pieces;
  ErrorKind rc;
  // A trace without segments still yields one piece, its copy, so success never hands out an empty
  // list.
  if (TraceSegmentCount(trace) == 0) {
    Trace_t* copy = nullptr;
    rc = TraceCopy(trace, &copy);
    if (rc == ERR_OK) rc = AppendPiece(&copy, &pieces.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *out = pieces.Release();
    return ERR_OK;
  }
  TraceOwner run;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind == TRACE_SEG_LINE) {
      // The first line gives the run both its vertices; a later line adds only its end, because
      // its start is already there.
      if (run.trace == nullptr) {
        const Vec3_t a = Pos(s.vertex[0]), b = Pos(s.vertex[1]);
        rc = TraceLineCreate(&a, &b, &run.trace);
      } else {
        TraceVertex_t end;
        TraceVertexLoad(trace, s.endNode, &end);
        rc = TraceAddVertex(run.trace, &end);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      continue;
    }
    // The open run must go into the list before the piece that ends it, or the pieces would leave
    // the source order.
    if (run.trace != nullptr) {
      rc = AppendPiece(&run.trace, &pieces.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (s.kind == TRACE_SEG_POINT) {
      TraceListNode_t* node = nullptr;
      const Vec3_t p = Pos(s.vertex[0]);
      rc = TraceListPointCreate(&p, &node, nullptr);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      BsListAppendTyped(node, &pieces.list);
    } else {
      Trace_t* piece = nullptr;
      rc = ArcPiece(s, &piece);
      if (rc == ERR_OK) rc = AppendPiece(&piece, &pieces.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  if (run.trace != nullptr) {
    rc = AppendPiece(&run.trace, &pieces.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = pieces.Release();
  return ERR_OK;
}

ErrorKind TraceListSplitArcsAndLines(TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The count is taken before any piece is appended, so the loop meets only the original nodes:
  // [A, B] becomes [B, a1, a2] and then [a1, a2, b1].
  const int n = BsListCount(*list);
  for (int i = 0; i < n; ++i) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(list, &node);
    TraceListNode_t* pieces = nullptr;
    const ErrorKind rc = TraceSplitArcsAndLines(node->trace, &pieces);
    if (rc != ERR_OK) {
      // The node stays in the list, back at its place in front.
      BsListNode_t* head = *list;
      BsListPrepend(node, &head);
      *list = static_cast<TraceListNode_t*>(head);
      return ErrorFail(rc, kSrc);
    }
    BsListAppendListTyped(pieces, list);
    RingDestroy(&node->trace);
    free(node);
  }
  return ERR_OK;
}

ErrorKind TraceSplitAtArcs(const Trace_t* trace, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (trace == nullptr) {
    TraceFreeList(list);
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The run being built is already in the list, which owns it.
  Trace_t* run = nullptr;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    // A dropped point does not end the run, so lines on both sides of it share one piece, unlike
    // in TraceSplitArcsAndLines.
    if (s.kind == TRACE_SEG_POINT) continue;
    if (s.kind == TRACE_SEG_LINE) {
      if (run == nullptr) {
        // The new run belongs to `fresh` until the list has it. Release then leaves the list as
        // the only owner, and `run` merely points at it for adding vertices.
        TraceOwner fresh;
        rc = TraceCreate(&fresh.trace);
        if (rc == ERR_OK) {
          TraceVertex_t start;
          TraceVertexLoad(trace, s.startNode, &start);
          rc = TraceAddVertex(fresh.trace, &start);
        }
        if (rc == ERR_OK) rc = TraceListAppend(fresh.trace, list);
        if (rc != ERR_OK) break;
        run = fresh.Release();
      }
      TraceVertex_t end;
      TraceVertexLoad(trace, s.endNode, &end);
      rc = TraceAddVertex(run, &end);
      if (rc != ERR_OK) break;
      continue;
    }
    run = nullptr;
    Trace_t* piece = nullptr;
    rc = ArcPiece(s, &piece);
    if (rc == ERR_OK) rc = AppendPiece(&piece, list);
    if (rc != ERR_OK) break;
  }
  if (rc != ERR_OK) {
    TraceFreeList(list);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- Subdividing lines -------------------------------------------------------

ErrorKind TraceSubdivideLines(double step, Trace_t* trace) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // A step that is no length would insert without end.
  if (!(step > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind != TRACE_SEG_LINE) continue;
    const Vec3_t a = Pos(s.vertex[0]), b = Pos(s.vertex[1]);
    // The length is taken in XY: a vertical line has length 0, fails the test below and never
    // reaches the division by len.
    const double len = geo::DistXY(a, b);
    if (!(len > step)) continue;
    const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
    RingNode_t* after = s.startNode;
    // Positions come from k * step, not from a running sum, so rounding does not build up. The
    // strict comparison avoids a vertex on the end point: length 10 with step 3 gets vertices at
    // 3, 6 and 9, length 9 only at 3 and 6.
    for (int64_t k = 1; static_cast<double>(k) * step < len; ++k) {
      const double d = static_cast<double>(k) * step;
      TraceVertex_t v{};
      v.x = a.x + ux * d;
      v.y = a.y + uy * d;
      v.z = a.z;
      const ErrorKind rc = TraceInsertVertexAfter(after, trace, &v);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      after = RingNodeNext(after);
    }
  }
  return ERR_OK;
}

ErrorKind TraceListSubdivideLines(double step, TraceListNode_t* list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* n = list;
  // Traces handled before a failure keep their new vertices.
  do {
    if (n->trace != nullptr) {
      const ErrorKind rc = TraceSubdivideLines(step, n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}
