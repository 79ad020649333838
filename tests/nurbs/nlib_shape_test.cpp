#include "nurbs/NlibShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibMemory.h"
#include "nurbs/NlibRecord.h"
#include "tests/support/nurbs_judge.h"

namespace {

using namespace nurbs_judge;

constexpr double kPi = 3.14159265358979323846;

double Dist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }
double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Typed {
  int16_t type = -1;
  double centre[3] = {}, axis[3] = {}, first[3] = {}, second[3] = {};
  double radius = 0.0, sweep = 0.0;
};

Typed Classify(const NlibCurve_t* curve, double tol) {
  Typed t;
  EXPECT_EQ(N_curtyp(curve, tol, t.centre, t.axis, t.first, t.second, &t.radius, &t.sweep, &t.type), NLIB_OK);
  return t;
}

// Rational quadratic arcs in tilted planes are circular with the circle they
// were built on: centre and radius within 1e-12 of the size, the sweep within
// 1e-10 degrees, the axis the plane's normal in the running direction, the
// first direction towards the start.
TEST(CurveType, RationalArcsInTiltedPlanes) {
  std::mt19937 rng(50);
  std::uniform_real_distribution<double> pos(-20.0, 20.0), rad(0.5, 30.0), start(-3.0, 3.0);
  Context ctx;
  const double sweeps[] = {30.0, 90.0, 180.0, 270.0, 360.0};
  for (int32_t trial = 0; trial < 20; ++trial) {
    for (double degrees : sweeps) {
      double x[3], y[3], z[3];
      RandomFrame(rng, x, y, z);
      double c[3] = {pos(rng), pos(rng), pos(rng)};
      double r = rad(rng), a0 = start(rng);
      bool reversed = trial % 2 == 1;
      double yy[3] = {y[0], y[1], y[2]};
      if (reversed) {
        for (double& v : yy) v = -v;
      }
      Curve arc = ArcCurve(c, x, yy, r, a0, a0 + degrees * kPi / 180.0);
      NlibCurve_t* curve = MakeCurve(arc, ctx.get());
      ASSERT_NE(curve, nullptr);
      Typed t = Classify(curve, 1e-9);
      ASSERT_EQ(t.type, NLIB_CURVE_CIRCULAR) << degrees;
      double scale = 20.0 + r;
      EXPECT_LE(Dist(t.centre, c), 1e-12 * scale) << degrees;
      EXPECT_NEAR(t.radius, r, 1e-12 * scale);
      EXPECT_NEAR(t.sweep, degrees, 1e-10);
      // The arc runs counter-clockwise about x X yy.
      double expectedAxis[3] = {reversed ? -z[0] : z[0], reversed ? -z[1] : z[1], reversed ? -z[2] : z[2]};
      EXPECT_NEAR(Dot(t.axis, expectedAxis), 1.0, 1e-12);
      double s[3];
      ASSERT_EQ(N_curevn(curve, 0.0, 1, s), NLIB_OK);
      for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(t.first[k], (s[k] - c[k]) / r, 1e-11);
      double cross[3] = {t.axis[1] * t.first[2] - t.axis[2] * t.first[1], t.axis[2] * t.first[0] - t.axis[0] * t.first[2],
                         t.axis[0] * t.first[1] - t.axis[1] * t.first[0]};
      EXPECT_LE(Dist(cross, t.second), 1e-14 * 4);
      U_kilcur(curve, ctx.get());
    }
  }
}

// The cubic Bezier approximation of a quarter circle deviates from it by
// about 2.7e-4 of the radius: circular at a tolerance above that, free below.
TEST(CurveType, CubicApproximationOfAnArcByTolerance) {
  Context ctx;
  const double r = 10.0, k = 0.5522847498;
  Curve c;
  c.p = 3;
  c.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  c.poles = {{r, 0, 0, 1}, {r, k * r, 0, 1}, {k * r, r, 0, 1}, {0, r, 0, 1}};
  NlibCurve_t* curve = MakeCurve(c, ctx.get());
  ASSERT_NE(curve, nullptr);
  Typed loose = Classify(curve, 1e-3 * r);
  EXPECT_EQ(loose.type, NLIB_CURVE_CIRCULAR);
  EXPECT_NEAR(loose.radius, r, 1e-3 * r);
  EXPECT_NEAR(loose.sweep, 90.0, 0.1);
  EXPECT_EQ(Classify(curve, 1e-5 * r).type, NLIB_CURVE_FREE);
}

