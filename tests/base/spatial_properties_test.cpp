// Properties of frames, transforms, boxes and rays on random input with fixed
// seeds: inverses undo, frames are orthonormal and right-handed, a reported
// separating axis of two oriented boxes really separates them, and the two
// ray-box operations agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "base/Ray.h"
#include "base/box.h"
#include "base/cvArc.h"
#include "base/vec.h"
#include "base/xform.h"

namespace {

double Dot3(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t Cross3(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3_t RandomUnit(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  for (;;) {
    Vec3_t v{n(rng), n(rng), n(rng)};
    const double l = std::sqrt(Dot3(v, v));
    if (l > 1e-3) return Vec3_t{v.x / l, v.y / l, v.z / l};
  }
}

}  // namespace

// A frame made from one or two directions is orthonormal and right-handed and
// keeps the given direction; a transform built from it times its inverse is
// the identity, and a point taken into the frame and back is itself.
TEST(SpatialProperties, FramesAndTransformsInvert) {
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
TEST(SpatialProperties, RotationsAgreeAndInvert) {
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
    XformTranslation(u(rng), u(rng), u(rng), &M);
    XformRotate(k.x, k.y, k.z, deg, &M);
    XformScaleBy(0.5 + std::fabs(u(rng)), 0.5 + std::fabs(u(rng)), 0.5 + std::fabs(u(rng)), &M);
    XformInverse(&M, &Minv);
    XformMultiply(&Minv, &M, &P);
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(P.m[e], (e % 5 == 0) ? 1.0 : 0.0, 1e-12);
    Xform_t same = M;
    XformInverse(&same, &same);
    for (int e = 0; e < 16; ++e) EXPECT_EQ(same.m[e], Minv.m[e]);
  }
}

// A separating axis reported by the oriented-box test really separates the
// boxes, and boxes that share a point are never reported apart.
TEST(SpatialProperties, ObbSeparationIsReal) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int apart = 0, together = 0;
  for (int i = 0; i < 20000; ++i) {
    const Vec3_t k = RandomUnit(rng);
    const double angle = kTwoPi * u(rng);
    Mat3_t R{};
    Mat3FromAxisAngle(std::cos(angle), std::sin(angle), &k, &R);
    double B[3][3];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) B[r][c] = R.m[3 * c + r];  // B's axes as columns
    }
    const Vec3_t a{0.1 + u(rng), 0.1 + u(rng), 0.1 + u(rng)}, b{0.1 + u(rng), 0.1 + u(rng), 0.1 + u(rng)};
    const Vec3_t T{6 * u(rng) - 3, 6 * u(rng) - 3, 6 * u(rng) - 3};
    const int32_t axis = BoxObbDisjoint(B, &T, &a, &b);
    const Vec3_t bx{B[0][0], B[1][0], B[2][0]}, by{B[0][1], B[1][1], B[2][1]}, bz{B[0][2], B[1][2], B[2][2]};
    const Vec3_t ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1};
    const Vec3_t* As[3] = {&ax, &ay, &az};
    const Vec3_t* Bs[3] = {&bx, &by, &bz};
    if (axis != 0) {
      ++apart;
      Vec3_t L{};
      if (axis <= 6) {
        const Vec3_t* order[6] = {&ax, &bx, &ay, &az, &by, &bz};
        L = *order[axis - 1];
      } else {
        const int ia = (axis - 7) / 3, ib = (axis - 7) % 3;
        L = Cross3(*As[ia], *Bs[ib]);
      }
      const double ra = a.x * std::fabs(Dot3(ax, L)) + a.y * std::fabs(Dot3(ay, L)) + a.z * std::fabs(Dot3(az, L));
      const double rb = b.x * std::fabs(Dot3(bx, L)) + b.y * std::fabs(Dot3(by, L)) + b.z * std::fabs(Dot3(bz, L));
      EXPECT_GT(std::fabs(Dot3(T, L)), ra + rb) << "axis " << axis;
    } else {
      ++together;
    }
    // The centre of B inside A, or A's centre inside B: they share a point.
    const Vec3_t Tl{Dot3(T, bx), Dot3(T, by), Dot3(T, bz)};
    const bool bCentreInA = std::fabs(T.x) <= a.x && std::fabs(T.y) <= a.y && std::fabs(T.z) <= a.z;
    const bool aCentreInB = std::fabs(Tl.x) <= b.x && std::fabs(Tl.y) <= b.y && std::fabs(Tl.z) <= b.z;
    if (bCentreInA || aCentreInB) {
      EXPECT_EQ(axis, 0);
    }
  }
  EXPECT_GT(apart, 2000);
  EXPECT_GT(together, 1000);
}

// From outside a box, the candidate-plane hit and the slab interval agree:
// a hit exactly when the interval is entered ahead of the origin, at the
// entry parameter's point.
TEST(SpatialProperties, RayBoxOperationsAgree) {
  std::mt19937 rng(24);
  std::uniform_real_distribution<double> u(-4.0, 4.0);
  int hits = 0, misses = 0;
  for (int i = 0; i < 20000; ++i) {
    Box_t box{};
    BoxInitEmpty(&box);
    const Vec3_t c0{u(rng) / 2, u(rng) / 2, u(rng) / 2}, c1{u(rng) / 2, u(rng) / 2, u(rng) / 2};
    BoxAddPoint(&c0, &box);
    BoxAddPoint(&c1, &box);
    const Vec3_t o{u(rng), u(rng), u(rng)};
    // Aimed near the box so that hits and misses both occur often.
    const Vec3_t aim{(c0.x + c1.x) / 2 + u(rng) / 2, (c0.y + c1.y) / 2 + u(rng) / 2, (c0.z + c1.z) / 2 + u(rng) / 2};
    const Vec3_t d{aim.x - o.x, aim.y - o.y, aim.z - o.z};
    int32_t inside = 0;
    BoxContainsPoint(&o, &box, &inside);
    if (inside) continue;
    double tIn = 0, tOut = 0;
    const int32_t any = RayBoxInterval(&o, &d, &box, &tIn, &tOut);
    int32_t hit = -1;
    Vec3_t p{};
    BoxRayHit(&box, &o, &d, &hit, &p);
    const bool expectHit = any && tOut >= tIn && tIn >= 0;
    // Grazing cases depend on the tolerances; skip them.
    if (any && (std::fabs(tOut - tIn) < 1e-9 || std::fabs(tIn) < 1e-9)) continue;
    ASSERT_EQ(hit == 1, expectHit) << i;
    if (hit) {
      ++hits;
      EXPECT_NEAR(p.x, o.x + tIn * d.x, 1e-9 * (1 + std::fabs(tIn)));
      EXPECT_NEAR(p.y, o.y + tIn * d.y, 1e-9);
      EXPECT_NEAR(p.z, o.z + tIn * d.z, 1e-9);
    } else {
      ++misses;
    }
  }
  EXPECT_GT(hits, 1000);
  EXPECT_GT(misses, 1000);
}
