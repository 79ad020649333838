#include "base/xform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/vec.h"
#include "tests/support/geom_test_util.h"

namespace {

Vec3_t Apply(const Xform_t& M, const Vec3_t& p) {
  const double in[4] = {p.x, p.y, p.z, 1.0};
  double out[4];
  Mat4TransformVec4(M.m, in, out);
  return Vec3_t{out[0], out[1], out[2]};
}

TEST(Xform, RotationAxes) {
  const struct {
    double x, y, z, deg;
    Vec3_t in, out;
  } cases[] = {
      {0, 0, 1, 90, {1, 0, 0}, {0, 1, 0}},
      {0, 0, -5, 90, {1, 0, 0}, {0, -1, 0}},
      {0, 2, 0, 90, {0, 0, 1}, {1, 0, 0}},
      {3, 0, 0, 90, {0, 1, 0}, {0, 0, 1}},
      {1e-7, 1e-7, 0, 30, {1, 2, 3}, {1, 2, 3}},  // too short an axis: identity
      {0, 0, 0, 30, {1, 2, 3}, {1, 2, 3}},
      {1, 1, 1, 120, {1, 0, 0}, {0, 1, 0}},       // general axis: cycles x -> y -> z
  };
  for (const auto& c : cases) {
    Xform_t M;
    XformRotation(c.x, c.y, c.z, c.deg, &M);
    const Vec3_t r = Apply(M, c.in);
    ExpectPoint(r, c.out.x, c.out.y, c.out.z, 1e-12);
  }
  Xform_t M;
  XformRotation(0, 0, 1, 90, &M);
  EXPECT_NEAR(M.m[1], 1.0, 1e-15);
  EXPECT_NEAR(M.m[4], -1.0, 1e-15);
  // The row layout reads the same numbers as the opposite turn.
  Vec3_t p{1, 0, 0};
  EXPECT_EQ(Mat4TransformPoint(M.m, &p), 0);
  ExpectPoint(p, 0, -1, 0);
  Vec3_t d{1, 0, 0};
  Xform_t T;
  XformTranslation(5, 6, 7, &T);
  Mat4TransformDirection(T.m, &d);
  ExpectPoint(d, 1, 0, 0, 0);
  Vec3_t q{1, 0, 0};
  Mat4TransformPoint(T.m, &q);
  ExpectPoint(q, 6, 6, 7, 0);
}

TEST(Xform, FramesAndProducts) {
  const double axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const Vec3_t origin{1, 2, 3};
  Xform_t F, T, P;
  XformFromFrame(axes, &origin, &F);
  double back[9];
  Vec3_t o;
  XformToFrame(&F, back, &o);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(back[i], axes[i]);
  ExpectPoint(o, 1, 2, 3, 0);
  XformTranslation(1, 0, 0, &T);
  XformMultiply(&F, &T, &P);
  XformGetOrigin(&P, &o);
  ExpectPoint(o, 2, 2, 3, 0);
  XformGetOrigin(nullptr, &o);  // null-safe getters
  XformGetXAxis(&P, nullptr);

  // In-place products match separate outputs.
  Xform_t A, B, sep, inplace;
  XformRotation(1, 2, 3, 40, &A);
  XformTranslate(3, -1, 2, &A);
  XformScale(2, 3, 4, &B);
  XformRotate(0, 1, 0, 10, &B);
  XformMultiply(&A, &B, &sep);
  inplace = A;
  XformMultiply(&inplace, &B, &inplace);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(inplace.m[i], sep.m[i]);

  // XformTranslate equals multiplying by a translation.
  Xform_t viaMul;
  XformTranslation(3, -1, 2, &T);
  XformRotation(1, 2, 3, 40, &A);
  XformMultiply(&A, &T, &viaMul);
  XformRotation(1, 2, 3, 40, &A);
  XformTranslate(3, -1, 2, &A);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(A.m[i], viaMul.m[i], 1e-14);

  XformScaleBy(2, 2, 2, &A);
  Xform_t tr;
  XformTranspose(&A, &tr);
  EXPECT_EQ(tr.m[1], A.m[4]);
  EXPECT_EQ(tr.m[12], A.m[3]);

  // Frames compose as their transforms do: f1 after f2.
  CvFrame_t f1{{1, 0, 0}, {{0, 1, 0, -1, 0, 0, 0, 0, 1}}};
  CvFrame_t f2{{0, 2, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  CvFrame_t out;
  FrameCompose(&f1, &f2, &out);
  ExpectPoint(out.origin, -1, 0, 0);
}

TEST(Xform, InverseWorkedExamples) {
  Xform_t zero{}, out;
  XformSetIdentity(&out);
  out.m[5] = 42;
  XformInverse(&zero, &out);
  EXPECT_EQ(out.m[5], 42.0);  // untouched
  EXPECT_EQ(Mat4Invert(zero.m, out.m), 0);

  Xform_t T, inv, expected;
  XformTranslation(1, 2, 3, &T);
  XformInverse(&T, &inv);
  XformTranslation(-1, -2, -3, &expected);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(inv.m[i], expected.m[i], 1e-15);
  XformInverse(&T, &T);  // in place
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(T.m[i], expected.m[i], 1e-15);
}

// A transform times its inverse is the identity.
TEST(Xform, TimesInverseIsIdentity) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int iter = 0; iter < 500; ++iter) {
    Xform_t M;
    // Drawn one by one, last argument first (the order of a call's arguments
    // is the compiler's; this is the order the cases were first drawn in).
    const double deg1 = 360 * u(rng), az1 = u(rng), ay1 = u(rng), ax1 = u(rng);
    XformRotation(ax1, ay1, az1, deg1, &M);
    const double sz = 0.5 + std::fabs(u(rng)), sy = 0.5 + std::fabs(u(rng)), sx = 0.5 + std::fabs(u(rng));
    XformScaleBy(sx, sy, sz, &M);
    const double tz = 100 * u(rng), ty = 100 * u(rng), tx = 100 * u(rng);
    XformTranslate(tx, ty, tz, &M);
    const double deg2 = 360 * u(rng), az2 = u(rng), ay2 = u(rng), ax2 = u(rng);
    XformRotate(ax2, ay2, az2, deg2, &M);
    Xform_t inv, prod, prod2;
    XformInverse(&M, &inv);
    XformMultiply(&M, &inv, &prod);
    XformMultiply(&inv, &M, &prod2);
    for (int i = 0; i < 16; ++i) {
      const double id = (i % 5 == 0) ? 1.0 : 0.0;
      EXPECT_NEAR(prod.m[i], id, 1e-12);
      EXPECT_NEAR(prod2.m[i], id, 1e-12);
    }
    if (iter == 0) {
      Xform_t I;
      XformSetIdentity(&I);
      EXPECT_EQ(XformIsIdentity(&I), 1);
      EXPECT_EQ(XformIsIdentity(&M), 0);
    }
  }
}

TEST(Xform, ScreenProjection) {
  ViewProjection_t view{};
  Xform_t I;
  XformSetIdentity(&I);
  for (int i = 0; i < 16; ++i) view.modelView[i] = view.projection[i] = I.m[i];
  view.viewport[0] = 0;
  view.viewport[1] = 0;
  view.viewport[2] = 200;
  view.viewport[3] = 100;
  const Vec3_t p{0.5, -0.5, 0.0};
  Vec3_t s;
  ViewProject(&p, &view, &s);
  ExpectPoint(s, 150, 25, 0.5);
  const double window[2] = {150, 25};
  Vec3_t back;
  ASSERT_EQ(ViewUnproject(window, &view, &back), 1);
  ExpectPoint(back, 0.5, -0.5, -1);  // on the near plane

  view.fixedPoint = {0.5, -0.5, 0.0};
  view.projectFixedPoint = 0;
  ViewProjectPoint(&view, &s);
  ExpectPoint(s, 0.5, -0.5, 0, 0);
  view.projectFixedPoint = 1;
  ViewProjectPoint(&view, &s);
  ExpectPoint(s, 150, 25, 0.5);

  double a[16], b[16], ab[16];
  Xform_t A, B;
  XformRotation(0, 0, 1, 30, &A);
  XformTranslation(1, 2, 3, &B);
  for (int i = 0; i < 16; ++i) a[i] = A.m[i], b[i] = B.m[i];
  Mat4Multiply(a, b, ab);  // in this layout the product b*a
  Xform_t BA;
  XformMultiply(&B, &A, &BA);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(ab[i], BA.m[i], 1e-15);

  for (double& v : view.projection) v = 0.0;
  EXPECT_EQ(ViewUnproject(window, &view, &back), 0);
  XformSetIdentity(&I);
  for (int i = 0; i < 16; ++i) view.projection[i] = I.m[i];
  view.viewport[2] = 0;
  EXPECT_EQ(ViewUnproject(window, &view, &back), 0);
}

}  // namespace

