// Rays against boxes, planes, spheres and cylinders.
#include "base/Ray.h"

#include <cfloat>
#include <cmath>

#include "base/cv.h"
#include "base/geomath.h"
#include "base/tol.h"

using namespace geo;

namespace {

const double kParallelAxis = 1e-6;  // direction component treated as parallel to a slab

inline double Coord(const Vec3_t& p, int i) { return i == 0 ? p.x : (i == 1 ? p.y : p.z); }

}  // namespace

// Clips the line against the x, y and z slabs and intersects the three parameter ranges. Returns 0
// without writing the outputs when they do not overlap. The range may lie partly or wholly at
// negative t. With origin (-5,0,0), dir (1,0,0) and a box from -1 to 1 on each axis, x gives 4..6,
// y and z are unbounded, so the result is 4..6.
int32_t RayBoxInterval(const Vec3_t* origin, const Vec3_t* dir, const Box_t* box, double* tEnter, double* tExit) {
  double tNear[3], tFar[3];
  for (int i = 0; i < 3; ++i) {
    const double d = Coord(*dir, i);
    const bool parallel = std::fabs(d) <= kParallelAxis;
    // The sign is kept even for a parallel axis, because it selects which bound counts as near.
    const double inv = parallel ? (d >= 0.0 ? DBL_MAX : -DBL_MAX) : 1.0 / d;
    const double nearBound = inv < 0.0 ? box->max[i] : box->min[i];
    const double farBound = inv < 0.0 ? box->min[i] : box->max[i];
    const double dn = nearBound - Coord(*origin, i);
    const double df = farBound - Coord(*origin, i);
    // A parallel axis gives +-infinity in place of a product that would
    // overflow: the slab either holds the whole line or none of it.
    if (std::fabs(dn) <= kTolZero) {
      tNear[i] = 0.0;
    } else {
      tNear[i] = parallel ? (dn >= 0.0 ? inv : -inv) : inv * dn;
    }
    if (std::fabs(df) <= kTolZero) {
      tFar[i] = 0.0;
    } else {
      tFar[i] = parallel ? (df >= 0.0 ? inv : -inv) : inv * df;
    }
  }
  // The comparisons are strict, so ranges that meet in a single value still count as a hit.
  if (tNear[0] > tFar[1] || tFar[0] < tNear[1]) return 0;
  const double lo = tNear[0] > tNear[1] ? tNear[0] : tNear[1];
  if (lo > tFar[2]) return 0;
  const double hi = tFar[0] < tFar[1] ? tFar[0] : tFar[1];
  if (hi < tNear[2]) return 0;
  *tEnter = tNear[2] > lo ? tNear[2] : lo;
  *tExit = tFar[2] < hi ? tFar[2] : hi;
  return 1;
}

// Returns the nearest plane ahead of the origin as face 1 to 6, in the order -x, +x, -y, +y, +z,
// -z; note that z is reversed. The planes are unbounded and the point is not checked against the
// face edges.
int32_t RayHitBoxFaces(const Vec3_t* origin, const Vec3_t* dir, const Box_t* box, const Vec3_t* centre, double half,
                       double* t, Vec3_t* point, int32_t* face) {
  *face = 0;
  *t = 0.0;
  *point = V(0.0, 0.0, 0.0);
  double best = 3.4e38;
  // The box only supplies the planes' other coordinates, which do not move
  // the planes; without one the centre serves.
  const double bx = box != nullptr ? box->min[0] : centre->x;
  const double by = box != nullptr ? box->min[1] : centre->y;
  const double bz = box != nullptr ? box->min[2] : centre->z;
  const struct {
    Vec3_t p, n;
  } planes[6] = {
      {{centre->x - half, by, bz}, {1, 0, 0}}, {{centre->x + half, by, bz}, {1, 0, 0}},
      {{bx, centre->y - half, bz}, {0, 1, 0}}, {{bx, centre->y + half, bz}, {0, 1, 0}},
      {{bx, by, centre->z + half}, {0, 0, 1}}, {{bx, by, centre->z - half}, {0, 0, 1}},
  };
  for (int k = 0; k < 6; ++k) {
    double s = 0.0;
    Vec3_t x;
    if (!RayPlaneHit(origin, dir, &planes[k].p, &planes[k].n, &s, &x)) continue;
    // A plane through the origin is skipped, and on a tie the lower face number stays.
    if (s > kTolZero && s < best) {
      best = s;
      *face = k + 1;
      *t = s;
      *point = x;
    }
  }
  return *face != 0 ? 1 : 0;
}

