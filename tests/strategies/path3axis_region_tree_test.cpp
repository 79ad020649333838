// The passes of region trees projected onto the part: into the step-down
// record (codes, walk order, outputDone, passes kept apart, cancel and bad
// arguments, with LeakSanitizer watching every path), straight into a CL
// document with and without the split at a floor, and the motion of a CL
// document with an arc and a helix dropped onto a plate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "position/PathProject.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisRegionTree.h"
#include "strategies/PathProjectCl.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_text.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/projection_scene.h"

namespace {

using path_output_test::AddHolder;
using path_output_test::AddNode;
using path_output_test::AddPass;

using passproj::Line;
using testsupport::CancelAfter;
using Scene = passproj::BallScene;

constexpr double kClear = 30.0;

// The passes of a document: the marker before each run of linear moves
// under a cut marker (101 to 103) and the run's points.
struct Cut {
  int32_t marker;
  std::vector<Vec3_t> points;
};
std::vector<Cut> Cuts(const ClsDocument_t* doc) {
  std::vector<Cut> cuts;
  bool inCut = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER) {
      inCut = r->marker >= CLS_MK_CUT && r->marker <= CLS_MK_CUT_TRANSITION_REGION;
      if (inCut) cuts.push_back(Cut{r->marker, {}});
    } else if (inCut && ClsIsLinearType(r->type) != 0) {
      cuts.back().points.push_back(*ClsMovePoint(r));
    }
  }
  // A move-kind marker followed directly by a path-code marker is one pass.
  std::vector<Cut> out;
  for (const Cut& c : cuts)
    if (!c.points.empty()) out.push_back(c);
  return out;
}

// A step-down record without levels over the document.
struct StepDown {
  Path3AxisStepDown_t* record = nullptr;
  explicit StepDown(ClsDocument_t* doc) {
    MopGlobalParams_t g;
    std::memset(&g, 0, sizeof g);
    EXPECT_EQ(Path3AxisStepDownCreate(&g, 10, -10, 1, doc, &record), ERR_OK);
  }
  ~StepDown() { Path3AxisStepDownFree(&record); }
};

// Root: three passes coded 101, 103 and 111 (y 0, 2, 4); its child one pass
// (y 6); the root's sibling one pass (y 8). Every pass runs along x over
// [-10, 10].
struct CodedTree {
  path_output_test::OwnedNest tree;
  CodedTree() {
    TraceNestNode_t* root = AddNode(&tree.nest, nullptr);
    TraceNestNode_t* sibling = AddNode(&tree.nest, nullptr);
    TraceNestNode_t* child = AddNode(&root->children, nullptr);
    TraceListNode_t* passes = nullptr;
    AddPass(&passes, Line(-10, 0, 10, 0), 101);
    AddPass(&passes, Line(10, 2, -10, 2), 103);
    AddPass(&passes, Line(-10, 4, 10, 4), 111);
    AddHolder(&root->traceLists, passes);
    TraceListNode_t* childPasses = nullptr;
    AddPass(&childPasses, Line(10, 6, -10, 6), 102);
    AddHolder(&child->traceLists, childPasses);
    TraceListNode_t* siblingPasses = nullptr;
    AddPass(&siblingPasses, Line(-10, 8, 10, 8), 101);
    AddHolder(&sibling->traceLists, siblingPasses);
  }
};

TEST(Path3AxisProjectRegionPasses, CodesOrderAndOutputDone) {
  Scene sc(parts::Plate(-20, -20, 20, 20, 1.0));
  CodedTree t;
  StepDown sd(sc.doc);
  int32_t done = 0;
  ASSERT_EQ(Path3AxisProjectRegionPasses(nullptr, sc.setup.get(), kClear, nullptr, t.tree.nest, nullptr, &done,
                                         sd.record),
            ERR_OK);
  EXPECT_EQ(done, 1);
  const std::vector<Cut> cuts = Cuts(sc.doc);
  ASSERT_EQ(cuts.size(), 5u);
  const double ys[] = {0, 2, 4, 6, 8};
  const int32_t markers[] = {CLS_MK_CUT, CLS_MK_CUT_TRANSITION, CLS_MK_CUT, CLS_MK_CUT_TRANSITION, CLS_MK_CUT};
  for (size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cuts[i].marker, markers[i]);
    // Thinned to the two ends, on the plate (ball tip at the plate's top).
    EXPECT_EQ(cuts[i].points.size(), 2u);
    for (const Vec3_t& p : cuts[i].points) {
      EXPECT_NEAR(p.y, ys[i], 1e-9);
      EXPECT_NEAR(p.z, 1.0, 1e-9);
    }
  }
  // Passes off the part: nothing written, outputDone left alone.
  path_output_test::OwnedNest off;
  TraceNestNode_t* n = AddNode(&off.nest, nullptr);
  TraceListNode_t* passes = nullptr;
  AddPass(&passes, Line(40, 40, 60, 40), 101);
  AddHolder(&n->traceLists, passes);
  ClsClear(sc.doc);
  done = 0;
  ASSERT_EQ(Path3AxisProjectRegionPasses(nullptr, sc.setup.get(), kClear, nullptr, off.nest, nullptr, &done,
                                         sd.record),
            ERR_OK);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(sc.doc->records, nullptr);
}

