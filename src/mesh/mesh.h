// The triangle mesh record (Mesh_t) and its element records: vertices, edges
// and triangles, with the element flags and the accessor that defines the
// winding order of a triangle.
//
// A triangle stores no corners: they come from its edges (e0 and e1 share the
// second corner, e1 and e2 the third). All element pointers point into the
// mesh's own arrays; elements are hidden (MESH_F_HIDDEN), never removed in
// place, and every reader skips hidden elements.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"

struct MeshEdge_t;
struct MeshTriangle_t;

// Element flags; the meaning of a bit depends on the element kind.
enum : int32_t {
  MESH_F_HIDDEN = 0x1,
  MESH_F_MARK = 0x2,
  MESH_F_OWNLIST = 0x8,  // vertex: incident-edge list in an own heap block
  MESH_F_CHECK = 0x8,    // edge and triangle: check mark
};

struct MeshVertex_t {
  double x, y, z;            // rounded to single precision when appended
  MeshEdge_t** edgeList;     // incident edges: a slice of edgeRefs or an own block
  int32_t edgeListCount;
  int16_t visit;
  int32_t flags;
};

struct MeshEdge_t {
  MeshVertex_t* end0;
  MeshVertex_t* end1;
  MeshTriangle_t* t0;  // adjacent triangles, null when absent
  MeshTriangle_t* t1;
  int16_t visit;
  int32_t flags;
};

struct MeshTriangle_t {
  MeshEdge_t* e0;  // in winding order
  MeshEdge_t* e1;
  MeshEdge_t* e2;
  Vec3_t normal;   // unit length for a visible triangle
  int16_t visit;
  int32_t flags;
  int32_t edgeReversed[3];  // 1 where the triangle runs along the edge from end1 to end0
};

struct Mesh_t {
  int32_t stamp;
  char16_t name[129];
  int32_t metric;
  MeshVertex_t* vertices;
  int32_t vertexCount;
  int32_t vertexCapacity;
  MeshEdge_t* edges;
  int32_t edgeCount;
  int32_t edgeCapacity;
  MeshTriangle_t* triangles;
  int32_t triangleCount;
  int32_t triangleCapacity;
  MeshEdge_t** edgeRefs;
  int32_t edgeRefCount;
  int32_t edgeRefCapacity;
  int32_t edgeRefsPerVertex;
  void* offsetData;  // owned by the tool-positioning subsystem
  Box_t box;
  int32_t visitCounter;
  int32_t meshFlags;
};

// The three corners in winding order: the vertex of e0 not on e1, the vertex
// e0 and e1 share, the other vertex of e1. ERR_EMPTY for a missing triangle
// or edge, ERR_BAD_ARG when e0 and e1 share no vertex.
ErrorKind MeshTriangleVertices(const MeshTriangle_t* triangle, MeshVertex_t* out[3]);