// A frame made from one or two directions is orthonormal and right-handed and
// keeps the given direction; a transform built from it times its inverse is
// the identity, and a point taken into the frame and back is itself.
TEST(XformProperties, FramesAndTransformsInvert) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> u(-5.0, 5.0);
  for (int i = 0; i < 2000; ++i) {
    const Vec3_t d = RandomUnit(rng);
    Vec3_t side = RandomUnit(rng);
    // Make side perpendicular to d for the two-axis constructors.
    const double k = Dot3(side, d);
    side = Vec3_t{side.x - k * d.x, side.y - k * d.y, side.z - k * d.z};
    if (std::sqrt(Dot3(side, side)) < 1e-3) continue;
    Mat3_t ms[5];
    ASSERT_EQ(Mat3FromXAxis(&d, &ms[0]), ERR_OK);
    ASSERT_EQ(Mat3FromYAxis(&d, &ms[1]), ERR_OK);
    ASSERT_EQ(Mat3FromZAxis(&d, &ms[2]), ERR_OK);
    ASSERT_EQ(Mat3FromXYAxes(&d, &side, &ms[3]), ERR_OK);
    ASSERT_EQ(Mat3FromXZAxes(&d, &side, &ms[4]), ERR_OK);
    const int givenRow[5] = {0, 1, 2, 0, 0};
    for (int m = 0; m < 5; ++m) {
      CvFrame_t f{};
      f.origin = Vec3_t{u(rng), u(rng), u(rng)};
      f.axes = ms[m];
      Vec3_t x{}, y{}, z{};
      Mat3GetRows(&f.axes, &x, &y, &z);
      EXPECT_NEAR(Dot3(x, x), 1.0, 1e-12);
      EXPECT_NEAR(Dot3(y, y), 1.0, 1e-12);
      EXPECT_NEAR(Dot3(x, y), 0.0, 1e-12);
      EXPECT_NEAR(Dot3(x, z), 0.0, 1e-12);
      EXPECT_EQ(FrameIsRightHanded(&f), 1) << m;
      const Vec3_t given = givenRow[m] == 0 ? x : (givenRow[m] == 1 ? y : z);
      EXPECT_NEAR(Dot3(given, d), 1.0, 1e-12) << m;

      Xform_t M{}, Minv{}, P{};
      XformFromFrame(f.axes.m, &f.origin, &M);
      XformInverse(&M, &Minv);
      XformMultiply(&M, &Minv, &P);
      for (int e = 0; e < 16; ++e) EXPECT_NEAR(P.m[e], (e % 5 == 0) ? 1.0 : 0.0, 1e-12);
      const Vec3_t p{u(rng), u(rng), u(rng)};
      Vec3_t local{}, back{};
      FrameToLocal(&p, &f, &local);
      FrameToWorld(&local, &f, &back);
      EXPECT_NEAR(back.x, p.x, 1e-7);
      EXPECT_NEAR(back.y, p.y, 1e-7);
      EXPECT_NEAR(back.z, p.z, 1e-7);
      // The transform takes the frame's local coordinates to the world point.
      const double in[4] = {local.x, local.y, local.z, 1.0};
      double w[4];
      Mat4TransformVec4(M.m, in, w);
      EXPECT_NEAR(w[0], p.x, 1e-7);
      EXPECT_NEAR(w[1], p.y, 1e-7);
      EXPECT_NEAR(w[2], p.z, 1e-7);
    }
  }
}

