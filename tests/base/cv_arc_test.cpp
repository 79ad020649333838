#include "base/cvArc.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/array.h"
#include "base/cvX.h"
#include "base/vec.h"
#include "base/tol.h"
#include "tests/support/geom_test_util.h"

namespace {

double Deg(double d) { return d * kPi / 180.0; }

TEST(CvArcEval, FractionOfAngle) {
  const struct {
    double start, end, angle, fraction;
  } cases[] = {
      {0.0, kPi, kPi / 2, 0.5},
      {Deg(350), Deg(10), 0.0, 0.5},               // wrapping range
      {0.0, kPi, kTwoPi - 5e-10, 0.0},             // within 1e-9 of 2pi is at a start of 0
      {kPi, kTwoPi, 5e-10, 1.0},                   // within 1e-9 of 0 is at an end of 2pi
      {1.0, 2.0, 0.5, -0.5},                       // below the start: negative, not clamped
      {1.0, 1.0 + kTwoPi, 0.5, (0.5 - 1.0) / kTwoPi},  // full circle starting above 0
  };
  for (const auto& c : cases) {
    double f = -9;
    ASSERT_EQ(CvArcFractionOfAngle(c.start, c.end, c.angle, &f), ERR_OK);
    EXPECT_NEAR(f, c.fraction, 1e-12) << c.start << " " << c.end << " " << c.angle;
    double g = -9;
    ASSERT_EQ(CvArcAngleFraction(c.start, c.end, c.angle, &g), ERR_OK);
    EXPECT_EQ(f, g);
  }
  double f = 0;
  EXPECT_EQ(CvArcFractionOfAngle(1.0, 1.0 + 1e-10, 1.0, &f), ERR_DEGENERATE);
}

TEST(CvArcEval, PointsTangentsAndFractions) {
  const Vec3_t c{1, 2, 3};
  Vec3_t p, t;
  double a = 0;
  // Fraction 0 of a clockwise arc lies at its end angle.
  ASSERT_EQ(CvArcPointAtFraction(&c, 2.0, 0.0, kPi / 2, 1, 0.0, &p), ERR_OK);
  ExpectPoint(p, 1, 4, 3);  // keeps the centre's z
  ASSERT_EQ(CvArcPointAndTangent(&c, 2.0, 0.0, kPi / 2, 1, 0.0, &p, &t, &a), ERR_OK);
  ExpectPoint(p, 1, 4, 0);  // z = 0 here
  ExpectPoint(t, 1, 0, 0);  // clockwise at the top: towards +x
  EXPECT_NEAR(a, kPi / 2, 1e-15);
  ASSERT_EQ(CvArcPointAndTangent(&c, 2.0, 0.0, kPi / 2, 0, 0.0, &p, &t, &a), ERR_OK);
  ExpectPoint(t, 0, 1, 0);
  EXPECT_EQ(CvArcPointAtFraction(&c, 0.0, 0.0, 1.0, 0, 0.5, &p), ERR_DEGENERATE);
  EXPECT_EQ(CvArcPointAtFraction(&c, 1.0, 1.0, 1.0, 0, 0.5, &p), ERR_DEGENERATE);

  const Vec3_t q{1, 5, 0};
  double f = -1;
  ASSERT_EQ(CvArcFractionOfPoint(&c, 0.0, kPi, 0, &q, &f), ERR_OK);
  EXPECT_NEAR(f, 0.5, 1e-15);
  const Vec3_t q2{3, 2, 0};
  ASSERT_EQ(CvArcFractionOfPoint(&c, 0.0, kPi, 1, &q2, &f), ERR_OK);
  EXPECT_NEAR(f, 1.0, 1e-15);
  CvArc_t arc{};
  arc.centre = c;
  ASSERT_EQ(CvArcFractionOfPointAt(&arc, 0.0, kPi, 1, &q, &f), ERR_OK);
  EXPECT_NEAR(f, 0.5, 1e-15);

  arc.startAngle = arc.endAngle = 1.0;
  arc.radius = 2;
  EXPECT_NEAR(CvArcSweep(&arc), kTwoPi, 1e-15);  // equal angles: a full turn
  double len = 0;
  EXPECT_EQ(CvArcLength(&arc, &len), ERR_OK);
  EXPECT_NEAR(len, 2 * kTwoPi, 1e-14);
  arc.startAngle = 5.5;
  arc.endAngle = 1.0;
  EXPECT_NEAR(CvArcSweep(&arc), 1.0 + kTwoPi - 5.5, 1e-15);

  CvFrame_t down{{0, 0, 0}, {{1, 0, 0, 0, -1, 0, 0, 0, -1}}};
  int32_t rev = -1;
  CvArcIsReversed(&arc, &down, &rev);
  EXPECT_EQ(rev, 1);
  CvArcIsReversed(&arc, nullptr, &rev);
  EXPECT_EQ(rev, 0);
}

// A point at a fraction of an arc lies on the arc, and its fraction comes back.
TEST(CvArcEval, PointAtFractionLiesOnArc) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int iter = 0; iter < 1000; ++iter) {
    const Vec3_t c{10 * u(rng) - 5, 10 * u(rng) - 5, 0};
    const double r = 0.01 + 10 * u(rng);
    const double s = kTwoPi * u(rng), e = kTwoPi * u(rng);
    if (std::fabs(s - e) < 1e-3) continue;
    const int32_t cw = u(rng) < 0.5 ? 1 : 0;
    const double f = u(rng);
    Vec3_t p;
    ASSERT_EQ(CvArcPointAtFraction(&c, r, s, e, cw, f, &p), ERR_OK);
    EXPECT_NEAR(std::hypot(p.x - c.x, p.y - c.y), r, 1e-9 * (1 + r));
    double back = -1;
    ASSERT_EQ(CvArcFractionOfPoint(&c, s, e, cw, &p, &back), ERR_OK);
    // Near the ends a fraction may come back as the other end's value only
    // for a full turn, which is excluded above.
    EXPECT_NEAR(back, f, 1e-7) << s << " " << e << " " << cw;
    int32_t dummy = 0;
    (void)dummy;
  }
}

