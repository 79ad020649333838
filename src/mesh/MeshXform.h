// In-place transforms of a mesh: translation, mirroring, rotation about an
// axis, uniform and per-axis scaling, moving into and out of a frame, a
// general 4x4 matrix, and normal upkeep. Every transform that moves vertices
// draws a new change stamp, so grids and caches built on the mesh see the
// change. Transforms touch every vertex, hidden ones included; a null mesh
// is ignored.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"

// Mirror kinds: the coordinate negated about the point.
enum : int32_t {
  MESH_MIRROR_Z = 0,
  MESH_MIRROR_Y = 1,
  MESH_MIRROR_X = 2,
};

void MeshTranslate(Mesh_t* mesh, const Vec3_t* vector);
ErrorKind MeshMoveToOrigin(Mesh_t* mesh);
void MeshMirror(Mesh_t* mesh, int32_t kind, const Vec3_t* point);
// Counter-clockwise seen from the tip of the (unit) axis through the point.
void MeshRotate(Mesh_t* mesh, const Vec3_t* point, const Vec3_t* axis, double angle);
// About the world origin, coordinates rounded to single precision.
void MeshScale(Mesh_t* mesh, double factor);
void MeshScaleXYZ(Mesh_t* mesh, double fx, double fy, double fz);
// toWorld nonzero: frame coordinates to world; 0: world to frame.
void MeshTransformFrame(int32_t toWorld, const CvFrame_t* frame, Mesh_t* mesh);
// The row layout of Mat4TransformPoint.
void MeshTransformMat4(const double matrix[16], Mesh_t* mesh);
ErrorKind MeshNormalizeNormals(Mesh_t* mesh);
// Every triangle, hidden ones included, gets the normal.
ErrorKind MeshSetAllNormals(const Vec3_t* normal, Mesh_t* mesh);
