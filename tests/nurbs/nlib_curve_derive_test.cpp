// Extensions, combinations and pieces of curves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nurbs/NlibEdit.h"
#include "nurbs/NlibEval.h"
#include "nurbs/NlibMeasure.h"
#include "nurbs/NlibMemory.h"
#include "nurbs/NlibRecord.h"
#include "tests/support/nurbs_judge.h"

namespace {

using namespace nurbs_judge;

constexpr double kPi = 3.14159265358979323846;

double Dist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

void Range(const NlibCurve_t* c, double* t0, double* t1) { ASSERT_EQ(U_curpar(c, t0, t1), NLIB_OK); }

// The largest distance between two curves at equal parameters on [a, b],
// both evaluated from the given side at interior knots.
double Gap(const NlibCurve_t* x, const NlibCurve_t* y, double a, double b, int32_t samples = 400) {
  double worst = 0.0;
  for (int32_t i = 0; i <= samples; ++i) {
    const double t = a + (b - a) * i / samples;
    double p[3], q[3];
    if (N_curevn(x, t, i == samples ? 2 : 1, p) != NLIB_OK || N_curevn(y, t, i == samples ? 2 : 1, q) != NLIB_OK) {
      return INFINITY;
    }
    worst = std::max(worst, Dist(p, q));
  }
  return worst;
}

Curve Open(std::mt19937& rng, int32_t p, bool rational) {
  for (;;) {
    KnotOptions o;
    o.maxInteriorMult = p;  // no breaks: the ends have one tangent each
    Curve c = RandomCurve(rng, p, rational, o);
    double a[6], b[6];
    CurvePointDer(c, c.t0(), 1, a);
    CurvePointDer(c, c.t1(), 2, b);
    if (Dist(a, b) > 1.0 && std::hypot(a[3], a[4], a[5]) > 1e-3 && std::hypot(b[3], b[4], b[5]) > 1e-3) return c;
  }
}

struct ExtendCase {
  int16_t kind;
  double atStart, atEnd;
};

// Extensions of both kinds at either end or both keep the curve on its old
// domain within 1e-12 and add the asked arc length: the tangent kind
// exactly (a straight piece of that length along the end tangent), the
// natural kind within 1e-7.
TEST(CurveExtend, KeepsTheCurveAndAddsTheLength) {
  const ExtendCase cases[] = {
      {NLIB_EXTEND_TANGENT, 0.0, 2.5}, {NLIB_EXTEND_TANGENT, 1.5, 0.0}, {NLIB_EXTEND_TANGENT, 0.7, 3.0},
      {NLIB_EXTEND_NATURAL, 0.0, 2.5}, {NLIB_EXTEND_NATURAL, 1.5, 0.0}, {NLIB_EXTEND_NATURAL, 0.7, 3.0},
  };
  std::mt19937 rng(4711);
  Context ctx;
  int32_t trial = 0;
  for (const ExtendCase& c : cases) {
    for (int32_t r = 0; r < 12; ++r, ++trial) {
      // Continued rational spans may lose a positive weight (status 4, see
      // below): the natural kind is judged on polynomial curves and arcs.
      Curve jc = Open(rng, 1 + r % 5, c.kind == NLIB_EXTEND_TANGENT && r % 3 == 1);
      NlibCurve_t* given = MakeCurve(jc, ctx.get());
      NlibCurve_t* curve = MakeCurve(jc, ctx.get());
      ASSERT_NE(curve, nullptr);
      ASSERT_EQ(N_curext(curve, c.atStart, c.atEnd, c.kind), NLIB_OK) << trial;
      EXPECT_EQ(E_curinp(curve, "extend"), NLIB_OK) << trial;
      double t0, t1;
      Range(curve, &t0, &t1);
      EXPECT_LE(Gap(given, curve, jc.t0(), jc.t1()), 1e-12 * 30) << trial;
      const double tol = c.kind == NLIB_EXTEND_TANGENT ? 1e-10 : 1e-7;
      double added = 0.0;
      ASSERT_EQ(N_gprcle(curve, 1e-13, t0, jc.t0(), 2, &added), NLIB_OK);
      EXPECT_NEAR(added, c.atStart, tol) << trial;
      ASSERT_EQ(N_gprcle(curve, 1e-13, jc.t1(), t1, 2, &added), NLIB_OK);
      EXPECT_NEAR(added, c.atEnd, tol) << trial;
      if (c.kind == NLIB_EXTEND_TANGENT) {
        // The added end is the end point moved along the unit tangent, over
        // the parameter length / |C'|.
        double d[6], end[3];
        CurvePointDer(jc, jc.t1(), 2, d);
        const double speed = std::hypot(d[3], d[4], d[5]);
        EXPECT_NEAR(t1, jc.t1() + c.atEnd / speed, 1e-12 * (1.0 + std::fabs(t1))) << trial;
        ASSERT_EQ(N_curevn(curve, t1, 2, end), NLIB_OK);
        const double want[3] = {d[0] + c.atEnd * d[3] / speed, d[1] + c.atEnd * d[4] / speed,
                                d[2] + c.atEnd * d[5] / speed};
        EXPECT_LE(Dist(end, want), 1e-10) << trial;
        // The joint keeps the first derivative.
        double inside[6], outside[6];
        ASSERT_EQ(N_curder(curve, jc.t1(), 2, 1, inside), NLIB_OK);
        ASSERT_EQ(N_curder(curve, jc.t1(), 1, 1, outside), NLIB_OK);
        EXPECT_LE(Dist(inside + 3, outside + 3), 1e-9 * (1.0 + speed)) << trial;
      } else {
        // The natural kind continues the end span smoothly: the derivatives
        // agree across the old end up to the degree.
        double inside[18], outside[18];
        const int16_t order = int16_t(std::min(jc.p, 5));
        ASSERT_EQ(N_curder(curve, jc.t1(), 2, order, inside), NLIB_OK);
        ASSERT_EQ(N_curder(curve, jc.t1(), 1, order, outside), NLIB_OK);
        for (int32_t m = 0; m <= std::min<int32_t>(order, 2); ++m) {
          EXPECT_LE(Dist(inside + 3 * m, outside + 3 * m), 1e-7 * (1.0 + std::hypot(inside[3 * m], inside[3 * m + 1],
                                                                                      inside[3 * m + 2])))
              << trial << " order " << m;
        }
      }
    }
  }
}

// The natural continuation of a rational arc is its circle.
TEST(CurveExtend, NaturalContinuationOfAnArcStaysOnItsCircle) {
  Context ctx;
  const double o[3] = {1, 2, 3}, x[3] = {0, 1, 0}, y[3] = {0, 0, 1};
  NlibCurve_t* arc = MakeCurve(ArcCurve(o, x, y, 10.0, 0.0, kPi / 3.0), ctx.get());
  ASSERT_EQ(N_curext(arc, 2.0, 3.0, NLIB_EXTEND_NATURAL), NLIB_OK);
  double t0, t1;
  Range(arc, &t0, &t1);
  for (int32_t i = 0; i <= 100; ++i) {
    double p[3];
    ASSERT_EQ(N_curevn(arc, t0 + (t1 - t0) * i / 100.0, 1, p), NLIB_OK);
    EXPECT_NEAR(std::hypot(p[0] - o[0], p[1] - o[1], p[2] - o[2]), 10.0, 1e-9);
    EXPECT_NEAR(p[0], 1.0, 1e-12);
  }
  double whole = 0.0;
  ASSERT_EQ(N_gprcle(arc, 1e-13, t0, t1, 2, &whole), NLIB_OK);
  EXPECT_NEAR(whole, 10.0 * kPi / 3.0 + 5.0, 1e-7);
}

struct BadExtend {
  const char* name;
  double atStart, atEnd;
  int16_t kind;
};

TEST(CurveExtend, RefusesAndLeavesTheCurve) {
  Context ctx;
  std::mt19937 rng(3);
  Curve jc = Open(rng, 3, false);
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  NlibCurve_t* given = MakeCurve(jc, ctx.get());
  const BadExtend calls[] = {
      {"negative length", -1.0, 0.0, 1}, {"NaN length", 0.0, NAN, 2}, {"infinite length", INFINITY, 0.0, 1},
      {"unknown kind", 1.0, 1.0, 3},
  };
  for (const BadExtend& c : calls) {
    EXPECT_EQ(N_curext(curve, c.atStart, c.atEnd, c.kind), NLIB_INVALID) << c.name;
    EXPECT_EQ(curve->polygon->last, given->polygon->last) << c.name;
    EXPECT_EQ(Gap(given, curve, jc.t0(), jc.t1()), 0.0) << c.name;
  }
  EXPECT_EQ(N_curext(nullptr, 1.0, 1.0, 1), NLIB_INVALID);
  // Zero lengths change nothing.
  EXPECT_EQ(N_curext(curve, 0.0, 0.0, 1), NLIB_OK);
  EXPECT_EQ(curve->polygon->last, given->polygon->last);
  // A closed curve is refused.
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  NlibCurve_t* circle = MakeCurve(ArcCurve(o, x, y, 5.0, 0.0, 2.0 * kPi), ctx.get());
  EXPECT_EQ(N_curext(circle, 1.0, 1.0, 1), NLIB_INVALID);
  // A vanishing end tangent (three coincident poles at the end of a cubic).
  Curve cusp;
  cusp.p = 2;
  cusp.knots = {0, 0, 0, 1, 1, 1};
  cusp.poles = {{0, 0, 0, 1}, {1, 1, 0, 1}, {1, 1, 0, 1}};
  NlibCurve_t* stalled = MakeCurve(cusp, ctx.get());
  EXPECT_EQ(N_curext(stalled, 0.0, 1.0, NLIB_EXTEND_TANGENT), NLIB_DEGENERATE);
  EXPECT_EQ(N_curext(stalled, 0.0, 1.0, NLIB_EXTEND_NATURAL), NLIB_DEGENERATE);
  EXPECT_EQ(stalled->polygon->last, 2);
}

// The arrays of an extended curve stay in the context the curve lives in:
// closing that context releases them (the sanitizer build sees a leak
// otherwise) and nothing else is touched.
TEST(CurveExtend, ArraysStayInTheCurvesContext) {
  NlibContext own{};
  N_inurbs(&own);
  std::mt19937 rng(8);
  Curve jc = Open(rng, 2, true);
  NlibCurve_t* curve = MakeCurve(jc, &own);
  ASSERT_EQ(N_curext(curve, 1.0, 2.0, NLIB_EXTEND_NATURAL), NLIB_OK);
  ASSERT_EQ(N_curext(curve, 1.0, 2.0, NLIB_EXTEND_TANGENT), NLIB_OK);
  EXPECT_EQ(E_curinp(curve, "extend"), NLIB_OK);
  N_enurbs(&own);
}

TEST(CurveExtendCopy, OneEndOfACopy) {
  std::mt19937 rng(91);
  Context ctx;
  for (int32_t trial = 0; trial < 20; ++trial) {
    const int16_t kind = trial % 4 < 2 ? NLIB_EXTEND_TANGENT : NLIB_EXTEND_NATURAL;
    Curve jc = Open(rng, 1 + trial % 4, kind == NLIB_EXTEND_TANGENT && trial % 3 == 0);
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    const int16_t end = trial % 2 == 0 ? NLIB_END_START : NLIB_END_END;
    NlibCurve_t* out = S_getcus(ctx.get());
    ASSERT_EQ(N_curxcd(curve, 1.25, kind, end, 2, out, ctx.get(), ctx.get()), NLIB_OK) << trial;
    double t0, t1;
    Range(out, &t0, &t1);
    EXPECT_EQ(end == NLIB_END_START ? t1 : t0, end == NLIB_END_START ? jc.t1() : jc.t0()) << trial;
    EXPECT_LE(Gap(curve, out, jc.t0(), jc.t1()), 1e-12 * 30) << trial;
    double added = 0.0;
    ASSERT_EQ(N_gprcle(out, 1e-13, t0, t1, 2, &added), NLIB_OK);
    double before = 0.0;
    ASSERT_EQ(N_gprcle(curve, 1e-13, jc.t0(), jc.t1(), 2, &before), NLIB_OK);
    EXPECT_NEAR(added - before, 1.25, 1e-7) << trial;
    // The given curve is left alone.
    EXPECT_EQ(curve->polygon->last, jc.n());
  }
  // A closed curve is extended too (the callers decide).
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  NlibCurve_t* circle = MakeCurve(ArcCurve(o, x, y, 5.0, 0.0, 2.0 * kPi), ctx.get());
  NlibCurve_t* out = S_getcus(ctx.get());
  EXPECT_EQ(N_curxcd(circle, 1.0, 1, NLIB_END_END, 2, out, ctx.get(), ctx.get()), NLIB_OK);
  EXPECT_EQ(N_curxcd(circle, 1.0, 1, 3, 2, out, ctx.get(), ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_curxcd(circle, -1.0, 1, 1, 2, out, ctx.get(), ctx.get()), NLIB_INVALID);
}

// The copy extended to a point ends (or starts) exactly there, keeps the
// curve on its domain, and is a plain copy for a point at the end.
TEST(CurveExtendToPoint, EndsAtThePoint) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> c(-20.0, 20.0);
  Context ctx;
  for (int32_t trial = 0; trial < 30; ++trial) {
    Curve jc = Open(rng, 1 + trial % 5, trial % 3 == 0);
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    const double point[3] = {c(rng), c(rng), c(rng)};
    const int16_t end = trial % 2 == 0 ? NLIB_END_START : NLIB_END_END;
    NlibCurve_t* out = S_getcus(ctx.get());
    ASSERT_EQ(N_curxcp(curve, point, end, 2, out, ctx.get(), ctx.get()), NLIB_OK) << trial;
    EXPECT_EQ(E_curinp(out, "to point"), NLIB_OK);
    double t0, t1, there[3];
    Range(out, &t0, &t1);
    ASSERT_EQ(N_curevn(out, end == NLIB_END_START ? t0 : t1, end == NLIB_END_START ? 1 : 2, there), NLIB_OK);
    EXPECT_LE(Dist(there, point), 1e-10) << trial;
    EXPECT_LE(Gap(curve, out, jc.t0(), jc.t1()), 1e-12 * 30) << trial;
    // The added piece is straight: its midpoint lies on the segment.
    double mid[3], from[3];
    const double tm = end == NLIB_END_START ? 0.5 * (t0 + jc.t0()) : 0.5 * (jc.t1() + t1);
    ASSERT_EQ(N_curevn(out, tm, 1, mid), NLIB_OK);
    ASSERT_EQ(N_curevn(curve, end == NLIB_END_START ? jc.t0() : jc.t1(), 1, from), NLIB_OK);
    const double want[3] = {0.5 * (from[0] + point[0]), 0.5 * (from[1] + point[1]), 0.5 * (from[2] + point[2])};
    EXPECT_LE(Dist(mid, want), 1e-10) << trial;
  }
  Curve jc = Open(rng, 3, false);
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  double end[3];
  ASSERT_EQ(N_curevn(curve, jc.t1(), 2, end), NLIB_OK);
  end[0] += 0.5e-7;
  NlibCurve_t* out = S_getcus(ctx.get());
  ASSERT_EQ(N_curxcp(curve, end, NLIB_END_END, 2, out, ctx.get(), ctx.get()), NLIB_OK);
  EXPECT_EQ(out->polygon->last, curve->polygon->last);
  const double bad[3] = {NAN, 0.0, 0.0};
  EXPECT_EQ(N_curxcp(curve, bad, NLIB_END_END, 2, out, ctx.get(), ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_curxcp(curve, end, 0, 2, out, ctx.get(), ctx.get()), NLIB_INVALID);
}

// a A + b B agrees with the combination of the curves' points at the same
// normalised parameter within 1e-12, for curves of different degrees,
// knots and domains.
TEST(CurveCombine, AgreesWithCombinedSamples) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> w(-2.0, 2.0);
  Context ctx;
  for (int32_t trial = 0; trial < 40; ++trial) {
    KnotOptions o;
    o.maxInteriorMult = trial % 3 == 0 ? -1 : 1;
    Curve ja = RandomCurve(rng, 1 + trial % 4, false, o, trial % 5 == 0);
    Curve jb = RandomCurve(rng, 1 + (trial / 4) % 5, false, o, trial % 5 == 0);
    NlibCurve_t* a = MakeCurve(ja, ctx.get());
    NlibCurve_t* b = MakeCurve(jb, ctx.get());
    const double wa = w(rng), wb = w(rng);
    NlibCurve_t* out = S_getcus(ctx.get());
    ASSERT_EQ(N_symcmc(wa, wb, a, b, 1, out, ctx.get()), NLIB_OK) << trial;
    EXPECT_EQ(E_curinp(out, "combine"), NLIB_OK);
    double t0, t1;
    Range(out, &t0, &t1);
    EXPECT_EQ(t0, 0.0);
    EXPECT_EQ(t1, 1.0);
    for (int32_t i = 0; i <= 300; ++i) {
      const double s = i / 300.0;
      const int32_t side = i == 300 ? 2 : 1;
      double pa[6], pb[6], got[3];
      CurvePointDer(ja, i == 300 ? ja.t1() : ja.t0() + s * (ja.t1() - ja.t0()), side, pa);
      CurvePointDer(jb, i == 300 ? jb.t1() : jb.t0() + s * (jb.t1() - jb.t0()), side, pb);
      ASSERT_EQ(N_curevn(out, s, int16_t(side), got), NLIB_OK);
      const double want[3] = {wa * pa[0] + wb * pb[0], wa * pa[1] + wb * pb[1], wa * pa[2] + wb * pb[2]};
      EXPECT_LE(Dist(got, want), 1e-12 * 60) << trial << " at " << s;
    }
  }
}

TEST(CurveCombine, MidwayBetweenParallelLinesIsTheMiddleLine) {
  Context ctx;
  Curve a, b;
  a.p = b.p = 1;
  a.knots = {0, 0, 1, 1};
  b.knots = {2, 2, 5, 5};
  a.poles = {{0, 0, 0, 1}, {10, 0, 0, 1}};
  b.poles = {{0, 4, 2, 1}, {10, 4, 2, 1}};
  NlibCurve_t* ca = MakeCurve(a, ctx.get());
  NlibCurve_t* cb = MakeCurve(b, ctx.get());
  NlibCurve_t* out = S_getcus(ctx.get());
  ASSERT_EQ(N_symcmc(0.5, 0.5, ca, cb, 1, out, ctx.get()), NLIB_OK);
  for (int32_t i = 0; i <= 10; ++i) {
    double p[3];
    ASSERT_EQ(N_curevn(out, i / 10.0, 1, p), NLIB_OK);
    EXPECT_NEAR(p[0], i, 1e-12);
    EXPECT_NEAR(p[1], 2.0, 1e-12);
    EXPECT_NEAR(p[2], 1.0, 1e-12);
  }
  // A rational curve, another option or a NaN weight is refused.
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  NlibCurve_t* arc = MakeCurve(ArcCurve(o, x, y, 1.0, 0.0, 1.0), ctx.get());
  EXPECT_EQ(N_symcmc(0.5, 0.5, ca, arc, 1, out, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_symcmc(0.5, 0.5, ca, cb, 0, out, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_symcmc(NAN, 0.5, ca, cb, 1, out, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_symcmc(0.5, 0.5, nullptr, cb, 1, out, ctx.get()), NLIB_INVALID);
}

// The piece between two parameters reproduces the curve there within
// 1e-12, keeps or normalises its parameters, and snaps bounds within the
// tolerance onto knots.
TEST(CurvePiece, ReproducesTheCurveBetweenTheBounds) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Context ctx;
  for (int32_t trial = 0; trial < 60; ++trial) {
    KnotOptions o;
    o.clamped = trial % 5 != 0;
    Curve jc = RandomCurve(rng, 1 + trial % 5, trial % 3 == 0, o);
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    ASSERT_NE(curve, nullptr);
    double a = jc.t0() + (jc.t1() - jc.t0()) * unit(rng), b = jc.t0() + (jc.t1() - jc.t0()) * unit(rng);
    if (a > b) std::swap(a, b);
    if (b - a < 1e-3) continue;
    const int16_t option = int16_t(trial % 2);
    NlibCurve_t* out = S_getcus(ctx.get());
    ASSERT_EQ(N_gprcrr(curve, a, b, 1e-12, option, out), NLIB_OK) << trial;
    EXPECT_EQ(E_curinp(out, "piece"), NLIB_OK);
    EXPECT_EQ(out->knots->values[0], out->knots->values[out->degree]) << "clamped start";
    double t0, t1;
    Range(out, &t0, &t1);
    EXPECT_EQ(t0, option == 0 ? a : 0.0);
    EXPECT_EQ(t1, option == 0 ? b : 1.0);
    for (int32_t i = 0; i <= 200; ++i) {
      const double s = i / 200.0;
      const double t = a + s * (b - a);
      double want[3], got[3];
      ASSERT_EQ(N_curevn(curve, t, i == 200 ? 2 : 1, want), NLIB_OK);
      ASSERT_EQ(N_curevn(out, option == 0 ? t : s, i == 200 ? 2 : 1, got), NLIB_OK);
      EXPECT_LE(Dist(want, got), 1e-12 * 30) << trial << " at " << s;
    }
  }
}

TEST(CurvePiece, BoundsSnapOntoKnotsWithinTheTolerance) {
  Context ctx;
  Curve jc;
  jc.p = 2;
  jc.knots = {0, 0, 0, 1, 2, 3, 3, 3};
  jc.poles = {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, -1, 1, 1}, {3, 3, 0, 1}, {4, 0, 2, 1}};
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  NlibCurve_t* out = S_getcus(ctx.get());
  ASSERT_EQ(N_gprcrr(curve, 1.0 + 4e-4, 2.0 - 3e-4, 1e-3, 0, out), NLIB_OK);
  double t0, t1;
  Range(out, &t0, &t1);
  EXPECT_EQ(t0, 1.0);
  EXPECT_EQ(t1, 2.0);
  // The piece of one whole span is that span's Bezier form: degree + 1 poles.
  EXPECT_EQ(out->polygon->last, 2);
  // Bounds outside the domain within the tolerance snap onto its ends.
  ASSERT_EQ(N_gprcrr(curve, -5e-4, 3.0 + 5e-4, 1e-3, 0, out), NLIB_OK);
  Range(out, &t0, &t1);
  EXPECT_EQ(t0, 0.0);
  EXPECT_EQ(t1, 3.0);
  struct Bad {
    const char* name;
    double a, b, tol;
    int16_t option;
  };
  const Bad bad[] = {
      {"reversed", 2.0, 1.0, 1e-9, 0},          {"collapsed by snapping", 1.0004, 1.0008, 1e-3, 0},
      {"outside", -0.1, 1.0, 1e-3, 0},          {"past the end", 1.0, 3.1, 1e-3, 1},
      {"unknown option", 1.0, 2.0, 1e-9, 2},    {"negative tolerance", 1.0, 2.0, -1.0, 0},
      {"NaN bound", NAN, 2.0, 1e-9, 0},
  };
  for (const Bad& c : bad) EXPECT_EQ(N_gprcrr(curve, c.a, c.b, c.tol, c.option, out), NLIB_INVALID) << c.name;
  // The result keeps its last good arrays.
  Range(out, &t0, &t1);
  EXPECT_EQ(t1, 3.0);
}

}  // namespace