TEST(CvArcEval, Boxes) {
  CvArc_t arc{};
  arc.radius = 1;
  const struct {
    double s, e;
    double minx, miny, maxx, maxy;
  } cases[] = {
      {0.1, 0.2, std::cos(0.2), std::sin(0.1), std::cos(0.1), std::sin(0.2)},
      {0.2, 0.1, -1, -1, 1, 1},              // wraps through 0: every direction
      {0.0, kPi, -1, 0, 1, 1},               // adds +Y
      {kPi / 4, 5 * kPi / 4, -1, -std::sqrt(0.5), std::sqrt(0.5), 1},
      {3 * kPi / 2, kTwoPi, 0, -1, 1, 0},    // an end of 2pi counts as quadrant 3
      {5 * kPi / 3, kPi / 3, 0.5, -std::sin(kPi / 3), 1, std::sin(kPi / 3)},  // 3 -> 1 adds +X
  };
  for (const auto& c : cases) {
    arc.startAngle = c.s;
    arc.endAngle = c.e;
    Box_t b;
    CvArcBox(&arc, &b);
    EXPECT_NEAR(b.min[0], c.minx, 1e-12) << c.s << " " << c.e;
    EXPECT_NEAR(b.min[1], c.miny, 1e-12) << c.s << " " << c.e;
    EXPECT_NEAR(b.max[0], c.maxx, 1e-12) << c.s << " " << c.e;
    EXPECT_NEAR(b.max[1], c.maxy, 1e-12) << c.s << " " << c.e;
    EXPECT_EQ(b.min[2], 0.0);
    EXPECT_EQ(b.max[2], 0.0);
  }
  // Angles outside the domain give some box, never a crash.
  arc.startAngle = std::nan("");
  arc.endAngle = 1e300;
  Box_t b;
  CvArcBox(&arc, &b);
  EXPECT_EQ(b.min[2], 0.0);
}

