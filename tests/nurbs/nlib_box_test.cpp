/*
 * Checks the bounding boxes of NURBS curves and surfaces from two directions: a box has to contain
 * the shape, yet may exceed its true extent by no more than 1e-7. Boxes hold a minimum and a
 * maximum per axis, so axis k uses entries 2k and 2k + 1. For random shapes the true extent comes
 * from a search that evaluates the shape itself, with minima found by maximising the negated
 * coordinate. A circle and a sphere, whose extents are known exactly, complete the checks.
 */
#include "nurbs/NlibBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nurbs/NlibEval.h"
#include "tests/support/nurbs_judge.h"

namespace {

using namespace nurbs_judge;

// The largest value of coordinate `axis` (times `sign`) on one span of a
// curve: samples, then golden-section search around the best one.
double SpanExtreme(const NlibCurve_t* c, double a, double b, int32_t axis, double sign) {
  // Side 2 at the span's upper end takes the value from below, so a jump at that knot does not
  // bring in the next span's point.
  auto f = [&](double t) {
    double p[3];
    int16_t side = t >= b ? 2 : 1;
    EXPECT_EQ(N_curevn(c, t, side, p), 0);
    return sign * p[axis];
  };
  const int32_t n = 64;
  int32_t best = 0;
  double bestValue = -INFINITY;
  for (int32_t i = 0; i <= n; ++i) {
    double v = f(a + (b - a) * i / n);
    if (v > bestValue) {
      bestValue = v;
      best = i;
    }
  }
  // The bracket reaches one sample step either side of the best sample, cut off at the span's
  // ends: best = 0 searches only the first 1/64.
  double lo = a + (b - a) * std::max(0, best - 1) / n, hi = a + (b - a) * std::min(n, best + 1) / n;
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  // Each pass leaves about 0.618 of the width; the cap of 200 ends the loop if rounding stops it
  // from narrowing.
  for (int32_t it = 0; it < 200 && hi - lo > 1e-15 * (1 + std::fabs(hi)); ++it) {
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    if (f(x1) < f(x2)) {
      lo = x1;
    } else {
      hi = x2;
    }
  }
  // The best sample stays in the running, since the search can settle on a lower peak when the
  // bracket holds more than one.
  return std::max(bestValue, f(0.5 * (lo + hi)));
}

struct Case {
  int32_t degree;
  bool rational;
  bool clamped;
};

class CurveBox : public ::testing::TestWithParam<Case> {};

// The box holds every point of the curve and each side lies within 1e-7 of
// the curve's extreme in that direction.
TEST_P(CurveBox, HoldsTheCurveAndTouchesItsExtremes) {
  const Case c = GetParam();
  // Gives each case its own repeatable seed: degree 3, rational and clamped is 900 + 30 + 1 + 2 =
  // 933.
  std::mt19937 rng(900 + 10 * c.degree + c.rational + 2 * c.clamped);
  KnotOptions o;
  o.clamped = c.clamped;
  Context ctx;
  for (int32_t trial = 0; trial < 8; ++trial) {
    Curve jc = RandomCurve(rng, c.degree, c.rational, o, trial % 4 == 3);
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    double box[6];
    ASSERT_EQ(N_curbox(curve, box), 0);
    for (int32_t i = 0; i <= 3000; ++i) {
      double t = jc.t0() + (jc.t1() - jc.t0()) * i / 3000.0, p[3];
      ASSERT_EQ(N_curevn(curve, t, 1, p), 0);
      for (int32_t k = 0; k < 3; ++k) {
        EXPECT_GE(p[k], box[2 * k]);
        EXPECT_LE(p[k], box[2 * k + 1]);
      }
    }
    std::vector<double> ks = DomainKnots(jc.knots, jc.p, jc.n());
    for (int32_t k = 0; k < 3; ++k) {
      double hi = -INFINITY, lo = INFINITY;
      // Going span by span keeps knots, where the curve may bend or jump, out of the inside of a
      // search bracket.
      for (size_t s = 0; s + 1 < ks.size(); ++s) {
        hi = std::max(hi, SpanExtreme(curve, ks[s], ks[s + 1], k, 1.0));
        // The largest value of -x is minus the smallest x, hence the second minus sign.
        lo = std::min(lo, -SpanExtreme(curve, ks[s], ks[s + 1], k, -1.0));
      }
      EXPECT_LE(box[2 * k + 1] - hi, 1e-7) << "axis " << k;
      EXPECT_LE(lo - box[2 * k], 1e-7) << "axis " << k;
      EXPECT_GE(box[2 * k + 1], hi);
      EXPECT_LE(box[2 * k], lo);
    }
    if (jc.dim == 2) {
      EXPECT_EQ(box[4], 0.0);
      EXPECT_EQ(box[5], 0.0);
    }
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int32_t d = 1; d <= 5; ++d) {
    for (bool r : {false, true}) {
      for (bool cl : {true, false}) cases.push_back({d, r, cl});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Degrees, CurveBox, ::testing::ValuesIn(Cases()));

TEST(CurveBoxes, ACircleHasTheBoxOfItsRadius) {
  // Full circle of four rational quadratic arcs, radius 3 about (1, 2, 0).
  const double s = std::sqrt(0.5);
  // Even entries lie on the unit circle, odd ones at the corners of the square around it; weight s
  // at a corner makes each three-pole piece a quarter circle.
  const double ux[] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, uy[] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
  Curve c;
  c.p = 2;
  c.knots = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
  for (int32_t i = 0; i < 9; ++i) {
    double w = i % 2 ? s : 1.0;
    // Poles are stored multiplied by their weight: i = 1, at the corner (4, 5), becomes (4s, 5s,
    // 0, s).
    c.poles.push_back({w * (1 + 3 * ux[i]), w * (2 + 3 * uy[i]), 0, w});
  }
  Context ctx;
  NlibCurve_t* curve = MakeCurve(c, ctx.get());
  double box[6];
  ASSERT_EQ(N_curbox(curve, box), 0);
  const double want[6] = {-2, 4, -1, 5, 0, 0};
  for (int32_t k = 0; k < 6; ++k) EXPECT_NEAR(box[k], want[k], 1e-7) << k;
  EXPECT_EQ(N_curbox(nullptr, box), NLIB_INVALID);
  EXPECT_EQ(N_curbox(curve, nullptr), NLIB_INVALID);
}

TEST(SurfaceBoxes, ASphereHasTheBoxOfItsRadius) {
  const double s = std::sqrt(0.5);
  // A half-circle profile from (0, -1) up to (0, 1); the circle in the next line sweeps it round
  // the z axis.
  const double px[] = {0, 1, 1, 1, 0}, pz[] = {-1, -1, 0, 1, 1}, pw[] = {1, s, 1, s, 1};
  const double ux[] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, uy[] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
  Surface sp;
  sp.p = sp.q = 2;
  sp.ku = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
  sp.kv = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
  sp.net.assign(5, std::vector<NlibPoint_t>(9));
  const double r = 2.5, c[3] = {1, -1, 4};
  for (int32_t i = 0; i < 5; ++i) {
    for (int32_t j = 0; j < 9; ++j) {
      // Profile and circle weights multiply: i = j = 1 gives s * s = 0.5, so the point (3.5, 1.5,
      // 1.5) is stored as (1.75, 0.75, 0.75, 0.5).
      double w = pw[i] * (j % 2 ? s : 1.0);
      sp.net[i][j] = {w * (c[0] + r * px[i] * ux[j]), w * (c[1] + r * px[i] * uy[j]), w * (c[2] + r * pz[i]), w};
    }
  }
  Context ctx;
  NlibSurface_t* surface = MakeSurface(sp, ctx.get());
  double box[6];
  ASSERT_EQ(N_surbox(surface, box), 0);
  for (int32_t k = 0; k < 3; ++k) {
    // Containment is tested without slack, closeness with 1e-7; in x the sides are 1 - 2.5 = -1.5
    // and 1 + 2.5 = 3.5.
    EXPECT_LE(box[2 * k], c[k] - r);
    EXPECT_GE(box[2 * k + 1], c[k] + r);
    EXPECT_NEAR(box[2 * k], c[k] - r, 1e-7);
    EXPECT_NEAR(box[2 * k + 1], c[k] + r, 1e-7);
  }
}

// Random surfaces: the box holds a dense grid of points, and each side lies
// within 1e-7 of the extreme found by coordinate ascent from the best grid
// point.
TEST(SurfaceBoxes, HoldTheSurfaceAndTouchItsExtremes) {
  std::mt19937 rng(1234);
  Context ctx;
  for (int32_t trial = 0; trial < 12; ++trial) {
    KnotOptions o;
    o.clamped = trial % 3 != 2;
    Surface js = RandomSurface(rng, 1 + trial % 4, 1 + (trial / 2) % 4, trial % 2 == 1, o);
    NlibSurface_t* s = MakeSurface(js, ctx.get());
    double box[6], u0, u1, v0, v1;
    ASSERT_EQ(N_surbox(s, box), 0);
    ASSERT_EQ(U_surpar(s, &u0, &u1, &v0, &v1), 0);
    const int32_t n = 100;
    // Grid lines: uniform ones and the knots, where the surface may jump
    // (interior knots of multiplicity degree + 1); both sides at each.
    std::vector<double> us = DomainKnots(js.ku, js.p, js.nu()), vs = DomainKnots(js.kv, js.q, js.nv());
    for (int32_t i = 0; i <= n; ++i) {
      us.push_back(u0 + (u1 - u0) * i / n);
      vs.push_back(v0 + (v1 - v0) * i / n);
    }
    for (int32_t k = 0; k < 3; ++k) {
      for (double sign : {1.0, -1.0}) {
        auto f = [&](double u, double v, int16_t su = 1, int16_t sv = 1) {
          double p[3];
          EXPECT_EQ(N_surevn(s, u, v, su, sv, p), 0);
          return sign * p[k];
        };
        double best = -INFINITY, bu = u0, bv = v0;
        for (double u : us) {
          for (double v : vs) {
            for (int16_t su : {1, 2}) {
              for (int16_t sv : {1, 2}) {
                double val = f(u, v, su, sv);
                // With sign -1 both values are negated, so the same comparison covers the lower
                // side.
                EXPECT_LE(val, sign > 0 ? box[2 * k + 1] : -box[2 * k]) << "point outside the box";
                if (val > best) {
                  best = val;
                  bu = u;
                  bv = v;
                }
              }
            }
          }
        }
        // Coordinate ascent by golden sections in u, then v.
        double hu = (u1 - u0) / n, hv = (v1 - v0) / n;
        const double g = 0.5 * (std::sqrt(5.0) - 1.0);
        // A move in u can shift the best v and the other way round, so the two directions take
        // turns.
        for (int32_t round = 0; round < 30; ++round) {
          for (int32_t dir = 0; dir < 2; ++dir) {
            double lo = dir == 0 ? std::max(u0, bu - hu) : std::max(v0, bv - hv);
            double hi = dir == 0 ? std::min(u1, bu + hu) : std::min(v1, bv + hv);
            // Sixty passes shrink the bracket by 0.618 to the power 60, about 3e-13.
            for (int32_t it = 0; it < 60; ++it) {
              double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
              double f1 = dir == 0 ? f(x1, bv) : f(bu, x1), f2 = dir == 0 ? f(x2, bv) : f(bu, x2);
              if (f1 < f2) {
                lo = x1;
              } else {
                hi = x2;
              }
            }
            double x = 0.5 * (lo + hi), val = dir == 0 ? f(x, bv) : f(bu, x);
            // Keeping only improvements means best is a value the surface really takes, so the box
            // side checked below may not fall short of it.
            if (val > best) {
              best = val;
              (dir == 0 ? bu : bv) = x;
            }
          }
        }
        double side = sign > 0 ? box[2 * k + 1] : -box[2 * k];
        EXPECT_GE(side, best);
        EXPECT_LE(side - best, 1e-7) << "trial " << trial << " axis " << k << " sign " << sign;
      }
    }
  }
}

}  // namespace
