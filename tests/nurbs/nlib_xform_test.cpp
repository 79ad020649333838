/*
 * Checks that moving, reversing or projecting a curve or surface record gives the same points as
 * doing so to evaluated points. The tests build random shapes with nurbs_judge, change a copy or
 * an output record through the library, evaluate both at matching parameters and compare with a
 * formula written out here. The operations work on poles and knots, so agreement at many
 * parameters shows that the poles were treated correctly, weights included. Other tests cover
 * in-place use, the switch from 2D to 3D and refused arguments, which must leave the poles as they
 * were.
 */
#include "nurbs/NlibXform.h"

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

double Dist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// A random affine map: rotation, non-uniform scaling with a mirror, shift.
void RandomAffine(std::mt19937& rng, double m[3][4]) {
  std::uniform_real_distribution<double> a(-3.0, 3.0);
  // The braces fix the order of the draws, angle first and then the axis from left to right, so a
  // seed leads to the same map for a given library.
  double ang = a(rng), ax[3] = {a(rng), a(rng), a(rng)};
  double len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
  for (double& v : ax) v /= len;
  double c = std::cos(ang), s = std::sin(ang), t = 1 - c;
  double r[3][3] = {{c + t * ax[0] * ax[0], t * ax[0] * ax[1] - s * ax[2], t * ax[0] * ax[2] + s * ax[1]},
                    {t * ax[1] * ax[0] + s * ax[2], c + t * ax[1] * ax[1], t * ax[1] * ax[2] - s * ax[0]},
                    {t * ax[2] * ax[0] - s * ax[1], t * ax[2] * ax[1] + s * ax[0], c + t * ax[2] * ax[2]}};
  double scale[3] = {1.5, -0.5, 2.0};
  for (int32_t i = 0; i < 3; ++i) {
    // Scaling the columns means the point is scaled first and rotated afterwards. The factors
    // multiply to -1.5, and the negative sign is the mirror.
    for (int32_t j = 0; j < 3; ++j) m[i][j] = r[i][j] * scale[j];
    m[i][3] = a(rng);
  }
}

// The result is written while p is still being read, so p and out must be different arrays.
void Apply(const double m[3][4], const double* p, double* out) {
  for (int32_t i = 0; i < 3; ++i) out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
}