TEST(CvArcEval, NearestPointAndRadialProjection) {
  const Vec3_t c{0, 0, 0};
  Vec3_t n{0, 0, 7};
  double f = -1, d = -1;
  // Upper half, query above: in the sweep.
  const Vec3_t above{0, 3, 0};
  ASSERT_EQ(CvArcNearestPoint(&above, &c, 1.0, 0.0, kPi, 0, &n, &f, &d), ERR_OK);
  ExpectPoint(n, 0, 1, 7);  // z kept
  EXPECT_NEAR(f, 0.5, 1e-15);
  EXPECT_NEAR(d, 2.0, 1e-15);
  // Below, equally far from both ends: the start point, fraction 0 (1 clockwise).
  const Vec3_t below{0, -3, 0};
  ASSERT_EQ(CvArcNearestPoint(&below, &c, 1.0, 0.0, kPi, 0, &n, &f, &d), ERR_OK);
  ExpectPoint(n, 1, 0, 7);
  EXPECT_EQ(f, 0.0);
  ASSERT_EQ(CvArcNearestPoint(&below, &c, 1.0, 0.0, kPi, 1, &n, &f, nullptr), ERR_OK);
  EXPECT_EQ(f, 1.0);
  const Vec3_t nearEnd{-2, -0.1, 0};
  ASSERT_EQ(CvArcNearestPoint(&nearEnd, &c, 1.0, 0.0, kPi, 0, &n, &f, &d), ERR_OK);
  ExpectPoint(n, -1, 0, 7);
  EXPECT_EQ(f, 1.0);
  // Closer than sqrt(slot 1) reports 0.
  const Vec3_t close{0, 1.0005, 0};
  ASSERT_EQ(CvArcNearestPoint(&close, &c, 1.0, 0.0, kPi, 0, &n, &f, &d), ERR_OK);
  EXPECT_EQ(d, 0.0);
  // A full-circle record finds every direction.
  const Vec3_t q{-1, -1, 0};
  ASSERT_EQ(CvArcNearestPoint(&q, &c, 1.0, 1.0, 1.0 + kTwoPi, 0, &n, &f, &d), ERR_OK);
  EXPECT_NEAR(n.x, -std::sqrt(0.5), 1e-12);

  CvArc_t arc{};
  arc.centre = c;
  arc.radius = 1;
  arc.startAngle = 0;
  arc.endAngle = kPi;
  ASSERT_EQ(CvArcNearestPointOnArc(&above, &arc, &n, &f, &d), ERR_OK);
  EXPECT_NEAR(f, 0.5, 1e-15);
  Vec3_t onCircle;
  const Vec3_t p{0, 2, 2};
  ASSERT_EQ(CvArcProjectRadial(&p, &arc, 1.0, 0.0, kPi, 0, &onCircle, &f, &d), ERR_OK);
  ExpectPoint(onCircle, 0, std::sqrt(0.5), std::sqrt(0.5));  // along the 3D direction
  EXPECT_NEAR(f, 0.5, 1e-12);
  EXPECT_NEAR(d, std::sqrt(8.0) - 1.0, 1e-12);
}

TEST(CvArcBuild, FromCentreAndThreePoints) {
  TolSetMetric(0);
  const Vec3_t c{0, 0, 0}, s{1, 0, 0}, e{0, 1, 0};
  CvArc_t arc{};
  ASSERT_EQ(CvArcFromCentre(&c, &s, &e, 1.0, 0, &arc), ERR_OK);
  EXPECT_EQ(arc.startAngle, 0.0);
  EXPECT_NEAR(arc.endAngle, kPi / 2, 1e-15);
  ASSERT_EQ(CvArcFromCentre(&c, &s, &e, 1.0, 1, &arc), ERR_OK);
  EXPECT_NEAR(arc.startAngle, kPi / 2, 1e-15);
  EXPECT_EQ(arc.endAngle, 0.0);
  const Vec3_t offBig{0, 1 + 1e-5, 0}, offSmall{0, 1 + 1e-7, 0};
  EXPECT_EQ(CvArcFromCentre(&c, &s, &offBig, 1.0, 0, &arc), ERR_BAD_ARG);
  EXPECT_EQ(CvArcFromCentre(&c, &s, &offSmall, 1.0, 0, &arc), ERR_OK);
  EXPECT_EQ(CvArcFromCentre(&c, &s, &s, 1.0, 0, &arc), ERR_DEGENERATE);

  // Clockwise in XY: startAngle at p2, endAngle at p0; the reverse is its twin.
  const Vec3_t p0{-1, 0, 0}, p1{0, 1, 2}, p2{1, 0, 4};
  ASSERT_EQ(CvArcFrom3Points2D(&p0, &p1, &p2, &arc), ERR_OK);
  EXPECT_EQ(arc.clockwise, 1);
  EXPECT_NEAR(arc.startAngle, 0.0, 1e-15);
  EXPECT_NEAR(arc.endAngle, kPi, 1e-15);
  ExpectPoint(arc.centre, 0, 0, 2);  // z is the mean of the three
  EXPECT_NEAR(arc.radius, 1.0, 1e-15);
  CvArc_t twin{};
  ASSERT_EQ(CvArcFrom3Points2D(&p2, &p1, &p0, &twin), ERR_OK);
  EXPECT_EQ(twin.clockwise, 0);
  EXPECT_EQ(twin.startAngle, arc.startAngle);
  EXPECT_EQ(twin.endAngle, arc.endAngle);
  ASSERT_EQ(CvCircleFrom3Points2D(&p2, &p1, &p0, &twin), ERR_OK);
  EXPECT_NEAR(twin.endAngle, twin.startAngle + kTwoPi, 1e-15);

  const Vec3_t l0{0, 0, 0}, l1{1, 1, 0}, l2{2, 2, 0};
  EXPECT_EQ(CvArcFrom3Points2D(&l0, &l1, &l2, &arc), ERR_NO_INTERSECTION);
  EXPECT_EQ(CvArcFrom3Points2D(&l0, &l0, &l2, &arc), ERR_DEGENERATE);
  // Collinear only in XY (a vertical arc): the bisectors do not cross.
  const Vec3_t v0{0, 0, 0}, v1{1, 0, 1}, v2{2, 0, 0};
  EXPECT_EQ(CvArcFrom3Points2D(&v0, &v1, &v2, &arc), ERR_BAD_ARG);
}

