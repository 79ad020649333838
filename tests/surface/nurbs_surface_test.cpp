/*
 * These tests build surface records from raw arrays, from boxes and from a mesh's box, then read
 * the results back through the library's evaluator and the record's fields. They fix the
 * conventions other code leans on: the order of the input points, which array entry belongs to u
 * or v, and the corner that a raised box lifts. Each record made is freed by its test.
 */
#include "surface/NurbsSurface.h"

#include <gtest/gtest.h>

#include <cmath>

#include "nurbs/Nlib.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/nurbs_records.h"

namespace {

class NurbsSurfaceTest : public nurbstest::DefaultContextTest {};

TEST_F(NurbsSurfaceTest, PointsRunWithUFastest) {
  const double knots[4] = {0, 0, 1, 1};
  // Point i + 2j of the input becomes rows[i][j], since u runs fastest. So rows[0][1] is point 2
  // and rows[1][0] is point 1.
  const double pts[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};  // points 0, 1, 2, 3 by x
  const double w[4] = {1, 1, 1, 1};
  // Entry 0 belongs to u and entry 1 to v, so the surface is closed in v and periodic in u.
  const int32_t closed[2] = {0, 1}, periodic[2] = {1, 0};
  NurbsSurface_t* s = nullptr;
  ASSERT_EQ(NlibSurfaceFromArrays(NlibDefaultContext(), 1, 1, 4, knots, 4, knots, 2, 2, pts, w, closed, periodic,
                                  0, &s),
            ERR_OK);
  EXPECT_EQ(s->surface->net->rows[0][0].x, 0.0);
  EXPECT_EQ(s->surface->net->rows[0][1].x, 2.0);
  EXPECT_EQ(s->surface->net->rows[1][0].x, 1.0);
  EXPECT_EQ(s->surface->net->rows[1][1].x, 3.0);
  EXPECT_EQ(s->closedV, 1);
  EXPECT_EQ(s->periodicU, 1);
  NurbsSurface_t* copy = nullptr;
  ASSERT_EQ(NlibSurfaceCopy(nullptr, s, &copy), ERR_OK);
  EXPECT_EQ(copy->closedV, 1);
  // The copy has a library surface of its own, which is why both records are freed.
  EXPECT_NE(copy->surface, s->surface);
  NlibSurfaceFree(nullptr, copy);
  NlibSurfaceFree(nullptr, s);
  EXPECT_EQ(NlibSurfaceFromArrays(NlibDefaultContext(), 1, 1, 4, knots, 4, knots, 2, 2, pts, nullptr, closed,
                                  periodic, 0, &s),
            ERR_BAD_ARG);
}

TEST_F(NurbsSurfaceTest, RectanglesOverFlatAndRaisedBoxes) {
  for (double zmax : {2.0, 5.0}) {
    Box_t box{{0, 0, 2}, {4, 3, zmax}};
    NurbsSurface_t* s = nullptr;
    ASSERT_EQ(NlibSurfaceRectangle(NlibDefaultContext(), &box, &s), ERR_OK);
    double p[3];
    ASSERT_EQ(N_surevn(s->surface, 1.0, 1.0, 1, 1, p), 0);
    EXPECT_EQ(p[0], 4.0);
    EXPECT_EQ(p[1], 3.0);
    EXPECT_EQ(p[2], zmax);
    ASSERT_EQ(N_surevn(s->surface, 0.5, 0.5, 1, 1, p), 0);
    // Only the corner at (1, 1) takes zmax, the other three stay at 2. The middle is their mean,
    // (2 + 2 + 2 + 5) / 4 = 2.75.
    EXPECT_DOUBLE_EQ(p[2], zmax == 2.0 ? 2.0 : 2.75);
    EXPECT_EQ(s->rational, 0);
    EXPECT_EQ(s->closedU, 0);
    double diag = 0;
    ASSERT_EQ(NlibSurfaceParamDiagonal(s->surface, &diag), ERR_OK);
    EXPECT_DOUBLE_EQ(diag, std::sqrt(2.0));
    int32_t cu = 0, cv = 0, ou = 0, ov = 0;
    double* knots = nullptr;
    ASSERT_EQ(NlibSurfaceKnotInfo(s->surface, 0, &cu, 0, &cv, &knots, &ou, &ov), ERR_OK);
    EXPECT_EQ(cu, 4);
    EXPECT_EQ(cv, 4);
    EXPECT_EQ(ou, 2);
    EXPECT_EQ(knots[3], 1.0);
    NlibSurfaceFree(nullptr, s);
  }
  EXPECT_EQ(NlibSurfaceKnotInfo(nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr), ERR_EMPTY);
  double d;
  EXPECT_EQ(NlibSurfaceParamDiagonal(nullptr, &d), ERR_EMPTY);
}

TEST_F(NurbsSurfaceTest, PerpendicularAxes) {
  struct Row {
    Vec3_t v, a, b;
  };
  // In both rows a, b and v form a right-handed set, so a x b gives v back.
  const Row rows[] = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
  for (const Row& r : rows) {
    Vec3_t a, b;
    ASSERT_EQ(NlibPerpendicularAxes(&r.v, &a, &b), ERR_OK);
    EXPECT_NEAR(a.x, r.a.x, 1e-15);
    EXPECT_NEAR(a.y, r.a.y, 1e-15);
    EXPECT_NEAR(a.z, r.a.z, 1e-15);
    EXPECT_NEAR(b.x, r.b.x, 1e-15);
    EXPECT_NEAR(b.y, r.b.y, 1e-15);
    EXPECT_NEAR(b.z, r.b.z, 1e-15);
  }
  // A vector this short has no usable direction and is refused, and the 9s in a must be replaced
  // by zeros.
  Vec3_t tiny{1e-15, 0, 0}, a{9, 9, 9}, b;
  EXPECT_EQ(NlibPerpendicularAxes(&tiny, &a, &b), ERR_BAD_ARG);
  EXPECT_EQ(a.x, 0.0);
}

TEST_F(NurbsSurfaceTest, RecordsWrapSurfacesAndPlanesCoverMeshBoxes) {
  NurbsSurface_t* r = nullptr;
  EXPECT_EQ(NlibSurfaceRecordNew(nullptr, &r), ERR_BAD_ARG);
  NlibSurface_t* lib = nullptr;
  ASSERT_EQ(NlibSurfaceAllocate(NlibDefaultContext(), &lib), ERR_OK);
  ASSERT_EQ(NlibSurfaceRecordNew(lib, &r), ERR_OK);
  EXPECT_EQ(r->rational, 0);
  NlibSurfaceFree(nullptr, r);
  NlibSurfaceFree(nullptr, nullptr);

  meshtest::MeshPtr mesh = meshtest::BuiltBox({1, 2, 3}, {4, 6, 3});
  NurbsSurface_t* plane = nullptr;
  ASSERT_EQ(NlibPlaneRecordOverMeshBox(mesh.get(), &plane), ERR_OK);
  double p[3];
  ASSERT_EQ(N_surevn(plane->surface, 1.0, 1.0, 1, 1, p), 0);
  EXPECT_EQ(p[0], 4.0);
  EXPECT_EQ(p[1], 6.0);
  NlibSurfaceFree(nullptr, plane);
  EXPECT_EQ(NlibPlaneRecordOverMeshBox(nullptr, &plane), ERR_BAD_ARG);
}

}  // namespace
