/*
 * Checks N_fitgca by evaluating the fitted curves with N_curevn. One test fits random spirals of 2
 * to 10000 points at degrees 1 to 3 and takes the worst miss over the points. The other expects a
 * status code for each bad input, then reuses the same curve record for a fit through collinear
 * points.
 */
#include "nurbs/NlibFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibRecord.h"
#include "tests/support/nurbs_judge.h"

namespace {

using nurbs_judge::Context;

// Points along a wobbly spiral with random steps, as sections of a part give.
std::vector<NlibVec_t> Spiral(std::mt19937& rng, int32_t count) {
  // Steps are angles in radians and stay positive, so at a radius near 10 neighbouring points lie
  // at least about 0.1 apart and no chord is zero.
  std::uniform_real_distribution<double> step(0.01, 0.2), wobble(-0.05, 0.05);
  std::vector<NlibVec_t> pts;
  double a = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    a += step(rng);
    double r = 10.0 + 0.01 * a + wobble(rng);
    pts.push_back({r * std::cos(a), r * std::sin(a), 0.1 * a + wobble(rng)});
  }
  return pts;
}

// The curve passes through every point at its chord-length parameter.
TEST(GlobalInterpolation, PassesThroughEveryPoint) {
  std::mt19937 rng(17);
  Context ctx;
  for (int32_t count : {2, 3, 4, 7, 50, 1000, 10000}) {
    for (int16_t degree = 1; degree <= 3; ++degree) {
      // A curve of degree p needs p + 1 poles, so 2 points allow only degree 1 and 3 points allow
      // degrees 1 and 2.
      if (degree > count - 1) continue;
      std::vector<NlibVec_t> pts = Spiral(rng, count);
      NlibCurve_t* c = S_getcus(ctx.get());
      ASSERT_EQ(N_fitgca(pts.data(), count - 1, count - 1, degree, 2, c, ctx.get()), 0) << count << " " << degree;
      EXPECT_EQ(E_curinp(c, "fit"), 0);
      EXPECT_EQ(c->polygon->last, count - 1);
      // Running chord lengths, left unscaled here; dividing by the last entry below maps them to
      // 0..1.
      std::vector<double> t(size_t(count), 0.0);
      for (int32_t i = 1; i < count; ++i) {
        t[i] = t[i - 1] + std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y, pts[i].z - pts[i - 1].z);
      }
      double worst = 0.0;
      for (int32_t i = 0; i < count; ++i) {
        double p[3];
        ASSERT_EQ(N_curevn(c, t[i] / t[count - 1], 1, p), 0);
        worst = std::max(worst, std::hypot(p[0] - pts[i].x, p[1] - pts[i].y, p[2] - pts[i].z));
      }
      // The bound is an absolute 2e-11 for every count.
      EXPECT_LE(worst, 1e-12 * 20.0) << count << " points, degree " << degree;
      U_kilcur(c, ctx.get());
    }
  }
}

TEST(GlobalInterpolation, RefusesWhatItCannotFit) {
  Context ctx;
  NlibCurve_t* c = S_getcus(ctx.get());
  const NlibVec_t pts[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  EXPECT_EQ(N_fitgca(pts, 3, 2, 2, 2, c, ctx.get()), NLIB_INVALID);   // poles other than points
  EXPECT_EQ(N_fitgca(pts, 3, 3, 4, 2, c, ctx.get()), NLIB_INVALID);   // degree above the last index
  EXPECT_EQ(N_fitgca(pts, 3, 3, 0, 2, c, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_fitgca(pts, 3, 3, 2, 1, c, ctx.get()), NLIB_INVALID);   // another option
  EXPECT_EQ(N_fitgca(nullptr, 3, 3, 2, 2, c, ctx.get()), NLIB_INVALID);
  const NlibVec_t twice[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 1, 0}};
  // Points 1 and 2 coincide, so their chord is zero and both would get the same parameter.
  EXPECT_EQ(N_fitgca(twice, 3, 3, 2, 2, c, ctx.get()), NLIB_DEGENERATE);
  const NlibVec_t same[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  EXPECT_EQ(N_fitgca(same, 2, 2, 1, 2, c, ctx.get()), NLIB_DEGENERATE);
  const NlibVec_t nan[3] = {{0, 0, 0}, {NAN, 1, 1}, {1, 1, 1}};
  EXPECT_EQ(N_fitgca(nan, 2, 2, 1, 2, c, ctx.get()), NLIB_INVALID);
  // None of the refused calls above may leave a polygon in the record.
  EXPECT_EQ(c->polygon, nullptr);
  // A straight line of points stays on its line.
  const NlibVec_t line[5] = {{0, 0, 0}, {1, 2, 3}, {1.5, 3, 4.5}, {3, 6, 9}, {4, 8, 12}};
  ASSERT_EQ(N_fitgca(line, 4, 4, 3, 2, c, ctx.get()), 0);
  for (int32_t i = 0; i <= 20; ++i) {
    double p[3];
    ASSERT_EQ(N_curevn(c, i / 20.0, 1, p), 0);
    // Every input point is a multiple of (1, 2, 3), hence y = 2x and z = 3x between the points
    // too.
    EXPECT_NEAR(p[1], 2 * p[0], 1e-12);
    EXPECT_NEAR(p[2], 3 * p[0], 1e-12);
  }
}

}  // namespace
