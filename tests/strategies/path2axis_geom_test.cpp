// The link-check parts and the position of the 2-axis frame: nest faces at
// every second depth, level faces, parts around curves and around regions,
// the split of avoid and start curves, and a tool dropped at a point. Areas
// are summed from the meshes' triangles (independent of the kernel's
// measures).
#include "strategies/Path2Axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshMeasure.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/Tpos.h"
#include "surface/Geom.h"
#include "tests/support/mesh_area.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

// A square of the given side at (x, y), at height z, counter-clockwise or
// clockwise.
Trace_t* GeomSquare(double x, double y, double side, double z, bool clockwise = false) {
  // The direction matters to Path2AxisGeomAroundCurves, which takes a clockwise contour as the
  // region and a counter-clockwise one as an island. Both variants start and end at (x, y).
  if (clockwise) return PolylineTrace({{x, y, z}, {x, y + side, z}, {x + side, y + side, z}, {x + side, y, z}, {x, y, z}});
  return PolylineTrace({{x, y, z}, {x + side, y, z}, {x + side, y + side, z}, {x, y + side, z}, {x, y, z}});
}

// The areas and lowest heights of the geometry's meshes in order.
struct GeomMeshFacts {
  // The two vectors run in parallel: the same index means the same mesh.
  std::vector<double> areas, lows;
};
GeomMeshFacts MeshFacts(const Geom_t* geom) {
  GeomMeshFacts out;
  // Missing geometry gives empty vectors, so the tests assert the size before they index.
  if (geom == nullptr || geom->meshes == nullptr || geom->meshes->nodes == nullptr) return out;
  RingNode_t* n = geom->meshes->nodes;
  do {
    const Mesh_t* mesh = *static_cast<Mesh_t* const*>(n->payload);
    out.areas.push_back(meshtest::VisibleArea(mesh));
    Box_t box{};
    EXPECT_EQ(MeshGetBox(mesh, &box), ERR_OK);
    out.lows.push_back(box.min[2]);
    n = RingNodeNext(n);
  } while (n != geom->meshes->nodes);
  return out;
}

// The squares lie at nesting depths 0, 1 and 2, and depths 0 and 2 get a face. The outer face is
// the full 20 * 20 = 400, not 300, so the island is not cut out of it; the boss adds 4 * 4 = 16.
TEST(Path2AxisGeomFromNestFaces, OuterRingsAndEveryRingTwoDepthsBelow) {
  // 20 x 20 with an island of 10 holding a boss of 4, nested.
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(GeomSquare(0, 0, 20, 0), &list), ERR_OK);
  ASSERT_EQ(TraceListAppend(GeomSquare(5, 5, 10, 0), &list), ERR_OK);
  ASSERT_EQ(TraceListAppend(GeomSquare(8, 8, 4, 0), &list), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(list, &ring), ERR_OK);
  // TraceNestFromList gives a flat ring. The nesting is worked out only here, and the depths
  // tested below depend on it.
  ASSERT_EQ(TraceNestBuild(&ring), ERR_OK);
  Geom_t* geom = nullptr;
  ASSERT_EQ(Path2AxisGeomFromNestFaces(0.01, ring, &geom), ERR_OK);
  const GeomMeshFacts facts = MeshFacts(geom);
  ASSERT_EQ(facts.areas.size(), 2u);
  EXPECT_NEAR(facts.areas[0], 400.0, 1e-6);
  EXPECT_NEAR(facts.areas[1], 16.0, 1e-6);
  EXPECT_EQ(geom->sourceKind, kPath2AxisGeomSource);
  GeomFree(&geom);
  TraceNestFree(&ring);
  TraceFreeList(&list);
  EXPECT_EQ(Path2AxisGeomFromNestFaces(0.01, nullptr, &geom), ERR_BAD_ARG);
}

