// Consistent winding of a mesh: a breadth-first walk over edge-adjacent
// triangles orients each new triangle against an already oriented neighbour,
// one connected piece at a time; a closed piece is turned outward (its top
// triangle faces +z), an open piece keeps the winding of its first triangle.
//
// During the walk MESH_F_MARK on a triangle means "oriented"; the marks stay
// set afterwards. The walk rewrites edge directions and the order of the
// triangles' edge slots: afterwards MeshTriangleVertices of every reached
// triangle gives the oriented winding and the stored normal is its normal.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"

ErrorKind MeshOrientConsistent(Mesh_t* mesh);
// Orients one triangle against its marked neighbours and marks it. A
// triangle without a marked neighbour keeps its winding.
void MeshOrientTriangle(MeshTriangle_t* triangle);
// Breadth-first from an oriented seed; -1 when the queue cannot be made.
ErrorKind MeshOrientSpread(MeshTriangle_t* seed);
// The top triangle of the visible unmarked ones, turned to face +z; -1 when
// none qualifies (out null).
ErrorKind MeshOrientTopSeed(Mesh_t* mesh, MeshTriangle_t** out);
// The first visible unmarked triangle: 1, or 0 when none (out null).
int32_t MeshOrientNextSeed(Mesh_t* mesh, MeshTriangle_t** out);
// 1 when the winding normal does not point against the direction; 0 for a
// zero direction or a hidden or broken triangle.
int32_t MeshTriangleFacing(const MeshTriangle_t* triangle, const Vec3_t* direction);
// Reverses a triangle: normal negated, its edges' ends swapped, slots e1 and
// e2 exchanged.
ErrorKind MeshTriangleFlip(MeshTriangle_t* triangle);
// Edges whose two triangles run through them in the same direction.
int32_t MeshCountFlippedEdges(const Mesh_t* mesh);
// Replaces the mesh by one with every triangle reversed, named "name".
ErrorKind MeshReverseAll(Mesh_t** handle);