TEST(Path3AxisProjectRegionPasses, TwoPassesOfAGroupStayApart) {
  // The second pass starts far from the first one's end: it is reached by a
  // link at the clearance, never by a feed move across.
  Scene sc(parts::Plate(-20, -20, 20, 20, 1.0));
  path_output_test::OwnedNest tree;
  TraceNestNode_t* n = AddNode(&tree.nest, nullptr);
  TraceListNode_t* passes = nullptr;
  AddPass(&passes, Line(-10, 0, 10, 0), 101);
  AddPass(&passes, Line(-10, 5, 10, 5), 101);
  AddHolder(&n->traceLists, passes);
  StepDown sd(sc.doc);
  int32_t done = 0;
  ASSERT_EQ(Path3AxisProjectRegionPasses(nullptr, sc.setup.get(), kClear, nullptr, tree.nest, nullptr, &done,
                                         sd.record),
            ERR_OK);
  const std::vector<Cut> cuts = Cuts(sc.doc);
  ASSERT_EQ(cuts.size(), 2u);
  for (const Cut& c : cuts) {
    for (const Vec3_t& p : c.points) EXPECT_NEAR(p.y, c.points.front().y, 1e-9);
  }
  const std::string text = path_output_test::Describe(sc.doc);
  EXPECT_NE(text.find("G(10,0,30)"), std::string::npos) << text;
  EXPECT_NE(text.find("G(-10,5,30)"), std::string::npos) << text;
}

TEST(Path3AxisProjectRegionPasses, BadArgumentsAndCancelFreeEverything) {
  Scene sc(parts::Plate(-20, -20, 20, 20, 1.0));
  CodedTree t;
  StepDown sd(sc.doc);
  int32_t done = 0;
  EXPECT_EQ(Path3AxisProjectRegionPasses(nullptr, nullptr, kClear, nullptr, t.tree.nest, nullptr, &done, sd.record),
            ERR_BAD_ARG);
  for (int after = 0; after < 5; ++after) {  // one query per pass, five passes
    SCOPED_TRACE(after);
    CancelAfter stop(after);
    ClsClear(sc.doc);
    done = 0;
    EXPECT_EQ(Path3AxisProjectRegionPasses(&stop, sc.setup.get(), kClear, nullptr, t.tree.nest, nullptr, &done,
                                           sd.record),
              ERR_CANCELLED);
    // The root's three passes are queried before anything is written.
    EXPECT_EQ(done, after >= 3 ? 1 : 0);
  }
  Path3AxisPassList_t list{};
  EXPECT_EQ(Path3AxisProjectRegionTree(nullptr, t.tree.nest, nullptr, kClear, nullptr, &done, nullptr, &list,
                                       sd.record),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisOutputRegionTree(nullptr, 0, 0, nullptr, kClear, nullptr, t.tree.nest, nullptr, &done, sc.doc),
            ERR_BAD_ARG);
}

TEST(Path3AxisOutputRegionTree, LiftSplitsAtTheFloorAndNoLiftLeavesThePasses) {
  // A slope z = x / 2 over [-20, 20]: passes along x cross z 0 at x 0.
  Scene sc(parts::Slope(0.5));
  path_output_test::OwnedNest tree;
  TraceNestNode_t* n = AddNode(&tree.nest, nullptr);
  TraceListNode_t* passes = nullptr;
  AddPass(&passes, Line(-10, 0, 10, 0), 101);
  AddPass(&passes, Line(10, 3, -10, 3), 103);
  AddHolder(&n->traceLists, passes);
  const double floorZ = 0.0;
  for (int lift = 0; lift <= 1; ++lift) {
    SCOPED_TRACE(lift);
    ClsClear(sc.doc);
    int32_t done = 0;
    ASSERT_EQ(Path3AxisOutputRegionTree(nullptr, lift, floorZ, sc.setup.get(), kClear, nullptr, tree.nest, nullptr,
                                        &done, sc.doc),
              ERR_OK);
    EXPECT_EQ(done, 1);
    const std::vector<Cut> cuts = Cuts(sc.doc);
    ASSERT_EQ(cuts.size(), 2u);
    // Written straight into the document under the pass list's code (the
    // caller's, here 0: a plain cut), not the source passes' codes.
    EXPECT_EQ(cuts[0].marker, CLS_MK_CUT);
    EXPECT_EQ(cuts[1].marker, CLS_MK_CUT);
    double lowest = 1e9;
    int atFloor = 0;
    for (const Cut& c : cuts) {
      for (const Vec3_t& p : c.points) {
        lowest = std::min(lowest, p.z);
        atFloor += std::fabs(p.z - floorZ) < 1e-9 ? 1 : 0;
      }
    }
    if (lift != 0) {
      EXPECT_GE(lowest, floorZ - 1e-12);
      EXPECT_GE(atFloor, 4);  // a crossing and the lifted end of each pass
    } else {
      EXPECT_LT(lowest, floorZ - 4.0);
    }
  }
  // A null tree writes nothing and is no failure.
  ClsClear(sc.doc);
  int32_t done = 0;
  EXPECT_EQ(Path3AxisOutputRegionTree(nullptr, 1, 0, sc.setup.get(), kClear, nullptr, nullptr, nullptr, &done, sc.doc),
            ERR_OK);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(sc.doc->records, nullptr);
}

