#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "base/array.h"
#include "base/box.h"
#include "base/cvArc.h"
#include "base/tol.h"
#include "tests/support/geom_test_util.h"

namespace {

const Vec3_t kR{1, 0, 0}, kTop{0, 1, 0}, kL{-1, 0, 0};

TEST(CvArc3Pt, PointTangentNormal) {
  Vec3_t p, t, n{9, 9, 9};
  ASSERT_EQ(CvArcPointTangentNormal3D(1, &kR, &kTop, &kL, 0.5, &p, &t, &n), ERR_OK);
  ExpectPoint(p, 0, 1, 0);
  ExpectPoint(t, -1, 0, 0);
  ExpectPoint(n, 0, 1, 0);
  ASSERT_EQ(CvArcPointTangentNormal3D(1, &kL, &kTop, &kR, 0.5, &p, &t, &n), ERR_OK);
  ExpectPoint(p, 0, 1, 0);
  ExpectPoint(t, 1, 0, 0);
  ExpectPoint(n, 0, 1, 0);
  ASSERT_EQ(CvArcPointAtFraction3D(1, &kL, &kTop, &kR, 0.0, &p, &t), ERR_OK);
  ExpectPoint(p, -1, 0, 0);
  ExpectPoint(t, 0, 1, 0);

  // Collinear points fall back to the chord.
  const Vec3_t a{0, 0, 1}, b{1, 0, 1}, c{2, 0, 1};
  ASSERT_EQ(CvArcPointAtFraction2D(1, &a, &b, &c, 0.5, &p, &t), ERR_OK);
  ExpectPoint(p, 1, 0, 1);
  ExpectPoint(t, 1, 0, 0);
  n = {9, 9, 9};
  ASSERT_EQ(CvArcPointTangentNormal3D(1, &a, &b, &c, 0.25, &p, &t, &n), ERR_OK);
  ExpectPoint(p, 0.5, 0, 1);
  ExpectPoint(n, 9, 9, 9, 0);  // not written by the chord fallback

  ASSERT_EQ(CvArcPointAtFraction2D(1, &kR, &kTop, &kL, 0.5, &p, &t), ERR_OK);
  ExpectPoint(p, 0, 1, 0);
  // Full circle from the arc's start: a quarter of the way round.
  ASSERT_EQ(CvArcPointAtFraction2D(0, &kR, &kTop, &kL, 0.25, &p, &t), ERR_OK);
  ExpectPoint(p, 0, 1, 0);
}

// A sliver of an arc (pieces of an arc cut a hair apart) whose ends lie at
// one angle from the centre within the length tolerance: a point along it
// is the chord's, in the plane and in space.
TEST(CvArc3Pt, SliverArcIsItsChord) {
  double tol = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_LENGTH, &tol), ERR_OK);
  for (const double r : {0.5, 50.0, 5000.0}) {
    const double a = tol / 2;
    const Vec3_t p0{r, 0, 2}, p1{r * std::cos(a / 2), r * std::sin(a / 2), 2}, p2{r * std::cos(a), r * std::sin(a), 2};
    Vec3_t p, t;
    ASSERT_EQ(CvArcPointAtFraction3D(1, &p0, &p1, &p2, 0.25, &p, &t), ERR_OK) << r;
    EXPECT_NEAR(p.x, p0.x + 0.25 * (p2.x - p0.x), 1e-12) << r;
    EXPECT_NEAR(p.y, p0.y + 0.25 * (p2.y - p0.y), 1e-12) << r;
    EXPECT_NEAR(p.z, 2, 1e-12) << r;
    ASSERT_EQ(CvArcPointAtFraction2D(1, &p0, &p1, &p2, 0.75, &p, &t), ERR_OK) << r;
    EXPECT_NEAR(p.y, p0.y + 0.75 * (p2.y - p0.y), 1e-12) << r;
  }
}

TEST(CvArc3Pt, Lengths) {
  double len = 0;
  ASSERT_EQ(CvArcLength3Pt(1, &kR, &kTop, &kL, &len), ERR_OK);
  EXPECT_NEAR(len, kPi, 1e-12);
  ASSERT_EQ(CvArcLength3Pt(0, &kR, &kTop, &kL, &len), ERR_OK);
  EXPECT_NEAR(len, kTwoPi, 1e-12);
  const Vec3_t a{0, 0, 0}, b{1, 1, 1}, c{2, 2, 2};
  ASSERT_EQ(CvArcLength3Pt(1, &a, &b, &c, &len), ERR_OK);
  EXPECT_NEAR(len, std::sqrt(12.0), 1e-12);
  ASSERT_EQ(CvArcSweepLength3Pt(&kR, &kTop, &kL, &len), ERR_OK);
  EXPECT_NEAR(len, kPi, 1e-12);
  EXPECT_EQ(CvArcSweepLength3Pt(&a, &b, &c, &len), ERR_NO_INTERSECTION);
  EXPECT_EQ(len, 0.0);
}