// The lower square is listed first but the mesh of level 5 comes first, so the order follows the
// heights from the top down and not the list.
TEST(Path2AxisGeomFromLevelFaces, EachLevelMeshesTheContoursAtOrAboveIt) {
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(GeomSquare(0, 0, 10, 0), &list), ERR_OK);
  ASSERT_EQ(TraceListAppend(GeomSquare(20, 0, 10, 5), &list), ERR_OK);
  Geom_t* geom = nullptr;
  ASSERT_EQ(Path2AxisGeomFromLevelFaces(0.01, list, &geom), ERR_OK);
  const GeomMeshFacts facts = MeshFacts(geom);
  // Level 5: the upper square alone; level 0: both, the upper one set down.
  ASSERT_EQ(facts.areas.size(), 2u);
  EXPECT_NEAR(facts.areas[0], 100.0, 1e-6);
  EXPECT_NEAR(facts.lows[0], 5.0, 1e-9);
  EXPECT_NEAR(facts.areas[1], 200.0, 1e-6);
  EXPECT_NEAR(facts.lows[1], 0.0, 1e-9);
  // The caller's contours keep their heights.
  EXPECT_EQ(TraceFirstVertex(TraceListNext(list)->trace)->z, 5.0);
  GeomFree(&geom);
  TraceFreeList(&list);
}

// In the second row the box grows by 2 on each side, from 10 to 14, and the square is its hole:
// 196 - 100 = 96. In the third row the line of 10 and its offset at 2 enclose 10 * 2 = 20.
TEST(Path2AxisGeomAroundCurves, RegionsIslandsInARectangleAndOpenCurvesClosedByTheirOffset) {
  const struct {
    const char* what;
    // A lambda without captures converts to this plain function pointer, so each case builds its
    // own trace, which is then freed with the list.
    Trace_t* (*make)();
    double area;
  } cases[] = {
      {"clockwise: the region itself", [] { return GeomSquare(0, 0, 10, 0, true); }, 100.0},
      {"counter-clockwise: an island in the box grown by 2", [] { return GeomSquare(0, 0, 10, 0); }, 14.0 * 14.0 - 100.0},
      {"open: the line and its offset by 2", [] { return PolylineTrace({{0, 0, 0}, {10, 0, 0}}); }, 20.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(c.make(), &list), ERR_OK);
    Geom_t* geom = nullptr;
    ASSERT_EQ(Path2AxisGeomAroundCurves(2.0, list, &geom), ERR_OK);
    const GeomMeshFacts facts = MeshFacts(geom);
    ASSERT_EQ(facts.areas.size(), 1u);
    EXPECT_NEAR(facts.areas[0], c.area, 0.05);
    GeomFree(&geom);
    TraceFreeList(&list);
  }
}

TEST(Path2AxisGeomAroundRegions, EveryTopRegionInItsGrownRectangle) {
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(GeomSquare(0, 0, 10, 1.5), &list), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(list, &ring), ERR_OK);
  Geom_t* geom = nullptr;
  ASSERT_EQ(Path2AxisGeomAroundRegions(2.0, ring, &geom), ERR_OK);
  // Read at run time because the rectangle is widened by multiples of this tolerance, so the
  // expected area follows its setting.
  double chord = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  const GeomMeshFacts facts = MeshFacts(geom);
  ASSERT_EQ(facts.areas.size(), 1u);
  // The frame around the square: the square is its hole.
  EXPECT_NEAR(facts.areas[0], (14.0 + 4 * chord) * (14.0 + 6 * chord) - 100.0, 1e-6);
  EXPECT_NEAR(facts.lows[0], 1.5, 1e-9);
  GeomFree(&geom);
  TraceNestFree(&ring);
  TraceFreeList(&list);
}

