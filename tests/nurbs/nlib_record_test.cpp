/*
 * Builds, copies, resets and checks NURBS curve and surface records, and turns IGES point and
 * spline data into curves, comparing status codes and stored values with figures worked out by
 * hand. Poles are homogeneous, (w x, w y, w z, w), and sizes are passed as last indices rather
 * than counts, so a fitting record has last knot = last pole + degree + 1. A typical test takes an
 * empty record from its own Context, fills it through a builder, then reads it back through
 * accessors, the evaluators or the E_ checks. Tests share no records, so they can run in any
 * order.
 */
#include "nurbs/NlibRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibMemory.h"
#include "tests/support/nurbs_judge.h"

namespace {

using namespace nurbs_judge;

// A clamped cubic with five poles and nine knots, so 4 + 3 + 1 = 8 is the last knot index. The
// third pole is the point (2, 3, 1) with weight 2, stored as (4, 6, 2, 2); tests below rely on
// that weight, on y = 6 and on the interior knot 0.4.
Curve Cubic() {
  Curve c;
  c.p = 3;
  c.knots = {0, 0, 0, 0, 0.4, 1, 1, 1, 1};
  c.poles = {{0, 0, 0, 1}, {1, 2, 0, 1}, {2 * 2.0, 3 * 2.0, 1 * 2.0, 2.0}, {4, 1, 0, 1}, {5, 0, 0, 1}};
  return c;
}

TEST(Builders, HomogeneousAndSeparateArraysGiveTheSameCurve) {
  Context ctx;
  Curve jc = Cubic();
  NlibCurve_t* a = S_getcus(ctx.get());
  NlibCurve_t* b = S_getcus(ctx.get());
  ASSERT_EQ(U_makcu2(a, jc.poles.data(), jc.n(), 3, jc.knots.data(), 8, ctx.get()), 0);
  std::vector<double> wx, wy, wz, w;
  // The separate arrays keep the coordinates already multiplied by their weights, exactly as they
  // stand in the poles. Dividing them out here would give U_makcu3 a different curve.
  for (const NlibPoint_t& p : jc.poles) {
    wx.push_back(p.x);
    wy.push_back(p.y);
    wz.push_back(p.z);
    w.push_back(p.w);
  }
  ASSERT_EQ(U_makcu3(b, wx.data(), wy.data(), wz.data(), w.data(), jc.n(), 3, jc.knots.data(), 8, ctx.get()), 0);
  // The parameters include both ends of the domain and the interior knot 0.4, where the choice of
  // knot span matters. The comparison is for exact equality because both records should hold
  // identical numbers.
  for (double t : {0.0, 0.2, 0.4, 0.9, 1.0}) {
    double pa[3], pb[3];
    ASSERT_EQ(N_curevn(a, t, 1, pa), 0);
    ASSERT_EQ(N_curevn(b, t, 1, pb), 0);
    EXPECT_EQ(pa[0], pb[0]);
    EXPECT_EQ(pa[2], pb[2]);
  }
  EXPECT_EQ(U_iscurr(a), 1);
  EXPECT_EQ(U_iscur3(a), 1);
  int16_t degree = 0;
  int32_t lastKnot = 0, lastPole = 0;
  double* knots = nullptr;
  NlibPoint_t* poles = nullptr;
  ASSERT_EQ(U_curdeg(a, &degree), 0);
  ASSERT_EQ(U_curknt(a, &lastKnot, &knots), 0);
  ASSERT_EQ(U_curpol(a, &lastPole, &poles), 0);
  EXPECT_EQ(degree, 3);
  EXPECT_EQ(lastKnot, 8);
  EXPECT_EQ(knots[4], 0.4);
  EXPECT_EQ(lastPole, 4);
  EXPECT_EQ(poles[2].w, 2.0);
  EXPECT_NE(poles, jc.poles.data());  // the library's own copy
}

TEST(Builders, CountsThatDoNotFitAreRefused) {
  Context ctx;
  Curve jc = Cubic();
  NlibCurve_t* c = S_getcus(ctx.get());
  // With last pole 4 and degree 3 the last knot must be 8, so 7 does not fit.
  EXPECT_EQ(U_makcu2(c, jc.poles.data(), 4, 3, jc.knots.data(), 7, ctx.get()), NLIB_INVALID);
  // The knot count fits here, 4 + 0 + 1 = 5, which leaves degree 0 as the only fault.
  EXPECT_EQ(U_makcu2(c, jc.poles.data(), 4, 0, jc.knots.data(), 5, ctx.get()), NLIB_INVALID);
  // Again the count fits, 2 + 3 + 1 = 6, but a cubic needs at least four poles and this gives
  // three.
  EXPECT_EQ(U_makcu2(c, jc.poles.data(), 2, 3, jc.knots.data(), 6, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(U_makcu2(c, nullptr, 4, 3, jc.knots.data(), 8, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(U_makcu2(c, jc.poles.data(), 4, 3, jc.knots.data(), 8, nullptr), NLIB_INVALID);
  // The refused calls must leave the record as empty as S_getcus handed it out.
  EXPECT_EQ(c->polygon, nullptr);
}

// A curve's dimension: 2 when every pole's z is exactly 0, else 3; the two
// conversions set it and change nothing else.
TEST(Builders, DimensionFollowsThePoles) {
  Context ctx;
  const NlibPoint_t flat[2] = {{0, 0, 0, 1}, {1, 1, 0, 1}};
  // A z of 1e-300 is far below any geometric tolerance, so this pole shows that the test for a
  // planar curve is an exact comparison with 0.
  const NlibPoint_t lifted[2] = {{0, 0, 0, 1}, {1, 1, 1e-300, 1}};
  const double knots[4] = {0, 0, 1, 1};
  NlibCurve_t* c = S_getcus(ctx.get());
  ASSERT_EQ(U_makcu2(c, flat, 1, 1, knots, 3, ctx.get()), 0);
  EXPECT_EQ(U_iscur3(c), 0);
  ASSERT_EQ(U_makcu2(c, lifted, 1, 1, knots, 3, ctx.get()), 0);
  EXPECT_EQ(U_iscur3(c), 1);
  ASSERT_EQ(U_cur3t2(c), 0);
  EXPECT_EQ(U_iscur3(c), 0);
  // The conversion to 2D changes the dimension only; the tiny z is still stored, so going back to
  // 3D loses nothing.
  EXPECT_EQ(c->polygon->poles[1].z, 1e-300);
  ASSERT_EQ(U_cur2t3(c), 0);
  EXPECT_EQ(U_iscur3(c), 1);
}

TEST(Builders, RationalMeansAWeightAwayFromOne) {
  Context ctx;
  const double knots[4] = {0, 0, 1, 1};
  // The threshold lies between the two deviations: 1e-15 is treated as rounding noise and 1e-13 as
  // a real weight.
  for (auto [w, rational] : std::vector<std::pair<double, int16_t>>{{1.0, 0}, {1.0 + 1e-15, 0}, {1.0 + 1e-13, 1}}) {
    // Scaling x and y by w keeps the second point at (1, 1, 0) whatever the weight, so only the
    // weight varies between cases.
    const NlibPoint_t poles[2] = {{0, 0, 0, 1}, {w, w, 0, w}};
    NlibCurve_t* c = S_getcus(ctx.get());
    ASSERT_EQ(U_makcu2(c, poles, 1, 1, knots, 3, ctx.get()), 0);
    EXPECT_EQ(U_iscurr(c), rational) << w;
  }
}

TEST(Copies, CurveAndSurfaceCopiesAreDeepAndEqual) {
  Context a, b;
  std::mt19937 rng(3);
  Curve jc = RandomCurve(rng, 4, true, KnotOptions{});
  NlibCurve_t* src = MakeCurve(jc, a.get());
  NlibCurve_t* dst = S_getcus(b.get());
  ASSERT_EQ(U_curcop(src, dst, b.get()), 0);
  EXPECT_NE(dst->polygon->poles, src->polygon->poles);
  EXPECT_EQ(dst->degree, src->degree);
  EXPECT_EQ(dst->dimension, src->dimension);
  for (int32_t i = 0; i <= jc.n(); ++i) EXPECT_EQ(dst->polygon->poles[i].w, src->polygon->poles[i].w);
  U_kilcur(src, a.get());  // the copy lives on in its own context
  double p[3];
  EXPECT_EQ(N_curevn(dst, jc.t0(), 1, p), 0);

  Surface js = RandomSurface(rng, 2, 3, true, KnotOptions{});
  NlibSurface_t* ss = MakeSurface(js, a.get());
  NlibSurface_t* sd = S_getsus(b.get());
  ASSERT_EQ(U_surcop(ss, sd, b.get()), 0);
  EXPECT_NE(sd->net->rows[0], ss->net->rows[0]);
  EXPECT_EQ(sd->net->rows[1][2].x, ss->net->rows[1][2].x);
  EXPECT_EQ(sd->knotsV->last, ss->knotsV->last);
  // Copying onto itself, or from a broken record, changes nothing.
  EXPECT_EQ(U_surcop(sd, sd, b.get()), 0);
  // Degree 0 makes the source invalid. The target must then keep its earlier contents, including
  // the degree 2 it got from the first copy.
  ss->degreeU = 0;
  EXPECT_EQ(U_surcop(ss, sd, b.get()), NLIB_INVALID);
  EXPECT_EQ(sd->degreeU, 2);
}

TEST(Copies, InstallIntoSizedRecords) {
  Context ctx;
  Curve jc = Cubic();
  // U_curspu takes no context and works on a record whose arrays already have the right size,
  // hence S_getcur with last pole 4, degree 3 and last knot 8. The empty record further down has
  // no such arrays and is refused.
  NlibCurve_t* c = S_getcur(jc.n(), 3, 8, ctx.get());
  ASSERT_EQ(U_curspu(c, jc.poles.data(), jc.knots.data()), 0);
  EXPECT_EQ(E_curinp(c, "install"), 0);
  // The stored y is the weighted one, 3 * 2 = 6.
  EXPECT_EQ(c->polygon->poles[2].y, 6.0);
  NlibCurve_t* empty = S_getcus(ctx.get());
  EXPECT_EQ(U_curspu(empty, jc.poles.data(), jc.knots.data()), NLIB_INVALID);

  // The sizes fit in both directions: 1 + 1 + 1 = 3 for u and 2 + 2 + 1 = 5 for v.
  NlibSurface_t* s = S_getsur(1, 2, 1, 2, 3, 5, ctx.get());
  std::vector<NlibPoint_t> r0 = {{0, 0, 0, 1}, {0, 1, 0, 1}, {0, 2, 0, 1}}, r1 = {{1, 0, 0, 1}, {1, 1, 1, 1}, {1, 2, 0, 1}};
  // Each row runs along v and the row index runs along u.
  NlibPoint_t* rows[2] = {r0.data(), r1.data()};
  const double ku[4] = {0, 0, 1, 1}, kv[6] = {0, 0, 0, 1, 1, 1};
  ASSERT_EQ(U_surspu(s, rows, ku, kv), 0);
  EXPECT_EQ(E_surinp(s, "install", 0, 0), 0);
  double pt[3];
  ASSERT_EQ(N_surevn(s, 1.0, 0.5, 1, 1, pt), 0);
  // At u = 1 only the second row counts. Its middle pole has z = 1 and the quadratic basis value 2
  // * 0.5 * 0.5 = 0.5 at v = 0.5, so z is 0.5.
  EXPECT_NEAR(pt[2], 0.5, 1e-15);
  NlibPoint_t** got = nullptr;
  int32_t lu = 0, lv = 0, lku = 0, lkv = 0;
  double *gku = nullptr, *gkv = nullptr;
  ASSERT_EQ(U_surpku(s, &got, &lu, &lv, &gku, &lku, &gkv, &lkv), 0);
  // The accessor hands out the record's own rows, not a copy, so writing through the pointer
  // changes the surface.
  EXPECT_EQ(got, s->net->rows);
  EXPECT_EQ(lu, 1);
  EXPECT_EQ(lv, 2);
  EXPECT_EQ(lku, 3);
  EXPECT_EQ(lkv, 5);
  EXPECT_EQ(gkv[3], 1.0);
  int16_t du = 0, dv = 0;
  ASSERT_EQ(U_surdeg(s, &du, &dv), 0);
  EXPECT_EQ(du, 1);
  EXPECT_EQ(dv, 2);
  ASSERT_EQ(U_surknt(s, &lku, &gku, &lkv, &gkv), 0);
  EXPECT_EQ(gku, s->knotsU->values);
  double range[4];
  ASSERT_EQ(U_surpar(s, &range[0], &range[1], &range[2], &range[3]), 0);
  EXPECT_EQ(range[1], 1.0);
}

TEST(Records, ResetKeepsNothingAndReleaseAcceptsAnyContext) {
  Context ctx;
  NlibCurve_t* c = MakeCurve(Cubic(), ctx.get());
  ASSERT_EQ(U_inicur(c), 0);
  EXPECT_EQ(c->polygon, nullptr);
  EXPECT_EQ(c->degree, 0);
  EXPECT_EQ(U_curdeg(c, nullptr), NLIB_INVALID);
  // An emptied record can be released without a context, whereas a null record is an error.
  EXPECT_EQ(U_kilcur(c, nullptr), 0);
  EXPECT_EQ(U_kilcur(nullptr, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(U_inisur(nullptr), NLIB_INVALID);
}

// Each check of E_curinp refuses one malformed record.
TEST(Checks, EveryCurveCheckRefusesItsRecord) {
  Context ctx;
  struct Row {
    const char* name;
    std::function<void(NlibCurve_t*)> apply;
  };
  const std::vector<Row> rows = {
      {"degree 0", [](NlibCurve_t* c) { c->degree = 0; }},
      {"degree above the maximum", [](NlibCurve_t* c) { c->degree = kNlibMaxDegree + 1; }},
      {"too few poles", [](NlibCurve_t* c) { c->degree = 5; }},
      {"knot count", [](NlibCurve_t* c) { c->knots->last = 7; }},
      {"decreasing knots", [](NlibCurve_t* c) { c->knots->values[4] = -0.5; }},
      {"empty domain",
       [](NlibCurve_t* c) {
         // Equal knots are still non-decreasing, so this row reaches the check that the domain has
         // a positive length.
         for (int32_t i = 0; i <= c->knots->last; ++i) c->knots->values[i] = 0.25;
       }},
      {"zero weight", [](NlibCurve_t* c) { c->polygon->poles[1].w = 0.0; }},
      {"negative weight", [](NlibCurve_t* c) { c->polygon->poles[3].w = -2.0; }},
      {"NaN weight", [](NlibCurve_t* c) { c->polygon->poles[3].w = NAN; }},
      {"NaN pole", [](NlibCurve_t* c) { c->polygon->poles[0].z = NAN; }},
      {"infinite knot", [](NlibCurve_t* c) { c->knots->values[8] = INFINITY; }},
      {"no polygon", [](NlibCurve_t* c) { c->polygon = nullptr; }},
  };
  NlibCurve_t* good = MakeCurve(Cubic(), ctx.get());
  // The unmodified curve has to pass both checks first; otherwise the refusals below would prove
  // nothing about the change each row makes.
  ASSERT_EQ(E_curinp(good, "good"), 0);
  ASSERT_EQ(E_curdef(good, "good"), 0);
  for (const Row& row : rows) {
    // Every row gets a fresh deep copy, so one row's damage cannot reach the next or the good
    // curve.
    NlibCurve_t* c = S_getcus(ctx.get());
    ASSERT_EQ(U_curcop(good, c, ctx.get()), 0);
    // The pointer is saved because one row sets it to null; it is put back after the checks so the
    // record holds its polygon again.
    NlibPolygon_t* polygon = c->polygon;
    row.apply(c);
    EXPECT_EQ(E_curinp(c, "row"), NLIB_INVALID) << row.name;
    EXPECT_EQ(E_curdef(c, "row"), NLIB_INVALID) << row.name;
    c->polygon = polygon;
  }
  EXPECT_EQ(E_curinp(nullptr, "null"), NLIB_INVALID);
}

TEST(Checks, InteriorMultiplicityOfDegreePlusOneIsAllowed) {
  Context ctx;
  // The knot 0.5 appears three times, which is degree + 1 for a quadratic, so the curve may jump
  // there. The sizes fit: 5 + 2 + 1 = 8.
  std::vector<double> k = {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1};
  std::vector<NlibPoint_t> p(6, NlibPoint_t{1, 1, 1, 1});
  NlibCurve_t* c = S_getcus(ctx.get());
  ASSERT_EQ(U_makcu2(c, p.data(), 5, 2, k.data(), 8, ctx.get()), 0);
  EXPECT_EQ(E_curinp(c, "C-1"), 0);
  // A fourth 0.5 comes with a seventh pole, so the sizes still fit, 6 + 2 + 1 = 9. The builder
  // therefore accepts the curve, and it is E_curinp that refuses the multiplicity.
  k = {0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1};
  p.push_back({1, 1, 1, 1});
  ASSERT_EQ(U_makcu2(c, p.data(), 6, 2, k.data(), 9, ctx.get()), 0);
  EXPECT_EQ(E_curinp(c, "quadruple"), NLIB_INVALID);
}

TEST(Checks, EverySurfaceCheckRefusesItsRecord) {
  Context ctx;
  std::mt19937 rng(8);
  Surface js = RandomSurface(rng, 2, 3, true, KnotOptions{});
  NlibSurface_t* good = MakeSurface(js, ctx.get());
  ASSERT_EQ(E_surinp(good, "good", 1, 2), 0);
  struct Row {
    const char* name;
    std::function<void(NlibSurface_t*)> apply;
  };
  const std::vector<Row> rows = {
      {"degree u 0", [](NlibSurface_t* s) { s->degreeU = 0; }},
      {"degree v too high", [](NlibSurface_t* s) { s->degreeV = 30; }},
      {"knot count u", [](NlibSurface_t* s) { s->knotsU->last -= 1; }},
      {"knot count v", [](NlibSurface_t* s) { s->knotsV->last += 1; }},
      {"too few rows", [](NlibSurface_t* s) { s->net->lastU = 1; }},
      {"decreasing knots v", [](NlibSurface_t* s) { s->knotsV->values[3] = -100; }},
      {"zero weight", [](NlibSurface_t* s) { s->net->rows[1][1].w = 0; }},
      {"NaN pole", [](NlibSurface_t* s) { s->net->rows[0][2].y = NAN; }},
      {"no net", [](NlibSurface_t* s) { s->net = nullptr; }},
  };
  for (const Row& row : rows) {
    NlibSurface_t* s = S_getsus(ctx.get());
    ASSERT_EQ(U_surcop(good, s, ctx.get()), 0);
    NlibNet_t* net = s->net;
    // The row count is saved as well as the net, because one row lowers it to 1; both are restored
    // once the check has run.
    int32_t lastU = net->lastU;
    row.apply(s);
    EXPECT_EQ(E_surinp(s, "row", 0, 0), NLIB_INVALID) << row.name;
    s->net = net;
    net->lastU = lastU;
  }
}

TEST(Iges106, ChordLengthKnots) {
  Context ctx;
  // The two segments have lengths 5 and 12, 17 in total, so the middle point gets the knot 5/17.
  const NlibVec_t pts[3] = {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}};
  NlibCurve_t* c = S_getcus(ctx.get());
  ASSERT_EQ(N_igs106(2, pts, 6, c, ctx.get()), 0);
  ASSERT_EQ(c->knots->last, 4);
  const double want[5] = {0, 0, 5.0 / 17.0, 1, 1};
  for (int32_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(c->knots->values[i], want[i]);
  EXPECT_EQ(c->degree, 1);
  EXPECT_EQ(c->polygon->poles[2].z, 12.0);
  EXPECT_EQ(c->polygon->poles[1].w, 1.0);
  EXPECT_EQ(E_curinp(c, "106"), 0);
  double p[3];
  // A curve of degree 1 passes through each pole at its knot, so the middle knot must return the
  // middle point.
  ASSERT_EQ(N_curevn(c, 5.0 / 17.0, 1, p), 0);
  EXPECT_NEAR(p[0], 3.0, 1e-15);
  EXPECT_NEAR(p[1], 4.0, 1e-15);
}

TEST(Iges106, CoincidentPointsAndBadArguments) {
  Context ctx;
  NlibCurve_t* c = S_getcus(ctx.get());
  const NlibVec_t same[3] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
  // Coincident points have a total length of 0, which leaves nothing to scale the knots by. This
  // has its own status, separate from the one for bad arguments.
  EXPECT_EQ(N_igs106(2, same, 6, c, ctx.get()), NLIB_DEGENERATE);
  const NlibVec_t two[2] = {{0, 0, 0}, {1, 0, 0}};
  EXPECT_EQ(N_igs106(1, two, 6, c, ctx.get()), 0);
  EXPECT_EQ(N_igs106(0, two, 6, c, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_igs106(1, two, 12, c, ctx.get()), NLIB_INVALID);
  const NlibVec_t nan[2] = {{0, 0, 0}, {NAN, 0, 0}};
  EXPECT_EQ(N_igs106(1, nan, 6, c, ctx.get()), NLIB_INVALID);
  // A repeated point inside the list is a repeated knot, still a valid curve.
  const NlibVec_t rep[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  // The lengths 1, 0, 1 give the knots 0, 0, 0.5, 0.5, 1, 1. The double knot equals degree + 1,
  // the highest multiplicity E_curinp allows.
  ASSERT_EQ(N_igs106(3, rep, 6, c, ctx.get()), 0);
  EXPECT_EQ(E_curinp(c, "106"), 0);
}

TEST(Iges126, ParameterRangeMustBeTheDomain) {
  Context ctx;
  const NlibVec_t pts[4] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}};
  const double w[4] = {1, 2, 0.5, 1};
  const double knots[7] = {-1, 0, 1, 2, 3, 4, 5};  // unclamped quadratic: domain [1, 3]
  NlibCurve_t* c = S_getcus(ctx.get());
  // The domain runs from knots[2] = 1 to knots[4] = 3, that is from index degree to index last
  // pole + 1, and the range passed in has to match it.
  ASSERT_EQ(N_igs126(3, 2, knots, w, pts, 1.0, 3.0, c, ctx.get()), 0);
  // The points come in unweighted and are multiplied on storing: x = 1 with weight 2 becomes 2.
  EXPECT_EQ(c->polygon->poles[1].x, 2.0);
  EXPECT_EQ(c->polygon->poles[1].w, 2.0);
  EXPECT_EQ(U_iscur3(c), 0);
  // Both 0 here and 5 in the next call are knots of the vector, but they lie outside the domain.
  EXPECT_EQ(N_igs126(3, 2, knots, w, pts, 0.0, 3.0, c, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_igs126(3, 2, knots, w, pts, 1.0, 5.0, c, ctx.get()), NLIB_INVALID);
  const double bad[4] = {1, 0, 1, 1};
  EXPECT_EQ(N_igs126(3, 2, knots, bad, pts, 1.0, 3.0, c, ctx.get()), NLIB_INVALID);
  // Degree 4 needs five poles and there are four. It would also need nine knots where the array
  // has seven, so the refusal has to come before the knots are read.
  EXPECT_EQ(N_igs126(3, 4, knots, w, pts, 1.0, 3.0, c, ctx.get()), NLIB_INVALID);
}

TEST(Iges126, ArrayCheckHandsOnLastIndices) {
  const NlibVec_t pts[4] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}};
  const double w[4] = {1, 1, 1, 1};
  const double knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  int32_t lastPole = 0, lastKnot = 0;
  int16_t degree = 0;
  // Unlike the builders, this call takes counts, 4 poles and 8 knots. It derives the degree as 8 -
  // 4 - 1 = 3 and returns the last indices 3 and 7.
  ASSERT_EQ(N_igspcn(4, 8, knots, w, pts, &lastPole, &degree, &lastKnot), 0);
  EXPECT_EQ(lastPole, 3);
  EXPECT_EQ(degree, 3);
  EXPECT_EQ(lastKnot, 7);
  EXPECT_EQ(N_igspcn(4, 5, knots, w, pts, &lastPole, &degree, &lastKnot), NLIB_INVALID);  // degree 0
  // The knot falls from 1 to 0.5 while the counts stay right, so only the order is at fault.
  const double down[8] = {0, 0, 0, 0, 1, 0.5, 1, 1};
  EXPECT_EQ(N_igspcn(4, 8, down, w, pts, &lastPole, &degree, &lastKnot), NLIB_INVALID);
  const double neg[4] = {1, -1, 1, 1};
  EXPECT_EQ(N_igspcn(4, 8, knots, neg, pts, &lastPole, &degree, &lastKnot), NLIB_INVALID);
}

}  // namespace
