/*
 * Releases the offset record of a mesh and works out where its pieces lie: the corners of a
 * shifted triangle, the rectangle around an edge, and the XY bounds of both. MoffEdgeFrame gives
 * the direction from which MoffEdgeCorners lays out the rectangle. The two box setters clear
 * MOFF_F_BOXED, gather the corners and hand them to StoreBox, which sets the flag again for finite
 * bounds. Corners are read from the mesh at the time of the call, so a stored box must be set
 * again once vertices or offsets change.
 */
#include "mesh/Moff.h"

#include <cmath>
#include <cstdlib>

#include "base/tol.h"

namespace {

constexpr const char* kSrc = "Moff";

}  // namespace

// The mesh elements the pieces point to are not freed.
void MoffMeshFree(MoffMesh_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  MoffMesh_t* r = *handle;
  DArrayFree(r->triangles);
  DArrayFree(r->edges);
  DArrayFree(r->vertices);
  free(r);
  *handle = nullptr;
}

// An edge from (0,0) to (3,4) gives the direction (0.6,0.8) and length 5, whatever its heights.
int32_t MoffEdgeFrame(const MeshEdge_t* edge, double* dx, double* dy, double* length) {
  if (edge == nullptr || edge->end0 == nullptr || edge->end1 == nullptr) return 0;
  const double x = edge->end1->x - edge->end0->x, y = edge->end1->y - edge->end0->y;
  const double L = std::sqrt(x * x + y * y);
  // Written as a negation so that a NaN length is refused too; the outputs are then left
  // unwritten.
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
  // With d = (1,0), along -1 to 11 and across 0 to 2, an edge starting at the origin gives (-1,0),
  // (-1,2), (11,0), (11,2). Corners 1 and 2 are diagonal, so this is not an outline order.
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

namespace {

// Float bounds that contain the double ones: the nearest float is within one
// step of the value, so one step further out is always beyond it (no
// comparison of the round trip, which an optimizer may fold).
float FloatBelow(double v) { return std::nextafter(static_cast<float>(v), -HUGE_VALF); }

float FloatAbove(double v) { return std::nextafter(static_cast<float>(v), HUGE_VALF); }

void StoreBox(const Vec3_t* points, int n, float box[4], int32_t* flags) {
  double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
  for (int k = 1; k < n; ++k) {
    x0 = std::fmin(x0, points[k].x), x1 = std::fmax(x1, points[k].x);
    y0 = std::fmin(y0, points[k].y), y1 = std::fmax(y1, points[k].y);
  }
  if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) {
    *flags &= ~MOFF_F_BOXED;
    return;
  }
  // For 0.1 the nearest float is about 0.1000000015, above the value; the step down gives about
  // 0.0999999940, which bounds it.
  box[0] = FloatBelow(x0), box[1] = FloatBelow(y0), box[2] = FloatAbove(x1), box[3] = FloatAbove(y1);
  *flags |= MOFF_F_BOXED;
}

}  // namespace

void MoffTriangleSetBox(MoffTriangle_t* piece) {
  if (piece == nullptr) return;
  // Cleared before any early return, so that a failure cannot leave an outdated box marked valid.
  piece->flags &= ~MOFF_F_BOXED;
  if (piece->triangle == nullptr || piece->triangle->e0 == nullptr || piece->triangle->e1 == nullptr) return;
  MeshVertex_t* v[3];
  if (MeshTriangleVertices(piece->triangle, v) != ERR_OK) return;
  Vec3_t c[3];
  for (int k = 0; k < 3; ++k) {
    const Vec3_t p = MeshVertexPoint(v[k]);
    c[k] = Vec3_t{p.x + piece->offset.x, p.y + piece->offset.y, p.z + piece->offset.z};
  }
  StoreBox(c, 3, piece->boxXY, &piece->flags);
}

void MoffEdgeSetBox(MoffEdge_t* piece) {
  if (piece == nullptr) return;
  piece->flags &= ~MOFF_F_BOXED;
  double dx, dy, L;
  // Checked first because MoffEdgeCorners writes nothing for such an edge and c would reach
  // StoreBox uninitialized.
  if (MoffEdgeFrame(piece->edge, &dx, &dy, &L) == 0) return;
  Vec3_t c[4];
  MoffEdgeCorners(piece, c);
  StoreBox(c, 4, piece->boxXY, &piece->flags);
}
