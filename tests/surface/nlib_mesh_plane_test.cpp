// The planar-region mesher's plane parameters and its one-trace entry point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh/mesh.h"
#include "nurbs/Nlib.h"
#include "surface/MeshPlanarRegion.h"
#include "surface/NlibMesh.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"
#include "tests/support/mesh_area.h"
#include "tests/support/nurbs_records.h"

namespace {

class NlibMeshPlaneTest : public nurbstest::DefaultContextTest {};

// Curves in the plane over a box map onto [0, 1]^2 by the box's affine map,
// rational curves included (their evaluated points map as points do); z is
// dropped.
TEST_F(NlibMeshPlaneTest, CurveToPlaneParams) {
  NlibContext* ctx = NlibDefaultContext();
  Box_t box;
  BoxInitEmpty(&box);
  box.min[0] = 2;
  box.min[1] = 3;
  box.min[2] = 4;
  box.max[0] = 6;
  box.max[1] = 8;
  box.max[2] = 4;
  NlibSurface_t* plane = nullptr;
  ASSERT_EQ(NlibPlaneOverBox(&box, &plane, ctx), ERR_OK);
  // A rational quadratic (a quarter circle about (4, 5.5) of radius 1.5).
  const double r = 1.5, w = std::sqrt(0.5);
  const NlibPoint_t poles[3] = {{4 + r, 5.5, 4, 1}, {w * (4 + r), w * (5.5 + r), w * 4, w}, {4, 5.5 + r, 4, 1}};
  const double knots[6] = {0, 0, 0, 1, 1, 1};
  NlibCurve_t* arc = S_getcus(ctx);
  ASSERT_EQ(U_makcu2(arc, poles, 2, 2, knots, 5, ctx), NLIB_OK);
  std::vector<std::vector<double>> before;
  for (int32_t k = 0; k <= 10; ++k) {
    double p[3];
    ASSERT_EQ(N_curevn(arc, k / 10.0, 1, p), NLIB_OK);
    before.push_back({p[0], p[1], p[2]});
  }
  ASSERT_EQ(NlibCurveToPlaneParams(plane, arc), ERR_OK);
  EXPECT_EQ(arc->dimension, 2);
  for (int32_t k = 0; k <= 10; ++k) {
    double p[3];
    ASSERT_EQ(N_curevn(arc, k / 10.0, 1, p), NLIB_OK);
    EXPECT_NEAR(p[0], (before[size_t(k)][0] - 2) / 4, 1e-14);
    EXPECT_NEAR(p[1], (before[size_t(k)][1] - 3) / 5, 1e-14);
    EXPECT_EQ(p[2], 0.0);
  }
  EXPECT_EQ(NlibCurveToPlaneParams(nullptr, arc), ERR_EMPTY);
  EXPECT_EQ(NlibCurveToPlaneParams(plane, nullptr), ERR_EMPTY);
  // A plane over a box of no width divides by nothing.
  box.max[0] = box.min[0];
  NlibSurface_t* flat = nullptr;
  ASSERT_EQ(NlibPlaneOverBox(&box, &flat, ctx), ERR_OK);
  EXPECT_EQ(NlibCurveToPlaneParams(flat, arc), ERR_DEGENERATE);
  U_kilcur(arc, ctx);
  U_kilsur(plane, ctx);
  U_kilsur(flat, ctx);
}

// A square at z = 5 meshes at z = 5 with its area; a tilted triangle's mesh
// lies in its plane; a null trace is ERR_EMPTY.
TEST_F(NlibMeshPlaneTest, PlanarTrace) {
  Trace_t* square = nurbstest::TraceOf({{0, 0, 5}, {3, 0, 5}, {3, 2, 5}, {0, 2, 5}, {0, 0, 5}});
  const Vec3_t up{0, 0, 1};
  Mesh_t* mesh = nullptr;
  ASSERT_EQ(NlibMeshPlanarTrace(0.01, square, &up, &mesh), ERR_OK);
  ASSERT_NE(mesh, nullptr);
  for (int32_t i = 0; i < mesh->vertexCount; ++i) EXPECT_NEAR(MeshVertexPoint(&mesh->vertices[i]).z, 5.0, 1e-12);
  EXPECT_NEAR(meshtest::VisibleArea(mesh), 6.0, 1e-9);
  MeshFree(&mesh);
  const Vec3_t a{0, 0, 0}, b{4, 0, 4}, c{0, 3, 0};
  Trace_t* tilted = nurbstest::TraceOf({a, b, c, a});
  const Vec3_t normal{-1, 0, 1};
  ASSERT_EQ(NlibMeshPlanarTrace(0.01, tilted, &normal, &mesh), ERR_OK);
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const Vec3_t p = MeshVertexPoint(&mesh->vertices[i]);
    EXPECT_NEAR(p.z - p.x, 0.0, 1e-12);
  }
  // Mesh vertices are single precision.
  EXPECT_NEAR(meshtest::VisibleArea(mesh), 0.5 * std::sqrt(32.0) * 3.0, 1e-6);
  MeshFree(&mesh);
  Mesh_t dummy{};
  Mesh_t* none = &dummy;
  EXPECT_EQ(NlibMeshPlanarTrace(0.01, nullptr, &up, &none), ERR_EMPTY);
  EXPECT_EQ(none, nullptr);
  RingDestroy(&square);
  RingDestroy(&tilted);
}

}  // namespace