TEST(CvArc3Pt, NearestPoints) {
  const Vec3_t q{0, 3, 0};
  Vec3_t n{0, 0, 0};
  double f = -1, d = -1;
  ASSERT_EQ(CvArcNearestPoint2D(1, &q, &kR, &kTop, &kL, &n, &f, &d), ERR_OK);
  ExpectPoint(n, 0, 1, 0);
  EXPECT_NEAR(f, 0.5, 1e-12);
  EXPECT_NEAR(d, 2.0, 1e-12);
  const Vec3_t q3{0, 3, 4};
  ASSERT_EQ(CvArcNearestPoint3D(1, &q3, &kR, &kTop, &kL, &n, &f, &d), ERR_OK);
  ExpectPoint(n, 0, 1, 0);
  EXPECT_NEAR(d, std::sqrt(4.0 + 16.0), 1e-12);  // 3D distance
  const Vec3_t a{0, 0, 0}, b{1, 0, 0}, c{2, 0, 0}, qa{1.5, 2, 0};
  ASSERT_EQ(CvArcNearestPoint2D(1, &qa, &a, &b, &c, &n, &f, &d), ERR_OK);
  ExpectPoint(n, 1.5, 0, 0);  // segment projection on the chord
  EXPECT_NEAR(f, 0.75, 1e-12);
  ASSERT_EQ(CvArcNearestPoint3D(1, &qa, &a, &b, &c, &n, &f, &d), ERR_OK);
  EXPECT_NEAR(d, 2.0, 1e-12);

  const Vec3_t below{0, -3, 0};
  ASSERT_EQ(CvCircleNearestPoint2D(&below, &kR, &kTop, &kL, &d, &n), ERR_OK);
  ExpectPoint(n, 0, -1, 0);
  EXPECT_NEAR(d, 2.0, 1e-12);
  const Vec3_t centre{0, 0, 0};
  ASSERT_EQ(CvCircleNearestPoint2D(&centre, &kR, &kTop, &kL, &d, &n), ERR_OK);
  ExpectPoint(n, 1, 0, 0);
  EXPECT_EQ(d, 1.0);
}

TEST(CvArc3Pt, Boxes) {
  Box_t left, right;
  CvArcBox2D(&kR, &kTop, &kL, &left);
  CvArcBox2D(&kL, &kTop, &kR, &right);
  for (const Box_t& b : {left, right}) {
    EXPECT_NEAR(b.min[0], -1, 1e-12);
    EXPECT_NEAR(b.max[0], 1, 1e-12);
    EXPECT_NEAR(b.min[1], 0, 1e-12);
    EXPECT_NEAR(b.max[1], 1, 1e-12);
  }
  Box_t circle;
  CvCircleBox2D(&kL, &kTop, &kR, &circle);
  EXPECT_NEAR(circle.min[1], -1, 1e-12);
  Box_t point;
  CvArcBox2D(&kR, &kR, &kL, &point);
  EXPECT_NEAR(point.min[0], 1.0 / 3.0, 1e-15);
  EXPECT_EQ(point.min[0], point.max[0]);

  TolSetMetric(0);
  const double tol = 0.001;
  Box_t b;
  ASSERT_EQ(CvArcBox3Pt(1, &kR, &kTop, &kL, &b), ERR_OK);
  EXPECT_NEAR(b.min[0], -1 - tol, 1e-9);
  EXPECT_NEAR(b.max[1], 1 + tol, tol);  // the polyline need not pass the top exactly
  EXPECT_EQ(b.min[2], 0.0);  // flat in XY: no widening on z
  EXPECT_EQ(b.max[2], 0.0);
  const Vec3_t a{0, 0, 0}, m{1, 1, 0}, c{2, 2, 0};
  ASSERT_EQ(CvArcBox3Pt(1, &a, &m, &c, &b), ERR_OK);
  EXPECT_NEAR(b.min[0], -tol, 1e-15);
  EXPECT_NEAR(b.max[1], 2 + tol, 1e-15);
  EXPECT_EQ(b.max[2], 0.0);
  ASSERT_EQ(CvArcBox3Pt(0, &a, &m, &c, &b), ERR_OK);
  EXPECT_EQ(b.min[0], 0.0);  // the three points without widening
  EXPECT_EQ(b.max[1], 2.0);
}

