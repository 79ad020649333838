// Adjacency of mesh elements: the edge between two vertices, the vertex two
// edges share, the other end of an edge and the other triangle at an edge.
// Below the triangle predicates (Tri.cpp) and the measures (MeshMeasure.cpp),
// which walk the mesh through them.
#include "mesh/MeshMeasure.h"

namespace {

const char kSrc[] = "src/MeshAdjacency";

}  // namespace

ErrorKind MeshEdgeBetween(const MeshVertex_t* a, const MeshVertex_t* b, MeshEdge_t* const* edges, MeshEdge_t** out) {
  if (a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  auto joins = [&](const MeshEdge_t* e) {
    return e != nullptr && ((e->end0 == a && e->end1 == b) || (e->end0 == b && e->end1 == a));
  };
  if (edges != nullptr) {
    for (int k = 0; k < 3 && *out == nullptr; ++k)
      if (joins(edges[k])) *out = edges[k];
    return ERR_OK;
  }
  const MeshVertex_t* shorter = a->edgeListCount <= b->edgeListCount ? a : b;
  for (int32_t k = 0; k < shorter->edgeListCount && *out == nullptr; ++k)
    if (joins(shorter->edgeList[k])) *out = shorter->edgeList[k];
  return ERR_OK;
}

ErrorKind MeshEdgesCommonVertex(const MeshEdge_t* a, const MeshEdge_t* b, MeshVertex_t** out) {
  if (a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (a->end0 != nullptr && (a->end0 == b->end0 || a->end0 == b->end1)) {
    *out = a->end0;
  } else if (a->end1 != nullptr && (a->end1 == b->end0 || a->end1 == b->end1)) {
    *out = a->end1;
  }
  return ERR_OK;
}

ErrorKind MeshEdgeOtherEnd(const MeshEdge_t* edge, const MeshVertex_t* vertex, MeshVertex_t** out) {
  if (edge == nullptr || vertex == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = edge->end0 == vertex ? edge->end1 : (edge->end1 == vertex ? edge->end0 : nullptr);
  return ERR_OK;
}

ErrorKind MeshEdgeOtherTriangle(const MeshTriangle_t* triangle, const MeshEdge_t* edge, MeshTriangle_t** out) {
  if (triangle == nullptr || edge == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (edge->t0 == triangle) {
    *out = edge->t1;
  } else if (edge->t1 == triangle) {
    *out = edge->t0;
  } else {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  return ERR_OK;
}
