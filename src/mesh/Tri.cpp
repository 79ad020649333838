// Triangle predicates.
#include "mesh/Tri.h"

#include <cmath>

#include "base/geomath.h"

using namespace geo;

namespace {
const double kZero = 1e-14;
}  // namespace

int32_t TriRayHit(const Vec3_t* origin, const Vec3_t* dir, const MeshTriangle_t* tri, double* t) {
  MeshVertex_t* v[3];
  if (MeshTriangleVertices(tri, v) != ERR_OK) return 0;
  const Vec3_t A = V(v[0]->x, v[0]->y, v[0]->z);
  const Vec3_t e1 = Sub(V(v[1]->x, v[1]->y, v[1]->z), A);
  const Vec3_t e2 = Sub(V(v[2]->x, v[2]->y, v[2]->z), A);
  const Vec3_t p = Cross(*dir, e2);
  const double det = Dot(e1, p);
  // Either sign of det is a hit: the triangle has no back face here.
  if (std::fabs(det) <= kZero) return 0;
  const Vec3_t s0 = Sub(*origin, A);
  const double u = Dot(s0, p) / det;
  if (u < 0.0 || u > 1.0) return 0;
  const Vec3_t q = Cross(s0, e1);
  const double w = Dot(*dir, q) / det;
  if (w < 0.0 || u + w > 1.0) return 0;
  const double s = Dot(e2, q) / det;
  if (!(s > kZero)) return 0;
  *t = s;
  return 1;
}
