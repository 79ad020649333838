#include "nurbs/NlibMeasure.h"

#include <gtest/gtest.h>

#include <GCPnts_AbscissaPoint.hxx>
#include <GeomAdaptor_Curve.hxx>

#include <cmath>
#include <random>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibMemory.h"
#include "nurbs/NlibRecord.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_occt.h"

namespace {

using namespace nurbs_judge;

constexpr double kPi = 3.14159265358979323846;

// The length of the curve between a and b as a polyline of n chords per span
// (evaluated by the judge's basis sums), improved by one Richardson step
// from n and 2n chords (the chord sum's error falls as the square of the
// chord length).
double PolylineLength(const Curve& c, double a, double b, int32_t n) {
  auto chords = [&](int32_t m) {
    double sum = 0.0;
    const std::vector<double> knots = DomainKnots(c.knots, c.p, c.n());
    for (size_t k = 0; k + 1 < knots.size(); ++k) {
      const double lo = std::max(a, knots[k]), hi = std::min(b, knots[k + 1]);
      if (!(lo < hi)) continue;
      double prev[6];
      CurvePointDer(c, lo, 1, prev);
      for (int32_t i = 1; i <= m; ++i) {
        double cur[6];
        CurvePointDer(c, lo + (hi - lo) * i / m, i == m ? 2 : 1, cur);
        sum += std::hypot(cur[0] - prev[0], cur[1] - prev[1], cur[2] - prev[2]);
        std::copy(cur, cur + 3, prev);
      }
    }
    return sum;
  };
  const double ln = chords(n), l2n = chords(2 * n);
  return (4.0 * l2n - ln) / 3.0;
}

Curve Line(const double* a, const double* b) {
  Curve c;
  c.p = 1;
  c.knots = {0.0, 0.0, 1.0, 1.0};
  c.poles = {{a[0], a[1], a[2], 1.0}, {b[0], b[1], b[2], 1.0}};
  return c;
}

// A cubic winding about the z axis while rising, with its poles on a helix.
Curve HelixCubic(int32_t poles) {
  Curve c;
  c.p = 3;
  for (int32_t i = 0; i < poles; ++i) {
    const double a = 0.6 * i;
    c.poles.push_back({10.0 * std::cos(a), 10.0 * std::sin(a), 1.5 * i, 1.0});
  }
  c.knots.assign(4, 0.0);
  for (int32_t i = 1; i < poles - 3; ++i) c.knots.push_back(i);
  c.knots.insert(c.knots.end(), 4, double(poles - 3));
  return c;
}

struct LengthCase {
  const char* name;
  Curve curve;
  double exact;  // 0: judged by the polyline only
};

std::vector<LengthCase> LengthCases() {
  const double o[3] = {1.0, -2.0, 3.0}, x[3] = {1.0, 0.0, 0.0}, y[3] = {0.0, 1.0, 0.0};
  const double a[3] = {-3.0, 4.0, 1.0}, b[3] = {5.0, -2.0, 7.0};
  return {
      {"full circle r 10", ArcCurve(o, x, y, 10.0, 0.0, 2.0 * kPi), 2.0 * kPi * 10.0},
      {"quarter arc r 0.25", ArcCurve(o, x, y, 0.25, 0.3, 0.3 + kPi / 2.0), 0.25 * kPi / 2.0},
      {"arc of 200 degrees r 3", ArcCurve(o, x, y, 3.0, 0.0, 200.0 * kPi / 180.0), 3.0 * 200.0 * kPi / 180.0},
      {"line", Line(a, b), std::sqrt(64.0 + 36.0 + 36.0)},
      {"helix-like cubic", HelixCubic(12), 0.0},
  };
}

// Whole lengths of circles, lines and a helix-like cubic agree with the
// exact value and with a dense polyline within 1e-9 relative.
TEST(ArcLength, WholeCurvesAgreeWithExactAndPolyline) {
  Context ctx;
  for (const LengthCase& c : LengthCases()) {
    NlibCurve_t* curve = MakeCurve(c.curve, ctx.get());
    ASSERT_NE(curve, nullptr) << c.name;
    double length = 0.0;
    ASSERT_EQ(N_gprcle(curve, 1e-12, c.curve.t0(), c.curve.t1(), kNlibLengthGauss, &length), NLIB_OK) << c.name;
    if (c.exact > 0.0) {
      EXPECT_NEAR(length, c.exact, 1e-9 * c.exact) << c.name;
    }
    const double poly = PolylineLength(c.curve, c.curve.t0(), c.curve.t1(), 4000);
    EXPECT_NEAR(length, poly, 1e-9 * poly) << c.name;
    // Backwards the sign turns.
    double back = 0.0;
    ASSERT_EQ(N_gprcle(curve, 1e-12, c.curve.t1(), c.curve.t0(), kNlibLengthGauss, &back), NLIB_OK);
    EXPECT_DOUBLE_EQ(back, -length) << c.name;
  }
}

// Random curves of every degree, rational or not, with corners, between
// random parameters: the length agrees with Open CASCADE's.
TEST(ArcLength, RandomCurvesAgreeWithOpenCascade) {
  std::mt19937 rng(57);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Context ctx;
  for (int32_t trial = 0; trial < 60; ++trial) {
    KnotOptions o;
    o.maxInteriorMult = 1 + trial % 5;  // Open CASCADE takes no knot above the degree
    Curve jc = RandomCurve(rng, 1 + trial % 5, trial % 3 == 0, o, trial % 7 == 0);
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    ASSERT_NE(curve, nullptr);
    double a = jc.t0() + (jc.t1() - jc.t0()) * unit(rng), b = jc.t0() + (jc.t1() - jc.t0()) * unit(rng);
    if (trial % 5 == 0) {
      a = jc.t0();
      b = jc.t1();
    }
    double length = 0.0;
    ASSERT_EQ(N_gprcle(curve, 1e-12, a, b, kNlibLengthGauss, &length), NLIB_OK) << trial;
    GeomAdaptor_Curve adaptor(nurbs_occt::OcctCurve(jc));
    const double occt = GCPnts_AbscissaPoint::Length(adaptor, std::min(a, b), std::max(a, b), 1e-12);
    EXPECT_NEAR(std::fabs(length), occt, 1e-8 * (occt + 1.0)) << trial;
    EXPECT_EQ(length < 0.0, b < a && length != 0.0) << trial;
  }
}

struct BadLengthCall {
  const char* name;
  double tol, t0, t1;
  int16_t method;
  NlibStatus want;
};

TEST(ArcLength, BadArgumentsAreRefused) {
  Context ctx;
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  NlibCurve_t* curve = MakeCurve(Line(a, b), ctx.get());
  const BadLengthCall calls[] = {
      {"negative tolerance", -1e-9, 0.0, 1.0, 2, NLIB_INVALID},
      {"NaN tolerance", NAN, 0.0, 1.0, 2, NLIB_INVALID},
      {"NaN parameter", 1e-9, NAN, 1.0, 2, NLIB_INVALID},
      {"unknown method", 1e-9, 0.0, 1.0, 3, NLIB_INVALID},
      {"start before the domain", 1e-9, -0.1, 1.0, 2, NLIB_OUTSIDE},
      {"end past the domain", 1e-9, 0.0, 1.5, 2, NLIB_OUTSIDE},
  };
  for (const BadLengthCall& c : calls) {
    double length = 42.0;
    EXPECT_EQ(N_gprcle(curve, c.tol, c.t0, c.t1, c.method, &length), c.want) << c.name;
    EXPECT_EQ(length, 42.0) << c.name;
  }
  double length = 0.0;
  EXPECT_EQ(N_gprcle(nullptr, 1e-9, 0.0, 1.0, 2, &length), NLIB_INVALID);
  EXPECT_EQ(N_gprcle(curve, 1e-9, 0.0, 1.0, 2, nullptr), NLIB_INVALID);
  // A parameter within the library's parameter tolerance of the end counts as the end.
  ASSERT_EQ(N_gprcle(curve, 0.0, 0.0, 1.0 + 0.5 * kNlibParamTol, 2, &length), NLIB_OK);
  EXPECT_NEAR(length, 1.0, 1e-14);
}

// The parameter at an arc length inverts the arc length: forwards and
// backwards, from random start values (some outside the domain), on random
// curves; the point handed out is the curve's there.
TEST(ArcParameter, InvertsTheArcLength) {
  std::mt19937 rng(5757);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Context ctx;
  for (int32_t trial = 0; trial < 60; ++trial) {
    Curve jc = trial % 4 == 0 ? HelixCubic(6 + trial % 9) : RandomCurve(rng, 1 + trial % 4, trial % 3 == 0, KnotOptions{});
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    ASSERT_NE(curve, nullptr);
    const double t0 = jc.t0() + (jc.t1() - jc.t0()) * unit(rng);
    const bool forward = trial % 2 == 0;
    double room = 0.0;
    ASSERT_EQ(N_gprcle(curve, 0.0, t0, forward ? jc.t1() : jc.t0(), 2, &room), NLIB_OK);
    const double want = room * unit(rng);  // signed like room
    double t = trial % 3 == 0 ? jc.t1() + 5.0 : jc.t0() + (jc.t1() - jc.t0()) * unit(rng);
    double point[3];
    const double tol = 1e-9;
    ASSERT_EQ(N_gprpal(curve, t0, want, want, 2, &t, tol, point), NLIB_OK) << trial;
    double got = 0.0;
    ASSERT_EQ(N_gprcle(curve, 0.0, t0, t, 2, &got), NLIB_OK);
    EXPECT_NEAR(got, want, tol + 1e-12 * std::fabs(want)) << trial;
    double at[3];
    ASSERT_EQ(N_curevn(curve, t, forward ? 2 : 1, at), NLIB_OK);
    EXPECT_LE(std::hypot(at[0] - point[0], at[1] - point[1], at[2] - point[2]), 1e-12) << trial;
  }
}

TEST(ArcParameter, PastTheEndGivesTheEnd) {
  Context ctx;
  const double a[3] = {0, 0, 0}, b[3] = {3, 4, 0};
  NlibCurve_t* curve = MakeCurve(Line(a, b), ctx.get());
  double t = 0.5, point[3] = {9, 9, 9};
  EXPECT_EQ(N_gprpal(curve, 0.2, 4.1, 4.1, 2, &t, 1e-9, point), NLIB_OUTSIDE);
  EXPECT_EQ(t, 1.0);
  EXPECT_NEAR(point[0], 3.0, 1e-15);
  EXPECT_NEAR(point[1], 4.0, 1e-15);
  EXPECT_EQ(N_gprpal(curve, 0.2, -1.1, -1.1, 2, &t, 1e-9, point), NLIB_OUTSIDE);
  EXPECT_EQ(t, 0.0);
  EXPECT_NEAR(point[0], 0.0, 1e-15);
  // Exactly the remaining length is met.
  EXPECT_EQ(N_gprpal(curve, 0.2, 4.0, 4.0, 2, &t, 1e-9, point), NLIB_OK);
  EXPECT_NEAR(t, 1.0, 1e-9);
  // Zero length stays at t0.
  t = 0.9;
  EXPECT_EQ(N_gprpal(curve, 0.2, 0.0, 0.0, 2, &t, 1e-9, point), NLIB_OK);
  EXPECT_NEAR(t, 0.2, 1e-9);
}

TEST(ArcParameter, BadArgumentsAreRefused) {
  Context ctx;
  const double a[3] = {0, 0, 0}, b[3] = {3, 4, 0};
  NlibCurve_t* curve = MakeCurve(Line(a, b), ctx.get());
  double t = 0.5, point[3];
  EXPECT_EQ(N_gprpal(curve, 0.0, 1.0, 2.0, 2, &t, 1e-9, point), NLIB_INVALID);  // lengths differ
  EXPECT_EQ(N_gprpal(curve, 0.0, 1.0, 1.0, 1, &t, 1e-9, point), NLIB_INVALID);  // method
  EXPECT_EQ(N_gprpal(curve, 0.0, NAN, NAN, 2, &t, 1e-9, point), NLIB_INVALID);
  EXPECT_EQ(N_gprpal(curve, 0.0, 1.0, 1.0, 2, &t, -1.0, point), NLIB_INVALID);
  EXPECT_EQ(N_gprpal(curve, 0.0, 1.0, 1.0, 2, nullptr, 1e-9, point), NLIB_INVALID);
  EXPECT_EQ(N_gprpal(curve, 2.0, 1.0, 1.0, 2, &t, 1e-9, point), NLIB_OUTSIDE);
  EXPECT_EQ(t, 0.5);
}

}  // namespace
