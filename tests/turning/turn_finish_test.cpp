// The finishing pass and its steps on hand-drawn regions: facing classes of
// every side, stretches across the start of a closed region, trimming along
// and across, extending, the pass of a tool without radius or width, the
// failure codes, and the offset nests with their order and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"
#include "turning/TurnFinish.h"
#include "turning/TurnNest.h"

namespace turn_finish_test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

double LengthOf(const Trace_t* t) {
  double l = 0;
  EXPECT_EQ(TraceLength(t, &l), ERR_OK);
  return l;
}

int CountOf(const TraceListNode_t* list) { return static_cast<int>(ListPoints(list).size()); }

TEST(TurnSplitByFacing, ClassesOfEverySideAsATable) {
  // One segment in each of eight directions, classed by side.
  struct Row {
    double dx, dy;
    int cls[3];  // outside, inside, face
  };
  const Row rows[] = {
      {1, 0, {1, 2, 3}},   {-1, 0, {2, 1, 4}},  {0, 1, {3, 4, 2}},  {0, -1, {4, 3, 1}},
      {1, 1, {3, 4, 3}},   {1, -1, {4, 3, 3}},  {-1, 1, {3, 4, 4}}, {-1, -1, {4, 3, 4}},
  };
  for (int side = 0; side < 3; ++side) {
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << "side " << side << " direction " << r.dx << " " << r.dy);
      TraceOwner seg(PolylineTrace({{5, 5, 0}, {5 + r.dx, 5 + r.dy, 0}}));
      OwnedTraceList lists[5];
      ASSERT_EQ(TurnSplitByFacing(side, seg.trace, &lists[3].l, &lists[4].l, &lists[2].l, &lists[1].l), ERR_OK);
      for (int k = 1; k <= 4; ++k) EXPECT_EQ(CountOf(lists[k].l), k == r.cls[side] ? 1 : 0) << "class " << k;
    }
  }
}

TEST(TurnSplitByFacing, TopEdgeAcrossTheStartIsOneStretch) {
  // Clockwise, starting mid-top, one more vertex on the top edge before the
  // start.
  TraceOwner region(PolylineTrace(
      {{5, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}, {0, 10, 0}, {2, 10, 0}, {5, 10, 0}}));
  OwnedTraceList l3, l4, l2, l1;
  ASSERT_EQ(TurnSplitByFacing(TURN_SIDE_OUTSIDE, region.trace, &l3.l, &l4.l, &l2.l, &l1.l), ERR_OK);
  ASSERT_EQ(CountOf(l1.l), 1);
  EXPECT_NEAR(LengthOf(l1.l->trace), 10, 1e-9);
  const PointRun top = TracePoints(l1.l->trace);
  EXPECT_NEAR(top.front().x, 0, 1e-9);
  EXPECT_NEAR(top.back().x, 10, 1e-9);
  EXPECT_EQ(CountOf(l2.l), 1);
  EXPECT_EQ(CountOf(l3.l), 1);
  EXPECT_EQ(CountOf(l4.l), 1);
  EXPECT_EQ(TurnSplitByFacing(TURN_SIDE_OUTSIDE, nullptr, &l3.l, &l4.l, &l2.l, &l1.l), ERR_EMPTY);
  EXPECT_EQ(TurnSplitByFacing(5, region.trace, &l3.l, &l4.l, &l2.l, &l1.l), ERR_BAD_ARG);
}

