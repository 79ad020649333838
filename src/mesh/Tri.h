// Geometric predicates on single mesh triangles. For now the ray test that
// the foundation's ray module shares with the mesh code.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "mesh/mesh.h"

// Ray origin + t*dir against the triangle's corners in winding order
// (Moeller-Trumbore). Both faces are hit; the direction need not be a unit
// vector. Answers 1 and writes *t (> 1e-14) on a hit, else 0 with *t as it
// was. A triangle whose corners cannot be taken is not hit.
int32_t TriRayHit(const Vec3_t* origin, const Vec3_t* dir, const MeshTriangle_t* tri, double* t);
