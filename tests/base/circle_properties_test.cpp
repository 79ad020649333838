// Properties of the arc and circle intersections and constructions, on random
// input with fixed seeds: reported points lie on both curves, the reported
// parameters and fractions give the points back, and the counts agree with an
// independent computation away from tangency.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/cvArc.h"
#include "base/cvX.h"
#include "base/tol.h"

namespace {

double AngleOf(const Vec3_t& c, const Vec3_t& p) {
  double a = std::atan2(p.y - c.y, p.x - c.x);
  if (a < 0) a += kTwoPi;
  return a;
}

// Counter-clockwise distance from a to b in [0, 2pi).
double CcwGap(double a, double b) {
  double d = std::fmod(b - a, kTwoPi);
  if (d < 0) d += kTwoPi;
  return d;
}

// Whether angle lies in the counter-clockwise range start..end, and how far
// inside or outside (radians, positive inside).
double RangeMargin(double start, double end, double angle) {
  double sweep = end - start;
  if (sweep <= 0) sweep += kTwoPi;
  const double g = CcwGap(start, angle);
  if (g <= sweep) return std::min(g, sweep - g);
  return -std::min(g - sweep, kTwoPi - g);
}

Vec3_t OnCircle(const Vec3_t& c, double r, double a) { return Vec3_t{c.x + r * std::cos(a), c.y + r * std::sin(a), c.z}; }

}  // namespace

// Segment against circle: the count follows from the distance of the line to
// the centre and the positions of the crossings on the segment; each point
// lies on the circle and the segment at its parameter, the points are ordered
// along the segment and the circle fraction gives the point's angle.
TEST(CircleProperties, LineCircleAgreesWithDirectSolution) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int twos = 0, ones = 0;
  for (int i = 0; i < 20000; ++i) {
    const Vec3_t c{8 * u(rng) - 4, 8 * u(rng) - 4, 2 * u(rng)};
    const double r = 0.05 + 4 * u(rng);
    const Vec3_t P0{8 * u(rng) - 4, 8 * u(rng) - 4, 0}, P1{8 * u(rng) - 4, 8 * u(rng) - 4, 0};
    const double dx = P1.x - P0.x, dy = P1.y - P0.y, L2 = dx * dx + dy * dy;
    if (L2 < 1e-6) continue;
    // Roots of |P0 + s d - c|^2 = r^2.
    const double fx = P0.x - c.x, fy = P0.y - c.y;
    const double B = 2 * (fx * dx + fy * dy), C = fx * fx + fy * fy - r * r;
    const double D = B * B - 4 * L2 * C;
    if (std::fabs(D) < 1e-6) continue;  // near tangency the answer is the tolerance's
    int want = 0;
    double s[2] = {0, 0};
    if (D > 0) {
      s[0] = (-B - std::sqrt(D)) / (2 * L2);
      s[1] = (-B + std::sqrt(D)) / (2 * L2);
      bool skip = false;
      for (double v : s) skip = skip || std::fabs(v) < 1e-7 || std::fabs(v - 1) < 1e-7;
      if (skip) continue;
      for (double v : s) want += (v > 0 && v < 1) ? 1 : 0;
    }
    Vec3_t X1{}, X2{};
    double t1 = -9, t2 = -9, f1 = -9, f2 = -9;
    int32_t count = -1;
    ASSERT_EQ(CvXLineCircle(&P0, &P1, &c, r, &X1, &t1, &f1, &X2, &t2, &f2, &count), ERR_OK);
    ASSERT_EQ(count, want) << i;
    if (count == 2) {
      ++twos;
      EXPECT_LT(t1, t2);
      EXPECT_NEAR(t1, s[0], 1e-9);
      EXPECT_NEAR(t2, s[1], 1e-9);
    }
    if (count == 1) {
      ++ones;
      EXPECT_NEAR(t1, (s[0] > 0 && s[0] < 1) ? s[0] : s[1], 1e-9);
    }
    const Vec3_t* xs[2] = {&X1, &X2};
    const double ts[2] = {t1, t2}, fs[2] = {f1, f2};
    for (int k = 0; k < count; ++k) {
      const Vec3_t& X = *xs[k];
      EXPECT_NEAR(std::hypot(X.x - c.x, X.y - c.y), r, 1e-9);
      EXPECT_NEAR(X.x, P0.x + ts[k] * dx, 1e-9);
      EXPECT_NEAR(X.y, P0.y + ts[k] * dy, 1e-9);
      EXPECT_EQ(X.z, c.z);
      const double back = fs[k] * kTwoPi;
      EXPECT_LT(std::fabs(std::remainder(back - AngleOf(c, X), kTwoPi)), 1e-9);
    }
  }
  EXPECT_GT(twos, 1000);
  EXPECT_GT(ones, 1000);
}

