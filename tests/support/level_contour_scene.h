// A part for the tests of level contours, with a ball of radius 2 set up to
// probe it through a projection context, and the brute-force drop of the
// positioning tests beside it as the judge: a plate at z 0 with a boss and a
// pocket. The chord tolerance is 0.01 while the scene lives.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "base/array.h"
#include "base/ring.h"
#include "base/tol.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "tests/support/drop_reference.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_contact_reference.h"
#include "tests/support/tool_height_part.h"
#include "trace/trace.h"

namespace levelscene {

// A plate at z 0 over [-30, 40] x [-30, 30] with a boss 3 high over
// [0, 10] x [-10, 10], and a pocket: a frame 5 high around [20, 34] x [-8, 8].
inline meshtest::GeomPtr BossAndPocket() {
  meshtest::MeshPtr m = meshtest::NewMesh(512);
  meshtest::AddQuad(m.get(), {-30, -30, 0}, {70, 0, 0}, {0, 60, 0});
  meshtest::AddBox(m.get(), {0, -10, 0}, {10, 10, 3});
  meshtest::AddBox(m.get(), {16, -12, 0}, {20, 12, 5});
  meshtest::AddBox(m.get(), {34, -12, 0}, {38, 12, 5});
  meshtest::AddBox(m.get(), {20, -12, 0}, {34, -8, 5});
  meshtest::AddBox(m.get(), {20, 8, 0}, {34, 12, 5});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

struct Scene {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  ref::Profile profile;
  static constexpr double kRadius = 2.0;
  double savedChord = 0.0;
  Scene() : Scene(BossAndPocket()) {}
  // The same tool and context over another part.
  explicit Scene(meshtest::GeomPtr part) : geom(std::move(part)) {
    // The probes reach 3 x 0.01 across a contour.
    EXPECT_EQ(TolGet(TOL_SLOT_CHORD, &savedChord), ERR_OK);
    EXPECT_EQ(TolSet(TOL_SLOT_CHORD, 0.01), ERR_OK);
    MToolPtr tool = toolpart::Ball(2 * kRadius);
    profile = ref::ProfileOf(*tool);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, tool.release(), geom.get(), &setup), ERR_OK);
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &positions), ERR_OK);
    EXPECT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
  }
  ~Scene() {
    ProjContextFree(&context);
    ArrayFree(positions);
    ProjSetupFree(&setup);
    TolSet(TOL_SLOT_CHORD, savedChord);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  double Drop(double x, double y) const { return ref::BruteDrop(profile, geom.get(), x, y).tip; }

  // Every segment whose probe ends the brute-force drop sees apart has the
  // higher one on the right (wantRight) or on the left. Returns the number of
  // segments that decided.
  int ExpectMaterialSide(const Trace_t* t, double halfWidth, bool wantRight, const std::string& what) const {
    int decided = 0;
    const RingNode_t* n = t->nodes;
    while (RingNodeNext(n) != t->nodes) {
      const TraceVertex_t *a = TraceNodeVertex(n), *b = TraceNodeVertex(RingNodeNext(n));
      n = RingNodeNext(n);
      const double lxy = std::hypot(b->x - a->x, b->y - a->y);
      if (lxy < 1e-6) continue;
      const double nx = -(b->y - a->y) / lxy, ny = (b->x - a->x) / lxy;
      const double mx = (a->x + b->x) / 2, my = (a->y + b->y) / 2;
      const double left = Drop(mx + halfWidth * nx, my + halfWidth * ny);
      const double right = Drop(mx - halfWidth * nx, my - halfWidth * ny);
      if (std::fabs(left - right) <= 1e-6) continue;
      ++decided;
      EXPECT_EQ(right > left, wantRight) << what << " at (" << mx << ", " << my << ")";
    }
    return decided;
  }
};

}  // namespace levelscene