TEST(CvArcBuild, InSpace) {
  // Clockwise seen from +Z: the frame's Z points down, the local record turns
  // counter-clockwise.
  const Vec3_t p0{-1, 0, 0}, p1{0, 1, 0}, p2{1, 0, 0};
  CvArc_t arc{};
  CvFrame_t f;
  ASSERT_EQ(CvArcFrom3Points3D(&p0, &p1, &p2, &arc, &f), ERR_OK);
  EXPECT_NEAR(f.axes.m[8], -1.0, 1e-15);
  EXPECT_EQ(arc.clockwise, 0);
  EXPECT_EQ(arc.centre.z, 0.0);
  int32_t rev = 0;
  CvArcIsReversed(&arc, &f, &rev);
  EXPECT_EQ(rev, 1);
  Vec3_t centre, normal;
  ASSERT_EQ(CvArcCentre3D(&p0, &p1, &p2, &centre, &normal), ERR_OK);
  ExpectPoint(centre, 0, 0, 0);
  ExpectPoint(normal, 0, 0, -1);
  const Vec3_t q{2, 0, 0};
  EXPECT_EQ(CvArcFrom3Points3D(&p0, &p2, &q, &arc, &f), ERR_NO_INTERSECTION);

  // A vertical arc in the XZ plane.
  const Vec3_t a0{1, 5, 0}, a1{0, 5, 1}, a2{-1, 5, 0};
  ASSERT_EQ(CvCircleFrom3Points3D(&a0, &a1, &a2, &arc, &f), ERR_OK);
  EXPECT_NEAR(arc.radius, 1.0, 1e-12);
  EXPECT_NEAR(arc.endAngle - arc.startAngle, kTwoPi, 1e-15);

  const Vec3_t c{0, 0, 0}, s{2, 0, 0}, e{0, 2, 0};
  ASSERT_EQ(CvArcFrom3PointsFrame(0, &c, &s, &e, &arc, &f), ERR_OK);
  EXPECT_NEAR(arc.endAngle, kPi / 2, 1e-12);  // the shorter way
  EXPECT_EQ(arc.radius, 2.0);
  ExpectPoint(arc.refDir, 1, 0, 0);
  ExpectPoint(arc.normal, 0, 0, 1);
  ASSERT_EQ(CvArcFrom3PointsFrame(1, &c, &s, &e, &arc, &f), ERR_OK);
  EXPECT_NEAR(arc.endAngle, 3 * kPi / 2, 1e-12);  // clockwise: the longer way
  ExpectPoint(arc.normal, 0, 0, -1);
  const Vec3_t tilted{1, 0, 1};
  EXPECT_EQ(CvArcFrom3PointsNormal(0, &c, &s, &e, &tilted, &arc, &f), ERR_DEGENERATE);
  const Vec3_t up{0, 0, 3};
  ASSERT_EQ(CvArcFrom3PointsNormal(0, &c, &s, &e, &up, &arc, &f), ERR_OK);
  ExpectPoint(arc.normal, 0, 0, 1);

  CvFrame_t world{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}}, out;
  const Vec3_t d0{0, 0, 1}, d1{2, 0, 1};
  ASSERT_EQ(CvCircleFromDiameter(&d0, &d1, &world, &arc, &out), ERR_OK);
  ExpectPoint(arc.centre, 1, 0, 1);
  EXPECT_EQ(arc.radius, 1.0);
  EXPECT_EQ(CvCircleFromDiameter(&d0, &d0, &world, &arc, &out), ERR_DEGENERATE);

  EXPECT_EQ(CvTurnSign(&p0, &p1, &p2), -1);
  EXPECT_EQ(CvTurnSign(&p2, &p1, &p0), 1);
  EXPECT_EQ(CvTurnSign(&p0, &p0, &p2), 0);
  const Vec3_t straight{3, 0, 0};
  EXPECT_EQ(CvTurnSign(&p0, &p2, &straight), 1);
}

