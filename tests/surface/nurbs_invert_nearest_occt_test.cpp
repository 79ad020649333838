// Point inversion returns the nearest foot: judged by Open CASCADE's global
// projection onto the same surface (and its border curves), on points near
// spheres, tori, cylinders and (rational) bicubic patches, hinted from the
// middle of the domain as the face tests hint them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurface.h"
#include "surface/NurbsSurfaceQuery.h"
#include "tests/support/judge_depth.h"
#include "tests/support/nurbs_records.h"
#include "tests/support/occt_surface_judge.h"

namespace {

class NurbsInvertNearestTest : public nurbstest::DefaultContextTest {
 protected:
  void TearDown() override {
    NlibSurfaceInvertForget();
    nurbstest::DefaultContextTest::TearDown();
  }
};

// A free-form patch: bicubic poles over a 10-unit grid with heights within
// +-5 (weights within 0.5 .. 2 when rational), random knots.
NurbsSurface_t* Patch(uint32_t seed, bool rational) {
  std::mt19937 rng(seed);
  nurbs_judge::KnotOptions o;
  o.maxInteriorMult = 2;
  const int32_t cu = 7, cv = 6;
  const std::vector<double> ku = nurbs_judge::RandomKnots(rng, 3, cu, o);
  const std::vector<double> kv = nurbs_judge::RandomKnots(rng, 3, cv, o);
  std::uniform_real_distribution<double> height(-5.0, 5.0), weight(0.5, 2.0);
  std::vector<double> xyz, w;
  for (int32_t j = 0; j < cv; ++j) {
    for (int32_t i = 0; i < cu; ++i) {
      xyz.insert(xyz.end(), {10.0 * i, 10.0 * j, height(rng)});
      w.push_back(rational ? weight(rng) : 1.0);
    }
  }
  NurbsSurface_t* s = nullptr;
  const int32_t flags[2] = {0, 0};
  EXPECT_EQ(NlibSurfaceFromArrays(NlibDefaultContext(), 3, 3, int32_t(ku.size()), ku.data(), int32_t(kv.size()),
                                  kv.data(), cu, cv, xyz.data(), w.data(), flags, flags, rational ? 1 : 0, &s),
            ERR_OK);
  return s;
}

struct Shape {
  const char* name;
  std::function<NurbsSurface_t*()> make;
  double offset;  // points lie up to this far off the surface in each axis
};

std::vector<Shape> Shapes() {
  return {
      {"sphere",
       [] {
         NurbsSurface_t* s = nullptr;
         const Vec3_t c{0, 0, 0};
         NlibSurfaceSphere(NlibDefaultContext(), &c, 50.0, &s);
         return s;
       },
       20.0},
      {"torus",
       [] {
         NurbsSurface_t* s = nullptr;
         const Vec3_t c{0, 0, 0}, axis{0, 0, 1};
         NlibSurfaceTorus(NlibDefaultContext(), &c, &axis, 30.0, 10.0, &s);
         return s;
       },
       6.0},
      {"cylinder",
       [] {
         NurbsSurface_t* s = nullptr;
         const Vec3_t o{0, 0, 0}, axis{0, 0, 1}, x{1, 0, 0};
         NlibSurfaceCylinder(NlibDefaultContext(), &o, &axis, &x, 20.0, 40.0, &s);
         return s;
       },
       8.0},
      {"bicubic", [] { return Patch(21, false); }, 3.0},
  };
}

struct Tally {
  int32_t farther = 0, missed = 0;
};

// Points near the surface: ours never farther than Open CASCADE's beyond
// 1e-9 x size, and never -1 where a foot lies within the limit.
Tally Judge(NurbsSurface_t* r, double offset, double limit, int32_t points, uint32_t seed) {
  occtjudge::SurfaceDistance judge(r->surface);
  double umin, umax, vmin, vmax;
  EXPECT_EQ(NlibSurfaceRange(r, &umin, &umax, &vmin, &vmax), ERR_OK);
  const double size = 100.0;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0), off(-offset, offset);
  Tally t;
  for (int32_t k = 0; k < points; ++k) {
    double base[3];
    N_surevn(r->surface, umin + (umax - umin) * unit(rng), vmin + (vmax - vmin) * unit(rng), 1, 1, base);
    const Vec3_t p{base[0] + off(rng), base[1] + off(rng), base[2] + off(rng)};
    const double theirs = judge(p.x, p.y, p.z);
    Vec3_t found{};
    double u = 0, v = 0;
    const ErrorKind rc = NlibSurfaceInvertPoint(&p, r, (umin + umax) / 2, (vmin + vmax) / 2, limit, &found, &u, &v);
    if (rc != ERR_OK) {
      if (theirs < limit - 1e-9 * size) ++t.missed;
      continue;
    }
    const double ours = std::hypot(found.x - p.x, found.y - p.y, found.z - p.z);
    if (ours > theirs + 1e-9 * size) ++t.farther;
  }
  return t;
}

