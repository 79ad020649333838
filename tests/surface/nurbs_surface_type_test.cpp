/*
 * These tests check that the type query names the shape of a surface from its geometry. Primitives
 * are built at random places, directions and sizes, classified at a fixed tolerance, and compared
 * with the code expected for their kind. A nearly flat patch then shows how the tolerance decides
 * between a plane and a free-form surface.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurface.h"
#include "tests/support/nurbs_judge.h"

namespace {

// Scaling three normal deviates to length 1 favours no direction. Draws of length 1e-3 or less are
// repeated, so the division never meets a near-zero length.
Vec3_t RandomUnit(std::mt19937& rng) {
  std::normal_distribution<double> g(0.0, 1.0);
  for (;;) {
    Vec3_t v{g(rng), g(rng), g(rng)};
    const double l = std::hypot(v.x, v.y, v.z);
    if (l > 1e-3) return {v.x / l, v.y / l, v.z / l};
  }
}

// The input must be a unit vector. Crossing with x when |a.x| < 0.6, and otherwise with y, keeps
// the product's length at 0.6 or more, so the division is well conditioned.
Vec3_t Perp(const Vec3_t& a) {
  Vec3_t h = std::fabs(a.x) < 0.6 ? Vec3_t{1, 0, 0} : Vec3_t{0, 1, 0};
  Vec3_t x{a.y * h.z - a.z * h.y, a.z * h.x - a.x * h.z, a.x * h.y - a.y * h.x};
  const double l = std::hypot(x.x, x.y, x.z);
  return {x.x / l, x.y / l, x.z / l};
}

// The caller of make owns the returned record. Its draws advance the shared generator, so
// reordering the cases changes the shapes of the later ones.
struct TypeCase {
  const char* name;
  int32_t want;
  std::function<NurbsSurface_t*(std::mt19937&)> make;
};

// Every primitive at random placements and sizes is recognised with its
// type at a tolerance well above rounding.
TEST(SurfaceType, PrimitivesAreRecognised) {
  NlibContext* ctx = NlibDefaultContext();
  std::uniform_real_distribution<double> c(-50.0, 50.0), r(0.5, 20.0);
  const TypeCase cases[] = {
      {"rectangle", 1,
       [&](std::mt19937& g) {
         NurbsSurface_t* s = nullptr;
         const double x = c(g), y = c(g), z = c(g);
         const Box_t box{{x, y, z}, {x + 10.0 + r(g), y + 10.0 + r(g), z}};
         EXPECT_EQ(NlibSurfaceRectangle(ctx, &box, &s), ERR_OK);
         return s;
       }},
      {"cylinder", 2,
       [&](std::mt19937& g) {
         NurbsSurface_t* s = nullptr;
         const Vec3_t o{c(g), c(g), c(g)}, a = RandomUnit(g), x = Perp(a);
         // The second radius is drawn first, as the cases were first drawn.
         const double r1 = r(g), r0 = r(g);
         EXPECT_EQ(NlibSurfaceCylinder(ctx, &o, &a, &x, r0, r1, &s), ERR_OK);
         return s;
       }},
      {"cone", 3,
       [&](std::mt19937& g) {
         NurbsSurface_t* s = nullptr;
         const Vec3_t o{c(g), c(g), c(g)}, a = RandomUnit(g), x = Perp(a);
         const double radius = r(g);
         EXPECT_EQ(NlibSurfaceCone(ctx, &o, &a, &x, radius, 0.8 * radius, 0.4, &s), ERR_OK);
         return s;
       }},
      {"sphere", 4,
       [&](std::mt19937& g) {
         NurbsSurface_t* s = nullptr;
         const Vec3_t o{c(g), c(g), c(g)};
         EXPECT_EQ(NlibSurfaceSphere(ctx, &o, r(g), &s), ERR_OK);
         return s;
       }},
      {"torus", 5,
       [&](std::mt19937& g) {
         NurbsSurface_t* s = nullptr;
         const Vec3_t o{c(g), c(g), c(g)}, a = RandomUnit(g);
         const double major = r(g) + 5.0;
         // The tube radius is 0.3 of the major one, so the torus keeps its hole at any size.
         EXPECT_EQ(NlibSurfaceTorus(ctx, &o, &a, major, 0.3 * major, &s), ERR_OK);
         return s;
       }},
  };
  std::mt19937 rng(1471);
  for (const TypeCase& tc : cases) {
    for (int32_t trial = 0; trial < 6; ++trial) {
      NurbsSurface_t* s = tc.make(rng);
      ASSERT_NE(s, nullptr) << tc.name;
      int32_t type = 0;
      ASSERT_EQ(NlibSurfaceType(s, 1e-6, &type), ERR_OK) << tc.name;
      EXPECT_EQ(type, tc.want) << tc.name << " " << trial;
      int16_t t16 = 0, flag = 0;
      ASSERT_EQ(N_surtyp(s->surface, 1e-6, &t16, &flag, ctx), NLIB_OK);
      // The library's own call also reports a flag, which is 1 for the plane and 0 for the curved
      // kinds.
      EXPECT_EQ(flag, tc.want == 1 ? 1 : 0) << tc.name;
      NlibSurfaceFree(nullptr, s);
    }
  }
}

// A flat bicubic patch with one inner pole lifted by 10 x tol is no analytic
// surface; with a tolerance above the lift it is a plane.
TEST(SurfaceType, LiftedPoleIsFreeForm) {
  NlibContext* ctx = NlibDefaultContext();
  const double tol = 1e-4;
  nurbs_judge::Surface js;
  js.p = js.q = 3;
  js.ku = js.kv = {0, 0, 0, 0, 1, 2, 2, 2, 2};
  js.net.assign(5, std::vector<NlibPoint_t>(5));
  for (int32_t i = 0; i < 5; ++i) {
    for (int32_t k = 0; k < 5; ++k) js.net[i][k] = {3.0 * i, 2.0 * k, 1.0, 1.0};
  }
  // The lift is 10 x 1e-4 = 0.001. It exceeds the first tolerance, giving type 11, but not the
  // second, 0.002, giving type 1.
  js.net[2][2].z += 10.0 * tol;
  NurbsSurface_t* s = nullptr;
  ASSERT_EQ(NlibSurfaceRecordNew(nurbs_judge::MakeSurface(js, ctx), &s), ERR_OK);
  int32_t type = 0;
  ASSERT_EQ(NlibSurfaceType(s, tol, &type), ERR_OK);
  EXPECT_EQ(type, 11);
  ASSERT_EQ(NlibSurfaceType(s, 20.0 * tol, &type), ERR_OK);
  EXPECT_EQ(type, 1);
  // A negative tolerance is refused with the library's own status, handed through as an ErrorKind.
  EXPECT_EQ(NlibSurfaceType(s, -1.0, &type), ErrorKind(NLIB_INVALID));
  EXPECT_EQ(NlibSurfaceType(nullptr, tol, &type), ERR_BAD_ARG);
  NurbsSurface_t empty{};
  EXPECT_EQ(NlibSurfaceType(&empty, tol, &type), ERR_EMPTY);
  NlibSurfaceFree(nullptr, s);
}

}  // namespace