class CvPolyline : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CvPointArrayCreate(&points_), ERR_OK); }
  void TearDown() override { ArrayFree(points_); }
  Vec3_t At(int i) const { return *static_cast<const Vec3_t*>(ArrayAt(points_, i)); }
  Array_t* points_ = nullptr;
};

TEST_F(CvPolyline, SegmentCounts) {
  CvArc_t arc{};
  arc.centre = {0, 0, 2};
  const struct {
    double radius, tol, sweep;
    int segments;
  } arcs[] = {{1, 0.001, kPi / 2, 52}, {0.01, 0.001, kPi / 2, 15}, {100, 0.001, kTwoPi, 999}, {1, 0.0, 1.0, 999}};
  for (const auto& c : arcs) {
    ASSERT_EQ(CvArcPolyline(c.tol, &arc, c.radius, 0.0, c.sweep, points_), ERR_OK);
    EXPECT_EQ(points_->count, c.segments + 1) << c.radius;
  }
  const struct {
    double radius;
    int segments;
  } circles[] = {{1, 99}, {0.0001, 5}, {0.2, 94}};
  for (const auto& c : circles) {
    ASSERT_EQ(CvCirclePolyline(0.001, c.radius, &arc, points_), ERR_OK);
    EXPECT_EQ(points_->count, c.segments + 1) << c.radius;
    const Vec3_t first = At(0), last = At(points_->count - 1);
    ExpectPoint(last, first.x, first.y, first.z, 1e-12);  // closes on itself
  }
  // Given counts: 0 gives the start alone, negative nothing, above 1000 is 999.
  const Vec3_t c{0, 0, 0};
  const struct {
    int32_t n, points;
  } given[] = {{0, 1}, {-3, 0}, {4, 5}, {1000, 1001}, {5000, 1000}};
  for (const auto& g : given) {
    ASSERT_EQ(CvArcPolylineN(0.0, &c, 1.0, 0.0, kPi, g.n, points_), ERR_OK);
    EXPECT_EQ(points_->count, g.points) << g.n;
  }
  ASSERT_EQ(CvCirclePolylineN(0.0, 1.0, &c, 3, points_), ERR_OK);
  EXPECT_EQ(points_->count, 4);
  EXPECT_EQ(CvCirclePolylineN(0.0, 1.0, &c, 2000000000, points_), ERR_BAD_ARG);
}

TEST_F(CvPolyline, PointsLieOnTheArc) {
  CvArc_t arc{};
  arc.centre = {1, -2, 3};
  ASSERT_EQ(CvArcPolyline(0.0001, &arc, 5.0, 0.3, 4.0, points_), ERR_OK);
  const int n = points_->count;
  ASSERT_GT(n, 15);
  for (int i = 0; i < n; ++i) {
    const Vec3_t p = At(i);
    EXPECT_NEAR(std::hypot(p.x - 1, p.y + 2), 5.0, 1e-10);
    EXPECT_EQ(p.z, 3.0);
  }
  ExpectPoint(At(0), 1 + 5 * std::cos(0.3), -2 + 5 * std::sin(0.3), 3, 1e-12);
  ExpectPoint(At(n - 1), 1 + 5 * std::cos(4.3), -2 + 5 * std::sin(4.3), 3, 1e-10);
}