// The box of an arc or circle out of the XY plane is that of its chord
// polyline at the chord tolerance, widened by it on the axes the curve spans;
// a level one is the curve's own box widened by the tolerance, which holds
// every chord point with that margin: judged against the points of
// CvArcPolyline3Pt / CvCirclePolyline3Pt and the curve's ends and axis
// points, on arcs of a few chords to hundreds (radii 1e-3 to 1e4, sweeps
// small to nearly whole, either direction, tilted out of the XY plane for
// some).
TEST(CvArc3Pt, BoxIsThatOfTheChordPolyline) {
  TolSetMetric(0);
  double tol = 0.0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &tol), ERR_OK);
  std::mt19937 rng(4466);
  std::uniform_real_distribution<double> unit(0, 1);
  int many = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const double r = std::pow(10.0, -3.0 + 7.0 * unit(rng));
    const double a0 = 6.283185307179586 * unit(rng), sweep = (round % 2 == 0 ? 1 : -1) * (0.01 + 6.2 * unit(rng));
    const double tilt = round % 5 == 0 ? 0.7 * unit(rng) : 0.0;
    const Vec3_t c{100 * unit(rng) - 50, 100 * unit(rng) - 50, 3 * unit(rng)};
    auto at = [&](double a) {
      return Vec3_t{c.x + r * std::cos(a), c.y + r * std::sin(a) * std::cos(tilt), c.z + r * std::sin(a) * std::sin(tilt)};
    };
    const Vec3_t p0 = at(a0), p1 = at(a0 + sweep / 2), p2 = at(a0 + sweep);
    for (int32_t flag = 0; flag <= 1; ++flag) {
      Array_t* points = nullptr;
      ASSERT_EQ(CvPointArrayCreate(&points), ERR_OK);
      const ErrorKind prc =
          flag ? CvArcPolyline3Pt(tol, &p0, &p1, &p2, points) : CvCirclePolyline3Pt(tol, &p0, &p1, &p2, points);
      Box_t b{};
      const ErrorKind brc = CvArcBox3Pt(flag, &p0, &p1, &p2, &b);
      if (prc != ERR_OK || points->count == 0) {
        ArrayFree(points);
        continue;
      }
      EXPECT_EQ(brc, ERR_OK);
      Box_t want;
      BoxInitEmpty(&want);
      for (int32_t i = 0; i < points->count; ++i) BoxAddPoint(static_cast<const Vec3_t*>(ArrayAt(points, i)), &want);
      many += points->count > 64 ? 1 : 0;
      ArrayFree(points);
      if (tilt != 0.0) {
        for (int i = 0; i < 3; ++i) {
          const double w = want.max[i] - want.min[i] > kTolZero ? tol : 0.0;
          EXPECT_EQ(b.min[i], want.min[i] - w) << i;
          EXPECT_EQ(b.max[i], want.max[i] + w) << i;
        }
        continue;
      }
      // A level arc: the curve's own extremes (the ends and the axis points
      // its sweep passes, or the whole circle) widened by the tolerance,
      // which still holds every chord point with the same margin.
      Box_t curve;
      BoxInitEmpty(&curve);
      const double swept = flag ? sweep : 6.283185307179586;
      const Vec3_t e0 = at(a0), e1 = at(a0 + swept);
      BoxAddPoint(&e0, &curve);
      BoxAddPoint(&e1, &curve);
      for (int q = -8; q <= 8; ++q) {
        const double a = q * 1.5707963267948966;
        if ((a - a0) / swept > 0.0 && (a - a0) / swept < 1.0) {
          const Vec3_t e = at(a);
          BoxAddPoint(&e, &curve);
        }
      }
      // The circle through three points of a short arc is only as good as
      // the points' rounding over the sweep.
      const double slack = 1e-9 * (1.0 + r + 50.0) / std::min(1.0, std::fabs(sweep));
      for (int i = 0; i < 2; ++i) {
        EXPECT_LE(b.min[i], want.min[i] - tol + slack) << i;
        EXPECT_GE(b.max[i], want.max[i] + tol - slack) << i;
        EXPECT_NEAR(b.min[i], curve.min[i] - tol, slack) << i;
        EXPECT_NEAR(b.max[i], curve.max[i] + tol, slack) << i;
      }
      EXPECT_EQ(b.min[2], p0.z);
      EXPECT_EQ(b.max[2], p0.z);
    }
  }
  // Arcs past the first capacity of the box's array are among them.
  EXPECT_GT(many, 40);
}

