// Intersections of lines, circles, arcs and ellipses in XY, and angle ranges.
// Above the arcs (cvArc.cpp); the crossings of two segments, which the arc
// constructions use, are below them in cvXSegment.cpp.
#include "base/cvX.h"

#include <algorithm>
#include <cmath>

#include "base/box.h"
#include "base/cv.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/internal/cvXShared.h"
#include "base/tol.h"

using namespace geo;
using namespace cvx;

namespace {

// Finds where lines, circles, arcs and ellipses cross in XY, and tests whether an angle lies in an
// angle range. The line-circle and circle-circle routines solve for whole circles and report each
// point as a fraction of the turn from angle 0. The arc routines call them, drop points whose
// angle is outside the range, and rescale the fractions that remain to the arc's direction of
// travel. The three-point routines first build centre, radius and angles, then go the same way.
// Results come back through output pointers, and the count or state tells which of them may be
// read.
const char kSrc[] = "src/cvX";

}  // namespace

// ---- angle ranges ----

namespace {

// Compares the angle as given, without reducing it, so angles are expected within 0..2pi. Both
// ends are tried first, with 0 and 2pi taken as the same direction, because a plain comparison
// would miss an angle of 0 against an end at 2pi.
int32_t InRange(double start, double end, double angle, double e) {
  if (std::fabs(angle - start) <= e || (std::fabs(angle) <= e && std::fabs(start - kTwoPi) <= e) ||
      (std::fabs(start) <= e && std::fabs(angle - kTwoPi) <= e)) {
    return 1;
  }
  if (std::fabs(angle - end) <= e || (std::fabs(angle) <= e && std::fabs(end - kTwoPi) <= e) ||
      (std::fabs(end) <= e && std::fabs(angle - kTwoPi) <= e)) {
    return 1;
  }
  if (start < end) return (start - e <= angle && angle <= end + e) ? 1 : 0;
  // The range wraps through 0, so passing either side is enough: from 6.0 to 1.0, an angle of 0.5
  // passes by the second test and 3.0 fails both. Equal ends accept the whole turn.
  return (angle >= start - e || angle <= end + e) ? 1 : 0;
}

}  // namespace

ErrorKind CvAngleInRange(double start, double end, double angle, int32_t* flag) {
  *flag = InRange(start, end, angle, kTolZero);
  return ERR_OK;
}

// Same test as CvAngleInRange, but with the configured angle tolerance in place of the fixed
// kTolZero. If the tolerance can't be read, flag is left unwritten.
ErrorKind CvAngleInRangeTol(double start, double end, double angle, int32_t* flag) {
  double e = 0.0;
  const ErrorKind rc = TolGet(TOL_SLOT_ANGLE, &e);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *flag = InRange(start, end, angle, e);
  return ERR_OK;
}

// ---- box outline ----

void BoxSegmentCross2D(const Box_t* box, const Vec3_t* a, const Vec3_t* b, Vec3_t* x1, double* t1, Vec3_t* x2,
                       double* t2, int32_t* count) {
  *count = 0;
  const double x0 = box->min[0], y0 = box->min[1], z0 = box->min[2];
  const double xm = box->max[0], ym = box->max[1], zm = box->max[2];
  const Vec3_t edges[4][2] = {
      {{x0, y0, z0}, {xm, y0, zm}},
      {{xm, y0, z0}, {xm, ym, zm}},
      {{xm, ym, zm}, {x0, ym, z0}},
      {{x0, ym, zm}, {x0, y0, z0}},
  };
  // The edges run round the outline, so a line through a corner meets two of them; the distance
  // test below keeps that corner from being counted twice. A further distinct point overwrites x2,
  // so count stays at 2 at most.
  for (const auto& e : edges) {
    Vec3_t X, X2;
    double t = 0.0, u = 0.0, tt2 = 0.0, uu2 = 0.0;
    int32_t state = CVX_NONE;
    // An edge whose crossing can't be computed is skipped, and the remaining edges still count.
    if (CvXLineLine(a, b, &e[0], &e[1], &X, &t, &u, &X2, &tt2, &uu2, &state) != ERR_OK) continue;
    if (state != CVX_MEET && state != CVX_OUTSIDE) continue;
    // Only the position along the edge is limited. The position t along a -> b is reported
    // unchecked, so a caller that needs the crossing inside the segment must test t itself.
    if (!(u > -kTolZero && u < kTolAboveOne)) continue;
    if (*count == 0) {
      *x1 = X;
      *t1 = t;
      *count = 1;
    } else if (DistXY(X, *x1) > kPointTol) {
      *x2 = X;
      *t2 = t;
      *count = 2;
    }
  }
}

