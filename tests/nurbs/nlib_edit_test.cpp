#include "nurbs/NlibEdit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibMemory.h"
#include "nurbs/NlibRecord.h"
#include "tests/support/nurbs_judge.h"

namespace {

using namespace nurbs_judge;

double Dist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// The two halves reproduce the curve on their ranges within 1e-12 of its
// size, for random curves of degrees 1 to 5, rational or not, split at random
// parameters and at interior knots.
TEST(CurveSplit, HalvesReproduceTheCurve) {
  std::mt19937 rng(110);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Context ctx;
  for (int32_t trial = 0; trial < 60; ++trial) {
    KnotOptions o;
    o.maxInteriorMult = -1;  // up to degree + 1: breaks included
    Curve jc = RandomCurve(rng, 1 + trial % 5, trial % 2 == 0, o, trial % 7 == 0);
    NlibCurve_t* c = MakeCurve(jc, ctx.get());
    ASSERT_NE(c, nullptr);
    double t = jc.t0() + (jc.t1() - jc.t0()) * (0.05 + 0.9 * unit(rng));
    if (trial % 4 == 0) {
      for (double k : DomainKnots(jc.knots, jc.p, jc.n())) {
        if (k > jc.t0() && k < jc.t1()) t = k;
      }
    }
    NlibCurve_t* a = S_getcus(ctx.get());
    NlibCurve_t* b = S_getcus(ctx.get());
    ASSERT_EQ(N_toocsp(c, t, a, b, ctx.get()), NLIB_OK) << trial;
    double a0, a1, b0, b1;
    ASSERT_EQ(U_curpar(a, &a0, &a1), NLIB_OK);
    ASSERT_EQ(U_curpar(b, &b0, &b1), NLIB_OK);
    EXPECT_EQ(a0, jc.t0());
    EXPECT_EQ(a1, t);
    EXPECT_EQ(b0, t);
    EXPECT_EQ(b1, jc.t1());
    EXPECT_EQ(E_curinp(a, "split"), NLIB_OK);
    EXPECT_EQ(E_curinp(b, "split"), NLIB_OK);
    for (int32_t k = 0; k <= 40; ++k) {
      double s = jc.t0() + (jc.t1() - jc.t0()) * k / 40.0, want[3], got[3];
      ASSERT_EQ(N_curevn(c, s, s < t ? 1 : 2, want), NLIB_OK);
      ASSERT_EQ(N_curevn(s <= t ? a : b, s, s < t ? 1 : 2, got), NLIB_OK);
      EXPECT_LE(Dist(want, got), 1e-12 * 30) << trial << " at " << s;
    }
    // The halves end where the curve does on either side of t.
    double ea[3], sb[3], left[3], right[3];
    N_curevn(a, t, 2, ea);
    N_curevn(b, t, 1, sb);
    N_curevn(c, t, 2, left);
    N_curevn(c, t, 1, right);
    EXPECT_LE(Dist(ea, left), 1e-12 * 30);
    EXPECT_LE(Dist(sb, right), 1e-12 * 30);
  }
}

TEST(CurveSplit, Refusals) {
  Context ctx;
  std::mt19937 rng(111);
  KnotOptions o;
  Curve jc = RandomCurve(rng, 3, false, o);
  NlibCurve_t* c = MakeCurve(jc, ctx.get());
  NlibCurve_t* a = S_getcus(ctx.get());
  NlibCurve_t* b = S_getcus(ctx.get());
  EXPECT_EQ(N_toocsp(c, jc.t0(), a, b, ctx.get()), NLIB_OUTSIDE);
  EXPECT_EQ(N_toocsp(c, jc.t1(), a, b, ctx.get()), NLIB_OUTSIDE);
  EXPECT_EQ(N_toocsp(c, jc.t1() + 1, a, b, ctx.get()), NLIB_OUTSIDE);
  EXPECT_EQ(N_toocsp(c, NAN, a, b, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_toocsp(c, (jc.t0() + jc.t1()) / 2, nullptr, b, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(a->polygon, nullptr);
  EXPECT_EQ(b->polygon, nullptr);
}

}  // namespace
