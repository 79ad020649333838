/*
 * Checks projections onto segments and lines, turn and side tests, closest points and fractions
 * along an arc, on inputs small enough to work out by hand. Tests share no state, but inside a
 * test the output variables are reused from call to call. Start values such as 9, 42 or -1 lie
 * outside the expected results, so they show whether a call wrote its output.
 */
#include "base/cv.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/tol.h"
#include "tests/support/geom_test_util.h"

namespace {

TEST(CvProject, SegmentsAndLinesWorkedExamples) {
  const Vec3_t q{2, 1, 7}, a{0, 0, 5}, b{1, 0, 9};
  Vec3_t foot;
  double t = 0, d = 0;
  // q lies at t = 2 on the line through a and b; the segment form stops at t = 1. The distance is
  // sqrt(1 + 1), so the z values 7 and 9 play no part in it.
  ASSERT_EQ(CvProjectOnSegment2D(&q, &a, &b, &foot, &t, &d), ERR_OK);
  ExpectPoint(foot, 1, 0, 9);
  EXPECT_EQ(t, 1.0);
  EXPECT_NEAR(d, std::sqrt(2.0), 1e-15);
  ASSERT_EQ(CvProjectOnLine2D(&q, &a, &b, &foot, &t, &d), ERR_OK);
  EXPECT_EQ(t, 2.0);
  ExpectPoint(foot, 2, 0, 5);  // z of the start point
  EXPECT_EQ(d, 1.0);

  // 3D: the line keeps its z slope.
  ASSERT_EQ(CvProjectOnLine3D(&q, &a, &b, &foot, &t, nullptr), ERR_OK);
  // The z slope enters the dot product: t = (2*1 + 2*4) / 17 = 10/17, which puts foot.z near 7.35.
  EXPECT_NEAR(foot.z, 5 + 4 * t, 1e-12);
  const Vec3_t far{5, 0, 9};
  // Unclamped, t would be (5*1 + 4*4) / 17 = 21/17, so the foot stops at b.
  ASSERT_EQ(CvProjectOnSegment3D(&far, &a, &b, &foot, &t, &d), ERR_OK);
  EXPECT_EQ(t, 1.0);
  ExpectPoint(foot, 1, 0, 9);

  const Vec3_t behind{-3, 2, 0};
  ASSERT_EQ(CvProjectOnSegment2D(&behind, &a, &b, &foot, &t, &d), ERR_OK);
  EXPECT_EQ(t, 0.0);
  ExpectPoint(foot, 0, 0, 5);

  // A segment whose points coincide.
  const Vec3_t p{1, 1, 0}, p2{1, 1, 4};
  // p and p2 differ only in z, which in 2D is a segment without length: it succeeds with the first
  // point and t = 0.
  ASSERT_EQ(CvProjectOnSegment2D(&q, &p, &p2, &foot, &t, &d), ERR_OK);
  EXPECT_EQ(t, 0.0);
  ExpectPoint(foot, 1, 1, 0);
  ASSERT_EQ(CvProjectOnLine2D(&q, &p, &p2, &foot, &t, &d), ERR_OK);
  EXPECT_EQ(t, 0.0);
  ExpectPoint(foot, 1, 1, 2);  // midpoint
  // In 3D p and p2 are 4 apart, so the same point has to be passed twice to get a line without
  // length.
  ASSERT_EQ(CvProjectOnLine3D(&q, &p, &p, &foot, &t, &d), ERR_OK);
  EXPECT_EQ(t, 0.0);
  ExpectPoint(foot, 1, 1, 0);
}

TEST(CvSides, OrientationSideCollinear) {
  const Vec3_t o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, tiny{5e-8, 0, 0}, down{1, -1, 0};
  const struct {
    Vec3_t p0, p1, p2;
    int32_t expected;
  } orient[] = {{o, x, y, 1}, {o, tiny, y, 0}, {o, y, x, -1}, {o, x, {2, 0, 0}, 0}};
  for (const auto& c : orient) {
    int32_t out = 9;
    EXPECT_EQ(CvOrientation2D(&c.p0, &c.p1, &c.p2, &out), ERR_OK);
    EXPECT_EQ(out, c.expected);
  }
  int32_t side = 9;
  CvSideOfLine2D(1e-9, &o, &x, &y, &side);
  EXPECT_EQ(side, 1);
  CvSideOfLine2D(1e-9, &o, &x, &down, &side);
  EXPECT_EQ(side, -1);
  const Vec3_t ahead{3, 1e-12, 0};
  CvSideOfLine2D(1e-9, &o, &x, &ahead, &side);
  EXPECT_EQ(side, 0);
  // A line without length has no sides: the result is 0 even though y is a full unit away.
  CvSideOfLine2D(1e-9, &o, &o, &y, &side);
  EXPECT_EQ(side, 0);

  int32_t col = 9;
  const Vec3_t slight{2, 1e-7, 0};
  // The second leg is (1, 1e-7), a turn of about 1e-7.
  ASSERT_EQ(CvPointsCollinear(&o, &x, &slight, &col), ERR_OK);
  EXPECT_EQ(col, 1);  // within slot 3 (5e-7)
  ASSERT_EQ(CvPointsCollinear(&o, &x, &y, &col), ERR_OK);
  EXPECT_EQ(col, 0);
  // col was 0 after the call before, so the 1 below shows that the flag is written even when the
  // call fails.
  EXPECT_EQ(CvPointsCollinear(&o, &o, &y, &col), ERR_DEGENERATE);
  EXPECT_EQ(col, 1);

  Box_t box;
  const Vec3_t p{3, -1, 2}, q{1, 4, -2};
  CvBoxOfPoints(&p, &q, &box);
  EXPECT_EQ(box.min[0], 1.0);
  EXPECT_EQ(box.max[1], 4.0);
  EXPECT_EQ(box.min[2], -2.0);
}

TEST(CvClosest, SegmentEndsAndLines) {
  // Crossing segments: only end points are tried.
  const Vec3_t a0{-1, 0, 0}, a1{1, 0, 0}, b0{0, -1, 0}, b1{0, 2, 0};
  double d = 0, tA = 0, tB = 0;
  Vec3_t pA, pB;
  // The segments cross at the origin, yet d is 1: a0, a1 and b0 are each 1 away from the other
  // segment, and b1 is 2 away.
  CvSegmentsClosestEnds2D(&a0, &a1, &b0, &b1, &d, &tA, &pA, &tB, &pB);
  EXPECT_EQ(d, 1.0);
  // All three unit distances tie; the first candidate (a0 onto B) stays.
  ExpectPoint(pA, -1, 0, 0);
  EXPECT_EQ(tA, 0.0);
  ExpectPoint(pB, 0, 0, 0);
  // B runs from y = -1 to y = 2, so the origin is a third of the way along it.
  EXPECT_NEAR(tB, 1.0 / 3.0, 1e-15);
  const Vec3_t c0{3, 0.5, 0}, c1{3, 2, 0};
  CvSegmentsClosestEnds2D(&a0, &a1, &c0, &c1, &d, &tA, &pA, &tB, &pB);
  EXPECT_NEAR(d, std::sqrt(4.25), 1e-15);  // b0 onto A's end
  ExpectPoint(pB, 3, 0.5, 0);
  ExpectPoint(pA, 1, 0, 0);
  EXPECT_EQ(tA, 1.0);

  const Vec3_t o{0, 0, 0}, x{1, 0, 0};
  // State 1 covers both lines that meet and parallel lines. The third pair is parallel with a gap
  // of 1, but the distance expected is sqrt(5*5 + 1*1), between the two start points.
  const struct {
    Vec3_t b0, b1;
    int32_t state;
    Vec3_t pA, pB;
    double tA, tB, dist;
  } cases[] = {
      {{0, 0, 1}, {0, 1, 1}, 2, {0, 0, 0}, {0, 0, 1}, 0, 0, 1},
      {{0.5, -1, 0}, {0.5, 1, 0}, 1, {0.5, 0, 0}, {0.5, 0, 0}, 0.5, 0.5, 0},
      {{5, 1, 0}, {6, 1, 0}, 1, {0, 0, 0}, {5, 1, 0}, 0, 0, std::sqrt(26.0)},
  };
  for (const auto& c : cases) {
    int32_t state = -1;
    CvLineLineClosest3D(&o, &x, &c.b0, &c.b1, &d, &tA, &pA, &tB, &pB, &state);
    EXPECT_EQ(state, c.state);
    ExpectPoint(pA, c.pA.x, c.pA.y, c.pA.z);
    ExpectPoint(pB, c.pB.x, c.pB.y, c.pB.z);
    EXPECT_NEAR(tA, c.tA, 1e-12);
    EXPECT_NEAR(tB, c.tB, 1e-12);
    EXPECT_NEAR(d, c.dist, 1e-12);
  }
  int32_t state = -1;
  // Without a direction on either line the state is 0 and d keeps this value.
  d = 42;
  CvLineLineClosest3D(&o, &o, &x, &x, &d, &tA, &pA, &tB, &pB, &state);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(d, 42.0);

  const Vec3_t A[2] = {{0, 0, 0}, {1, 0, 0}}, B[2] = {{2, -1, 3}, {2, 1, 3}};
  // The lines are unbounded: the nearest point on A is at x = 2, past A[1] at x = 1.
  EXPECT_NEAR(CvLinesClosest3D(A, B, &pA, &pB, &d), 3.0, 1e-12);
  ExpectPoint(pA, 2, 0, 0);
  ExpectPoint(pB, 2, 0, 3);
  // Parallel lines, and a second line without length: no division by zero.
  const Vec3_t P[2] = {{0, 1, 0}, {2, 1, 0}}, Z[2] = {{5, 5, 5}, {5, 5, 5}};
  EXPECT_NEAR(CvLinesClosest3D(A, P, &pA, &pB, &d), 1.0, 1e-12);
  EXPECT_TRUE(std::isfinite(CvLinesClosest3D(A, Z, &pA, &pB, &d)));

  const Vec3_t p{1, 1, 0}, p2{3, 1, 0};
  CvLineLineDistance3D(&o, &x, &p, &x, &d);
  EXPECT_NEAR(d, std::sqrt(2.0), 1e-15);  // base points, not the gap between the lines
  const Vec3_t zdir{0, 0, 1}, q{0, 2, 7};
  // Each line is a point and a direction. The x axis and the vertical line through (0, 2) are 2
  // apart; the base point's height of 7 does not count.
  CvLineLineDistance3D(&o, &x, &q, &zdir, &d);
  EXPECT_NEAR(d, 2.0, 1e-15);
  (void)p2;
}

// Only the segment is bounded. In the second case the nearest spot on its carrier would be at
// -0.5, so it is held at 0 and the distance becomes sqrt(1 + 1); in the third it would be at 3 and
// is held at 1.
TEST(CvClosest, LineAgainstSegment) {
  const Vec3_t p{0, 0, 0}, dir{1, 0, 0};
  const struct {
    Vec3_t b0, b1;
    double tSeg, dist;
    Vec3_t pLine, pSeg;
  } cases[] = {
      {{2, -1, 1}, {2, 1, 1}, 0.5, 1, {2, 0, 0}, {2, 0, 1}},     // crosses above the line
      {{2, 1, 1}, {2, 3, 1}, 0.0, std::sqrt(2.0), {2, 0, 0}, {2, 1, 1}},  // nearest at b0
      {{2, -3, 0}, {2, -2, 0}, 1.0, 2.0, {2, 0, 0}, {2, -2, 0}},  // nearest at b1
  };
  for (const auto& c : cases) {
    double d = 0, t = 0;
    Vec3_t pl, ps;
    int32_t found = 0;
    CvLineSegmentClosest3D(&p, &dir, &c.b0, &c.b1, &d, &pl, &t, &ps, &found);
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(t, c.tSeg, 1e-12);
    EXPECT_NEAR(d, c.dist, 1e-12);
    ExpectPoint(pl, c.pLine.x, c.pLine.y, c.pLine.z);
    ExpectPoint(ps, c.pSeg.x, c.pSeg.y, c.pSeg.z);
  }
}

TEST(CvArcParam, FractionOfPointOnCircle) {
  const double centre[2] = {0, 0};
  const struct {
    Vec3_t p;
    int32_t reversed;
    double expected;
  } cases[] = {{{0, 1, 0}, 0, 0.25}, {{-1, 0, 0}, 0, 0.5}, {{0, -1, 0}, 0, 0.75}, {{0, 1, 0}, 1, 0.75}};
  for (const auto& c : cases) {
    // The call overwrites the point with its position in the arc's frame, so each case passes a
    // copy.
    Vec3_t p = c.p;
    double f = -1;
    ASSERT_EQ(CvArcParamOfPoint(centre, 0.0, 1.0, 0.0, kTwoPi, c.reversed, &p, &f), ERR_OK);
    EXPECT_NEAR(f, c.expected, 1e-12);
  }
  // Rotated frame: the point is turned into it.
  const double c2[2] = {1, 1};
  Vec3_t p{1, 2, 5};
  double f = -1;
  // The offset from the centre is (0, 1); turned back by 90 degrees it becomes (1, 0), at angle 0.
  // The z of 5 is dropped.
  ASSERT_EQ(CvArcParamOfPoint(c2, kPi / 2, 1.0, 0.0, kTwoPi, 0, &p, &f), ERR_OK);
  EXPECT_NEAR(f, 0.0, 1e-12);
  ExpectPoint(p, 1, 0, 0);
  Vec3_t q{0, 1, 0};
  EXPECT_EQ(CvArcParamOfPoint(centre, 0.0, 1.0, 1.0, 1.0, 0, &q, &f), ERR_DEGENERATE);
  // A point a little outside the circle still gets a number.
  Vec3_t off{0.1, 1.0000001, 0};
  // The polar angle of this point would give about 0.234. The expected 0.25 matches the arcsine of
  // y / radius with the ratio 1.0000001 limited to 1.
  ASSERT_EQ(CvArcParamOfPoint(centre, 0.0, 1.0, 0.0, kTwoPi, 0, &off, &f), ERR_OK);
  EXPECT_NEAR(f, 0.25, 1e-6);
}

}  // namespace
