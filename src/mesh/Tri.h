// Geometric predicates on mesh triangles: a ray against one triangle and the
// nearest hit over a set of triangles.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"

struct Ring_t;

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