// Solves n·(origin + t*dir) = n·P, so n need not be a unit vector and t may be negative. A
// parallel ray returns 0 and leaves the outputs unwritten.
int32_t RayPlaneHit(const Vec3_t* origin, const Vec3_t* dir, const Vec3_t* P, const Vec3_t* n, double* t,
                    Vec3_t* point) {
  const double den = Dot(*n, *dir);
  if (std::fabs(den) <= kTolZero) return 0;
  *t = (Dot(*n, *P) - Dot(*n, *origin)) / den;
  *point = AddScaled(*origin, *dir, *t);
  return 1;
}

// Returns the number of hits; t1 is the far root and t2 the near one, and either may be negative.
// From (-5,0,0) along (1,0,0) at a unit sphere around zero, b = -5 and disc = 25 - 24 = 1, giving
// t1 = 6 and t2 = 4.
int32_t RaySphereHit(const Vec3_t* p, const Vec3_t* dir, const Vec3_t* centre, double radius, double* t1, double* t2,
                     Vec3_t* x1, Vec3_t* x2) {
  const Vec3_t w = Sub(*p, *centre);
  const double b = Dot(*dir, w);
  const double a = Dot(*dir, *dir);
  // A zero direction is no line: nothing to divide by.
  if (a <= kTolZero * kTolZero) return 0;
  const double disc = b * b - (Len2(w) - radius * radius) * a;
  if (std::fabs(disc) <= kTolZero) {
    *t1 = *t2 = -b / a;
    *x1 = *x2 = AddScaled(*p, *dir, *t1);
    return 1;
  }
  if (disc < 0.0) return 0;
  const double r = std::sqrt(disc);
  *t1 = (r - b) / a;
  *t2 = (-b - r) / a;
  *x1 = AddScaled(*p, *dir, *t1);
  *x2 = AddScaled(*p, *dir, *t2);
  return 2;
}

// The cylinder is endless along its axis. For radius 5 around z, a = (-10,3,0) and b = (10,3,0): D
// = 3, s = 4, t = 10, L = 20, so tIn = 0.3 and tOut = 0.7.
int32_t RayCylinderHit(const Vec3_t* a, const Vec3_t* b, const Vec3_t* C, const Vec3_t* axis, double radius,
                       double* tIn, double* tOut, Vec3_t* pIn, Vec3_t* pOut) {
  Vec3_t u = Sub(*b, *a);
  const double L = Len(u);
  if (L <= kTolZero) return 0;
  u = Scale(u, 1.0 / L);
  Vec3_t n = Cross(u, *axis);
  const double c = Len(n);
  const Vec3_t RC = Sub(*a, *C);
  // A line parallel to the axis hits only when it runs on the surface; pIn and pOut are then not
  // written.
  if (c <= kTolZero) {
    *tIn = 0.0;
    *tOut = 1.0;
    const Vec3_t radial = Sub(RC, Scale(*axis, Dot(RC, *axis)));
    return std::fabs(Len(radial) - radius) <= kTolZero ? 1 : 0;
  }
  n = Scale(n, 1.0 / c);
  const double D = std::fabs(Dot(RC, n));
  if (D > radius) return 0;
  Vec3_t O = Cross(n, *axis);
  VecNormalize(&O);
  const double uo = Dot(u, O);
  if (uo == 0.0) return 0;
  // Half the chord in the cross-section, stretched to a length along u when the line is oblique to
  // the axis.
  const double s = std::fabs(std::sqrt(radius * radius - D * D) / uo);
  // Distance along u from a to the point closest to the axis, midway between both hits.
  const double t = -Dot(Cross(RC, *axis), n) / c;
  *pIn = AddScaled(*a, u, t - s);
  *pOut = AddScaled(*a, u, t + s);
  *tIn = (t - s) / L;
  *tOut = (t + s) / L;
  return 1;
}

ErrorKind RayPointDistance(const Vec3_t* origin, const Vec3_t* dir, const Vec3_t* q, double* dist) {
  *dist = 0.0;
  // The projection takes two points of the line, so the distance is to the line and not just its
  // forward half.
  const Vec3_t end = Add(*origin, *dir);
  Vec3_t foot;
  double t = 0.0;
  CvProjectOnLine3D(q, origin, &end, &foot, &t, dist);
  return ERR_OK;
}