// The transformed curve at t is the transformed point, rational curves
// included, for the matrix, the translation, the rotation and the scaling.
TEST(Transforms, CommuteWithEvaluation) {
  std::mt19937 rng(21);
  Context ctx;
  for (int32_t trial = 0; trial < 20; ++trial) {
    KnotOptions o;
    o.clamped = trial % 2 == 0;
    Curve jc = RandomCurve(rng, 1 + trial % 5, trial % 3 != 0, o);
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    NlibCurve_t* moved = S_getcus(ctx.get());
    // The transforms below work in place, so they run on a copy and the original stays available
    // as the reference for evaluation.
    ASSERT_EQ(U_curcop(curve, moved, ctx.get()), 0);
    double m[3][4];
    RandomAffine(rng, m);
    NlibMatrix_t mat;
    ASSERT_EQ(M_inirma(&mat), 0);
    ASSERT_EQ(M_getrma(3, 3, 0, 4, &mat, ctx.get()), 0);
    for (int32_t i = 0; i < 3; ++i) {
      // The three upper rows are overwritten with the map; row 3 stays as M_getrma left it.
      for (int32_t j = 0; j < 4; ++j) mat.rows[i][j] = m[i][j];
    }
    // Four operations pile up on the same record: matrix, translation, scaling, rotation. They
    // don't commute, so the expected point further down has to go through them in this same order.
    ASSERT_EQ(N_curtra(moved, &mat, ctx.get()), 0);
    const double v[3] = {1.5, -2.0, 0.25};
    const double centre[3] = {1, 2, 3}, f[3] = {2.0, 0.5, -1.0};
    // The axis isn't of unit length (its square is 1.53), so N_currot has to normalize it, as the
    // check does. The angle is in radians, since the check passes the same number to std::cos.
    const double point[3] = {-1, 0.5, 2}, axis[3] = {0.2, -1, 0.7};
    const double angle = 0.9;
    ASSERT_EQ(N_curtrl(moved, v, 0, 0), 0);
    ASSERT_EQ(N_cursca(moved, centre, f), 0);
    ASSERT_EQ(N_currot(moved, point, axis, angle), 0);
    for (int32_t i = 0; i <= 50; ++i) {
      double t = jc.t0() + (jc.t1() - jc.t0()) * i / 50.0, p[3], q[3], want[3];
      ASSERT_EQ(N_curevn(curve, t, 1, p), 0);
      ASSERT_EQ(N_curevn(moved, t, 1, q), 0);
      Apply(m, p, want);
      // Translation and scaling in one step. With centre 1 and factor 2, an x that is 3 after the
      // shift becomes 1 + 2 * (3 - 1) = 5.
      for (int32_t k = 0; k < 3; ++k) want[k] = centre[k] + f[k] * (want[k] + v[k] - centre[k]);
      // Rotation about the line, by Rodrigues' formula on the offset.
      double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
      double a[3] = {axis[0] / len, axis[1] / len, axis[2] / len};
      double d[3] = {want[0] - point[0], want[1] - point[1], want[2] - point[2]};
      double dot = a[0] * d[0] + a[1] * d[1] + a[2] * d[2];
      double cr[3] = {a[1] * d[2] - a[2] * d[1], a[2] * d[0] - a[0] * d[2], a[0] * d[1] - a[1] * d[0]};
      double c = std::cos(angle), s = std::sin(angle);
      for (int32_t k = 0; k < 3; ++k) want[k] = point[k] + d[k] * c + cr[k] * s + a[k] * dot * (1 - c);
      EXPECT_LE(Dist(q, want), 1e-12 * (1 + std::hypot(want[0], want[1], want[2])));
    }
    // Weights are kept.
    for (int32_t i = 0; i <= jc.n(); ++i) EXPECT_EQ(moved->polygon->poles[i].w, curve->polygon->poles[i].w);
  }
}

TEST(Transforms, SurfaceMatrixAndScaling) {
  std::mt19937 rng(22);
  Context ctx;
  Surface js = RandomSurface(rng, 2, 3, true, KnotOptions{});
  NlibSurface_t* s = MakeSurface(js, ctx.get());
  NlibSurface_t* moved = S_getsus(ctx.get());
  ASSERT_EQ(U_surcop(s, moved, ctx.get()), 0);
  double m[3][4];
  RandomAffine(rng, m);
  NlibMatrix_t mat;
  M_inirma(&mat);
  ASSERT_EQ(M_getrma(3, 3, 0, 4, &mat, ctx.get()), 0);
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 4; ++j) mat.rows[i][j] = m[i][j];
  }
  // The factors differ in sign, so the surface is mirrored in z: z = 1 goes to -2, while y = 2
  // goes to 1 + 3 * (2 - 1) = 4.
  const double centre[3] = {0, 1, 0}, f[3] = {3, 3, -2};
  // A null context is accepted here, as the surface is changed in place.
  ASSERT_EQ(N_surtra(moved, &mat, nullptr), 0);
  ASSERT_EQ(N_sursca(moved, centre, f), 0);
  double u0, u1, v0, v1;
  U_surpar(s, &u0, &u1, &v0, &v1);
  for (int32_t i = 0; i <= 10; ++i) {
    for (int32_t j = 0; j <= 10; ++j) {
      double u = u0 + (u1 - u0) * i / 10, v = v0 + (v1 - v0) * j / 10, p[3], q[3], want[3];
      ASSERT_EQ(N_surevn(s, u, v, 1, 1, p), 0);
      ASSERT_EQ(N_surevn(moved, u, v, 1, 1, q), 0);
      Apply(m, p, want);
      for (int32_t k = 0; k < 3; ++k) want[k] = centre[k] + f[k] * (want[k] - centre[k]);
      EXPECT_LE(Dist(q, want), 1e-12 * (1 + std::hypot(want[0], want[1], want[2])));
    }
  }
}

