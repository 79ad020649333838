// Collinear segments and arcs of one circle at part-sized coordinates: the
// overlap (state 3) must not depend on whether the part is drawn at 1 or at
// 10000 units, and pieces a visible distance apart must never be taken for
// one line or one circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "base/cvArc.h"
#include "base/cvX.h"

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

struct LineLine {
  Vec3_t X{99, 99, 99}, X2{99, 99, 99};
  double t = 99, u = 99, t2 = 99, u2 = 99;
  int32_t state = 99;
};

LineLine Cross(const Vec3_t& P0, const Vec3_t& P1, const Vec3_t& Q0, const Vec3_t& Q1) {
  LineLine r;
  EXPECT_EQ(CvXLineLine(&P0, &P1, &Q0, &Q1, &r.X, &r.t, &r.u, &r.X2, &r.t2, &r.u2, &r.state), ERR_OK);
  return r;
}

}  // namespace

// Two segments on one line sharing a piece: state 3 at every scale, and the
// reported ends are the ends of the common piece, on both segments, with
// parameters that give them back.
TEST(PartScale, CollinearOverlapIsFoundAtEveryScale) {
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
      const LineLine r = Cross(P0, P1, Q0, Q1);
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
TEST(PartScale, SeparatedSegmentsAreNeverCollinear) {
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
      const LineLine par = Cross(P0, P1, Q0, Q1);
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
      const LineLine tilt = Cross(P0, P1, Q0, T1);
      EXPECT_EQ(tilt.state, CVX_OUTSIDE) << "scale " << s << " trial " << i << " offset " << off;

      // A segment crossing the middle of the first with its ends that far off
      // on either side meets it there.
      const double m = 0.5 * (a + b), h = 0.25 * (b - a);
      const Vec3_t M0{base.x + (m - h) * dx - off * nx, base.y + (m - h) * dy - off * ny, 0};
      const Vec3_t M1{base.x + (m + h) * dx + off * nx, base.y + (m + h) * dy + off * ny, 0};
      const LineLine meet = Cross(P0, P1, M0, M1);
      ASSERT_EQ(meet.state, CVX_MEET) << "scale " << s << " trial " << i << " offset " << off;
      EXPECT_LE(DistXY(meet.X, OnLine(base, dx, dy, m)), kPointTol) << "scale " << s << " trial " << i;
      EXPECT_NEAR(meet.u, 0.5, 1e-6) << "scale " << s << " trial " << i;
    }
  }
}

// A point that lies on the line within rounding is on it at every scale:
// between the ends, at an end, behind the start or beyond the end.
TEST(PartScale, PointOnLongSegmentIsCollinear) {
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
TEST(PartScale, ArcsOfOneCircleOverlapAtEveryScale) {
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
TEST(PartScale, DistinctCirclesAreNeverTheSame) {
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
TEST(PartScale, PointToleranceIsTheBoundary) {
  const struct {
    double offset;
    int32_t lineState, circleState;
  } cases[] = {{1e-7, CVX_OVERLAP, 3}, {1e-5, CVX_PARALLEL, 0}};
  for (const auto& c : cases) {
    const Vec3_t P0{1000, 500, 0}, P1{1002, 500, 0}, Q0{1001, 500 + c.offset, 0}, Q1{1003, 500 + c.offset, 0};
    const LineLine r = Cross(P0, P1, Q0, Q1);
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