// The three curves stand in the order start, plain, avoid, with the flags set on the list nodes
// and not on the traces. The split must leave the plain curve alone in work and put the other two
// in removed.
TEST(Path2AxisSplitAvoidAndStartCurves, TakesOutAvoidAndStartCurvesOfACopy) {
  TraceListNode_t* list = nullptr;
  Trace_t* plain = GeomSquare(0, 0, 10, 0);
  Trace_t* avoid = GeomSquare(2, 2, 2, 0);
  Trace_t* start = PolylineTrace({{1, 1, 0}, {1, 2, 0}});
  ASSERT_EQ(TraceListAppend(start, &list), ERR_OK);
  ASSERT_EQ(TraceListAppend(plain, &list), ERR_OK);
  ASSERT_EQ(TraceListAppend(avoid, &list), ERR_OK);
  list->regionFlags = REGION_START;
  TraceListNext(TraceListNext(list))->regionFlags = REGION_AVOID;
  TraceListNode_t* work = nullptr;
  TraceListNode_t* removed = nullptr;
  Geom_t* geom = nullptr;
  ASSERT_EQ(Path2AxisSplitAvoidAndStartCurves(0.01, list, &work, &removed, &geom), ERR_OK);
  ASSERT_NE(work, nullptr);
  // A list node that is its own next is the only one, so exactly one curve is left to cut.
  EXPECT_EQ(TraceListNext(work), work);
  EXPECT_EQ(work->regionFlags, 0);
  ASSERT_NE(removed, nullptr);
  ASSERT_NE(TraceListNext(removed), removed);
  // The avoid curve comes before the start curve here, although the start curve is first in the
  // input.
  EXPECT_EQ(removed->regionFlags, REGION_AVOID);
  EXPECT_EQ(TraceListNext(removed)->regionFlags, REGION_START);
  // Two curves were taken out but there is only one mesh, so not every removed curve becomes part
  // of the geometry.
  EXPECT_EQ(GeomMeshCount(geom), 1);
  // The caller's list is as it was.
  EXPECT_EQ(list->trace, start);
  EXPECT_EQ(list->regionFlags, REGION_START);
  GeomFree(&geom);
  TraceFreeList(&work);
  TraceFreeList(&removed);
  // Nothing but avoid regions: nothing left.
  TraceListNode_t* only = nullptr;
  Trace_t* a = GeomSquare(2, 2, 2, 0);
  ASSERT_EQ(TraceListAppend(a, &only), ERR_OK);
  only->regionFlags = REGION_AVOID;
  // With no curve left the call reports this instead of success, and hands back neither a work
  // list nor a geometry.
  EXPECT_EQ(Path2AxisSplitAvoidAndStartCurves(0.01, only, &work, &removed, &geom), ERR_NOTHING_TO_CUT);
  EXPECT_EQ(work, nullptr);
  EXPECT_EQ(geom, nullptr);
  TraceFreeList(&only);
  TraceFreeList(&list);
}

// The walls of the 8 square stand 4 from its centre, within the radius 5 of the tool, so at (4, 4)
// it comes to rest on their tops at z = 2. At (40, 40) there is no wall beneath it and the
// position is invalid.
TEST(Path2AxisPositionAtPoint, TheToolLandsOnTheWallTopsAroundThePoint) {
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(GeomSquare(0, 0, 8, 2.0), &list), ERR_OK);
  Geom_t* part = nullptr;
  ASSERT_EQ(Path2AxisGeomFromCurves(list, &part), ERR_OK);
  MillSize s;
  s.diameter = 10;
  MToolPtr tool = MakeMill(s);
  MTool_t* copy = nullptr;
  // The setup gets a copy because the MToolPtr releases its own tool at the end of the test.
  ASSERT_EQ(MToolOffsetCopy(tool.get(), 0.0, &copy), ERR_OK);
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, 0, 0.01, 0.01, 0.0, copy, part, &setup), ERR_OK);
  const struct {
    Vec3_t point;
    bool valid;
  } cases[] = {{{4, 4, 10}, true}, {{40, 40, 10}, false}};
  for (const auto& c : cases) {
    TposResult_t out{};
    // Set beforehand so that the second case proves the call clears the flag on a miss.
    out.flags = TPOS_F_VALID;
    ASSERT_EQ(Path2AxisPositionAtPoint(setup, &c.point, &out), ERR_OK);
    EXPECT_EQ(TposIsValid(&out) != 0, c.valid);
    // The path point is filled in for a miss as well; only the tool position depends on a valid
    // result.
    EXPECT_EQ(out.pathPoint.x, c.point.x);
    EXPECT_EQ(out.pathPoint.y, c.point.y);
    if (c.valid) {
      EXPECT_NEAR(out.toolPosition.z, 2.0, 1e-6);
    }
  }
  EXPECT_EQ(Path2AxisPositionAtPoint(nullptr, &cases[0].point, nullptr), ERR_BAD_ARG);
  // The setup was built on the part, so it is freed first; the part remains the test's to free.
  ProjSetupFree(&setup);
  GeomFree(&part);
  TraceFreeList(&list);
}

}  // namespace
