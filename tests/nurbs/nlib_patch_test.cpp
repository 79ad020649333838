/*
 * Builds surfaces from random boundary curves and checks that they pass through those curves. Each
 * trial draws curves, copies them into a context shared by the whole test, builds the surface
 * there and validates its record before sampling it at 31 parameters along the edges. Expected
 * points come from the judge's evaluation of the drawn curves, not from the library's curve
 * evaluator. Both tests end with input the builder has to refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nurbs/NlibEdit.h"
#include "nurbs/NlibEval.h"
#include "nurbs/NlibMemory.h"
#include "nurbs/NlibRecord.h"
#include "tests/support/nurbs_judge.h"

namespace {

using namespace nurbs_judge;

double Dist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Maps the fraction s linearly onto the curve's own domain, as the surfaces do with u and v: on a
// domain [2, 5], s = 0.5 evaluates at 3.5. The clamp keeps rounding at s = 1 from stepping past
// the last knot. The derivative in d[3..5] is dropped.
void JudgeAt(const Curve& c, double s, double* out) {
  double d[6];
  const double t = std::min(c.t1(), std::max(c.t0(), c.t0() + (c.t1() - c.t0()) * s));
  CurvePointDer(c, t, 1, d);
  out[0] = d[0];
  out[1] = d[1];
  out[2] = d[2];
}

// A random clamped curve whose ends are set to the given points.
Curve CurveBetween(std::mt19937& rng, int32_t p, bool rational, const NlibPoint_t& from, const NlibPoint_t& to) {
  KnotOptions o;
  o.maxInteriorMult = 1;
  Curve c = RandomCurve(rng, p, rational, o);
  // A clamped curve starts and ends at its end poles, so replacing those two poles moves the ends
  // exactly and leaves the knots valid.
  c.poles.front() = from;
  c.poles.back() = to;
  return c;
}

// The ruled surface has the first curve at v = 0 and the second at v = 1,
// each on [0, 1] for its own domain, with straight rulings between: for
// random curves of different degrees, knots and domains.
TEST(RuledSurface, HasTheCurvesAsBoundaries) {
  std::mt19937 rng(561);
  Context ctx;
  for (int32_t trial = 0; trial < 20; ++trial) {
    KnotOptions o;
    o.maxInteriorMult = 1 + trial % 2;
    Curve c1 = RandomCurve(rng, 1 + trial % 4, trial % 3 == 0, o);
    // The second curve has no weights while every third first curve does, so rational and plain
    // boundaries also meet in one surface.
    Curve c2 = RandomCurve(rng, 1 + (trial / 2) % 4, false, o);
    NlibSurface_t* s = S_getsus(ctx.get());
    ASSERT_EQ(N_igs118(MakeCurve(c1, ctx.get()), MakeCurve(c2, ctx.get()), s, ctx.get(), ctx.get()), NLIB_OK);
    EXPECT_EQ(E_surinp(s, "ruled", 0, 0), NLIB_OK);
    EXPECT_EQ(s->degreeV, 1);
    for (int32_t k = 0; k <= 30; ++k) {
      const double u = k / 30.0;
      double got0[3], got1[3], want0[3], want1[3], mid[3];
      ASSERT_EQ(N_surevn(s, u, 0.0, 1, 1, got0), NLIB_OK);
      ASSERT_EQ(N_surevn(s, u, 1.0, 1, 2, got1), NLIB_OK);
      ASSERT_EQ(N_surevn(s, u, 0.5, 1, 1, mid), NLIB_OK);
      JudgeAt(c1, u, want0);
      JudgeAt(c2, u, want1);
      EXPECT_LE(Dist(got0, want0), 1e-11) << trial;
      EXPECT_LE(Dist(got1, want1), 1e-11) << trial;
      // The ruling through u is straight: its middle lies on the chord.
      const double d[3] = {want1[0] - want0[0], want1[1] - want0[1], want1[2] - want0[2]};
      const double m[3] = {mid[0] - want0[0], mid[1] - want0[1], mid[2] - want0[2]};
      // |d x m| / |d| is the distance of the middle from the line through both ends: d = (2, 0, 0)
      // and m = (1, 0.5, 0) give 1 / 2 = 0.5. Position along the line is not tested, because
      // unequal weights can shift the point at v = 0.5 away from halfway.
      const double cross[3] = {d[1] * m[2] - d[2] * m[1], d[2] * m[0] - d[0] * m[2], d[0] * m[1] - d[1] * m[0]};
      const double len = std::hypot(d[0], d[1], d[2]);
      // Where the two curves nearly meet, the chord has no usable direction and the division would
      // blow up.
      if (len > 1e-6) {
        EXPECT_LE(std::hypot(cross[0], cross[1], cross[2]) / len, 1e-9) << trial;
      }
    }
  }
  NlibSurface_t* s = S_getsus(ctx.get());
  Curve c = RandomCurve(rng, 2, false, KnotOptions{});
  EXPECT_EQ(N_igs118(MakeCurve(c, ctx.get()), nullptr, s, ctx.get(), ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_igs118(MakeCurve(c, ctx.get()), MakeCurve(c, ctx.get()), nullptr, ctx.get(), ctx.get()), NLIB_INVALID);
}

// The blended patch reproduces its four boundary curves; corners apart by
// more than 1e-6 are refused.
TEST(BoundaryPatch, ReproducesItsBoundaries) {
  std::mt19937 rng(562);
  std::uniform_real_distribution<double> c(-5.0, 5.0);
  Context ctx;
  for (int32_t trial = 0; trial < 20; ++trial) {
    const NlibPoint_t p0{c(rng), c(rng), c(rng), 1}, p1{c(rng) + 10, c(rng), c(rng), 1};
    const NlibPoint_t p3{c(rng), c(rng) + 10, c(rng), 1}, p2{c(rng) + 10, c(rng) + 10, c(rng), 1};
    // Opposite sides run the same way, a and cc from u = 0 to 1, d and b from v = 0 to 1, and
    // share their corner points exactly. The degrees rotate, so trial 0 uses 1, 2, 3 and 4.
    Curve a = CurveBetween(rng, 1 + trial % 4, false, p0, p1);
    Curve cc = CurveBetween(rng, 1 + (trial + 1) % 4, false, p3, p2);
    Curve d = CurveBetween(rng, 1 + (trial + 2) % 4, false, p0, p3);
    Curve b = CurveBetween(rng, 1 + (trial + 3) % 4, false, p1, p2);
    NlibSurface_t* s = S_getsus(ctx.get());
    ASSERT_EQ(N_ascblc(MakeCurve(a, ctx.get()), MakeCurve(cc, ctx.get()), MakeCurve(d, ctx.get()),
                       MakeCurve(b, ctx.get()), s, ctx.get(), ctx.get()),
              NLIB_OK)
        << trial;
    EXPECT_EQ(E_surinp(s, "patch", 0, 0), NLIB_OK);
    for (int32_t k = 0; k <= 30; ++k) {
      const double t = k / 30.0;
      const struct {
        const Curve* curve;
        double u, v;
      } sides[4] = {{&a, t, 0.0}, {&cc, t, 1.0}, {&d, 0.0, t}, {&b, 1.0, t}};
      for (const auto& side : sides) {
        double got[3], want[3];
        ASSERT_EQ(N_surevn(s, side.u, side.v, 1, 1, got), NLIB_OK);
        JudgeAt(*side.curve, t, want);
        EXPECT_LE(Dist(got, want), 1e-11) << trial;
      }
    }
  }
  // D starting 1e-5 away from A's start.
  const NlibPoint_t p0{0, 0, 0, 1}, p1{1, 0, 0, 1}, p2{1, 1, 0, 1}, p3{0, 1, 0, 1}, off{1e-5, 0, 0, 1};
  // The other three corners match exactly, so only the gap at p0 can cause the refusal.
  Curve a = CurveBetween(rng, 2, false, p0, p1), cc = CurveBetween(rng, 2, false, p3, p2);
  Curve d = CurveBetween(rng, 2, false, off, p3), b = CurveBetween(rng, 2, false, p1, p2);
  NlibSurface_t* s = S_getsus(ctx.get());
  EXPECT_EQ(N_ascblc(MakeCurve(a, ctx.get()), MakeCurve(cc, ctx.get()), MakeCurve(d, ctx.get()),
                     MakeCurve(b, ctx.get()), s, ctx.get(), ctx.get()),
            NLIB_INVALID);
  EXPECT_EQ(s->net, nullptr);
}

}  // namespace
