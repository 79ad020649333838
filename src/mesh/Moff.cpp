#include "mesh/Moff.h"

#include <cmath>
#include <cstdlib>

#include "base/tol.h"

namespace {

constexpr const char* kSrc = "Moff";

}  // namespace

void MoffMeshFree(MoffMesh_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  MoffMesh_t* r = *handle;
  DArrayFree(r->triangles);
  DArrayFree(r->edges);
  DArrayFree(r->vertices);
  free(r);
  *handle = nullptr;
}

int32_t MoffEdgeFrame(const MeshEdge_t* edge, double* dx, double* dy, double* length) {
  if (edge == nullptr || edge->end0 == nullptr || edge->end1 == nullptr) return 0;
  const double x = edge->end1->x - edge->end0->x, y = edge->end1->y - edge->end0->y;
  const double L = std::sqrt(x * x + y * y);
  if (!(L >= kTolZero)) return 0;
  *dx = x / L;
  *dy = y / L;
  *length = L;
  return 1;
}

void MoffEdgeCorners(const MoffEdge_t* piece, Vec3_t corners[4]) {
  double dx, dy, L;
  if (piece == nullptr || corners == nullptr || MoffEdgeFrame(piece->edge, &dx, &dy, &L) == 0) return;
  const MeshVertex_t* o = piece->edge->end0;
  const double nx = -dy, ny = dx;  // Z x d
  const double along[2] = {piece->alongMin, piece->alongMax};
  const double across[2] = {piece->acrossMin, piece->acrossMax};
  int k = 0;
  for (double a : along)
    for (double c : across) corners[k++] = Vec3_t{o->x + a * dx + c * nx, o->y + a * dy + c * ny, o->z};
}

ErrorKind MoffTriangleCorners(const MoffTriangle_t* piece, Vec3_t vertices[3], Vec3_t shifted[3]) {
  if (piece == nullptr || piece->triangle == nullptr || vertices == nullptr || shifted == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  MeshVertex_t* v[3];
  const ErrorKind rc = MeshTriangleVertices(piece->triangle, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int k = 0; k < 3; ++k) {
    vertices[k] = MeshVertexPoint(v[k]);
    shifted[k] = Vec3_t{vertices[k].x + piece->offset.x, vertices[k].y + piece->offset.y,
                        vertices[k].z + piece->offset.z};
  }
  return ERR_OK;
}