// Rotations about random axes: the Xform_t rotation, the 3x3 rotation and the
// rotation about a line agree and turn by the right-hand rule; a general
// transform (rotation, scale, translation) times its inverse is the identity.
TEST(XformProperties, RotationsAgreeAndInvert) {
  std::mt19937 rng(22);
  std::uniform_real_distribution<double> u(-5.0, 5.0);
  for (int i = 0; i < 2000; ++i) {
    const Vec3_t k = RandomUnit(rng);
    const double deg = 360.0 * u(rng);
    Xform_t R{};
    XformRotation(k.x * 3, k.y * 3, k.z * 3, deg, &R);
    const Vec3_t v{u(rng), u(rng), u(rng)};
    Vec3_t r3{};
    VecRotate(&v, &k, AngleDegToRad(deg), &r3);
    const double in[4] = {v.x, v.y, v.z, 0.0};
    double rx[4];
    Mat4TransformVec4(R.m, in, rx);
    EXPECT_NEAR(rx[0], r3.x, 1e-9);
    EXPECT_NEAR(rx[1], r3.y, 1e-9);
    EXPECT_NEAR(rx[2], r3.z, 1e-9);
    // Right-hand rule: (v x Rv) points along k for a turn below pi.
    const double a = std::fmod(std::fabs(deg), 360.0);
    const Vec3_t c = Cross3(v, r3);
    const double along = Dot3(c, k) * (deg >= 0 ? 1 : -1);
    if (a > 1 && a < 179) {
      EXPECT_GT(along, 0.0);
    }
    if (a > 181 && a < 359) {
      EXPECT_LT(along, 0.0);
    }

    Xform_t M{}, Minv{}, P{};
    // Drawn one by one, last argument first (the order of a call's arguments
    // is the compiler's; this is the order the cases were first drawn in).
    const double tz = u(rng), ty = u(rng), tx = u(rng);
    XformTranslation(tx, ty, tz, &M);
    XformRotate(k.x, k.y, k.z, deg, &M);
    const double sz = 0.5 + std::fabs(u(rng)), sy = 0.5 + std::fabs(u(rng)), sx = 0.5 + std::fabs(u(rng));
    XformScaleBy(sx, sy, sz, &M);
    XformInverse(&M, &Minv);
    XformMultiply(&Minv, &M, &P);
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(P.m[e], (e % 5 == 0) ? 1.0 : 0.0, 1e-12);
    Xform_t same = M;
    XformInverse(&same, &same);
    for (int e = 0; e < 16; ++e) EXPECT_EQ(same.m[e], Minv.m[e]);
  }
}