TEST(Transforms, TwoDimensionalCurvesRiseOnlyWhenLifted) {
  Context ctx;
  const NlibPoint_t poles[3] = {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}};
  const double knots[6] = {0, 0, 0, 1, 1, 1};
  NlibCurve_t* c = S_getcus(ctx.get());
  ASSERT_EQ(U_makcu2(c, poles, 2, 2, knots, 5, ctx.get()), 0);
  ASSERT_EQ(U_iscur3(c), 0);
  const double about[3] = {0, 0, 0}, z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
  // A turn about z keeps the curve in its plane, so it stays two-dimensional. The turn about x
  // that follows takes it out of the plane and must change the record to 3D.
  ASSERT_EQ(N_currot(c, about, z, 0.5), 0);
  EXPECT_EQ(U_iscur3(c), 0);
  ASSERT_EQ(N_currot(c, about, x, kNlibModelTol + 0.5), 0);
  EXPECT_EQ(U_iscur3(c), 1);
  double p[3];
  // The middle of the parabola is (1, 0.5). The turn about z brings its y to about 0.918, and the
  // turn about x makes z that value times the sine of the angle, so it can't be zero.
  ASSERT_EQ(N_curevn(c, 0.5, 1, p), 0);
  EXPECT_NE(p[2], 0.0);
}

