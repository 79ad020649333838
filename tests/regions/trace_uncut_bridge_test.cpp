// V-carve bridges: Voronoi edge traces cut where depth offsets cross them.
#include "regions/TRACEUncutBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/trace_list_fixtures.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"

namespace {

Trace_t* Rect(double x0, double y0, double x1, double y1, double z) {
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}

// The piece's XY path (its ends take the z of the crossings).
void ExpectXY(const PointRun& got, const PointRun& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << "point " << i;
  }
}

std::vector<TraceUncutBridge*> Bridges(const Trace_t* t) {
  std::vector<TraceUncutBridge*> out;
  if (t->items == nullptr) return out;
  const RingItem_t* it = t->items;
  do {
    if (it->kind == kUncutBridgeItem) out.push_back(static_cast<TraceUncutBridge*>(it->object));
    it = static_cast<const RingItem_t*>(it->next);
  } while (it != t->items);
  return out;
}

// Offsets (owned, bridges freed first) cut an edge list.
struct Carve {
  OwnedTraceList offsets;
  OwnedTraceList edges;
  Array_t* loose = nullptr;
  Array_t* crossings = nullptr;
  Carve() {
    EXPECT_EQ(TraceUncutBridgeArrayCreate(&loose), ERR_OK);
    EXPECT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK);
  }
  ~Carve() {
    for (const TraceListNode_t* n = offsets.l; n != nullptr;) {
      TraceUncutFreeBridges(n->trace);
      n = TraceListNext(n);
      if (n == offsets.l) break;
    }
    TraceUncutBridgeArrayFree(&loose);
    ArrayFree(crossings);
  }
  void Run() {
    ASSERT_EQ(TraceUncutIntersectRings(offsets.l, edges.l, crossings), ERR_OK);
    ASSERT_EQ(TraceUncutSplitRing(crossings, &edges.l, loose), ERR_OK);
    EXPECT_EQ(edges.l, nullptr);
  }
};

TEST(TraceUncutSplitAtCrossings, LooseEdgesWhenNoOffsetCrosses) {
  Carve c;
  ASSERT_EQ(TraceListAppend(Rect(-2, 3, 2, 20, -1), &c.offsets.l), ERR_OK);
  AppendPolyline({{10, 0, 0}, {10, 10, 0}}, &c.edges.l);
  AppendPolyline({{20, 0, 0}, {20, 5e-7, 0}}, &c.edges.l);
  c.Run();
  ASSERT_EQ(ArrayCount(c.loose), 1);
  const auto* b = static_cast<const TraceUncutBridge*>(ArrayAt(c.loose, 0));
  EXPECT_EQ(b->kind, UNCUT_BRIDGE_LOOSE);
  ExpectPoints(TracePoints(b->piece), {{10, 0, 0}, {10, 10, 0}});
  EXPECT_TRUE(Bridges(c.offsets.l->trace).empty());
}

