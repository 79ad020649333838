// Triangle predicates.
#include "mesh/Tri.h"

#include <cmath>

#include "base/geomath.h"
#include "base/ring.h"
#include "base/tol.h"

using namespace geo;

namespace {
// The walk over a set of triangles belongs to the ray operations and keeps
// their name in its failure trace.
const char kRaySrc[] = "src/Ray";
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
  if (std::fabs(det) <= kTolZero) return 0;
  const Vec3_t s0 = Sub(*origin, A);
  const double u = Dot(s0, p) / det;
  if (u < 0.0 || u > 1.0) return 0;
  const Vec3_t q = Cross(s0, e1);
  const double w = Dot(*dir, q) / det;
  if (w < 0.0 || u + w > 1.0) return 0;
  const double s = Dot(e2, q) / det;
  if (!(s > kTolZero)) return 0;
  *t = s;
  return 1;
}

ErrorKind RayHitTriangles(const Vec3_t* origin, const Vec3_t* dir, const Ring_t* triangles, MeshTriangle_t** hitTri,
                          double* t, Vec3_t* point) {
  if (triangles == nullptr || hitTri == nullptr || t == nullptr) return ErrorFail(ERR_BAD_ARG, kRaySrc);
  const RingNode_t* first = RingFirstNode(triangles);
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
