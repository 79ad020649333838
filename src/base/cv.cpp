// Points, segments and lines.
#include "base/cv.h"

#include <cfloat>
#include <cmath>

#include "base/geomath.h"
#include "base/tol.h"

using namespace geo;

namespace {

// Projects points onto lines and segments, tests sides and collinearity, and finds the closest
// approach of lines and segments. The segment projections run the matching line projection first
// and then pull its foot and parameter back to the ends. CvSegmentsClosestEnds2D and
// CvLineSegmentClosest3D reuse these projections, so a change to how t or the foot is set reaches
// them too. Results go out through pointers and nothing is kept between calls.
const char kSrc[] = "src/cv";
const double kOne = kTolBelowOne;  // a projection parameter this close to 1 is the end point

Vec3_t Mid(const Vec3_t& a, const Vec3_t& b) { return V((a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0); }

// foot and t must already hold the projection on the infinite line through a and b. They are moved
// together, so an end point comes out exactly with t exactly 0 or 1; a parameter within tolerance
// of an end snaps too.
void ClampToSegment(const Vec3_t* a, const Vec3_t* b, Vec3_t* foot, double* t) {
  if (*t >= kOne) {
    *foot = *b;
    *t = 1.0;
  } else if (*t <= kTolZero) {
    *foot = *a;
    *t = 0.0;
  }
}

}  // namespace

// ---- projection ----

ErrorKind CvProjectOnLine2D(const Vec3_t* q, const Vec3_t* a, const Vec3_t* b, Vec3_t* foot, double* t,
                            double* dist) {
  *t = -1.0;
  const double dx = b->x - a->x, dy = b->y - a->y;
  const double L = std::sqrt(dx * dx + dy * dy);
  Vec3_t f;
  if (L > kTolZero) {
    const double ux = dx / L, uy = dy / L;
    // s is a length along the unit direction, and dividing by L turns it into the parameter: with
    // a (0,0), b (4,0) and q (1,3), s is 1, t is 0.25 and the distance 3.
    const double s = (q->x - a->x) * ux + (q->y - a->y) * uy;
    f = V(a->x + s * ux, a->y + s * uy, a->z);
    *t = s / L;
  } else {
    f = Mid(*a, *b);
    *t = 0.0;
  }
  *foot = f;
  if (dist != nullptr) *dist = DistXY(*q, f);
  return ERR_OK;
}

ErrorKind CvProjectOnLine3D(const Vec3_t* q, const Vec3_t* a, const Vec3_t* b, Vec3_t* foot, double* t,
                            double* dist) {
  *t = -1.0;
  const Vec3_t d = Sub(*b, *a);
  const double L = Len(d);
  Vec3_t f;
  if (L > kTolZero) {
    const Vec3_t u = Scale(d, 1.0 / L);
    const double s = Dot(Sub(*q, *a), u);
    f = AddScaled(*a, u, s);
    *t = s / L;
  } else {
    f = Mid(*a, *b);
    *t = 0.0;
  }
  *foot = f;
  if (dist != nullptr) *dist = Dist(*q, f);
  return ERR_OK;
}

ErrorKind CvProjectOnSegment2D(const Vec3_t* q, const Vec3_t* a, const Vec3_t* b, Vec3_t* foot, double* t,
                               double* dist) {
  // No distance is asked for here because clamping may still move the foot; it is measured
  // afterwards.
  ErrorKind rc = CvProjectOnLine2D(q, a, b, foot, t, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClampToSegment(a, b, foot, t);
  if (dist != nullptr) *dist = DistXY(*q, *foot);
  return ERR_OK;
}

ErrorKind CvProjectOnSegment3D(const Vec3_t* q, const Vec3_t* a, const Vec3_t* b, Vec3_t* foot, double* t,
                               double* dist) {
  ErrorKind rc = CvProjectOnLine3D(q, a, b, foot, t, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClampToSegment(a, b, foot, t);
  if (dist != nullptr) *dist = Dist(*q, *foot);
  return ERR_OK;
}

// ---- orientation and side ----

ErrorKind CvOrientation2D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, int32_t* out) {
  if (Dist2XY(*p1, *p0) <= kTolZero || Dist2XY(*p2, *p0) <= kTolZero) {
    *out = 0;
    return ERR_OK;
  }
  // Twice the signed area of the triangle, so the tolerance acts on an area, not an angle: (0,0),
  // (1,0), (0,1) gives c = 1 and out 1, a left turn.
  const double c = (p1->x - p0->x) * (p2->y - p0->y) - (p1->y - p0->y) * (p2->x - p0->x);
  *out = c < -kTolZero ? -1 : (c > kTolZero ? 1 : 0);
  return ERR_OK;
}

ErrorKind CvSideOfLine2D(double tol, const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, int32_t* out) {
  const double lab = DistXY(*b, *a), lac = DistXY(*c, *a);
  if (lab <= tol || lac <= tol || lab <= 0.0 || lac <= 0.0) {
    *out = 0;
    return ERR_OK;
  }
  // With both offsets divided by their lengths, s is the sine of the angle from ab to ac, so the
  // same tol serves as a length above and as a sine here.
  const double s = ((b->x - a->x) / lab) * ((c->y - a->y) / lac) - ((b->y - a->y) / lab) * ((c->x - a->x) / lac);
  *out = s >= tol ? 1 : (s <= -tol ? -1 : 0);
  return ERR_OK;
}

ErrorKind CvPointsCollinear(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, int32_t* out) {
  *out = 1;
  double tol = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_PARALLEL, &tol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t u = Sub(*p1, *p0);
  Vec3_t v = Sub(*p2, *p1);
  rc = VecNormalize(&u);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = VecNormalize(&v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The absolute value makes a path that folds straight back (dot -1) collinear as well as one
  // that goes on (dot 1).
  if (std::fabs(std::fabs(Dot(u, v)) - 1.0) > tol) *out = 0;
  return ERR_OK;
}

ErrorKind CvBoxOfPoints(const Vec3_t* p, const Vec3_t* q, Box_t* out) {
  out->min[0] = std::fmin(p->x, q->x);
  out->min[1] = std::fmin(p->y, q->y);
  out->min[2] = std::fmin(p->z, q->z);
  out->max[0] = std::fmax(p->x, q->x);
  out->max[1] = std::fmax(p->y, q->y);
  out->max[2] = std::fmax(p->z, q->z);
  return ERR_OK;
}

// ---- closest approach ----

void CvSegmentsClosestEnds2D(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* b0, const Vec3_t* b1, double* dist,
                             double* tA, Vec3_t* pA, double* tB, Vec3_t* pB) {
  *dist = DBL_MAX;
  Vec3_t foot;
  double t = 0.0, d = 0.0;
  // An end of A against segment B, then an end of B against segment A.
  const Vec3_t* ends[2] = {a0, a1};
  for (int k = 0; k < 2; ++k) {
    CvProjectOnSegment2D(ends[k], b0, b1, &foot, &t, &d);
    if (d < *dist) {
      *dist = d;
      *tA = k;
      *pA = *ends[k];
      *tB = t;
      *pB = foot;
    }
  }
  const Vec3_t* bends[2] = {b0, b1};
  for (int k = 0; k < 2; ++k) {
    CvProjectOnSegment2D(bends[k], a0, a1, &foot, &t, &d);
    if (d < *dist) {
      *dist = d;
      *tB = k;
      *pB = *bends[k];
      *tA = t;
      *pA = foot;
    }
  }
}

double CvLinesClosest3D(const Vec3_t segA[2], const Vec3_t segB[2], Vec3_t* pA, Vec3_t* pB, double* dist) {
  const Vec3_t u = Sub(segA[1], segA[0]);
  const Vec3_t v = Sub(segB[1], segB[0]);
  const Vec3_t w = Sub(segA[0], segB[0]);
  const double uu = Dot(u, u), uv = Dot(u, v), vv = Dot(v, v), uw = Dot(u, w), vw = Dot(v, w);
  const double den = uu * vv - uv * uv;
  double s, t;
  if (den < kTolProduct) {
    // Parallel (or a line of no length): keep A's start and take its foot on
    // B, with no division by a vanishing length.
    s = 0.0;
    // For parallel lines both quotients give the same t; the larger divisor is used. With u
    // (2,0,0), v (1,0,0) and w (3,0,0), 6/2 and 3/1 are both 3.
    if (vv < uv) {
      t = uw / uv;
    } else {
      t = vv > kTolZero * kTolZero ? vw / vv : 0.0;
    }
  } else {
    s = (uv * vw - vv * uw) / den;
    t = (uu * vw - uv * uw) / den;
  }
  *pA = AddScaled(segA[0], u, s);
  *pB = AddScaled(segB[0], v, t);
  const double d = Len(Sub(AddScaled(w, u, s), Scale(v, t)));
  *dist = d;
  return d;
}

void CvLineSegmentClosest3D(const Vec3_t* p, const Vec3_t* dir, const Vec3_t* b0, const Vec3_t* b1, double* dist,
                            Vec3_t* pLine, double* tSeg, Vec3_t* pSeg, int32_t* found) {
  const Vec3_t segA[2] = {*p, Add(*p, *dir)};
  const Vec3_t segB[2] = {*b0, *b1};
  CvLinesClosest3D(segA, segB, pLine, pSeg, dist);
  Vec3_t foot;
  double m = 0.0;
  // Projecting the point back onto b0-b1 gives its parameter, which tells whether the closest
  // point of the infinite line lies on the segment.
  CvProjectOnLine3D(pSeg, b0, b1, &foot, &m, nullptr);
  if (m > -kTolZero && m < kTolAboveOne) {
    if (std::fabs(m) <= kTolZero) m = 0.0;
    if (std::fabs(m - 1.0) <= kTolZero) m = 1.0;
    *tSeg = m;
  } else {
    Vec3_t f0, f1;
    double s0 = 0.0, s1 = 0.0, d0 = 0.0, d1 = 0.0;
    // Distance to a line changes convexly along the segment's line, so once the minimum lies
    // outside, the nearer end is the answer; equal distances choose b1.
    CvProjectOnLine3D(b0, &segA[0], &segA[1], &f0, &s0, &d0);
    CvProjectOnLine3D(b1, &segA[0], &segA[1], &f1, &s1, &d1);
    if (d1 > d0) {
      *tSeg = 0.0;
      *pSeg = *b0;
      *pLine = f0;
      *dist = d0;
    } else {
      *tSeg = 1.0;
      *pSeg = *b1;
      *pLine = f1;
      *dist = d1;
    }
  }
  *found = 1;
}

void CvLineLineDistance3D(const Vec3_t* p1, const Vec3_t* d1, const Vec3_t* p2, const Vec3_t* d2, double* out) {
  // The offset w is projected on the common normal n, and dividing by its length cancels the
  // lengths of d1 and d2: (2,0,0) and (0,3,0) with w (1,1,5) give n (0,0,6) and 30/6 = 5.
  const Vec3_t n = Cross(*d1, *d2);
  const double ln = Len(n);
  const Vec3_t w = Sub(*p2, *p1);
  if (ln <= kTolZero) {
    *out = Len(w);
  } else {
    *out = std::fabs(Dot(w, n)) / ln;
  }
}
