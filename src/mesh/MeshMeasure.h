// Read-only questions asked of a built mesh: boxes, extents along a line,
// centroids, vertex normals, adjacency between vertices, edges and
// triangles, areas and the enclosed volume, the nearest triangle to a point,
// the outward normal of a triangle, and two point functions of mesh import.
//
// Whole-mesh queries visit the visible triangles in index order and take
// their corners in winding order; a triangle whose corners cannot be taken
// ends the query with that code unless stated otherwise.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"

struct Ring_t;

// Two numbers a vertex yields for MeshVertexRange.
using MeshVertexMeasure = void (*)(const MeshVertex_t* vertex, double* a, double* b);

// ---- Boxes and extents ------------------------------------------------------------

ErrorKind MeshBoundingBox(const CvFrame_t* frame, const Mesh_t* mesh, Box_t* out);
ErrorKind MeshUpdateBox(Mesh_t* mesh);
// ring: Mesh_t pointers.
ErrorKind MeshRingBoundingBox(const CvFrame_t* frame, const Ring_t* ring, Box_t* out);
ErrorKind MeshGetBox(const Mesh_t* mesh, Box_t* out);
ErrorKind MeshTriangleBox(const MeshTriangle_t* triangle, Box_t* out);
// Lowers or raises the caller's bounds by every vertex (hidden ones too).
void MeshVertexRange(const Mesh_t* mesh, MeshVertexMeasure measure, double* minA, double* minB, double* maxA,
                     double* maxB);
void MeshMaxDistanceFromLine(const Mesh_t* mesh, const Vec3_t* point, const Vec3_t* direction, double* out);
// Parameter 0 at point, 1 at point + direction.
void MeshExtentAlongLine(const Mesh_t* mesh, const Vec3_t* point, const Vec3_t* direction, double* maxDistance,
                         double* minParam, double* maxParam);

// ---- Centroids and normals -----------------------------------------------------------

ErrorKind MeshVertexCentroid(const Mesh_t* mesh, Vec3_t* out);
ErrorKind MeshTriangleCentroid(const MeshTriangle_t* triangle, Vec3_t* out);
ErrorKind MeshVertexNormal(const MeshVertex_t* vertex, Vec3_t* out);
// Smooth normal across shallow creases only (neighbours within 0.8).
ErrorKind MeshVertexNormalNear(const MeshVertex_t* vertex, const MeshTriangle_t* triangle, Vec3_t* out);
// The triangle's normal, or its negation when it points into the mesh.
ErrorKind MeshOutwardNormal(const Mesh_t* mesh, const MeshTriangle_t* triangle, Vec3_t* out);

// ---- Adjacency ---------------------------------------------------------------------------

// edges: null, or a triangle's three edges to search instead of the lists.
ErrorKind MeshEdgeBetween(const MeshVertex_t* a, const MeshVertex_t* b, MeshEdge_t* const* edges, MeshEdge_t** out);
ErrorKind MeshEdgesCommonVertex(const MeshEdge_t* a, const MeshEdge_t* b, MeshVertex_t** out);
ErrorKind MeshEdgeOtherEnd(const MeshEdge_t* edge, const MeshVertex_t* vertex, MeshVertex_t** out);
ErrorKind MeshEdgeOtherTriangle(const MeshTriangle_t* triangle, const MeshEdge_t* edge, MeshTriangle_t** out);

// ---- Areas and volume -------------------------------------------------------------------

ErrorKind MeshLargestTriangle(const Mesh_t* mesh, MeshTriangle_t** out);
// ring: MeshTriangle_t pointers.
ErrorKind MeshRingArea(const Ring_t* ring, double* out);
// The volume a closed mesh encloses; ERR_BAD_ARG for an open mesh. An
// inside-out mesh gives a negative sum, reported as -1 with ERR_FAILED.
ErrorKind MeshVolume(const Mesh_t* mesh, double* out);
double TriAreaHeron(const Vec3_t* p, const Vec3_t* q, const Vec3_t* r);
double TetraVolume(const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, const Vec3_t* d);

// ---- Search and import -------------------------------------------------------------------

ErrorKind MeshNearestTriangle(const Mesh_t* mesh, const Vec3_t* point, Vec3_t* outPoint, MeshTriangle_t** outTriangle,
                              double* outDistance);
// Welds a point into a caller-owned array of count points (room for one more
// is the caller's): the first within 1e-6 per axis, else appended.
ErrorKind MeshFindOrAddPoint(Vec3_t* points, int32_t* count, const Vec3_t* point, Vec3_t** out);
// Counts the whitespace-separated words "OUTER" and "outer" of an open text
// file (one per facet of an ASCII STL file), reading it to its end. Words of
// any length and bytes of any value are taken.
ErrorKind MeshStlCountFacets(FILE* file, int32_t* count);
