// Circular arcs: evaluation, construction, polylines and three-point queries.
#include "base/cvArc.h"

#include <cmath>

#include "base/array.h"
#include "base/cv.h"
#include "base/cvX.h"
#include "base/geomath.h"
#include "base/tol.h"

using namespace geo;

namespace {

// Works on circular arcs held as a centre, a radius and a range of angles read counter-clockwise,
// with a flag for clockwise travel that mirrors fractions. The three-point routines first build
// such a record, in XY or in a plane frame, then evaluate, measure or box it there and move the
// results back to space where a frame was used. Several of them treat points that make no arc as
// the straight piece p0 to p2. Polylines go to an array supplied by the caller, which is cleared
// first. Tolerances are read from their slots at call time.
const char kSrc[] = "src/cvArc";
const double kCoincident = kTolPoint;  // points this close are one point
const double kMinTurnSine = 1e-6;  // legs turning less than this make no plane
const double kMaxDirectCount = 1000000.0;  // largest point count a caller may ask for

double Tol(int32_t slot) {
  double v = 0.0;
  TolGet(slot, &v);
  return v;
}

// Angle reached at a fraction along the range in the direction of travel.
double AngleAtFraction(double start, double end, int32_t clockwise, double fraction) {
  // The stored range runs counter-clockwise, so clockwise travel counts its fraction back from the
  // end: 0 gives the end angle and 1 the start angle.
  const double f = clockwise ? 1.0 - fraction : fraction;
  // A range whose start is not below its end passes angle 0 and gains a full turn. From 3pi/2 to
  // pi/2 the span is pi; fraction 0.75 gives 2.25pi, brought back to 0.25pi.
  double a = start < end ? start + (end - start) * f : start + (end + kTwoPi - start) * f;
  if (a > kTwoPi) a -= kTwoPi;
  return a;
}

// The legs p0 -> p1 and p1 -> p2 in space; true when neither rises in z.
bool Legs(const Vec3_t& p0, const Vec3_t& p1, const Vec3_t& p2, Vec3_t* d1, Vec3_t* d2) {
  *d1 = Sub(p1, p0);
  *d2 = Sub(p2, p1);
  return d1->z == 0.0 && d2->z == 0.0;
}

double PointAngle(const Vec3_t& centre, const Vec3_t& p) {
  double a = std::atan2(p.y - centre.y, p.x - centre.x);
  if (a < 0.0) a += kTwoPi;
  return a;
}

}  // namespace

// ======================= evaluation =======================

ErrorKind CvArcFractionOfAngle(double start, double end, double angle, double* fraction) {
  const double t = Tol(TOL_SLOT_ANGLE);
  // An empty range has no fractions. A full circle must therefore come as two angles a turn apart,
  // such as 0 and 2pi, and not as equal ones.
  if (std::fabs(start - end) <= t) return ErrorFail(ERR_DEGENERATE, kSrc);
  // Angles 0 and 2pi are the same direction, so an angle on the other side of that seam still
  // matches the start. This test comes before the one for the end, so on a 0..2pi circle both 0
  // and 2pi give fraction 0.
  if (std::fabs(angle - start) <= t || (std::fabs(start) <= t && std::fabs(angle - kTwoPi) <= t) ||
      (std::fabs(start - kTwoPi) <= t && std::fabs(angle) <= t)) {
    *fraction = 0.0;
    return ERR_OK;
  }
  if (std::fabs(angle - end) <= t || (std::fabs(end) <= t && std::fabs(angle - kTwoPi) <= t) ||
      (std::fabs(end - kTwoPi) <= t && std::fabs(angle) <= t)) {
    *fraction = 1.0;
    return ERR_OK;
  }
  // No clamping: an angle outside the range gives a value outside 0..1, for example 1.5 for angle
  // 3pi/2 on the range 0 to pi.
  if (start < end) {
    *fraction = (angle - start) / (end - start);
    return ERR_OK;
  }
  // The range passes angle 0. From 3pi/2 to pi/2 the span is pi, and angle 0 lies pi/2 past the
  // start, which gives 0.5.
  double span = end + kTwoPi - start;
  // A start of 2pi with an end of 0 makes the span vanish; it is read as the whole circle, which
  // also avoids dividing by zero.
  if (std::fabs(span) <= t) span = kTwoPi;
  const double num = angle < end ? kTwoPi - start + angle : angle - start;
  *fraction = num / span;
  return ERR_OK;
}

