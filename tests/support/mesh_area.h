// The area of a mesh for the mesh and surface tests, summed from the corners
// of its visible triangles, independent of the kernel's own measures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "base/geomath.h"
#include "mesh/mesh.h"

namespace meshtest {

inline double VisibleArea(const Mesh_t* m) {
  double sum = 0;
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    if (m->triangles[i].flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* v[3];
    EXPECT_EQ(MeshTriangleVertices(&m->triangles[i], v), ERR_OK);
    const Vec3_t a = MeshVertexPoint(v[0]), b = MeshVertexPoint(v[1]), c = MeshVertexPoint(v[2]);
    sum += geo::Len(geo::Cross(geo::Sub(b, a), geo::Sub(c, a))) / 2;
  }
  return sum;
}

}  // namespace meshtest
