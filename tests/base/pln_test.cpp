/*
 * Checks the plane functions against small geometry worked out by hand: building a plane,
 * classifying points, crossing it with lines, planes, arcs and circles, and projecting onto it.
 * Outputs are reused from call to call, and some are preset to values no result could have, which
 * shows whether a call wrote them.
 */
#include "base/pln.h"

#include <cmath>

#include <gtest/gtest.h>

#include <cfloat>

#include "tests/support/geom_test_util.h"

namespace {

TEST(Pln, Construction) {
  const Vec3_t a{0, 0, 1}, b{1, 0, 1}, c{0, 1, 1};
  Plane_t p{};
  ASSERT_EQ(PlnFromPoints(&a, &b, &c, &p), ERR_OK);
  ExpectPoint(p.normal, 0, 0, 1);
  // The two builders are expected to give d opposite signs. From three points at z = 1 it is the
  // dot product of normal and point, 1; from a point and normal it is -(2 * 1) = -2, with the
  // normal kept at length 2.
  EXPECT_NEAR(p.d, 1.0, 1e-15);
  const double n2[3] = {0, 0, 2};
  PlnFromPointNormal(&a, n2, &p);
  ExpectPoint(p.normal, 0, 0, 2);
  EXPECT_EQ(p.d, -2.0);
  const Vec3_t d{2, 0, 1};
  EXPECT_EQ(PlnFromPoints(&a, &b, &d, &p), ERR_DEGENERATE);
  EXPECT_EQ(PlnFromPoints(&a, &a, &c, &p), ERR_DEGENERATE);
}

TEST(Pln, PointSide) {
  const Vec3_t P{0, 0, 0}, zero{0, 0, 0}, tiny{0, 0, 1e-20}, n{0, 0, 1};
  const Vec3_t above{3, 3, 1}, below{3, 3, -1}, on{7, -2, 0};
  EXPECT_EQ(PlnPointSide(&below, &P, &zero), 1);
  // The point is one unit above P, but a normal of length 1e-20 shrinks the offset so far that it
  // counts as on the plane.
  EXPECT_EQ(PlnPointSide(&above, &P, &tiny), 0);
  EXPECT_EQ(PlnPointSide(&above, &P, &n), 1);
  EXPECT_EQ(PlnPointSide(&below, &P, &n), -1);
  EXPECT_EQ(PlnPointSide(&on, &P, &n), 0);
}

TEST(Pln, LineAndPlaneCrossings) {
  const Vec3_t a{0, 0, -1}, b{0, 0, 1}, P{0, 0, 0}, n{0, 0, 1};
  Vec3_t x{9, 9, 9};
  double t = -7;
  int32_t found = -1;
  PlnIntersectLine(&a, &b, &P, &n, &x, &t, &found);
  EXPECT_EQ(found, 1);
  ExpectPoint(x, 0, 0, 0);
  // The parameter is a fraction of the way from a to b: z = -1 + 2t is 0 at t = 0.5.
  EXPECT_EQ(t, 0.5);
  const Vec3_t c{0, 0, 5}, d{1, 0, 5};
  x = {9, 9, 9};
  PlnIntersectLine(&c, &d, &P, &n, &x, &t, &found);
  EXPECT_EQ(found, 0);
  ExpectPoint(x, 9, 9, 9, 0);

  const Vec3_t PA{0, 0, 1}, nA{0, 0, 1}, PB{2, 0, 0}, nB{1, 0, 0};
  Vec3_t point, dir;
  PlnIntersectPlanes(&PA, &nA, &PB, &nB, &point, &dir, &found);
  EXPECT_EQ(found, 1);
  ExpectPoint(point, 2, 0, 1);
  ExpectPoint(dir, 0, 1, 0);
  const Vec3_t PC{0, 0, 4};
  PlnIntersectPlanes(&PA, &nA, &PC, &nA, &point, &dir, &found);
  EXPECT_EQ(found, 0);
}

TEST(Pln, ProjectPoint) {
  const Vec3_t P{0, 0, 0}, n{0, 0, 1}, q{1, 2, 5}, r{1, 2, -3};
  double dist = 0;
  Vec3_t foot;
  PlnProjectPoint(&P, &n, &q, &dist, &foot);
  EXPECT_EQ(dist, 5.0);
  ExpectPoint(foot, 1, 2, 0);
  PlnProjectPoint(&P, &n, &r, &dist, &foot);
  EXPECT_EQ(dist, 3.0);
  PlnProjectPoint(&P, &n, &P, &dist, &foot);
  EXPECT_EQ(dist, 0.0);
}

TEST(Pln, VerticalPlaneAgainstThreePointArc) {
  // Upper half circle of radius 1 at the origin, at height 2.
  const Vec3_t p0{1, 0, 2}, p1{0, 1, 2}, p2{-1, 0, 2};
  const Vec3_t P{0.5, -3, 0}, n{1, 0, 0};  // plane x = 0.5
  Vec3_t x1, x2;
  double f1 = -1, f2 = -1;
  int32_t count = -1;
  ASSERT_EQ(PlnXArc3Pt(&p0, &p1, &p2, &P, &n, &x1, &f1, &x2, &f2, &count), ERR_OK);
  ASSERT_EQ(count, 1);  // far from P along the trace, and only the upper crossing is on the arc
  ExpectPoint(x1, 0.5, std::sqrt(0.75), 2);
  // The arc sweeps 180 degrees from p0, and x = 0.5 is met at 60 degrees, a third of the way.
  EXPECT_NEAR(f1, 1.0 / 3.0, 1e-12);
  ASSERT_EQ(PlnXCircle3Pt(&p0, &p1, &p2, &P, &n, &x1, &f1, &x2, &f2, &count), ERR_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(x1.z, 2.0);
  EXPECT_EQ(x2.z, 2.0);
  const Vec3_t up{0, 0, 1};
  count = -1;
  ASSERT_EQ(PlnXArc3Pt(&p0, &p1, &p2, &P, &up, &x1, &f1, &x2, &f2, &count), ERR_OK);
  EXPECT_EQ(count, 0);
}

}  // namespace
