// The triangle mesh record (Mesh_t) and its element records: vertices, edges
// and triangles, with creation, appending, copying, freeing, the topology
// build that welds the appended islands together, and the accessors that
// define the winding order of a triangle.
//
// A triangle stores no corners: they come from its edges (e0 and e1 share the
// second corner, e1 and e2 the third). All element pointers point into the
// mesh's own arrays; elements are hidden (MESH_F_HIDDEN), never removed in
// place, and every reader skips hidden elements. The mesh owns its arrays, the
// shared incident-edge table and the vertices' own incident-edge blocks; it
// does not own offsetData, which belongs to the tool-positioning subsystem.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"

struct MeshEdge_t;
struct MeshTriangle_t;
struct Ring_t;

// Element flags; the meaning of a bit depends on the element kind.
enum : int32_t {
  MESH_F_HIDDEN = 0x1,
  MESH_F_MARK = 0x2,
  MESH_F_OWNLIST = 0x8,  // vertex: incident-edge list in an own heap block
  MESH_F_CHECK = 0x8,    // edge and triangle: check mark
};

// Further element bits that walks and other subsystems share.
constexpr int32_t MESH_F_VERTEX_OFFSET = 0x4;   // vertex carries a mesh-offset piece
constexpr int32_t MESH_F_TRIANGLE_0X4 = 0x4;    // triangle bit cleared with the walk marks
constexpr int32_t MESH_F_VERTEX_CHECK = 0x10;   // vertex check mark of an extra mesh
constexpr int32_t MESH_F_EDGE_OFFSET = 0x10;    // edge carries a mesh-offset piece
constexpr int32_t MESH_F_SILHOUETTE = 0x4;      // edge: silhouette edge of the part seen along Z
constexpr int32_t MESH_F_ABOVE_PLANE = 0x20;    // vertex above a cutting plane
constexpr int32_t MESH_F_EDGE_0X20 = 0x20;      // edge bit cleared with the walk marks
constexpr int32_t MESH_F_BELOW_PLANE = 0x40;    // vertex below a cutting plane
constexpr int32_t MESH_F_VERTEX_0X80 = 0x80;    // vertex bit cleared with the walk marks

// meshFlags: an extra (check) mesh whose elements carry the check marks.
constexpr int32_t MESH_MF_CHECK = 0x2;

// Default triangle capacity of MeshCreate, incident-edge slots reserved per
// vertex of a created mesh, and the vertex count up to which the topology
// build welds pairwise instead of through a cell grid.
constexpr int32_t kMeshDefaultCapacity = 10000;
constexpr int32_t kMeshEdgeRefsPerVertex = 8;
constexpr int32_t kMeshPairwiseWeldLimit = 1000;

struct MeshVertex_t {
  double x, y, z;            // rounded to single precision when appended
  MeshEdge_t** edgeList;     // incident edges: a slice of edgeRefs or an own block
  int32_t edgeListCount;
  uint16_t visit;
  int32_t flags;
};

struct MeshEdge_t {
  MeshVertex_t* end0;
  MeshVertex_t* end1;
  MeshTriangle_t* t0;  // adjacent triangles, null when absent
  MeshTriangle_t* t1;
  uint16_t visit;
  int32_t flags;
};

struct MeshTriangle_t {
  MeshEdge_t* e0;  // in winding order
  MeshEdge_t* e1;
  MeshEdge_t* e2;
  Vec3_t normal;   // unit length for a visible triangle
  uint16_t visit;
  int32_t flags;
  int32_t edgeReversed[3];  // 1 where the triangle runs along the edge from end1 to end0
};

struct ShellFace_t;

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
  int32_t edgeRefsPerVertex;  // 8 for a created mesh, -1 for a copy (packed lists)
  void* offsetData;  // owned by the tool-positioning subsystem
  Box_t box;
  int32_t visitCounter;
  int32_t meshFlags;
  // The B-rep face this mesh was made from, filled by the surfaces module:
  // borrowed, null on creation, neither copied nor archived nor read here.
  ShellFace_t* ownerFace;
};

// ---- Creating, filling, copying, freeing ----------------------------------

// capacity: null or 0 means kMeshDefaultCapacity triangles; vertices and
// edges get three times as many entries, edgeRefs 32 slots per triangle. A
// negative capacity is ERR_BAD_ARG; a capacity whose arrays cannot be sized
// is ERR_NO_MEMORY. The box starts empty.
ErrorKind MeshCreate(const char16_t* name, const int32_t* capacity, Mesh_t** out);
// Appends one island triangle: three new vertices (each coordinate rounded to
// single precision), three new edges and the triangle with the normal as
// given. Never welds. A copy (edgeRefsPerVertex -1) cannot be appended to.
ErrorKind MeshAddTriangle(const Vec3_t corners[3], const Vec3_t* normal, Mesh_t* mesh);
// ERR_EMPTY for a null handle; a null mesh is nothing to do. offsetData is
// not released.
ErrorKind MeshFree(Mesh_t** handle);
// Frees every mesh of a ring of Mesh_t pointers, then the ring.
void MeshFreeRing(Ring_t** ring);
ErrorKind MeshCopy(const Mesh_t* source, Mesh_t** out);
void MeshClear(Mesh_t* mesh);

// ---- Topology ---------------------------------------------------------------

ErrorKind MeshBuildTopology(Mesh_t* mesh);
ErrorKind MeshBuildTopologyTol(double tolerance, Mesh_t* mesh);
// The steps of the build, usable alone.
ErrorKind MeshWeldVertices(double tolerance, Mesh_t* mesh);
ErrorKind MeshWeldVerticesExact(Mesh_t* mesh);
ErrorKind MeshDropCollapsedEdges(Mesh_t* mesh);
ErrorKind MeshMergeCoincidentEdges(Mesh_t* mesh);
void MeshHideBareEdges(Mesh_t* mesh);
ErrorKind MeshComputeNormals(Mesh_t* mesh);
void MeshResetVisitStamps(Mesh_t* mesh);
// Adds an edge to a vertex's incident list, moving the list to an own block
// when its slice is full (the growth rules of the record). ERR_NO_MEMORY.
ErrorKind MeshVertexAppendEdge(Mesh_t* mesh, MeshVertex_t* vertex, MeshEdge_t* edge);
// Merges vertex q into p: q's edges take p in its place and join p's list,
// q is hidden; q's own list stays as it was.
ErrorKind MeshMergeVertexInto(Mesh_t* mesh, MeshVertex_t* p, MeshVertex_t* q);

// ---- Element accessors ------------------------------------------------------

// The three corners in winding order: the vertex of e0 not on e1, the vertex
// e0 and e1 share, the other vertex of e1. ERR_EMPTY for a missing triangle
// or edge, ERR_BAD_ARG when e0 and e1 share no vertex.
ErrorKind MeshTriangleVertices(const MeshTriangle_t* triangle, MeshVertex_t* out[3]);
// The distinct vertices met along e0, e1, e2 (end0 before end1), at most the
// first three written to out, and how many there are (0 for a hidden
// triangle; more than 3 for a broken one). ERR_EMPTY for a null triangle.
ErrorKind MeshTriangleCorners(const MeshTriangle_t* triangle, MeshVertex_t* out[3], int32_t* count);
ErrorKind MeshTriangleNormal(const MeshTriangle_t* triangle, Vec3_t* out);

inline Vec3_t MeshVertexPoint(const MeshVertex_t* v) { return Vec3_t{v->x, v->y, v->z}; }
inline int32_t MeshIsHidden(int32_t flags) { return (flags & MESH_F_HIDDEN) != 0; }