TEST(TurnTrimAlong, PointsOffTheLoopCutAtTheNearestPoints) {
  TraceOwner loop(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  const Vec3_t s{-5, 5, 0}, e{15, 5, 0};
  OwnedTraceList out;
  ASSERT_EQ(TurnTrimAlong(TURN_SIDE_OUTSIDE, &s, &e, loop.trace, &out.l), ERR_OK);
  ASSERT_EQ(CountOf(out.l), 1);
  const PointRun p = TracePoints(out.l->trace);
  // The lower half: from (0, 5) round the bottom to (10, 5), either way.
  EXPECT_NEAR(LengthOf(out.l->trace), 20, 1e-9);
  for (const Vec3_t& v : p) EXPECT_LE(v.y, 5 + 1e-9);
  EXPECT_EQ(TurnTrimAlong(TURN_SIDE_OUTSIDE, &s, &e, nullptr, &out.l), ERR_BAD_ARG);
}

TEST(TurnTrimAcross, PieceOnTheLineStaysPieceJustOutsideGoes) {
  const Vec3_t s{5, 0, 0}, e{8, 0, 0};
  struct Row {
    PointRun trace;
    int kept;
  };
  const Row rows[] = {
      {{{5, 1, 0}, {5, 3, 0}}, 1},                // half-length point on the line through S
      {{{8 + 2e-6, 1, 0}, {8 + 2e-6, 3, 0}}, 0},  // 2e-6 beyond E
      {{{0, 1, 0}, {10, 1, 0}}, 1},               // across both lines: the middle piece
  };
  for (const Row& r : rows) {
    TraceOwner t(PolylineTrace(r.trace));
    OwnedTraceList out;
    ASSERT_EQ(TurnTrimAcross(TURN_SIDE_OUTSIDE, &s, &e, t.trace, &out.l), ERR_OK);
    EXPECT_EQ(CountOf(out.l), r.kept);
  }
  TraceOwner line(PolylineTrace({{0, 1, 0}, {10, 1, 0}}));
  OwnedTraceList out;
  ASSERT_EQ(TurnTrimAcross(TURN_SIDE_OUTSIDE, &s, &e, line.trace, &out.l), ERR_OK);
  EXPECT_NEAR(LengthOf(out.l->trace), 3, 1e-9);
}

TEST(TurnExtendAlong, AgainstTheDirectionExtendsTheStart) {
  const Vec3_t v{1, 0, 0};
  TraceOwner against(PolylineTrace({{10, 0, 0}, {0, 0, 0}}));
  ASSERT_EQ(TurnExtendAlong(&v, 2, against.trace), ERR_OK);
  PointRun p = TracePoints(against.trace);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p.front().x, 12 + 1e-6, 1e-12);
  TraceOwner along(PolylineTrace({{0, 0, 0}, {10, 0, 0}}));
  ASSERT_EQ(TurnExtendAlong(&v, 2, along.trace), ERR_OK);
  p = TracePoints(along.trace);
  EXPECT_NEAR(p.back().x, 12 + 1e-6, 1e-12);
  EXPECT_EQ(TurnExtendAlong(&v, 2, nullptr), ERR_OK);
}

// A region node over a borrowed boundary; the nest frees its attachments.
struct RegionNode {
  TraceOwner region;
  TraceNestNode_t* node = nullptr;
  explicit RegionNode(Trace_t* t) : region(t) {
    TraceListNode_t* list = nullptr;
    EXPECT_EQ(TraceListAppend(region.trace, &list), ERR_OK);
    EXPECT_EQ(TraceNestFromList(list, &node), ERR_OK);
    list->trace = nullptr;
    TraceFreeList(&list);
  }
  ~RegionNode() { TraceNestFree(&node); }
};

TEST(TurnProfilePass, NoRadiusNoWidthKeepsEveryClassUnchanged) {
  TurnSize size;
  size.noseRadius = 0;
  size.kind = TOOL_GROOVE;
  size.insertWidth = 0;
  size.grooveOrientation = 1;
  const TToolPtr tool = MakeTurn(size);
  // A counter-clockwise region with a step: every class present.
  RegionNode r(PolylineTrace({{0, 5, 0}, {4, 5, 0}, {4, 2, 0}, {10, 2, 0}, {10, 8, 0}, {0, 8, 0}, {0, 5, 0}}));
  const Vec3_t s{-1, 7, 0}, e{11, 7, 0};
  ASSERT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, 0.01, 0.0, &s, &e, tool.get(), r.node), ERR_OK);
  ASSERT_NE(r.node->traceList, nullptr);
  ASSERT_NE(r.node->innerNest, nullptr);
  const PointRun got = TracePoints(r.node->traceList->trace);
  // From the left side at 7 down round the step to the right side at 7: the
  // region's own edges.
  const PointRun want = {{0, 7, 0}, {0, 5, 0}, {4, 5, 0}, {4, 2, 0}, {10, 2, 0}, {10, 7, 0}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << i;
  }
  // The nest's pass is a separate copy.
  EXPECT_NE(r.node->innerNest->boundary, r.node->traceList->trace);
  EXPECT_EQ(TracePoints(r.node->innerNest->boundary).size(), want.size());
  // The region is left clockwise.
  int32_t o = 0;
  ASSERT_EQ(TraceOrientation(r.node->boundary, &o), ERR_OK);
  EXPECT_EQ(o, -1);
}

