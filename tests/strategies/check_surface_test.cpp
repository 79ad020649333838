// Check-surface regions: a check box taller than the ball on a plate is a
// hole of the check's outline grown by the radius (Clipper, round joins),
// inside the plate's outline grown by the radius; without check geometry
// the plate's outline alone; the class of positions by contact; bad input;
// cancels at the entry's own queries leave the caller's list as it was.
#include "strategies/CheckSurface.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <climits>
#include <cmath>
#include <vector>

#include "base/bslist.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/clipper_util.h"
#include "tests/support/slope_parts.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMaintain.h"

namespace {

using slopeparts::ListPtr;
using slopeparts::Loop;

// A plate [0, 40]^2 with its top at z 0 and, when asked, a check box
// [15, 25]^2 of the given height standing on it.
struct CheckScene {
  meshtest::GeomPtr part;
  slopeparts::SetupPtr setup;
  CheckScene(bool withCheck, double checkHeight, double r, double tol) {
    std::vector<meshtest::MeshPtr> meshes;
    meshes.push_back(meshtest::BuiltBox({0, 0, -2}, {40, 40, 0}));
    if (withCheck) {
      meshes.push_back(meshtest::BuiltBox({15, 15, 0}, {25, 25, checkHeight}));
      slopeparts::MarkCheck(meshes.back().get());
    }
    part = meshtest::GeomOf(std::move(meshes));
    setup = slopeparts::MillSetup(part.get(), r, r, tol);
  }
};

ClipperLib::Path Square(double x0, double y0, double x1, double y1) {
  return {ClipperPoint(x0, y0), ClipperPoint(x1, y0), ClipperPoint(x1, y1), ClipperPoint(x0, y1)};
}

ClipperLib::Paths Grown(const ClipperLib::Path& p, double r) {
  ClipperLib::ClipperOffset off;
  off.ArcTolerance = 0.001 * kClipperScale;
  off.AddPath(p, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  off.Execute(out, r * kClipperScale);
  return out;
}

// The line spacing the entry's buffer uses for the scene (its own rule).
double Spacing(const ProjSetup_t* setup, double r) {
  Box_t box = setup->part->box;
  box.min[0] -= kCheckSurfaceBoxRadii * r;
  box.min[1] -= kCheckSurfaceBoxRadii * r;
  box.max[0] += kCheckSurfaceBoxRadii * r;
  box.max[1] += kCheckSurfaceBoxRadii * r;
  double h = 0;
  EXPECT_EQ(SbuffSpacingForTool(setup, kCheckSurfaceSpacingTols * setup->insideTol, &box, &h), ERR_OK);
  return h;
}

TEST(CheckSurfaceRegions, ACheckBoxIsAHoleOfItsOutlineGrownByTheRadius) {
  const double r = 2, tol = 0.01;
  const struct {
    bool check;
    size_t loops;
  } cases[] = {{true, 2}, {false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    CheckScene scene(c.check, 10, r, tol);
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(CheckSurfaceRegions(nullptr, scene.setup.get(), nullptr, 0, &out), ERR_OK);
    ListPtr owner(out);
    const std::vector<Loop> loops = slopeparts::Loops(out);
    ASSERT_EQ(loops.size(), c.loops);
    const double cell = Spacing(scene.setup.get(), r);
    const ClipperLib::Paths outer = Grown(Square(0, 0, 40, 40), r);
    const ClipperLib::Paths hole = Grown(Square(15, 15, 25, 25), r);
    for (const Loop& l : loops) {
      EXPECT_TRUE(l.closed);
      // The region on the left: the outer loop counter-clockwise, the hole
      // clockwise.
      const bool isHole = l.area < 0;
      const ClipperLib::Paths& want = isHole ? hole : outer;
      for (const Vec3_t& p : l.points) EXPECT_LE(ClipperDistanceToPaths(p.x, p.y, want), cell + tol) << p.x << "," << p.y;
      ClipperLib::Paths got{slopeparts::PathOf(l)};
      EXPECT_LE(ClipperXorArea(got, want), ClipperPathPerimeter(want[0]) * cell);
    }
    EXPECT_GT(loops[0].area + (loops.size() > 1 ? loops[1].area : 0), 0);
  }
}

TEST(CheckSurfaceRegions, PositionClassFollowsTheContact) {
  meshtest::MeshPtr m = meshtest::BuiltBox({0, 0, 0}, {1, 1, 1});
  Mesh_t* mesh = m.get();
  CheckSurfaceSettings_t s{};
  TposResult_t pos{};
  EXPECT_EQ(CheckSurfaceClassify(&s, &pos), 1);  // no contact
  pos.flags = TPOS_F_VALID;
  pos.contactKind = TPOS_CONTACT_FACE;
  pos.contactElement = &mesh->triangles[0];
  EXPECT_EQ(CheckSurfaceClassify(&s, &pos), 0);
  mesh->triangles[0].flags |= MESH_F_CHECK;
  EXPECT_EQ(CheckSurfaceClassify(&s, &pos), 1);
  pos.contactKind = TPOS_CONTACT_EDGE;
  pos.contactElement = &mesh->edges[0];
  EXPECT_EQ(CheckSurfaceClassify(&s, &pos), 0);
  mesh->edges[0].flags |= MESH_F_SILHOUETTE;
  EXPECT_EQ(CheckSurfaceClassify(&s, &pos), 0);
  s.flaggedEdgeMode = 1;
  EXPECT_EQ(CheckSurfaceClassify(&s, &pos), 1);
  // A vertex of a check edge is a check contact too.
  s.flaggedEdgeMode = 0;
  mesh->edges[0].flags = MESH_F_CHECK;
  pos.contactKind = TPOS_CONTACT_VERTEX;
  pos.contactElement = mesh->edges[0].end0;
  EXPECT_EQ(CheckSurfaceClassify(&s, &pos), 1);
}

TEST(CheckSurfaceRegions, BadInputFailsAndLeavesTheCallersListAsItWas) {
  CheckScene scene(true, 10, 2, 0.01);
  ProjSetup_t noTool = *scene.setup;
  noTool.tool = nullptr;
  ProjSetup_t noPart = *scene.setup;
  noPart.part = nullptr;
  const struct {
    const char* what;
    ProjSetup_t* setup;
    bool out;
    ErrorKind want;
  } cases[] = {
      {"no set-up", nullptr, true, ERR_EMPTY},
      {"no tool", &noTool, true, ERR_EMPTY},
      {"no part", &noPart, true, ERR_EMPTY},
      {"no out", scene.setup.get(), false, ERR_BAD_ARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 1, 1), &list), ERR_OK);
    ListPtr owner(list);
    EXPECT_EQ(CheckSurfaceRegions(nullptr, c.setup, nullptr, 0, c.out ? &list : nullptr), c.want);
    EXPECT_EQ(list, owner.get());
    EXPECT_EQ(TraceListCount(list), 1);
  }
}

TEST(CheckSurfaceRegions, ACancelLeavesTheCallersListAsItWas) {
  // A coarse scene: the cancel is tried at the first queries (set-up, fill),
  // at the middle, and at every query of the last contours and the final one.
  CheckScene scene(true, 10, 2, 0.05);
  testsupport::CancelAfter counting(INT_MAX);
  TraceListNode_t* whole = nullptr;
  ASSERT_EQ(CheckSurfaceRegions(&counting, scene.setup.get(), nullptr, 0, &whole), ERR_OK);
  ListPtr wholeOwner(whole);
  const int n = counting.calls;
  ASSERT_GE(n, 4);
  std::vector<int> afters{0, 1, 2, n / 2};
  for (int k = std::max(3, n - 6); k < n; ++k) afters.push_back(k);
  for (int after : afters) {
    SCOPED_TRACE(after);
    testsupport::CancelAfter monitor(after);
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 1, 1), &list), ERR_OK);
    ListPtr owner(list);
    EXPECT_EQ(CheckSurfaceRegions(&monitor, scene.setup.get(), nullptr, 0, &list), ERR_CANCELLED);
    EXPECT_EQ(list, owner.get());
    EXPECT_EQ(TraceListCount(list), 1);
  }
}

}  // namespace
