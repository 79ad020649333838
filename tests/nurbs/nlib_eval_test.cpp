/*
 * Checks the evaluation of NURBS curves and surfaces against results obtained in other ways.
 * Random shapes are built as judge records, copied into library records inside a Context, and
 * evaluated by both the library and the judge's basis sum. Higher derivatives are held against
 * finite differences, and circles and a sphere against their exact radius. The remaining tests fix
 * the edges of the contract: the domain and its slack, closedness, vanishing tangents and normals,
 * and the status returned for damaged records or bad arguments.
 */
#include "nurbs/NlibEval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/nurbs_judge.h"

namespace {

using namespace nurbs_judge;

double Norm(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double Dist(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Vectors agree within rel relative to their size (and 1).
void ExpectNearVec(const double* got, const double* want, double rel, const char* what) {
  // The added 1 turns the bound into an absolute one for vectors near zero, where a purely
  // relative bound would fail on rounding alone.
  EXPECT_LE(Dist(got, want), rel * (Norm(want) + 1.0))
      << what << ": (" << got[0] << ", " << got[1] << ", " << got[2] << ") vs (" << want[0] << ", " << want[1]
      << ", " << want[2] << ")";
}

constexpr double kJudgeRel = 1e-11;

// flat asks RandomCurve for a planar curve, for which the test then demands a z of exactly zero.
struct CurveCase {
  int32_t degree;
  bool rational;
  bool clamped;
  bool flat;
};

class CurveAgainstBasisSum : public ::testing::TestWithParam<CurveCase> {};

// Points and first derivatives agree with the recursive basis sum at random
// parameters and at every knot with both side codes, whatever the knot
// multiplicities (discontinuous curves included).
TEST_P(CurveAgainstBasisSum, PointsAndDerivativesAgree) {
  const CurveCase c = GetParam();
  // Each case has its own fixed seed, so the outcome does not depend on which other cases run or
  // in what order.
  std::mt19937 rng(1000 + c.degree * 17 + c.rational * 3 + c.clamped * 5 + c.flat * 7);
  KnotOptions o;
  o.clamped = c.clamped;
  Context ctx;
  for (int32_t trial = 0; trial < 25; ++trial) {
    Curve jc = RandomCurve(rng, c.degree, c.rational, o, c.flat);
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    ASSERT_NE(curve, nullptr);
    std::vector<std::pair<double, int16_t>> params;
    std::uniform_real_distribution<double> t(jc.t0(), jc.t1());
    // Sides alternate between 1 and 2. Inside a span the side must make no difference, so both are
    // held to the same judge.
    for (int32_t i = 0; i < 20; ++i) params.push_back({t(rng), int16_t(1 + i % 2)});
    // Both sides are tried at the domain's ends too, where one of them points out of the domain;
    // the evaluation must still succeed there.
    for (double k : DomainKnots(jc.knots, jc.p, jc.n())) {
      params.push_back({k, 1});
      params.push_back({k, 2});
    }
    for (auto [tt, side] : params) {
      // The layout is the point in the first three values and the first derivative in the next
      // three; N_curevn writes the point alone.
      double want[6], got[6], pt[3];
      CurvePointDer(jc, tt, side, want);
      ASSERT_EQ(N_curder(curve, tt, side, 1, got), 0) << tt;
      ASSERT_EQ(N_curevn(curve, tt, side, pt), 0) << tt;
      ExpectNearVec(got, want, kJudgeRel, "point");
      ExpectNearVec(pt, want, kJudgeRel, "N_curevn");
      ExpectNearVec(got + 3, want + 3, kJudgeRel, "derivative");
      if (c.flat) {
        // Compared exactly: z is zero in every pole, so no rounding can enter it.
        EXPECT_EQ(pt[2], 0.0);
      }
    }
    U_kilcur(curve, ctx.get());
  }
}

// Gives five cases per degree, 25 in all: rational or not, clamped or not, and one flat curve that
// is rational and clamped.
std::vector<CurveCase> AllCurveCases() {
  std::vector<CurveCase> cases;
  for (int32_t d = 1; d <= 5; ++d) {
    for (bool r : {false, true}) {
      for (bool cl : {true, false}) cases.push_back({d, r, cl, false});
    }
    cases.push_back({d, true, true, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Degrees, CurveAgainstBasisSum, ::testing::ValuesIn(AllCurveCases()));

struct SurfaceCase {
  int32_t p, q;
  bool rational;
  bool clamped;
};

class SurfaceAgainstBasisSum : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(SurfaceAgainstBasisSum, PointsAndPartialsAgree) {
  const SurfaceCase c = GetParam();
  std::mt19937 rng(77 + c.p * 13 + c.q * 29 + c.rational + c.clamped * 2);
  KnotOptions o;
  o.clamped = c.clamped;
  Context ctx;
  for (int32_t trial = 0; trial < 6; ++trial) {
    Surface js = RandomSurface(rng, c.p, c.q, c.rational, o);
    NlibSurface_t* s = MakeSurface(js, ctx.get());
    ASSERT_NE(s, nullptr);
    std::vector<double> us = DomainKnots(js.ku, js.p, js.nu());
    std::vector<double> vs = DomainKnots(js.kv, js.q, js.nv());
    // The ranges are taken before the random parameters are appended to us and vs; afterwards
    // back() would no longer be the end of the domain.
    std::uniform_real_distribution<double> ru(us.front(), us.back()), rv(vs.front(), vs.back());
    for (int32_t i = 0; i < 6; ++i) {
      us.push_back(ru(rng));
      vs.push_back(rv(rng));
    }
    // Knots and random values are crossed, so points at a knot in one direction and inside a span
    // in the other are covered, as are knot crossings, each with all four side pairs.
    for (double u : us) {
      for (double v : vs) {
        for (int16_t su : {1, 2}) {
          for (int16_t sv : {1, 2}) {
            // Point, Su and Sv follow one another, three values each.
            double want[9], got[9], pt[3];
            SurfacePointDer(js, u, v, su, sv, want);
            ASSERT_EQ(N_surder(s, u, v, su, sv, got), 0);
            ASSERT_EQ(N_surevn(s, u, v, su, sv, pt), 0);
            ExpectNearVec(got, want, kJudgeRel, "point");
            ExpectNearVec(pt, want, kJudgeRel, "N_surevn");
            ExpectNearVec(got + 3, want + 3, kJudgeRel, "Su");
            ExpectNearVec(got + 6, want + 6, kJudgeRel, "Sv");
          }
        }
      }
    }
    U_kilsur(s, ctx.get());
  }
}

// Gives 24 cases: u degrees 1, 3 and 5, v degrees 1 to 4, each rational and not. Clamping follows
// the parity of p + q, so (3, 1) is clamped and (3, 2) is not.
std::vector<SurfaceCase> AllSurfaceCases() {
  std::vector<SurfaceCase> cases;
  for (int32_t p = 1; p <= 5; p += 2) {
    for (int32_t q = 1; q <= 4; ++q) {
      for (bool r : {false, true}) cases.push_back({p, q, r, (p + q) % 2 == 0});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Degrees, SurfaceAgainstBasisSum, ::testing::ValuesIn(AllSurfaceCases()));

// Higher derivatives are the central differences of the derivative one
// order below, for rational curves too (where they do not vanish above the
// degree).
TEST(CurveDerivatives, HigherOrdersMatchFiniteDifferences) {
  std::mt19937 rng(4242);
  Context ctx;
  KnotOptions o;
  o.maxInteriorMult = 1;
  for (int32_t p = 1; p <= 5; ++p) {
    for (bool rational : {false, true}) {
      Curve jc = RandomCurve(rng, p, rational, o);
      NlibCurve_t* curve = MakeCurve(jc, ctx.get());
      ASSERT_NE(curve, nullptr);
      // Two orders above the degree, so that both the vanishing derivatives of polynomial curves
      // and the nonvanishing ones of rational curves are reached. The order must stay within
      // kNlibMaxDegree, or N_curder refuses it.
      const int16_t order = int16_t(p + 2);
      // The truncation error of a central difference falls with h squared, about 1e-10 here, while
      // rounding grows as 1 / h, about 1e-16 / 1e-5 = 1e-11. Both lie well under the 1e-5 allowed
      // below.
      const double h = 1e-5;
      std::uniform_real_distribution<double> t(jc.t0(), jc.t1());
      int32_t checked = 0;
      while (checked < 10) {
        double tt = t(rng);
        bool nearKnot = false;
        // Parameters within 1e-4 of a knot are drawn again. This keeps tt - h and tt + h in the
        // same span as tt and inside the domain; a difference taken across a knot would mix two
        // pieces.
        for (double k : jc.knots) nearKnot |= std::fabs(k - tt) < 10 * h;
        if (nearKnot) continue;
        std::vector<double> d(3 * (order + 1)), dp(3 * (order + 1)), dm(3 * (order + 1));
        ASSERT_EQ(N_curder(curve, tt, 1, order, d.data()), 0);
        ASSERT_EQ(N_curder(curve, tt + h, 1, order, dp.data()), 0);
        ASSERT_EQ(N_curder(curve, tt - h, 1, order, dm.data()), 0);
        for (int32_t m = 1; m <= order; ++m) {
          double fd[3];
          // Order m is rebuilt from order m - 1 on both sides of tt; for m = 1 these are the
          // points themselves.
          for (int32_t k = 0; k < 3; ++k) fd[k] = (dp[3 * (m - 1) + k] - dm[3 * (m - 1) + k]) / (2 * h);
          // The neighbouring orders enter the scale because the error of the difference depends on
          // them, not only on order m. At the highest order the index is held at order, so nothing
          // past the end of d is read.
          double scale = Norm(&d[3 * m]) + Norm(&d[3 * (m - 1)]) + Norm(&d[3 * std::min<int32_t>(m + 1, order)]);
          EXPECT_LE(Dist(fd, &d[3 * m]), 1e-5 * (scale + 1.0)) << "degree " << p << " order " << m;
        }
        if (!rational) {
          for (int32_t m = p + 1; m <= order; ++m) {
            // A polynomial piece of degree p has no derivative above p, and the library must
            // return exact zeros there rather than small residues.
            EXPECT_EQ(Norm(&d[3 * m]), 0.0);
          }
        }
        ++checked;
      }
      U_kilcur(curve, ctx.get());
    }
  }
}

TEST(CurveTangent, IsTheUnitFirstDerivative) {
  std::mt19937 rng(99);
  Context ctx;
  Curve jc = RandomCurve(rng, 3, true, KnotOptions{});
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  // Side 1 is used at t1 as well, where no span starts, so the last span has to serve.
  for (double t : {jc.t0(), 0.5 * (jc.t0() + jc.t1()), jc.t1()}) {
    double d[6], pt[3], tan[3];
    ASSERT_EQ(N_curder(curve, t, 1, 1, d), 0);
    ASSERT_EQ(N_curtan(curve, t, 1, pt, tan), 0);
    EXPECT_NEAR(Norm(tan), 1.0, 1e-15);
    for (int32_t k = 0; k < 3; ++k) {
      // The point must equal N_curder's bit for bit; only the normalised tangent is allowed
      // rounding.
      EXPECT_EQ(pt[k], d[k]);
      EXPECT_NEAR(tan[k], d[3 + k] / Norm(d + 3), 1e-15);
    }
  }
}

TEST(CurveTangent, VanishingDerivativeIsDegenerate) {
  // Three equal poles at the start: C'(0) = 0 for this quadratic.
  Curve jc;
  jc.p = 2;
  jc.knots = {0, 0, 0, 1, 1, 1};
  // C'(0) is 2 (P1 - P0), which is zero because the first two poles coincide. At t = 0.5 the
  // derivative is P2 - P0 = (3, 3, 3), so the tangent exists there.
  jc.poles = {{1, 2, 3, 1}, {1, 2, 3, 1}, {4, 5, 6, 1}};
  Context ctx;
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  // The nines show that the tangent is really written: a degenerate result must set it to zero and
  // still deliver the point.
  double pt[3], tan[3] = {9, 9, 9};
  EXPECT_EQ(N_curtan(curve, 0.0, 1, pt, tan), NLIB_DEGENERATE);
  EXPECT_EQ(pt[0], 1.0);
  EXPECT_EQ(Norm(tan), 0.0);
  EXPECT_EQ(N_curtan(curve, 0.5, 1, pt, tan), 0);
}

// The rational quadratic circle: a quarter arc, and the full circle of four
// arcs, lie on the circle within 1e-14 times the radius.
Curve Circle(double r, double cx, double cy, double cz, int32_t quarters) {
  // The cosine of 45 degrees, the weight of the middle pole of a quarter arc.
  const double s = std::sqrt(0.5);
  // The poles run around the circumscribed square: even entries touch the circle, odd ones are the
  // square's corners. An arc of n quarters uses the first 2n + 1 of them.
  const double ux[] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
  const double uy[] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
  Curve c;
  c.p = 2;
  for (int32_t i = 0; i <= 2 * quarters; ++i) {
    double w = (i % 2 == 1) ? s : 1.0;
    // Poles are homogeneous: the coordinates are stored already multiplied by the weight, the
    // centre's offset included.
    c.poles.push_back({w * (cx + r * ux[i]), w * (cy + r * uy[i]), w * cz, w});
  }
  c.knots = {0, 0, 0};
  // Neighbouring arcs share a double knot. Four quarters give 0.25, 0.5 and 0.75 twice each, so 12
  // knots for 9 poles of degree 2; one quarter has no interior knots.
  for (int32_t k = 1; k < quarters; ++k) {
    c.knots.push_back(double(k) / quarters);
    c.knots.push_back(double(k) / quarters);
  }
  c.knots.insert(c.knots.end(), {1, 1, 1});
  return c;
}

TEST(AnalyticShapes, RationalCirclesLieOnTheCircle) {
  Context ctx;
  for (int32_t quarters : {1, 4}) {
    const double r = 7.5, cx = 1.0, cy = -2.0, cz = 3.0;
    NlibCurve_t* curve = MakeCurve(Circle(r, cx, cy, cz, quarters), ctx.get());
    ASSERT_NE(curve, nullptr);
    // Steps of 1/1000 also land on the joints at 0.25, 0.5 and 0.75 of the full circle.
    for (int32_t i = 0; i <= 1000; ++i) {
      double t = i / 1000.0, pt[3];
      ASSERT_EQ(N_curevn(curve, t, 1, pt), 0);
      EXPECT_NEAR(std::hypot(pt[0] - cx, pt[1] - cy), r, 1e-14 * r) << t;
      EXPECT_NEAR(pt[2], cz, 1e-14 * r);
    }
    EXPECT_EQ(U_iscurc(curve), quarters == 4 ? 1 : 0);
  }
}

// The sphere as the rational revolution of a semicircle (5 x 9 poles).
Surface Sphere(double r, const double* c) {
  const double s = std::sqrt(0.5);
  // The profile in the x-z plane, from the south pole through the equator to the north pole, as
  // two quarter arcs. Its first and last entries have x = 0, so those whole rows of the net
  // collapse into a single point.
  const double px[] = {0, 1, 1, 1, 0}, pz[] = {-1, -1, 0, 1, 1}, pw[] = {1, s, 1, s, 1};
  const double ux[] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
  const double uy[] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
  Surface sp;
  sp.p = sp.q = 2;
  sp.ku = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
  sp.kv = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
  sp.net.assign(5, std::vector<NlibPoint_t>(9));
  for (int32_t i = 0; i < 5; ++i) {
    for (int32_t j = 0; j < 9; ++j) {
      // The weights of profile and circle multiply: a pole that is a corner in both directions
      // gets s * s = 0.5.
      double w = pw[i] * ((j % 2 == 1) ? s : 1.0);
      double x = c[0] + r * px[i] * ux[j], y = c[1] + r * px[i] * uy[j], z = c[2] + r * pz[i];
      sp.net[i][j] = {w * x, w * y, w * z, w};
    }
  }
  return sp;
}

TEST(AnalyticShapes, RationalSphereLiesOnTheSphere) {
  Context ctx;
  const double r = 12.25, c[3] = {3, -4, 5};
  NlibSurface_t* s = MakeSurface(Sphere(r, c), ctx.get());
  ASSERT_NE(s, nullptr);
  for (int32_t i = 0; i <= 60; ++i) {
    for (int32_t j = 0; j <= 60; ++j) {
      double pt[3];
      ASSERT_EQ(N_surevn(s, i / 60.0, j / 60.0, 1, 1, pt), 0);
      double d[3] = {pt[0] - c[0], pt[1] - c[1], pt[2] - c[2]};
      EXPECT_NEAR(Norm(d), r, 1e-14 * r);
    }
  }
  // The normal is radial away from the poles and vanishes at them.
  double pt[3], n[3];
  ASSERT_EQ(N_surnor(s, 0.3, 0.7, 1, 1, pt, n), 0);
  double radial[3] = {pt[0] - c[0], pt[1] - c[1], pt[2] - c[2]};
  // The absolute value accepts a normal pointing inwards or outwards; only its direction along the
  // radius is tested.
  double cosine = (n[0] * radial[0] + n[1] * radial[1] + n[2] * radial[2]) / (Norm(n) * Norm(radial));
  EXPECT_NEAR(std::fabs(cosine), 1.0, 1e-12);
  // At u = 0 the row of poles is one point, so Sv vanishes and there is no normal. The point is
  // still written: z = 5 - 12.25 = -7.25.
  EXPECT_EQ(N_surnor(s, 0.0, 0.3, 1, 1, pt, n), NLIB_DEGENERATE);
  EXPECT_NEAR(pt[2], c[2] - r, 1e-12);
  // Closed around the axis (v), not from pole to pole (u).
  EXPECT_EQ(U_issurc(s, 2), 1);
  EXPECT_EQ(U_issurc(s, 1), 0);
  EXPECT_EQ(U_issurc(s, 3), 0);
}

TEST(Domain, RangesAreTheDomainOfUnclampedKnots) {
  Curve jc;
  jc.p = 2;
  // The domain runs from knots[p] to knots[n + 1], with n the last pole index: here knots[2] = 0
  // to knots[4] = 2, although the knots span -2 to 4.
  jc.knots = {-2, -1, 0, 1, 2, 3, 4};
  jc.poles.assign(4, {1, 1, 0, 1});
  Context ctx;
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  double t0, t1;
  ASSERT_EQ(U_curpar(curve, &t0, &t1), 0);
  EXPECT_EQ(t0, 0.0);
  EXPECT_EQ(t1, 2.0);
  double pt[3];
  // Within 1e-12 of the domain: evaluated at its end; beyond: status 1.
  EXPECT_EQ(N_curevn(curve, -5e-13, 1, pt), 0);
  EXPECT_EQ(N_curevn(curve, 2.0 + 5e-13, 1, pt), 0);
  EXPECT_EQ(N_curevn(curve, -2e-12, 1, pt), NLIB_OUTSIDE);
  EXPECT_EQ(N_curevn(curve, 2.0 + 2e-12, 2, pt), NLIB_OUTSIDE);
  // NaN lies in no range, so it is reported as outside the domain and not as an invalid argument.
  EXPECT_EQ(N_curevn(curve, std::nan(""), 1, pt), NLIB_OUTSIDE);
  // -1 is a knot, but it lies before the domain and is refused all the same.
  EXPECT_EQ(N_curevn(curve, -1.0, 1, pt), NLIB_OUTSIDE);
}

TEST(Curves, TwoDimensionalCurvesEvaluateWithZZero) {
  std::mt19937 rng(5);
  Context ctx;
  Curve jc = RandomCurve(rng, 3, true, KnotOptions{});
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  // The record is converted in place, so the evaluations below see the two-dimensional curve.
  ASSERT_EQ(U_cur3t2(curve), 0);
  // Order 2 writes three triples, whose z values are d[2], d[5] and d[8].
  double d[9], pt[3];
  ASSERT_EQ(N_curevn(curve, jc.t0(), 1, pt), 0);
  ASSERT_EQ(N_curder(curve, jc.t1(), 2, 2, d), 0);
  EXPECT_EQ(pt[2], 0.0);
  EXPECT_EQ(d[2], 0.0);
  EXPECT_EQ(d[5], 0.0);
  EXPECT_EQ(d[8], 0.0);
}

TEST(Curves, ClosedWithinTheModelTolerance) {
  Context ctx;
  // The ends are clamped, so the curve starts and ends at its first and last poles and gap is
  // exactly the distance between them. The pairs place the tolerance between 0.5e-7 and 2e-7.
  for (auto [gap, closed] : std::vector<std::pair<double, int16_t>>{{0.0, 1}, {0.5e-7, 1}, {2e-7, 0}, {1.0, 0}}) {
    Curve jc;
    jc.p = 1;
    jc.knots = {0, 0, 1, 2, 3, 3};
    jc.poles = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {gap, 0, 0, 1}};
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    EXPECT_EQ(U_iscurc(curve), closed) << gap;
  }
}

// Every evaluation answers a bad record or argument with a status and reads
// nothing out of bounds.
TEST(BadInput, EvaluationAnswersWithAStatus) {
  Context ctx;
  Curve jc;
  jc.p = 2;
  jc.knots = {0, 0, 0, 0.5, 1, 1, 1};
  jc.poles = {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}};
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  double out[64], pt[3], tan[3];
  EXPECT_EQ(N_curevn(nullptr, 0.5, 1, out), NLIB_INVALID);
  EXPECT_EQ(N_curevn(curve, 0.5, 0, out), NLIB_INVALID);
  EXPECT_EQ(N_curevn(curve, 0.5, 3, out), NLIB_INVALID);
  EXPECT_EQ(N_curevn(curve, 0.5, 1, nullptr), NLIB_INVALID);
  EXPECT_EQ(N_curder(curve, 0.5, 1, -1, out), NLIB_INVALID);
  EXPECT_EQ(N_curder(curve, 0.5, 1, kNlibMaxDegree + 1, out), NLIB_INVALID);
  EXPECT_EQ(N_curtan(curve, 0.5, 1, pt, nullptr), NLIB_INVALID);

  struct Mutation {
    const char* name;
    void (*apply)(NlibCurve_t*);
  };
  // Each entry spoils one property of a valid record whose last pole is 3 and last knot 3 + 2 + 1
  // = 6. The spoiled poles 1 and 2 carry weight in both spans, so an evaluation in either span
  // meets them.
  const Mutation mutations[] = {
      {"degree 0", [](NlibCurve_t* c) { c->degree = 0; }},
      {"degree above the maximum", [](NlibCurve_t* c) { c->degree = kNlibMaxDegree + 1; }},
      {"negative degree", [](NlibCurve_t* c) { c->degree = -3; }},
      {"knot count too large", [](NlibCurve_t* c) { c->knots->last += 1; }},
      {"pole count absurd", [](NlibCurve_t* c) { c->polygon->last = 2000000000; }},
      {"pole count negative", [](NlibCurve_t* c) { c->polygon->last = -5; }},
      {"no polygon", [](NlibCurve_t* c) { c->polygon = nullptr; }},
      {"no knots", [](NlibCurve_t* c) { c->knots = nullptr; }},
      {"zero weight", [](NlibCurve_t* c) { c->polygon->poles[1].w = 0.0; }},
      {"negative weight", [](NlibCurve_t* c) { c->polygon->poles[2].w = -1.0; }},
      {"NaN weight", [](NlibCurve_t* c) { c->polygon->poles[1].w = std::nan(""); }},
      {"NaN pole", [](NlibCurve_t* c) { c->polygon->poles[1].x = std::nan(""); }},
      {"infinite pole", [](NlibCurve_t* c) { c->polygon->poles[1].y = INFINITY; }},
      {"decreasing knots", [](NlibCurve_t* c) { c->knots->values[3] = 2.0; }},
      {"NaN knot", [](NlibCurve_t* c) { c->knots->values[3] = std::nan(""); }},
      {"all knots equal", [](NlibCurve_t* c) {
         // The knots still do not decrease, so an order check alone passes them; what is wrong is
         // that the domain has no length.
         for (int32_t i = 0; i <= c->knots->last; ++i) c->knots->values[i] = 1.0;
       }},
  };
  for (const Mutation& m : mutations) {
    NlibCurve_t* bad = S_getcus(ctx.get());
    // Every mutation starts from a fresh copy, so that damage from one entry does not carry over
    // to the next.
    ASSERT_EQ(U_curcop(curve, bad, ctx.get()), 0);
    // Saved before the mutation, which may null the pointers or change the counts.
    NlibPolygon_t* polygon = bad->polygon;
    NlibKnots_t* knots = bad->knots;
    int32_t last = polygon->last, lastKnot = knots->last;
    m.apply(bad);
    // The three parameters reach both spans, [0, 0.5] and [0.5, 1]. Any nonzero status will do
    // here, while N_curbox below must answer NLIB_INVALID.
    EXPECT_NE(N_curevn(bad, 0.5, 1, out), 0) << m.name;
    EXPECT_NE(N_curder(bad, 0.75, 2, 3, out), 0) << m.name;
    EXPECT_NE(N_curtan(bad, 0.25, 1, pt, tan), 0) << m.name;
    EXPECT_NE(E_curinp(bad, "test"), 0) << m.name;
    double box[6];
    EXPECT_EQ(N_curbox(bad, box), NLIB_INVALID) << m.name;
    // Put the arrays back for the release.
    bad->polygon = polygon;
    bad->knots = knots;
    // The counts are written through the saved pointers. Degree, poles and knot values stay
    // spoiled; only pointers and counts are put back.
    polygon->last = last;
    knots->last = lastKnot;
    U_kilcur(bad, ctx.get());
  }
}

// An interior knot more than degree + 1 times is refused by the input check,
// and every evaluation on a span it bounds refuses it too (status 2), on
// either side of the knot.
TEST(BadInput, OverfullInteriorKnotIsRefusedByTheCheckAndTheEvaluation) {
  Context ctx;
  Curve jc;
  jc.p = 2;
  // 0.5 appears four times, which is degree + 2. The counts still agree, 10 knots for 7 poles of
  // degree 2, so only the multiplicity is at fault.
  jc.knots = {0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1};
  jc.poles = {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}, {4, 0, 0, 1}, {5, 2, 0, 1}, {6, 0, 0, 1}};
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(E_curinp(curve, "overfull"), NLIB_INVALID);
  double out[64], pt[3], tan[3];
  struct At {
    double t;
    int16_t side;
  };
  // The spans of nonzero length are [0, 0.5] and [0.5, 1]. Both are bounded by the overfull knot,
  // so even the domain's ends are refused.
  for (const At at : {At{0.25, 1}, At{0.5, 1}, At{0.5, 2}, At{0.75, 2}, At{0.0, 1}, At{1.0, 2}}) {
    EXPECT_EQ(N_curevn(curve, at.t, at.side, out), NLIB_INVALID) << at.t << " " << at.side;
    EXPECT_EQ(N_curder(curve, at.t, at.side, 2, out), NLIB_INVALID) << at.t << " " << at.side;
    EXPECT_EQ(N_curtan(curve, at.t, at.side, pt, tan), NLIB_INVALID) << at.t << " " << at.side;
  }
  // The same knot degree + 1 times is a break of the curve, evaluated.
  jc.knots = {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1};
  // One knot fewer needs one pole fewer: 9 knots for 6 poles.
  jc.poles.pop_back();
  NlibCurve_t* broken = MakeCurve(jc, ctx.get());
  ASSERT_EQ(E_curinp(broken, "break"), 0);
  EXPECT_EQ(N_curevn(broken, 0.25, 1, out), 0);
  EXPECT_EQ(N_curevn(broken, 0.5, 2, out), 0);
  EXPECT_EQ(N_curevn(broken, 0.75, 1, out), 0);
  U_kilcur(curve, ctx.get());
  U_kilcur(broken, ctx.get());
}

TEST(BadInput, SurfaceEvaluationAnswersWithAStatus) {
  Context ctx;
  const double c[3] = {0, 0, 0};
  NlibSurface_t* s = MakeSurface(Sphere(1.0, c), ctx.get());
  double out[9], pt[3], n[3];
  EXPECT_EQ(N_surevn(s, 0.5, 0.5, 1, 0, out), NLIB_INVALID);
  EXPECT_EQ(N_surevn(s, 1.5, 0.5, 1, 1, out), NLIB_OUTSIDE);
  EXPECT_EQ(N_surevn(s, 0.5, -0.5, 1, 1, out), NLIB_OUTSIDE);
  // At (0.5, 0.3) with side 1 the evaluation uses rows 2 to 4 and columns 2 to 4, so this pole
  // takes part in the sum.
  s->net->rows[2][3].w = 0.0;
  EXPECT_EQ(N_surevn(s, 0.5, 0.3, 1, 1, out), NLIB_INVALID);
  EXPECT_EQ(N_surnor(s, 0.5, 0.3, 1, 1, pt, n), NLIB_INVALID);
  // Any positive weight serves here, since only statuses are checked from now on, not points on
  // the sphere.
  s->net->rows[2][3].w = 1.0;
  s->degreeV = 0;
  EXPECT_EQ(N_surder(s, 0.5, 0.5, 1, 1, out), NLIB_INVALID);
  s->degreeV = 2;
  s->net->lastU = 1000000;
  EXPECT_EQ(N_surevn(s, 0.5, 0.5, 1, 1, out), NLIB_INVALID);
  s->net->lastU = 4;
  // Success at the end shows that the refusals above came from the changed fields and not from a
  // record left damaged.
  EXPECT_EQ(N_surevn(s, 0.5, 0.5, 1, 1, out), 0);
}

TEST(PointHelpers, CopyConvertAndMeasure) {
  // Longer than a point on purpose: only the first three values are extracted.
  const double p[5] = {1, 2, 3, 4, 5};
  double x, y, z;
  ASSERT_EQ(A_extpoc(p, &x, &y, &z), 0);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(z, 3);
  // Dividing by the weight 2 turns (2, 4, 6) into (1, 2, 3); a weight of 0 leaves nothing to
  // divide by and is reported as degenerate.
  NlibPoint_t pole{2, 4, 6, 2}, zero{1, 1, 1, 0};
  double e[3];
  ASSERT_EQ(A_euclid(&pole, e), 0);
  EXPECT_EQ(e[0], 1);
  EXPECT_EQ(e[2], 3);
  EXPECT_EQ(A_euclid(&zero, e), NLIB_DEGENERATE);
  const double a[3] = {0, 0, 0}, b[3] = {3, 4, 12};
  // 9 + 16 + 144 = 169, whose root is exact, so equality can be demanded.
  EXPECT_EQ(G_dispop(a, b), 13.0);
  // The box holds pairs per axis: x in entries 0 and 1, y in 2 and 3, z in 4 and 5.
  const double box[6] = {1, 2, 3, 4, 5, 6};
  double rx[2], ry[2], rz[2];
  ASSERT_EQ(G_boxbre(box, rx, ry, rz), 0);
  EXPECT_EQ(rx[1], 2);
  EXPECT_EQ(ry[0], 3);
  EXPECT_EQ(rz[1], 6);
}

}  // namespace
