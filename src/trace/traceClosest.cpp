/*
 * Finds where two traces come closest by measuring their segments pair by pair and keeping the
 * smallest distance seen. In the XY measure each segment becomes a plain shape, its kind picks a
 * line or arc routine, and a closest point that falls off an arc is replaced using segment ends.
 * The linear measure works on 3D lines instead, then pulls the result back onto the segments. A
 * separate part orders list nodes by distance from a shared reference point, which has to stay
 * unchanged while a sort runs.
 */
#include "trace/traceClosest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/cv.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/tol.h"

namespace {

const char kSrc[] = "src/traceClosest";

// The linear measure snaps fractions within this of a segment's ends.
constexpr double kSnap = 1e-6;

Vec3_t g_reference{0.0, 0.0, 0.0};

// Both flags are false for a line. The arc routines read a false `arc` as a full circle, so a line
// must never be passed in the arc's place.
struct Shape {
  Vec3_t p0, p1, p2, start, end;
  bool arc, circle;
};

// `end` comes from TraceSegmentEnd and not from p1, since p1 is merely the second defining vertex
// of an arc. For a line p2 stays zero and must not be used.
Shape ShapeOf(const TraceSegment_t* s) {
  Shape sh{};
  sh.p0 = TraceVertexPos(s->vertex[0]);
  sh.p1 = TraceVertexPos(s->vertex[1]);
  sh.arc = s->kind == TRACE_SEG_ARC;
  sh.circle = s->kind == TRACE_SEG_ARC2;
  if (sh.arc || sh.circle) sh.p2 = TraceVertexPos(s->vertex[2]);
  sh.start = sh.p0;
  sh.end = TraceVertexPos(TraceSegmentEnd(s));
  return sh;
}

// A failed RadialFraction returns DBL_MAX, which fails this test as well, so an arc that cannot be
// built is handled as one the point misses.
bool InsideArc(double f) { return f > -kTolZero && f < kTolAboveOne; }

// The sweep fraction of a point projected radially onto the arc or circle.
double RadialFraction(const Shape& s, const Vec3_t& p) {
  CvArc_t arc{};
  const ErrorKind rc = s.circle ? CvCircleFrom3Points2D(&s.p0, &s.p1, &s.p2, &arc)
                                : CvArcFrom3Points2D(&s.p0, &s.p1, &s.p2, &arc);
  if (rc != ERR_OK) return DBL_MAX;
  Vec3_t on;
  double f = DBL_MAX, d = 0.0;
  if (CvArcProjectRadial(&p, &arc, arc.radius, arc.startAngle, arc.endAngle, arc.clockwise, &on, &f, &d) != ERR_OK) {
    return DBL_MAX;
  }
  return f;
}

// pa and fa belong to the caller's first segment, pb and fb to the second, whichever order the
// helpers worked in.
struct PairResult {
  double d;
  Vec3_t pa, pb;
  double fa, fb;
};

// p is expected to be one of the two ends, so the smaller distance just tells which. Ends that
// coincide in XY give 0.
double EndParam(const Shape& s, const Vec3_t& p) {
  return geo::Dist2XY(p, s.start) <= geo::Dist2XY(p, s.end) ? 0.0 : 1.0;
}

// The order of the arguments decides the sides: the first shape fills pa and fa. Callers holding a
// line and an arc must therefore swap them to match the original pair.
void ClosestEnds(const Shape& a, const Shape& b, PairResult* r) {
  CvNearestEndpoints2D(&a.start, &a.end, &b.start, &b.end, &r->d, &r->pa, &r->pb);
  r->fa = EndParam(a, r->pa);
  r->fb = EndParam(b, r->pb);
}

// The nearer end of `ends` to the point p (the start on a tie).
void NearerEnd(const Shape& ends, const Vec3_t& p, Vec3_t* q, double* f, double* d) {
  const double ds = geo::DistXY(ends.start, p), de = geo::DistXY(ends.end, p);
  if (ds <= de) {
    *q = ends.start;
    *f = 0.0;
    *d = ds;
  } else {
    *q = ends.end;
    *f = 1.0;
    *d = de;
  }
}

// The circle's nearest points to the arc's start and end; the nearer pair
// (the start on a tie). Returns false when the circle cannot be built.
bool CircleToArcEnds(const Shape& circle, const Shape& arc, Vec3_t* onCircle, Vec3_t* onArc, double* fArc,
                     double* d) {
  double ds = 0, de = 0;
  Vec3_t qs, qe;
  // Both ends are measured before any output is written, so a failure leaves the caller's values
  // as they were.
  if (CvCircleNearestPoint2D(&arc.start, &circle.p0, &circle.p1, &circle.p2, &ds, &qs) != ERR_OK) return false;
  if (CvCircleNearestPoint2D(&arc.end, &circle.p0, &circle.p1, &circle.p2, &de, &qe) != ERR_OK) return false;
  if (ds <= de) {
    *onCircle = qs;
    *onArc = arc.start;
    *fArc = 0.0;
    *d = ds;
  } else {
    *onCircle = qe;
    *onArc = arc.end;
    *fArc = 1.0;
    *d = de;
  }
  return true;
}

// A pair of a line and an arc, each side in its place.
void StoreLineArc(bool lineIsA, double d, const Vec3_t& onLine, double tLine, const Vec3_t& onArc, double fArc,
                  PairResult* r) {
  // LineArc works with the line first; here the caller's order returns. With lineIsA false the
  // line's point and fraction go to pb and fb.
  r->d = d;
  r->pa = lineIsA ? onLine : onArc;
  r->fa = lineIsA ? tLine : fArc;
  r->pb = lineIsA ? onArc : onLine;
  r->fb = lineIsA ? fArc : tLine;
}

// The point of the segment nearest to p in XY, clamped to its ends.
void NearestOnSegment(const Shape& line, const Vec3_t& p, Vec3_t* q, double* t) {
  const Vec3_t v = geo::Sub(line.p1, line.p0);
  // The length is taken in XY, so a vertical line has l2 of 0 and yields p0 instead of a division
  // by zero.
  const double l2 = v.x * v.x + v.y * v.y;
  double s = l2 > 0.0 ? ((p.x - line.p0.x) * v.x + (p.y - line.p0.y) * v.y) / l2 : 0.0;
  // For a line from (0,0) to (10,0) and p at (13,4), s is 130/100 = 1.3 and becomes 1. The clamp
  // yields exactly 0 or 1, so the equality tests below can return the end vertex itself, free of
  // rounding.
  s = std::clamp(s, 0.0, 1.0);
  *t = s;
  *q = s == 0.0 ? line.p0 : s == 1.0 ? line.p1 : geo::AddScaled(line.p0, v, s);
}

// The point of the arc (or full circle) nearest to p in XY: the radial point
// when it lies on the arc, else the nearer end.
bool NearestOnArc(const Shape& arc, const CvArc_t& circle, const Vec3_t& p, Vec3_t* q) {
  const Vec3_t v = geo::Sub(p, circle.centre);
  const double l = std::hypot(v.x, v.y);
  // At the centre there is no direction to scale. A circle then gives p0, as all its points are
  // equally far, and an arc gives its nearer end. Otherwise, with centre (0,0), radius 5 and p at
  // (6,8), l is 10 and the radial point is (3,4).
  if (l > kTolPoint) {
    const Vec3_t radial{circle.centre.x + v.x / l * circle.radius, circle.centre.y + v.y / l * circle.radius, arc.p0.z};
    if (!arc.arc || InsideArc(RadialFraction(arc, radial))) {
      *q = radial;
      return true;
    }
  } else if (!arc.arc) {
    *q = arc.p0;
    return true;
  }
  if (!arc.arc) return false;
  *q = geo::Dist2XY(p, arc.start) <= geo::Dist2XY(p, arc.end) ? arc.start : arc.end;
  return true;
}

// A segment and an arc or circle. The measure of the whole line against the
// whole circle stands when its point lies on the arc and its foot on the
// segment. A point off the arc gives the closest pair of ends. A foot beyond
// the segment would report the segment nearer to the arc than it is, at a
// point it does not reach: the closest pair then involves an end, each end of
// the segment against the arc and each end of the arc against the segment.
ErrorKind LineArc(const Shape& line, const Shape& arc, PairResult* r, bool lineIsA) {
  double d = DBL_MAX, t = 0, f = 0;
  Vec3_t foot, on;
  const ErrorKind rc = CvSegmentArcClosest(&line.p0, &line.p1, &arc.p0, &arc.p1, &arc.p2, &d, &t, &foot, &f, &on);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The fraction is worked out again from the point, replacing the one returned above, so that
  // InsideArc judges the same measure that is reported.
  f = RadialFraction(arc, on);
  if (arc.arc && !InsideArc(f)) {
    if (lineIsA) {
      ClosestEnds(line, arc, r);
    } else {
      ClosestEnds(arc, line, r);
    }
    return ERR_OK;
  }
  if (t > -kTolZero && t < kTolAboveOne) {
    StoreLineArc(lineIsA, d, foot, t, on, f, r);
    return ERR_OK;
  }
  // The foot lies beyond the segment. Take a segment from (0,0) to (10,0) and a circle of radius 2
  // around (14,0): the whole line meets the circle at t of 1.2 or 1.6, but the answer is the end
  // (10,0) against (12,0), distance 2, with t 1.
  CvArc_t circle{};
  const ErrorKind crc = arc.circle ? CvCircleFrom3Points2D(&arc.p0, &arc.p1, &arc.p2, &circle)
                                   : CvArcFrom3Points2D(&arc.p0, &arc.p1, &arc.p2, &circle);
  if (crc != ERR_OK) return ErrorFail(crc, kSrc);
  double best = DBL_MAX, bestT = 0;
  Vec3_t bestLine{}, bestArc{};
  auto consider = [&](const Vec3_t& pl, double tl, const Vec3_t& pc) {
    const double dd = geo::DistXY(pl, pc);
    // The strict comparison keeps the earlier candidate on a tie: the line's p0, then p1, then the
    // arc's start and end.
    if (dd < best) {
      best = dd;
      bestLine = pl;
      bestT = tl;
      bestArc = pc;
    }
  };
  for (int k = 0; k < 2; ++k) {
    const Vec3_t& end = k == 0 ? line.p0 : line.p1;
    Vec3_t q;
    // k serves as the fraction too: 0 at p0 and 1 at p1.
    if (NearestOnArc(arc, circle, end, &q)) consider(end, k, q);
  }
  // A full circle has no ends to try, so the two line ends are enough for it.
  if (arc.arc) {
    for (const Vec3_t* end : {&arc.start, &arc.end}) {
      Vec3_t q;
      double tq = 0;
      NearestOnSegment(line, *end, &q, &tq);
      consider(q, tq, *end);
    }
  }
  if (best == DBL_MAX) {
    if (lineIsA) {
      ClosestEnds(line, arc, r);
    } else {
      ClosestEnds(arc, line, r);
    }
    return ERR_OK;
  }
  // A winning arc end was copied unchanged into bestArc, so a distance of exactly 0 identifies it,
  // and the fraction is a clean 0 or 1 instead of a rounded projection.
  const double fArc = arc.arc && geo::Dist2XY(bestArc, arc.start) == 0.0 ? 0.0
                      : arc.arc && geo::Dist2XY(bestArc, arc.end) == 0.0 ? 1.0
                                                                         : RadialFraction(arc, bestArc);
  StoreLineArc(lineIsA, best, bestLine, bestT, bestArc, fArc, r);
  return ERR_OK;
}

ErrorKind ArcArc(const Shape& a, const Shape& b, PairResult* r) {
  const ErrorKind rc = CvArcArcClosest(&a.p0, &a.p1, &a.p2, &b.p0, &b.p1, &b.p2, &r->d, &r->fa, &r->pa, &r->fb, &r->pb);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  r->fa = RadialFraction(a, r->pa);
  r->fb = RadialFraction(b, r->pb);
  const bool inA = InsideArc(r->fa), inB = InsideArc(r->fb);
  // Only arcs can be missed; a circle's fraction is never tested. Pairs that match no branch keep
  // the first measure: two circles, two arcs both hit, or a circle with an arc that is hit. When
  // one of two arcs is missed, the point on the other stays and the missed arc gives its nearer
  // end.
  if (a.arc && inA && b.arc && !inB) {
    NearerEnd(b, r->pa, &r->pb, &r->fb, &r->d);
  } else if (a.arc && !inA && b.circle) {
    if (!CircleToArcEnds(b, a, &r->pb, &r->pa, &r->fa, &r->d)) return ERR_DEGENERATE;
    // CircleToArcEnds reports a fraction for the arc alone, so the circle's own must be found from
    // its new point.
    r->fb = RadialFraction(b, r->pb);
  } else if (a.arc && !inA && b.arc && inB) {
    NearerEnd(a, r->pb, &r->pa, &r->fa, &r->d);
  } else if (a.arc && !inA && b.arc && !inB) {
    ClosestEnds(a, b, r);
  } else if (a.circle && b.arc && !inB) {
    if (!CircleToArcEnds(a, b, &r->pa, &r->pb, &r->fb, &r->d)) return ERR_DEGENERATE;
    r->fa = RadialFraction(a, r->pa);
  }
  return ERR_OK;
}

// The vertex and node pointers are borrowed from the trace and are of use only while it still
// holds them.
void Fill(TraceClosestSide_t* side, const TraceSegment_t& s, const Vec3_t& p, double f) {
  if (side == nullptr) return;
  side->param = f;
  side->point = p;
  side->vertices[0] = s.vertex[0];
  side->vertices[1] = TraceSegmentEnd(&s);
  side->nodes[0] = s.startNode;
  side->nodes[1] = s.endNode;
}

// Only the distance and fractions are reset. Point, vertices and nodes keep whatever the caller
// had, so read them only when param is no longer DBL_MAX.
void Reset(double* distance, TraceClosestSide_t* a, TraceClosestSide_t* b) {
  if (distance != nullptr) *distance = DBL_MAX;
  if (a != nullptr) a->param = DBL_MAX;
  if (b != nullptr) b->param = DBL_MAX;
}

double SegLen(const TraceSegment_t& s) {
  double l = 0.0;
  TraceSegmentLength(&s, &l);
  return l;
}

}  // namespace

