// Planes.
#include "base/pln.h"

#include <cfloat>
#include <cmath>

#include "base/cv.h"
#include "base/cvArc.h"
#include "base/cvX.h"
#include "base/geomath.h"
#include "base/tol.h"

using namespace geo;

namespace {
const char kSrc[] = "src/pln";
}  // namespace

// Builds the plane from the two edges leaving p0; the normal points to the side from which p0, p1,
// p2 run counter-clockwise. Both edges are made unit length first, so the length of their cross
// product is the sine of the angle between them and the collinearity test does not depend on the
// triangle's size. On failure out is left untouched.
ErrorKind PlnFromPoints(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Plane_t* out) {
  Vec3_t u = Sub(*p1, *p0);
  Vec3_t v = Sub(*p2, *p0);
  ErrorKind rc = VecNormalize(&u);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = VecNormalize(&v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t n = Cross(u, v);
  rc = VecNormalize(&n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  out->normal = n;
  out->d = Dot(n, *p0);
  return ERR_OK;
}

// The normal is taken as given, not normalized. With this sign of d, points x on the plane satisfy
// normal·x + d = 0, which PlnIntersectPlanes relies on.
void PlnFromPointNormal(const Vec3_t* p, const double normal[3], Plane_t* out) {
  out->normal = V(normal[0], normal[1], normal[2]);
  out->d = -Dot(out->normal, *p);
}

// The tolerance applies to a distance only when n has unit length; a longer normal narrows the
// band that returns 0. A zero normal counts every point as in front.
int32_t PlnPointSide(const Vec3_t* q, const Vec3_t* P, const Vec3_t* n) {
  if (n->x == 0.0 && n->y == 0.0 && n->z == 0.0) return 1;
  const double a = Dot(Sub(*q, *P), *n);
  if (a < -kTolZero) return -1;
  if (a > kTolZero) return 1;
  return 0;
}

ErrorKind PlnIntersectLine(const Vec3_t* a, const Vec3_t* b, const Vec3_t* P, const Vec3_t* n, Vec3_t* out,
                           double* t, int32_t* found) {
  *found = 0;
  const Vec3_t d = Sub(*b, *a);
  const double den = Dot(*n, d);
  // A line parallel to the plane, even one lying in it, is no error: found stays 0 and out and t
  // are not written. Otherwise t is 0 at a and 1 at b, and is not limited to that range.
  if (std::fabs(den) <= kTolZero) return ERR_OK;
  *t = Dot(*n, Sub(*P, *a)) / den;
  *out = AddScaled(*a, d, *t);
  *found = 1;
  return ERR_OK;
}

ErrorKind PlnIntersectPlanes(const Vec3_t* PA, const Vec3_t* nA, const Vec3_t* PB, const Vec3_t* nB, Vec3_t* point,
                             Vec3_t* dir, int32_t* found) {
  *found = 0;
  Plane_t a, b;
  const double na[3] = {nA->x, nA->y, nA->z};
  const double nb[3] = {nB->x, nB->y, nB->z};
  PlnFromPointNormal(PA, na, &a);
  PlnFromPointNormal(PB, nb, &b);
  const Vec3_t d = Cross(*nA, *nB);
  const double d2 = Len2(d);
  if (d2 <= kTolZero) return ERR_OK;
  // The result is the point of the common line nearest the origin. For the planes x = 2 and y = 3
  // with normals along +X and +Y, a.d is -2 and b.d is -3, so w is (-3, 2, 0), d is (0, 0, 1) and
  // the point is (2, 3, 0).
  const Vec3_t w = Sub(Scale(*nA, b.d), Scale(*nB, a.d));
  *point = Scale(Cross(w, d), 1.0 / d2);
  *dir = d;
  *found = 1;
  return ERR_OK;
}

ErrorKind PlnProjectPoint(const Vec3_t* P, const Vec3_t* n, const Vec3_t* q, double* dist, Vec3_t* foot) {
  *dist = DBL_MAX;
  const Vec3_t w = Sub(*q, *P);
  if (Len(w) <= kTolZero) {
    *dist = 0.0;
    *foot = *q;
    return ERR_OK;
  }
  // Needs a unit normal: only then is a the signed distance and q - a*n a point on the plane.
  const double a = Dot(w, *n);
  *dist = std::fabs(a);
  *foot = AddScaled(*q, *n, -a);
  return ERR_OK;
}

// ---- vertical planes against arcs and circles through three points ----

namespace {

// The plane's trace in XY is the whole line through P along n x Z. It is
// handed on as a segment long enough to hold every crossing with the circle,
// so crossings count wherever they lie along the trace.
ErrorKind PlnXThreePoint(bool fullCircle, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* P,
                         const Vec3_t* n, Vec3_t* x1, double* f1, Vec3_t* x2, double* f2, int32_t* count) {
  *count = 0;
  const Vec3_t m = V(n->y, -n->x, 0.0);
  const double lm = Len(m);
  // A horizontal plane has no trace in XY, so it yields no crossings rather than an error.
  if (lm <= kTolZero) return ERR_OK;
  CvArc_t arc{};
  ErrorKind rc = CvArcFrom3Points2D(p0, p1, p2, &arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // No point of the circle is farther from P than the centre distance plus the radius. With P 10
  // from the centre and radius 5, the segment runs 16 to each side of P.
  const double reach = DistXY(*P, arc.centre) + std::fabs(arc.radius) + 1.0;
  const Vec3_t a = AddScaled(*P, m, -reach / lm);
  const Vec3_t b = AddScaled(*P, m, reach / lm);
  double t1 = 0.0, t2 = 0.0;
  rc = fullCircle ? CvXLineCircle3Pt(&a, &b, p0, p1, p2, x1, &t1, f1, x2, &t2, f2, count)
                  : CvXLineArc3Pt(&a, &b, p0, p1, p2, x1, &t1, f1, x2, &t2, f2, count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The crossings are found in XY only; both get the mean height of the three points, even when
  // count is 0.
  const double z = (p0->z + p1->z + p2->z) / 3.0;
  x1->z = z;
  x2->z = z;
  return ERR_OK;
}

}  // namespace

ErrorKind PlnXArc3Pt(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* P, const Vec3_t* n,
                     Vec3_t* x1, double* f1, Vec3_t* x2, double* f2, int32_t* count) {
  const ErrorKind rc = PlnXThreePoint(false, p0, p1, p2, P, n, x1, f1, x2, f2, count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PlnXCircle3Pt(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* P, const Vec3_t* n,
                        Vec3_t* x1, double* f1, Vec3_t* x2, double* f2, int32_t* count) {
  const ErrorKind rc = PlnXThreePoint(true, p0, p1, p2, P, n, x1, f1, x2, f2, count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Treats both inputs as infinite lines, so tA and tB, fractions of a0-a1 and b0-b1, may fall
// outside 0 to 1. State 0 means no result, with the other outputs untouched.
void CvLineLineClosest3D(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* b0, const Vec3_t* b1, double* dist,
                         double* tA, Vec3_t* pA, double* tB, Vec3_t* pB, int32_t* state) {
  *state = 0;
  Vec3_t u = Sub(*a1, *a0);
  Vec3_t v = Sub(*b1, *b0);
  const double lu = Len(u), lv = Len(v);
  if (lu <= kTolZero || lv <= kTolZero) return;
  u = Scale(u, 1.0 / lu);
  v = Scale(v, 1.0 / lv);
  Vec3_t n = Cross(u, v);
  const double ln = Len(n);
  // Parallel lines have no single nearest pair, so the start points are reported with the distance
  // between them.
  if (ln <= kTolZero) {
    *pA = *a0;
    *pB = *b0;
    *dist = Dist(*b0, *a0);
    *tA = 0.0;
    *tB = 0.0;
    *state = 1;
    return;
  }
  n = Scale(n, 1.0 / ln);
  // The plane through line b that contains the common perpendicular n has normal nB, and line a
  // pierces it at its point nearest b; nA does the same for line b. For a from (0,0,0) to (2,0,0)
  // and b from (1,0,3) to (1,1,3), tA is 0.5, tB is 0, dist is 3 and state is 2.
  Vec3_t nA = Cross(u, n);
  Vec3_t nB = Cross(v, n);
  VecNormalize(&nA);
  VecNormalize(&nB);
  Vec3_t xa, xb;
  double ta = 0.0, tb = 0.0;
  int32_t fa = 0, fb = 0;
  PlnIntersectLine(a0, a1, b0, &nB, &xa, &ta, &fa);
  PlnIntersectLine(b0, b1, a0, &nA, &xb, &tb, &fb);
  if (!fa || !fb) return;
  *pA = xa;
  *tA = ta;
  *pB = xb;
  *tB = tb;
  *dist = Dist(xa, xb);
  *state = *dist <= kTolZero ? 1 : 2;
}
