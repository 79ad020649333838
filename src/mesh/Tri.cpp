// Triangle predicates.
#include "mesh/Tri.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/cv.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "base/pln.h"
#include "base/ring.h"
#include "mesh/MeshMeasure.h"

using namespace geo;

namespace {

const char kSrc[] = "src/Tri";
// The walk over a set of triangles belongs to the ray operations and keeps
// their name in its failure trace.
const char kRaySrc[] = "src/Ray";

constexpr double kBoxSlack = 1e-6;        // XY containment box
constexpr double kAreaSlack = 1e-6;       // area-sum containment
constexpr double kVerticalNz = 1e-6;      // plane too steep for a vertical line
constexpr double kCutSlack = 1e-11;       // edge parameter range of a plane cut
constexpr double kCutDistinct = 1e-10;    // two crossings of a cut differ
constexpr double kCoplanarTol = 5e-7;
constexpr double kDegPerRad = 180 / 3.141592653589793;

Vec3_t P(const MeshVertex_t* v) { return MeshVertexPoint(v); }

// Corner positions in winding order.
ErrorKind Corners(const MeshTriangle_t* triangle, Vec3_t out[3], MeshVertex_t* v[3]) {
  const ErrorKind rc = MeshTriangleVertices(triangle, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int k = 0; k < 3; ++k) out[k] = P(v[k]);
  return ERR_OK;
}

// Z part of (b - a) x (p - a): positive with p to the left of a to b, negative to the right, zero
// on the line. For a = (0,0), b = (4,0), p = (1,2) it is 8, twice the area of the triangle they
// form.
double Cross2(const Vec3_t& a, const Vec3_t& b, double px, double py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// The neighbour across an edge: t0 unless null or the triangle itself, else t1.
MeshTriangle_t* Neighbour(const MeshEdge_t* e, const MeshTriangle_t* self) {
  if (e == nullptr) return nullptr;
  if (e->t0 != nullptr && e->t0 != self) return e->t0;
  if (e->t1 != nullptr && e->t1 != self) return e->t1;
  return nullptr;
}

// Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos returns
// NaN, hence the clamp.
double ClampedAcosDeg(double c) { return std::acos(c < -1 ? -1 : (c > 1 ? 1 : c)) * kDegPerRad; }

// Interior angles at p0, p1, then p2, stopping at the first that meets the
// test.
template <typename Test>
ErrorKind FindAngle(double degrees, const MeshTriangle_t* triangle, int32_t* found, double* angle,
                    MeshVertex_t** vertex, Test test) {
  if (found != nullptr) *found = 0;
  // The negated range test also refuses NaN. The flag is cleared before it, so a caller that gave
  // one reads 0 after a failure.
  if (triangle == nullptr || found == nullptr || !(degrees >= 0 && degrees <= 180)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t c[3];
  MeshVertex_t* v[3];
  ErrorKind rc = Corners(triangle, c, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t u = Sub(c[1], c[0]), w = Sub(c[2], c[0]);
  if ((rc = VecNormalize(&u)) != ERR_OK || (rc = VecNormalize(&w)) != ERR_OK) return ErrorFail(rc, kSrc);
  // The corners (0,0), (4,0), (0,3) have angles of 90, 36.87 and 53.13 degrees. A search for one
  // of at most 60 stops at p1 with 36.87. It is the first match that is reported, not the most
  // extreme.
  const double a0 = ClampedAcosDeg(Dot(u, w));
  double a = a0;
  int at = 0;
  if (!test(a0)) {
    Vec3_t x = Sub(c[2], c[1]);
    if ((rc = VecNormalize(&x)) != ERR_OK) return ErrorFail(rc, kSrc);
    // u runs from p0 to p1, but the angle at p1 lies between the sides leaving p1, so u is
    // reversed.
    const double a1 = ClampedAcosDeg(Dot(x, Scale(u, -1)));
    a = a1, at = 1;
    if (!test(a1)) {
      // The last angle follows from the sum of 180 degrees and needs no further square root.
      a = 180 - a0 - a1, at = 2;
      // Without a match, angle and vertex keep whatever the caller had in them.
      if (!test(a)) return ERR_OK;
    }
  }
  *found = 1;
  if (angle != nullptr) *angle = a;
  if (vertex != nullptr) *vertex = v[at];
  return ERR_OK;
}

// Tests the three sides and gathers the matching edges in a ring. Side k is measured from corner k
// to corner k + 1 and reported as edge k, so the corner order and the e0, e1, e2 order must agree.
// The ring is created at the first match: without one *edges stays null, and after success the
// ring is the caller's to destroy.
template <typename Test>
ErrorKind FindEdges(double length, const MeshTriangle_t* triangle, int32_t* found, Ring_t** edges, Test test) {
  if (found != nullptr) *found = 0;
  if (edges != nullptr) *edges = nullptr;
  if (triangle == nullptr || found == nullptr || !(length >= 0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t c[3];
  MeshVertex_t* v[3];
  ErrorKind rc = Corners(triangle, c, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  MeshEdge_t* sides[3] = {triangle->e0, triangle->e1, triangle->e2};
  for (int k = 0; k < 3; ++k) {
    if (!test(Dist(c[(k + 1) % 3], c[k]))) continue;
    *found = 1;
    // A caller without a ring only wants the flag.
    if (edges == nullptr) continue;
    if (*edges == nullptr) rc = RingCreate(sizeof(MeshEdge_t*), edges);
    if (rc == ERR_OK) rc = RingAdd(*edges, &sides[k]);
    // A partly filled ring is destroyed, so the caller never has to release one after a failure.
    if (rc != ERR_OK) {
      RingDestroy(edges);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

}  // namespace

// ---- Measures -------------------------------------------------------------------

int32_t TriNormal(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Vec3_t* out) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || out == nullptr) return 0;
  const double l01 = Dist(*p1, *p0), l02 = Dist(*p2, *p0);
  // A side this short has no usable direction; *out is not written in this case.
  if (l01 <= kTriEdgeZero || l02 <= kTriEdgeZero || Dist(*p2, *p1) <= kTriEdgeZero) return 0;
  // Both sides are scaled to unit length first, so the length of n is the sine of the angle at p0
  // and the test below does not depend on the size of the triangle. Corners that run
  // counter-clockwise seen from above give a normal pointing up.
  const Vec3_t n = Cross(Scale(Sub(*p1, *p0), 1 / l01), Scale(Sub(*p2, *p0), 1 / l02));
  const double len = Len(n);
  // The corners are nearly in line. *out receives the tiny unscaled cross product, so callers must
  // go by the return value and not by *out.
  if (!(len > kTolZero)) {
    *out = n;
    return 0;
  }
  *out = Scale(n, 1 / len);
  return 1;
}

// Half the length of the cross product, which is never negative whatever the winding: (0,0,0),
// (4,0,0), (0,3,0) gives 12 / 2 = 6. The pointers are not checked.
double TriArea(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2) {
  return Len(Cross(Sub(*p1, *p0), Sub(*p2, *p0))) / 2;
}

ErrorKind TriCentroid(const MeshTriangle_t* triangle, Vec3_t* out) {
  if (triangle == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t c[3];
  MeshVertex_t* v[3];
  const ErrorKind rc = Corners(triangle, c, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = Scale(Add(Add(c[0], c[1]), c[2]), 1.0 / 3);
  return ERR_OK;
}

ErrorKind TriCentroidPoints(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Vec3_t* out) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = Scale(Add(Add(*p0, *p1), *p2), 1.0 / 3);
  return ERR_OK;
}

// Measures the triangle's bounding rectangle in its own plane and returns the short side over the
// long one, between 0 and 1. A right triangle with legs 4 and 2 along the frame's axes gives 0.5.
// The result depends on how Mat3FromZAxis turns X and Y about the normal. Degenerate corners yield
// 0 with ERR_OK, not an error.
ErrorKind TriPlaneAspect(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double* out) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = 0;
  const double l01 = Dist(*p1, *p0), l02 = Dist(*p2, *p0);
  if (!(l01 > kTolZero) || !(l02 > kTolZero)) return ERR_OK;
  const Vec3_t n = Cross(Scale(Sub(*p1, *p0), 1 / l01), Scale(Sub(*p2, *p0), 1 / l02));
  const double len = Len(n);
  if (!(len > kTolZero)) return ERR_OK;
  Mat3_t frame;
  const Vec3_t unit = Scale(n, 1 / len);
  if (Mat3FromZAxis(&unit, &frame) != ERR_OK) return ERR_OK;
  const Vec3_t X = Row(frame, 0), Y = Row(frame, 1);
  // The extents start at 0 to take in p0, which is the origin of the relative coordinates.
  double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
  const Vec3_t rel[2] = {Sub(*p1, *p0), Sub(*p2, *p0)};
  for (const Vec3_t& r : rel) {
    const double x = Dot(r, X), y = Dot(r, Y);
    xlo = std::fmin(xlo, x), xhi = std::fmax(xhi, x);
    ylo = std::fmin(ylo, y), yhi = std::fmax(yhi, y);
  }
  const double wx = xhi - xlo, wy = yhi - ylo;
  const double big = std::fmax(wx, wy);
  if (big > kTolZero) *out = std::fmin(wx, wy) / big;
  return ERR_OK;
}

// ---- Containment -------------------------------------------------------------

ErrorKind TriContainsPoint(const Vec3_t* point, const MeshTriangle_t* triangle, MeshEdge_t** edgeOut,
                           int32_t* inside) {
  if (inside != nullptr) *inside = 0;
  if (point == nullptr || triangle == nullptr || inside == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MeshVertex_t* v[3];
  int32_t count = 0;
  const ErrorKind rc = MeshTriangleCorners(triangle, v, &count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (count < 3) return ERR_OK;  // a hidden or collapsed triangle holds nothing
  const Vec3_t a = P(v[0]), b = P(v[1]), c = P(v[2]);
  // Area-sum test: the triangles formed by the point and each side add up to A for a point inside
  // and to more for one outside. In (0,0), (4,0), (0,4) with A = 8, the point (1,1) gives 2 + 2 +
  // 4 = 8, while (4,4) gives 24. Height above the plane enlarges the sum too, so points off the
  // plane are also turned away once past kAreaSlack.
  const double A = TriArea(&a, &b, &c);
  MeshEdge_t* edges[3] = {triangle->e0, triangle->e1, triangle->e2};
  double S = 0;
  for (MeshEdge_t* e : edges) {
    if (e == nullptr || e->end0 == nullptr || e->end1 == nullptr) return ERR_OK;
    const Vec3_t e0 = P(e->end0), e1 = P(e->end1);
    S += TriArea(&e0, &e1, point);
    if (S <= kTolZero) {
      if (edgeOut != nullptr) *edgeOut = e;
      *inside = 1;
      return ERR_OK;
    }
    // Areas only add to S, so the remaining sides cannot bring it back under the limit.
    if (S > A + kAreaSlack) return ERR_OK;
  }
  *inside = 1;
  return ERR_OK;
}

// Compares the side of each edge on which the point lies, after a quick bounding box test. The z
// of the corners matters only for the area check. The arguments are not checked for null.
ErrorKind TriContainsPointXY(const double point[2], const Vec3_t corners[3], int32_t* inside) {
  *inside = 0;
  const double x = point[0], y = point[1];
  const Vec3_t &p0 = corners[0], &p1 = corners[1], &p2 = corners[2];
  if (x < std::fmin(p0.x, std::fmin(p1.x, p2.x)) - kBoxSlack || x > std::fmax(p0.x, std::fmax(p1.x, p2.x)) + kBoxSlack)
    return ERR_OK;
  if (y < std::fmin(p0.y, std::fmin(p1.y, p2.y)) - kBoxSlack || y > std::fmax(p0.y, std::fmax(p1.y, p2.y)) + kBoxSlack)
    return ERR_OK;
  // Corners in one line or in one spot enclose nothing, and their cross products would be too
  // close to zero to tell sides apart.
  if (TriArea(&p0, &p1, &p2) <= kTolZero) return ERR_OK;
  // The two products are positive when the point is on the same side of all three edges, so either
  // winding works. For (0,0), (4,0), (0,4) the point (1,1) has A = 8 and crosses of 4 and 4, so it
  // is inside; (3,3) has A = -8 against 12, a product of -96, so it is outside.
  const double A = Cross2(p1, p2, x, y);
  if (Cross2(p0, p1, x, y) * A <= -kTolZero) return ERR_OK;
  if (Cross2(p2, p0, x, y) * A <= -kTolZero) return ERR_OK;
  *inside = 1;
  return ERR_OK;
}

// Expresses the corners and the point in a frame whose Z is the normal and runs the XY test there.
// The part along the normal is dropped, so a point high above the triangle counts as inside. A
// caller that cares must bring the point into the plane first, as TriClosestPoint and
// TriRayHitInPlane do.
ErrorKind TriContainsPointInPlane(const Vec3_t* point, const Vec3_t corners[3], const Vec3_t* normal,
                                  int32_t* inside) {
  if (inside != nullptr) *inside = 0;
  if (point == nullptr || corners == nullptr || normal == nullptr || inside == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Mat3_t frame;
  const ErrorKind rc = Mat3FromZAxis(normal, &frame);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t X = Row(frame, 0), Y = Row(frame, 1);
  Vec3_t local[3];
  for (int k = 0; k < 3; ++k) {
    const Vec3_t r = Sub(corners[k], corners[0]);
    local[k] = V(Dot(r, X), Dot(r, Y), 0);
  }
  const Vec3_t r = Sub(*point, corners[0]);
  const double p[2] = {Dot(r, X), Dot(r, Y)};
  return TriContainsPointXY(p, local, inside);
}

// ---- Distances and hits --------------------------------------------------------

ErrorKind TriClosestPoint(const Vec3_t corners[3], const Vec3_t* normal, const Vec3_t* point, double* distance,
                          Vec3_t* out) {
  if (corners == nullptr || normal == nullptr || point == nullptr || distance == nullptr || out == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *distance = DBL_MAX;
  // Signed distance from the point to the plane along the normal, which must have unit length.
  // With the plane z = 0, normal (0,0,1) and a point at height 5, a is -5 and the foot lands at
  // height 0.
  const double a = Dot(Sub(corners[0], *point), *normal);
  const Vec3_t foot = AddScaled(*point, *normal, a);
  int32_t inside = 0;
  ErrorKind rc = TriContainsPointInPlane(&foot, corners, normal, &inside);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (inside) {
    *distance = std::fabs(a);
    *out = foot;
    return ERR_OK;
  }
  // With the foot outside the triangle, the nearest point lies on its boundary, so each side is
  // tried.
  for (int k = 0; k < 3; ++k) {
    Vec3_t f;
    double t = 0, d = 0;
    rc = CvProjectOnSegment3D(point, &corners[k], &corners[(k + 1) % 3], &f, &t, &d);
    if (rc == ERR_OK && d < *distance) {
      *distance = d;
      *out = f;
    }
  }
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// Works from the mesh triangle's stored normal and the area-sum test, where TriClosestPoint takes
// bare corners and the in-plane test.
ErrorKind TriMeshClosestPoint(const MeshTriangle_t* triangle, const Vec3_t* point, double* distance, Vec3_t* out) {
  if (triangle == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (point == nullptr || distance == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *distance = DBL_MAX;
  Vec3_t c[3];
  MeshVertex_t* v[3];
  ErrorKind rc = Corners(triangle, c, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double planeDist = 0;
  Vec3_t foot;
  rc = PlnProjectPoint(&c[0], &triangle->normal, point, &planeDist, &foot);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t inside = 0;
  rc = TriContainsPoint(&foot, triangle, nullptr, &inside);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (inside) {
    *distance = std::fabs(planeDist);
    *out = foot;
  }
  // The sides are measured even when the foot was inside. They replace it only when strictly
  // nearer, and a side that cannot be projected on is passed over.
  for (int k = 0; k < 3; ++k) {
    Vec3_t f;
    double t = 0, d = 0;
    if (CvProjectOnSegment3D(point, &c[k], &c[(k + 1) % 3], &f, &t, &d) == ERR_OK && d < *distance) {
      *distance = d;
      *out = f;
    }
  }
  return ERR_OK;
}

ErrorKind TriPlaneZAtXY(double x, double y, const Vec3_t* planePoint, const Vec3_t* normal, Vec3_t* out,
                        int32_t* found) {
  if (planePoint == nullptr || normal == nullptr || out == nullptr || found == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Marks the height as not found; x and y of *out stay as they were.
  out->z = -DBL_MAX;
  *found = 0;
  if (std::fabs(normal->z) < kVerticalNz) return ERR_OK;
  // Solves the plane equation along the vertical line through (x,y), with z = e / normal->z. Plane
  // point (0,0,2), normal (0.6,0,0.8) and x = 4, y = 0 give e = -0.8 and z = -1. An e smaller than
  // kVerticalNz is snapped to a height of exactly 0.
  const double e = Dot(Sub(*planePoint, V(x, y, 0)), *normal);
  *out = std::fabs(e) < kVerticalNz ? V(x, y, 0) : V(x, y, e / normal->z);
  *found = 1;
  return ERR_OK;
}

// Ray and triangle test by barycentric coordinates (Moeller-Trumbore), using the vertices and not
// the stored normal. u and w are the weights of the second and third vertex, and t counts in
// lengths of dir, which need not be a unit vector. From (1,1,5) along (0,0,-1) onto (0,0,0),
// (4,0,0), (0,4,0): det = 16, u = w = 0.25, t = 5.
int32_t TriRayHit(const Vec3_t* origin, const Vec3_t* dir, const MeshTriangle_t* tri, double* t) {
  MeshVertex_t* v[3];
  if (origin == nullptr || dir == nullptr || t == nullptr || MeshTriangleVertices(tri, v) != ERR_OK) return 0;
  const Vec3_t A = P(v[0]);
  const Vec3_t e1 = Sub(P(v[1]), A);
  const Vec3_t e2 = Sub(P(v[2]), A);
  const Vec3_t p = Cross(*dir, e2);
  const double det = Dot(e1, p);
  // Either sign of det is a hit: the triangle has no back face here.
  if (std::fabs(det) <= kTolZero) return 0;
  const Vec3_t s0 = Sub(*origin, A);
  const double u = Dot(s0, p) / det;
  // Points exactly on a side or corner pass, so a ray through a shared edge can hit both
  // neighbours.
  if (u < 0.0 || u > 1.0) return 0;
  const Vec3_t q = Cross(s0, e1);
  const double w = Dot(*dir, q) / det;
  if (w < 0.0 || u + w > 1.0) return 0;
  const double s = Dot(e2, q) / det;
  // Hits behind the origin or practically at it are dropped, so a ray that starts on a triangle
  // does not report that triangle.
  if (!(s > kTolZero)) return 0;
  *t = s;
  return 1;
}

ErrorKind RayHitTriangles(const Vec3_t* origin, const Vec3_t* dir, const Ring_t* triangles, MeshTriangle_t** hitTri,
                          double* t, Vec3_t* point) {
  // origin and dir are left to TriRayHit, which reports no hit when either is null; the code below
  // therefore uses them only after a hit.
  if (triangles == nullptr || hitTri == nullptr || t == nullptr) return ErrorFail(ERR_BAD_ARG, kRaySrc);
  const RingNode_t* first = RingFirstNode(triangles);
  // An empty ring and a ring without a hit both return ERR_OK and leave every output untouched.
  // Callers must preset *hitTri, for example to null, to tell a miss from a hit.
  if (first == nullptr) return ERR_OK;
  MeshTriangle_t* best = nullptr;
  double bestT = 0.0;
  const RingNode_t* node = first;
  do {
    MeshTriangle_t* tri = *static_cast<MeshTriangle_t* const*>(node->payload);
    double s = 0.0;
    // Only a strictly nearer hit replaces the best: ties keep the earlier one.
    if (tri != nullptr && TriRayHit(origin, dir, tri, &s) && (best == nullptr || s < bestT)) {
      best = tri;
      bestT = s;
    }
    node = RingNodeNext(node);
  } while (node != first);
  if (best == nullptr) return ERR_OK;
  *t = bestT;
  *hitTri = best;
  if (point != nullptr) *point = AddScaled(*origin, *dir, bestT);
  return ERR_OK;
}

// Meets the plane of the stored normal first and then tests the hit inside it, so the normal must
// fit the vertices. The XY test lets a hit just outside a side through, which TriRayHit does not.
int32_t TriRayHitInPlane(const Vec3_t* origin, const Vec3_t* dir, const MeshTriangle_t* triangle, double* t,
                         Vec3_t* hit) {
  if (origin == nullptr || dir == nullptr || triangle == nullptr || t == nullptr || hit == nullptr) return 0;
  MeshVertex_t* v[3];
  int32_t count = 0;
  // Triangles that yield fewer than three corners, such as hidden or collapsed ones, are never
  // hit.
  if (MeshTriangleCorners(triangle, v, &count) != ERR_OK || count != 3) return 0;
  const Vec3_t c[3] = {P(v[0]), P(v[1]), P(v[2])};
  const Vec3_t& n = triangle->normal;
  const double den = Dot(n, *dir);
  if (std::fabs(den) <= kTolZero) return 0;
  const double s = Dot(n, Sub(c[0], *origin)) / den;
  if (!(s > 0)) return 0;
  *t = s;
  *hit = AddScaled(*origin, *dir, s);
  int32_t inside = 0;
  if (TriContainsPointInPlane(hit, c, &n, &inside) != ERR_OK) return 0;
  return inside;
}

// ---- Plane cuts ------------------------------------------------------------------

ErrorKind TriPlaneCut(const MeshTriangle_t* triangle, const Vec3_t* planePoint, const Vec3_t* normal, Vec3_t* point1,
                      MeshEdge_t** edge1, Vec3_t* point2, MeshEdge_t** edge2, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (triangle == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (planePoint == nullptr || normal == nullptr || point1 == nullptr || edge1 == nullptr || point2 == nullptr ||
      edge2 == nullptr || count == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t c[3];
  MeshVertex_t* v[3];
  const ErrorKind rc = Corners(triangle, c, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t lp, ld;
  int32_t found = 0;
  // Only whether the two planes meet matters here; the line itself is not used. Parallel planes
  // leave the count at 0, also when the triangle lies in the cutting plane.
  PlnIntersectPlanes(&c[0], &triangle->normal, planePoint, normal, &lp, &ld, &found);
  if (!found) return ERR_OK;
  double bad1 = 0, bad2 = 0;
  MeshEdge_t* edges[3] = {triangle->e0, triangle->e1, triangle->e2};
  for (MeshEdge_t* e : edges) {
    if (e == nullptr || e->end0 == nullptr || e->end1 == nullptr) continue;
    const Vec3_t a = P(e->end0), b = P(e->end1);
    Vec3_t x;
    double s = 0;
    int32_t hit = 0;
    if (PlnIntersectLine(&a, &b, planePoint, normal, &x, &s, &hit) != ERR_OK || !hit) continue;
    // s runs from 0 at end0 to 1 at end1. The small slack lets a plane through a corner register
    // on both sides that meet there instead of slipping between them.
    if (!(s > -kCutSlack && s < 1 + kCutSlack)) continue;
    // Distance from the middle of the edge: 0 at the midpoint, 0.5 at an end. Crossings near the
    // middle are preferred because those at the ends are ambiguous between two edges.
    const double bad = std::fabs(s - 0.5);
    if (*count == 0) {
      *point1 = x, *edge1 = e, bad1 = bad;
      *count = 1;
    } else if (*count == 1) {
      *point2 = x;
      // A second crossing at the same place is the same corner seen from the other edge. The count
      // then stays 1 and the next edge may still supply the second point, overwriting *point2.
      if (Dist(x, *point1) > kCutDistinct) {
        *edge2 = e, bad2 = bad;
        *count = 2;
      }
    } else if (bad < std::fmax(bad1, bad2)) {
      // A third crossing takes the place of the one nearer to an edge's end, but only if it
      // differs from the one that is kept; otherwise the two results would coincide.
      if (bad1 >= bad2) {
        if (Dist(x, *point2) > kTolZero) *point1 = x, *edge1 = e, bad1 = bad;
      } else if (Dist(x, *point1) > kTolZero) {
        *point2 = x, *edge2 = e, bad2 = bad;
      }
    }
  }
  return ERR_OK;
}

// Cuts the triangle along the plane into two or three triangles, held as bare corner points. The
// count stays 0 with ERR_OK when the plane does not cross the interior: no two distinct crossings,
// or a cut along a side. Corner order in the pieces comes from the edges' ends, not from the
// triangle's winding.
ErrorKind TriPlaneSplit(const MeshTriangle_t* triangle, const Vec3_t* planePoint, const Vec3_t* normal,
                        Vec3_t pieces[3][3], int32_t* count) {
  if (count != nullptr) *count = 0;
  if (triangle == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (planePoint == nullptr || normal == nullptr || pieces == nullptr || count == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (VecIsZero(normal)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t x[2];
  MeshEdge_t* e[2] = {nullptr, nullptr};
  int32_t n = 0;
  ErrorKind rc = TriPlaneCut(triangle, planePoint, normal, &x[0], &e[0], &x[1], &e[1], &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (n != 2) return ERR_OK;
  Vec3_t c[3];
  MeshVertex_t* v[3];
  rc = Corners(triangle, c, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  bool atCorner[2] = {false, false};
  // A crossing that falls on a corner does not divide its edge, so it must not produce a piece of
  // zero area.
  for (int k = 0; k < 2; ++k)
    for (int m = 0; m < 3; ++m) atCorner[k] = atCorner[k] || Dist(x[k], c[m]) <= kTolZero;
  // Number of crossings strictly within an edge: 2 gives three pieces, 1 gives two, and 0 means
  // that both are corners, so the cut follows a side and nothing is split.
  const int32_t inner = 2 - (atCorner[0] ? 1 : 0) - (atCorner[1] ? 1 : 0);
  // The plane passes through one corner and the opposite side. W is the vertex not on the divided
  // edge E, and the line from W to the crossing separates the two pieces.
  if (inner == 1) {
    const int k = atCorner[0] ? 1 : 0;
    const MeshEdge_t* E = e[k];
    MeshVertex_t* W = nullptr;
    for (int m = 0; m < 3; ++m)
      if (v[m] != E->end0 && v[m] != E->end1) W = v[m];
    if (W == nullptr) return ERR_OK;
    const Vec3_t w = P(W), a = P(E->end0), b = P(E->end1);
    pieces[0][0] = w, pieces[0][1] = a, pieces[0][2] = x[k];
    pieces[1][0] = w, pieces[1][1] = x[k], pieces[1][2] = b;
    *count = 2;
  } else if (inner == 2) {
    // V0, where the two divided edges meet, is cut off as a tip. The remaining four-sided part is
    // split along the line from A1 to the second crossing. Cutting (0,0), (4,0), (0,4) at x = 1
    // through the bottom and the slanted side makes (4,0) the tip, and the areas 4.5, 1.5 and 2
    // add up to 8.
    MeshVertex_t *V0 = nullptr, *A1 = nullptr, *A2 = nullptr;
    MeshEdgesCommonVertex(e[0], e[1], &V0);
    if (V0 == nullptr) return ERR_OK;
    MeshEdgeOtherEnd(e[0], V0, &A1);
    MeshEdgeOtherEnd(e[1], V0, &A2);
    if (A1 == nullptr || A2 == nullptr) return ERR_OK;
    const Vec3_t pv = P(V0), a1 = P(A1), a2 = P(A2);
    pieces[0][0] = pv, pieces[0][1] = x[0], pieces[0][2] = x[1];
    pieces[1][0] = x[0], pieces[1][1] = a1, pieces[1][2] = x[1];
    pieces[2][0] = a1, pieces[2][1] = a2, pieces[2][2] = x[1];
    *count = 3;
  }
  return ERR_OK;
}

// Tells whether the plane reaches the triangle: 1 unless all three corners lie clearly on one
// side. Touching a single corner counts as reaching it, while a triangle parallel to the plane
// gives 0, even within it.
int32_t TriPlaneStraddles(const MeshTriangle_t* triangle, const Vec3_t* planePoint, const Vec3_t* normal) {
  if (triangle == nullptr || planePoint == nullptr || normal == nullptr) return 0;
  Vec3_t c[3];
  MeshVertex_t* v[3];
  if (Corners(triangle, c, v) != ERR_OK) return 0;
  Vec3_t lp, ld;
  int32_t found = 0;
  PlnIntersectPlanes(&c[0], &triangle->normal, planePoint, normal, &lp, &ld, &found);
  if (!found) return 0;
  int above = 0, below = 0;
  for (const Vec3_t& p : c) {
    Vec3_t u = Sub(p, *planePoint);
    const double len = Len(u);
    // With u at unit length, d is the sine of the angle to the plane, so kTolZero acts as an angle
    // and not as a distance. A corner exactly at planePoint stays a zero vector and counts for
    // neither side.
    if (len > 0) u = Scale(u, 1 / len);
    const double d = Dot(u, *normal);
    above += d > kTolZero ? 1 : 0;
    below += d < -kTolZero ? 1 : 0;
  }
  return above == 3 || below == 3 ? 0 : 1;
}

int32_t TriCoplanar(const MeshTriangle_t* a, const MeshTriangle_t* b) {
  if (a == nullptr || b == nullptr || a->e0 == nullptr || b->e0 == nullptr || a->e0->end0 == nullptr ||
      b->e0->end0 == nullptr)
    return 0;
  // The normals must point the same way: opposite ones have a dot product of -1, which is 2 away
  // from 1, so back-to-back triangles are not coplanar here.
  if (std::fabs(Dot(a->normal, b->normal) - 1) > kCoplanarTol) return 0;
  const Vec3_t d = Sub(P(b->e0->end0), P(a->e0->end0));
  const double len = Len(d);
  // A common point together with equal normals already means one plane, and there is no direction
  // to scale.
  if (len == 0) return 1;
  return std::fabs(Dot(Scale(d, 1 / len), a->normal)) < kCoplanarTol ? 1 : 0;
}

// ---- Quality -------------------------------------------------------------------------

ErrorKind TriHasWideAngle(double degrees, const MeshTriangle_t* triangle, int32_t* found, double* angle,
                          MeshVertex_t** vertex) {
  // The limit is inclusive: an angle of exactly the given degrees counts as wide.
  const ErrorKind rc = FindAngle(degrees, triangle, found, angle, vertex, [&](double a) { return a >= degrees; });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// Inclusive like the wide test, and reports the first such corner in the order p0, p1, p2.
ErrorKind TriHasNarrowAngle(double degrees, const MeshTriangle_t* triangle, int32_t* found, double* angle,
                            MeshVertex_t** vertex) {
  const ErrorKind rc = FindAngle(degrees, triangle, found, angle, vertex, [&](double a) { return a <= degrees; });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind TriHasEdgeRatio(double ratio, const MeshTriangle_t* triangle, int32_t* found, double* value,
                          MeshVertex_t** vertex) {
  if (found != nullptr) *found = 0;
  if (triangle == nullptr || found == nullptr || !(ratio > 0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t c[3];
  MeshVertex_t* v[3];
  const ErrorKind rc = Corners(triangle, c, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double len[3] = {Dist(c[1], c[0]), Dist(c[2], c[0]), Dist(c[2], c[1])};
  // A side of no length would make the division below meaningless, so it is an error here and not
  // a large ratio.
  for (double l : len)
    if (l <= kTolZero) return ErrorFail(ERR_DEGENERATE, kSrc);
  // Pairs of sides meeting at p0, p1 and p2.
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int k = 0; k < 3; ++k) {
    const double a = len[pairs[k][0]], b = len[pairs[k][1]];
    const double r = std::fmax(a, b) / std::fmin(a, b);
    if (r > ratio) {
      *found = 1;
      if (value != nullptr) *value = r;
      if (vertex != nullptr) *vertex = v[k];
      return ERR_OK;
    }
  }
  return ERR_OK;
}

// A side exactly as long as the limit is not reported.
ErrorKind TriHasLongEdge(double length, const MeshTriangle_t* triangle, int32_t* found, Ring_t** edges) {
  const ErrorKind rc = FindEdges(length, triangle, found, edges, [&](double l) { return l > length; });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// Strict as well, so a limit of 0 finds nothing.
ErrorKind TriHasShortEdge(double length, const MeshTriangle_t* triangle, int32_t* found, Ring_t** edges) {
  const ErrorKind rc = FindEdges(length, triangle, found, edges, [&](double l) { return l < length; });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// ---- Neighbourhood ---------------------------------------------------------------------

ErrorKind TriCollectConnected(MeshTriangle_t* triangle, Ring_t* ring, int32_t depth, int32_t* truncated) {
  // Depth-first flood over shared edges, with MESH_F_MARK as the visited flag. Marks must be clear
  // beforehand where the flood is to go, and they stay set afterwards, also on failure. The
  // starting triangle is neither marked nor added by its own call; left unmarked, it is collected
  // as a neighbour of its neighbours.
  if (triangle == nullptr || ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MeshEdge_t* edges[3] = {triangle->e0, triangle->e1, triangle->e2};
  for (MeshEdge_t* e : edges) {
    MeshTriangle_t* n = Neighbour(e, triangle);
    if (n == nullptr || (n->flags & MESH_F_MARK)) continue;
    // Marked before the recursion, otherwise two neighbours would call each other without end.
    n->flags |= MESH_F_MARK;
    ErrorKind rc = RingAdd(ring, &n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Bounds the recursion and with it the stack. The neighbour is already in the ring but is not
    // expanded. *truncated is only ever set, so the caller must clear it before the first call.
    if (depth > kTriFloodDepth) {
      if (truncated != nullptr) *truncated = 1;
      continue;
    }
    rc = TriCollectConnected(n, ring, depth + 1, truncated);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// After a truncated flood, this picks out the collected triangles from which it can be continued.
int32_t TriHasUnmarkedNeighbour(const MeshTriangle_t* triangle) {
  if (triangle == nullptr) return 0;
  const MeshEdge_t* edges[3] = {triangle->e0, triangle->e1, triangle->e2};
  for (const MeshEdge_t* e : edges) {
    const MeshTriangle_t* n = Neighbour(e, triangle);
    if (n != nullptr && !(n->flags & MESH_F_MARK)) return 1;
  }
  return 0;
}

// Compares vertex pointers, not positions: separate vertices at the same place do not count as
// shared.
int32_t TriSharesCorner(MeshVertex_t* const a[3], MeshVertex_t* const b[3]) {
  if (a == nullptr || b == nullptr) return 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (a[i] == b[j]) return 1;
  return 0;
}

int32_t TriRingSharesCorner(const Ring_t* ring, MeshVertex_t* const triple[3]) {
  // The payload must have room for the three pointers copied from it below; a ring of smaller
  // records is answered with 0.
  if (ring == nullptr || triple == nullptr || ring->payloadSize < static_cast<int32_t>(3 * sizeof(MeshVertex_t*)))
    return 0;
  const RingNode_t* first = RingFirstNode(ring);
  if (first == nullptr) return 0;
  const RingNode_t* node = first;
  // The ring is circular, so the walk ends on returning to its first node; an empty ring has to be
  // caught beforehand.
  do {
    MeshVertex_t* other[3];
    memcpy(other, node->payload, sizeof(other));
    if (TriSharesCorner(other, triple)) return 1;
    node = RingNodeNext(node);
  } while (node != first);
  return 0;
}

// Looks for a triangle with the same edges in the same slots and nearly the same normal, not for
// the same address. A separate record of the same face therefore matches, but one whose edges
// start at another slot does not. The payload must be a triangle pointer.
int32_t TriRingContains(const Ring_t* ring, const MeshTriangle_t* triangle) {
  if (ring == nullptr || triangle == nullptr) return 0;
  const RingNode_t* first = RingFirstNode(ring);
  if (first == nullptr) return 0;
  const RingNode_t* node = first;
  do {
    const MeshTriangle_t* t = nullptr;
    memcpy(&t, node->payload, sizeof(t));
    if (t != nullptr && t->e0 == triangle->e0 && t->e1 == triangle->e1 && t->e2 == triangle->e2 &&
        VecEqualTol(&t->normal, &triangle->normal, kCoplanarTol))
      return 1;
    node = RingNodeNext(node);
  } while (node != first);
  return 0;
}