TEST(TurnProfilePass, FailureCodes) {
  TurnSize size;
  size.noseRadius = 0.4;
  const TToolPtr tool = MakeTurn(size);
  const Vec3_t s{-1, 7, 0}, e{11, 7, 0};
  {
    // No stretch runs along the stock side.
    RegionNode r(PolylineTrace({{0, 0, 0}, {10, 10, 0}, {20, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, 0.01, 0.0, &s, &e, tool.get(), r.node), TURN_ERR_NOTHING);
    EXPECT_EQ(r.node->traceList, nullptr);
    EXPECT_EQ(r.node->innerNest, nullptr);
  }
  {
    RegionNode r(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 8, 0}, {0, 8, 0}, {0, 0, 0}}));
    EXPECT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, 0.0, 0.0, &s, &e, tool.get(), r.node), ERR_BAD_ARG);
    EXPECT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, 0.01, kNaN, &s, &e, tool.get(), r.node), ERR_BAD_ARG);
    EXPECT_EQ(TurnProfilePass(3, 0.01, 0.0, &s, &e, tool.get(), r.node), ERR_BAD_ARG);
    EXPECT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, 0.01, 0.0, nullptr, &e, tool.get(), r.node), ERR_BAD_ARG);
    TurnSize odd = size;
    odd.grooveOrientation = 3;
    const TToolPtr oddTool = MakeTurn(odd);
    EXPECT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, 0.01, 0.0, &s, &e, oddTool.get(), r.node), ERR_BAD_ARG);
    EXPECT_EQ(r.node->traceList, nullptr);
    // A negative allowance counts as none; start and end off the loop.
    const Vec3_t farS{-30, 5, 0}, farE{40, 5, 0};
    EXPECT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, 0.01, -0.2, &farS, &farE, tool.get(), r.node), ERR_OK);
    ASSERT_NE(r.node->traceList, nullptr);
    for (const Vec3_t& p : TracePoints(r.node->traceList->trace)) {
      EXPECT_GE(p.y, 0.4 - 1e-9);
      EXPECT_GE(p.x, 0.4 - 1e-9);
      EXPECT_LE(p.x, 9.6 + 1e-9);
    }
  }
  {
    // A region too thin for the tool: nothing left.
    RegionNode r(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 0.3, 0}, {0, 0.3, 0}, {0, 0, 0}}));
    EXPECT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, 0.01, 0.0, &s, &e, tool.get(), r.node), TURN_ERR_NOTHING);
  }
  EXPECT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, 0.01, 0.0, &s, &e, tool.get(), nullptr), ERR_EMPTY);
}

// ---- Nests ----------------------------------------------------------------------