TEST_F(NurbsInvertNearestTest, NoFootFartherThanOpenCascades) {
  const int32_t points = testsupport::JudgeCases(300, 60);
  for (const Shape& shape : Shapes()) {
    NurbsSurface_t* s = shape.make();
    ASSERT_NE(s, nullptr) << shape.name;
    const Tally unlimited = Judge(s, shape.offset, DBL_MAX, points, 5);
    EXPECT_EQ(unlimited.farther, 0) << shape.name << " without a limit";
    EXPECT_EQ(unlimited.missed, 0) << shape.name << " without a limit";
    const Tally limited = Judge(s, shape.offset, 2.0 * shape.offset, points, 6);
    EXPECT_EQ(limited.farther, 0) << shape.name << " within " << 2.0 * shape.offset;
    EXPECT_EQ(limited.missed, 0) << shape.name << " within " << 2.0 * shape.offset;
    NlibSurfaceFree(NlibDefaultContext(), s);
  }
}

// Rational free-form patches with weights from 0.5 to 2: the weights crowd
// the samples of one region and spread those of another, so the nearest
// samples may all lie in another valley than the foot, and Gauss-Newton
// steps crept along a border or to a standstill that looked converged (15
// of 300 feet were farther than Open CASCADE's, one foot on a border was
// missed once the creeping was stopped).
TEST_F(NurbsInvertNearestTest, RationalPatchNoFootFartherThanOpenCascades) {
  NurbsSurface_t* s = Patch(22, true);
  ASSERT_NE(s, nullptr);
  const int32_t points = testsupport::JudgeCases(300, 60);
  const Tally unlimited = Judge(s, 3.0, DBL_MAX, points, 5);
  EXPECT_EQ(unlimited.farther, 0);
  EXPECT_EQ(unlimited.missed, 0);
  const Tally limited = Judge(s, 3.0, 6.0, points, 6);
  EXPECT_EQ(limited.farther, 0);
  EXPECT_EQ(limited.missed, 0);
  NlibSurfaceFree(NlibDefaultContext(), s);
}

// Points lying on a sphere near its poles are found, at their own place.
// Points a thousandth of a radian from a pole ended at the pole: the step
// from the nearest sample overshot onto the collapsed row, where no step
// leads away.
TEST_F(NurbsInvertNearestTest, PointsNearTheSpheresPolesAreFound) {
  NurbsSurface_t* s = nullptr;
  const Vec3_t c{0, 0, 0};
  ASSERT_EQ(NlibSurfaceSphere(NlibDefaultContext(), &c, 50.0, &s), ERR_OK);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> polar(0.0, 0.05), turn(0.0, 6.283185307179586);
  const int32_t points = testsupport::JudgeCases(300, 60);
  int32_t missed = 0;
  for (int32_t k = 0; k < points; ++k) {
    const double a = polar(rng), b = turn(rng), sign = k % 2 == 0 ? 1.0 : -1.0;
    const Vec3_t p{50.0 * std::sin(a) * std::cos(b), 50.0 * std::sin(a) * std::sin(b), sign * 50.0 * std::cos(a)};
    Vec3_t found{};
    double u = 0, v = 0;
    if (NlibSurfaceInvertPoint(&p, s, 0.3, 0.7, 1e-3, &found, &u, &v) != ERR_OK ||
        std::hypot(found.x - p.x, found.y - p.y, found.z - p.z) > 1e-7) {
      ++missed;
    }
  }
  EXPECT_EQ(missed, 0);
  NlibSurfaceFree(NlibDefaultContext(), s);
}

}  // namespace
