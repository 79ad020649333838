/*
 * Finds where single trace segments meet each other, a plane or a test ray, with positions held as
 * fractions along the segment. The curve library supplies the meeting points and the line
 * parameters, while fractions along arcs are worked out again here: ArcOf turns the three vertices
 * into centre, start angle, direction and sweep, and FractionOn measures a point's angle against
 * them. Arc fractions are not clamped, so TraceFractionValid decides afterwards whether a point
 * belongs to the arc. The ray test adds to counters and flags it does not reset, so its caller
 * must set them up first.
 */
#include "trace/internal/traceSegmentTest.h"

#include <cmath>

#include "base/cv.h"
#include "base/cvArc.h"
#include "base/cvX.h"
#include "base/pln.h"

namespace {

const char kSrc[] = "src/traceSegmentTest";

// A possible meeting and its fractions along the first and second segment; -1 stands for no
// position.
struct Candidate {
  Vec3_t p;
  double fa, fb;
};

// The arc of a segment in XY: centre, start angle, direction of travel and
// the angle it sweeps (a full turn for a full circle).
struct ArcXY {
  Vec3_t centre;
  double radius;
  double start;
  double sense;  // 1 counter-clockwise, -1 clockwise
  double sweep;
};

ErrorKind ArcOf(const TraceSegment_t* s, ArcXY* out) {
  const Vec3_t p0 = TraceVertexPos(s->vertex[0]), p1 = TraceVertexPos(s->vertex[1]);
  const Vec3_t p2 = TraceVertexPos(s->vertex[2]);
  CvArc_t arc;
  const ErrorKind rc = CvArcFrom3Points2D(&p0, &p1, &p2, &arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  out->centre = arc.centre;
  out->radius = arc.radius;
  out->start = std::atan2(p0.y - arc.centre.y, p0.x - arc.centre.x);
  // The turn of the three points decides the direction of travel.
  const double turn = (p1.x - p0.x) * (p2.y - p1.y) - (p1.y - p0.y) * (p2.x - p1.x);
  // For (1,0), (0,1), (-1,0) the turn is (-1)(-1) - (1)(-1) = 2, so the travel is
  // counter-clockwise. The same points in reverse give -2 and clockwise.
  out->sense = turn < 0.0 ? -1.0 : 1.0;
  if (s->kind == TRACE_SEG_ARC2) {
    out->sweep = kTwoPi;
  } else {
    // Multiplying by the sense makes the sweep positive in the direction of travel.
    // Counter-clockwise from 170 to -170 degrees gives -340, which the wrap below turns into 20.
    // The result is above zero, so FractionOn can divide by it.
    double e = out->sense * (std::atan2(p2.y - arc.centre.y, p2.x - arc.centre.x) - out->start);
    e = std::fmod(e, kTwoPi);
    if (e <= 0.0) e += kTwoPi;
    out->sweep = e;
  }
  return ERR_OK;
}

// Only the angle of p about the centre matters; its distance from the circle is not checked.
double FractionOn(const ArcXY& a, const Vec3_t& p, bool fullCircle) {
  double d = std::fmod(a.sense * (std::atan2(p.y - a.centre.y, p.x - a.centre.x) - a.start), kTwoPi);
  if (d < 0.0) d += kTwoPi;
  if (fullCircle) {
    double f = d / kTwoPi;
    if (f <= -kTraceFractionSlack) f += 1.0;
    if (f >= 1.0 + kTraceFractionSlack) f -= 1.0;
    return f;
  }
  // Angles closer to the start from behind than to the end from beyond come
  // out slightly negative instead of near a full turn.
  if (d > (a.sweep + kTwoPi) / 2.0) d -= kTwoPi;
  // With a 90 degree sweep the limit above is 225 degrees: a point at 350 becomes -10 and yields
  // about -0.11, while one at 200 stays and yields about 2.22.
  return d / a.sweep;
}

// Measures the distance of p from the endless line through a and b, so p may lie far beyond either
// end. Points a and b that coincide give no line and return false.
bool Collinear2D(const Vec3_t& a, const Vec3_t& b, const Vec3_t& p) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::hypot(dx, dy);
  if (len <= kTraceSamePoint) return false;
  return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / len <= kTraceSamePoint;
}

bool SamePointXY(const Vec3_t& a, const Vec3_t& b) {
  return std::fabs(a.x - b.x) <= kTraceSamePoint && std::fabs(a.y - b.y) <= kTraceSamePoint;
}

}  // namespace

