// Mesh offsets for milling: for a tool whose shank lies within its cutter,
// the pieces of the tool-offset surface of each mesh (mesh/Moff.h holds the
// record layout). Every triangle gets its shift to the tool tip when the
// tool touches its plane; every visible convex edge a rectangle in its XY
// frame covering the tips of the tool rolling over it (sampled at normals
// between its faces' normals, at most an angle step apart); every vertex
// next to such an edge a circle covering the tips at that vertex.
//
// R below is MToolMaxRadius(1e-6, tool). Builds write the piece flags into
// the mesh's edges and vertices and give the mesh a new change stamp;
// single-threaded.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/GeomRecord.h"
#include "mesh/Moff.h"
#include "mesh/mesh.h"
#include "tools/mtool.h"

// Builds or refills the record of one mesh (a handle holding null gets a new
// one). tolerance: the chord tolerance deciding the roll's angle step,
// acos((R - tolerance) / R); it must be a positive finite number below R
// (ERR_BAD_ARG). ERR_EMPTY for a null tool or mesh; ERR_CANCELLED when the
// user cancels (the record keeps its old stamp, the mesh gets no new one);
// a mesh without triangles fails with the array's ERR_BAD_ARG.
ErrorKind MoffBuildMesh(double tolerance, const MTool_t* tool, Mesh_t* mesh, MoffMesh_t** record);

// The tip offset of the tool touching the triangle's plane, from its first
// vertex. A downward normal is turned upward, a vertical one taken as its
// horizontal direction. ERR_EMPTY for a null tool or triangle; a hidden
// triangle leaves out untouched.
ErrorKind MoffTriangleTipOffset(const MTool_t* tool, const MeshTriangle_t* triangle, Vec3_t* out);
// Fills along min, along max, across min, across max of an edge's piece
// (margins included, not the build's 1e-7); 4 when a piece was made, else 0.
// May set MESH_F_FLAT_SIDED_EDGE on the edge.
int32_t MoffEdgePiece(double angleStep, const MTool_t* tool, MeshEdge_t* edge, float piece[4]);
// The circle of a vertex (centre x, y and radius); 1 when one was made.
int32_t MoffVertexCircle(const MTool_t* tool, const MeshVertex_t* vertex, double centre[2], double* radius);
// Four tool-tip points around a visible convex edge, the lower end moved
// outward by the tool's reach along the slope; 4, or 0 without a quad.
int32_t MoffEdgeQuad(const MTool_t* tool, const MeshEdge_t* edge, Vec3_t corners[4]);
// Memory of all offset records of a part, to the diagnostic log.
void MoffStatistics(const Geom_t* part);