TEST(PathProjectToolpath, AnArcAndAHelixDroppedOntoAPlate) {
  Scene sc(parts::Plate(-30, -30, 30, 30, 2.0));
  // Away from the origin, so that a stray segment to it would show.
  ErrorKind rc = ERR_BAD_ARG;
  ClsDocument_t* source = ReadString(
      "GOTO/5,5,20\n"
      "GOTO/10,5,-3\n"
      "CIRCLE/10,10,0,0,0,1,5\n"
      "GOTO/15,10,-3\n"
      "HELIX/1,2\n"
      "CIRCLE/10,10,0,0,0,1,5\n"
      "GOTO/15,10,-5\n"
      "GOTO/18,12,-5\n",
      &rc);
  ASSERT_EQ(rc, ERR_OK);
  ASSERT_NE(source, nullptr);
  TposResult_t last{};
  int32_t newPass = 0;
  ASSERT_EQ(PathProjectToolpath(nullptr, source, sc.setup.get(), kClear, nullptr, &last, &newPass, sc.doc), ERR_OK);
  const std::vector<Cut> cuts = Cuts(sc.doc);
  ASSERT_EQ(cuts.size(), 1u);
  const std::vector<Vec3_t>& pts = cuts[0].points;
  ASSERT_GT(pts.size(), 20u);
  for (const Vec3_t& p : pts) {
    // On the plate's top under the ball's tip, and on the source's path in
    // XY: the two straight moves or the circle of radius 5 about (10, 10).
    EXPECT_NEAR(p.z, 2.0, 1e-9);
    const double onCircle = std::fabs(std::hypot(p.x - 10, p.y - 10) - 5);
    const bool onFirst = std::fabs(p.y - 5) < 1e-9 && p.x >= 5 - 1e-9 && p.x <= 10 + 1e-9;
    const bool onLast = std::fabs((p.y - 10) * 3 - (p.x - 15) * 2) < 1e-6 && p.x >= 15 - 1e-9;
    EXPECT_TRUE(onCircle < 0.01 || onFirst || onLast) << p.x << "," << p.y;
  }
  EXPECT_NEAR(pts.front().x, 5, 1e-9);
  EXPECT_NEAR(pts.back().x, 18, 1e-9);
  EXPECT_NEAR(pts.back().y, 12, 1e-9);
  EXPECT_EQ(newPass, 0);
  EXPECT_NEAR(last.toolPosition.x, 18, 1e-9);
  // Cancelled at the end; a source without motion writes nothing; bad
  // arguments.
  CancelAfter stop(0);
  EXPECT_EQ(PathProjectToolpath(&stop, source, sc.setup.get(), kClear, nullptr, &last, &newPass, sc.doc),
            ERR_CANCELLED);
  ClsDocument_t* empty = ReadString("PPRINT/NOTHING TO CUT\n", &rc);
  ASSERT_NE(empty, nullptr);
  ClsClear(sc.doc);
  EXPECT_EQ(PathProjectToolpath(nullptr, empty, sc.setup.get(), kClear, nullptr, &last, &newPass, sc.doc), ERR_OK);
  EXPECT_EQ(sc.doc->records, nullptr);
  EXPECT_EQ(PathProjectToolpath(nullptr, nullptr, sc.setup.get(), kClear, nullptr, &last, &newPass, sc.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(PathProjectToolpath(nullptr, source, nullptr, kClear, nullptr, &last, &newPass, sc.doc), ERR_BAD_ARG);
  EXPECT_EQ(PathProjectToolpath(nullptr, source, sc.setup.get(), kClear, nullptr, &last, &newPass, nullptr),
            ERR_BAD_ARG);
  ClsDestroy(&empty);
  ClsDestroy(&source);
}

}  // namespace
