// Odd input to the uncut-material operations: degenerate regions, empty
// rings, trees without bridges, edge traces of no length, crossings at an
// edge trace's very end and a tool whose height at a radius has no rule;
// the answer is a code or an empty result, never a crash or a leak.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/tol.h"
#include "regions/TRACEUncutBridge.h"
#include "regions/TRACEUncutRest.h"
#include "regions/TRACEUncutVCarve.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceCrossings.h"

namespace {

MToolPtr Flat(double diameter) {
  MillSize s;
  s.diameter = diameter;
  return MakeMill(s);
}

TEST(TraceUncutBadInput, DegenerateRegionsGiveNothing) {
  MToolPtr prev = Flat(10), tool = Flat(4);
  const double tol = 0.0025;
  struct Row {
    const char* name;
    PointRun points;
  };
  const std::vector<Row> rows = {
      {"zero area", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 0, 0}}},
      {"one point", {{3, 3, 0}}},
      {"smaller than the previous tool", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedTraceList traces;
    AppendPolyline(row.points, &traces.l);
    TraceNestNode_t* ring = nullptr;
    ASSERT_EQ(TraceNestFromList(traces.l, &ring), ERR_OK);
    OwnedTraceList out;
    EXPECT_EQ(TraceUncutRestRegions(tool.get(), 0, 0, 1, prev.get(), &tol, ring, &out.l), ERR_OK);
    EXPECT_EQ(out.l, nullptr);
    EXPECT_EQ(TraceUncutRestRegionsByOffset(tool.get(), 0, 0, 1, 5, &tol, ring, &out.l), ERR_OK);
    EXPECT_EQ(out.l, nullptr);
    TraceNestFree(&ring);
  }
  // A previous radius that is no number.
  OwnedTraceList traces;
  AppendPolyline({{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0}, {0, 0, 0}}, &traces.l);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(traces.l, &ring), ERR_OK);
  OwnedTraceList out;
  EXPECT_EQ(TraceUncutRestRegionsByOffset(tool.get(), 0, 0, 1, std::nan(""), &tol, ring, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(TraceUncutRestRegionsByOffset(tool.get(), 0, 0, 1, 0.0, &tol, ring, &out.l), ERR_BAD_ARG);
  // A negative allowance that swallows the new tool's radius leaves its
  // centres no clearance to keep from the walls.
  const double swallowing = -(TraceUncutCuttingRadius(tool.get()) + 1.0);
  EXPECT_EQ(TraceUncutRestRegionsByOffset(tool.get(), 0, swallowing, 1, 5, &tol, ring, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(TraceUncutRestRegions(tool.get(), 0, swallowing, 1, prev.get(), &tol, ring, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(out.l, nullptr);
  TraceNestFree(&ring);
}

// Edge traces of one vertex or no length are no bridges; a crossing at an
// edge trace's very end gives no tip beyond it.
TEST(TraceUncutBadInput, EdgeTracesWithoutLengthAndCrossingsAtTheEnd) {
  OwnedTraceList offsets, edges;
  Trace_t* rect = PolylineTrace({{-2, 3, -1}, {2, 3, -1}, {2, 20, -1}, {-2, 20, -1}, {-2, 3, -1}});
  ASSERT_EQ(TraceListAppend(rect, &offsets.l), ERR_OK);
  AppendPolyline({{0, 5, 0}}, &edges.l);
  AppendPolyline({{0, 6, 0}, {0, 6, 0}}, &edges.l);
  AppendPolyline({{0, 0, 0}, {0, 3, 0}}, &edges.l);  // ends on the offset
  Array_t* crossings = nullptr;
  Array_t* loose = nullptr;
  ASSERT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK);
  ASSERT_EQ(TraceUncutBridgeArrayCreate(&loose), ERR_OK);
  ASSERT_EQ(TraceUncutIntersectRings(offsets.l, edges.l, crossings), ERR_OK);
  ASSERT_EQ(TraceUncutSplitRing(crossings, &edges.l, loose), ERR_OK);
  EXPECT_EQ(ArrayCount(loose), 0);
  // Only the tip from the offset back to the third edge's start.
  int bridges = 0;
  if (rect->items != nullptr) {
    const RingItem_t* it = rect->items;
    do {
      const auto* b = static_cast<const TraceUncutBridge*>(it->object);
      EXPECT_EQ(b->kind, UNCUT_BRIDGE_TIP);
      ++bridges;
      it = static_cast<const RingItem_t*>(it->next);
    } while (it != rect->items);
  }
  EXPECT_EQ(bridges, 1);
  EXPECT_EQ(TraceUncutSplitRing(nullptr, &edges.l, loose), ERR_OK);
  ArrayFree(crossings);
  TraceUncutBridgeArrayFree(&loose);
  TraceUncutFreeBridges(rect);
}

// A tree whose offsets carry no bridges: matching moves starts only, the
// rebuild leaves the traces, collection finds nothing.
TEST(TraceUncutBadInput, TreeWithoutBridges) {
  MillSize s;
  s.kind = TOOL_VEE;
  s.diameter = 0;
  s.taper = 45;
  MToolPtr vee = MakeMill(s);
  OwnedTraceList region, outer, inner;
  AppendPolyline({{0, 0, 0}, {40, 0, 0}, {40, 20, 0}, {0, 20, 0}, {0, 0, 0}}, &region.l);
  AppendPolyline({{2, 2, -2}, {38, 2, -2}, {38, 18, -2}, {2, 18, -2}, {2, 2, -2}}, &outer.l);
  AppendPolyline({{4, 4, -4}, {36, 4, -4}, {36, 16, -4}, {4, 16, -4}, {4, 4, -4}}, &inner.l);
  TraceNestNode_t* tree = nullptr;
  ASSERT_EQ(TraceNestFromList(outer.l, &tree), ERR_OK);
  ASSERT_EQ(TraceNestFromList(inner.l, &tree->children), ERR_OK);
  ASSERT_EQ(TraceUncutMatchNested(tree), ERR_OK);
  TraceNestNode_t* before = tree;
  const Trace_t* kept = tree->boundary;
  ASSERT_EQ(TraceUncutRebuildTree(nullptr, -4, vee.get(), region.l, nullptr, nullptr, &tree), ERR_OK);
  EXPECT_EQ(tree, before);
  EXPECT_EQ(tree->boundary, kept);
  TraceListNode_t* curves = nullptr;
  ASSERT_EQ(TraceUncutCollectCurves(nullptr, 0, vee.get(), region.l, nullptr, nullptr, outer.l, &curves), ERR_OK);
  EXPECT_EQ(curves, nullptr);
  TraceNestFree(&tree);
}

// A tool whose height at a radius has no rule: the depth step reports the
// code and hands nothing out.
TEST(TraceUncutBadInput, ToolWithoutAHeightRule) {
  MillSize s;
  s.diameter = 6;
  MToolPtr tool = MakeMill(s);
  tool->kind = TOOL_THREAD;
  OwnedTraceList region;
  AppendPolyline({{0, 0, 0}, {40, 0, 0}, {40, 20, 0}, {0, 20, 0}, {0, 0, 0}}, &region.l);
  Trace_t* piece = PolylineTrace({{1, 1, 0}, {5, 5, 0}});
  Trace_t* out = nullptr;
  EXPECT_NE(TraceUncutProjectPiece(nullptr, tool.get(), region.l, nullptr, nullptr, piece, nullptr, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(TraceUncutProjectPiece(nullptr, nullptr, region.l, nullptr, nullptr, piece, nullptr, &out), ERR_BAD_ARG);
  RingDestroy(&piece);
}

}  // namespace