TEST_F(CvPolyline, ThreePointForms) {
  const double tol = 0.001;
  const Vec3_t a{0, 0, 0}, b{1, 1, 1}, c{2, 2, 2};
  ASSERT_EQ(CvArcPolyline3Pt(tol, &a, &b, &c, points_), ERR_OK);
  ASSERT_EQ(points_->count, 2);  // collinear: the straight piece
  ExpectPoint(At(1), 2, 2, 2, 0);
  ASSERT_EQ(CvArcPolyline3Pt(tol, &a, &a, &a, points_), ERR_OK);
  EXPECT_EQ(points_->count, 1);

  // A half circle standing in the XZ plane, from (1,0,0) over the top.
  const Vec3_t p0{1, 0, 0}, p1{0, 0, 1}, p2{-1, 0, 0};
  ASSERT_EQ(CvArcPolyline3Pt(tol, &p0, &p1, &p2, points_), ERR_OK);
  const int n = points_->count;
  ExpectPoint(At(0), 1, 0, 0, 1e-12);
  ExpectPoint(At(n - 1), -1, 0, 0, 1e-10);
  ExpectPoint(At(n / 2), 0, 0, 1, 0.05);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(std::hypot(At(i).x, At(i).z), 1.0, 1e-10);

  // The circle through three points follows the arc count rule: 210 segments.
  const Vec3_t q0{1, 0, 0}, q1{0, 1, 0}, q2{-1, 0, 0};
  ASSERT_EQ(CvCirclePolyline3Pt(tol, &q0, &q1, &q2, points_), ERR_OK);
  EXPECT_EQ(points_->count, 211);
  EXPECT_EQ(CvCirclePolyline3Pt(tol, &a, &b, &c, points_), ERR_NO_INTERSECTION);

  CvArc_t arc{};
  CvFrame_t f;
  ASSERT_EQ(CvArcFrom3Points3D(&p0, &p1, &p2, &arc, &f), ERR_OK);
  ASSERT_EQ(CvArcPolylineInFrame(tol, &arc, &f, points_), ERR_OK);
  ExpectPoint(At(0), 1, 0, 0, 1e-12);
  ASSERT_EQ(CvCirclePolylineInFrame(tol, &arc, &f, points_), ERR_OK);
  EXPECT_EQ(points_->count, 100);
  for (int i = 0; i < points_->count; ++i) EXPECT_NEAR(At(i).y, 0.0, 1e-12);
}

}  // namespace

// Arc polylines that reuse a caller's array: every polyline operation starts
// from an empty array, also when it then fails, so no points of an earlier
// polyline are left behind for a caller to draw or box.
namespace {

class CvArcPolylineReuse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CvPointArrayCreate(&points_), ERR_OK);
    // A polyline from an earlier call.
    const Vec3_t a{1, 0, 0}, b{0, 1, 0}, c{-1, 0, 0};
    ASSERT_EQ(CvArcPolyline3Pt(0.001, &a, &b, &c, points_), ERR_OK);
    ASSERT_GT(points_->count, 2);
  }
  void TearDown() override { ArrayFree(points_); }
  Array_t* points_ = nullptr;
};

}  // namespace

TEST_F(CvArcPolylineReuse, FailedCirclePolylineLeavesNoOldPoints) {
  const struct {
    Vec3_t p0, p1, p2;
    ErrorKind rc;
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, ERR_NO_INTERSECTION},  // collinear
      {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, ERR_DEGENERATE},       // a leg of no length
  };
  for (const auto& c : cases) {
    ASSERT_GT(points_->count, 0);
    EXPECT_EQ(CvCirclePolyline3Pt(0.001, &c.p0, &c.p1, &c.p2, points_), c.rc);
    EXPECT_EQ(points_->count, 0);
    const Vec3_t a{1, 0, 0}, b{0, 1, 0}, d{-1, 0, 0};
    ASSERT_EQ(CvCirclePolyline3Pt(0.001, &a, &b, &d, points_), ERR_OK);
  }
}

TEST_F(CvArcPolylineReuse, FailedArcPolylineLeavesNoOldPoints) {
  const Vec3_t p0{0, 0, 0}, p1{0, 0, 0}, p2{1, 1, 0};
  EXPECT_EQ(CvArcPolyline3Pt(0.001, &p0, &p1, &p2, points_), ERR_DEGENERATE);
  EXPECT_EQ(points_->count, 0);
}

