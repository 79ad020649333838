// Evaluation against Open CASCADE's B-spline curves and surfaces: the same
// poles, weights and knots give the same points and first derivatives within
// 1e-12 relative, at random parameters and at every knot from either side.
// Open CASCADE refuses interior knots of multiplicity degree + 1, so these
// curves keep theirs at most at the degree (the basis-sum judge covers the
// discontinuous ones).
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nurbs/NlibEval.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_occt.h"

namespace {

using namespace nurbs_judge;
using namespace nurbs_occt;

// Bound on the error's length, applied by ExpectClose relative to the length of the expected
// vector plus a floor.
constexpr double kOracleRel = 1e-12;

// The distinct-knot index range Open CASCADE evaluates t in for a side code:
// the span that starts at t (1) or ends at t (2), inside the domain.
void LocalSpan(const std::vector<double>& distinct, double t0, double t1, double t, int side, int* from, int* to) {
  // The match is exact, so t must be one of the values in distinct; without a match k stops at the
  // last index. Open CASCADE counts knots from 1. With distinct {0, 1, 2, 3} and t = 1, k is 1:
  // side 1 gives the span 2 to 3, side 2 the span 1 to 2. At the domain's ends the side is
  // overridden, because the span beyond lies outside the domain.
  int32_t k = 0;
  while (k + 1 < int32_t(distinct.size()) && distinct[k] != t) ++k;
  // k (0-based) is the index of t among the distinct knots.
  bool down = (side == 2 && t > t0) || t >= t1;
  *from = down ? k : k + 1;
  *to = down ? k + 1 : k + 2;
}

double VecNorm(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The scale term keeps the bound usable when want is near zero: with scale 1, a zero derivative
// may be off by 1e-12 and a vector of length 9 by 1e-11.
void ExpectClose(const double* got, const gp_XYZ& want, double scale, const char* what, double t) {
  double w[3] = {want.X(), want.Y(), want.Z()};
  double d[3] = {got[0] - w[0], got[1] - w[1], got[2] - w[2]};
  EXPECT_LE(VecNorm(d), kOracleRel * (VecNorm(w) + scale)) << what << " at " << t;
}

// Both suites share this type. For surfaces degree is the u degree only; the v degree changes with
// the trial.
struct Case {
  int32_t degree;
  bool rational;
  bool clamped;
};

class CurveAgainstOcct : public ::testing::TestWithParam<Case> {};

TEST_P(CurveAgainstOcct, PointsAndFirstDerivativesAgree) {
  const Case c = GetParam();
  // The seed depends only on the case, so a failing case repeats when run alone. Degree 3,
  // rational and clamped gives 93 + 7 + 1 = 101.
  std::mt19937 rng(31 * c.degree + 7 * c.rational + c.clamped);
  KnotOptions o;
  o.clamped = c.clamped;
  o.maxInteriorMult = c.degree;
  Context ctx;
  for (int32_t trial = 0; trial < 30; ++trial) {
    Curve jc = RandomCurve(rng, c.degree, c.rational, o);
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    ASSERT_NE(curve, nullptr);
    Handle(Geom_BSplineCurve) occ = OcctCurve(jc);
    // A tolerance of 0.0 demands equal ends; parameters are comparable only if both curves have
    // the same domain.
    ASSERT_NEAR(occ->FirstParameter(), jc.t0(), 0.0);
    ASSERT_NEAR(occ->LastParameter(), jc.t1(), 0.0);
    std::vector<double> distinct;
    std::vector<int> m;
    // LocalD1 takes indices into all distinct knots of the curve, so the whole knot vector is
    // split here, including knots outside the domain of an unclamped curve.
    SplitKnots(jc.knots, &distinct, &m);
    std::uniform_real_distribution<double> t(jc.t0(), jc.t1());
    for (int32_t i = 0; i < 40; ++i) {
      double tt = t(rng), got[6];
      gp_Pnt p;
      gp_Vec v;
      // D1 takes no side, which is enough inside a span; the knots are compared separately below.
      occ->D1(tt, p, v);
      ASSERT_EQ(N_curder(curve, tt, 1, 1, got), 0);
      ExpectClose(got, p.XYZ(), 1.0, "point", tt);
      ExpectClose(got + 3, v.XYZ(), 1.0, "derivative", tt);
    }
    for (double k : DomainKnots(jc.knots, jc.p, jc.n())) {
      for (int16_t side : {1, 2}) {
        int from, to;
        LocalSpan(distinct, jc.t0(), jc.t1(), k, side, &from, &to);
        gp_Pnt p;
        gp_Vec v;
        // LocalD1 evaluates the polynomial piece of the named span, so the left and right
        // derivatives stay apart at a knot where the curve has a corner.
        occ->LocalD1(k, from, to, p, v);
        double got[6];
        ASSERT_EQ(N_curder(curve, k, side, 1, got), 0);
        ExpectClose(got, p.XYZ(), 1.0, "point at knot", k);
        ExpectClose(got + 3, v.XYZ(), 1.0, "derivative at knot", k);
      }
    }
    U_kilcur(curve, ctx.get());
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

INSTANTIATE_TEST_SUITE_P(Degrees, CurveAgainstOcct, ::testing::ValuesIn(Cases()));

class SurfaceAgainstOcct : public ::testing::TestWithParam<Case> {};

TEST_P(SurfaceAgainstOcct, PointsAndPartialsAgree) {
  const Case c = GetParam();
  std::mt19937 rng(53 * c.degree + 11 * c.rational + c.clamped);
  KnotOptions o;
  o.clamped = c.clamped;
  o.maxInteriorMult = c.degree;
  Context ctx;
  for (int32_t trial = 0; trial < 6; ++trial) {
    // The six trials run through all v degrees from 1 to 5, one of them twice: for degree 3 they
    // are 4, 5, 1, 2, 3, 4.
    int32_t q = 1 + (c.degree + trial) % 5;
    KnotOptions ov = o;
    ov.maxInteriorMult = q;
    Surface js = RandomSurface(rng, c.degree, q, c.rational, o);
    // RandomSurface was given the u limit on multiplicity, which may exceed q. The v knots are
    // drawn again with the limit q, for the same number of poles, so that the net still fits.
    js.kv = RandomKnots(rng, q, js.nv() + 1, ov);
    NlibSurface_t* s = MakeSurface(js, ctx.get());
    ASSERT_NE(s, nullptr);
    Handle(Geom_BSplineSurface) occ = OcctSurface(js);
    std::vector<double> us = DomainKnots(js.ku, js.p, js.nu());
    std::vector<double> vs = DomainKnots(js.kv, js.q, js.nv());
    std::vector<double> ud, vd;
    std::vector<int> um, vm;
    SplitKnots(js.ku, &ud, &um);
    SplitKnots(js.kv, &vd, &vm);
    std::uniform_real_distribution<double> ru(us.front(), us.back()), rv(vs.front(), vs.back());
    for (int32_t i = 0; i < 30; ++i) {
      double u = ru(rng), v = rv(rng), got[9];
      gp_Pnt p;
      gp_Vec du, dv;
      occ->D1(u, v, p, du, dv);
      ASSERT_EQ(N_surder(s, u, v, 1, 1, got), 0);
      ExpectClose(got, p.XYZ(), 1.0, "point", u);
      ExpectClose(got + 3, du.XYZ(), 1.0, "Su", u);
      ExpectClose(got + 6, dv.XYZ(), 1.0, "Sv", v);
    }
    for (double u : us) {
      for (double v : vs) {
        for (int16_t su : {1, 2}) {
          for (int16_t sv : {1, 2}) {
            int uf, ut, vf, vt;
            // Each direction picks its span on its own, so at an interior knot crossing the four
            // side pairs reach the four patches that meet there.
            LocalSpan(ud, us.front(), us.back(), u, su, &uf, &ut);
            LocalSpan(vd, vs.front(), vs.back(), v, sv, &vf, &vt);
            gp_Pnt p;
            gp_Vec du, dv;
            occ->LocalD1(u, v, uf, ut, vf, vt, p, du, dv);
            double got[9];
            ASSERT_EQ(N_surder(s, u, v, su, sv, got), 0);
            ExpectClose(got, p.XYZ(), 1.0, "point at knots", u);
            ExpectClose(got + 3, du.XYZ(), 1.0, "Su at knots", u);
            ExpectClose(got + 6, dv.XYZ(), 1.0, "Sv at knots", v);
          }
        }
      }
    }
    U_kilsur(s, ctx.get());
  }
}

INSTANTIATE_TEST_SUITE_P(Degrees, SurfaceAgainstOcct, ::testing::ValuesIn(Cases()));

}  // namespace
