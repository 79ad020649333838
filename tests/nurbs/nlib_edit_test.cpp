#include "nurbs/NlibEdit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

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


// The judge's point at t, held on the domain.
void JudgeAt(const Curve& c, double t, int32_t side, double* out) {
  double d[6];
  CurvePointDer(c, std::min(c.t1(), std::max(c.t0(), t)), side, d);
  out[0] = d[0];
  out[1] = d[1];
  out[2] = d[2];
}

// The largest distance between a library curve and the judge's curve over
// dense samples of the judge's domain (each span's ends from inside).
double SampledDeviation(const NlibCurve_t* c, const Curve& jc, int32_t perSpan) {
  double worst = 0.0;
  std::vector<double> ks = DomainKnots(jc.knots, jc.p, jc.n());
  for (size_t k = 0; k + 1 < ks.size(); ++k) {
    for (int32_t i = 0; i <= perSpan; ++i) {
      double t = ks[k] + (ks[k + 1] - ks[k]) * i / perSpan;
      int32_t side = i == perSpan ? 2 : 1;
      double want[3], got[3];
      JudgeAt(jc, t, side, want);
      if (N_curevn(c, t, int16_t(side), got) != NLIB_OK) return INFINITY;
      worst = std::max(worst, Dist(want, got));
    }
  }
  return worst;
}

int32_t CountKnot(const NlibCurve_t* c, double t) {
  int32_t m = 0;
  for (int32_t i = 0; i <= c->knots->last; ++i) m += c->knots->values[i] == t ? 1 : 0;
  return m;
}

// Knot insertion written out for the judge (Boehm's rule on the poles).
Curve InsertJudge(const Curve& c, double t) {
  int32_t k = c.p;
  while (k < c.n() && c.knots[size_t(k) + 1] <= t) ++k;
  Curve out = c;
  out.poles.assign(size_t(c.n()) + 2, NlibPoint_t{});
  for (int32_t i = 0; i <= c.n() + 1; ++i) {
    double a = i <= k - c.p ? 1.0 : i > k ? 0.0 : (t - c.knots[i]) / (c.knots[size_t(i + c.p)] - c.knots[i]);
    const NlibPoint_t& pi = c.poles[size_t(std::min(i, c.n()))];
    const NlibPoint_t& pm = c.poles[size_t(std::max(i - 1, 0))];
    out.poles[i] = {a * pi.x + (1 - a) * pm.x, a * pi.y + (1 - a) * pm.y, a * pi.z + (1 - a) * pm.z,
                    a * pi.w + (1 - a) * pm.w};
  }
  out.knots.insert(out.knots.begin() + k + 1, t);
  return out;
}

// Elevation keeps the curve and its domain on random curves of degrees 1 to
// 5, rational or not, clamped or not, with breaks; each interior knot gains
// `raise` in multiplicity (a break stays a break).
TEST(CurveElevate, KeepsTheCurve) {
  std::mt19937 rng(536);
  Context ctx;
  for (int32_t trial = 0; trial < 60; ++trial) {
    KnotOptions o;
    o.clamped = trial % 5 != 0;
    Curve jc = RandomCurve(rng, 1 + trial % 5, trial % 2 == 0, o);
    NlibCurve_t* c = MakeCurve(jc, ctx.get());
    ASSERT_NE(c, nullptr);
    const int32_t raise = 1 + trial % 3;
    NlibCurve_t* e = S_getcus(ctx.get());
    ASSERT_EQ(N_toocde(c, raise, e, ctx.get(), ctx.get()), NLIB_OK) << trial;
    EXPECT_EQ(e->degree, jc.p + raise);
    EXPECT_EQ(E_curinp(e, "elevated"), NLIB_OK);
    double t0, t1;
    ASSERT_EQ(U_curpar(e, &t0, &t1), NLIB_OK);
    EXPECT_EQ(t0, jc.t0());
    EXPECT_EQ(t1, jc.t1());
    EXPECT_LE(SampledDeviation(e, jc, 25), 1e-12 * 30) << trial;
    std::vector<double> ks = DomainKnots(jc.knots, jc.p, jc.n());
    for (size_t k = 1; k + 1 < ks.size(); ++k) {
      const int32_t m = int32_t(std::count(jc.knots.begin(), jc.knots.end(), ks[k]));
      EXPECT_EQ(CountKnot(e, ks[k]), m > jc.p ? jc.p + raise + 1 : m + raise) << trial;
    }
  }
}