namespace {

// The three-point arc in XY built step by step from the general pieces:
// the collinearity test, both legs normalised in XY, the line crossing of
// the legs' perpendicular bisectors, the arc about that centre.
ErrorKind ArcFromPiecesXY(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc) {
  int32_t collinear = 1;
  ErrorKind rc = VecCollinear3Points(p0, p1, p2, &collinear);
  if (rc != ERR_OK) return rc;
  if (collinear) return ERR_NO_INTERSECTION;
  Vec3_t d1{p1->x - p0->x, p1->y - p0->y, 0.0}, d2{p2->x - p1->x, p2->y - p1->y, 0.0};
  if ((rc = VecNormalize(&d1)) != ERR_OK || (rc = VecNormalize(&d2)) != ERR_OK) return rc;
  const double turn = d1.x * d2.y - d1.y * d2.x;
  const Vec3_t m1{(p0->x + p1->x) / 2.0, (p0->y + p1->y) / 2.0, 0.0};
  const Vec3_t m2{(p1->x + p2->x) / 2.0, (p1->y + p2->y) / 2.0, 0.0};
  const Vec3_t e1{m1.x + turn * d1.y, m1.y - turn * d1.x, 0.0};
  const Vec3_t e2{m2.x + turn * d2.y, m2.y - turn * d2.x, 0.0};
  Vec3_t x{}, x2{};
  double t = 0.0, u = 0.0, t2 = 0.0, u2 = 0.0;
  int32_t state = CVX_NONE;
  rc = CvXLineLine(&m1, &e1, &m2, &e2, &x, &t, &u, &x2, &t2, &u2, &state);
  if (rc != ERR_OK) return rc;
  if (state != CVX_MEET && state != CVX_OUTSIDE) return ERR_BAD_ARG;
  const Vec3_t centre{x.x, x.y, (p0->z + p1->z + p2->z) / 3.0};
  const double r = std::sqrt((centre.x - p0->x) * (centre.x - p0->x) + (centre.y - p0->y) * (centre.y - p0->y));
  return CvArcFromCentre(&centre, p0, p2, r, turn < 0.0 ? 1 : 0, arc);
}

// The same in space: the plane's frame about p1, the points taken into it
// and flattened, the arc there by the pieces above.
ErrorKind ArcFromPieces3D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc, CvFrame_t* frame) {
  Vec3_t d1{p1->x - p0->x, p1->y - p0->y, p1->z - p0->z}, d2{p2->x - p1->x, p2->y - p1->y, p2->z - p1->z};
  ErrorKind rc = ERR_OK;
  if ((rc = VecNormalize(&d1)) != ERR_OK || (rc = VecNormalize(&d2)) != ERR_OK) return rc;
  Vec3_t n{d1.y * d2.z - d1.z * d2.y, d1.z * d2.x - d1.x * d2.z, d1.x * d2.y - d1.y * d2.x};
  const double ln = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (ln < 1e-6) return ERR_NO_INTERSECTION;
  n = Vec3_t{n.x * (1.0 / ln), n.y * (1.0 / ln), n.z * (1.0 / ln)};
  CvFrame_t f;
  f.origin = *p1;
  if ((rc = Mat3FromZAxis(&n, &f.axes)) != ERR_OK) return rc;
  auto local = [&](const Vec3_t& p) {
    const Vec3_t d{p.x - f.origin.x, p.y - f.origin.y, p.z - f.origin.z};
    const double* m = f.axes.m;
    return Vec3_t{m[0] * d.x + m[1] * d.y + m[2] * d.z, m[3] * d.x + m[4] * d.y + m[5] * d.z, 0.0};
  };
  const Vec3_t l0 = local(*p0), l1 = local(*p1), l2 = local(*p2);
  if ((rc = ArcFromPiecesXY(&l0, &l1, &l2, arc)) != ERR_OK) return rc;
  arc->centre.z = 0.0;
  *frame = f;
  return ERR_OK;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameArc(const CvArc_t& a, const CvArc_t& b) {
  return SameBits(a.centre.x, b.centre.x) && SameBits(a.centre.y, b.centre.y) && SameBits(a.centre.z, b.centre.z) &&
         SameBits(a.radius, b.radius) && SameBits(a.startAngle, b.startAngle) &&
         SameBits(a.endAngle, b.endAngle) && a.clockwise == b.clockwise;
}

// Triples of the kinds arcs are built from: gear teeth (fine and coarse,
// near the origin and far from it), chords of circles of many radii down to
// nearly straight, fans of points about one point, runs of exactly and
// nearly collinear points, coincident points, all at z = 0, at another
// level z, and with the points at different heights.
std::vector<std::array<Vec3_t, 3>> ArcTriples() {
  std::vector<std::array<Vec3_t, 3>> out;
  std::mt19937 rng(6705);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto add = [&](Vec3_t a, Vec3_t b, Vec3_t c) {
    for (const double z : {0.0, 3.25, -7.5}) out.push_back({Vec3_t{a.x, a.y, z}, Vec3_t{b.x, b.y, z}, Vec3_t{c.x, c.y, z}});
    out.push_back({Vec3_t{a.x, a.y, 0.0}, Vec3_t{b.x, b.y, 0.5}, Vec3_t{c.x, c.y, 1.0}});
    out.push_back({Vec3_t{a.x, a.y, 1e-9}, Vec3_t{b.x, b.y, 0.0}, Vec3_t{c.x, c.y, 0.0}});
  };
  for (const int teeth : {12, 100, 1000}) {
    for (const Vec3_t c : {Vec3_t{0, 0, 0}, Vec3_t{1e4, -3e4, 0}}) {
      std::vector<Vec3_t> p;
      for (int i = 0; i < 4 * teeth; ++i) {
        const double a = kTwoPi * i / (4 * teeth), r = (i / 2) % 2 == 0 ? 50.0 : 49.5;
        p.push_back(Vec3_t{c.x + r * std::cos(a), c.y + r * std::sin(a), 0});
      }
      for (size_t i = 0; i + 2 < p.size(); i += 3) add(p[i], p[i + 1], p[i + 2]);
    }
  }
  for (const double r : {1e-3, 0.1, 1.0, 37.0, 1e3, 1e6}) {
    for (const double sweep : {1e-9, 1e-6, 1e-3, 0.26, 1.0, 3.0, 6.0}) {
      const double a0 = kTwoPi * unit(rng);
      auto at = [&](double a) { return Vec3_t{3.0 + r * std::cos(a), -2.0 + r * std::sin(a), 0}; };
      add(at(a0), at(a0 + sweep * unit(rng)), at(a0 + sweep));
      add(at(a0 + sweep), at(a0 + 0.5 * sweep), at(a0));
    }
  }
  for (int i = 0; i < 60; ++i) {
    const double a = kTwoPi * i / 60, b = a + kPi / 60;
    add(Vec3_t{10 * std::cos(a), 10 * std::sin(a), 0}, Vec3_t{0.01 * std::cos(b), 0.01 * std::sin(b), 0},
        Vec3_t{10 * std::cos(a + 0.1), 10 * std::sin(a + 0.1), 0});
  }
  for (int i = 0; i < 40; ++i) {
    const double x = -40 + 2.0 * i;
    add(Vec3_t{x, 3, 0}, Vec3_t{x + 0.7, 3, 0}, Vec3_t{x + 2.0, 3, 0});
    add(Vec3_t{x, 3, 0}, Vec3_t{x + 0.7, 3 + 1e-12 * i, 0}, Vec3_t{x + 2.0, 3, 0});
    add(Vec3_t{x, x, 0}, Vec3_t{x + 0.5, x + 0.5 + 1e-9, 0}, Vec3_t{x + 1.0, x + 1.0, 0});
  }
  add(Vec3_t{1, 1, 0}, Vec3_t{1, 1, 0}, Vec3_t{2, 3, 0});
  add(Vec3_t{1, 1, 0}, Vec3_t{2, 3, 0}, Vec3_t{2, 3, 0});
  add(Vec3_t{1, 1, 0}, Vec3_t{2, 3, 0}, Vec3_t{1, 1, 0});
  return out;
}

}  // namespace