TEST(Transforms, BadArgumentsChangeNothing) {
  Context ctx;
  std::mt19937 rng(4);
  Curve jc = RandomCurve(rng, 2, false, KnotOptions{});
  NlibCurve_t* c = MakeCurve(jc, ctx.get());
  double before = c->polygon->poles[0].x;
  const double p[3] = {0, 0, 0}, zero[3] = {0, 0, 0};
  EXPECT_EQ(N_currot(c, p, zero, 1.0), NLIB_INVALID);
  EXPECT_EQ(N_currot(c, p, nullptr, 1.0), NLIB_INVALID);
  // Initialized but given no rows by M_getrma, so N_curtra must refuse it before reading an
  // element.
  NlibMatrix_t empty;
  M_inirma(&empty);
  EXPECT_EQ(N_curtra(c, &empty, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(M_getrma(2, 2, 0, 3, &empty, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(M_getrma(3, 3, 0, 4, &empty, nullptr), NLIB_INVALID);
  // The zero weight sits on pole 1, after pole 0. A translation that checked weights while moving
  // poles would already have shifted pole 0 when it refused, and the final comparison would catch
  // that. This step comes last because it spoils the curve.
  c->polygon->poles[1].w = 0.0;
  const double v[3] = {1, 1, 1};
  EXPECT_EQ(N_curtrl(c, v, 0, 0), NLIB_INVALID);
  EXPECT_EQ(c->polygon->poles[0].x, before);
}

// Reversal runs the curve backwards on the same domain; twice is the
// identity.
TEST(Reversal, CurvesRunBackwardsOnTheSameDomain) {
  std::mt19937 rng(31);
  Context ctx;
  for (int32_t trial = 0; trial < 20; ++trial) {
    KnotOptions o;
    o.clamped = trial % 2 == 0;
    Curve jc = RandomCurve(rng, 1 + trial % 5, trial % 3 == 0, o);
    NlibCurve_t* c = MakeCurve(jc, ctx.get());
    NlibCurve_t* r = S_getcus(ctx.get());
    ASSERT_EQ(N_currev(c, r, ctx.get()), 0);
    double a, b, ra, rb;
    U_curpar(c, &a, &b);
    U_curpar(r, &ra, &rb);
    EXPECT_EQ(ra, a);
    EXPECT_EQ(rb, b);
    EXPECT_EQ(E_curinp(r, "reversed"), 0);
    for (int32_t i = 0; i <= 40; ++i) {
      double t = a + (b - a) * i / 40.0, p[3], q[3];
      ASSERT_EQ(N_curevn(c, t, 1, p), 0);
      // Parameter t on the original matches a + (b - t) on the reversed curve: on a domain from 0
      // to 4, t = 1 matches 3. The side argument changes from 1 to 2 as well, because what lay on
      // one side of a knot now lies on the other.
      ASSERT_EQ(N_curevn(r, a + (b - t), 2, q), 0);
      EXPECT_LE(Dist(p, q), 1e-11 * (1 + std::hypot(p[0], p[1], p[2])));
    }
    // In place, twice, with an unopened context: the original again.
    NlibContext none{};
    ASSERT_EQ(N_currev(r, r, &none), 0);
    // Poles are merely swapped, so two reversals restore them bit for bit. Knots are recomputed by
    // subtraction and may differ by rounding, hence the small relative tolerance for them.
    for (int32_t i = 0; i <= jc.n(); ++i) EXPECT_EQ(r->polygon->poles[i].x, c->polygon->poles[i].x);
    for (int32_t i = 0; i <= c->knots->last; ++i) {
      EXPECT_NEAR(r->knots->values[i], c->knots->values[i], 1e-14 * (1 + std::fabs(c->knots->values[i])));
    }
    // The zeroed context must still have no list heads, which shows that reversing in place
    // allocated nothing on it.
    for (void* head : none.heads) EXPECT_EQ(head, nullptr);
  }
}

TEST(Reversal, SurfacesRunBackwardsInEitherDirection) {
  std::mt19937 rng(32);
  Context ctx;
  for (int16_t dir : {1, 2}) {
    KnotOptions o;
    o.clamped = dir == 1;
    Surface js = RandomSurface(rng, 3, 2, true, o);
    NlibSurface_t* s = MakeSurface(js, ctx.get());
    NlibSurface_t* r = S_getsus(ctx.get());
    // N_surrev reverses in place, so it works on a copy and s remains the reference.
    ASSERT_EQ(U_surcop(s, r, ctx.get()), 0);
    ASSERT_EQ(N_surrev(r, dir, nullptr), 0);
    double u0, u1, v0, v1;
    U_surpar(s, &u0, &u1, &v0, &v1);
    for (int32_t i = 0; i <= 8; ++i) {
      for (int32_t j = 0; j <= 8; ++j) {
        double u = u0 + (u1 - u0) * i / 8, v = v0 + (v1 - v0) * j / 8, p[3], q[3];
        ASSERT_EQ(N_surevn(s, u, v, 1, 1, p), 0);
        // Only the reversed direction gets the mirrored parameter and the other side argument; the
        // second direction is evaluated as before.
        if (dir == 1) {
          ASSERT_EQ(N_surevn(r, u0 + (u1 - u), v, 2, 1, q), 0);
        } else {
          ASSERT_EQ(N_surevn(r, u, v0 + (v1 - v), 1, 2, q), 0);
        }
        EXPECT_LE(Dist(p, q), 1e-11 * (1 + std::hypot(p[0], p[1], p[2])));
      }
    }
    ASSERT_EQ(N_surrev(r, dir, nullptr), 0);
    // A single inner pole stands for the net. It is compared exactly, since two reversals put it
    // back in its place without arithmetic.
    EXPECT_EQ(r->net->rows[1][2].y, s->net->rows[1][2].y);
    EXPECT_EQ(N_surrev(r, 3, nullptr), NLIB_INVALID);
  }
}

}  // namespace

namespace {

// Parallel projection: every point of the projected curve is the projection
// of the curve's point along the direction, and lies in the plane; rational
// curves included, in place too.
TEST(Projection, CommutesWithEvaluation) {
  std::mt19937 rng(55);
  std::uniform_real_distribution<double> a(-3.0, 3.0), s(0.0, 1.0);
  Context ctx;
  for (int32_t trial = 0; trial < 20; ++trial) {
    KnotOptions o;
    Curve jc = RandomCurve(rng, 1 + trial % 5, trial % 2 == 0, o, trial % 7 == 0);
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    ASSERT_NE(curve, nullptr);
    double q[3] = {a(rng), a(rng), a(rng)}, n[3] = {a(rng), a(rng), a(rng)}, d[3] = {a(rng), a(rng), a(rng)};
    double dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    // A direction almost parallel to the plane would make dn tiny and the projected points huge.
    // Adding n to d raises dn by the squared length of n: with n = (1, 1, 1), a dn of 0.1 becomes
    // 3.1.
    if (std::fabs(dn) < 0.5) {
      for (int32_t k = 0; k < 3; ++k) d[k] += n[k];
      dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    }
    NlibCurve_t* out = S_getcus(ctx.get());
    ASSERT_EQ(N_curprj(curve, q, n, d, 1, out, ctx.get()), NLIB_OK);
    double t0, t1;
    U_curpar(curve, &t0, &t1);
    for (int32_t k = 0; k < 20; ++k) {
      double t = t0 + (t1 - t0) * s(rng), p[3], r[3];
      ASSERT_EQ(N_curevn(curve, t, 1, p), NLIB_OK);
      ASSERT_EQ(N_curevn(out, t, 1, r), NLIB_OK);
      // Going back from p by h times d must land in the plane, which fixes h as the offset along n
      // divided by dn. Neither vector needs unit length: for q at the origin, n = d = (0, 0, 2)
      // and z = 3, h is 6 / 4 = 1.5 and z becomes 3 - 1.5 * 2 = 0.
      double h = ((p[0] - q[0]) * n[0] + (p[1] - q[1]) * n[1] + (p[2] - q[2]) * n[2]) / dn;
      double want[3] = {p[0] - h * d[0], p[1] - h * d[1], p[2] - h * d[2]};
      // The tolerance grows with h, because a long way along d magnifies the rounding errors.
      EXPECT_LE(Dist(r, want), 1e-11 * (1.0 + std::fabs(h) * 5.0)) << trial;
      double inPlane = (r[0] - q[0]) * n[0] + (r[1] - q[1]) * n[1] + (r[2] - q[2]) * n[2];
      EXPECT_NEAR(inPlane, 0.0, 1e-10);
    }
    // In place gives the same curve.
    ASSERT_EQ(N_curprj(curve, q, n, d, 1, curve, ctx.get()), NLIB_OK);
    for (int32_t i = 0; i <= out->polygon->last; ++i) {
      EXPECT_NEAR(curve->polygon->poles[i].x, out->polygon->poles[i].x, 1e-12 * 100);
      EXPECT_EQ(curve->polygon->poles[i].w, out->polygon->poles[i].w);
    }
  }
}

TEST(Projection, Refusals) {
  Context ctx;
  std::mt19937 rng(56);
  KnotOptions o;
  NlibCurve_t* curve = MakeCurve(RandomCurve(rng, 3, false, o), ctx.get());
  ASSERT_NE(curve, nullptr);
  double before = curve->polygon->poles[0].x;
  double q[3] = {0, 0, 0}, n[3] = {0, 0, 2}, inPlane[3] = {1, 1, 0}, zero[3] = {0, 0, 0};
  // A direction lying in the plane has no intersection with it and gets its own status, apart from
  // malformed arguments such as a zero vector. The curve is also its own output here, so a partial
  // write before a refusal would show in pole 0.
  EXPECT_EQ(N_curprj(curve, q, n, inPlane, 1, curve, ctx.get()), NLIB_DEGENERATE);
  EXPECT_EQ(N_curprj(curve, q, n, n, 2, curve, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_curprj(curve, q, zero, n, 1, curve, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_curprj(curve, q, n, zero, 1, curve, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(N_curprj(curve, q, n, n, 1, nullptr, ctx.get()), NLIB_INVALID);
  EXPECT_EQ(curve->polygon->poles[0].x, before);
  // Along the normal: the orthogonal projection flattens z to the plane's.
  double lifted[3] = {0, 0, 4};
  ASSERT_EQ(N_curprj(curve, lifted, n, n, 1, curve, ctx.get()), NLIB_OK);
  for (int32_t i = 0; i <= curve->polygon->last; ++i) {
    // Poles hold coordinates already multiplied by their weight, so a point at height 4 is stored
    // with z = 4 * w. The equality is exact, not within a tolerance.
    EXPECT_EQ(curve->polygon->poles[i].z, 4.0 * curve->polygon->poles[i].w);
  }
}

}  // namespace
