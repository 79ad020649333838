// Mesh offset pieces: the record layout the tool positioning fills for each
// mesh (the triangle shifted to the tool tip, a rectangle around each convex
// edge in the edge's XY frame, a circle around each vertex next to such an
// edge) and that the cell grid files and the strip slicer cuts. The mesh
// module owns the layout, its corners and its release; the pieces are built
// by the positioning module (MoffForMill), which knows the tool.
//
// A record hangs in Mesh_t.offsetData; its pieces point into the mesh, which
// must outlive it unchanged. Every piece carries a flags word for the marks
// of the grid walks (bit 0x1: collected).
#pragma once

#include <cstdint>

#include "base/darray.h"
#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"

struct MoffTriangle_t {
  MeshTriangle_t* triangle;
  Vec3_t offset;  // tool tip minus the triangle's first vertex; zero for hidden triangles
  int32_t flags;
  float boxXY[4];  // x min, y min, x max, y max of the shifted corners; valid with MOFF_F_BOXED
};

// Four floats in the edge's XY frame: origin at the first vertex (at its
// height), d the XY direction to the second vertex, n = Z x d the left
// perpendicular.
struct MoffEdge_t {
  MeshEdge_t* edge;
  float alongMin, alongMax, acrossMin, acrossMax;
  int32_t flags;
  float boxXY[4];  // x min, y min, x max, y max of the four corners; valid with MOFF_F_BOXED
};

struct MoffVertex_t {
  MeshVertex_t* vertex;
  float centreX, centreY, radius;
  int32_t flags;
};

struct MoffMesh_t {
  DArray_t* triangles;  // MoffTriangle_t, one per triangle in triangle order
  DArray_t* edges;      // MoffEdge_t, per edge with a piece, in edge order
  DArray_t* vertices;   // MoffVertex_t, per vertex with a circle, in vertex order
  int32_t stamp;        // MopNextId at the end of every build
};

// Edge bit set by the offset build when the piece of an edge between two
// visible faces was built as for a single face; never cleared by a build.
constexpr int32_t MESH_F_FLAT_SIDED_EDGE = 0x40;

// Mark of a piece collected by a grid walk.
constexpr int32_t MOFF_F_COLLECTED = 0x1;
// Mark of a triangle or edge piece a grid walk tested and left out, so that
// the walk tests it once however many of its cells hold it; the walk clears
// it before it returns.
constexpr int32_t MOFF_F_PASSED_OVER = 0x4;
// The piece's boxXY holds its XY bounds (rounded outward to float), so that a
// walk can pass over a piece without reaching into the mesh for its corners.
constexpr int32_t MOFF_F_BOXED = 0x2;

// Frees the three arrays and the record, clears the handle; null is ignored.
void MoffMeshFree(MoffMesh_t** handle);
// The four corners of an edge piece: along-min/across-min, along-min/across-max,
// along-max/across-min, along-max/across-max, at the height of the edge's
// first vertex. Nothing for a piece without edge or a vertical edge.
void MoffEdgeCorners(const MoffEdge_t* piece, Vec3_t corners[4]);
// Store the piece's XY bounds in boxXY and set MOFF_F_BOXED; a piece whose
// corners cannot be had (no triangle, a vertical edge) is left unboxed.
void MoffTriangleSetBox(MoffTriangle_t* piece);
void MoffEdgeSetBox(MoffEdge_t* piece);
// The triangle's vertices in winding order and the same plus the offset;
// ERR_EMPTY (nothing written) when they cannot be taken.
ErrorKind MoffTriangleCorners(const MoffTriangle_t* piece, Vec3_t vertices[3], Vec3_t shifted[3]);
// The XY frame of an edge: unit direction d and XY length; 0 for an edge
// shorter than 1e-14 in XY.
int32_t MoffEdgeFrame(const MeshEdge_t* edge, double* dx, double* dy, double* length);
