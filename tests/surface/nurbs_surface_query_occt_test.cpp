// Point inversion judged by Open CASCADE's global projection.
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurfaceQuery.h"
#include "tests/support/nurbs_occt.h"
#include "tests/support/nurbs_records.h"
#include "tests/support/occt_surface_judge.h"

namespace {

class NurbsInvertOcctTest : public nurbstest::DefaultContextTest {};

using occtjudge::JudgeOf;

Vec3_t At(const NlibSurface_t* s, double u, double v) {
  double p[3] = {0, 0, 0};
  N_surevn(s, u, v, 1, 1, p);
  return {p[0], p[1], p[2]};
}

// Where Open CASCADE's nearest point is unique (its next extremum farther
// by 1e-3), ours is no farther than it for most points hinted from a 25 x
// 25 grid; with `exact` (where Open CASCADE's own extremum is converged:
// the torus) the feet then agree within 1e-9 x size and ours is never
// nearer. On the bumpy patch Open CASCADE's extremum stops up to 1e-5
// short of the distance ours reaches, so there it judges the global choice
// only.
void Compare(NurbsSurface_t* r, double size, uint32_t seed, bool exact) {
  Handle(Geom_BSplineSurface) occt = nurbs_occt::OcctSurface(JudgeOf(r->surface));
  double umin, umax, vmin, vmax;
  NlibSurfaceRange(r, &umin, &umax, &vmin, &vmax);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0), off(-0.5, 0.5);
  int32_t unique = 0, global = 0;
  for (int32_t trial = 0; trial < 60; ++trial) {
    // v is drawn before u, as the points were first drawn.
    const double v0 = vmin + (vmax - vmin) * unit(rng);
    const Vec3_t base = At(r->surface, umin + (umax - umin) * unit(rng), v0);
    const Vec3_t p{base.x + off(rng), base.y + off(rng), base.z + off(rng)};
    double hu = umin, hv = vmin, best = DBL_MAX;
    for (int32_t i = 0; i <= 24; ++i) {
      for (int32_t j = 0; j <= 24; ++j) {
        const double u = umin + (umax - umin) * i / 24, v = vmin + (vmax - vmin) * j / 24;
        const Vec3_t q = At(r->surface, u, v);
        const double d = std::hypot(q.x - p.x, q.y - p.y, q.z - p.z);
        if (d < best) {
          best = d;
          hu = u;
          hv = v;
        }
      }
    }
    GeomAPI_ProjectPointOnSurf projection(gp_Pnt(p.x, p.y, p.z), occt);
    if (projection.NbPoints() == 0) continue;
    const double lowest = projection.LowerDistance();
    double next = DBL_MAX;
    for (int32_t k = 1; k <= projection.NbPoints(); ++k) {
      const double d = projection.Distance(k);
      const gp_Pnt q = projection.Point(k);
      const gp_Pnt n = projection.NearestPoint();
      if (d > lowest + 1e-3 || q.Distance(n) > 1e-6) next = std::min(next, d);
    }
    if (next < lowest + 1e-3) continue;  // not unique
    ++unique;
    Vec3_t found{};
    double u = 0, v = 0;
    ASSERT_EQ(NlibSurfaceInvertPoint(&p, r, hu, hv, 2.0, &found, &u, &v), ERR_OK);
    const double ours = std::hypot(found.x - p.x, found.y - p.y, found.z - p.z);
    if (exact) {
      EXPECT_GE(ours, lowest - 1e-9 * size);
    }
    if (ours <= lowest + 1e-9 * size) {
      ++global;
      const gp_Pnt n = projection.NearestPoint();
      if (exact) {
        EXPECT_LE(std::hypot(found.x - n.X(), found.y - n.Y(), found.z - n.Z()), 1e-9 * size) << trial;
      }
    }
  }
  EXPECT_GT(unique, 30);
  EXPECT_GE(global * 10, unique * 9);
}

TEST_F(NurbsInvertOcctTest, TorusAndBicubicPatch) {
  const Vec3_t centre{0.5, -1, 2}, axis{0.3, 0.2, 1};
  NurbsSurface_t* torus = nullptr;
  ASSERT_EQ(NlibSurfaceTorus(NlibDefaultContext(), &centre, &axis, 5.0, 1.5, &torus), ERR_OK);
  Compare(torus, 13.0, 571, true);
  NlibSurfaceFree(NlibDefaultContext(), torus);
  std::mt19937 rng(572);
  std::uniform_real_distribution<double> bump(-0.6, 0.6);
  nurbs_judge::Surface patch;
  patch.p = patch.q = 3;
  patch.ku = patch.kv = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  for (int32_t i = 0; i < 5; ++i) {
    patch.net.emplace_back();
    for (int32_t j = 0; j < 5; ++j) patch.net.back().push_back({2.0 * i, 2.0 * j, bump(rng), 1.0});
  }
  NurbsSurface_t* r = nullptr;
  ASSERT_EQ(NlibSurfaceRecordNew(nurbs_judge::MakeSurface(patch, NlibDefaultContext()), &r), ERR_OK);
  Compare(r, 8.0, 573, false);
  NlibSurfaceFree(nullptr, r);
}

}  // namespace
