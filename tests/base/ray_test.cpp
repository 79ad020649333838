/*
 * Checks ray and line queries against boxes, planes, spheres and cylinders, first with fixed cases
 * and then with a random comparison of two box routines. Parameters are measured in multiples of
 * the direction vector or, for the cylinder, as a fraction of the segment between its two points.
 * A hit may lie behind the origin, so a caller that only wants forward hits has to look at the
 * parameter's sign too.
 */
#include "base/Ray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/box.h"
#include "tests/support/geom_test_util.h"

namespace {

TEST(RayBox, SlabInterval) {
  const Box_t unit{{0, 0, 0}, {1, 1, 1}};
  const struct {
    Vec3_t o, d;
    int32_t hit;
    double enter, exit;
  } cases[] = {
      {{-1, 0.5, 0.5}, {1, 0, 0}, 1, 1, 2},
      {{0.5, 0.5, -1}, {1e-7, 0, 1}, 1, 1, 2},  // x counts as parallel
      {{2, 0.5, 0.5}, {0, 0, 1}, 0, 0, 0},
      {{3, 0.5, 0.5}, {1, 0, 0}, 1, -3, -2},    // behind the origin
      {{0.5, 0.5, 0.5}, {0, 1, 0}, 1, -0.5, 0.5},
      {{-1, -1, 0.5}, {1, 1, 0}, 1, 1, 2},
      {{-1, 2, 0.5}, {1, 0, 0}, 0, 0, 0},
  };
  // For the first case the x slab gives (0 + 1) / 1 = 1 and (1 + 1) / 1 = 2. The case starting at
  // x = 3 gives -3 and -2 and still reports a hit. On a miss the interval is not checked, so
  // nothing may be read from it.
  for (const auto& c : cases) {
    double a = 99, b = 99;
    EXPECT_EQ(RayBoxInterval(&c.o, &c.d, &unit, &a, &b), c.hit);
    if (c.hit) {
      EXPECT_NEAR(a, c.enter, 1e-12);
      EXPECT_NEAR(b, c.exit, 1e-12);
    }
  }
}

TEST(RayBox, FacesAroundACentre) {
  const Box_t box{{-1, -1, -1}, {1, 1, 1}};
  const Vec3_t centre{0, 0, 0};
  double t = 0;
  Vec3_t p;
  int32_t face = 0;
  const Vec3_t up{0, 0, 1}, diag{1, 1, 0}, left{-1, 0, 0}, down{0, 0, -1};
  // The planes hit lie 0.5 from the centre, not at the box's own sides at 1, so t is 0.5. The same
  // call with a null box further down gives the same face.
  EXPECT_EQ(RayHitBoxFaces(&centre, &up, &box, &centre, 0.5, &t, &p, &face), 1);
  EXPECT_EQ(face, 5);
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(RayHitBoxFaces(&centre, &diag, &box, &centre, 0.5, &t, &p, &face), 1);
  EXPECT_EQ(face, 2);  // x and y planes at the same parameter: the earlier face
  EXPECT_EQ(RayHitBoxFaces(&centre, &left, &box, &centre, 0.5, &t, &p, &face), 1);
  EXPECT_EQ(face, 1);
  EXPECT_EQ(RayHitBoxFaces(&centre, &down, &box, &centre, 0.5, &t, &p, &face), 1);
  EXPECT_EQ(face, 6);
  ExpectPoint(p, 0, 0, -0.5);
  EXPECT_EQ(RayHitBoxFaces(&centre, &up, nullptr, &centre, 0.5, &t, &p, &face), 1);
  EXPECT_EQ(face, 5);
  const Vec3_t outside{0, 0, 5};
  // A miss clears the outputs: face goes back to 0 and p to the origin, compared with zero
  // tolerance, though the previous hit had set both.
  EXPECT_EQ(RayHitBoxFaces(&outside, &up, &box, &centre, 0.5, &t, &p, &face), 0);
  EXPECT_EQ(face, 0);
  ExpectPoint(p, 0, 0, 0, 0);
}

TEST(RayShapes, PlaneSphereCylinderDistance) {
  const Vec3_t o{0, 0, 5}, down{0, 0, -2}, P{0, 0, 1}, n{0, 0, 1}, side{1, 0, 0};
  double t = 0;
  Vec3_t x;
  EXPECT_EQ(RayPlaneHit(&o, &down, &P, &n, &t, &x), 1);
  // The direction has length 2 and is not normalised: the plane is 4 units away, so t = 4 / 2 = 2.
  EXPECT_EQ(t, 2.0);
  ExpectPoint(x, 0, 0, 1);
  EXPECT_EQ(RayPlaneHit(&o, &side, &P, &n, &t, &x), 0);

  const Vec3_t c{0, 0, 0}, p1{-5, 0, 0}, p2{-5, 1, 0}, p3{-5, 2, 0}, zero{0, 0, 0};
  double t1 = 0, t2 = 0;
  Vec3_t x1, x2;
  EXPECT_EQ(RaySphereHit(&p1, &side, &c, 1.0, &t1, &t2, &x1, &x2), 2);
  // The first parameter is the farther crossing: from x = -5 the unit sphere is left at 6 and
  // entered at 4. A ray that only touches gives one hit, at 5.
  EXPECT_EQ(t1, 6.0);
  EXPECT_EQ(t2, 4.0);
  EXPECT_EQ(RaySphereHit(&p2, &side, &c, 1.0, &t1, &t2, &x1, &x2), 1);
  EXPECT_EQ(t1, 5.0);
  ExpectPoint(x1, 0, 1, 0);
  EXPECT_EQ(RaySphereHit(&p3, &side, &c, 1.0, &t1, &t2, &x1, &x2), 0);
  EXPECT_EQ(RaySphereHit(&p1, &zero, &c, 1.0, &t1, &t2, &x1, &x2), 0);  // no direction

  const Vec3_t a{-2, 0, 0}, b{2, 0, 0}, axis{0, 0, 1};
  double tIn = 0, tOut = 0;
  Vec3_t pIn, pOut;
  ASSERT_EQ(RayCylinderHit(&a, &b, &c, &axis, 1.0, &tIn, &tOut, &pIn, &pOut), 1);
  ExpectPoint(pIn, -1, 0, 0);
  ExpectPoint(pOut, 1, 0, 0);
  // The segment runs from x = -2 to 2, so x = -1 is 1 / 4 of the way and x = 1 is 3 / 4.
  EXPECT_NEAR(tIn, 0.25, 1e-15);
  EXPECT_NEAR(tOut, 0.75, 1e-15);
  const Vec3_t in0{0.5, 0, -1}, in1{0.5, 0, 1}, on0{1, 0, -1}, on1{1, 0, 1};
  // A segment parallel to the axis never crosses the round surface: inside the radius it is a
  // miss, while lying exactly on the surface it counts as a hit over its whole length, 0 to 1.
  EXPECT_EQ(RayCylinderHit(&in0, &in1, &c, &axis, 1.0, &tIn, &tOut, &pIn, &pOut), 0);
  EXPECT_EQ(RayCylinderHit(&on0, &on1, &c, &axis, 1.0, &tIn, &tOut, &pIn, &pOut), 1);
  EXPECT_EQ(tIn, 0.0);
  EXPECT_EQ(tOut, 1.0);
  const Vec3_t f0{-2, 3, 0}, f1{2, 3, 0};
  EXPECT_EQ(RayCylinderHit(&f0, &f1, &c, &axis, 1.0, &tIn, &tOut, &pIn, &pOut), 0);
  EXPECT_EQ(RayCylinderHit(&a, &a, &c, &axis, 1.0, &tIn, &tOut, &pIn, &pOut), 0);
  // A slanted line still meets the round surface where it should.
  const Vec3_t s0{-2, 0.5, -1}, s1{2, 0.5, 1};
  ASSERT_EQ(RayCylinderHit(&s0, &s1, &c, &axis, 1.0, &tIn, &tOut, &pIn, &pOut), 1);
  EXPECT_NEAR(std::hypot(pIn.x, pIn.y), 1.0, 1e-12);
  EXPECT_NEAR(std::hypot(pOut.x, pOut.y), 1.0, 1e-12);

  double d = -1;
  const Vec3_t q{0, 3, 4};
  EXPECT_EQ(RayPointDistance(&c, &side, &q, &d), ERR_OK);
  EXPECT_EQ(d, 5.0);
  const Vec3_t tiny{1e-15, 0, 0};
  // q is level with c along x, so its distance to the line and its distance to c are both 5,
  // however a direction this short is treated.
  EXPECT_EQ(RayPointDistance(&c, &tiny, &q, &d), ERR_OK);
  EXPECT_NEAR(d, 5.0, 1e-12);
}

}  // namespace

// From outside a box, the candidate-plane hit and the slab interval agree:
// a hit exactly when the interval is entered ahead of the origin, at the
// entry parameter's point.
TEST(RayBoxProperties, RayBoxOperationsAgree) {
  std::mt19937 rng(24);
  std::uniform_real_distribution<double> u(-4.0, 4.0);
  int hits = 0, misses = 0;
  for (int i = 0; i < 20000; ++i) {
    Box_t box{};
    // Starting from an empty box and adding two random points gives a valid minimum and maximum
    // whichever corner comes first.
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
    // The interval also reports boxes behind the origin, which BoxRayHit does not, so entry at or
    // past 0 is part of the expectation.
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
  // Guards against a run in which nearly all samples fall on one side, which would leave the other
  // outcome hardly tested.
  EXPECT_GT(hits, 1000);
  EXPECT_GT(misses, 1000);
}