TEST(TurnOffsetForTool, DistanceRuleOfBothAllowances) {
  TurnSize size;
  size.noseRadius = 0.4;
  const TToolPtr tool = MakeTurn(size);
  TraceOwner profile(PolylineTrace({{0, 5, 0}, {10, 5, 0}, {10, 0, 0}}));
  struct Row {
    double allowance2, distance;
  };
  for (const Row& r : {Row{0.0, 0.59}, Row{-0.5, 0.01}}) {
    SCOPED_TRACE(r.allowance2);
    Trace_t* out = nullptr;
    ASSERT_EQ(TurnOffsetForTool(profile.trace, 1, 0.01, tool.get(), 0.2, r.allowance2, &out), ERR_OK);
    TraceOwner owned(out);
    // The 10 x 5 rectangle closed on the axes grown by the distance with
    // round corners, within the arcs' flattening.
    double area = 0;
    ASSERT_EQ(TraceArea(out, &area), ERR_OK);
    const double d = r.distance;
    EXPECT_NEAR(area, 50 + 2 * d * 15 + M_PI * d * d, 0.03);
  }
  Trace_t* out = reinterpret_cast<Trace_t*>(1);
  EXPECT_EQ(TurnOffsetForTool(nullptr, 1, 0.01, tool.get(), 0.2, 0, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

// A nest node of its own over a copy of the trace.
TraceNestNode_t* OwnedNode(const PointRun& points) {
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(TraceListAppend(PolylineTrace(points), &list), ERR_OK);
  TraceNestNode_t* node = nullptr;
  EXPECT_EQ(TraceNestFromList(list, &node), ERR_OK);
  list->trace = nullptr;
  TraceFreeList(&list);
  return node;
}

int Depth(const TraceNestNode_t* node) {
  int deepest = 0;
  if (node->children == nullptr) return 0;
  const TraceNestNode_t* c = node->children;
  do {
    deepest = std::max(deepest, 1 + Depth(c));
    c = TraceNestNext(c);
  } while (c != node->children);
  return deepest;
}

TEST(TurnOffsetNest, DepthLimitsDistanceZeroAndObstacles) {
  const PointRun pass = {{0, 5, 0}, {10, 5, 0}, {10, 0, 0}};
  for (const auto& [maxDepth, levels] : {std::pair<int, int>{1, 0}, {3, 2}, {0, 0}}) {
    TraceNestNode_t* node = OwnedNode(pass);
    ASSERT_EQ(TurnOffsetNest(TURN_SIDE_OUTSIDE, 0.01, 1.0, 0, maxDepth, nullptr, node), ERR_OK);
    EXPECT_EQ(Depth(node), levels) << maxDepth;
    TraceNestFreeWithTraces(&node);
  }
  {
    // Distance 0: each child a copy of its parent's pass.
    TraceNestNode_t* node = OwnedNode(pass);
    ASSERT_EQ(TurnOffsetNest(TURN_SIDE_OUTSIDE, 0.01, 0.0, 0, 3, nullptr, node), ERR_OK);
    ASSERT_EQ(Depth(node), 2);
    const PointRun got = TracePoints(node->children->children->boundary);
    ASSERT_EQ(got.size(), pass.size());
    for (size_t i = 0; i < pass.size(); ++i) EXPECT_EQ(got[i].x, pass[i].x);
    TraceNestFreeWithTraces(&node);
  }
  {
    // An obstacle that only the second level's offset reaches (the pass
    // offset outwards by 1 and then 2 crosses a line at 6.5).
    TraceNestNode_t* obstacleRegion = OwnedNode({{0, 0, 0}, {1, 0, 0}});
    TraceNestNode_t* finish = OwnedNode({{-5, 6.5, 0}, {20, 6.5, 0}});
    obstacleRegion->innerNest = finish;
    TraceNestNode_t* node = OwnedNode(pass);
    EXPECT_EQ(TurnOffsetNest(TURN_SIDE_OUTSIDE, 0.01, 1.0, 0, 5, obstacleRegion, node), ERR_FAILED);
    // The first level stays.
    EXPECT_EQ(Depth(node), 1);
    TraceNestFreeWithTraces(&node);
    TraceNestFreeAll(&obstacleRegion);
  }
  TraceNestNode_t* node = OwnedNode(pass);
  EXPECT_EQ(TurnOffsetNest(TURN_SIDE_OUTSIDE, 0.01, 1.0, 0, 100001, nullptr, node), ERR_BAD_ARG);
  EXPECT_EQ(TurnOffsetNest(TURN_SIDE_OUTSIDE, 0.01, kNaN, 0, 3, nullptr, node), ERR_BAD_ARG);
  EXPECT_EQ(TurnOffsetNest(TURN_SIDE_OUTSIDE, 0.01, 1.0, 0, 3, nullptr, nullptr), ERR_BAD_ARG);
  TraceNestFreeWithTraces(&node);
}

TEST(TurnOffsetNest, DeepNestOfOpenTracesNeedsNoCallStack) {
  TraceNestNode_t* node = OwnedNode({{0, 5, 0}, {10, 5, 0}});
  ASSERT_EQ(TurnOffsetNest(TURN_SIDE_OUTSIDE, 0.01, 0.0, 0, 10000, nullptr, node), ERR_OK);
  TraceListListNode_t* groups = nullptr;
  ASSERT_EQ(TurnNestToPassList(node, &groups), ERR_OK);
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(CountOf(groups->traces), 10000);
  TraceListListFree(&groups);
  TraceNestFreeWithTraces(&node);
}

TEST(TurnNestToPassList, ChildrenBeforeTheirParentInRingOrder) {
  // Passes told apart by their length: root 1, child k 10 k, grandchild
  // under child k 100 k.
  auto line = [](double length) { return PointRun{{0, 0, 0}, {length, 0, 0}}; };
  TraceNestNode_t* root = OwnedNode(line(1));
  for (int k = 1; k <= 2; ++k) {
    TraceNestNode_t* child = OwnedNode(line(10 * k));
    child->children = OwnedNode(line(100 * k));
    BsListAppendListTyped(child, &root->children);
  }
  TraceListListNode_t* groups = nullptr;
  ASSERT_EQ(TurnNestToPassList(root, &groups), ERR_OK);
  ASSERT_NE(groups, nullptr);
  std::vector<double> lengths;
  const TraceListNode_t* n = groups->traces;
  do {
    lengths.push_back(LengthOf(n->trace));
    EXPECT_EQ(n->segmentCode, 101);
    n = TraceListNext(n);
  } while (n != groups->traces);
  EXPECT_EQ(lengths, (std::vector<double>{100, 10, 200, 20, 1}));
  EXPECT_EQ(root->boundary, nullptr);
  EXPECT_EQ(TurnNestToPassList(nullptr, &groups), ERR_OK);
  EXPECT_EQ(TurnNestToPassList(root, nullptr), ERR_BAD_ARG);
  TraceListListFree(&groups);
  TraceNestFreeWithTraces(&root);
}

}  // namespace
}  // namespace turn_finish_test