ErrorKind TraceSegmentArcFraction(const TraceSegment_t* segment, const Vec3_t* point, double* fraction) {
  if (segment == nullptr || point == nullptr || fraction == nullptr || !TraceSegmentIsArc(segment)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ArcXY a;
  const ErrorKind rc = ArcOf(segment, &a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *fraction = FractionOn(a, *point, segment->kind == TRACE_SEG_ARC2);
  return ERR_OK;
}

// The points and fractions of a computed meeting are written even when it lies off a segment; only
// count says how many lie on both. Every output may be null.
ErrorKind TraceSegmentIntersect(const TraceSegment_t* a, const TraceSegment_t* b, Vec3_t* point1, double* fa1,
                                double* fb1, Vec3_t* point2, double* fa2, double* fb2, int32_t* count) {
  // Set before the checks, so each early return leaves count at 0 and the fractions at -1. The
  // points are left as the caller had them.
  if (count != nullptr) *count = 0;
  if (fa1 != nullptr) *fa1 = -1.0;
  if (fb1 != nullptr) *fb1 = -1.0;
  if (fa2 != nullptr) *fa2 = -1.0;
  if (fb2 != nullptr) *fb2 = -1.0;
  if (a == nullptr || b == nullptr) {
    ErrorTrace(ERR_EMPTY, kSrc, __LINE__);
    return ERR_OK;
  }
  if (a->kind == TRACE_SEG_POINT || b->kind == TRACE_SEG_POINT) return ERR_OK;
  Candidate c[2] = {{{0, 0, 0}, -1.0, -1.0}, {{0, 0, 0}, -1.0, -1.0}};
  int found = 0;
  const bool arcA = TraceSegmentIsArc(a) != 0, arcB = TraceSegmentIsArc(b) != 0;
  const Vec3_t a0 = TraceVertexPos(a->vertex[0]), a1 = TraceVertexPos(a->vertex[1]);
  const Vec3_t b0 = TraceVertexPos(b->vertex[0]), b1 = TraceVertexPos(b->vertex[1]);
  ErrorKind rc = ERR_OK;
  if (!arcA && !arcB) {
    int32_t state = CVX_NONE;
    rc = CvXLineLine(&a0, &a1, &b0, &b1, &c[0].p, &c[0].fa, &c[0].fb, &c[1].p, &c[1].fa, &c[1].fb, &state);
    if (state == CVX_MEET) found = 1;
    if (state == CVX_OVERLAP) found = 2;
  } else if (arcA != arcB) {
    // The library call takes the line first, so the roles are sorted out here and the fractions
    // are put back in the order of a and b below.
    const TraceSegment_t* line = arcA ? b : a;
    const TraceSegment_t* arc = arcA ? a : b;
    const Vec3_t l0 = TraceVertexPos(line->vertex[0]), l1 = TraceVertexPos(line->vertex[1]);
    const Vec3_t p0 = TraceVertexPos(arc->vertex[0]), p1 = TraceVertexPos(arc->vertex[1]);
    const Vec3_t p2 = TraceVertexPos(arc->vertex[2]);
    double t[2] = {-1.0, -1.0}, f[2];
    int32_t n = 0;
    rc = CvXLineCircle3Pt(&l0, &l1, &p0, &p1, &p2, &c[0].p, &t[0], &f[0], &c[1].p, &t[1], &f[1], &n);
    ArcXY arcXY{};
    if (rc == ERR_OK && n > 0) rc = ArcOf(arc, &arcXY);
    for (int i = 0; rc == ERR_OK && i < n; ++i) {
      const double fa = FractionOn(arcXY, c[i].p, arc->kind == TRACE_SEG_ARC2);
      c[i].fa = arcA ? fa : t[i];
      c[i].fb = arcA ? t[i] : fa;
    }
    if (rc == ERR_OK) found = n;
  } else {
    const Vec3_t a2 = TraceVertexPos(a->vertex[2]), b2 = TraceVertexPos(b->vertex[2]);
    double f[4];
    int32_t state = 0;
    rc = CvXCircleCircle3Pt(&a0, &a1, &a2, &b0, &b1, &b2, &c[0].p, &f[0], &f[1], &c[1].p, &f[2], &f[3], &state);
    ArcXY arcA2{}, arcB2{};
    // Only states 1 and 2 carry points to use; with another state found stays 0.
    if (rc == ERR_OK && (state == 1 || state == 2)) {
      rc = ArcOf(a, &arcA2);
      if (rc == ERR_OK) rc = ArcOf(b, &arcB2);
      found = state == 1 ? 1 : 2;
      for (int i = 0; rc == ERR_OK && i < found; ++i) {
        c[i].fa = FractionOn(arcA2, c[i].p, a->kind == TRACE_SEG_ARC2);
        c[i].fb = FractionOn(arcB2, c[i].p, b->kind == TRACE_SEG_ARC2);
      }
    }
  }
  // A failed computation is traced but reported to the caller as no meeting, with count 0.
  if (rc != ERR_OK) {
    ErrorTrace(rc, kSrc, __LINE__);
    return ERR_OK;
  }
  if (found == 0) return ERR_OK;
  // The meeting is computed in XY, so the heights are borrowed from start vertices, not
  // interpolated.
  c[0].p.z = a->vertex[0]->z;
  c[1].p.z = b->vertex[0]->z;
  const bool countA = TraceFractionValid(c[0].fa) && TraceFractionValid(c[0].fb);
  const bool countB = found == 2 && TraceFractionValid(c[1].fa) && TraceFractionValid(c[1].fb);
  if (count != nullptr) *count = (countA ? 1 : 0) + (countB ? 1 : 0);
  // A caller that reads only count entries must find the valid ones first. If candidate 0 has fa
  // 1.4 and candidate 1 has 0.3 and 0.6, count is 1 and candidate 1 moves into the first slot.
  const int first = !countA && countB ? 1 : 0;
  const int second = 1 - first;
  if (point1 != nullptr) *point1 = c[first].p;
  if (fa1 != nullptr) *fa1 = c[first].fa;
  if (fb1 != nullptr) *fb1 = c[first].fb;
  if (point2 != nullptr) *point2 = c[second].p;
  if (fa2 != nullptr) *fa2 = c[second].fa;
  if (fb2 != nullptr) *fb2 = c[second].fb;
  return ERR_OK;
}

// Only straight segments are tested; other kinds return count 0. A null segment returns before the
// outputs are reset.
ErrorKind TraceSegmentCrossPlane(const TraceSegment_t* segment, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                                 Vec3_t* point, double* fraction, Vec3_t* point2, double* fraction2, int32_t* count) {
  (void)point2;
  if (segment == nullptr) {
    ErrorTrace(ERR_EMPTY, kSrc, __LINE__);
    return ERR_OK;
  }
  if (count != nullptr) *count = 0;
  if (fraction != nullptr) *fraction = -1.0;
  if (fraction2 != nullptr) *fraction2 = -1.0;
  if (segment->kind != TRACE_SEG_LINE || planePoint == nullptr || planeNormal == nullptr) return ERR_OK;
  const Vec3_t a = TraceVertexPos(segment->vertex[0]), b = TraceVertexPos(segment->vertex[1]);
  Vec3_t x{};
  double t = -1.0;
  int32_t found = 0;
  if (PlnIntersectLine(&a, &b, planePoint, planeNormal, &x, &t, &found) != ERR_OK || !found) return ERR_OK;
  if (point != nullptr) *point = x;
  if (fraction != nullptr) *fraction = t;
  // The point and fraction above are written even for a crossing beyond the segment's ends, so
  // count has to be checked before using them.
  if (count != nullptr && TraceFractionValid(t)) *count = 1;
  return ERR_OK;
}

// Adds one segment's share to the totals, so one set of outputs can serve a whole run of segments.
// A start on the segment sets onSegment to -1, and a meeting that cannot be counted reliably sets
// ambiguous to 1.
ErrorKind TraceRayCrossSegment(const Vec3_t* s, const Vec3_t* e, const TraceSegment_t* segment, int32_t* crossings,
                               int32_t* ambiguous, int32_t* onSegment) {
  if (s == nullptr || e == nullptr || segment == nullptr || crossings == nullptr || ambiguous == nullptr ||
      onSegment == nullptr) {
    return ERR_OK;
  }
  const Vec3_t rs{s->x, s->y, 0.0}, re{e->x, e->y, 0.0};
  const Vec3_t g0{segment->vertex[0]->x, segment->vertex[0]->y, 0.0};
  const Vec3_t g1{segment->vertex[1]->x, segment->vertex[1]->y, 0.0};
  if (segment->kind == TRACE_SEG_LINE) {
    Vec3_t x, x2;
    double t = -1.0, u = -1.0, t2, u2;
    int32_t state = CVX_NONE;
    CvXLineLine(&rs, &re, &g0, &g1, &x, &t, &u, &x2, &t2, &u2, &state);
    if (state == CVX_MEET) {
      // The start test comes first, since a ray starting at a segment end would otherwise be
      // called ambiguous. A meeting at u 0 or 1 may be shared with the neighbouring segment, so it
      // is flagged, not counted: t 0.4 with u 0.5 counts, with u 1 it does not.
      if (SamePointXY(x, rs) || std::fabs(t) <= kTraceSamePoint) {
        *onSegment = -1;
      } else if (std::fabs(u) <= kTraceSamePoint || std::fabs(u - 1.0) <= kTraceSamePoint) {
        *ambiguous = 1;
      } else if (t > 0.0 && t < 1.0 && u > 0.0 && u < 1.0) {
        *crossings += 1;
      }
    } else if (state == CVX_OVERLAP || (state == CVX_PARALLEL && Collinear2D(g0, g1, rs))) {
      *ambiguous = 1;
    }
    return ERR_OK;
  }
  if (!TraceSegmentIsArc(segment)) return ERR_OK;
  const Vec3_t g2{segment->vertex[2]->x, segment->vertex[2]->y, 0.0};
  Vec3_t x[2];
  double t[2] = {-1.0, -1.0}, f[2] = {-1.0, -1.0};
  int32_t n = 0;
  if (CvXLineCircle3Pt(&rs, &re, &g0, &g1, &g2, &x[0], &t[0], &f[0], &x[1], &t[1], &f[1], &n) != ERR_OK || n == 0) {
    return ERR_OK;
  }
  ArcXY arc;
  if (ArcOf(segment, &arc) != ERR_OK) return ERR_OK;
  // A single meeting can be a touch, where the ray does not change sides. The centre's distance
  // from the ray equals the radius then, and the result is ambiguous even if the touch lies beyond
  // the arc's ends.
  if (n == 1) {
    Vec3_t foot;
    double param = 0.0, dist = 0.0;
    CvProjectOnLine2D(&arc.centre, &rs, &re, &foot, &param, &dist);
    if (std::fabs(dist - arc.radius) <= kTraceSamePoint) {
      *ambiguous = 1;
      return ERR_OK;
    }
  }
  const bool full = segment->kind == TRACE_SEG_ARC2;
  bool onArc[2] = {false, false};
  for (int i = 0; i < n; ++i) {
    f[i] = FractionOn(arc, x[i], full);
    onArc[i] = TraceFractionValid(f[i]) != 0;
  }
  if (!onArc[0] && !(n == 2 && onArc[1])) return ERR_OK;
  // Only a meeting on the arc itself puts s on the boundary or counts; a
  // point of the circle beyond the arc's ends is no part of the trace.
  for (int i = 0; i < n; ++i) {
    // All meetings are checked for the start point before the counting loop, so a start on the
    // boundary adds no crossing.
    if (onArc[i] && (SamePointXY(x[i], rs) || std::fabs(t[i]) <= kTraceSamePoint)) {
      *onSegment = -1;
      return ERR_OK;
    }
  }
  for (int i = 0; i < n; ++i) {
    if (!onArc[i] || !TraceFractionValid(t[i])) continue;
    // A full circle has no ends shared with a neighbour, so a meeting at its start vertex is an
    // ordinary crossing.
    if (!full && (std::fabs(f[i]) <= kTraceFractionSlack || std::fabs(f[i] - 1.0) <= kTraceFractionSlack)) {
      // Through an end of the arc: the neighbouring segment sees it too.
      *ambiguous = 1;
      return ERR_OK;
    }
    *crossings += 1;
  }
  return ERR_OK;
}

// Writes state only when the point is outside; otherwise the caller's value stays, so it must be
// preset. The widened edge still belongs to the box: with min 0 and tolerance 0.5, x -0.5 is not
// outside and -0.6 is.
ErrorKind TracePointOutsideBoxXY(const Vec3_t* point, const Box_t* box, double tolerance, int32_t* state) {
  if (point == nullptr || box == nullptr || state == nullptr) return ERR_OK;
  if (point->x < box->min[0] - tolerance || point->x > box->max[0] + tolerance || point->y < box->min[1] - tolerance ||
      point->y > box->max[1] + tolerance) {
    *state = -1;
  }
  return ERR_OK;
}
