// Triangle mesh records and the winding-order accessor.
#include "mesh/mesh.h"

namespace {
const char kSrc[] = "src/Mesh";
}  // namespace

ErrorKind MeshTriangleVertices(const MeshTriangle_t* triangle, MeshVertex_t* out[3]) {
  if (triangle == nullptr || triangle->e0 == nullptr || triangle->e1 == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  MeshVertex_t* a = triangle->e0->end0;
  MeshVertex_t* b = triangle->e0->end1;
  MeshVertex_t* c = triangle->e1->end0;
  MeshVertex_t* d = triangle->e1->end1;
  if (b == c) {
    out[0] = a, out[1] = b, out[2] = d;
  } else if (b == d) {
    out[0] = a, out[1] = b, out[2] = c;
  } else if (a == c) {
    out[0] = b, out[1] = a, out[2] = d;
  } else if (a == d) {
    out[0] = b, out[1] = a, out[2] = c;
  } else {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  return ERR_OK;
}
