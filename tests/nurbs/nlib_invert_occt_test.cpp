// Feet of points on curves against Open CASCADE's GeomAPI_ProjectPointOnCurve
// on the same B-splines, where the nearest foot is unique: points off convex
// arcs inside their angular range, and points near an interpolated spiral
// (closer to it than half the gap between its turns).
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibFit.h"
#include "nurbs/NlibInvert.h"
#include "nurbs/NlibMemory.h"
#include "nurbs/NlibPrimitive.h"
#include "nurbs/NlibShape.h"
#include "nurbs/NlibRecord.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_occt.h"

namespace {

using namespace nurbs_judge;
using namespace nurbs_occt;

constexpr double kPi = 3.14159265358979323846;
constexpr double kAgree = 1e-9;

double Dist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Open CASCADE's nearest foot of p on the curve.
bool OcctFoot(const Handle(Geom_BSplineCurve) & curve, const double* p, double* foot) {
  GeomAPI_ProjectPointOnCurve proj(gp_Pnt(p[0], p[1], p[2]), curve);
  if (proj.NbPoints() < 1) return false;
  gp_Pnt q = proj.NearestPoint();
  foot[0] = q.X();
  foot[1] = q.Y();
  foot[2] = q.Z();
  return true;
}

// The parameter of the nearest of `count` samples: the start a caller with
// no better guess would take.
double SampledStart(const NlibCurve_t* curve, const double* p, int32_t count) {
  double t0, t1, best = 1e300, bestT = 0.0;
  U_curpar(curve, &t0, &t1);
  for (int32_t i = 0; i <= count; ++i) {
    double t = t0 + (t1 - t0) * i / count, c[3];
    if (N_curevn(curve, t, 1, c) != NLIB_OK) continue;
    double d = Dist(c, p);
    if (d < best) best = d, bestT = t;
  }
  return bestT;
}

TEST(PointInversion, ConvexArcsAgreeWithOcct) {
  std::mt19937 rng(53);
  std::uniform_real_distribution<double> pos(-20.0, 20.0), rad(0.5, 20.0), unit(0.0, 1.0);
  Context ctx;
  for (int32_t trial = 0; trial < 60; ++trial) {
    double x[3], y[3], z[3];
    RandomFrame(rng, x, y, z);
    double c[3] = {pos(rng), pos(rng), pos(rng)};
    double r = rad(rng);
    double sweep = (30.0 + 140.0 * unit(rng)) * kPi / 180.0;
    Curve arc = ArcCurve(c, x, y, r, 0.0, sweep);
    NlibCurve_t* curve = MakeCurve(arc, ctx.get());
    ASSERT_NE(curve, nullptr);
    Handle(Geom_BSplineCurve) occ = OcctCurve(arc);
    for (int32_t k = 0; k < 10; ++k) {
      double phi = sweep * (0.02 + 0.96 * unit(rng));
      double rho = r * (0.2 + 2.8 * unit(rng));
      double h = r * (unit(rng) - 0.5);
      double p[3], expected[3];
      for (int32_t i = 0; i < 3; ++i) {
        p[i] = c[i] + rho * (std::cos(phi) * x[i] + std::sin(phi) * y[i]) + h * z[i];
        expected[i] = c[i] + r * (std::cos(phi) * x[i] + std::sin(phi) * y[i]);
      }
      // The start of the closest-point search: the best of start, middle, end.
      double t = -1.0, foot[3], occFoot[3];
      ASSERT_EQ(N_gprpin(curve, p, SampledStart(curve, p, 2), 1e-6, 1e-3, &t, foot), NLIB_OK) << trial;
      ASSERT_TRUE(OcctFoot(occ, p, occFoot));
      double scale = r + 20.0;
      EXPECT_LE(Dist(foot, occFoot), kAgree * scale) << trial << " " << k;
      EXPECT_LE(Dist(foot, expected), kAgree * scale) << trial << " " << k;
      double at[3];
      ASSERT_EQ(N_curevn(curve, t, 1, at), NLIB_OK);
      EXPECT_LE(Dist(at, foot), 1e-14 * scale);
    }
    U_kilcur(curve, ctx.get());
  }
}

TEST(PointInversion, SpiralAgreesWithOcct) {
  std::mt19937 rng(54);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Context ctx;
  // An Archimedean spiral r = 2 + theta (gap 2 pi between turns), 3 turns,
  // interpolated by a cubic through 120 points.
  std::vector<NlibVec_t> pts;
  const int32_t count = 120;
  for (int32_t i = 0; i < count; ++i) {
    double th = 6.0 * kPi * i / (count - 1);
    pts.push_back({(2.0 + th) * std::cos(th), (2.0 + th) * std::sin(th), 0.3 * th});
  }
  NlibCurve_t* curve = S_getcus(ctx.get());
  ASSERT_EQ(N_fitgca(pts.data(), count - 1, count - 1, 3, 2, curve, ctx.get()), NLIB_OK);
  Curve jc;
  jc.p = 3;
  jc.knots.assign(curve->knots->values, curve->knots->values + curve->knots->last + 1);
  jc.poles.assign(curve->polygon->poles, curve->polygon->poles + curve->polygon->last + 1);
  Handle(Geom_BSplineCurve) occ = OcctCurve(jc);
  double t0, t1;
  U_curpar(curve, &t0, &t1);
  int32_t compared = 0;
  for (int32_t k = 0; k < 300; ++k) {
    double s = t0 + (t1 - t0) * (0.01 + 0.98 * unit(rng));
    double d[6];
    ASSERT_EQ(N_curder(curve, s, 1, 1, d), NLIB_OK);
    // Off the curve in the plane, across the tangent, by up to 1.
    double nx = -d[4], ny = d[3], len = std::hypot(nx, ny);
    double off = 2.0 * unit(rng) - 1.0;
    double p[3] = {d[0] + off * nx / len, d[1] + off * ny / len, d[2]};
    double t = 0.0, foot[3], occFoot[3];
    ASSERT_EQ(N_gprpin(curve, p, SampledStart(curve, p, 2000), 1e-6, 1e-3, &t, foot), NLIB_OK) << k;
    ASSERT_TRUE(OcctFoot(occ, p, occFoot));
    // Judge only where Open CASCADE's nearest foot is unique: no other
    // extremum within 1e-3 of its distance.
    GeomAPI_ProjectPointOnCurve proj(gp_Pnt(p[0], p[1], p[2]), occ);
    double lower = proj.LowerDistance();
    bool unique = true;
    for (int32_t i = 1; i <= proj.NbPoints(); ++i) {
      double di = proj.Distance(i);
      if (di > lower && di < lower + 1e-3) unique = false;
    }
    if (!unique) continue;
    ++compared;
    EXPECT_LE(Dist(foot, occFoot), kAgree * 30.0) << k;
  }
  EXPECT_GT(compared, 250);
}

// A point on the curve is its own foot; a start outside the domain is
// clamped; with tolerances of 0 no rule can hold and the iteration stops
// after its 50 steps with the last foot.
TEST(PointInversion, StoppingRules) {
  Context ctx;
  double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  NlibCurve_t* curve = MakeCurve(ArcCurve(c, x, y, 5.0, 0.0, 2.0), ctx.get());
  ASSERT_NE(curve, nullptr);
  double on[3];
  ASSERT_EQ(N_curevn(curve, 0.37, 1, on), NLIB_OK);
  double t = -1.0, foot[3];
  ASSERT_EQ(N_gprpin(curve, on, 0.9, 1e-9, 1e-9, &t, foot), NLIB_OK);
  EXPECT_NEAR(t, 0.37, 1e-9);
  EXPECT_LE(Dist(foot, on), 1e-12);

  double beyond[3] = {10.0, -3.0, 0.0};  // nearest at the start (angle 0)
  ASSERT_EQ(N_gprpin(curve, beyond, 7.0, 1e-9, 1e-9, &t, foot), NLIB_OK);
  EXPECT_EQ(t, 0.0);
  EXPECT_NEAR(foot[0], 5.0, 1e-12);

  double p[3] = {1.0, 2.0, 0.5};
  t = -1.0;
  EXPECT_EQ(N_gprpin(curve, p, 0.1, 0.0, 0.0, &t, foot), NLIB_OUTSIDE);
  EXPECT_GE(t, 0.0);
  EXPECT_LE(t, 1.0);
  double at[3];
  ASSERT_EQ(N_curevn(curve, t, 1, at), NLIB_OK);
  EXPECT_LE(Dist(at, foot), 1e-12);
}

TEST(PointInversion, DegenerateAndRefused) {
  Context ctx;
  Curve point;
  point.p = 2;
  point.knots = {0, 0, 0, 1, 1, 1};
  point.poles = {{1, 2, 3, 1}, {1, 2, 3, 1}, {1, 2, 3, 1}};
  NlibCurve_t* curve = MakeCurve(point, ctx.get());
  ASSERT_NE(curve, nullptr);
  double p[3] = {4, 5, 6}, t = -1.0, foot[3] = {0, 0, 0};
  EXPECT_EQ(N_gprpin(curve, p, 0.5, 1e-6, 1e-3, &t, foot), NLIB_DEGENERATE);
  EXPECT_EQ(foot[0], 1.0);
  EXPECT_EQ(t, 0.5);

  double bad[3] = {NAN, 0, 0};
  EXPECT_EQ(N_gprpin(curve, bad, 0.5, 1e-6, 1e-3, &t, foot), NLIB_INVALID);
  EXPECT_EQ(N_gprpin(curve, p, INFINITY, 1e-6, 1e-3, &t, foot), NLIB_INVALID);
  EXPECT_EQ(N_gprpin(curve, p, 0.5, -1.0, 1e-3, &t, foot), NLIB_INVALID);
  EXPECT_EQ(N_gprpin(nullptr, p, 0.5, 1e-6, 1e-3, &t, foot), NLIB_INVALID);
  EXPECT_EQ(N_gprpin(curve, p, 0.5, 1e-6, 1e-3, nullptr, foot), NLIB_INVALID);
}

// Surface feet against GeomAPI_ProjectPointOnSurf on spheres, tori and
// bicubic patches (the same poles, weights and knots), for points on and
// near the surface, started from the nearest of a 41 x 41 sample grid; judged
// where Open CASCADE's nearest point is unique.
Surface FromLibrary(const NlibSurface_t* s) {
  Surface js;
  js.p = s->degreeU;
  js.q = s->degreeV;
  js.ku.assign(s->knotsU->values, s->knotsU->values + s->knotsU->last + 1);
  js.kv.assign(s->knotsV->values, s->knotsV->values + s->knotsV->last + 1);
  for (int32_t i = 0; i <= s->net->lastU; ++i) {
    js.net.emplace_back(s->net->rows[i], s->net->rows[i] + s->net->lastV + 1);
  }
  return js;
}

TEST(PointInversion, SurfacesAgreeWithOcct) {
  std::mt19937 rng(57);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Context ctx;
  for (int32_t shape = 0; shape < 3; ++shape) {
    NlibSurface_t* s = S_getsus(ctx.get());
    double c[3] = {1, 2, 3}, z[3] = {0, 0, 1}, spine[3] = {31, 2, 3};
    double size = 50;
    if (shape == 0) {
      ASSERT_EQ(N_cmssph(c, 20, 0, 180, 360, 2, 2, s, ctx.get()), NLIB_OK);
    } else if (shape == 1) {
      ASSERT_EQ(N_cmstor(c, z, spine, 8, 0, 360, 360, 2, 2, s, ctx.get()), NLIB_OK);
    } else {
      // A gently curved bicubic patch over a 6 x 6 grid of poles.
      Surface js;
      js.p = js.q = 3;
      js.ku = js.kv = {0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1};
      js.net.assign(6, std::vector<NlibPoint_t>(6));
      for (int32_t i = 0; i < 6; ++i) {
        for (int32_t j = 0; j < 6; ++j) js.net[i][j] = {i * 4.0, j * 4.0, 3.0 * (unit(rng) - 0.5), 1.0};
      }
      NlibSurface_t* made = MakeSurface(js, ctx.get());
      ASSERT_NE(made, nullptr);
      s = made;
      size = 20;
    }
    Handle(Geom_BSplineSurface) occ = OcctSurface(FromLibrary(s));
    double u0, u1, v0, v1;
    U_surpar(s, &u0, &u1, &v0, &v1);
    int32_t compared = 0;
    for (int32_t k = 0; k < 60; ++k) {
      double su = u0 + (u1 - u0) * (0.05 + 0.9 * unit(rng)), sv = v0 + (v1 - v0) * (0.05 + 0.9 * unit(rng));
      double d[9];
      ASSERT_EQ(N_surder(s, su, sv, 1, 1, d), NLIB_OK);
      double n[3] = {d[4] * d[8] - d[5] * d[7], d[5] * d[6] - d[3] * d[8], d[3] * d[7] - d[4] * d[6]};
      double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (!(ln > 0)) continue;
      double off = k % 4 == 0 ? 0.0 : (unit(rng) - 0.5) * 2.0;
      double p[3] = {d[0] + off * n[0] / ln, d[1] + off * n[1] / ln, d[2] + off * n[2] / ln};
      double bu = u0, bv = v0, best = 1e300;
      for (int32_t i = 0; i <= 40; ++i) {
        for (int32_t j = 0; j <= 40; ++j) {
          double uu = u0 + (u1 - u0) * i / 40, vv = v0 + (v1 - v0) * j / 40, q[3];
          N_surevn(s, uu, vv, 1, 1, q);
          double dd = std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
          if (dd < best) best = dd, bu = uu, bv = vv;
        }
      }
      double u = 0, v = 0, foot[3];
      NlibStatus st = N_gprsin(s, p, bu, bv, 1e-6, 1e-3, &u, &v, foot);
      ASSERT_TRUE(st == NLIB_OK || st == NLIB_DEGENERATE || st == NLIB_OUTSIDE) << shape << " " << k;
      GeomAPI_ProjectPointOnSurf proj(gp_Pnt(p[0], p[1], p[2]), occ);
      if (proj.NbPoints() < 1) continue;
      double lower = proj.LowerDistance();
      bool unique = true;
      for (int32_t i = 1; i <= proj.NbPoints(); ++i) {
        if (proj.Distance(i) > lower && proj.Distance(i) < lower + 1e-3) unique = false;
      }
      if (!unique || st != NLIB_OK) continue;
      ++compared;
      gp_Pnt q = proj.NearestPoint();
      double of[3] = {q.X(), q.Y(), q.Z()};
      EXPECT_LE(Dist(foot, of), 1e-9 * size) << shape << " " << k;
    }
    EXPECT_GT(compared, 30) << shape;
  }
}

TEST(PointInversion, SurfaceRefusalsAndPlanes) {
  Context ctx;
  double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, d[3] = {1, 1, 0};
  NlibSurface_t* flat = S_getsus(ctx.get());
  ASSERT_EQ(N_cmsbil(a, b, c, d, flat, ctx.get()), NLIB_OK);
  double p[3] = {0.3, 0.6, 2.0}, u, v, foot[3];
  ASSERT_EQ(N_gprsin(flat, p, 0.9, 0.1, 1e-9, 1e-9, &u, &v, foot), NLIB_OK);
  EXPECT_NEAR(u, 0.3, 1e-12);
  EXPECT_NEAR(v, 0.6, 1e-12);
  double bad[3] = {NAN, 0, 0};
  EXPECT_EQ(N_gprsin(flat, bad, 0.5, 0.5, 1e-6, 1e-3, &u, &v, foot), NLIB_INVALID);
  EXPECT_EQ(N_gprsin(flat, p, NAN, 0.5, 1e-6, 1e-3, &u, &v, foot), NLIB_INVALID);
  EXPECT_EQ(N_gprsin(flat, p, 0.5, 0.5, -1, 1e-3, &u, &v, foot), NLIB_INVALID);
  EXPECT_EQ(N_gprsin(nullptr, p, 0.5, 0.5, 1e-6, 1e-3, &u, &v, foot), NLIB_INVALID);
  double pt[3], n[3];
  EXPECT_EQ(U_issurf(flat, pt, n), 1);
  EXPECT_NEAR(std::fabs(n[2]), 1.0, 1e-15);
  double twisted[3] = {1, 1, 0.5};
  NlibSurface_t* tw = S_getsus(ctx.get());
  ASSERT_EQ(N_cmsbil(a, b, c, twisted, tw, ctx.get()), NLIB_OK);
  EXPECT_EQ(U_issurf(tw, nullptr, nullptr), 0);
  EXPECT_EQ(U_issurf(nullptr, nullptr, nullptr), 0);
}

}  // namespace
