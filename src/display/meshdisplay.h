// Drawing and visiting the elements of a mesh for display (the triangle
// sides of MeshDisplayEdges are drawn by mesh/MeshFlatAreas.h, whose search
// draws its steps through them): walkers that hand
// every visible triangle, edge or vertex to a caller's function, drawing of
// triangle sides and border edges through the display hooks, a check of the
// normals at sharp edges, and screen picking of an edge end or a vertex.
//
// Nothing here creates a drawing context; with no display hooks installed
// the drawing functions draw nothing.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"

struct Array_t;

// Normals whose dot product is below this meet at a crease.
constexpr double kMeshCreaseDot = 0.85;

using MeshEdgeVisitor = void (*)(const MeshVertex_t* end0, const MeshVertex_t* end1);
using MeshVertexVisitor = void (*)(const MeshVertex_t* vertex);
using MeshTriangleVisitor = void (*)(const MeshVertex_t* p0, const MeshVertex_t* p1, const MeshVertex_t* p2,
                                     const Vec3_t* normal);
using MeshSmoothTriangleVisitor = void (*)(const MeshVertex_t* p0, const Vec3_t* n0, const MeshVertex_t* p1,
                                           const Vec3_t* n1, const MeshVertex_t* p2, const Vec3_t* n2);

// ---- Walkers (nothing for a null mesh) ---------------------------------------------

void MeshForEachEdge(const Mesh_t* mesh, MeshEdgeVisitor visitor);
void MeshForEachFeatureEdge(const Mesh_t* mesh, MeshEdgeVisitor visitor);
void MeshForEachFeatureVertex(const Mesh_t* mesh, MeshVertexVisitor visitor);
void MeshForEachTriangle(const Mesh_t* mesh, MeshTriangleVisitor visitor);
// Each corner with its smooth normal, turned to the triangle's side.
void MeshForEachTriangleSmooth(const Mesh_t* mesh, MeshSmoothTriangleVisitor visitor);

// ---- Drawing (ERR_EMPTY for a null mesh or one without the array walked) ------------

// Every visible edge lacking a triangle, in the colour index.
ErrorKind MeshDisplayBorderEdges(int colour, const Mesh_t* mesh);
// Crease edges (two triangles whose stored normals have a dot product below
// kMeshCreaseDot, hidden edges included) through the display hooks, and
// edges lacking a triangle with OpenGL.
ErrorKind MeshDisplayCreaseEdges(const Mesh_t* mesh);
// With OpenGL: visible edges lacking a triangle, and convex visible edges
// between a triangle facing up and one facing sideways or down.
ErrorKind MeshDisplaySilhouetteEdges(const Mesh_t* mesh);
// With OpenGL, an enlarged point at every vertex hit (GridHit_t of kind
// MESH_GRID_VERTICES) of the array.
void MeshDisplayHitVertices(const Array_t* hits);
// Edges of two triangles whose normals differ by more than about 41 degrees:
// prints "Ha" when a normal is not of unit length, and draws the edge for
// each of its triangles that does not hold it in a slot.
void MeshDisplayNormalCheck(const Mesh_t* mesh);

// ---- Picking (screen positions from DisplayProjectToScreen) ---------------------------

// The end of a feature edge nearest to (x, y) on the screen; null outputs
// when the mesh has no feature edge.
void MeshPickEdgeEnd(const Mesh_t* mesh, int x, int y, MeshEdge_t** edge, MeshVertex_t** vertex);
// The feature vertex nearest to (x, y) by the larger of the two screen
// distances, below kMeshPickReach; out untouched when none qualifies.
void MeshPickVertex(const Mesh_t* mesh, int x, int y, Vec3_t* out);

constexpr int kMeshPickReach = 10000;