TEST(CvArc3Pt, ArcArcClosest) {
  // Concentric arcs of radii 2 and 1.
  const Vec3_t a0{2, 0, 0}, a1{0, 2, 0}, a2{-2, 0, 0};
  double d = -1, fA = -1, fB = -1;
  Vec3_t pA, pB;
  ASSERT_EQ(CvArcArcClosest(&a0, &a1, &a2, &kR, &kTop, &kL, &d, &fA, &pA, &fB, &pB), ERR_OK);
  EXPECT_NEAR(d, 1.0, 1e-12);
  ExpectPoint(pA, 2, 0, 0);
  ExpectPoint(pB, 1, 0, 0);
  EXPECT_NEAR(fA, 0.0, 1e-12);

  // Crossing circles: distance 0, equal points.
  const Vec3_t b0{2, 0, 0}, b1{1, 1, 0}, b2{0, 0, 0};
  ASSERT_EQ(CvArcArcClosest(&kR, &kTop, &kL, &b0, &b1, &b2, &d, &fA, &pA, &fB, &pB), ERR_OK);
  EXPECT_EQ(d, 0.0);
  ExpectPoint(pA, pB.x, pB.y, pB.z, 0);

  // Apart: on the centre line.
  const Vec3_t c0{6, 0, 0}, c1{5, 1, 0}, c2{4, 0, 0};
  ASSERT_EQ(CvArcArcClosest(&kR, &kTop, &kL, &c0, &c1, &c2, &d, &fA, &pA, &fB, &pB), ERR_OK);
  EXPECT_NEAR(d, 3.0, 1e-12);
  ExpectPoint(pA, 1, 0, 0);
  ExpectPoint(pB, 4, 0, 0);

  // Nested without touching: radius 1 at (0.5, 0) inside radius 3 at 0.
  const Vec3_t o0{3, 0, 0}, o1{0, 3, 0}, o2{-3, 0, 0};
  const Vec3_t i0{1.5, 0, 0}, i1{0.5, 1, 0}, i2{-0.5, 0, 0};
  ASSERT_EQ(CvArcArcClosest(&o0, &o1, &o2, &i0, &i1, &i2, &d, &fA, &pA, &fB, &pB), ERR_OK);
  EXPECT_NEAR(d, 1.5, 1e-12);
  ExpectPoint(pA, 3, 0, 0);
  ExpectPoint(pB, 1.5, 0, 0);
  ASSERT_EQ(CvArcArcClosest(&i0, &i1, &i2, &o0, &o1, &o2, &d, &fA, &pA, &fB, &pB), ERR_OK);
  EXPECT_NEAR(d, 1.5, 1e-12);
  ExpectPoint(pA, 1.5, 0, 0);
  ExpectPoint(pB, 3, 0, 0);
}

TEST(CvArc3Pt, EndpointsAndSegmentArc) {
  const Vec3_t A0{0, 0, 0}, A1{2, 0, 0}, B0{1, 1, 0}, B1{1, -1, 0};
  double d = -1;
  Vec3_t pA, pB;
  CvNearestEndpoints2D(&A0, &A1, &B0, &B1, &d, &pA, &pB);
  EXPECT_NEAR(d, std::sqrt(2.0), 1e-15);
  ExpectPoint(pA, 0, 0, 0, 0);  // all four pairs tie: (A0, B0)
  ExpectPoint(pB, 1, 1, 0, 0);

  const Vec3_t S0{-5, 3, 0}, S1{5, 3, 0};
  double t = -1, f = -1;
  Vec3_t foot, arcPoint;
  ASSERT_EQ(CvSegmentArcClosest(&S0, &S1, &kR, &kTop, &kL, &d, &t, &foot, &f, &arcPoint), ERR_OK);
  EXPECT_NEAR(d, 2.0, 1e-12);
  EXPECT_NEAR(t, 0.5, 1e-12);
  ExpectPoint(foot, 0, 3, 0);
  ExpectPoint(arcPoint, 0, 1, 0);
  EXPECT_NEAR(f, 0.25, 1e-12);
  // A line through the centre: the arc's first point and the radius.
  const Vec3_t T0{-5, 0, 0}, T1{5, 0, 0};
  ASSERT_EQ(CvSegmentArcClosest(&T0, &T1, &kR, &kTop, &kL, &d, &t, &foot, &f, &arcPoint), ERR_OK);
  EXPECT_EQ(d, 1.0);
  ExpectPoint(arcPoint, 1, 0, 0);
  // A line crossing the circle: radius - d, not 0.
  const Vec3_t U0{-5, 0.5, 0}, U1{5, 0.5, 0};
  ASSERT_EQ(CvSegmentArcClosest(&U0, &U1, &kR, &kTop, &kL, &d, &t, &foot, &f, &arcPoint), ERR_OK);
  EXPECT_NEAR(d, 0.5, 1e-12);
}

}  // namespace
