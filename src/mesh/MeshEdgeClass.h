// Classes of the edges and vertices of a built mesh (convex or valley,
// feature, flat border, sides opposite along a direction) and selections
// that gather triangles or vertices into rings.
//
// Result rings hold element pointers (payload: one pointer) and belong to
// the caller (RingDestroy). The selections use MESH_F_MARK on triangles as
// stated per function; one walk at a time per mesh.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"

struct Ring_t;

// Bits of MeshSelectBadTriangles' tests, run in this order.
enum : int32_t {
  MESH_BAD_SHORT_EDGE = 0x1,
  MESH_BAD_LONG_EDGE = 0x2,
  MESH_BAD_WIDE_ANGLE = 0x4,
  MESH_BAD_EDGE_RATIO = 0x8,
};

// 0 for a hidden edge and for a valley (the faces, seen with upward
// normals, lean towards each other across the edge); 1 otherwise. An edge
// with only t1 answers as for one triangle.
int32_t MeshEdgeIsConvex(const MeshEdge_t* edge);
// 1 for a visible edge with one triangle, or two visible triangles whose
// normals satisfy |na . nb| <= 0.5.
int32_t MeshEdgeIsFeature(const MeshEdge_t* edge);
int32_t MeshVertexOnFeature(const MeshVertex_t* vertex);
// 1 when the edge borders a horizontal triangle on one side and nothing or a
// non-horizontal triangle on the other; side 1 when the other side is absent
// or lower, 2 when it is level or higher.
int32_t MeshEdgeFlatBorder(const MeshEdge_t* edge, int32_t* side);
int32_t MeshEdgeSidesOpposite(const MeshEdge_t* edge, const Vec3_t* direction);
int32_t MeshEdgeSidesOppositeFromPoint(const MeshEdge_t* edge, const Vec3_t* point);
int32_t MeshVertexAnySidesOpposite(const MeshVertex_t* vertex, const Vec3_t* direction);
int32_t MeshVertexAnySidesOppositeFromPoint(const MeshVertex_t* vertex, const Vec3_t* point);

// Visible triangles failing a quality test chosen by `tests`; out is set
// only when the ring is not empty.
ErrorKind MeshSelectBadTriangles(const Mesh_t* mesh, int32_t tests, double shortLength, double longLength,
                                 double ratioLimit, double angleLimit, Ring_t** out);
// Visible triangles facing down more than `angle` degrees past the
// horizontal (about the frame's Z axis, or world Z without a frame) with a
// corner at least minDistance from the plane through the frame's origin.
ErrorKind MeshSelectOverhangs(const Mesh_t* mesh, double angle, const CvFrame_t* frame, Ring_t** out,
                              double minDistance);
// The triangles connected to the seed across two-triangle edges with
// parallel (or opposite) normals, breadth-first.
ErrorKind MeshCoplanarRegion(Mesh_t* mesh, MeshTriangle_t* seed, Ring_t** out);
// Given marked vertices, the visible triangles on their edges whose three
// corners are all marked.
ErrorKind MeshTrianglesInsideVertexSet(const Ring_t* vertices, Ring_t** out);
// The distinct triangles on the vertex's visible edges, marked afterwards.
ErrorKind MeshVertexTriangles(const MeshVertex_t* vertex, Ring_t** out);
// Vertices with three visible edges and three triangles, two of whose
// normals lie within the angle (degrees) of each other.
ErrorKind MeshSelectFlatCornerVertices(const Mesh_t* mesh, Ring_t** out, double angle);