// An edge up the middle crossed by a shallower offset at y 3 and a deeper
// one at y 6: a tip from the shallow offset to the edge's start, a span
// from the deep offset up to the shallow one (attached to the deep one),
// and a tip from the deep one to the edge's end.
TEST(TraceUncutSplitAtCrossings, TipsAndASpanRunningUpFromTheLowerOffset) {
  Carve c;
  Trace_t* shallow = Rect(-2, 3, 2, 20, -1);
  Trace_t* deep = Rect(-1, 6, 1, 20, -2);
  ASSERT_EQ(TraceListAppend(shallow, &c.offsets.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(deep, &c.offsets.l), ERR_OK);
  AppendPolyline({{0, 0, 0}, {0, 10, 0}}, &c.edges.l);
  c.Run();
  EXPECT_EQ(ArrayCount(c.loose), 0);
  const std::vector<TraceUncutBridge*> onShallow = Bridges(shallow);
  const std::vector<TraceUncutBridge*> onDeep = Bridges(deep);
  ASSERT_EQ(onShallow.size(), 1u);
  EXPECT_EQ(onShallow[0]->kind, UNCUT_BRIDGE_TIP);
  ExpectXY(TracePoints(onShallow[0]->piece), {{0, 3, 0}, {0, 0, 0}});
  EXPECT_EQ(onShallow[0]->lowerTrace, shallow);
  EXPECT_DOUBLE_EQ(onShallow[0]->lowerZ, -1);
  ASSERT_EQ(onDeep.size(), 2u);
  const TraceUncutBridge* span = onDeep[0]->kind == UNCUT_BRIDGE_SPAN ? onDeep[0] : onDeep[1];
  const TraceUncutBridge* tip = onDeep[0]->kind == UNCUT_BRIDGE_SPAN ? onDeep[1] : onDeep[0];
  EXPECT_EQ(span->kind, UNCUT_BRIDGE_SPAN);
  EXPECT_EQ(tip->kind, UNCUT_BRIDGE_TIP);
  ExpectXY(TracePoints(span->piece), {{0, 6, 0}, {0, 3, 0}});
  EXPECT_EQ(span->lowerTrace, deep);
  EXPECT_EQ(span->upperTrace, shallow);
  EXPECT_DOUBLE_EQ(span->lowerZ, -2);
  EXPECT_DOUBLE_EQ(span->upperZ, -1);
  EXPECT_NEAR(span->lowerPoint.y, 6, 1e-12);
  EXPECT_NEAR(span->upperPoint.y, 3, 1e-12);
  EXPECT_DOUBLE_EQ(span->lowerPoint.z, -2);
  ExpectXY(TracePoints(tip->piece), {{0, 6, 0}, {0, 10, 0}});
  int32_t found = -1;
  ASSERT_EQ(TraceUncutHasBridgeAt(span->lowerVertex, deep, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  ASSERT_EQ(TraceUncutHasBridgeAt(deep->nodes, shallow, &found), ERR_OK);
  EXPECT_EQ(found, 0);
}

TEST(TraceUncutSplitAtCrossings, OffsetsOfOneHeightGiveALevelBridge) {
  Carve c;
  Trace_t* a = Rect(-2, 3, 2, 20, -1);
  Trace_t* b = Rect(-1, 6, 1, 20, -1 + 5e-7);
  ASSERT_EQ(TraceListAppend(a, &c.offsets.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(b, &c.offsets.l), ERR_OK);
  AppendPolyline({{0, 0, 0}, {0, 10, 0}}, &c.edges.l);
  c.Run();
  const std::vector<TraceUncutBridge*> onA = Bridges(a);
  ASSERT_EQ(onA.size(), 2u);
  const TraceUncutBridge* level = onA[0]->kind == UNCUT_BRIDGE_LEVEL ? onA[0] : onA[1];
  EXPECT_EQ(level->kind, UNCUT_BRIDGE_LEVEL);
  ExpectXY(TracePoints(level->piece), {{0, 3, 0}, {0, 6, 0}});
  EXPECT_EQ(level->upperTrace, b);
}

// A crossing at the edge's very start: no tip on that side.
TEST(TraceUncutSplitAtCrossings, ACrossingAtTheStartGivesNoTipThere) {
  Carve c;
  Trace_t* a = Rect(-2, 0, 2, 20, -1);
  ASSERT_EQ(TraceListAppend(a, &c.offsets.l), ERR_OK);
  AppendPolyline({{0, 0, 0}, {0, 10, 0}}, &c.edges.l);
  c.Run();
  const std::vector<TraceUncutBridge*> on = Bridges(a);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0]->kind, UNCUT_BRIDGE_TIP);
  ExpectXY(TracePoints(on[0]->piece), {{0, 0, 0}, {0, 10, 0}});
}

// A half circle cut twice by one offset: the level bridge between the
// crossings and both tips keep arcs, with new arc points in their middles.
TEST(TraceUncutSplitAtCrossings, ArcsAreCutWithNewArcPoints) {
  Carve c;
  Trace_t* a = Rect(-10, 4, 10, 20, -1);
  ASSERT_EQ(TraceListAppend(a, &c.offsets.l), ERR_OK);
  std::vector<TraceVertex_t> vs(3);
  vs[0].x = -5;
  vs[1].y = 5;
  vs[1].flags = TRACE_VF_ARC;
  vs[2].x = 5;
  Trace_t* arc = nullptr;
  ASSERT_EQ(TraceCreate(&arc), ERR_OK);
  for (const TraceVertex_t& v : vs) ASSERT_EQ(TraceAddVertex(arc, &v), ERR_OK);
  ASSERT_EQ(TraceListAppend(arc, &c.edges.l), ERR_OK);
  c.Run();
  const std::vector<TraceUncutBridge*> on = Bridges(a);
  ASSERT_EQ(on.size(), 3u);
  int levels = 0, tips = 0;
  for (const TraceUncutBridge* b : on) {
    const PointRun pts = TracePoints(b->piece);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_NE(TraceNodeVertex(RingNodeNext(b->piece->nodes))->flags & TRACE_VF_ARC, 0);
    // Every point of a piece lies on the circle.
    for (const Vec3_t& p : pts) EXPECT_NEAR(std::hypot(p.x, p.y), 5, 1e-9);
    if (b->kind == UNCUT_BRIDGE_LEVEL) {
      ++levels;
      EXPECT_NEAR(pts[1].x, 0, 1e-9);
      EXPECT_NEAR(pts[1].y, 5, 1e-9);
    } else {
      ++tips;
      EXPECT_NEAR(pts[0].y, 4, 1e-9);
      EXPECT_NEAR(pts[2].y, 0, 1e-9);
    }
  }
  EXPECT_EQ(levels, 1);
  EXPECT_EQ(tips, 2);
}

TEST(TraceUncutMaxZ, HighestVertexOrEmpty) {
  Trace_t* t = PolylineTrace({{0, 0, -3}, {1, 0, 2}, {2, 0, -1}});
  double z = 0;
  ASSERT_EQ(TraceUncutMaxZ(t, &z), ERR_OK);
  EXPECT_DOUBLE_EQ(z, 2);
  EXPECT_EQ(TraceUncutMaxZ(nullptr, &z), ERR_EMPTY);
  RingDestroy(&t);
}

}  // namespace
