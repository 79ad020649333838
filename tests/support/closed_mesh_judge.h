// The judges of closed meshes: every directed edge once with its reverse, no
// degenerate triangle, the signed volume summed in double over the visible
// triangles (signed tetrahedra), and admesh's report on the binary STL the
// part-geometry writer makes of the mesh (nothing to mend).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <utility>

#include "base/UStr.h"
#include "base/error.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "surface/GeomOutput.h"
#include "tests/support/admesh_report.h"

namespace testsupport {

// A directed edge by its two corners.
using MeshEdgeKey = std::pair<std::array<double, 3>, std::array<double, 3>>;

inline std::array<double, 3> MeshCorner(const MeshVertex_t* v) { return {v->x, v->y, v->z}; }

struct ClosedMeshSolid {
  int triangles = 0;
  int unpaired = 0;   // directed edges without their reverse
  int repeated = 0;   // directed edges run twice
  int degenerate = 0;
  double volume = 0;
};

// Edge pairing and the signed volume over the mesh's visible triangles.
inline ClosedMeshSolid JudgeClosedMesh(const Mesh_t* mesh) {
  ClosedMeshSolid s;
  std::map<MeshEdgeKey, int> directed;
  for (int32_t t = 0; t < mesh->triangleCount; ++t) {
    const MeshTriangle_t* tri = &mesh->triangles[t];
    if (tri->flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* v[3] = {};
    EXPECT_EQ(MeshTriangleVertices(tri, v), ERR_OK);
    ++s.triangles;
    const std::array<double, 3> c[3] = {MeshCorner(v[0]), MeshCorner(v[1]), MeshCorner(v[2])};
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) ++s.degenerate;
    for (int k = 0; k < 3; ++k) ++directed[{c[k], c[(k + 1) % 3]}];
    const double* a = c[0].data();
    const double* b = c[1].data();
    const double* d = c[2].data();
    s.volume += (a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                 a[2] * (b[0] * d[1] - b[1] * d[0])) /
                6.0;
  }
  for (const auto& [edge, count] : directed) {
    if (count > 1) ++s.repeated;
    const auto back = directed.find({edge.second, edge.first});
    if (back == directed.end() || back->second != 1) ++s.unpaired;
  }
  return s;
}

// Writes the mesh as binary STL and reads admesh's report on it.
inline void ExpectAdmeshMendsNothing(const Mesh_t* mesh, const std::string& path) {
  if (!admeshtest::AdmeshInstalled()) return;
  Mesh_t* copy = nullptr;
  ASSERT_EQ(MeshCopy(mesh, &copy), ERR_OK);
  Geom_t* geom = nullptr;
  ASSERT_EQ(GeomCreate(0, 0, &geom), ERR_OK);
  ASSERT_EQ(GeomAddMesh(copy, geom), ERR_OK);
  const std::u16string wide = UStrFromUtf8(path.c_str());
  EXPECT_EQ(GeomWriteStlBinaryFile(wide.c_str(), geom), ERR_OK);
  GeomFree(&geom);
  const admeshtest::AdmeshReport r = admeshtest::RunAdmesh(path);
  ASSERT_TRUE(r.read);
  EXPECT_EQ(r.edgesFixed, 0);
  EXPECT_EQ(r.facetsReversed, 0);
  EXPECT_EQ(r.backwardsEdges, 0);
  EXPECT_EQ(r.degenerate, 0);
  EXPECT_EQ(r.facetsAdded, 0);
  EXPECT_EQ(r.facetsRemoved, 0);
  ::testing::Test::RecordProperty("admesh_volume", std::to_string(r.volume));
}

}  // namespace testsupport
