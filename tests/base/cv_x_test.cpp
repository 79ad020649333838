#include "base/cvX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "base/cvArc.h"
#include "tests/support/geom_test_util.h"

namespace {

struct LineLineResult {
  Vec3_t X{99, 99, 99}, X2{99, 99, 99};
  double t = 99, u = 99, t2 = 99, u2 = 99;
  int32_t state = 99;
};

LineLineResult Cross(const Vec3_t& P0, const Vec3_t& P1, const Vec3_t& Q0, const Vec3_t& Q1) {
  LineLineResult r;
  EXPECT_EQ(CvXLineLine(&P0, &P1, &Q0, &Q1, &r.X, &r.t, &r.u, &r.X2, &r.t2, &r.u2, &r.state), ERR_OK);
  return r;
}

TEST(CvXLineLine, States) {
  const struct {
    const char* name;
    Vec3_t P0, P1, Q0, Q1;
    int32_t state;
    double t, u;
    Vec3_t X;
  } cases[] = {
      {"crossing at midpoints", {-1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, CVX_MEET, 0.5, 0.5, {0, 0, 0}},
      {"vertical against an end", {0, 0, 0}, {0, 2, 0}, {1e-14, 1, 0}, {5, 1, 0}, CVX_MEET, 0.5, 0.0, {1e-14, 1, 0}},
      {"crossing beyond an end", {0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, CVX_OUTSIDE, 3.0, 0.5, {3, 0, 0}},
      {"slanted crossing", {0, 0, 0}, {2, 1, 0}, {0, 1, 0}, {2, 0, 0}, CVX_MEET, 0.5, 0.5, {1, 0.5, 0}},
      {"point on segment", {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {4, 0, 0}, CVX_MEET, 0.0, 0.25, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    const LineLineResult r = Cross(c.P0, c.P1, c.Q0, c.Q1);
    EXPECT_EQ(r.state, c.state) << c.name;
    EXPECT_NEAR(r.t, c.t, 1e-14) << c.name;
    EXPECT_NEAR(r.u, c.u, 1e-14) << c.name;
    EXPECT_EQ(r.X.x, c.X.x) << c.name;
    EXPECT_EQ(r.X.y, c.X.y) << c.name;
  }

  // Collinear with a common piece: ordered by t.
  LineLineResult r = Cross({0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0});
  EXPECT_EQ(r.state, CVX_OVERLAP);
  ExpectPoint(r.X, 1, 0, 0, 0);
  EXPECT_EQ(r.t, 0.5);
  EXPECT_EQ(r.u, 0.0);
  ExpectPoint(r.X2, 2, 0, 0, 0);
  EXPECT_EQ(r.t2, 1.0);
  EXPECT_EQ(r.u2, 0.5);
  // Reversed second segment: the same piece, still ordered by t.
  r = Cross({0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 0, 0});
  EXPECT_EQ(r.state, CVX_OVERLAP);
  EXPECT_EQ(r.t, 0.5);
  EXPECT_EQ(r.u, 1.0);
  EXPECT_EQ(r.t2, 1.0);
  EXPECT_EQ(r.u2, 0.5);

  // Collinear touching in one point.
  r = Cross({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0});
  EXPECT_EQ(r.state, CVX_PARALLEL);
  ExpectPoint(r.X, 1, 0, 0, 0);
  ExpectPoint(r.X2, 1, 0, 0, 0);
  EXPECT_EQ(r.t, 1.0);
  EXPECT_EQ(r.u, 0.0);
  EXPECT_EQ(r.t2, 0.0);
  EXPECT_EQ(r.u2, 0.0);

  // Distinct parallels and collinear without common piece leave outputs.
  for (const auto& q : {std::pair<Vec3_t, Vec3_t>{{0, 1, 0}, {1, 1, 0}}, {{2, 0, 0}, {3, 0, 0}}}) {
    r = Cross({0, 0, 0}, {1, 0, 0}, q.first, q.second);
    EXPECT_EQ(r.state, CVX_PARALLEL);
    EXPECT_EQ(r.t, 99.0);
    EXPECT_EQ(r.X.x, 99.0);
  }

  // Degenerate first segment 1e-12 off the second; both degenerate.
  r = Cross({1, 1e-12, 0}, {1, 1e-12, 0}, {0, 0, 0}, {4, 0, 0});
  EXPECT_EQ(r.state, CVX_NONE);
  r = Cross({1, 1, 0}, {1, 1, 0}, {2, 2, 0}, {2, 2, 0});
  EXPECT_EQ(r.state, CVX_NONE);
  EXPECT_EQ(r.t, 99.0);
  EXPECT_EQ(r.X.x, 99.0);
}

// Crossing points of random segments lie on both carrying lines.
TEST(CvXLineLine, CrossingLiesOnBothLines) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  for (int i = 0; i < 2000; ++i) {
    const Vec3_t P0{u(rng), u(rng), 0}, P1{u(rng), u(rng), 0}, Q0{u(rng), u(rng), 0}, Q1{u(rng), u(rng), 0};
    const LineLineResult r = Cross(P0, P1, Q0, Q1);
    if (r.state != CVX_MEET && r.state != CVX_OUTSIDE) continue;
    EXPECT_NEAR(r.X.x, P0.x + r.t * (P1.x - P0.x), 1e-8);
    EXPECT_NEAR(r.X.y, P0.y + r.t * (P1.y - P0.y), 1e-8);
    EXPECT_NEAR(r.X.x, Q0.x + r.u * (Q1.x - Q0.x), 1e-8);
    EXPECT_NEAR(r.X.y, Q0.y + r.u * (Q1.y - Q0.y), 1e-8);
    const bool inside = r.t >= -1e-14 && r.t <= 1 + 1e-14 && r.u >= -1e-14 && r.u <= 1 + 1e-14;
    EXPECT_EQ(r.state == CVX_MEET, inside);
  }
}

TEST(CvXLineLine, SimpleVariantAndPointClassification) {
  const double P0[2] = {0, 0}, P1[2] = {2, 2}, Q0[2] = {0, 2}, Q1[2] = {2, 0};
  double X[2] = {0, 0}, t = 0, u = 0;
  int32_t state = 9;
  CvXLineLineSimple(P0, P1, Q0, Q1, X, &t, &u, &state);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(X[0], 1.0);
  const double S0[2] = {0, 0}, S1[2] = {1e-8, 0}, T0[2] = {0, 0}, T1[2] = {0, 1e-7};
  CvXLineLineSimple(S0, S1, T0, T1, X, &t, &u, &state);
  EXPECT_EQ(state, -1);  // unnormalised cross product of short segments
  const double R0[2] = {3, -1}, R1[2] = {3, 1};
  CvXLineLineSimple(P0, P1, R0, R1, X, &t, &u, &state);
  EXPECT_EQ(state, 1);

  const Vec3_t A{0, 0, 0}, B{2, 0, 0};
  const struct {
    Vec3_t C;
    int32_t side, position;
  } cases[] = {{{1, 1, 0}, 1, 0},  {{1, -1, 0}, -1, 0}, {{3, 0, 0}, 1, 0}, {{-1, 0, 0}, -1, 0},
               {{1, 0, 0}, 0, 1},  {{0, 0, 0}, 0, 2},   {{2, 0, 0}, 0, 3}};
  for (const auto& c : cases) {
    int32_t side = 9, pos = 9;
    CvPointVsSegment(&A, &B, &c.C, &side, &pos);
    EXPECT_EQ(side, c.side) << c.C.x << "," << c.C.y;
    EXPECT_EQ(pos, c.position) << c.C.x << "," << c.C.y;
  }
  int32_t side = 9, pos = 9;
  CvPointVsSegment(&A, &A, &B, &side, &pos);
  EXPECT_EQ(pos, -1);  // a segment without length
  EXPECT_EQ(side, 9);  // not written
}

TEST(CvXAngles, InRange) {
  const struct {
    double start, end, angle;
    int32_t in;
  } cases[] = {{0, kPi, kTwoPi, 1}, {kPi, kTwoPi, 0, 1}, {5.5, 1.0, 6.0, 1}, {5.5, 1.0, 0.5, 1},
               {5.5, 1.0, 3.0, 0},  {2.0, 2.0, 4.0, 1},  {1.0, 2.0, 2.0 + 5e-15, 1}, {1.0, 2.0, 2.001, 0}};
  for (const auto& c : cases) {
    int32_t in = 9;
    CvAngleInRange(c.start, c.end, c.angle, &in);
    EXPECT_EQ(in, c.in) << c.start << " " << c.end << " " << c.angle;
  }
  int32_t in = 0;
  ASSERT_EQ(CvAngleInRangeTol(1.0, 2.0, 2.0 + 5e-10, &in), ERR_OK);
  EXPECT_EQ(in, 1);
  CvAngleInRange(1.0, 2.0, 2.0 + 5e-10, &in);
  EXPECT_EQ(in, 0);
}

struct Hits {
  Vec3_t X1{}, X2{};
  double t1 = -9, f1 = -9, t2 = -9, f2 = -9;
  int32_t count = -9;
};

TEST(CvXCircles, SegmentAgainstCircleAndArc) {
  const Vec3_t c{0, 0, 0}, P0{-2, 0, 0}, P1{2, 0, 0};
  Hits h;
  ASSERT_EQ(CvXLineCircle(&P0, &P1, &c, 1.0, &h.X1, &h.t1, &h.f1, &h.X2, &h.t2, &h.f2, &h.count), ERR_OK);
  ASSERT_EQ(h.count, 2);
  ExpectPoint(h.X1, -1, 0, 0);
  EXPECT_NEAR(h.t1, 0.25, 1e-15);
  EXPECT_NEAR(h.f1, 0.5, 1e-15);
  ExpectPoint(h.X2, 1, 0, 0);
  EXPECT_NEAR(h.t2, 0.75, 1e-15);
  EXPECT_NEAR(h.f2, 0.0, 1e-15);

  const struct {
    double start, end;
    int32_t cw;
    double f1, f2;
  } arcs[] = {{0, kPi, 0, 1, 0}, {kPi, kTwoPi, 0, 0, 1}, {0, kPi, 1, 0, 1}};
  for (const auto& a : arcs) {
    Hits g;
    ASSERT_EQ(CvXLineArc(&P0, &P1, &c, 1.0, a.start, a.end, a.cw, &g.X1, &g.t1, &g.f1, &g.X2, &g.t2, &g.f2, &g.count),
              ERR_OK);
    ASSERT_EQ(g.count, 2);
    EXPECT_NEAR(g.f1, a.f1, 1e-12);
    EXPECT_NEAR(g.f2, a.f2, 1e-12);
    EXPECT_LT(g.t1, g.t2);
  }
  // Only the left crossing on an arc around (-1, 0).
  Hits g;
  ASSERT_EQ(CvXLineArc(&P0, &P1, &c, 1.0, 3 * kPi / 4, 5 * kPi / 4, 0, &g.X1, &g.t1, &g.f1, &g.X2, &g.t2, &g.f2,
                       &g.count),
            ERR_OK);
  ASSERT_EQ(g.count, 1);
  ExpectPoint(g.X1, -1, 0, 0);
  EXPECT_NEAR(g.f1, 0.5, 1e-12);
  // Only the right one: X2 moves to the first place.
  ASSERT_EQ(CvXLineArc(&P0, &P1, &c, 1.0, 7 * kPi / 4, kPi / 4, 0, &g.X1, &g.t1, &g.f1, &g.X2, &g.t2, &g.f2,
                       &g.count),
            ERR_OK);
  ASSERT_EQ(g.count, 1);
  ExpectPoint(g.X1, 1, 0, 0);
  EXPECT_NEAR(g.t1, 0.75, 1e-15);
  EXPECT_NEAR(g.f1, 0.5, 1e-12);

  // A segment ending on the circle keeps its end exactly, z included, and
  // reports it once whether it arrives from inside or from outside.
  const Vec3_t E0{-3, 0, 0}, E1{-1, 0, 5}, I0{0.5, 0, 0};
  ASSERT_EQ(CvXLineCircle(&E0, &E1, &c, 1.0, &h.X1, &h.t1, &h.f1, &h.X2, &h.t2, &h.f2, &h.count), ERR_OK);
  ASSERT_EQ(h.count, 1);
  EXPECT_EQ(h.t1, 1.0);
  ExpectPoint(h.X1, -1, 0, 5, 0);
  ASSERT_EQ(CvXLineCircle(&I0, &E1, &c, 1.0, &h.X1, &h.t1, &h.f1, &h.X2, &h.t2, &h.f2, &h.count), ERR_OK);
  ASSERT_EQ(h.count, 1);
  EXPECT_EQ(h.t1, 1.0);
  ExpectPoint(h.X1, -1, 0, 5, 0);
  // Both ends on the circle: a chord, two crossings at t = 0 and 1.
  const Vec3_t C0{0, 1, 0}, C1{1, 0, 0};
  ASSERT_EQ(CvXLineCircle(&C0, &C1, &c, 1.0, &h.X1, &h.t1, &h.f1, &h.X2, &h.t2, &h.f2, &h.count), ERR_OK);
  ASSERT_EQ(h.count, 2);
  EXPECT_EQ(h.t1, 0.0);
  EXPECT_EQ(h.t2, 1.0);
  ExpectPoint(h.X1, 0, 1, 0, 0);

  // Tangent just beyond the segment's end, within 1e-9: touching at t = 1.
  const Vec3_t T0{-2, 1, 0}, T1{-1e-10, 1, 0};
  ASSERT_EQ(CvXLineCircle(&T0, &T1, &c, 1.0, &h.X1, &h.t1, &h.f1, &h.X2, &h.t2, &h.f2, &h.count), ERR_OK);
  EXPECT_EQ(h.count, 1);
  EXPECT_EQ(h.t1, 1.0);
  EXPECT_NEAR(h.f1, 0.25, 1e-12);
  const Vec3_t F0{-2, 1, 0}, F1{-0.5, 1, 0};
  ASSERT_EQ(CvXLineCircle(&F0, &F1, &c, 1.0, &h.X1, &h.t1, &h.f1, &h.X2, &h.t2, &h.f2, &h.count), ERR_OK);
  EXPECT_EQ(h.count, 0);
  const Vec3_t M0{-2, 2, 0}, M1{2, 2, 0};
  ASSERT_EQ(CvXLineCircle(&M0, &M1, &c, 1.0, &h.X1, &h.t1, &h.f1, &h.X2, &h.t2, &h.f2, &h.count), ERR_OK);
  EXPECT_EQ(h.count, 0);
  // A segment without length crosses nothing and divides by nothing.
  ASSERT_EQ(CvXLineCircle(&M0, &M0, &c, 1.0, &h.X1, &h.t1, &h.f1, &h.X2, &h.t2, &h.f2, &h.count), ERR_OK);
  EXPECT_EQ(h.count, 0);
}

TEST(CvXCircles, ThreePointForms) {
  // Clockwise upper half from (-1,0) over (0,1) to (1,0).
  const Vec3_t a0{-1, 0, 0}, a1{0, 1, 0}, a2{1, 0, 0};
  const Vec3_t P0{0.5, -2, 0}, P1{0.5, 2, 0};
  Hits h;
  ASSERT_EQ(CvXLineArc3Pt(&P0, &P1, &a0, &a1, &a2, &h.X1, &h.t1, &h.f1, &h.X2, &h.t2, &h.f2, &h.count), ERR_OK);
  ASSERT_EQ(h.count, 1);
  ExpectPoint(h.X1, 0.5, std::sqrt(0.75), 0);
  EXPECT_NEAR(h.f1, 2.0 / 3.0, 1e-12);  // along the travel from (-1,0)
  Hits k;
  ASSERT_EQ(CvXArc3PtLine(&a0, &a1, &a2, &P0, &P1, &k.X1, &k.f1, &k.t1, &k.X2, &k.f2, &k.t2, &k.count), ERR_OK);
  EXPECT_EQ(k.count, 1);
  EXPECT_EQ(k.f1, h.f1);
  EXPECT_EQ(k.t1, h.t1);

  // Full circle: fractions measured clockwise from the record's start (1,0).
  ASSERT_EQ(CvXLineCircle3Pt(&P0, &P1, &a0, &a1, &a2, &h.X1, &h.t1, &h.f1, &h.X2, &h.t2, &h.f2, &h.count), ERR_OK);
  ASSERT_EQ(h.count, 2);
  ExpectPoint(h.X1, 0.5, -std::sqrt(0.75), 0);
  EXPECT_NEAR(h.f1, 1.0 / 6.0, 1e-12);
  EXPECT_NEAR(h.f2, 5.0 / 6.0, 1e-12);
  const Vec3_t l0{0, 0, 0}, l1{1, 1, 0}, l2{2, 2, 0};
  EXPECT_EQ(CvXLineArc3Pt(&P0, &P1, &l0, &l1, &l2, &h.X1, &h.t1, &h.f1, &h.X2, &h.t2, &h.f2, &h.count),
            ERR_NO_INTERSECTION);
  EXPECT_EQ(h.count, 0);
}

struct CC {
  Vec3_t X1{}, X2{};
  double f11 = -9, f12 = -9, f21 = -9, f22 = -9;
  int32_t state = -9;
};

TEST(CvXCircles, CircleCircleStates) {
  const Vec3_t o{0, 0, 0}, one{1, 0, 0}, two{2, 0, 0}, half{0.5, 0, 0};
  CC r;
  ASSERT_EQ(CvXCircleCircle(&o, 1.0, &one, 1.0, &r.X1, &r.f11, &r.f12, &r.X2, &r.f21, &r.f22, &r.state), ERR_OK);
  ASSERT_EQ(r.state, 2);
  ExpectPoint(r.X1, 0.5, std::sqrt(0.75), 0);
  EXPECT_NEAR(r.f11, 1.0 / 6.0, 1e-12);
  EXPECT_NEAR(r.f21, 5.0 / 6.0, 1e-12);
  EXPECT_NEAR(r.f12, 1.0 / 3.0, 1e-12);

  const struct {
    Vec3_t c2;
    double r1, r2;
    int32_t state;
    Vec3_t X1;
  } cases[] = {
      {two, 1, 1, 1, {1, 0, 0}},        // external tangency
      {half, 1, 0.5, 1, {1, 0, 0}},     // circle 2 inside, touching
      {half, 0.5, 1, 1, {-0.5, 0, 0}},  // circle 1 inside, touching
      {o, 1, 2, 0, {}},                 // concentric
      {o, 1, 1, 3, {}},                 // identical
      {{5, 0, 0}, 1, 1, 0, {}},         // apart
      {{0.1, 0, 0}, 1, 0.5, 0, {}},     // nested
  };
  for (const auto& c : cases) {
    CC s;
    ASSERT_EQ(CvXCircleCircle(&o, c.r1, &c.c2, c.r2, &s.X1, &s.f11, &s.f12, &s.X2, &s.f21, &s.f22, &s.state), ERR_OK);
    EXPECT_EQ(s.state, c.state) << c.c2.x << " " << c.r1 << " " << c.r2;
    if (c.state == 1) ExpectPoint(s.X1, c.X1.x, c.X1.y, c.X1.z);
  }
}

// The intersections of two circles lie on both.
TEST(CvXCircles, IntersectionsLieOnBothCircles) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int twos = 0;
  for (int i = 0; i < 3000; ++i) {
    const Vec3_t c1{10 * u(rng) - 5, 10 * u(rng) - 5, 0}, c2{10 * u(rng) - 5, 10 * u(rng) - 5, 0};
    const double r1 = 0.1 + 6 * u(rng), r2 = 0.1 + 6 * u(rng);
    CC r;
    ASSERT_EQ(CvXCircleCircle(&c1, r1, &c2, r2, &r.X1, &r.f11, &r.f12, &r.X2, &r.f21, &r.f22, &r.state), ERR_OK);
    if (r.state != 2) continue;
    ++twos;
    for (const Vec3_t& X : {r.X1, r.X2}) {
      EXPECT_NEAR(std::hypot(X.x - c1.x, X.y - c1.y), r1, 1e-9);
      EXPECT_NEAR(std::hypot(X.x - c2.x, X.y - c2.y), r2, 1e-9);
    }
    EXPECT_LE(r.f11, r.f21);
    const double a1 = std::atan2(r.X1.y - c1.y, r.X1.x - c1.x);
    EXPECT_NEAR(std::fmod(a1 + kTwoPi, kTwoPi) / kTwoPi, r.f11, 1e-9);
  }
  EXPECT_GT(twos, 500);
}

TEST(CvXCircles, ArcArc) {
  const Vec3_t o{0, 0, 0};
  CC r;
  // Same circle, overlapping arcs (0, pi/2) and (pi/4, pi).
  ASSERT_EQ(CvXArcArc(&o, 1.0, 0.0, kPi / 2, 0, &o, 1.0, kPi / 4, kPi, 0, &r.X1, &r.f11, &r.f12, &r.X2, &r.f21,
                      &r.f22, &r.state),
            ERR_OK);
  EXPECT_EQ(r.state, 3);
  ExpectPoint(r.X1, std::sqrt(0.5), std::sqrt(0.5), 0);
  ExpectPoint(r.X2, 0, 1, 0);
  EXPECT_NEAR(r.f11, 0.5, 1e-12);
  EXPECT_NEAR(r.f12, 0.0, 1e-12);
  EXPECT_NEAR(r.f21, 1.0, 1e-12);
  EXPECT_NEAR(r.f22, 1.0 / 3.0, 1e-12);
  // Same circle, no overlap: state 3 with zeros.
  ASSERT_EQ(CvXArcArc(&o, 1.0, 0.0, 0.5, 0, &o, 1.0, 2.0, 3.0, 0, &r.X1, &r.f11, &r.f12, &r.X2, &r.f21, &r.f22,
                      &r.state),
            ERR_OK);
  EXPECT_EQ(r.state, 3);
  ExpectPoint(r.X1, 0, 0, 0, 0);
  ExpectPoint(r.X2, 0, 0, 0, 0);
  EXPECT_EQ(r.f11 + r.f12 + r.f21 + r.f22, 0.0);

  // Unit circles at 0 and (1,0): the upper crossing only on upper halves.
  const Vec3_t one{1, 0, 0};
  ASSERT_EQ(CvXArcArc(&o, 1.0, 0.0, kPi, 0, &one, 1.0, 0.0, kPi, 0, &r.X1, &r.f11, &r.f12, &r.X2, &r.f21, &r.f22,
                      &r.state),
            ERR_OK);
  EXPECT_EQ(r.state, 1);
  ExpectPoint(r.X1, 0.5, std::sqrt(0.75), 0);
  EXPECT_NEAR(r.f11, 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(r.f12, 2.0 / 3.0, 1e-12);
  // Lower half of circle 1 only: the second crossing moves to the first place.
  ASSERT_EQ(CvXArcArc(&o, 1.0, kPi, kTwoPi, 0, &one, 1.0, 0.0, kTwoPi, 0, &r.X1, &r.f11, &r.f12, &r.X2, &r.f21,
                      &r.f22, &r.state),
            ERR_OK);
  EXPECT_EQ(r.state, 1);
  ExpectPoint(r.X1, 0.5, -std::sqrt(0.75), 0);

  // Three-point forms: two upper half circles.
  const Vec3_t a0{1, 0, 0}, a1{0, 1, 0}, a2{-1, 0, 0};
  const Vec3_t b0{2, 0, 0}, b1{1, 1, 0}, b2{0, 0, 0};
  ASSERT_EQ(CvXArcArc3Pt(&a0, &a1, &a2, &b0, &b1, &b2, &r.X1, &r.f11, &r.f12, &r.X2, &r.f21, &r.f22, &r.state),
            ERR_OK);
  EXPECT_EQ(r.state, 1);
  ExpectPoint(r.X1, 0.5, std::sqrt(0.75), 0);
  ASSERT_EQ(CvXCircleCircle3Pt(&a0, &a1, &a2, &b0, &b1, &b2, &r.X1, &r.f11, &r.f12, &r.X2, &r.f21, &r.f22, &r.state),
            ERR_OK);
  EXPECT_EQ(r.state, 2);
  EXPECT_NEAR(r.f11, 1.0 / 6.0, 1e-12);
  EXPECT_NEAR(r.f21, 5.0 / 6.0, 1e-12);
  // Clockwise circle: measured clockwise from the record's start.
  ASSERT_EQ(CvXCircleCircle3Pt(&a2, &a1, &a0, &b0, &b1, &b2, &r.X1, &r.f11, &r.f12, &r.X2, &r.f21, &r.f22, &r.state),
            ERR_OK);
  EXPECT_EQ(r.state, 2);
  EXPECT_NEAR(r.f11 + r.f21, 1.0, 1e-12);
}

TEST(CvXCircles, LineEllipse) {
  const double centre[2] = {1, 1};
  // Semi-axis a = 2 along x, b = 1 along y, no rotation; a horizontal line through the centre.
  const double L0[2] = {-5, 1}, L1[2] = {5, 1};
  Vec3_t X1{}, X2{};
  double s1 = 0, f1 = 0, s2 = 0, f2 = 0;
  int32_t count = -1;
  ASSERT_EQ(CvXLineEllipse(L0, L1, centre, 1.0, 2.0, 0.0, &X1, &s1, &f1, &X2, &s2, &f2, &count), ERR_OK);
  ASSERT_EQ(count, 2);
  ExpectPoint(X1, 3, 1, 0);
  EXPECT_NEAR(s1, 0.8, 1e-12);
  EXPECT_NEAR(f1, 0.0, 1e-12);
  ExpectPoint(X2, -1, 1, 0);
  EXPECT_NEAR(f2, 0.5, 1e-12);
  // Rotated by 90 degrees: the long axis is vertical.
  const double V0[2] = {1, -5}, V1[2] = {1, 5};
  ASSERT_EQ(CvXLineEllipse(V0, V1, centre, 1.0, 2.0, kPi / 2, &X1, &s1, &f1, &X2, &s2, &f2, &count), ERR_OK);
  ASSERT_EQ(count, 2);
  ExpectPoint(X1, 1, 3, 0);
  // Tangent along the top, and a miss.
  const double T0[2] = {-5, 2}, T1[2] = {5, 2};
  ASSERT_EQ(CvXLineEllipse(T0, T1, centre, 1.0, 2.0, 0.0, &X1, &s1, &f1, &X2, &s2, &f2, &count), ERR_OK);
  EXPECT_EQ(count, 1);
  ExpectPoint(X1, 1, 2, 0);
  EXPECT_NEAR(f1, 0.25, 1e-12);
  const double M0[2] = {-5, 3}, M1[2] = {5, 3};
  ASSERT_EQ(CvXLineEllipse(M0, M1, centre, 1.0, 2.0, 0.0, &X1, &s1, &f1, &X2, &s2, &f2, &count), ERR_OK);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(CvXLineEllipse(M0, M0, centre, 1.0, 2.0, 0.0, &X1, &s1, &f1, &X2, &s2, &f2, &count), ERR_OK);
  EXPECT_EQ(count, 0);
}

}  // namespace

// Segment intersections checked against an exact reference: every pair of
// segments between the points of a small integer grid, so crossings,
// collinear overlaps, touching ends and point-like segments all occur and the
// expected answer follows from integer arithmetic.
namespace {

struct Seg {
  long x0, y0, x1, y1;
};

long Cross(long ax, long ay, long bx, long by) { return ax * by - ay * bx; }

// Parameter of grid point (px, py) on s, for a point known to lie on its line.
double ParamOn(const Seg& s, long px, long py) {
  const long dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  return dx != 0 ? double(px - s.x0) / double(dx) : double(py - s.y0) / double(dy);
}

bool OnSegment(const Seg& s, long px, long py) {
  if (Cross(s.x1 - s.x0, s.y1 - s.y0, px - s.x0, py - s.y0) != 0) return false;
  return std::min(s.x0, s.x1) <= px && px <= std::max(s.x0, s.x1) && std::min(s.y0, s.y1) <= py &&
         py <= std::max(s.y0, s.y1);
}

struct Result {
  Vec3_t X{99, 99, 99}, X2{99, 99, 99};
  double t = 99, u = 99, t2 = 99, u2 = 99;
  int32_t state = 99;
};

Result RunLineLine(const Seg& p, const Seg& q) {
  const Vec3_t P0{double(p.x0), double(p.y0), 0}, P1{double(p.x1), double(p.y1), 0};
  const Vec3_t Q0{double(q.x0), double(q.y0), 0}, Q1{double(q.x1), double(q.y1), 0};
  Result r;
  EXPECT_EQ(CvXLineLine(&P0, &P1, &Q0, &Q1, &r.X, &r.t, &r.u, &r.X2, &r.t2, &r.u2, &r.state), ERR_OK);
  return r;
}

}  // namespace

TEST(CvXSegments, LineLineAgreesWithExactReferenceOnGrid) {
  std::vector<Seg> segs;
  const long n = 4;
  for (long a = 0; a < n * n; ++a) {
    for (long b = 0; b < n * n; ++b) segs.push_back({a % n, a / n, b % n, b / n});
  }
  int failures = 0;
  for (const Seg& p : segs) {
    for (const Seg& q : segs) {
      if (failures > 20) return;
      const Result r = RunLineLine(p, q);
      const bool pPoint = p.x0 == p.x1 && p.y0 == p.y1;
      const bool qPoint = q.x0 == q.x1 && q.y0 == q.y1;
      const auto where = [&] {
        return ::testing::Message() << "P (" << p.x0 << "," << p.y0 << ")-(" << p.x1 << "," << p.y1 << ") Q ("
                                    << q.x0 << "," << q.y0 << ")-(" << q.x1 << "," << q.y1 << ")";
      };
      if (pPoint && qPoint) {
        if (r.state != CVX_NONE) ++failures;
        EXPECT_EQ(r.state, CVX_NONE) << where();
        continue;
      }
      if (pPoint || qPoint) {
        const Seg& pt = pPoint ? p : q;
        const Seg& other = pPoint ? q : p;
        const bool on = OnSegment(other, pt.x0, pt.y0);
        const int32_t want = on ? CVX_MEET : CVX_NONE;
        if (r.state != want) ++failures;
        EXPECT_EQ(r.state, want) << where();
        if (on) {
          const double otherParam = pPoint ? r.u : r.t;
          const double ownParam = pPoint ? r.t : r.u;
          EXPECT_NEAR(otherParam, ParamOn(other, pt.x0, pt.y0), 1e-12) << where();
          EXPECT_EQ(ownParam, 0.0) << where();
          EXPECT_NEAR(r.X.x, double(pt.x0), 1e-12) << where();
          EXPECT_NEAR(r.X.y, double(pt.y0), 1e-12) << where();
        }
        continue;
      }
      const long d1x = p.x1 - p.x0, d1y = p.y1 - p.y0, d2x = q.x1 - q.x0, d2y = q.y1 - q.y0;
      const long den = Cross(d1x, d1y, d2x, d2y);
      if (den == 0) {
        // Parallel: collect the common points of the two segments.
        std::vector<std::pair<double, double>> common;  // (t, u)
        std::vector<std::pair<long, long>> pts;
        const long ends[4][2] = {{p.x0, p.y0}, {p.x1, p.y1}, {q.x0, q.y0}, {q.x1, q.y1}};
        for (const auto& e : ends) {
          if (OnSegment(p, e[0], e[1]) && OnSegment(q, e[0], e[1]) &&
              std::find(pts.begin(), pts.end(), std::make_pair(e[0], e[1])) == pts.end()) {
            pts.push_back({e[0], e[1]});
            common.push_back({ParamOn(p, e[0], e[1]), ParamOn(q, e[0], e[1])});
          }
        }
        if (pts.size() >= 2) {
          std::vector<size_t> order = {0, 1};
          if (common[1].first < common[0].first) order = {1, 0};
          const bool ok = r.state == CVX_OVERLAP;
          if (!ok) ++failures;
          EXPECT_EQ(r.state, CVX_OVERLAP) << where();
          if (!ok) continue;
          EXPECT_NEAR(r.X.x, double(pts[order[0]].first), 1e-12) << where();
          EXPECT_NEAR(r.X.y, double(pts[order[0]].second), 1e-12) << where();
          EXPECT_NEAR(r.t, common[order[0]].first, 1e-12) << where();
          EXPECT_NEAR(r.u, common[order[0]].second, 1e-12) << where();
          EXPECT_NEAR(r.X2.x, double(pts[order[1]].first), 1e-12) << where();
          EXPECT_NEAR(r.X2.y, double(pts[order[1]].second), 1e-12) << where();
          EXPECT_NEAR(r.t2, common[order[1]].first, 1e-12) << where();
          EXPECT_NEAR(r.u2, common[order[1]].second, 1e-12) << where();
        } else if (pts.size() == 1) {
          const bool ok = r.state == CVX_PARALLEL && r.X.x == double(pts[0].first) &&
                          r.X.y == double(pts[0].second) && r.X2.x == r.X.x && r.X2.y == r.X.y;
          if (!ok) ++failures;
          EXPECT_EQ(r.state, CVX_PARALLEL) << where();
          EXPECT_EQ(r.X.x, double(pts[0].first)) << where();
          EXPECT_EQ(r.X.y, double(pts[0].second)) << where();
          EXPECT_EQ(r.X2.x, r.X.x) << where();
          EXPECT_EQ(r.X2.y, r.X.y) << where();
          EXPECT_NEAR(r.t, common[0].first, 1e-12) << where();
          EXPECT_NEAR(r.u, common[0].second, 1e-12) << where();
          EXPECT_EQ(r.t2, 0.0) << where();
          EXPECT_EQ(r.u2, 0.0) << where();
        } else {
          if (r.state != CVX_PARALLEL) ++failures;
          EXPECT_EQ(r.state, CVX_PARALLEL) << where();
        }
        continue;
      }
      // Crossing lines: t = ((Q0 - P0) x d2) / (d1 x d2), u = ((Q0 - P0) x d1) / (d1 x d2).
      const long wx = q.x0 - p.x0, wy = q.y0 - p.y0;
      const double t = double(Cross(wx, wy, d2x, d2y)) / double(den);
      const double u = double(Cross(wx, wy, d1x, d1y)) / double(den);
      const bool inside = t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0;
      const int32_t want = inside ? CVX_MEET : CVX_OUTSIDE;
      if (r.state != want) ++failures;
      EXPECT_EQ(r.state, want) << where();
      EXPECT_NEAR(r.t, t, 1e-12) << where();
      EXPECT_NEAR(r.u, u, 1e-12) << where();
      EXPECT_NEAR(r.X.x, double(p.x0) + t * double(d1x), 1e-12) << where();
      EXPECT_NEAR(r.X.y, double(p.y0) + t * double(d1y), 1e-12) << where();
    }
  }
}

// Collinear segments and arcs of one circle at part-sized coordinates: the
// overlap (state 3) must not depend on whether the part is drawn at 1 or at
// 10000 units, and pieces a visible distance apart must never be taken for
// one line or one circle.
namespace {

const double kScales[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
const int kTrials = 2000;
// Points this close are one point: the distance up to which the overlap ends
// must lie on both pieces, and 100 times below the offsets of the
// non-collinear cases.
const double kPointTol = 1e-6;

Vec3_t OnLine(const Vec3_t& base, double dx, double dy, double v) { return Vec3_t{base.x + v * dx, base.y + v * dy, 0}; }

Vec3_t OnCircle(const Vec3_t& c, double r, double a) { return Vec3_t{c.x + r * std::cos(a), c.y + r * std::sin(a), 0}; }

// XY distance of R from the segment S0-S1.
double DistToSegment(const Vec3_t& R, const Vec3_t& S0, const Vec3_t& S1) {
  const double dx = S1.x - S0.x, dy = S1.y - S0.y;
  double f = ((R.x - S0.x) * dx + (R.y - S0.y) * dy) / (dx * dx + dy * dy);
  f = std::clamp(f, 0.0, 1.0);
  return std::hypot(R.x - (S0.x + f * dx), R.y - (S0.y + f * dy));
}

double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// Two segments on one line sharing a piece: state 3 at every scale, and the
// reported ends are the ends of the common piece, on both segments, with
// parameters that give them back.
TEST(CvXAtPartScale, CollinearOverlapIsFoundAtEveryScale) {
  for (const double s : kScales) {
    std::mt19937 rng(101);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    int overlaps = 0;
    for (int i = 0; i < kTrials; ++i) {
      const Vec3_t base{s * (2 * u01(rng) - 1), s * (2 * u01(rng) - 1), 0};
      const double angle = 6.283185307179586 * u01(rng);
      const double dx = std::cos(angle), dy = std::sin(angle);
      // Four positions along the line, at least 1% of the scale apart; for a
      // short piece nested in a long one, v[1] and v[2] only 0.05% to 0.55%
      // apart (a millimetre piece at a metre from the origin).
      const double kind = u01(rng);
      const bool nested = kind < 0.5, shortPiece = kind < 0.25;
      double v[4];
      v[0] = s * (2 * u01(rng) - 1);
      for (int k = 1; k < 4; ++k) {
        v[k] = v[k - 1] + s * ((k == 2 && shortPiece) ? 0.0005 + 0.005 * u01(rng) : 0.01 + u01(rng));
      }
      std::pair<double, double> p{v[0], nested ? v[3] : v[2]}, q{v[1], nested ? v[2] : v[3]};
      if (u01(rng) < 0.5) std::swap(p.first, p.second);
      if (u01(rng) < 0.5) std::swap(q.first, q.second);
      if (u01(rng) < 0.5) std::swap(p, q);
      const Vec3_t P0 = OnLine(base, dx, dy, p.first), P1 = OnLine(base, dx, dy, p.second);
      const Vec3_t Q0 = OnLine(base, dx, dy, q.first), Q1 = OnLine(base, dx, dy, q.second);
      const LineLineResult r = Cross(P0, P1, Q0, Q1);
      if (r.state != CVX_OVERLAP) continue;
      ++overlaps;
      const Vec3_t A = OnLine(base, dx, dy, v[1]), B = OnLine(base, dx, dy, v[2]);
      const bool direct = DistXY(r.X, A) <= kPointTol && DistXY(r.X2, B) <= kPointTol;
      const bool swapped = DistXY(r.X, B) <= kPointTol && DistXY(r.X2, A) <= kPointTol;
      EXPECT_TRUE(direct || swapped) << "scale " << s << " trial " << i;
      EXPECT_LE(r.t, r.t2) << "scale " << s << " trial " << i;
      for (const Vec3_t* X : {&r.X, &r.X2}) {
        EXPECT_LE(DistToSegment(*X, P0, P1), kPointTol) << "scale " << s << " trial " << i;
        EXPECT_LE(DistToSegment(*X, Q0, Q1), kPointTol) << "scale " << s << " trial " << i;
      }
      const double ts[2] = {r.t, r.t2}, us[2] = {r.u, r.u2};
      const Vec3_t* xs[2] = {&r.X, &r.X2};
      for (int k = 0; k < 2; ++k) {
        EXPECT_LE(DistXY(*xs[k], OnLine(P0, P1.x - P0.x, P1.y - P0.y, ts[k])), kPointTol) << "scale " << s;
        EXPECT_LE(DistXY(*xs[k], OnLine(Q0, Q1.x - Q0.x, Q1.y - Q0.y, us[k])), kPointTol) << "scale " << s;
      }
    }
    EXPECT_EQ(overlaps, kTrials) << "scale " << s << ": " << 100.0 * overlaps / kTrials << "% found as overlap";
  }
}

// Segments a visible distance apart (100 times the point tolerance and more)
// are not one line: parallel ones are reported parallel without common
// points, slightly tilted ones as crossing lines, and a point off the line is
// classified to its side.
TEST(CvXAtPartScale, SeparatedSegmentsAreNeverCollinear) {
  for (const double s : kScales) {
    std::mt19937 rng(202);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (int i = 0; i < kTrials; ++i) {
      const Vec3_t base{s * (2 * u01(rng) - 1), s * (2 * u01(rng) - 1), 0};
      const double angle = 6.283185307179586 * u01(rng);
      const double dx = std::cos(angle), dy = std::sin(angle);
      const double nx = -dy, ny = dx;  // left normal
      const double a = s * (2 * u01(rng) - 1), b = a + s * (0.01 + u01(rng));
      // Offsets from 1e-4 up to 1% of the scale, on either side.
      const double off = (u01(rng) < 0.5 ? -1 : 1) * std::max(1e-4, 1e-2 * s * u01(rng));
      const Vec3_t P0 = OnLine(base, dx, dy, a), P1 = OnLine(base, dx, dy, b);
      const Vec3_t shifted{base.x + off * nx, base.y + off * ny, 0};
      const Vec3_t Q0 = OnLine(shifted, dx, dy, a + 0.3 * (b - a)), Q1 = OnLine(shifted, dx, dy, b + 0.3 * (b - a));

      // Rounding may tilt the second segment enough for the lines to cross
      // far away; either way no common piece and no common point.
      const LineLineResult par = Cross(P0, P1, Q0, Q1);
      EXPECT_TRUE(par.state == CVX_PARALLEL || par.state == CVX_OUTSIDE)
          << "scale " << s << " trial " << i << " offset " << off << " state " << par.state;
      if (par.state == CVX_PARALLEL) {
        EXPECT_EQ(par.X.x, 99.0) << "scale " << s << " trial " << i;
      }

      int32_t side = 9, position = 9;
      const Vec3_t C = OnLine(shifted, dx, dy, 0.5 * (a + b));
      CvPointVsSegment(&P0, &P1, &C, &side, &position);
      EXPECT_EQ(side, off > 0 ? 1 : -1) << "scale " << s << " trial " << i;
      EXPECT_EQ(position, 0) << "scale " << s << " trial " << i;

      // Tilting the second segment so that it stays the same distance off at
      // one end and doubles it at the other: the lines cross outside.
      const Vec3_t T1{Q1.x + off * nx, Q1.y + off * ny, 0};
      const LineLineResult tilt = Cross(P0, P1, Q0, T1);
      EXPECT_EQ(tilt.state, CVX_OUTSIDE) << "scale " << s << " trial " << i << " offset " << off;

      // A segment crossing the middle of the first with its ends that far off
      // on either side meets it there.
      const double m = 0.5 * (a + b), h = 0.25 * (b - a);
      const Vec3_t M0{base.x + (m - h) * dx - off * nx, base.y + (m - h) * dy - off * ny, 0};
      const Vec3_t M1{base.x + (m + h) * dx + off * nx, base.y + (m + h) * dy + off * ny, 0};
      const LineLineResult meet = Cross(P0, P1, M0, M1);
      ASSERT_EQ(meet.state, CVX_MEET) << "scale " << s << " trial " << i << " offset " << off;
      EXPECT_LE(DistXY(meet.X, OnLine(base, dx, dy, m)), kPointTol) << "scale " << s << " trial " << i;
      EXPECT_NEAR(meet.u, 0.5, 1e-6) << "scale " << s << " trial " << i;
    }
  }
}

// A point that lies on the line within rounding is on it at every scale:
// between the ends, at an end, behind the start or beyond the end.
TEST(CvXAtPartScale, PointOnLongSegmentIsCollinear) {
  for (const double s : kScales) {
    std::mt19937 rng(303);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (int i = 0; i < kTrials; ++i) {
      const Vec3_t base{s * (2 * u01(rng) - 1), s * (2 * u01(rng) - 1), 0};
      const double angle = 6.283185307179586 * u01(rng);
      const double dx = std::cos(angle), dy = std::sin(angle);
      const double a = s * (2 * u01(rng) - 1), b = a + s * (0.01 + u01(rng));
      const Vec3_t A = OnLine(base, dx, dy, a), B = OnLine(base, dx, dy, b);
      const struct {
        double v;
        int32_t side, position;
      } cases[] = {{0.5 * (a + b), 0, 1}, {a - 0.5 * (b - a), -1, 0}, {b + 0.5 * (b - a), 1, 0}};
      for (const auto& c : cases) {
        const Vec3_t C = OnLine(base, dx, dy, c.v);
        int32_t side = 9, position = 9;
        CvPointVsSegment(&A, &B, &C, &side, &position);
        EXPECT_EQ(side, c.side) << "scale " << s << " trial " << i << " at " << c.v;
        EXPECT_EQ(position, c.position) << "scale " << s << " trial " << i << " at " << c.v;
      }
      int32_t side = 9, position = 9;
      CvPointVsSegment(&A, &B, &A, &side, &position);
      EXPECT_EQ(position, 2);
      CvPointVsSegment(&A, &B, &B, &side, &position);
      EXPECT_EQ(position, 3);
    }
  }
}

// Two arcs through three points each on one circle, sharing a piece: state 3
// at every scale, and the reported ends are the ends of the common piece, on
// both arcs at the fractions reported.
TEST(CvXAtPartScale, ArcsOfOneCircleOverlapAtEveryScale) {
  for (const double s : kScales) {
    std::mt19937 rng(404);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    int overlaps = 0;
    for (int i = 0; i < kTrials; ++i) {
      const Vec3_t c{s * (2 * u01(rng) - 1), s * (2 * u01(rng) - 1), 0};
      const double r = s * (0.05 + u01(rng));
      // Arc 1 covers o0..o2, arc 2 covers o1..o3 (angles), each at least 0.1
      // radians from the next.
      double o[4];
      o[0] = 6.283185307179586 * u01(rng);
      for (int k = 1; k < 4; ++k) o[k] = o[k - 1] + 0.1 + 1.4 * u01(rng);
      std::pair<double, double> a1{o[0], o[2]}, a2{o[1], o[3]};
      if (u01(rng) < 0.5) std::swap(a1.first, a1.second);
      if (u01(rng) < 0.5) std::swap(a2.first, a2.second);
      if (u01(rng) < 0.5) std::swap(a1, a2);
      const auto mid = [](const std::pair<double, double>& p) { return 0.5 * (p.first + p.second); };
      const Vec3_t A0 = OnCircle(c, r, a1.first), A1 = OnCircle(c, r, mid(a1)), A2 = OnCircle(c, r, a1.second);
      const Vec3_t B0 = OnCircle(c, r, a2.first), B1 = OnCircle(c, r, mid(a2)), B2 = OnCircle(c, r, a2.second);
      Vec3_t X1{}, X2{};
      double f11 = -9, f12 = -9, f21 = -9, f22 = -9;
      int32_t state = -1;
      ASSERT_EQ(CvXArcArc3Pt(&A0, &A1, &A2, &B0, &B1, &B2, &X1, &f11, &f12, &X2, &f21, &f22, &state), ERR_OK);
      if (state != 3) continue;
      ++overlaps;
      const Vec3_t E1 = OnCircle(c, r, o[1]), E2 = OnCircle(c, r, o[2]);
      const bool direct = DistXY(X1, E1) <= kPointTol && DistXY(X2, E2) <= kPointTol;
      const bool swapped = DistXY(X1, E2) <= kPointTol && DistXY(X2, E1) <= kPointTol;
      EXPECT_TRUE(direct || swapped) << "scale " << s << " trial " << i;
      EXPECT_LE(f11, f21) << "scale " << s << " trial " << i;
      CvArc_t A{}, B{};
      ASSERT_EQ(CvArcFrom3Points2D(&A0, &A1, &A2, &A), ERR_OK);
      ASSERT_EQ(CvArcFrom3Points2D(&B0, &B1, &B2, &B), ERR_OK);
      const Vec3_t* xs[2] = {&X1, &X2};
      const double g1[2] = {f11, f21}, g2[2] = {f12, f22};
      for (int k = 0; k < 2; ++k) {
        Vec3_t onA{}, onB{};
        ASSERT_EQ(CvArcPointAtFraction(&A.centre, A.radius, A.startAngle, A.endAngle, A.clockwise, g1[k], &onA),
                  ERR_OK);
        ASSERT_EQ(CvArcPointAtFraction(&B.centre, B.radius, B.startAngle, B.endAngle, B.clockwise, g2[k], &onB),
                  ERR_OK);
        EXPECT_LE(DistXY(onA, *xs[k]), kPointTol) << "scale " << s << " trial " << i;
        EXPECT_LE(DistXY(onB, *xs[k]), kPointTol) << "scale " << s << " trial " << i;
      }
    }
    EXPECT_EQ(overlaps, kTrials) << "scale " << s << ": " << 100.0 * overlaps / kTrials << "% found as overlap";
  }
}

// Circles whose centres or radii differ visibly are not one circle.
TEST(CvXAtPartScale, DistinctCirclesAreNeverTheSame) {
  for (const double s : kScales) {
    std::mt19937 rng(505);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (int i = 0; i < kTrials; ++i) {
      const Vec3_t c{s * (2 * u01(rng) - 1), s * (2 * u01(rng) - 1), 0};
      const double r = s * (0.05 + u01(rng));
      const double d = std::max(1e-4, 1e-3 * s * u01(rng));
      const double dir = 6.283185307179586 * u01(rng);
      const Vec3_t moved{c.x + d * std::cos(dir), c.y + d * std::sin(dir), 0};
      Vec3_t X1{}, X2{};
      double f11 = 0, f12 = 0, f21 = 0, f22 = 0;
      int32_t state = -1;
      // Concentric with a different radius: nothing in common.
      ASSERT_EQ(CvXCircleCircle(&c, r, &c, r + d, &X1, &f11, &f12, &X2, &f21, &f22, &state), ERR_OK);
      EXPECT_EQ(state, 0) << "scale " << s << " trial " << i;
      // Equal radii, centres apart: two crossings.
      ASSERT_EQ(CvXCircleCircle(&c, r, &moved, r, &X1, &f11, &f12, &X2, &f21, &f22, &state), ERR_OK);
      EXPECT_EQ(state, 2) << "scale " << s << " trial " << i;
      // Within rounding of each other: the same circle.
      const Vec3_t nudged{c.x * (1 + 1e-15), c.y, 0};
      ASSERT_EQ(CvXCircleCircle(&c, r, &nudged, r * (1 + 1e-15), &X1, &f11, &f12, &X2, &f21, &f22, &state), ERR_OK);
      EXPECT_EQ(state, 3) << "scale " << s << " trial " << i;
    }
  }
}

// The point tolerance is where one line or one circle ends: 1e-7 apart is the
// same, 1e-5 apart is not.
TEST(CvXAtPartScale, PointToleranceIsTheBoundary) {
  const struct {
    double offset;
    int32_t lineState, circleState;
  } cases[] = {{1e-7, CVX_OVERLAP, 3}, {1e-5, CVX_PARALLEL, 0}};
  for (const auto& c : cases) {
    const Vec3_t P0{1000, 500, 0}, P1{1002, 500, 0}, Q0{1001, 500 + c.offset, 0}, Q1{1003, 500 + c.offset, 0};
    const LineLineResult r = Cross(P0, P1, Q0, Q1);
    EXPECT_EQ(r.state, c.lineState) << c.offset;
    if (r.state == CVX_OVERLAP) {
      EXPECT_LE(DistXY(r.X, Vec3_t{1001, 500, 0}), kPointTol);
      EXPECT_LE(DistXY(r.X2, Vec3_t{1002, 500, 0}), kPointTol);
      EXPECT_NEAR(r.t, 0.5, 1e-9);
      EXPECT_NEAR(r.t2, 1.0, 1e-9);
    }
    const Vec3_t centre{1000, 500, 0}, moved{1000, 500 + c.offset, 0};
    Vec3_t X1{}, X2{};
    double f11 = 0, f12 = 0, f21 = 0, f22 = 0;
    int32_t state = -1;
    ASSERT_EQ(CvXCircleCircle(&centre, 250, &centre, 250 + c.offset, &X1, &f11, &f12, &X2, &f21, &f22, &state),
              ERR_OK);
    EXPECT_EQ(state, c.circleState) << c.offset;
    ASSERT_EQ(CvXCircleCircle(&centre, 250, &moved, 250, &X1, &f11, &f12, &X2, &f21, &f22, &state), ERR_OK);
    EXPECT_EQ(state, c.circleState == 3 ? 3 : 2) << c.offset;
  }
}
