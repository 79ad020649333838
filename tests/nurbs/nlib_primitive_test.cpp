#include "nurbs/NlibPrimitive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibMemory.h"
#include "nurbs/NlibRecord.h"
#include "tests/support/nurbs_judge.h"

namespace {

using namespace nurbs_judge;

constexpr double kPiTest = 3.14159265358979323846;
constexpr double kExact = 1e-12;  // relative to the size of the surface

struct P {
  double x, y, z;
};
P At(const NlibSurface_t* s, double u, double v) {
  double r[3];
  EXPECT_EQ(N_surevn(s, u, v, 1, 1, r), NLIB_OK);
  return {r[0], r[1], r[2]};
}
double Dot(const P& a, const double* b) { return a.x * b[0] + a.y * b[1] + a.z * b[2]; }
P Minus(const P& a, const double* b) { return {a.x - b[0], a.y - b[1], a.z - b[2]}; }
double Len(const P& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Distance from the axis through o along the unit z, and the height along it.
void Cylindrical(const P& q, const double* o, const double* z, double* radial, double* height) {
  P d = Minus(q, o);
  *height = Dot(d, z);
  P r{d.x - *height * z[0], d.y - *height * z[1], d.z - *height * z[2]};
  *radial = Len(r);
}

bool SameBits(const P& a, const P& b) { return std::memcmp(&a, &b, sizeof(P)) == 0; }

// Cylinders and cones at random placements: every point lies at the radius
// interpolated along the height; the seam closes bit for bit; the around
// knots are those of four quarter spans.
TEST(Primitives, CylindersAndCones) {
  std::mt19937 rng(80);
  std::uniform_real_distribution<double> pos(-50.0, 50.0), unit(0.0, 1.0);
  Context ctx;
  for (int32_t trial = 0; trial < 20; ++trial) {
    double x[3], y[3], z[3];
    RandomFrame(rng, x, y, z);
    double o[3] = {pos(rng), pos(rng), pos(rng)};
    double r = 1.0 + 20 * unit(rng), h = 1.0 + 30 * unit(rng), top = trial % 2 == 0 ? r : r * unit(rng);
    double yy[3] = {3 * y[0], 3 * y[1], 3 * y[2]};  // lengths do not matter
    double xx[3] = {2 * x[0], 2 * x[1], 2 * x[2]};
    NlibSurface_t* s = S_getsus(ctx.get());
    ASSERT_EQ(N_cmsccp(o, xx, yy, r, top, 0, 360, h, 2, 1, s, ctx.get()), NLIB_OK);
    ASSERT_EQ(s->knotsU->last, 11);
    const double quarter[] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    for (int32_t i = 0; i <= 11; ++i) EXPECT_EQ(s->knotsU->values[i], quarter[i]);
    double size = 50 + r + h;
    for (int32_t k = 0; k < 50; ++k) {
      double u = unit(rng), v = unit(rng), radial, height;
      Cylindrical(At(s, u, v), o, z, &radial, &height);
      EXPECT_NEAR(height, v * h, kExact * size);
      EXPECT_NEAR(radial, r + (top - r) * v, kExact * size);
      EXPECT_TRUE(SameBits(At(s, 0.0, v), At(s, 1.0, v)));
    }
    // u = 0 lies along x, u = 0.25 along y (counter-clockwise about z).
    P q0 = Minus(At(s, 0.0, 0.0), o), q1 = Minus(At(s, 0.25, 0.0), o);
    EXPECT_NEAR(Dot(q0, x), r, kExact * size);
    EXPECT_NEAR(Dot(q1, y), r, kExact * size);
    EXPECT_EQ(U_issurc(s, 1), 1);
    U_kilsur(s, ctx.get());
  }
  // A partial cylinder from 30 to 130 degrees: two spans.
  double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  NlibSurface_t* s = S_getsus(ctx.get());
  ASSERT_EQ(N_cmsccp(o, x, y, 2.0, 2.0, 30, 130, 1.0, 2, 1, s, ctx.get()), NLIB_OK);
  EXPECT_EQ(s->net->lastU, 4);
  P a = At(s, 0, 0), b = At(s, 1, 1);
  EXPECT_NEAR(std::atan2(a.y, a.x), 30 * kPiTest / 180, 1e-14);
  EXPECT_NEAR(std::atan2(b.y, b.x), 130 * kPiTest / 180, 1e-14);
  EXPECT_EQ(U_issurc(s, 1), 0);
}

// Spheres: every point at the radius; a full sphere closes its seam bit for
// bit and its pole rows evaluate to the poles; partial spheres keep their
// polar range.
TEST(Primitives, Spheres) {
  std::mt19937 rng(81);
  std::uniform_real_distribution<double> pos(-50.0, 50.0), unit(0.0, 1.0);
  Context ctx;
  for (int32_t trial = 0; trial < 10; ++trial) {
    double c[3] = {pos(rng), pos(rng), pos(rng)}, r = 0.5 + 50 * unit(rng);
    bool full = trial % 2 == 0;
    double p0 = full ? 0 : 10 + 40 * unit(rng), p1 = full ? 180 : 100 + 70 * unit(rng);
    double sweep = full ? 360 : 30 + 300 * unit(rng);
    NlibSurface_t* s = S_getsus(ctx.get());
    ASSERT_EQ(N_cmssph(c, r, p0, p1, sweep, 2, 2, s, ctx.get()), NLIB_OK);
    double size = 50 + r;
    for (int32_t k = 0; k < 50; ++k) {
      double u = unit(rng), v = unit(rng);
      P q = Minus(At(s, u, v), c);
      EXPECT_NEAR(Len(q), r, kExact * size);
      if (full) {
        EXPECT_TRUE(SameBits(At(s, 0.0, v), At(s, 1.0, v)));
      }
    }
    P top = Minus(At(s, 0.3, 0.0), c), bottom = Minus(At(s, 0.7, 1.0), c);
    EXPECT_NEAR(top.z, r * std::cos(p0 * kPiTest / 180), kExact * size);
    EXPECT_NEAR(bottom.z, r * std::cos(p1 * kPiTest / 180), kExact * size);
    if (full) {
      for (double u : {0.0, 0.1, 0.37, 0.5, 0.99}) {
        P n = Minus(At(s, u, 0.0), c), so = Minus(At(s, u, 1.0), c);
        EXPECT_LE(std::hypot(n.x, n.y), 1e-14 * size);
        EXPECT_LE(std::hypot(so.x, so.y), 1e-14 * size);
      }
    }
    U_kilsur(s, ctx.get());
  }
}

// Tori, with minor radii below and above the major one: every point at the
// minor radius from the spine circle; both seams close bit for bit.
TEST(Primitives, Tori) {
  std::mt19937 rng(82);
  std::uniform_real_distribution<double> pos(-50.0, 50.0), unit(0.0, 1.0);
  Context ctx;
  for (int32_t trial = 0; trial < 10; ++trial) {
    double x[3], y[3], z[3];
    RandomFrame(rng, x, y, z);
    double c[3] = {pos(rng), pos(rng), pos(rng)};
    double big = 5 + 20 * unit(rng), small = trial % 3 == 0 ? big * 1.3 : big * (0.1 + 0.8 * unit(rng));
    double spine[3] = {c[0] + big * x[0], c[1] + big * x[1], c[2] + big * x[2]};
    NlibSurface_t* s = S_getsus(ctx.get());
    ASSERT_EQ(N_cmstor(c, z, spine, small, 0, 360, 360, 2, 2, s, ctx.get()), NLIB_OK);
    double size = 50 + big + small;
    for (int32_t k = 0; k < 50; ++k) {
      double u = unit(rng), v = unit(rng);
      // The meridian's outward direction: towards the tube's outermost point.
      P m = Minus(At(s, u, 0.0), c);
      double mz = Dot(m, z);
      P mr{m.x - mz * z[0], m.y - mz * z[1], m.z - mz * z[2]};
      double ml = Len(mr);
      P q = Minus(At(s, u, v), c);
      double height = Dot(q, z);
      double radial = (q.x * mr.x + q.y * mr.y + q.z * mr.z) / ml;  // signed: a fat tube crosses the axis
      EXPECT_NEAR(std::hypot(radial - big, height), small, kExact * size);
      EXPECT_TRUE(SameBits(At(s, 0.0, v), At(s, 1.0, v)));
      EXPECT_TRUE(SameBits(At(s, u, 0.0), At(s, u, 1.0)));
    }
    P start = Minus(At(s, 0.0, 0.0), c);  // outermost point of the spine direction
    EXPECT_NEAR(Dot(start, x), big + small, kExact * size);
    U_kilsur(s, ctx.get());
  }
}

// A surface of revolution: v = 0 is the generatrix itself, every point keeps
// its generatrix point's distance from the axis and height along it, v = 1
// is the generatrix turned by the end angle.
TEST(Primitives, Revolution) {
  std::mt19937 rng(83);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Context ctx;
  for (int32_t trial = 0; trial < 10; ++trial) {
    KnotOptions o;
    o.maxInteriorMult = 2;
    Curve jc = RandomCurve(rng, 1 + trial % 3, trial % 2 == 0, o);
    NlibCurve_t* g = MakeCurve(jc, ctx.get());
    double a0[3] = {1, 2, 3}, a1[3] = {2, 2, 5};
    double z[3] = {1 / std::sqrt(5.0), 0, 2 / std::sqrt(5.0)};
    double e0 = trial % 2 == 0 ? 0.0 : 0.4, e1 = trial % 2 == 0 ? 2 * kPiTest : 2.0;
    NlibSurface_t* s = S_getsus(ctx.get());
    ASSERT_EQ(N_igs120(a0, a1, g, e0, e1, s, ctx.get()), NLIB_OK);
    EXPECT_EQ(s->degreeU, jc.p);
    for (int32_t k = 0; k < 30; ++k) {
      double t = jc.t0() + (jc.t1() - jc.t0()) * unit(rng), v = unit(rng);
      double c[3];
      ASSERT_EQ(N_curevn(g, t, 1, c), NLIB_OK);
      P gp{c[0], c[1], c[2]};
      double gr, gh, sr, sh;
      Cylindrical(gp, a0, z, &gr, &gh);
      Cylindrical(At(s, t, v), a0, z, &sr, &sh);
      EXPECT_NEAR(sr, gr, 1e-11 * 20);
      EXPECT_NEAR(sh, gh, 1e-11 * 20);
      if (e0 == 0.0) {
        P on = At(s, t, 0.0);
        EXPECT_LE(Len({on.x - gp.x, on.y - gp.y, on.z - gp.z}), 1e-11 * 20);
        EXPECT_TRUE(SameBits(At(s, t, 0.0), At(s, t, 1.0)));
      }
    }
    U_kilsur(s, ctx.get());
  }
}

// A tabulated cylinder is the curve moved along the line: S(u, v) = C(u) + v D.
TEST(Primitives, TabulatedAndBilinear) {
  std::mt19937 rng(84);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Context ctx;
  KnotOptions o;
  Curve jc = RandomCurve(rng, 3, true, o);
  NlibCurve_t* g = MakeCurve(jc, ctx.get());
  double start[3];
  ASSERT_EQ(N_curevn(g, jc.t0(), 1, start), NLIB_OK);
  double end[3] = {start[0] + 1, start[1] - 2, start[2] + 3};
  NlibSurface_t* s = S_getsus(ctx.get());
  ASSERT_EQ(N_igs122(g, end, s, ctx.get()), NLIB_OK);
  for (int32_t k = 0; k < 30; ++k) {
    double t = jc.t0() + (jc.t1() - jc.t0()) * unit(rng), v = unit(rng), c[3];
    ASSERT_EQ(N_curevn(g, t, 1, c), NLIB_OK);
    P q = At(s, t, v);
    EXPECT_NEAR(q.x, c[0] + v, 1e-12 * 20);
    EXPECT_NEAR(q.y, c[1] - 2 * v, 1e-12 * 20);
    EXPECT_NEAR(q.z, c[2] + 3 * v, 1e-12 * 20);
  }
  double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, d[3] = {1, 1, 1};
  NlibSurface_t* bl = S_getsus(ctx.get());
  ASSERT_EQ(N_cmsbil(a, b, c, d, bl, ctx.get()), NLIB_OK);
  EXPECT_EQ(At(bl, 1, 0).x, 1.0);
  EXPECT_EQ(At(bl, 0, 1).y, 1.0);
  EXPECT_EQ(At(bl, 1, 1).z, 1.0);
  EXPECT_EQ(At(bl, 0.5, 0.5).z, 0.25);
}

TEST(Primitives, Refusals) {
  Context ctx;
  NlibSurface_t* s = S_getsus(ctx.get());
  double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  EXPECT_EQ(N_cmsccp(o, x, y, 1, 1, 0, 360, 1, 2, 2, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_cmsccp(o, x, y, 0, 1, 0, 360, 1, 2, 1, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_cmsccp(o, x, y, -1, 1, 0, 360, 1, 2, 1, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_cmsccp(o, x, y, NAN, 1, 0, 360, 1, 2, 1, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_cmsccp(o, x, y, 1, 1, 0, 360, 0, 2, 1, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_cmsccp(o, x, y, 1, 1, 0, 400, 1, 2, 1, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_cmsccp(o, x, x, 1, 1, 0, 360, 1, 2, 1, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_cmssph(o, -2, 0, 180, 360, 2, 2, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_cmssph(o, 2, 90, 90, 360, 2, 2, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_cmssph(o, 2, 0, 180, 0, 2, 2, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_cmstor(o, z, o, 1, 0, 360, 360, 2, 2, s, ctx.get()), NLIB_INVALID);  // spine on the axis
  EXPECT_EQ(N_cmstor(o, z, x, 0, 0, 360, 360, 2, 2, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_cmstor(o, o, x, 1, 0, 360, 360, 2, 2, s, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(s->net, nullptr);  // nothing built
}

}  // namespace