// The three-point constructions give, to the bit, the arcs (and failures)
// that the general pieces give step by step.
TEST(CvArcBuild, ThreePointArcsAreThoseOfTheGeneralSteps) {
  int arcs2 = 0, arcs3 = 0, refused = 0;
  const auto triples = ArcTriples();
  for (size_t i = 0; i < triples.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& [p0, p1, p2] = triples[i];
    CvArc_t got{}, want{};
    const ErrorKind rc = CvArcFrom3Points2D(&p0, &p1, &p2, &got);
    ASSERT_EQ(rc, ArcFromPiecesXY(&p0, &p1, &p2, &want));
    if (rc == ERR_OK) {
      EXPECT_TRUE(SameArc(got, want));
      ++arcs2;
    } else {
      ++refused;
    }
    CvFrame_t gotFrame{}, wantFrame{};
    const ErrorKind rc3 = CvArcFrom3Points3D(&p0, &p1, &p2, &got, &gotFrame);
    ASSERT_EQ(rc3, ArcFromPieces3D(&p0, &p1, &p2, &want, &wantFrame));
    if (rc3 == ERR_OK) {
      EXPECT_TRUE(SameArc(got, want));
      EXPECT_EQ(std::memcmp(&gotFrame, &wantFrame, sizeof gotFrame), 0);
      ++arcs3;
    }
  }
  EXPECT_GT(arcs2, 1000);
  EXPECT_GT(arcs3, 1000);
  EXPECT_GT(refused, 20);
}