TEST(CurveElevate, Refusals) {
  Context ctx;
  std::mt19937 rng(537);
  Curve jc = RandomCurve(rng, 3, false, KnotOptions{});
  NlibCurve_t* c = MakeCurve(jc, ctx.get());
  NlibCurve_t* e = S_getcus(ctx.get());
  EXPECT_EQ(N_toocde(c, kNlibMaxDegree - 2, e, ctx.get(), ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_toocde(c, -1, e, ctx.get(), ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_toocde(c, 1, nullptr, ctx.get(), ctx.get()), NLIB_INVALID);
  EXPECT_EQ(e->polygon, nullptr);
  EXPECT_EQ(N_toocde(c, kNlibMaxDegree - 3, e, ctx.get(), ctx.get()), NLIB_OK);
  EXPECT_EQ(e->degree, kNlibMaxDegree);
}

// A curve elevated and then reduced comes back within rounding; the reported
// deviation is zero to rounding and the spans are counted.
TEST(CurveReduce, UndoesAnElevation) {
  std::mt19937 rng(538);
  Context ctx;
  for (int32_t trial = 0; trial < 40; ++trial) {
    KnotOptions o;
    o.maxInteriorMult = 1 + trial % 2;
    Curve jc = RandomCurve(rng, 1 + trial % 4, trial % 2 == 0, o);
    NlibCurve_t* c = MakeCurve(jc, ctx.get());
    NlibCurve_t* e = S_getcus(ctx.get());
    ASSERT_EQ(N_toocde(c, 1, e, ctx.get(), ctx.get()), NLIB_OK);
    int16_t spans = -1;
    double deviation = -1;
    // In place: the result is the input record.
    ASSERT_EQ(N_toocdr(e, 0.01, &spans, &deviation, e, ctx.get()), NLIB_OK) << trial;
    EXPECT_EQ(e->degree, jc.p);
    EXPECT_LE(deviation, 1e-10);
    EXPECT_EQ(spans, int16_t(DomainKnots(jc.knots, jc.p, jc.n()).size() - 1));
    EXPECT_LE(SampledDeviation(e, jc, 25), 1e-10) << trial;
    EXPECT_EQ(e->knots->last, c->knots->last) << trial;
    EXPECT_EQ(E_curinp(e, "reduced"), NLIB_OK);
  }
}

// On free curves the deviation reported is never below the distance seen at
// dense samples, and status 1 comes exactly when it exceeds the tolerance.
TEST(CurveReduce, ReportsItsDeviation) {
  std::mt19937 rng(539);
  Context ctx;
  int32_t within = 0, beyond = 0;
  for (int32_t trial = 0; trial < 40; ++trial) {
    KnotOptions o;
    o.maxInteriorMult = 1 + trial % 2;
    Curve jc = RandomCurve(rng, 2 + trial % 4, trial % 3 == 0, o);
    // Small wiggles on a line, so that some reductions stay within 0.01.
    for (size_t i = 0; i < jc.poles.size(); ++i) {
      NlibPoint_t& q = jc.poles[i];
      const double x = double(i), w = q.w;
      const double scale = trial % 2 == 0 ? 1e-3 : 1.0;
      q = {w * x, w * scale * (q.y / w) * 0.1, w * scale * (q.z / w) * 0.1, w};
    }
    NlibCurve_t* c = MakeCurve(jc, ctx.get());
    NlibCurve_t* r = S_getcus(ctx.get());
    int16_t spans = -1;
    double deviation = -1;
    const NlibStatus st = N_toocdr(c, 0.01, &spans, &deviation, r, ctx.get());
    ASSERT_TRUE(st == NLIB_OK || st == NLIB_OUTSIDE) << trial;
    EXPECT_EQ(st == NLIB_OUTSIDE, deviation > 0.01) << trial;
    EXPECT_EQ(r->degree, jc.p - 1);
    EXPECT_GE(deviation + 1e-12, SampledDeviation(r, jc, 40)) << trial;
    (st == NLIB_OK ? within : beyond) += 1;
  }
  EXPECT_GT(within, 0);
  EXPECT_GT(beyond, 0);
}

TEST(CurveReduce, Refusals) {
  Context ctx;
  std::mt19937 rng(540);
  Curve line = RandomCurve(rng, 1, false, KnotOptions{});
  Curve cubic = RandomCurve(rng, 3, false, KnotOptions{});
  NlibCurve_t* l = MakeCurve(line, ctx.get());
  NlibCurve_t* c = MakeCurve(cubic, ctx.get());
  NlibCurve_t* r = S_getcus(ctx.get());
  int16_t spans = -1;
  double deviation = 0;
  EXPECT_EQ(N_toocdr(l, 0.01, &spans, &deviation, r, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_toocdr(c, -0.01, &spans, &deviation, r, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_toocdr(c, NAN, &spans, &deviation, r, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_toocdr(c, 0.01, nullptr, &deviation, r, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(r->polygon, nullptr);
  EXPECT_EQ(spans, -1);
}

// A curve refined by knot insertion loses exactly the inserted knots and
// keeps its shape.
TEST(CurveRemoveKnots, UndoesRefinement) {
  std::mt19937 rng(541);
  std::uniform_real_distribution<double> unit(0.02, 0.98);
  Context ctx;
  for (int32_t trial = 0; trial < 40; ++trial) {
    KnotOptions o;
    o.maxInteriorMult = 1;
    Curve jc = RandomCurve(rng, 1 + trial % 5, trial % 2 == 0, o);
    Curve fine = jc;
    for (int32_t k = 0; k < 1 + trial % 6; ++k) {
      double t = jc.t0() + (jc.t1() - jc.t0()) * unit(rng);
      // Some insertions at a knot already there, up to the degree.
      const double there = fine.knots[size_t(fine.p + 1 + (k % std::max(1, fine.n() - fine.p)))];
      if (k % 3 == 2 && std::count(fine.knots.begin(), fine.knots.end(), there) < fine.p) t = there;
      if (t <= fine.t0() || t >= fine.t1()) continue;
      fine = InsertJudge(fine, t);
    }
    NlibCurve_t* c = MakeCurve(fine, ctx.get());
    NlibCurve_t* r = S_getcus(ctx.get());
    ASSERT_EQ(N_toocra(c, 1e-9, r, ctx.get()), NLIB_OK);
    EXPECT_EQ(r->knots->last, int32_t(jc.knots.size()) - 1) << trial;
    if (r->knots->last == int32_t(jc.knots.size()) - 1) {
      for (size_t k = 0; k < jc.knots.size(); ++k) EXPECT_EQ(r->knots->values[k], jc.knots[k]) << trial;
    }
    EXPECT_LE(SampledDeviation(r, jc, 25), 1e-9) << trial;
  }
}

// With a coarse tolerance knots go, and the result stays within it of the
// given curve.
TEST(CurveRemoveKnots, StaysWithinTheTolerance) {
  std::mt19937 rng(542);
  Context ctx;
  int32_t removedSome = 0;
  for (int32_t trial = 0; trial < 30; ++trial) {
    KnotOptions o;
    o.maxInteriorMult = 1 + trial % 3;
    Curve jc = RandomCurve(rng, 2 + trial % 3, trial % 2 == 0, o);
    // x at the Greville abscissae makes x(t) = t for every knot vector: the
    // curve is a line with wiggles of about 0.02 in y and z.
    for (size_t i = 0; i < jc.poles.size(); ++i) {
      NlibPoint_t& q = jc.poles[i];
      double x = 0.0;
      for (int32_t k = 1; k <= jc.p; ++k) x += jc.knots[i + size_t(k)] / jc.p;
      q = {q.w * x, q.y * 0.002, q.z * 0.002, q.w};
    }
    NlibCurve_t* c = MakeCurve(jc, ctx.get());
    NlibCurve_t* r = S_getcus(ctx.get());
    const double tol = 0.05;
    ASSERT_EQ(N_toocra(c, tol, r, ctx.get()), NLIB_OK);
    EXPECT_LE(SampledDeviation(r, jc, 40), tol * (1 + 1e-9)) << trial;
    EXPECT_EQ(E_curinp(r, "removed"), NLIB_OK);
    removedSome += r->knots->last < c->knots->last ? 1 : 0;
  }
  EXPECT_GT(removedSome, 5);
  Curve jc = RandomCurve(rng, 3, false, KnotOptions{});
  NlibCurve_t* c = MakeCurve(jc, ctx.get());
  NlibCurve_t* r = S_getcus(ctx.get());
  EXPECT_EQ(N_toocra(c, -1.0, r, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_toocra(c, NAN, r, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(r->polygon, nullptr);
}

}  // namespace
