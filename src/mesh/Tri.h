// Geometric predicates on single triangles: normals and areas, containment
// in 3D, in XY and in the triangle's plane, closest points, ray and vertical
// line hits, plane cuts and splits, quality tests and the neighbourhood tests
// of face walks.
//
// A triangle is either a mesh triangle (corners taken through its edges) or
// three free points. Results are ErrorKind unless a function answers 0/1;
// flag outputs are set to 0 at entry, and null arguments answer 0 in the 0/1
// predicates. Only TriCollectConnected writes to the mesh (walk marks).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"

struct Ring_t;

// Lengths at or below this make TriNormal's triangle degenerate.
constexpr double kTriEdgeZero = 1e-13;
// Depth of TriCollectConnected's recursion before it reports truncation.
constexpr int32_t kTriFloodDepth = 999;

// ---- Measures -------------------------------------------------------------------

// 1 with the unit normal of (p1 - p0) x (p2 - p0); 0 for a degenerate
// triangle (out untouched for a short edge, the raw product otherwise).
int32_t TriNormal(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Vec3_t* out);
double TriArea(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2);
ErrorKind TriCentroid(const MeshTriangle_t* triangle, Vec3_t* out);
ErrorKind TriCentroidPoints(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Vec3_t* out);
// Smaller over larger in-plane extent; 0 for a degenerate triangle.
ErrorKind TriPlaneAspect(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double* out);

// ---- Containment -------------------------------------------------------------

// Area-sum test; edgeOut (optional) receives the edge a point on e0 (or the
// corner e0 and e1 share) lies on.
ErrorKind TriContainsPoint(const Vec3_t* point, const MeshTriangle_t* triangle, MeshEdge_t** edgeOut,
                           int32_t* inside);
// point: (x, y). Edges count as inside; a triangle of no area holds nothing.
ErrorKind TriContainsPointXY(const double point[2], const Vec3_t corners[3], int32_t* inside);
ErrorKind TriContainsPointInPlane(const Vec3_t* point, const Vec3_t corners[3], const Vec3_t* normal,
                                  int32_t* inside);

// ---- Distances and hits --------------------------------------------------------

ErrorKind TriClosestPoint(const Vec3_t corners[3], const Vec3_t* normal, const Vec3_t* point, double* distance,
                          Vec3_t* out);
ErrorKind TriMeshClosestPoint(const MeshTriangle_t* triangle, const Vec3_t* point, double* distance, Vec3_t* out);
// The point of the plane on the vertical line through (x, y).
ErrorKind TriPlaneZAtXY(double x, double y, const Vec3_t* planePoint, const Vec3_t* normal, Vec3_t* out,
                        int32_t* found);
// Ray origin + t*dir against the triangle's corners in winding order
// (Moeller-Trumbore). Both faces are hit; the direction need not be a unit
// vector. Answers 1 and writes *t (> 1e-14) on a hit, else 0 with *t as it
// was. A triangle whose corners cannot be taken is not hit.
int32_t TriRayHit(const Vec3_t* origin, const Vec3_t* dir, const MeshTriangle_t* tri, double* t);
// Nearest hit over a ring whose payloads are MeshTriangle_t pointers, each
// tested with TriRayHit. On a tie the earlier triangle stays. Nothing is
// written when no triangle is hit; point may be null.
ErrorKind RayHitTriangles(const Vec3_t* origin, const Vec3_t* dir, const Ring_t* triangles, MeshTriangle_t** hitTri,
                          double* t, Vec3_t* point);
// 1 when the ray meets the plane of the stored normal ahead of the origin
// inside the triangle; t and hit are written whenever the plane is met ahead.
int32_t TriRayHitInPlane(const Vec3_t* origin, const Vec3_t* dir, const MeshTriangle_t* triangle, double* t,
                         Vec3_t* hit);

// ---- Plane cuts ------------------------------------------------------------------

ErrorKind TriPlaneCut(const MeshTriangle_t* triangle, const Vec3_t* planePoint, const Vec3_t* normal, Vec3_t* point1,
                      MeshEdge_t** edge1, Vec3_t* point2, MeshEdge_t** edge2, int32_t* count);
// pieces: room for three triangles of three points; count 0, 2 or 3.
ErrorKind TriPlaneSplit(const MeshTriangle_t* triangle, const Vec3_t* planePoint, const Vec3_t* normal,
                        Vec3_t pieces[3][3], int32_t* count);
int32_t TriPlaneStraddles(const MeshTriangle_t* triangle, const Vec3_t* planePoint, const Vec3_t* normal);
int32_t TriCoplanar(const MeshTriangle_t* a, const MeshTriangle_t* b);

// ---- Quality -------------------------------------------------------------------------
// angle, value, vertex and edges are optional outputs.

ErrorKind TriHasWideAngle(double degrees, const MeshTriangle_t* triangle, int32_t* found, double* angle,
                          MeshVertex_t** vertex);
ErrorKind TriHasNarrowAngle(double degrees, const MeshTriangle_t* triangle, int32_t* found, double* angle,
                            MeshVertex_t** vertex);
ErrorKind TriHasEdgeRatio(double ratio, const MeshTriangle_t* triangle, int32_t* found, double* value,
                          MeshVertex_t** vertex);
// edges: a new ring of the offending MeshEdge_t pointers, null when none.
ErrorKind TriHasLongEdge(double length, const MeshTriangle_t* triangle, int32_t* found, Ring_t** edges);
ErrorKind TriHasShortEdge(double length, const MeshTriangle_t* triangle, int32_t* found, Ring_t** edges);

// ---- Neighbourhood ---------------------------------------------------------------------

// Depth-first flood over edge neighbours without MESH_F_MARK: each is marked
// and appended to the ring (of triangle pointers); beyond kTriFloodDepth
// truncated is set instead of descending. The caller marks and adds the seed.
ErrorKind TriCollectConnected(MeshTriangle_t* triangle, Ring_t* ring, int32_t depth, int32_t* truncated);
int32_t TriHasUnmarkedNeighbour(const MeshTriangle_t* triangle);
int32_t TriSharesCorner(MeshVertex_t* const a[3], MeshVertex_t* const b[3]);
// ring: payloads of three vertex pointers.
int32_t TriRingSharesCorner(const Ring_t* ring, MeshVertex_t* const triple[3]);
// ring: payloads of one triangle pointer; same edges and normal within 5e-7.
int32_t TriRingContains(const Ring_t* ring, const MeshTriangle_t* triangle);