// ---- segments, circles and arcs ----

namespace {

// Fraction of a point over the whole circle 0..2pi about centre.
ErrorKind CircleFraction(const Vec3_t& centre, const Vec3_t& p, double* f) {
  // Over the range 0..2pi the fraction is the angle divided by 2pi, which is why callers get the
  // angle back by multiplying with kTwoPi.
  return CvArcFractionOfPoint(&centre, 0.0, kTwoPi, 0, &p, f);
}

// Arc fraction of the angle of a point whose circle fraction is known.
ErrorKind ArcFraction(double start, double end, int32_t clockwise, double circleFraction, double* f) {
  double g = 0.0;
  // Example: a range of 0..pi and a circle fraction of 0.125 give the angle pi/4 and so 0.25;
  // travelled clockwise, it becomes 0.75. The input is taken by value, so f may point to the
  // variable it came from.
  const ErrorKind rc = CvArcFractionOfAngle(start, end, kTwoPi * circleFraction, &g);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *f = clockwise ? 1.0 - g : g;
  return ERR_OK;
}

int32_t AngleIn(double start, double end, double circleFraction) {
  int32_t in = 0;
  // The return code can be ignored here because CvAngleInRange has no failing path.
  CvAngleInRange(start, end, kTwoPi * circleFraction, &in);
  return in;
}

// Fraction over the full turn that starts at the record's startAngle, in the
// record's direction of travel.
ErrorKind TurnFractionFromStart(const CvArc_t& arc, const Vec3_t& p, double* out) {
  double f = 0.0;
  const ErrorKind rc = CvArcFractionOfPointAt(&arc, arc.startAngle, arc.startAngle + kTwoPi, 0, &p, &f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Brings the fraction back by one turn. Values within kTolZero of 0 or 1 are left alone, so
  // rounding at the seam doesn't throw a point to the other end of the turn.
  if (f <= -kTolZero) f += 1.0;
  if (f >= 1.0 + kTolZero) f -= 1.0;
  *out = arc.clockwise ? 1.0 - f : f;
  return ERR_OK;
}

double TParam(const Vec3_t& X, const Vec3_t& P0, double dx, double dy) {
  // Divides by the larger of the two components, which keeps the quotient accurate and avoids a
  // zero divisor on level or upright segments. The segment must have length.
  return std::fabs(dx) <= std::fabs(dy) ? (X.y - P0.y) / dy : (X.x - P0.x) / dx;
}

bool OnCircle(const Vec3_t& p, const Vec3_t& centre, double radius) {
  return std::fabs(DistXY(p, centre) - radius) <= kTolZero;
}

}  // namespace

// Drops a foot from the centre onto the line and steps half a chord to either side. Points are
// kept by their parameter on P0 -> P1, and f1 and f2 are fractions of the full circle from angle
// 0. With count 0 the outputs may be untouched or may hold crossings beyond the segment, so count
// must be read first.
ErrorKind CvXLineCircle(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* centre, double radius, Vec3_t* X1,
                        double* t1, double* f1, Vec3_t* X2, double* t2, double* f2, int32_t* count) {
  *count = 0;
  const double dx = P1->x - P0->x, dy = P1->y - P0->y;
  const double L2 = dx * dx + dy * dy;
  const double L = std::sqrt(L2);
  // A segment without length has no line to cross the circle with.
  if (L <= kTolZero) return ERR_OK;
  // Parameter of the foot of the centre on the line. For P0 (0,0), P1 (10,0), centre (4,3) and
  // radius 5 it is 0.4, so the foot is (4,0) at distance 3.
  double l = ((centre->x - P0->x) * dx + (centre->y - P0->y) * dy) / L2;
  if (std::fabs(l) <= kFootAtStart) l = 0.0;
  const Vec3_t F = V(P0->x + l * dx, P0->y + l * dy, centre->z);
  const double e = DistXY(*centre, F);
  const double r = std::fabs(radius);
  if (e - r > kTolZero) return ERR_OK;

  // The line touches the circle, and the foot is the one common point. It counts when it lies on
  // the segment or within kNearEnd of an end, in which case t1 is set to exactly 0 or 1.
  if (std::fabs(e - r) <= kTolZero) {
    *X1 = F;
    *t1 = l;
    if (InUnit(l)) {
      *count = 1;
    } else if (Dist(*X1, *P0) <= kNearEnd) {
      *count = 1;
      *t1 = 0.0;
    } else if (Dist(*X1, *P1) <= kNearEnd) {
      *count = 1;
      *t1 = 1.0;
    }
    const ErrorKind rc = CircleFraction(*centre, *X1, f1);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }

  // Half the chord length. The miss and the touch have already returned, so the root is of a
  // positive number. In the example it is 4, giving a = (8,0) and b = (0,0).
  const double h = std::sqrt(radius * radius - e * e);
  // a is the crossing ahead along P0 -> P1, b the one behind. A segment end
  // lying on the circle replaces the crossing it coincides with (the nearer
  // of the two), so an end reached from outside is not reported twice.
  Vec3_t a = V(F.x + (h / L) * dx, F.y + (h / L) * dy, centre->z);
  Vec3_t b = V(F.x - (h / L) * dx, F.y - (h / L) * dy, centre->z);
  double ta = TParam(a, *P0, dx, dy);
  double tb = TParam(b, *P0, dx, dy);
  // In the example P0 lies on the circle, so b takes P0 itself with tb = 0 exactly, while a keeps
  // ta = 0.8.
  if (OnCircle(*P1, *centre, radius)) {
    if (Dist2XY(*P1, a) <= Dist2XY(*P1, b)) {
      a = *P1;
      ta = 1.0;
    } else {
      b = *P1;
      tb = 1.0;
    }
  }
  if (OnCircle(*P0, *centre, radius)) {
    if (Dist2XY(*P0, b) <= Dist2XY(*P0, a)) {
      b = *P0;
      tb = 0.0;
    } else {
      a = *P0;
      ta = 0.0;
    }
  }
  // InUnit judges the parameter, which depends on the segment's length; this second test judges
  // real distance. On a short segment a tiny gap is a large change of t, and a crossing at the end
  // would otherwise be lost.
  if (!InUnit(ta)) {
    if (Dist(a, *P0) <= kNearEnd) ta = 0.0;
    else if (Dist(a, *P1) <= kNearEnd) ta = 1.0;
  }
  if (!InUnit(tb)) {
    if (Dist(b, *P0) <= kNearEnd) tb = 0.0;
    else if (Dist(b, *P1) <= kNearEnd) tb = 1.0;
  }
  double fa = 0.0, fb = 0.0;
  ErrorKind rc = CircleFraction(*centre, a, &fa);
  if (rc == ERR_OK) rc = CircleFraction(*centre, b, &fb);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool inA = InUnit(ta), inB = InUnit(tb);
  const bool strictA = ta > -kTolZero && ta < 1.0 + kTolZero;
  const bool strictB = tb > -kTolZero && tb < 1.0 + kTolZero;
  // Two points are reported only when both parameters are within the tight limits, and then in
  // order of increasing t. The example gives t1 = 0 and t2 = 0.8.
  if (strictA && strictB) {
    *count = 2;
    if (ta > tb) {
      *X1 = b, *t1 = tb, *f1 = fb;
      *X2 = a, *t2 = ta, *f2 = fa;
    } else {
      *X1 = a, *t1 = ta, *f1 = fa;
      *X2 = b, *t2 = tb, *f2 = fb;
    }
  } else if (inA || inB) {
    *count = 1;
    // One point counts. The crossing ahead is preferred when it qualifies; the other is still
    // written to the second slot but is not covered by count.
    if (!inA) {
      *X1 = b, *t1 = tb, *f1 = fb;
    } else {
      *X1 = a, *t1 = ta, *f1 = fa;
      *X2 = b, *t2 = tb, *f2 = fb;
    }
  } else {
    *X1 = a, *t1 = ta, *f1 = fa;
    *X2 = b, *t2 = tb, *f2 = fb;
  }
  return ERR_OK;
}

// Solves for the whole circle, then drops crossings outside the arc. On entry to the filter f1 and
// f2 are circle fractions, so each must be tested with AngleIn before ArcFraction overwrites it.
ErrorKind CvXLineArc(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* centre, double radius, double start,
                     double end, int32_t clockwise, Vec3_t* X1, double* t1, double* f1, Vec3_t* X2, double* t2,
                     double* f2, int32_t* count) {
  ErrorKind rc = CvXLineCircle(P0, P1, centre, radius, X1, t1, f1, X2, t2, f2, count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*count == 1) {
    if (AngleIn(start, end, *f1)) {
      rc = ArcFraction(start, end, clockwise, *f1, f1);
    } else {
      *count = 0;
    }
  } else if (*count == 2) {
    if (AngleIn(start, end, *f1)) {
      rc = ArcFraction(start, end, clockwise, *f1, f1);
      if (rc == ERR_OK) {
        if (AngleIn(start, end, *f2)) {
          rc = ArcFraction(start, end, clockwise, *f2, f2);
        } else {
          *count = 1;
        }
      }
    } else {
      *count = 1;
      *X1 = *X2;
      *t1 = *t2;
      // The first crossing is off the arc, so the second has moved into the first slot. Its
      // fraction is read from f2 and stored in f1, which keeps a single result always in the first
      // slot.
      if (AngleIn(start, end, *f2)) {
        rc = ArcFraction(start, end, clockwise, *f2, f1);
      } else {
        *count = 0;
      }
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvXLineArc3Pt(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2,
                        Vec3_t* X1, double* t1, double* f1, Vec3_t* X2, double* t2, double* f2, int32_t* count) {
  *count = 0;
  CvArc_t arc{};
  ErrorKind rc = CvArcFrom3Points2D(a0, a1, a2, &arc);
  if (rc == ERR_OK) {
    rc = CvXLineArc(P0, P1, &arc.centre, arc.radius, arc.startAngle, arc.endAngle, arc.clockwise, X1, t1, f1, X2,
                    t2, f2, count);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvXLineCircle3Pt(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2,
                           Vec3_t* X1, double* t1, double* f1, Vec3_t* X2, double* t2, double* f2, int32_t* count) {
  *count = 0;
  CvArc_t arc{};
  ErrorKind rc = CvArcFrom3Points2D(a0, a1, a2, &arc);
  if (rc == ERR_OK) {
    // The range 0..2pi lets crossings all round the circle pass the arc filter. The fractions it
    // returns start at angle 0 and are replaced below by ones counted from the arc's startAngle.
    rc = CvXLineArc(P0, P1, &arc.centre, arc.radius, 0.0, kTwoPi, arc.clockwise, X1, t1, f1, X2, t2, f2, count);
  }
  if (rc == ERR_OK && *count >= 1) rc = TurnFractionFromStart(arc, *X1, f1);
  if (rc == ERR_OK && *count == 2) rc = TurnFractionFromStart(arc, *X2, f2);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvXArc3PtLine(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2, const Vec3_t* P0, const Vec3_t* P1,
                        Vec3_t* X1, double* f1, double* t1, Vec3_t* X2, double* f2, double* t2, int32_t* count) {
  // The same crossings as CvXLineArc3Pt, with the roles exchanged in the argument list: each arc
  // fraction comes before its segment parameter.
  const ErrorKind rc = CvXLineArc3Pt(P0, P1, a0, a1, a2, X1, t1, f1, X2, t2, f2, count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// state is 0 for no common point, 1 for one, 2 for two and 3 for the same circle. Points are
// written only for 1 and 2, with z = 0, and two points are ordered by their fraction on the first
// circle.
ErrorKind CvXCircleCircle(const Vec3_t* c1, double r1, const Vec3_t* c2, double r2, Vec3_t* X1, double* f11,
                          double* f12, Vec3_t* X2, double* f21, double* f22, int32_t* state) {
  const double dx = c2->x - c1->x, dy = c2->y - c1->y;
  const double h = std::sqrt(dx * dx + dy * dy);
  *state = 0;
  // Centres and radii within the point tolerance: one circle, whatever the
  // size of the part (its points then agree within about that tolerance).
  if (h <= kPointTol && std::fabs(r1 - r2) <= kPointTol) {
    *state = 3;
    return ERR_OK;
  }
  // Concentric with different radii: no common point (nothing to divide by).
  if (h <= kTolZero) return ERR_OK;
  if (h - r1 - r2 > kTolZero) return ERR_OK;
  Vec3_t a = V(0, 0, 0), b = V(0, 0, 0);
  const double ux = dx / h, uy = dy / h;
  // The circles touch from outside, or the second touches the first from within; either way the
  // point lies from c1 towards c2.
  if (std::fabs(h - (r1 + r2)) <= kTolZero || std::fabs(r1 - (h + r2)) <= kTolZero) {
    *state = 1;
    a = V(c1->x + r1 * ux, c1->y + r1 * uy, 0.0);
  } else if (r1 - (h + r2) > kTolZero || r2 - (h + r1) > kTolZero) {
    return ERR_OK;
  } else if (std::fabs(r2 - (h + r1)) <= kTolZero) {
    *state = 1;
    // The first circle touches the second from within, so the point lies on the side away from c2.
    // With c1 (0,0), r1 = 1, c2 (2,0) and r2 = 3, it is (-1,0).
    a = V(c1->x - r1 * ux, c1->y - r1 * uy, 0.0);
  } else {
    double q, Fx, Fy;
    int branch;
    // Each centre is outside the other circle, so the common chord lies between them. g is its
    // distance from c2, and q the square of half its length. With h = 8 and both radii 5, g = 4
    // and q = 9.
    if (h - r1 > kTolZero && h - r2 > kTolZero) {
      const double g = (h * h - r1 * r1 + r2 * r2) / (2.0 * h);
      q = r2 * r2 - g * g;
      Fx = c1->x + (h - g) * ux;
      Fy = c1->y + (h - g) * uy;
      branch = 1;
    } else if (r1 > r2) {
      // k is the signed distance of the chord beyond c2, seen from c1, and is negative when the
      // chord lies between the centres. With c1 (0,0), r1 = 5, c2 (4,0) and r2 = 3, k = 0 and q =
      // 9, giving (4,3) and (4,-3).
      const double k = (r1 * r1 - r2 * r2 - h * h) / (2.0 * h);
      q = r2 * r2 - k * k;
      Fx = c1->x + (k + h) * ux;
      Fy = c1->y + (k + h) * uy;
      branch = 2;
    } else {
      // The mirror case, measured from c2 through c1 because the second circle is at least as
      // large. The direction is reversed, and so is the perpendicular used for a and b.
      const double k = (r2 * r2 - r1 * r1 - h * h) / (2.0 * h);
      q = r1 * r1 - k * k;
      Fx = c2->x - (k + h) * ux;
      Fy = c2->y - (k + h) * uy;
      branch = 3;
    }
    // Rounding close to contact can push q just below zero. The foot then stands as a single point
    // instead of taking the root of a negative number.
    if (q < 0.0) {
      *state = 1;
      a = V(Fx, Fy, 0.0);
    } else {
      *state = 2;
      const double w = std::sqrt(q);
      const double px = branch == 3 ? uy : -uy;
      const double py = branch == 3 ? -ux : ux;
      a = V(Fx + w * px, Fy + w * py, 0.0);
      b = V(Fx - w * px, Fy - w * py, 0.0);
    }
  }
  double fa1 = 0.0, fa2 = 0.0, fb1 = 0.0, fb2 = 0.0;
  ErrorKind rc = CircleFraction(*c1, a, &fa1);
  if (rc == ERR_OK) rc = CircleFraction(*c2, a, &fa2);
  if (rc == ERR_OK && *state == 2) rc = CircleFraction(*c1, b, &fb1);
  if (rc == ERR_OK && *state == 2) rc = CircleFraction(*c2, b, &fb2);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*state == 2 && fb1 < fa1) {
    *X1 = b, *f11 = fb1, *f12 = fb2;
    *X2 = a, *f21 = fa1, *f22 = fa2;
  } else {
    *X1 = a, *f11 = fa1, *f12 = fa2;
    if (*state == 2) *X2 = b, *f21 = fb1, *f22 = fb2;
  }
  return ERR_OK;
}

// Filters the circle crossings down to those on both arcs, and for one shared circle looks for the
// ends of the overlap. Results in states 2 and 3 are finally ordered by their fraction on the
// first arc.
ErrorKind CvXArcArc(const Vec3_t* c1, double r1, double start1, double end1, int32_t cw1, const Vec3_t* c2, double r2,
                    double start2, double end2, int32_t cw2, Vec3_t* X1, double* f11, double* f12, Vec3_t* X2,
                    double* f21, double* f22, int32_t* state) {
  ErrorKind rc = CvXCircleCircle(c1, r1, c2, r2, X1, f11, f12, X2, f21, f22, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Expects circle fractions, so it has to run before setFractions, which replaces them in place
  // with arc fractions.
  auto inBoth = [&](double g1, double g2) { return AngleIn(start1, end1, g1) && AngleIn(start2, end2, g2); };
  auto setFractions = [&](double* g1, double* g2) {
    ErrorKind r = ArcFraction(start1, end1, cw1, *g1, g1);
    if (r == ERR_OK) r = ArcFraction(start2, end2, cw2, *g2, g2);
    return r;
  };
  if (*state == 1) {
    if (inBoth(*f11, *f12)) {
      rc = setFractions(f11, f12);
    } else {
      *state = 0;
    }
  } else if (*state == 2) {
    if (inBoth(*f11, *f12)) {
      rc = setFractions(f11, f12);
      if (rc == ERR_OK) {
        if (inBoth(*f21, *f22)) {
          rc = setFractions(f21, f22);
        } else {
          *state = 1;
        }
      }
    } else {
      *X1 = *X2;
      *f11 = *f21;
      *f12 = *f22;
      // The first crossing failed and the second has taken its place, so state drops to 1 or 0
      // according to this one test.
      if (inBoth(*f11, *f12)) {
        *state = 1;
        rc = setFractions(f11, f12);
      } else {
        *state = 0;
      }
    }
  } else if (*state == 3) {
    // The same circle: the ends of the common piece.
    struct Slot {
      Vec3_t x;
      // Fractions of the point on the first and on the second arc.
      double g1, g2;
    } slots[2] = {{{0, 0, 0}, 0, 0}, {{0, 0, 0}, 0, 0}};
    int n = 0;
    const struct {
      double angle;
      bool ownIsArc2;   // the angle is an end of arc 2, tested in arc 1
      bool isStart;
    } ends[4] = {{start2, true, true}, {end2, true, false}, {start1, false, true}, {end1, false, false}};
    // An end of one arc that lies within the other bounds the common piece. For counter-clockwise
    // arcs 0..2 and 1..3, angle 1 gives fractions 0.5 and 0, and angle 2 gives 1 and 0.5. The
    // search stops once two ends are found.
    for (const auto& e : ends) {
      if (n == 2 || rc != ERR_OK) break;
      int32_t in = 0;
      if (e.ownIsArc2) {
        CvAngleInRange(start1, end1, e.angle, &in);
      } else {
        CvAngleInRange(start2, end2, e.angle, &in);
      }
      if (!in) continue;
      const int32_t ownCw = e.ownIsArc2 ? cw2 : cw1;
      // On its own arc an end is simply 0 or 1. A clockwise arc is travelled from endAngle, so
      // there startAngle gets 1 and endAngle gets 0.
      const double ownFraction = (e.isStart != (ownCw != 0)) ? 0.0 : 1.0;
      double g = 0.0;
      Slot s{};
      if (e.ownIsArc2) {
        // ArcFraction multiplies by 2pi, so the angle is first turned into a circle fraction. The
        // point is then evaluated on the arc that contains this end.
        rc = ArcFraction(start1, end1, cw1, e.angle / kTwoPi, &g);
        if (rc == ERR_OK) rc = CvArcPointAtFraction(c1, r1, start1, end1, cw1, g, &s.x);
        s.g1 = g;
        s.g2 = ownFraction;
      } else {
        rc = ArcFraction(start2, end2, cw2, e.angle / kTwoPi, &g);
        if (rc == ERR_OK) rc = CvArcPointAtFraction(c2, r2, start2, end2, cw2, g, &s.x);
        s.g1 = ownFraction;
        s.g2 = g;
      }
      if (rc == ERR_OK) slots[n++] = s;
    }
    if (rc == ERR_OK) {
      *X1 = slots[0].x, *f11 = slots[0].g1, *f12 = slots[0].g2;
      *X2 = slots[1].x, *f21 = slots[1].g1, *f22 = slots[1].g2;
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The circle order no longer holds once an arc is clockwise or wraps through 0, so the pairs are
  // exchanged here, with both fractions moving along with their point.
  if ((*state == 2 || *state == 3) && *f11 > *f21) {
    const Vec3_t x = *X1;
    const double g1 = *f11, g2 = *f12;
    *X1 = *X2, *f11 = *f21, *f12 = *f22;
    *X2 = x, *f21 = g1, *f22 = g2;
  }
  return ERR_OK;
}

// Builds both records and hands them to CvXArcArc. state is cleared first, so it reads 0 if three
// points don't yield an arc.
ErrorKind CvXArcArc3Pt(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2, const Vec3_t* b0, const Vec3_t* b1,
                       const Vec3_t* b2, Vec3_t* X1, double* f11, double* f12, Vec3_t* X2, double* f21, double* f22,
                       int32_t* state) {
  *state = 0;
  CvArc_t A{}, B{};
  ErrorKind rc = CvArcFrom3Points2D(a0, a1, a2, &A);
  if (rc == ERR_OK) rc = CvArcFrom3Points2D(b0, b1, b2, &B);
  if (rc == ERR_OK) {
    rc = CvXArcArc(&A.centre, A.radius, A.startAngle, A.endAngle, A.clockwise, &B.centre, B.radius, B.startAngle,
                   B.endAngle, B.clockwise, X1, f11, f12, X2, f21, f22, state);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvXCircleCircle3Pt(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2, const Vec3_t* b0, const Vec3_t* b1,
                             const Vec3_t* b2, Vec3_t* X1, double* f11, double* f12, Vec3_t* X2, double* f21,
                             double* f22, int32_t* state) {
  *state = 0;
  CvArc_t A{}, B{};
  ErrorKind rc = CvArcFrom3Points2D(a0, a1, a2, &A);
  if (rc == ERR_OK) rc = CvArcFrom3Points2D(b0, b1, b2, &B);
  if (rc == ERR_OK) {
    rc = CvXArcArc(&A.centre, A.radius, 0.0, kTwoPi, A.clockwise, &B.centre, B.radius, 0.0, kTwoPi, B.clockwise, X1,
                   f11, f12, X2, f21, f22, state);
  }
  if (rc == ERR_OK && *state != 0) {
    // Fractions are counted again from each record's startAngle, but the points are not reordered.
    // With a counter-clockwise first arc starting at pi and crossings at pi/2 and 3pi/2, f11 is
    // 0.75 and f21 is 0.25.
    rc = TurnFractionFromStart(A, *X1, f11);
    if (rc == ERR_OK) rc = TurnFractionFromStart(B, *X1, f12);
    if (rc == ERR_OK && *state == 2) rc = TurnFractionFromStart(A, *X2, f21);
    if (rc == ERR_OK && *state == 2) rc = TurnFractionFromStart(B, *X2, f22);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Puts the line into the ellipse's own axes and solves a quadratic for the parameter along L0 ->
// L1. Parameters are not limited to 0..1, so crossings beyond the segment are reported too. Note
// the argument order: b, the half axis along local y, comes before a, the one along local x.
ErrorKind CvXLineEllipse(const double L0[2], const double L1[2], const double centre[2], double b, double a,
                         double rotation, Vec3_t* X1, double* s1, double* f1, Vec3_t* X2, double* s2, double* f2,
                         int32_t* count) {
  double eps = 0.0, unused = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_LENGTH, &eps);
  if (rc == ERR_OK) rc = TolGet(TOL_SLOT_ELLIPSE, &unused);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *count = 0;
  const double c = std::cos(rotation), s = std::sin(rotation);
  auto toLocal = [&](const double p[2], double* x, double* y) {
    const double dx = p[0] - centre[0], dy = p[1] - centre[1];
    *x = dx * c + dy * s;
    *y = -dx * s + dy * c;
  };
  double x0, y0, x1, y1;
  toLocal(L0, &x0, &y0);
  toLocal(L1, &x1, &y1);
  const double dx = x1 - x0, dy = y1 - y0;
  const double a2 = a * a, b2 = b * b;
  // Coefficients of the ellipse equation with the line substituted. For a = 5, b = 3, no rotation,
  // centre at the origin and a line from (-10,0) to (10,0), they are 3600, -3600 and 675; the
  // roots 0.75 and 0.25 give x = 5 and x = -5.
  const double A = b2 * dx * dx + a2 * dy * dy;
  const double B = 2.0 * (b2 * x0 * dx + a2 * y0 * dy);
  const double C = b2 * x0 * x0 + a2 * y0 * y0 - a2 * b2;
  // A line without direction (or an ellipse without size) has no quadratic.
  if (!(std::fabs(A) > kTolZero * kTolZero)) return ERR_OK;
  const double D = B * B - 4.0 * A * C;
  double roots[2];
  int n;
  if (D > -eps * eps && D < eps * eps) {
    n = 1;
    roots[0] = -B / (2.0 * A);
  } else if (D > 0.0) {
    n = 2;
    // A is positive, so the larger parameter comes first: X1 is the crossing further along the
    // line, the reverse of the order in CvXLineCircle.
    roots[0] = (std::sqrt(D) - B) / (2.0 * A);
    roots[1] = (-B - std::sqrt(D)) / (2.0 * A);
  } else {
    return ERR_OK;
  }
  Vec3_t* xs[2] = {X1, X2};
  double* ss[2] = {s1, s2};
  double* fs[2] = {f1, f2};
  const double origin[2] = {0.0, 0.0};
  for (int k = 0; k < n; ++k) {
    const double lx = x0 + roots[k] * dx, ly = y0 + roots[k] * dy;
    *xs[k] = V(centre[0] + lx * c - ly * s, centre[1] + lx * s + ly * c, 0.0);
    *ss[k] = roots[k];
    Vec3_t local = V(lx, ly, 0.0);
    // The local point already has centre and rotation taken out, so the parameter is asked for
    // about the origin. If this fails, count is still 0 although points may have been written.
    rc = CvArcParamOfPoint(origin, 0.0, b, 0.0, kTwoPi, 0, &local, fs[k]);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *count = n;
  return ERR_OK;
}