ErrorKind TraceSegmentClosest(const TraceSegment_t* a, const TraceSegment_t* b, double* distance, Vec3_t* pointA,
                              Vec3_t* pointB, double* paramA, double* paramB) {
  if (a == nullptr || b == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // These starting values are what a pair with a point segment returns, together with ERR_OK, so
  // callers must look at the distance and not just the status.
  PairResult r{DBL_MAX, {}, {}, DBL_MAX, DBL_MAX};
  const Shape sa = ShapeOf(a), sb = ShapeOf(b);
  const bool lineA = a->kind == TRACE_SEG_LINE, lineB = b->kind == TRACE_SEG_LINE;
  ErrorKind rc = ERR_OK;
  if (a->kind == TRACE_SEG_POINT || b->kind == TRACE_SEG_POINT) {
    // Not measured.
  } else if (lineA && lineB) {
    CvSegmentsClosestEnds2D(&sa.p0, &sa.p1, &sb.p0, &sb.p1, &r.d, &r.fa, &r.pa, &r.fb, &r.pb);
  } else if (lineA) {
    rc = LineArc(sa, sb, &r, true);
  } else if (lineB) {
    // The line goes first in the call, and `false` makes LineArc store its results back on the b
    // side.
    rc = LineArc(sb, sa, &r, false);
  } else {
    rc = ArcArc(sa, sb, &r);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (distance != nullptr) *distance = r.d;
  if (pointA != nullptr) *pointA = r.pa;
  if (pointB != nullptr) *pointB = r.pb;
  if (paramA != nullptr) *paramA = r.fa;
  if (paramB != nullptr) *paramB = r.fb;
  return ERR_OK;
}

ErrorKind TraceSegmentClosestLinear(const TraceSegment_t* a, const TraceSegment_t* b, double* distance,
                                    Vec3_t* pointA, Vec3_t* pointB, double* paramA, double* paramB) {
  if (a == nullptr || b == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const Vec3_t a0 = TraceVertexPos(a->vertex[0]), a1 = TraceVertexPos(a->vertex[1]);
  const Vec3_t b0 = TraceVertexPos(b->vertex[0]), b1 = TraceVertexPos(b->vertex[1]);
  double d = DBL_MAX, ta = 0, tb = 0;
  Vec3_t pa{}, pb{};
  int32_t state = 0;
  // Two points this close give no usable direction. The distance then stays DBL_MAX while the
  // fractions read 0, so the distance is what tells whether a pair was measured.
  if (geo::Dist(a0, a1) > kTraceSamePoint && geo::Dist(b0, b1) > kTraceSamePoint) {
    CvLineLineClosest3D(&a0, &a1, &b0, &b1, &d, &ta, &pa, &tb, &pb, &state);
    // State 0 is taken as no result, and the distance is set so that no comparison with a best
    // value can accept it.
    if (state == 0) d = DBL_MAX;
  }
  if (distance != nullptr) *distance = d;
  if (pointA != nullptr) *pointA = pa;
  if (pointB != nullptr) *pointB = pb;
  if (paramA != nullptr) *paramA = ta;
  if (paramB != nullptr) *paramB = tb;
  return ERR_OK;
}

void TraceMinDistance(const Trace_t* a, const Trace_t* b, double* distance, TraceClosestSide_t* onA,
                      TraceClosestSide_t* onB) {
  Reset(distance, onA, onB);
  if (a == nullptr || b == nullptr) return;
  double best = DBL_MAX;
  RingNode_t* ca = nullptr;
  TraceSegment_t sa{};
  while (TraceNextSegment(a, &ca, &sa)) {
    if (SegLen(sa) < kTraceMinSegment) continue;
    // The inner cursor has to start from null for each segment of a, or b would be walked only
    // once.
    RingNode_t* cb = nullptr;
    TraceSegment_t sb{};
    while (TraceNextSegment(b, &cb, &sb)) {
      if (SegLen(sb) < kTraceMinSegment) continue;
      double d = DBL_MAX, fa = 0, fb = 0;
      Vec3_t pa, pb;
      if (TraceSegmentClosest(&sa, &sb, &d, &pa, &pb, &fa, &fb) != ERR_OK) continue;
      // Written as a negated "less than" so that a NaN distance is dropped too, along with equal
      // ones and the DBL_MAX of unmeasured pairs.
      if (!(d < best)) continue;
      best = d;
      if (distance != nullptr) *distance = d;
      Fill(onA, sa, pa, fa);
      Fill(onB, sb, pb, fb);
    }
  }
}

ErrorKind TraceMinDistanceLinear(const Trace_t* a, const Trace_t* b, double* distance, TraceClosestSide_t* onA,
                                 TraceClosestSide_t* onB) {
  Reset(distance, onA, onB);
  if (a == nullptr || b == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  double best = DBL_MAX;
  RingNode_t* ca = nullptr;
  TraceSegment_t sa{};
  while (TraceNextSegment(a, &ca, &sa)) {
    if (SegLen(sa) < kTraceMinSegment) continue;
    RingNode_t* cb = nullptr;
    TraceSegment_t sb{};
    while (TraceNextSegment(b, &cb, &sb)) {
      if (SegLen(sb) < kTraceMinSegment) continue;
      double d = DBL_MAX, fa = 0, fb = 0;
      Vec3_t pa, pb;
      if (TraceSegmentClosestLinear(&sa, &sb, &d, &pa, &pb, &fa, &fb) != ERR_OK) continue;
      // The distance between the infinite lines is the least possible, and moving pb to an end can
      // only increase it, so a pair that fails here can be dropped early.
      if (!(d < best)) continue;
      // A foot off segment a rejects the pair, while a foot off b is moved to b's near end below.
      // For a from (0,0,0) to (10,0,0) and b from (4,3,0) to (4,8,0), the lines meet at fa 0.4 and
      // fb -0.6 with d 0; fb becomes 0, pb (4,3,0) and d 3.
      if (!(fa > -kSnap && fa < 1.0 + kSnap)) continue;
      // Only the fraction is snapped; pa stays where it was measured.
      if (fa < kSnap) fa = 0.0;
      if (fa > 1.0 - kSnap) fa = 1.0;
      if (fb < kSnap) {
        fb = 0.0;
        pb = TraceVertexPos(sb.vertex[0]);
        d = geo::Dist(pa, pb);
      } else if (fb > 1.0 - kSnap) {
        fb = 1.0;
        pb = TraceVertexPos(sb.vertex[1]);
        d = geo::Dist(pa, pb);
      }
      // Tested again because d may have grown: the pair above passes the first test against a best
      // of 2 with d 0, but must lose with d 3.
      if (!(d < best)) continue;
      best = d;
      if (distance != nullptr) *distance = d;
      Fill(onA, sa, pa, fa);
      Fill(onB, sb, pb, fb);
    }
  }
  return ERR_OK;
}

// ---- Reference point ----------------------------------------------------------------

void TraceSetReferencePoint(const Vec3_t* point) {
  // A null point leaves the earlier reference in force instead of resetting it.
  if (point != nullptr) g_reference = *point;
}

Vec3_t TraceReferencePoint() { return g_reference; }

void TraceResetReferencePointForTests() { g_reference = Vec3_t{0.0, 0.0, 0.0}; }

// The arguments point to array elements that are themselves node pointers, as qsort passes them,
// so it sorts an array of TraceListNode_t* and not of nodes.
int TraceListNodeCompareStartDistance(const void* a, const void* b) {
  const TraceListNode_t* na = *static_cast<const TraceListNode_t* const*>(a);
  const TraceListNode_t* nb = *static_cast<const TraceListNode_t* const*>(b);
  const TraceVertex_t* sa = na != nullptr ? TraceFirstVertex(na->trace) : nullptr;
  const TraceVertex_t* sb = nb != nullptr ? TraceFirstVertex(nb->trace) : nullptr;
  // A null node, or one whose trace has no first vertex, counts as distance 0 and so sorts to the
  // front, level with traces starting at the reference point. Squared lengths give the same order
  // without a root.
  const double da = sa != nullptr ? geo::Len2(geo::Sub(TraceVertexPos(sa), g_reference)) : 0.0;
  const double db = sb != nullptr ? geo::Len2(geo::Sub(TraceVertexPos(sb), g_reference)) : 0.0;
  if (da > db) return 1;
  if (da < db) return -1;
  return 0;
}