// A segment end on the circle is one crossing, reported at that end with its
// own coordinates, whether the segment leaves the circle outward, enters it
// or is a chord of it.
TEST(CircleProperties, SegmentEndsOnTheCircle) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 2000; ++i) {
    const Vec3_t c{0, 0, 0};
    const double r = 1.0;
    const double a = kTwoPi * u(rng);
    // Exactly on the circle as far as the 1e-14 test can see.
    Vec3_t E{std::cos(a), std::sin(a), 0.5};
    if (std::fabs(std::hypot(E.x, E.y) - 1.0) > 1e-15) continue;
    const Vec3_t out{E.x * 3, E.y * 3, 0.0};
    const double b = a + 0.5 + 2 * u(rng);
    const Vec3_t F{std::cos(b), std::sin(b), 0.25};
    if (std::fabs(std::hypot(F.x, F.y) - 1.0) > 1e-15) continue;
    Vec3_t X1{}, X2{};
    double t1 = -9, t2 = -9, f1 = -9, f2 = -9;
    int32_t count = -1;
    // Leaving outward from E: E only.
    ASSERT_EQ(CvXLineCircle(&E, &out, &c, r, &X1, &t1, &f1, &X2, &t2, &f2, &count), ERR_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(t1, 0.0);
    EXPECT_EQ(X1.z, E.z);
    // Arriving from outside at E: E only, at t = 1.
    ASSERT_EQ(CvXLineCircle(&out, &E, &c, r, &X1, &t1, &f1, &X2, &t2, &f2, &count), ERR_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(t1, 1.0);
    EXPECT_EQ(X1.x, E.x);
    EXPECT_EQ(X1.y, E.y);
    // A chord E -> F: both ends, in order.
    ASSERT_EQ(CvXLineCircle(&E, &F, &c, r, &X1, &t1, &f1, &X2, &t2, &f2, &count), ERR_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(t1, 0.0);
    EXPECT_EQ(t2, 1.0);
    EXPECT_EQ(X1.x, E.x);
    EXPECT_EQ(X2.x, F.x);
  }
}

// Segment against arc: every reported point lies in the arc's range and its
// arc fraction gives the point back through CvArcPointAtFraction; the count
// is that of the circle's crossings within the range.
TEST(CircleProperties, LineArcFractionsGiveThePointsBack) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int found = 0;
  for (int i = 0; i < 20000; ++i) {
    const Vec3_t c{4 * u(rng) - 2, 4 * u(rng) - 2, 0};
    const double r = 0.2 + 3 * u(rng);
    const double s = kTwoPi * u(rng), e = kTwoPi * u(rng);
    if (std::fabs(CcwGap(s, e)) < 1e-3 || std::fabs(CcwGap(e, s)) < 1e-3) continue;
    const int32_t cw = u(rng) < 0.5;
    const Vec3_t P0{8 * u(rng) - 4, 8 * u(rng) - 4, 0}, P1{8 * u(rng) - 4, 8 * u(rng) - 4, 0};
    Vec3_t C1{}, C2{};
    double ct1 = 0, ct2 = 0, cf1 = 0, cf2 = 0;
    int32_t ccount = 0;
    ASSERT_EQ(CvXLineCircle(&P0, &P1, &c, r, &C1, &ct1, &cf1, &C2, &ct2, &cf2, &ccount), ERR_OK);
    int want = 0;
    bool unclear = false;
    const Vec3_t* cx[2] = {&C1, &C2};
    for (int k = 0; k < ccount; ++k) {
      const double m = RangeMargin(s, e, AngleOf(c, *cx[k]));
      unclear = unclear || std::fabs(m) < 1e-7;
      want += m > 0 ? 1 : 0;
    }
    if (unclear) continue;
    Vec3_t X1{}, X2{};
    double t1 = -9, t2 = -9, f1 = -9, f2 = -9;
    int32_t count = -1;
    ASSERT_EQ(CvXLineArc(&P0, &P1, &c, r, s, e, cw, &X1, &t1, &f1, &X2, &t2, &f2, &count), ERR_OK);
    ASSERT_EQ(count, want) << i;
    if (count == 2) {
      EXPECT_LE(t1, t2);
    }
    const Vec3_t* xs[2] = {&X1, &X2};
    const double fs[2] = {f1, f2}, ts[2] = {t1, t2};
    for (int k = 0; k < count; ++k) {
      ++found;
      EXPECT_GE(fs[k], -1e-12);
      EXPECT_LE(fs[k], 1 + 1e-12);
      Vec3_t back{};
      ASSERT_EQ(CvArcPointAtFraction(&c, r, s, e, cw, fs[k], &back), ERR_OK);
      EXPECT_NEAR(back.x, xs[k]->x, 1e-8);
      EXPECT_NEAR(back.y, xs[k]->y, 1e-8);
      EXPECT_NEAR(xs[k]->x, P0.x + ts[k] * (P1.x - P0.x), 1e-9);
    }
  }
  EXPECT_GT(found, 3000);
}

// Circle against circle and arc against arc: the points lie on both circles,
// within both ranges, and both fractions give each point back; the count is
// the number of the circles' crossings inside both ranges.
TEST(CircleProperties, ArcArcPointsLieOnBothArcs) {
  std::mt19937 rng(14);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int found = 0;
  for (int i = 0; i < 20000; ++i) {
    const Vec3_t c1{4 * u(rng) - 2, 4 * u(rng) - 2, 0}, c2{4 * u(rng) - 2, 4 * u(rng) - 2, 0};
    const double r1 = 0.2 + 3 * u(rng), r2 = 0.2 + 3 * u(rng);
    const double h = std::hypot(c2.x - c1.x, c2.y - c1.y);
    if (std::fabs(h - (r1 + r2)) < 1e-6 || std::fabs(h - std::fabs(r1 - r2)) < 1e-6 || h < 1e-6) continue;
    double s1 = kTwoPi * u(rng), e1 = kTwoPi * u(rng), s2 = kTwoPi * u(rng), e2 = kTwoPi * u(rng);
    if (CcwGap(s1, e1) < 1e-3 || CcwGap(e1, s1) < 1e-3 || CcwGap(s2, e2) < 1e-3 || CcwGap(e2, s2) < 1e-3) continue;
    const int32_t cw1 = u(rng) < 0.5, cw2 = u(rng) < 0.5;
    Vec3_t C1{}, C2{};
    double a = 0, b = 0, cc = 0, d = 0;
    int32_t cstate = 0;
    ASSERT_EQ(CvXCircleCircle(&c1, r1, &c2, r2, &C1, &a, &b, &C2, &cc, &d, &cstate), ERR_OK);
    const bool cross = h < r1 + r2 && h > std::fabs(r1 - r2);
    ASSERT_EQ(cstate, cross ? 2 : 0) << i;
    int want = 0;
    bool unclear = false;
    const Vec3_t* cx[2] = {&C1, &C2};
    for (int k = 0; k < (cstate == 2 ? 2 : 0); ++k) {
      const double m1 = RangeMargin(s1, e1, AngleOf(c1, *cx[k]));
      const double m2 = RangeMargin(s2, e2, AngleOf(c2, *cx[k]));
      unclear = unclear || std::fabs(m1) < 1e-7 || std::fabs(m2) < 1e-7;
      want += (m1 > 0 && m2 > 0) ? 1 : 0;
    }
    if (unclear) continue;
    Vec3_t X1{}, X2{};
    double f11 = -9, f12 = -9, f21 = -9, f22 = -9;
    int32_t state = -1;
    ASSERT_EQ(CvXArcArc(&c1, r1, s1, e1, cw1, &c2, r2, s2, e2, cw2, &X1, &f11, &f12, &X2, &f21, &f22, &state),
              ERR_OK);
    ASSERT_EQ(state, want) << i;
    if (state == 2) {
      EXPECT_LE(f11, f21);
    }
    const Vec3_t* xs[2] = {&X1, &X2};
    const double g1[2] = {f11, f21}, g2[2] = {f12, f22};
    for (int k = 0; k < state; ++k) {
      ++found;
      Vec3_t back1{}, back2{};
      ASSERT_EQ(CvArcPointAtFraction(&c1, r1, s1, e1, cw1, g1[k], &back1), ERR_OK);
      ASSERT_EQ(CvArcPointAtFraction(&c2, r2, s2, e2, cw2, g2[k], &back2), ERR_OK);
      EXPECT_NEAR(back1.x, xs[k]->x, 1e-8);
      EXPECT_NEAR(back1.y, xs[k]->y, 1e-8);
      EXPECT_NEAR(back2.x, xs[k]->x, 1e-8);
      EXPECT_NEAR(back2.y, xs[k]->y, 1e-8);
    }
  }
  EXPECT_GT(found, 2000);
}

// An arc through three points runs from the first through the second to the
// third: its point at fraction 0 is p0, at 1 is p2, and p1's fraction lies
// strictly between; the 3D form does the same in its frame.
TEST(CircleProperties, ThreePointArcsRunThroughTheirPoints) {
  std::mt19937 rng(15);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int built = 0;
  for (int i = 0; i < 5000; ++i) {
    const Vec3_t c{10 * u(rng) - 5, 10 * u(rng) - 5, 0};
    const double r = 0.01 + 20 * u(rng);
    const double a0 = kTwoPi * u(rng);
    const double sweep = (0.01 + 6.2 * u(rng)) * (u(rng) < 0.5 ? -1 : 1);
    const double a1 = a0 + sweep * (0.1 + 0.8 * u(rng)), a2 = a0 + sweep;
    const Vec3_t p0 = OnCircle(c, r, a0), p1 = OnCircle(c, r, a1), p2 = OnCircle(c, r, a2);
    CvArc_t arc{};
    if (CvArcFrom3Points2D(&p0, &p1, &p2, &arc) != ERR_OK) continue;
    ++built;
    EXPECT_NEAR(arc.radius, r, 1e-6 * (1 + r));
    EXPECT_EQ(arc.clockwise, sweep < 0 ? 1 : 0);
    EXPECT_NEAR(CvArcSweep(&arc), std::fabs(sweep), 1e-6);
    Vec3_t q0{}, q2{};
    ASSERT_EQ(CvArcPointAtFraction(&arc.centre, arc.radius, arc.startAngle, arc.endAngle, arc.clockwise, 0.0, &q0),
              ERR_OK);
    ASSERT_EQ(CvArcPointAtFraction(&arc.centre, arc.radius, arc.startAngle, arc.endAngle, arc.clockwise, 1.0, &q2),
              ERR_OK);
    EXPECT_NEAR(q0.x, p0.x, 1e-6 * (1 + r));
    EXPECT_NEAR(q0.y, p0.y, 1e-6 * (1 + r));
    EXPECT_NEAR(q2.x, p2.x, 1e-6 * (1 + r));
    EXPECT_NEAR(q2.y, p2.y, 1e-6 * (1 + r));
    double f1 = -1;
    ASSERT_EQ(CvArcFractionOfPoint(&arc.centre, arc.startAngle, arc.endAngle, arc.clockwise, &p1, &f1), ERR_OK);
    EXPECT_GT(f1, 0.0);
    EXPECT_LT(f1, 1.0);
    EXPECT_NEAR(f1, (a1 - a0) / sweep, 1e-6);

    // The same three points turned into space by a rotation about the x axis.
    const double ca = std::cos(0.7), sa = std::sin(0.7);
    const Vec3_t w0{p0.x, p0.y * ca + 2, p0.y * sa}, w1{p1.x, p1.y * ca + 2, p1.y * sa};
    const Vec3_t w2{p2.x, p2.y * ca + 2, p2.y * sa};
    for (double f : {0.0, f1, 1.0}) {
      Vec3_t pt{}, tg{};
      ASSERT_EQ(CvArcPointAtFraction3D(1, &w0, &w1, &w2, f, &pt, &tg), ERR_OK);
      const Vec3_t& want = f == 0.0 ? w0 : (f == 1.0 ? w2 : w1);
      EXPECT_NEAR(pt.x, want.x, 1e-6 * (1 + r));
      EXPECT_NEAR(pt.y, want.y, 1e-6 * (1 + r));
      EXPECT_NEAR(pt.z, want.z, 1e-6 * (1 + r));
    }
  }
  EXPECT_GT(built, 4000);
}

// The nearest point of an arc is at least as near as any point of the arc.
TEST(CircleProperties, NearestPointIsNearest) {
  std::mt19937 rng(16);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 2000; ++i) {
    const Vec3_t c{2 * u(rng) - 1, 2 * u(rng) - 1, 0};
    const double r = 0.2 + 3 * u(rng);
    const double s = kTwoPi * u(rng), e = kTwoPi * u(rng);
    if (CcwGap(s, e) < 1e-3) continue;
    const int32_t cw = u(rng) < 0.5;
    const Vec3_t q{8 * u(rng) - 4, 8 * u(rng) - 4, 0};
    Vec3_t n{0, 0, 7};
    double f = -9, d = -9;
    ASSERT_EQ(CvArcNearestPoint(&q, &c, r, s, e, cw, &n, &f, &d), ERR_OK);
    EXPECT_EQ(n.z, 7.0);
    EXPECT_NEAR(d, std::hypot(n.x - q.x, n.y - q.y), 1e-9);
    double best = 1e300;
    for (int k = 0; k <= 400; ++k) {
      Vec3_t p{};
      ASSERT_EQ(CvArcPointAtFraction(&c, r, s, e, cw, k / 400.0, &p), ERR_OK);
      best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
    }
    EXPECT_LE(d, best + 1e-9);
    Vec3_t back{};
    ASSERT_EQ(CvArcPointAtFraction(&c, r, s, e, cw, f, &back), ERR_OK);
    EXPECT_NEAR(back.x, n.x, 1e-8);
    EXPECT_NEAR(back.y, n.y, 1e-8);
  }
}