ErrorKind CvArcAngleFraction(double start, double end, double angle, double* fraction) {
  const ErrorKind rc = CvArcFractionOfAngle(start, end, angle, fraction);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvArcFractionOfPoint(const Vec3_t* centre, double start, double end, int32_t clockwise, const Vec3_t* point,
                               double* fraction) {
  // Equal angles are refused twice, here by the length tolerance and inside CvArcFractionOfAngle
  // by the angle tolerance, so the larger of the two decides. The fraction is not written on
  // failure.
  if (std::fabs(start - end) <= Tol(TOL_SLOT_LENGTH)) return ErrorFail(ERR_DEGENERATE, kSrc);
  double f = 0.0;
  const ErrorKind rc = CvArcFractionOfAngle(start, end, PointAngle(*centre, *point), &f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *fraction = clockwise ? 1.0 - f : f;
  return ERR_OK;
}

ErrorKind CvArcFractionOfPointAt(const CvArc_t* arc, double start, double end, int32_t clockwise, const Vec3_t* point,
                                 double* fraction) {
  if (std::fabs(start - end) <= Tol(TOL_SLOT_LENGTH)) return ErrorFail(ERR_DEGENERATE, kSrc);
  double f = 0.0;
  const ErrorKind rc = CvArcAngleFraction(start, end, PointAngle(arc->centre, *point), &f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *fraction = clockwise ? 1.0 - f : f;
  return ERR_OK;
}

ErrorKind CvArcPointAtFraction(const Vec3_t* centre, double radius, double start, double end, int32_t clockwise,
                               double fraction, Vec3_t* point) {
  const double t = Tol(TOL_SLOT_LENGTH);
  if (std::fabs(start - end) <= t || std::fabs(radius) <= t) return ErrorFail(ERR_DEGENERATE, kSrc);
  const double a = AngleAtFraction(start, end, clockwise, fraction);
  *point = V(centre->x + radius * std::cos(a), centre->y + radius * std::sin(a), centre->z);
  return ERR_OK;
}

ErrorKind CvArcPointAndTangent(const Vec3_t* centre, double radius, double start, double end, int32_t clockwise,
                               double fraction, Vec3_t* point, Vec3_t* tangent, double* angle) {
  if (std::fabs(start - end) <= Tol(TOL_SLOT_LENGTH)) return ErrorFail(ERR_DEGENERATE, kSrc);
  const double a = AngleAtFraction(start, end, clockwise, fraction);
  // The tangent is the derivative of (cos a, sin a), hence of unit length whatever the radius, and
  // it is negated for clockwise travel. The point gets z 0, as this works in the plane of the arc.
  const double c = std::cos(a), s = std::sin(a);
  *point = V(centre->x + radius * c, centre->y + radius * s, 0.0);
  *tangent = clockwise ? V(s, -c, 0.0) : V(-s, c, 0.0);
  *angle = a;
  return ERR_OK;
}

double CvArcSweep(const CvArc_t* arc) {
  double d = arc->endAngle - arc->startAngle;
  // Equal angles count as a full turn here, and an end below the start wraps: from 3pi/2 to pi/2
  // gives -pi + 2pi = pi.
  if (d <= 0.0) d += kTwoPi;
  return d;
}

ErrorKind CvArcLength(const CvArc_t* arc, double* length) {
  *length = std::fabs(CvArcSweep(arc) * arc->radius);
  return ERR_OK;
}

ErrorKind CvArcIsReversed(const CvArc_t* arc, const CvFrame_t* frame, int32_t* flag) {
  *flag = (arc != nullptr && frame != nullptr && frame->axes.m[8] < 0.0) ? 1 : 0;
  return ERR_OK;
}

// The box is that of the two end points plus the axis extremes of the circle that the sweep
// passes. The clockwise flag is not looked at, as the angles are read counter-clockwise either
// way.
void CvArcBox(const CvArc_t* arc, Box_t* box) {
  const double cx = arc->centre.x, cy = arc->centre.y, r = arc->radius;
  const double s = arc->startAngle, e = arc->endAngle;
  BoxInitEmpty(box);
  const Vec3_t ps = V(cx + r * std::cos(s), cy + r * std::sin(s), 0.0);
  const Vec3_t pe = V(cx + r * std::cos(e), cy + r * std::sin(e), 0.0);
  BoxAddPoint(&ps, box);
  BoxAddPoint(&pe, box);
  const Vec3_t px = V(cx + r, cy, 0.0), py = V(cx, cy + r, 0.0);
  const Vec3_t nx = V(cx - r, cy, 0.0), ny = V(cx, cy - r, 0.0);
  const double quarter = kPi / 2.0;
  // Angles outside 0..2pi (or not numbers) are outside this operation's
  // domain; the quadrant numbers are kept in 0..3 before they become integers.
  auto quadrant = [quarter](double angle) {
    const double q = std::floor(angle / quarter);
    // Written as a negated test so that a NaN also lands in quadrant 0. An angle of exactly 2pi
    // gives 4, which is held at 3.
    if (!(q > 0.0)) return 0;
    return q > 3.0 ? 3 : static_cast<int>(q);
  };
  const int qs = quadrant(s);
  const int qe = quadrant(e);
  // Both ends in one quadrant mean either a short piece with no extreme inside or almost a whole
  // turn that passes all four: start 0.2 and end 0.1 sweep about 6.18, well over a quarter.
  if (qs == qe) {
    if (CvArcSweep(arc) > quarter) {
      BoxAddPoint(&px, box);
      BoxAddPoint(&py, box);
      BoxAddPoint(&nx, box);
      BoxAddPoint(&ny, box);
    }
  } else {
    // Axis extremes in counter-clockwise order from the quadrant after qs.
    const Vec3_t* extremes[4] = {&py, &nx, &ny, &px};  // reached entering quadrant 1, 2, 3, 0
    // From 0.1 (quadrant 0) to 3.5 (quadrant 2) this adds the top and the left extreme and then
    // stops.
    for (int q = qs; q != qe; q = (q + 1) % 4) BoxAddPoint(extremes[q], box);
  }
  box->min[2] = 0.0;
  box->max[2] = 0.0;
}

ErrorKind CvArcNearestPoint(const Vec3_t* query, const Vec3_t* centre, double radius, double start, double end,
                            int32_t clockwise, Vec3_t* nearest, double* fraction, double* distance) {
  const double t = Tol(TOL_SLOT_LENGTH);
  double theta = std::atan2(query->y - centre->y, query->x - centre->x);
  // A direction a rounding error below the positive x axis would become almost 2pi and could miss
  // an arc that starts at 0, so it is set to 0 first.
  if (std::fabs(theta) <= kTolZero) {
    theta = 0.0;
  } else if (theta < -kTolZero) {
    theta += kTwoPi;
  }
  // A circle record ends at its start plus a turn. For a start above 0 this brings the end back
  // onto the start, and the second form of the test below then accepts the whole circle.
  const double e = end > kTwoPi + kTolZero ? end - kTwoPi : end;
  const bool inSweep = e > start + kTolZero ? (start <= theta && theta <= e) : (theta >= start || theta <= e);
  double nx, ny;
  if (inSweep) {
    nx = centre->x + radius * std::cos(theta);
    ny = centre->y + radius * std::sin(theta);
  } else {
    const double sx = centre->x + radius * std::cos(start), sy = centre->y + radius * std::sin(start);
    const double ex = centre->x + radius * std::cos(e), ey = centre->y + radius * std::sin(e);
    const double ds = (query->x - sx) * (query->x - sx) + (query->y - sy) * (query->y - sy);
    const double de = (query->x - ex) * (query->x - ex) + (query->y - ey) * (query->y - ey);
    // Off the sweep the nearest point is the nearer end; squared distances are enough to compare,
    // and a tie goes to the start.
    if (de < ds) {
      nx = ex;
      ny = ey;
      // The caller's end, not the wrapped e, so that CvArcFractionOfAngle recognises it and gives
      // exactly 1.
      theta = end;
    } else {
      nx = sx;
      ny = sy;
      theta = start;
    }
  }
  // z is left alone, so a caller that reads it must have set it; CvArcNearestPoint3D passes a
  // zeroed point.
  nearest->x = nx;
  nearest->y = ny;
  if (distance != nullptr) {
    const double d2 = (query->x - nx) * (query->x - nx) + (query->y - ny) * (query->y - ny);
    *distance = d2 > t ? std::sqrt(d2) : 0.0;
  }
  double f = 0.0;
  const ErrorKind rc = CvArcFractionOfAngle(start, end, theta, &f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *fraction = clockwise ? 1.0 - f : f;
  return ERR_OK;
}

ErrorKind CvArcNearestPointOnArc(const Vec3_t* query, const CvArc_t* arc, Vec3_t* nearest, double* fraction,
                                 double* distance) {
  const ErrorKind rc = CvArcNearestPoint(query, &arc->centre, arc->radius, arc->startAngle, arc->endAngle,
                                         arc->clockwise, nearest, fraction, distance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvArcProjectRadial(const Vec3_t* point, const CvArc_t* arc, double radius, double start, double end,
                             int32_t clockwise, Vec3_t* onCircle, double* fraction, double* distance) {
  Vec3_t u = Sub(*point, arc->centre);
  const double len = Len(u);
  if (len >= kTolZero) u = Scale(u, 1.0 / len);
  const Vec3_t p = AddScaled(arc->centre, u, radius);
  *onCircle = p;
  const ErrorKind rc = CvArcFractionOfPointAt(arc, start, end, clockwise, &p, fraction);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (distance != nullptr) *distance = Dist(*point, p);
  return ERR_OK;
}

// ======================= construction =======================

ErrorKind CvArcFromCentre(const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end, double radius,
                          int32_t clockwise, CvArc_t* arc) {
  const double t = Tol(TOL_SLOT_LENGTH);
  // Coincident ends would leave the sweep undecided, so a full circle cannot be built here; the
  // circle routines widen an arc afterwards.
  if (DistXY(*start, *end) <= t) return ErrorFail(ERR_DEGENERATE, kSrc);
  // Both ends must lie on the circle within the length tolerance, measured in XY; nothing is
  // written to the arc before these checks pass.
  if (std::fabs(DistXY(*centre, *start) - radius) > t || std::fabs(DistXY(*centre, *end) - radius) > t) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  arc->centre = *centre;
  arc->radius = radius;
  arc->clockwise = clockwise;
  // The range is stored counter-clockwise, so clockwise travel swaps the ends. About the origin,
  // (0,1) to (1,0) clockwise stores 0 to pi/2 with the flag set.
  const Vec3_t* first = clockwise ? end : start;
  const Vec3_t* last = clockwise ? start : end;
  double a = std::atan2(first->y - centre->y, first->x - centre->x);
  // A start a rounding error below the x axis becomes 0 instead of almost 2pi, so the range does
  // not cross the seam needlessly.
  if (std::fabs(a) <= kTolZero || std::fabs(a - kTwoPi) <= kTolZero) {
    a = 0.0;
  } else if (a < 0.0) {
    a += kTwoPi;
  }
  arc->startAngle = a;
  // An end angle of 0 stays 0; CvArcSweep then adds the turn, so pi to 0 is a half circle.
  double b = std::atan2(last->y - centre->y, last->x - centre->x);
  if (b < 0.0) b += kTwoPi;
  arc->endAngle = b;
  return ERR_OK;
}

// Finds the centre where the perpendicular bisectors of the two legs cross in XY. For (1,0),
// (0,1), (-1,0) the bisectors pass through (0.5,0.5) and (-0.5,0.5), meet at (0,0) and give radius
// 1 with the range 0 to pi, counter-clockwise.
ErrorKind CvArcFrom3Points2D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc) {
  Vec3_t d1, d2;
  ErrorKind rc = ERR_OK;
  if (Legs(*p0, *p1, *p2, &d1, &d2)) {
    // The legs in XY normalised as VecCollinear3Points normalises them in
    // space: with no rise along them they are the same numbers.
    rc = VecNormalize(&d1);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = VecNormalize(&d2);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Negated so that a NaN from the legs is also refused as collinear.
    if (!(std::fabs(std::fabs(Dot(d1, d2)) - 1.0) > kTolZero)) return ErrorFail(ERR_NO_INTERSECTION, kSrc);
    d1.z = 0.0;
    d2.z = 0.0;
  } else {
    // Sloping points are tested for collinearity in space, but their legs are then normalised in
    // XY. Points that line up in XY alone pass this test and are left to the state check after
    // CvXLineLine.
    int32_t collinear = 1;
    rc = VecCollinear3Points(p0, p1, p2, &collinear);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (collinear) return ErrorFail(ERR_NO_INTERSECTION, kSrc);
    d1 = V(p1->x - p0->x, p1->y - p0->y, 0.0);
    d2 = V(p2->x - p1->x, p2->y - p1->y, 0.0);
    rc = VecNormalize(&d1);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = VecNormalize(&d2);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Sine of the turn between the unit legs: positive for a left turn, which becomes
  // counter-clockwise travel.
  const double turn = d1.x * d2.y - d1.y * d2.x;
  const Vec3_t m1 = V((p0->x + p1->x) / 2.0, (p0->y + p1->y) / 2.0, 0.0);
  const Vec3_t m2 = V((p1->x + p2->x) / 2.0, (p1->y + p2->y) / 2.0, 0.0);
  // A second point on the bisector through m1. Which side of the leg it falls on does not matter,
  // because CVX_OUTSIDE is accepted below as well as CVX_MEET.
  const Vec3_t e1 = V(m1.x + turn * d1.y, m1.y - turn * d1.x, 0.0);
  const Vec3_t e2 = V(m2.x + turn * d2.y, m2.y - turn * d2.x, 0.0);
  Vec3_t X, X2;
  double t = 0.0, u = 0.0, t2 = 0.0, u2 = 0.0;
  int32_t state = CVX_NONE;
  rc = CvXLineLine(&m1, &e1, &m2, &e2, &X, &t, &u, &X2, &t2, &u2, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (state != CVX_MEET && state != CVX_OUTSIDE) return ERR_BAD_ARG;
  const Vec3_t centre = V(X.x, X.y, (p0->z + p1->z + p2->z) / 3.0);
  rc = CvArcFromCentre(&centre, p0, p2, DistXY(centre, *p0), turn < 0.0 ? 1 : 0, arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvCircleFrom3Points2D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc) {
  const ErrorKind rc = CvArcFrom3Points2D(p0, p1, p2, arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A full turn is stored as start plus 2pi, which may exceed 2pi; two equal angles would be
  // refused as degenerate by the evaluation routines.
  arc->endAngle = arc->startAngle + kTwoPi;
  return ERR_OK;
}

ErrorKind CvArcFrom3Points3D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc, CvFrame_t* frame) {
  Vec3_t d1 = Sub(*p1, *p0);
  Vec3_t d2 = Sub(*p2, *p1);
  ErrorKind rc = VecNormalize(&d1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = VecNormalize(&d2);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t n = Cross(d1, d2);
  const double ln = Len(n);
  // The legs are unit vectors, so ln is the sine of the turn. Below the limit the plane is
  // undecided, and CvArcPolyline3Pt reads this code as a straight piece.
  if (ln < kMinTurnSine) return ErrorFail(ERR_NO_INTERSECTION, kSrc);
  n = Scale(n, 1.0 / ln);
  CvFrame_t f;
  // The frame sits on p1 with its z axis along the plane normal, so in its coordinates the three
  // points are level and the XY construction applies.
  f.origin = *p1;
  rc = Mat3FromZAxis(&n, &f.axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t l0 = ToFrame(f, *p0), l1 = ToFrame(f, *p1), l2 = ToFrame(f, *p2);
  // Clears the rounding left in z, so that CvArcFrom3Points2D takes its level route and puts the
  // centre at height 0.
  l0.z = l1.z = l2.z = 0.0;
  rc = CvArcFrom3Points2D(&l0, &l1, &l2, arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  arc->centre.z = 0.0;
  *frame = f;
  return ERR_OK;
}

ErrorKind CvCircleFrom3Points3D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc,
                                CvFrame_t* frame) {
  const ErrorKind rc = CvArcFrom3Points3D(p0, p1, p2, arc, frame);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  arc->endAngle = arc->startAngle + kTwoPi;
  return ERR_OK;
}

ErrorKind CvArcFrom3PointsNormal(int32_t clockwise, const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end,
                                 const Vec3_t* normal, CvArc_t* arc, CvFrame_t* frame) {
  Vec3_t u = Sub(*start, *centre);
  Vec3_t w = Sub(*end, *centre);
  ErrorKind rc = VecNormalize(&u);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = VecNormalize(&w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t n;
  if (normal != nullptr) {
    n = *normal;
  } else {
    n = Cross(u, w);
    const double ln = Len(n);
    // Opposite directions give no cross product either, so a half circle needs its normal passed
    // in.
    if (ln < kMinTurnSine) return ErrorFail(ERR_NO_INTERSECTION, kSrc);
    n = Scale(n, 1.0 / ln);
  }
  CvFrame_t f;
  f.origin = *centre;
  // A given normal that is not perpendicular to the start direction has no
  // frame: the arc cannot be placed.
  rc = Mat3FromXZAxes(&u, &n, &f.axes);
  if (rc != ERR_OK) return ErrorFail(ERR_DEGENERATE, kSrc);
  // Read back from the axes so that the angle is measured about the axis the frame really has. For
  // clockwise travel it is turned over, and arc->normal keeps that while the frame does not.
  n = Row(f.axes, 2);
  if (clockwise) n = Scale(n, -1.0);
  double endAngle = 0.0;
  rc = VecAngleBetween(&u, &w, &n, &endAngle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  arc->centre = V(0.0, 0.0, 0.0);
  arc->radius = Dist(*start, *centre);
  arc->clockwise = clockwise;
  arc->startAngle = 0.0;
  arc->endAngle = endAngle;
  arc->refDir = u;
  arc->normal = n;
  *frame = f;
  return ERR_OK;
}

ErrorKind CvArcFrom3PointsFrame(int32_t clockwise, const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end,
                                CvArc_t* arc, CvFrame_t* frame) {
  const ErrorKind rc = CvArcFrom3PointsNormal(clockwise, centre, start, end, nullptr, arc, frame);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvCircleFromDiameter(const Vec3_t* p0, const Vec3_t* p1, const CvFrame_t* frame, CvArc_t* arc,
                               CvFrame_t* outFrame) {
  const Vec3_t l0 = ToFrame(*frame, *p0), l1 = ToFrame(*frame, *p1);
  arc->centre = V((l0.x + l1.x) / 2.0, (l0.y + l1.y) / 2.0, (l0.z + l1.z) / 2.0);
  const double d = Dist(l0, l1);
  if (d < kTolZero) return ERR_DEGENERATE;
  arc->startAngle = 0.0;
  arc->endAngle = kTwoPi;
  arc->clockwise = 0;
  arc->radius = d / 2.0;
  *outFrame = *frame;
  return ERR_OK;
}

ErrorKind CvArcCentre3D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Vec3_t* centre, Vec3_t* normal) {
  CvArc_t arc{};
  CvFrame_t f;
  const ErrorKind rc = CvArcFrom3Points3D(p0, p1, p2, &arc, &f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *centre = FromFrame(f, arc.centre);
  *normal = Row(f.axes, 2);
  return ERR_OK;
}

int32_t CvTurnSign(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2) {
  Vec3_t u = Sub(*p1, *p0);
  Vec3_t v = Sub(*p2, *p1);
  // Zero is kept for legs that cannot be normalised. A straight run has cross product 0 and
  // returns 1, so this cannot serve as a collinearity test.
  if (VecNormalize(&u) != ERR_OK || VecNormalize(&v) != ERR_OK) return 0;
  return u.x * v.y - u.y * v.x >= 0.0 ? 1 : -1;
}

// ======================= polylines =======================

namespace {

// n + 1 points from angle a in steps of `step` about centre, by the
// three-term recurrence: one sine and cosine pair per polyline. The array
// takes them all at once rather than growing by its step while they come;
// a point array's new slots are written in place (AddressSanitizer checks
// every element added one at a time as a call of its copy).
ErrorKind AddArcPoints(const Vec3_t& centre, double r, double a, double step, int32_t n, Array_t* points) {
  // The direct route needs slots of the size of a point, since it writes fields in place; anything
  // else goes through ArrayAdd below.
  if (points != nullptr && n >= 0 && points->elemSize == static_cast<int32_t>(sizeof(Vec3_t))) {
    void* first = nullptr;
    const ErrorKind rc = ArrayAddSlots(points, n + 1, &first);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Vec3_t* out = static_cast<Vec3_t*>(first);
    CvArcTurnPoints(r, a, step, n, [&](int32_t k, double x, double y) {
      out[k].x = centre.x + x;
      out[k].y = centre.y + y;
      out[k].z = centre.z;
      return ERR_OK;
    });
    return ERR_OK;
  }
  ErrorKind rc = ArrayReserve(points, ArrayCount(points) + n + 1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = CvArcTurnPoints(r, a, step, n, [&](int32_t, double x, double y) {
    const Vec3_t p = V(centre.x + x, centre.y + y, centre.z);
    return ArrayAdd(&p, points);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Segment count for a chord tolerance: sqrt(r / (tol/2)) * factor, taken as
// the largest count when the tolerance is not positive and truncated as an
// integer; a value that is not a number counts as 0.
int32_t ChordCount(double radius, double tol, double factor) {
  // The count grows with the square root of radius over tolerance: radius 8 and tol 1 give
  // sqrt(16) = 4 times the factor.
  double nd = tol > 0.0 ? std::sqrt(radius / (0.5 * tol)) * factor : 1e9;
  if (!(nd >= 0.0)) nd = 0.0;
  if (nd > 1e9) nd = 1e9;
  return static_cast<int32_t>(nd);
}

// Coordinate by coordinate: AddressSanitizer turns the copy of a whole
// point into a call of its checked copy.
void PointsToWorld(const CvFrame_t& f, Array_t* points) {
  for (int32_t i = 0; i < points->count; ++i) {
    Vec3_t* p = static_cast<Vec3_t*>(ArrayAt(points, i));
    const Vec3_t w = FromFrame(f, *p);
    p->x = w.x;
    p->y = w.y;
    p->z = w.z;
  }
}

}  // namespace

// The first capacity of the point array of an arc's box, and its growth.
constexpr int kBoxPointsStart = 64;
constexpr int kBoxPointsStep = 1000;

ErrorKind CvPointArrayCreate(Array_t** out) {
  const ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), 1000, 1000, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

int32_t CvArcChordCount(double tol, double radius, double sweep) {
  // With this factor a chord bows from the arc by about tol / 9. For tol 0.01, radius 10 and sweep
  // pi, sqrt(2000) * 0.75 * pi gives 105 chords.
  int32_t n = ChordCount(radius, tol, 0.75 * sweep);
  if (n < 15) n = 15;
  // 1000 itself passes; anything above drops to 999, which bounds the polyline at 1001 points.
  if (n > 1000) n = 999;
  return n;
}

ErrorKind CvArcPolyline(double tol, const CvArc_t* arc, double radius, double start, double sweep, Array_t* points) {
  ErrorKind rc = ArrayClear(points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t n = CvArcChordCount(tol, radius, sweep);
  rc = AddArcPoints(arc->centre, radius, start, sweep / n, n, points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvArcPolylineN(double, const Vec3_t* centre, double radius, double start, double sweep, int32_t n,
                         Array_t* points) {
  ErrorKind rc = ArrayClear(points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (n > 1000) n = 999;
  // A negative count leaves an empty array and reports success; a count of 0 gives the start point
  // alone.
  if (n < 0) return ERR_OK;
  rc = AddArcPoints(*centre, radius, start, n > 0 ? sweep / n : 0.0, n, points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvCirclePolyline(double tol, double radius, const CvArc_t* arc, Array_t* points) {
  ErrorKind rc = ArrayClear(points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The factor is 0.75 times a full turn, the same rule as CvArcChordCount uses, but with its own
  // limits of 5 and 99 chords.
  int32_t n = ChordCount(radius, tol, 4.71238898038469);
  if (n < 5) n = 5;
  if (n >= 100) n = 99;
  rc = AddArcPoints(arc->centre, radius, 0.0, kTwoPi / n, n, points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvCirclePolylineN(double, double radius, const Vec3_t* centre, int32_t n, Array_t* points) {
  ErrorKind rc = ArrayClear(points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The count is the caller's; one beyond any drawing need is refused rather
  // than filling memory for minutes.
  if (n > kMaxDirectCount) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (n < 0) return ERR_OK;
  rc = AddArcPoints(*centre, radius, 0.0, n > 0 ? kTwoPi / n : 0.0, n, points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvArcPolylineInFrame(double tol, const CvArc_t* arc, const CvFrame_t* frame, Array_t* points) {
  const ErrorKind rc = CvArcPolyline(tol, arc, arc->radius, arc->startAngle, CvArcSweep(arc), points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  PointsToWorld(*frame, points);
  return ERR_OK;
}

ErrorKind CvCirclePolylineInFrame(double tol, const CvArc_t* arc, const CvFrame_t* frame, Array_t* points) {
  const ErrorKind rc = CvCirclePolyline(tol, arc->radius, arc, points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  PointsToWorld(*frame, points);
  return ERR_OK;
}

ErrorKind CvArcPolyline3Pt(double tol, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Array_t* points) {
  ErrorKind rc = ArrayClear(points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (Dist(*p1, *p0) < kCoincident && Dist(*p2, *p0) < kCoincident) {
    rc = ArrayAdd(p0, points);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  CvArc_t arc{};
  CvFrame_t f;
  rc = CvArcFrom3Points3D(p0, p1, p2, &arc, &f);
  if (rc == ERR_NO_INTERSECTION) {
    // Collinear points are drawn as their straight piece.
    rc = ArrayAdd(p0, points);
    if (rc == ERR_OK) rc = ArrayAdd(p2, points);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = CvArcPolyline(tol, &arc, arc.radius, arc.startAngle, CvArcSweep(&arc), points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  PointsToWorld(f, points);
  return ERR_OK;
}

ErrorKind CvCirclePolyline3Pt(double tol, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Array_t* points) {
  ErrorKind rc = ArrayClear(points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CvArc_t arc{};
  CvFrame_t f;
  // Collinear points are an error here, with no straight piece as in CvArcPolyline3Pt; CvArcBox3Pt
  // tests for that code.
  rc = CvCircleFrom3Points3D(p0, p1, p2, &arc, &f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Uses the arc chord count with a full sweep, so it has 15 to 1000 chords and starts at the
  // angle of the fitted arc, unlike CvCirclePolyline.
  rc = CvArcPolyline(tol, &arc, arc.radius, arc.startAngle, kTwoPi, points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  PointsToWorld(f, points);
  return ERR_OK;
}

// ======================= three-point queries =======================

namespace {

ErrorKind Build2D(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc) {
  // A nonzero flag means the arc from p0 to p2, zero the whole circle through the points; the
  // queries below that take a flag share this meaning.
  return flag ? CvArcFrom3Points2D(p0, p1, p2, arc) : CvCircleFrom3Points2D(p0, p1, p2, arc);
}

ErrorKind Build3D(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc, CvFrame_t* f) {
  return flag ? CvArcFrom3Points3D(p0, p1, p2, arc, f) : CvCircleFrom3Points3D(p0, p1, p2, arc, f);
}

// Unit direction p0 -> p2, the raw difference when it has no length.
Vec3_t ChordDir(const Vec3_t& d) {
  const double len = Len(d);
  return len > kTolZero ? Scale(d, 1.0 / len) : d;
}

// An arc whose ends lie at one angle from its centre: a sliver no longer
// than its chord (its middle point between the ends, as pieces of an arc
// cut a hair apart leave it) is that chord; a full turn (the middle point
// away from the ends) is no sliver.
bool SliverArc(const Vec3_t& p0, const Vec3_t& p1, const Vec3_t& p2) { return Dist(p0, p1) <= Dist(p0, p2); }

}  // namespace

ErrorKind CvArcPointAtFraction2D(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double fraction,
                                 Vec3_t* point, Vec3_t* tangent) {
  CvArc_t arc{};
  // Any failure of the fit falls back to the straight line p0 to p2, so the caller sees success
  // and a point at the same fraction of the chord.
  if (Build2D(flag, p0, p1, p2, &arc) != ERR_OK) {
    const Vec3_t d = V(p2->x - p0->x, p2->y - p0->y, 0.0);
    *point = V(p0->x + fraction * d.x, p0->y + fraction * d.y, p0->z);
    *tangent = ChordDir(d);
    return ERR_OK;
  }
  double angle = 0.0;
  const ErrorKind rc = CvArcPointAndTangent(&arc.centre, arc.radius, arc.startAngle, arc.endAngle, arc.clockwise,
                                            fraction, point, tangent, &angle);
  // The fit can succeed and the evaluation still refuse: on a radius of 1000, ends 0.001 apart
  // differ by just 0.000001 in angle. Such a sliver is taken as its chord.
  if (rc == ERR_DEGENERATE && SliverArc(*p0, *p1, *p2)) {
    const Vec3_t d = V(p2->x - p0->x, p2->y - p0->y, 0.0);
    *point = V(p0->x + fraction * d.x, p0->y + fraction * d.y, p0->z);
    *tangent = ChordDir(d);
    return ERR_OK;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

ErrorKind PointAtFraction3D(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double fraction,
                            Vec3_t* point, Vec3_t* tangent, Vec3_t* normal) {
  CvArc_t arc{};
  CvFrame_t f;
  // The straight branches here leave normal unwritten; a caller that reads it must preset it.
  if (Build3D(flag, p0, p1, p2, &arc, &f) != ERR_OK) {
    const Vec3_t d = Sub(*p2, *p0);
    *point = AddScaled(*p0, d, fraction);
    *tangent = ChordDir(d);
    return ERR_OK;
  }
  Vec3_t lp, lt;
  double angle = 0.0;
  const ErrorKind rc = CvArcPointAndTangent(&arc.centre, arc.radius, arc.startAngle, arc.endAngle, arc.clockwise,
                                            fraction, &lp, &lt, &angle);
  if (rc == ERR_DEGENERATE && SliverArc(*p0, *p1, *p2)) {
    const Vec3_t d = Sub(*p2, *p0);
    *point = AddScaled(*p0, d, fraction);
    *tangent = ChordDir(d);
    return ERR_OK;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *point = FromFrame(f, lp);
  *tangent = DirFromFrame(f, lt);
  if (normal != nullptr) {
    // The normal is the outward radial direction from centre to point, not the normal of the plane
    // of the arc.
    Vec3_t n = Sub(*point, FromFrame(f, arc.centre));
    VecNormalize(&n);
    *normal = n;
  }
  return ERR_OK;
}

}  // namespace

ErrorKind CvArcPointAtFraction3D(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double fraction,
                                 Vec3_t* point, Vec3_t* tangent) {
  const ErrorKind rc = PointAtFraction3D(flag, p0, p1, p2, fraction, point, tangent, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvArcPointTangentNormal3D(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2,
                                    double fraction, Vec3_t* point, Vec3_t* tangent, Vec3_t* normal) {
  const ErrorKind rc = PointAtFraction3D(flag, p0, p1, p2, fraction, point, tangent, normal);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvArcSweepLength3Pt(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double* length) {
  *length = 0.0;
  CvArc_t arc{};
  // Collinear points are an error with length 0 here, while CvArcLength3Pt answers with the
  // straight distance. The circle is fitted in XY.
  const ErrorKind rc = CvArcFrom3Points2D(p0, p1, p2, &arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *length = std::fabs(CvArcSweep(&arc) * arc.radius);
  return ERR_OK;
}

ErrorKind CvArcLength3Pt(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double* length) {
  *length = 0.0;
  CvArc_t arc{};
  CvFrame_t f;
  if (Build3D(flag, p0, p1, p2, &arc, &f) != ERR_OK) {
    *length = Dist(*p0, *p2);
    return ERR_OK;
  }
  return CvArcLength(&arc, length);
}

ErrorKind CvArcNearestPoint2D(int32_t flag, const Vec3_t* query, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2,
                              Vec3_t* nearest, double* fraction, double* distance) {
  CvArc_t arc{};
  if (Build2D(flag, p0, p1, p2, &arc) != ERR_OK) {
    CvProjectOnSegment2D(query, p0, p2, nearest, fraction, distance);
    return ERR_OK;
  }
  const ErrorKind rc = CvArcNearestPointOnArc(query, &arc, nearest, fraction, distance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CvArcNearestPoint3D(int32_t flag, const Vec3_t* query, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2,
                              Vec3_t* nearest, double* fraction, double* distance) {
  CvArc_t arc{};
  CvFrame_t f;
  if (Build3D(flag, p0, p1, p2, &arc, &f) != ERR_OK) {
    CvProjectOnSegment3D(query, p0, p2, nearest, fraction, distance);
    return ERR_OK;
  }
  const Vec3_t lq = ToFrame(f, *query);
  Vec3_t ln = V(0.0, 0.0, 0.0);
  double d = 0.0;
  // The height of the query above the plane does not change which point of the arc is nearest, so
  // the search runs in the frame's XY and its in-plane distance d is not used.
  const ErrorKind rc = CvArcNearestPointOnArc(&lq, &arc, &ln, fraction, &d);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ln.z = 0.0;
  *nearest = FromFrame(f, ln);
  // Measured in space, so height counts: 4 in the plane and 3 above it give 5.
  if (distance != nullptr) *distance = Dist(*query, *nearest);
  return ERR_OK;
}

ErrorKind CvCircleNearestPoint2D(const Vec3_t* query, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2,
                                 double* distance, Vec3_t* nearest) {
  CvArc_t arc{};
  const ErrorKind rc = CvArcFrom3Points2D(p0, p1, p2, &arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t v = Sub(*query, arc.centre);
  const double len = Len(v);
  // At the centre all points of the circle are equally near and there is no direction to scale, so
  // p0 is chosen.
  if (len > kCoincident) {
    *nearest = AddScaled(arc.centre, v, arc.radius / len);
    *distance = DistXY(*query, *nearest);
  } else {
    *nearest = *p0;
    *distance = arc.radius;
  }
  return ERR_OK;
}

namespace {

// The counter-clockwise record through three points (reversed for a right
// turn); false when the turn is degenerate or the points make no arc.
enum class TurnArc { kPoint, kArc, kFailed };

TurnArc CcwArc(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc, Box_t* box) {
  // A right turn is fitted with its points in reverse order, so that travel comes out
  // counter-clockwise; the circle is the same.
  const int32_t turn = CvTurnSign(p0, p1, p2);
  if (turn == 0) {
    const Vec3_t m = V((p0->x + p1->x + p2->x) / 3.0, (p0->y + p1->y + p2->y) / 3.0, (p0->z + p1->z + p2->z) / 3.0);
    BoxInitEmpty(box);
    BoxAddPoint(&m, box);
    return TurnArc::kPoint;
  }
  const ErrorKind rc = turn > 0 ? CvArcFrom3Points2D(p0, p1, p2, arc) : CvArcFrom3Points2D(p2, p1, p0, arc);
  if (rc != ERR_OK) {
    // The callers return nothing, so the failure is recorded here; the box then stays as it was
    // passed in.
    ErrorFail(rc, kSrc);
    return TurnArc::kFailed;
  }
  return TurnArc::kArc;
}

}  // namespace

void CvCircleBox2D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Box_t* box) {
  CvArc_t arc{};
  if (CcwArc(p0, p1, p2, &arc, box) != TurnArc::kArc) return;
  box->min[0] = arc.centre.x - arc.radius;
  box->min[1] = arc.centre.y - arc.radius;
  box->max[0] = arc.centre.x + arc.radius;
  box->max[1] = arc.centre.y + arc.radius;
  box->min[2] = 0.0;
  box->max[2] = 0.0;
}

void CvArcBox2D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Box_t* box) {
  CvArc_t arc{};
  if (CcwArc(p0, p1, p2, &arc, box) != TurnArc::kArc) return;
  CvArcBox(&arc, box);
}

namespace {

// The box of a level arc (or circle) from its circle and the axis extremes
// its sweep passes, grown by the chord tolerance in x and y as the chord box
// is: it holds every chord point the polyline would give, with no chords
// made. False when the points make no plane (the polyline's straight piece)
// or no circle in XY, which the chord box then settles as before.
bool LevelArcBox(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double tol, Box_t* box) {
  // Heights are compared exactly: the box gets a single z below, so a slope of any size must go to
  // the chord route.
  if (p0->z != p1->z || p1->z != p2->z) return false;
  if (Dist(*p1, *p0) < kCoincident && Dist(*p2, *p0) < kCoincident) return false;
  // The plane test of CvArcFrom3Points3D, so the same points count as
  // collinear.
  Vec3_t d1 = Sub(*p1, *p0);
  Vec3_t d2 = Sub(*p2, *p1);
  if (VecNormalize(&d1) != ERR_OK || VecNormalize(&d2) != ERR_OK) return false;
  if (Len(Cross(d1, d2)) < kMinTurnSine) return false;
  // Counter-clockwise, so the sweep runs from the start angle up.
  const bool left = d1.x * d2.y - d1.y * d2.x >= 0.0;
  CvArc_t arc{};
  if ((left ? CvArcFrom3Points2D(p0, p1, p2, &arc) : CvArcFrom3Points2D(p2, p1, p0, &arc)) != ERR_OK) return false;
  if (flag) {
    CvArcBox(&arc, box);
  } else {
    BoxInitEmpty(box);
    const Vec3_t lo = V(arc.centre.x - arc.radius, arc.centre.y - arc.radius, 0.0);
    const Vec3_t hi = V(arc.centre.x + arc.radius, arc.centre.y + arc.radius, 0.0);
    BoxAddPoint(&lo, box);
    BoxAddPoint(&hi, box);
  }
  box->min[2] = box->max[2] = p0->z;
  for (int i = 0; i < 2; ++i) {
    if (box->max[i] - box->min[i] > kTolZero) {
      box->min[i] -= tol;
      box->max[i] += tol;
    }
  }
  return true;
}

}  // namespace

ErrorKind CvArcBox3Pt(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Box_t* box) {
  const double tol = Tol(TOL_SLOT_CHORD);
  if (LevelArcBox(flag, p0, p1, p2, tol, box)) return ERR_OK;
  // A small array that grows as the chords need: the polyline clears the
  // whole array first, and a box is asked for every arc of every trace
  // boxed, so a large one cost more in clearing than the chords did.
  Array_t* points = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kBoxPointsStart, kBoxPointsStep, &points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // polyRc is kept apart from rc so that the array is freed at the single exit whichever way the
  // polyline ended.
  const ErrorKind polyRc = flag ? CvArcPolyline3Pt(tol, p0, p1, p2, points) : CvCirclePolyline3Pt(tol, p0, p1, p2, points);
  rc = ERR_OK;
  if (polyRc == ERR_NO_INTERSECTION) {
    // Collinear points: the box of the three points as they are.
    CvBoxOfPoints(p0, p1, box);
    BoxAddPoint(p2, box);
  } else if (points->count == 0) {
    rc = ErrorFail(ERR_FAILED, kSrc);
  } else {
    BoxInitEmpty(box);
    for (int32_t i = 0; i < points->count; ++i) BoxAddPoint(static_cast<const Vec3_t*>(ArrayAt(points, i)), box);
    for (int i = 0; i < 3; ++i) {
      // Chords run inside the arc and can miss its extremes, so a side with extent is widened: 0
      // to 10 with tol 0.5 becomes -0.5 to 10.5.
      if (box->max[i] - box->min[i] > kTolZero) {
        box->min[i] -= tol;
        box->max[i] += tol;
      }
    }
    if (polyRc != ERR_OK) {
      rc = ErrorFail(polyRc, kSrc);
    }
  }
  ArrayFree(points);
  return rc;
}

// ---- arc parameter of a point on the circle ----

ErrorKind CvArcParamOfPoint(const double* centre, double rotation, double radius, double start, double end,
                            int32_t reversed, Vec3_t* point, double* out) {
  double tol = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_LENGTH, &tol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (std::fabs(start - end) <= tol) return ErrorFail(ERR_DEGENERATE, kSrc);
  const double x = point->x - centre[0];
  const double y = point->y - centre[1];
  const double c = std::cos(rotation), s = std::sin(rotation);
  // Turns the offset back by rotation, into the circle's own axes: with rotation pi/2 the offset
  // (0,1) becomes (1,0).
  const double xr = x * c + y * s;
  const double yr = y * c - x * s;
  *point = V(xr, yr, 0.0);
  // The angle follows from the height against the radius; a point slightly
  // off the circle (|y'| > r) is taken at the top or bottom instead of giving
  // the root of a negative number.
  const double h2 = radius * radius - yr * yr;
  const double h = h2 > 0.0 ? std::sqrt(h2) : 0.0;
  // g is first an angle within a quarter turn, found from sizes alone; the signs of xr and yr then
  // place it. For radius 5 and (-3,4), h is 3, g is 0.927 and the result pi - 0.927 = 2.214.
  double g = h == 0.0 ? kPi / 2.0 : std::atan2(std::fabs(yr), h);
  if (xr < 0.0) {
    g = yr > 0.0 ? kPi - g : kPi + g;
  } else if (yr < 0.0) {
    g = kTwoPi - g;
  }
  rc = CvArcFractionOfAngle(start, end, g, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The fraction was measured counter-clockwise, so a reversed arc counts it from the other end.
  if (reversed != 0) *out = 1.0 - *out;
  return ERR_OK;
}