// A cubic with its poles on a line is straight; a line is not also a circle
// of huge radius; U_iscurl agrees, and a bent curve is neither.
TEST(CurveType, StraightCurvesAreLines) {
  Context ctx;
  Curve c;
  c.p = 3;
  c.knots = {0, 0, 0, 0, 0.4, 1, 1, 1, 1};
  c.poles = {{0, 0, 0, 1}, {1, 2, 3, 1}, {1.5, 3, 4.5, 1}, {2.5, 5, 7.5, 1}, {4, 8, 12, 1}};
  NlibCurve_t* curve = MakeCurve(c, ctx.get());
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(Classify(curve, 1e-9).type, NLIB_CURVE_LINE);
  EXPECT_EQ(Classify(curve, 0.0).type, NLIB_CURVE_LINE);
  EXPECT_EQ(U_iscurl(curve, 1e-9), 1);

  c.poles[2].z += 0.5;
  NlibCurve_t* bent = MakeCurve(c, ctx.get());
  ASSERT_NE(bent, nullptr);
  EXPECT_EQ(Classify(bent, 1e-3).type, NLIB_CURVE_FREE);
  EXPECT_EQ(U_iscurl(bent, 1e-3), 0);
  EXPECT_EQ(U_iscurl(bent, 1.0), 1);  // within a loose tolerance of its chord line
}

