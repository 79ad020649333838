// Closest points between arcs, and between a segment and an arc, in XY.
// Above the arcs and the intersections: two arcs that meet are closest where
// their circles cross.
#include <cmath>

#include "base/cv.h"
#include "base/cvArc.h"
#include "base/cvX.h"
#include "base/geomath.h"
#include "base/tol.h"

using namespace geo;

namespace {

const char kSrc[] = "src/cvClosest";
const double kCoincident = kTolPoint;  // points this close are one point

// Fraction of an angle on a full turn, brought back into 0..1.
double WrapFraction(double f) {
  if (f <= -kTolZero) f += 1.0;
  if (f >= 1.0 + kTolZero) f -= 1.0;
  return f;
}

// Fraction over the full circle that starts at the arc's first point and runs
// in its direction.
ErrorKind FullTurnFraction(const CvArc_t& arc, const Vec3_t& p, double* out) {
  const double lo = arc.clockwise ? arc.endAngle - kTwoPi : arc.startAngle;
  const double hi = arc.clockwise ? arc.endAngle : arc.startAngle + kTwoPi;
  double f = 0.0;
  const ErrorKind rc = CvArcFractionOfPointAt(&arc, lo, hi, 0, &p, &f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  f = WrapFraction(f);
  *out = arc.clockwise ? 1.0 - f : f;
  return ERR_OK;
}

}  // namespace

ErrorKind CvArcArcClosest(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2, const Vec3_t* b0, const Vec3_t* b1,
                          const Vec3_t* b2, double* distance, double* fractionA, Vec3_t* pointA, double* fractionB,
                          Vec3_t* pointB) {
  CvArc_t A{}, B{};
  ErrorKind rc = CvArcFrom3Points2D(a0, a1, a2, &A);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = CvArcFrom3Points2D(b0, b1, b2, &B);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double rA = A.radius, rB = B.radius;
  const double m = Dist(A.centre, B.centre);
  Vec3_t pA, pB;
  double dist = 0.0;
  bool apart = false;
  if (m < kCoincident) {
    if (rA > rB) {
      const Vec3_t d = Sub(*b0, B.centre);
      const double l = Len(d);
      pA = AddScaled(B.centre, l > kCoincident ? Scale(d, 1.0 / l) : d, rA);
      pB = *b0;
    } else {
      const Vec3_t d = Sub(*a0, A.centre);
      const double l = Len(d);
      pA = *a0;
      pB = AddScaled(A.centre, l > kCoincident ? Scale(d, 1.0 / l) : d, rB);
    }
    dist = std::fabs(rB - rA);
  } else if (m < rA + rB + kCoincident) {
    Vec3_t X1, X2;
    double f11 = 0.0, f12 = 0.0, f21 = 0.0, f22 = 0.0;
    int32_t state = 0;
    rc = CvXCircleCircle3Pt(a0, a1, a2, b0, b1, b2, &X1, &f11, &f12, &X2, &f21, &f22, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (state != 0) {
      pA = pB = X1;
      dist = 0.0;
    } else if (m >= std::fabs(rA - rB)) {
      apart = true;  // within the reach allowance but without a common point
    } else {
      // One circle inside the other: the nearest points lie on the line
      // through both centres, on the side where the inner circle comes
      // closest to the outer one.
      const Vec3_t u = Scale(Sub(B.centre, A.centre), 1.0 / m);
      const double side = rA > rB ? 1.0 : -1.0;
      pA = AddScaled(A.centre, u, side * rA);
      pB = AddScaled(B.centre, u, side * rB);
      dist = std::fabs(rA - rB) - m;
    }
  } else {
    apart = true;
  }
  if (apart) {
    const Vec3_t u = Scale(Sub(B.centre, A.centre), 1.0 / m);
    pA = AddScaled(A.centre, u, rA);
    pB = AddScaled(B.centre, u, -rB);
    dist = DistXY(pA, pB);
  }
  rc = FullTurnFraction(A, pA, fractionA);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = FullTurnFraction(B, pB, fractionB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *pointA = pA;
  *pointB = pB;
  *distance = dist;
  return ERR_OK;
}

void CvNearestEndpoints2D(const Vec3_t* A0, const Vec3_t* A1, const Vec3_t* B0, const Vec3_t* B1, double* distance,
                          Vec3_t* pointA, Vec3_t* pointB) {
  const Vec3_t* pairs[4][2] = {{A0, B0}, {A0, B1}, {A1, B0}, {A1, B1}};
  int best = 0;
  double bestD = DistXY(*A0, *B0);
  for (int k = 1; k < 4; ++k) {
    const double d = DistXY(*pairs[k][0], *pairs[k][1]);
    if (d < bestD) {
      bestD = d;
      best = k;
    }
  }
  *distance = bestD;
  *pointA = *pairs[best][0];
  *pointB = *pairs[best][1];
}

ErrorKind CvSegmentArcClosest(const Vec3_t* S0, const Vec3_t* S1, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2,
                              double* distance, double* tSeg, Vec3_t* foot, double* fraction, Vec3_t* arcPoint) {
  CvArc_t arc{};
  ErrorKind rc = CvArcFrom3Points2D(p0, p1, p2, &arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double d = 0.0;
  rc = CvProjectOnLine2D(&arc.centre, S0, S1, foot, tSeg, &d);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (d > kCoincident) {
    const Vec3_t v = Sub(*foot, arc.centre);
    const double l = Len(v);
    *arcPoint = AddScaled(arc.centre, l > kCoincident ? Scale(v, 1.0 / l) : v, arc.radius);
    *distance = std::fabs(d - arc.radius);
  } else {
    *arcPoint = *p0;
    *distance = arc.radius;
  }
  FullTurnFraction(arc, *arcPoint, fraction);
  return ERR_OK;
}
