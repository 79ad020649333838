/*
 * Builds cylinders, cones, tori, spheres, bilinear patches, tabulated cylinders and surfaces of
 * revolution, and evaluates them where the position is known. The first four builders take a
 * context and hand back a new record through their last argument, which is freed with the same
 * context. The other three fill a record that the test allocates, which is freed with a null
 * context. Their input curves are described by the judge's Curve, made into kernel curves, wrapped
 * in records and freed by the test after the surfaces.
 */
#include "surface/NurbsPrimitive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsEval.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_records.h"

namespace {

using namespace nurbs_judge;

class NurbsPrimitiveTest : public nurbstest::DefaultContextTest {};

Vec3_t Eval(const NurbsSurface_t* s, double u, double v) {
  Vec3_t p{0, 0, 0};
  EXPECT_EQ(NlibSurfaceEvaluate(s, u, v, &p), ERR_OK);
  return p;
}

// A cone of half angle 0 is the cylinder, pole for pole; a positive half
// angle narrows it towards the top.
TEST_F(NurbsPrimitiveTest, ConesAndCylinders) {
  NlibContext* ctx = NlibDefaultContext();
  // The axis has length 2, yet the cone's top is expected 10 above o and not 20, so the axis gives
  // the direction and must not scale the height.
  Vec3_t o{1, 2, 3}, axis{0, 0, 2}, x{1, 0, 0};
  NurbsSurface_t *cyl = nullptr, *cone0 = nullptr, *cone = nullptr;
  ASSERT_EQ(NlibSurfaceCylinder(ctx, &o, &axis, &x, 5.0, 10.0, &cyl), ERR_OK);
  ASSERT_EQ(NlibSurfaceCone(ctx, &o, &axis, &x, 5.0, 10.0, 0.0, &cone0), ERR_OK);
  ASSERT_EQ(NlibSurfaceCone(ctx, &o, &axis, &x, 5.0, 10.0, std::atan(0.25), &cone), ERR_OK);
  const NlibNet_t* a = cyl->surface->net;
  const NlibNet_t* b = cone0->surface->net;
  // lastU and lastV are highest indices and not counts, hence the <= in the loops. A mismatch here
  // must stop the test before the rows of b are indexed.
  ASSERT_EQ(a->lastU, b->lastU);
  for (int32_t i = 0; i <= a->lastU; ++i) {
    for (int32_t j = 0; j <= a->lastV; ++j) {
      // The comparison is exact, so a half angle of 0 may not bring in even a rounding difference.
      EXPECT_EQ(a->rows[i][j].x, b->rows[i][j].x);
      EXPECT_EQ(a->rows[i][j].z, b->rows[i][j].z);
    }
  }
  EXPECT_EQ(cyl->rational, 1);
  EXPECT_EQ(cyl->closedU, 1);
  EXPECT_EQ(cyl->closedV, 0);
  Vec3_t top = Eval(cone, 0.0, 1.0), base = Eval(cone, 0.0, 0.0);
  // The radius shrinks by height times tan(half angle): 10 * 0.25 = 2.5, which leaves 2.5 of the 5
  // at the top. u = 0 lies in the direction of x, so the radius can be read from the x coordinate.
  EXPECT_NEAR(top.x - o.x, 5.0 - 2.5, 1e-12);
  EXPECT_NEAR(top.z - o.z, 10.0, 1e-12);
  EXPECT_NEAR(base.x - o.x, 5.0, 1e-12);
  for (NurbsSurface_t* s : {cyl, cone0, cone}) NlibSurfaceFree(ctx, s);
}

// The torus's spine starts along the first perpendicular axis: (0, 0, 1) for
// the axis (1, 0, 0), (0, 1, 0) for (0, 0, 1).
TEST_F(NurbsPrimitiveTest, TorusAxes) {
  NlibContext* ctx = NlibDefaultContext();
  Vec3_t c{0, 0, 0};
  struct Case {
    Vec3_t axis, spine;
  } cases[] = {{{1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}}};
  for (const Case& k : cases) {
    NurbsSurface_t* t = nullptr;
    ASSERT_EQ(NlibSurfaceTorus(ctx, &c, &k.axis, 10.0, 2.0, &t), ERR_OK);
    Vec3_t p = Eval(t, 0.0, 0.0);  // the outermost point of the spine direction
    // The distance from the centre is major plus minor radius, 10 + 2 = 12; for the axis (1, 0, 0)
    // the point is (0, 0, 12).
    EXPECT_NEAR(p.x, 12 * k.spine.x, 1e-12);
    EXPECT_NEAR(p.y, 12 * k.spine.y, 1e-12);
    EXPECT_NEAR(p.z, 12 * k.spine.z, 1e-12);
    EXPECT_EQ(t->closedU, 1);
    EXPECT_EQ(t->closedV, 1);
    NlibSurfaceFree(ctx, t);
  }
  // A minor radius above the major one is built (a self-touching torus).
  NurbsSurface_t* fat = nullptr;
  Vec3_t z{0, 0, 1};
  EXPECT_EQ(NlibSurfaceTorus(ctx, &c, &z, 2.0, 3.0, &fat), ERR_OK);
  NlibSurfaceFree(ctx, fat);
}

// A sphere record keeps its flags 0; its points lie on the sphere.
TEST_F(NurbsPrimitiveTest, Sphere) {
  NlibContext* ctx = NlibDefaultContext();
  Vec3_t c{1, -2, 3};
  NurbsSurface_t* s = nullptr;
  ASSERT_EQ(NlibSurfaceSphere(ctx, &c, 7.0, &s), ERR_OK);
  EXPECT_EQ(s->rational, 0);
  EXPECT_EQ(s->closedU, 0);
  EXPECT_EQ(s->closedV, 0);
  for (double u : {0.0, 0.3, 0.8}) {
    for (double v : {0.0, 0.2, 0.5, 1.0}) {
      Vec3_t p = Eval(s, u, v);
      EXPECT_NEAR(std::hypot(p.x - 1, p.y + 2, p.z - 3), 7.0, 1e-12);
    }
  }
  NlibSurfaceFree(ctx, s);
}

// Bad input answers -2, -13 or -53 and builds nothing.
TEST_F(NurbsPrimitiveTest, BadInput) {
  NlibContext* ctx = NlibDefaultContext();
  Vec3_t o{0, 0, 0}, z{0, 0, 1}, x{1, 0, 0}, zero{0, 0, 0};
  // s starts as a non-null pointer that is no surface, so the null check after the first call
  // shows that the builder itself clears its output on refusal. It must not be read or freed
  // before that.
  NurbsSurface_t* s = reinterpret_cast<NurbsSurface_t*>(&o);
  EXPECT_EQ(NlibSurfaceCylinder(nullptr, &o, &z, &x, 1, 1, &s), ERR_BAD_ARG);
  EXPECT_EQ(s, nullptr);
  // NaN compares false with every number, so a guard written as r <= 0 would let it pass; the
  // builders have to turn it away like 0 and -1.
  for (double r : {0.0, -1.0, double(NAN)}) {
    EXPECT_EQ(NlibSurfaceCylinder(ctx, &o, &z, &x, r, 1, &s), ERR_NURBS);
    EXPECT_EQ(NlibSurfaceCylinder(ctx, &o, &z, &x, 1, r, &s), ERR_NURBS);
    EXPECT_EQ(NlibSurfaceSphere(ctx, &o, r, &s), ERR_NURBS);
    EXPECT_EQ(NlibSurfaceTorus(ctx, &o, &z, 5, r, &s), ERR_NURBS);
    EXPECT_EQ(NlibSurfaceTorus(ctx, &o, &z, r, 1, &s), ERR_NURBS);
    EXPECT_EQ(s, nullptr);
  }
  // Radius and height are valid here, so the refusal has to come from the angle.
  EXPECT_EQ(NlibSurfaceCone(ctx, &o, &z, &x, 1, 1, NAN, &s), ERR_NURBS);
  EXPECT_EQ(NlibSurfaceCylinder(ctx, &o, &z, &z, 1, 1, &s), ERR_NURBS);  // axis along x direction
  EXPECT_EQ(NlibSurfaceTorus(ctx, &o, &zero, 5, 1, &s), ERR_BAD_ARG);
  // The square of 1e-300 underflows to 0 in double, so a length formed from squares is 0. The
  // vector is not zero, yet it must get the same answer as the zero axis.
  Vec3_t tiny{1e-300, 0, 0};
  EXPECT_EQ(NlibSurfaceTorus(ctx, &o, &tiny, 5, 1, &s), ERR_BAD_ARG);
  EXPECT_EQ(s, nullptr);
}

// Holder constructors: the bilinear patch's corners, the tabulated cylinder
// from a line, the revolved quarter circle (a hemisphere); NlibSurfaceFree
// without a context releases them.
TEST_F(NurbsPrimitiveTest, HolderConstructors) {
  Vec3_t p1{0, 0, 0}, p2{2, 0, 0}, p3{2, 3, 1}, p4{0, 3, 0};
  auto* bl = new NurbsSurface_t{};
  ASSERT_EQ(NlibSurfaceBilinear(&p1, &p2, &p3, &p4, bl), ERR_OK);
  // The corners go round the patch: (1, 1) is the third argument and (0, 1) the fourth. p3 is the
  // one corner with z = 1, so z alone identifies it.
  Vec3_t q = Eval(bl, 1.0, 1.0);
  EXPECT_EQ(q.z, 1.0);
  q = Eval(bl, 0.0, 1.0);
  EXPECT_EQ(q.y, 3.0);
  EXPECT_EQ(q.x, 0.0);
  NlibSurfaceFree(nullptr, bl);

  Curve line;
  line.p = 1;
  line.knots = {0, 0, 1, 1};
  line.poles = {{0, 0, 0, 1}, {4, 0, 0, 1}};
  NurbsCurve_t* lc = nullptr;
  ASSERT_EQ(NlibCurveWrap(MakeCurve(line, NlibDefaultContext()), NlibDefaultContext(), &lc), ERR_OK);
  auto* tab = new NurbsSurface_t{};
  Vec3_t end{0, 0, 5};
  ASSERT_EQ(NlibSurfaceTabulated(lc, &end, tab), ERR_OK);
  // At (1, 1) the line's end (4, 0, 0) has been carried along by (0, 0, 5), which gives (4, 0, 5).
  // The line starts at the origin, so here the vector is also the place where its start arrives.
  q = Eval(tab, 1.0, 1.0);
  EXPECT_EQ(q.x, 4.0);
  EXPECT_EQ(q.z, 5.0);
  NlibSurfaceFree(nullptr, tab);
  EXPECT_EQ(NlibSurfaceTabulated(nullptr, &end, tab), ERR_BAD_ARG);

  double c[3] = {0, 0, 0}, ax[3] = {0, 0, 1}, ay[3] = {1, 0, 0};
  Curve quarter = ArcCurve(c, ax, ay, 3.0, 0.0, 1.5707963267948966);  // from +z down to +x
  NurbsCurve_t* qc = nullptr;
  ASSERT_EQ(NlibCurveWrap(MakeCurve(quarter, NlibDefaultContext()), NlibDefaultContext(), &qc), ERR_OK);
  auto* rev = new NurbsSurface_t{};
  Vec3_t a0{0, 0, 0}, a1{0, 0, 1};
  // The two points give the z axis and the sweep is a full turn, which is why closedV is expected
  // to be 1. u follows the quarter circle and v goes round the axis.
  ASSERT_EQ(NlibSurfaceRevolved(qc, 0.0, 6.283185307179586, &a0, &a1, rev), ERR_OK);
  EXPECT_EQ(rev->closedV, 1);
  for (double u : {0.0, 0.3, 1.0}) {
    for (double v : {0.0, 0.4, 0.9}) {
      Vec3_t p = Eval(rev, u, v);
      EXPECT_NEAR(std::hypot(p.x, p.y, p.z), 3.0, 1e-12);
      // At u = 1 the quarter circle ends in the plane z = 0, where rounding can leave a tiny
      // negative z.
      EXPECT_GE(p.z, -1e-12);
    }
  }
  NlibSurfaceFree(nullptr, rev);
  // The surfaces were built from these curves but did not take them over, so the curves need their
  // own release.
  NlibCurveFree(lc);
  NlibCurveFree(qc);
}

}  // namespace