// A straight curve that runs out and back lies on the line through its end
// points (U_iscurl) but is not within its (zero-length) segment; a curve that
// runs round a circle and back is not an arc.
TEST(CurveType, OutAndBack) {
  Context ctx;
  Curve line;
  line.p = 1;
  line.knots = {0, 0, 1, 2, 2};
  line.poles = {{0, 0, 0, 1}, {5, 0, 0, 1}, {0, 0, 0, 1}};
  NlibCurve_t* l = MakeCurve(line, ctx.get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(Classify(l, 1e-9).type, NLIB_CURVE_FREE);

  const double w = std::sqrt(0.5);
  Curve back;
  back.p = 2;
  back.knots = {0, 0, 0, 1, 1, 2, 2, 2};
  back.poles = {{1, 0, 0, 1}, {w, w, 0, w}, {0, 1, 0, 1}, {w, w, 0, w}, {1, 0, 0, 1}};
  NlibCurve_t* b = MakeCurve(back, ctx.get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Classify(b, 1e-9).type, NLIB_CURVE_FREE);
}

// A 2D arc is circular about +Z (counter-clockwise) and the random curves of
// the judge are free at a small tolerance.
TEST(CurveType, PlanarArcAndRandomCurves) {
  Context ctx;
  double c[3] = {1, 2, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  Curve arc = ArcCurve(c, x, y, 3.0, 0.0, 2.0);
  arc.dim = 2;
  NlibCurve_t* curve = MakeCurve(arc, ctx.get());
  ASSERT_NE(curve, nullptr);
  Typed t = Classify(curve, 1e-9);
  ASSERT_EQ(t.type, NLIB_CURVE_CIRCULAR);
  EXPECT_NEAR(t.axis[2], 1.0, 1e-14);
  EXPECT_NEAR(t.sweep, 2.0 * 180.0 / kPi, 1e-10);

  std::mt19937 rng(51);
  for (int32_t trial = 0; trial < 40; ++trial) {
    KnotOptions o;
    Curve jc = RandomCurve(rng, 2 + trial % 4, trial % 2 == 0, o);
    NlibCurve_t* rc = MakeCurve(jc, ctx.get());
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(Classify(rc, 1e-6).type, NLIB_CURVE_FREE) << trial;
    U_kilcur(rc, ctx.get());
  }
}

TEST(CurveType, Refusals) {
  Context ctx;
  double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  NlibCurve_t* curve = MakeCurve(ArcCurve(c, x, y, 1.0, 0.0, 1.0), ctx.get());
  ASSERT_NE(curve, nullptr);
  int16_t type = 7;
  EXPECT_EQ(N_curtyp(curve, -1.0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &type), NLIB_INVALID);
  EXPECT_EQ(N_curtyp(curve, NAN, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &type), NLIB_INVALID);
  EXPECT_EQ(N_curtyp(curve, 1e-9, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), NLIB_INVALID);
  EXPECT_EQ(type, 7);
  // Outputs may be NULL.
  EXPECT_EQ(N_curtyp(curve, 1e-9, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &type), NLIB_OK);
  EXPECT_EQ(type, NLIB_CURVE_CIRCULAR);
  curve->polygon->poles[1].x = NAN;
  EXPECT_EQ(N_curtyp(curve, 1e-9, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &type), NLIB_INVALID);
  EXPECT_EQ(U_iscurl(curve, 1.0), 0);
  EXPECT_EQ(U_iscurl(nullptr, 1.0), 0);
}

// The plane of a control polygon: a tilted planar polygon (rational, the
// weights divided out) gives flag 1 with its normal; one pole lifted gives 0;
// collinear and coincident poles have no plane.
TEST(CurvePlane, PolygonPlanes) {
  std::mt19937 rng(52);
  std::uniform_real_distribution<double> a(-5.0, 5.0), wt(0.5, 2.0);
  Context ctx;
  for (int32_t trial = 0; trial < 10; ++trial) {
    double x[3], y[3], z[3];
    RandomFrame(rng, x, y, z);
    double o[3] = {a(rng), a(rng), a(rng)};
    Curve c;
    c.p = 3;
    c.knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
    for (int32_t i = 0; i < 5; ++i) {
      double s = a(rng), t = a(rng), w = wt(rng);
      double p[3];
      for (int32_t k = 0; k < 3; ++k) p[k] = o[k] + s * x[k] + t * y[k];
      c.poles.push_back({w * p[0], w * p[1], w * p[2], w});
    }
    NlibCurve_t* curve = MakeCurve(c, ctx.get());
    ASSERT_NE(curve, nullptr);
    double point[3], normal[3];
    int16_t flag = -1;
    ASSERT_EQ(U_iscurf(curve, ctx.get(), point, normal, &flag), NLIB_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_NEAR(std::fabs(Dot(normal, z)), 1.0, 1e-12);
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(point[k], (&c.poles[0].x)[k] / c.poles[0].w, 1e-12);

    c.poles[2].z += c.poles[2].w * 1e-4;
    c.poles[2].x += c.poles[2].w * 1e-4;
    NlibCurve_t* lifted = MakeCurve(c, ctx.get());
    ASSERT_NE(lifted, nullptr);
    flag = -1;
    ASSERT_EQ(U_iscurf(lifted, ctx.get(), point, normal, &flag), NLIB_OK);
    EXPECT_EQ(flag, 0);
  }
  Curve line;
  line.p = 1;
  line.knots = {0, 0, 1, 2, 2};
  line.poles = {{0, 0, 0, 1}, {1, 1, 1, 1}, {3, 3, 3, 1}};
  NlibCurve_t* l = MakeCurve(line, ctx.get());
  double point[3], normal[3];
  int16_t flag = -1;
  EXPECT_EQ(U_iscurf(l, ctx.get(), point, normal, &flag), NLIB_DEGENERATE);
  line.poles = {{2, 2, 2, 1}, {2, 2, 2, 1}, {2, 2, 2, 1}};
  NlibCurve_t* p = MakeCurve(line, ctx.get());
  EXPECT_EQ(U_iscurf(p, ctx.get(), point, normal, &flag), NLIB_DEGENERATE);
  EXPECT_EQ(U_iscurf(p, ctx.get(), point, nullptr, &flag), NLIB_INVALID);
  EXPECT_EQ(flag, -1);
}

}  // namespace
