// Ramped entries of offset roughing: zig-zag, helical and contour ramps, and
// the ramp pass over a region's groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "regions/TAHOffset.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kDeg30 = 3.141592653589793 / 6;

struct OwnedTrace {
  Trace_t* t = nullptr;
  OwnedTrace() = default;
  explicit OwnedTrace(Trace_t* trace) : t(trace) {}
  OwnedTrace(const OwnedTrace&) = delete;
  OwnedTrace& operator=(const OwnedTrace&) = delete;
  ~OwnedTrace() { RingDestroy(&t); }
};

// A square region 0..20 (optionally with an island) owning its traces.
struct Region {
  OwnedTraceList traces;
  TraceNestNode_t* node = nullptr;
  explicit Region(int island = 0) {
    EXPECT_EQ(TraceListAppend(SquareTrace(0, 0, 20, 20), &traces.l), ERR_OK);
    if (island != 0) {
      EXPECT_EQ(TraceListAppend(SquareTrace(12, 2, 18, 8), &traces.l), ERR_OK);
    }
    EXPECT_EQ(TraceNestFromList(traces.l, &node), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&node), ERR_OK);
  }
  ~Region() {
    if (node != nullptr) TraceListListFree(&node->traceLists);
    TraceNestFree(&node);
  }
  // A new group holding the passes (codes given), appended to the region.
  TraceListListNode_t* AddGroup(const std::vector<Trace_t*>& passes, const std::vector<int32_t>& codes) {
    TraceListNode_t* list = nullptr;
    for (size_t i = 0; i < passes.size(); ++i) {
      EXPECT_EQ(TraceListAppend(passes[i], &list), ERR_OK);
      TraceListPrev(list)->segmentCode = codes[i];
    }
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    group->traces = list;
    group->next = group->prev = group;
    EXPECT_EQ(BsListAppend(group, reinterpret_cast<BsListNode_t**>(&node->traceLists)), ERR_OK);
    return group;
  }
};

std::vector<int32_t> Codes(const TraceListNode_t* list) {
  std::vector<int32_t> out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(n->segmentCode);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

TEST(TahOffsetLinearRamp, LegsRiseEachAndEndAtTheStart) {
  Region r;
  OwnedTrace contour(SquareTrace(5, 5, 15, 15));
  OwnedTrace ramp;
  // Height 2.5 and a rise of 1 per leg: three legs.
  ASSERT_EQ(TahOffsetLinearRamp(r.node, 100, contour.t, 2.5, 2.0, kDeg30, &ramp.t), ERR_OK);
  ASSERT_NE(ramp.t, nullptr);
  ExpectPoints(TracePoints(ramp.t), {{7, 5, 3}, {5, 5, 2}, {7, 5, 1}, {5, 5, 0}}, 1e-12);
  // Cut at the top: a single partial leg when the top is below S.z + e.
  OwnedTrace low;
  ASSERT_EQ(TahOffsetLinearRamp(r.node, 0.5, contour.t, 3.0, 2.0, kDeg30, &low.t), ERR_OK);
  ExpectPoints(TracePoints(low.t), {{6, 5, 0.5}, {5, 5, 0}}, 1e-12);
  OwnedTrace mid;
  ASSERT_EQ(TahOffsetLinearRamp(r.node, 1.5, contour.t, 3.0, 2.0, kDeg30, &mid.t), ERR_OK);
  ExpectPoints(TracePoints(mid.t), {{6, 5, 1.5}, {7, 5, 1}, {5, 5, 0}}, 1e-12);
}

TEST(TahOffsetLinearRamp, NoneOrReversed) {
  Region r;
  OwnedTrace contour(SquareTrace(5, 5, 15, 15));
  OwnedTrace ramp;
  // Height below one leg's rise, angles out of range.
  for (double angle : {kDeg30, 0.0, 1.5707963267948866, -0.3}) {
    const double height = angle == kDeg30 ? 0.9 : 3.0;
    ASSERT_EQ(TahOffsetLinearRamp(r.node, 100, contour.t, height, 2.0, angle, &ramp.t), ERR_OK);
    EXPECT_EQ(ramp.t, nullptr) << angle;
  }
  EXPECT_EQ(TahOffsetLinearRamp(r.node, 100, nullptr, 3.0, 2.0, kDeg30, &ramp.t), ERR_BAD_ARG);
  // A start by the right wall heading at it: the legs go back instead.
  OwnedTrace atWall(PolylineTrace({{19, 10, 0}, {19.5, 10, 0}, {19.5, 12, 0}}));
  ASSERT_EQ(TahOffsetLinearRamp(r.node, 100, atWall.t, 1.5, 2.0, kDeg30, &ramp.t), ERR_OK);
  ASSERT_NE(ramp.t, nullptr);
  ExpectPoints(TracePoints(ramp.t), {{19, 10, 2}, {17, 10, 1}, {19, 10, 0}}, 1e-12);
  RingDestroy(&ramp.t);
  // In a corridor narrower than a leg neither way fits.
  OwnedTrace across(PolylineTrace({{10, 10, 0}, {10, 11, 0}}));
  ASSERT_EQ(TahOffsetLinearRamp(r.node, 100, across.t, 1.0, 30.0, kDeg30, &ramp.t), ERR_OK);
  EXPECT_EQ(ramp.t, nullptr);
}

TEST(TahOffsetHelixRamp, CircleInsideTheRegionEndsAtTheStart) {
  Region r;
  OwnedTrace contour(SquareTrace(10, 10, 15, 15));
  OwnedTrace ramp;
  ASSERT_EQ(TahOffsetHelixRamp(kTol, 0, r.node, 100, contour.t, 2.0, 0.1, 2.0, &ramp.t), ERR_OK);
  ASSERT_NE(ramp.t, nullptr);
  const PointRun p = TracePoints(ramp.t);
  EXPECT_NEAR(p.back().x, 10, 1e-9);
  EXPECT_NEAR(p.back().y, 10, 1e-9);
  EXPECT_NEAR(p.back().z, 0, 1e-9);
  EXPECT_NEAR(p.front().z, 2.0, 1e-6);
  for (const Vec3_t& v : p) {
    EXPECT_GT(v.x, 0);
    EXPECT_LT(v.x, 20);
    EXPECT_LE(std::hypot(v.x - 10, v.y - 10), 2 + kTol);
  }
  // Descending all the way.
  for (size_t i = 0; i + 1 < p.size(); ++i) EXPECT_GE(p[i].z, p[i + 1].z - 1e-12);
}

TEST(TahOffsetHelixRamp, NoRoomOrBadNumbers) {
  Region r(1);
  OwnedTrace nearWall(SquareTrace(10, 19, 11, 19.5));
  OwnedTrace ramp;
  ASSERT_EQ(TahOffsetHelixRamp(kTol, 0, r.node, 100, nearWall.t, 2.0, 0.1, 2.0, &ramp.t), ERR_OK);
  EXPECT_EQ(ramp.t, nullptr);
  // By the island: the circle crosses it.
  OwnedTrace byIsland(SquareTrace(11, 5, 11.5, 6));
  ASSERT_EQ(TahOffsetHelixRamp(kTol, 1, r.node, 100, byIsland.t, 2.0, 0.1, 2.0, &ramp.t), ERR_OK);
  EXPECT_EQ(ramp.t, nullptr);
  OwnedTrace contour(SquareTrace(10, 10, 15, 15));
  for (double bad : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)}) {
    EXPECT_EQ(TahOffsetHelixRamp(bad, 0, r.node, 100, contour.t, 2.0, 0.1, 2.0, &ramp.t), ERR_BAD_ARG);
    EXPECT_EQ(TahOffsetHelixRamp(kTol, 0, r.node, 100, contour.t, 2.0, 0.1, bad, &ramp.t), ERR_BAD_ARG);
    EXPECT_EQ(ramp.t, nullptr);
  }
  ASSERT_EQ(TahOffsetHelixRamp(kTol, 0, r.node, 100, contour.t, 2.0, 0.0, 2.0, &ramp.t), ERR_OK);
  EXPECT_EQ(ramp.t, nullptr);
}

TEST(TahOffsetContourRamp, AlongTheContourOrItsOffset) {
  Region r;
  OwnedTrace contour(SquareTrace(5, 5, 15, 15));
  OwnedTrace ramp;
  ASSERT_EQ(TahOffsetContourRamp(kTol, 0, r.node, 100, 1.0, contour.t, 4.0, kDeg30, &ramp.t), ERR_OK);
  ASSERT_NE(ramp.t, nullptr);
  double l = 0;
  ASSERT_EQ(TraceLength(ramp.t, &l), ERR_OK);
  EXPECT_NEAR(l, 4.0, 1e-9);
  EXPECT_NEAR(TracePoints(ramp.t).back().x, 5, 1e-12);
  RingDestroy(&ramp.t);
  // A ramp longer than the contour tries the outward offset by the ramp
  // offset: it lies 1 outside the contour and ends by a link at the start.
  ASSERT_EQ(TahOffsetContourRamp(kTol, 1, r.node, 100, 1.0, contour.t, 60.0, 0.1, &ramp.t), ERR_OK);
  ASSERT_NE(ramp.t, nullptr);
  const PointRun p = TracePoints(ramp.t);
  EXPECT_NEAR(p.back().x, 5, 1e-12);
  EXPECT_NEAR(p.back().y, 5, 1e-12);
  Box_t box{};
  TraceBox(ramp.t, &box);
  EXPECT_NEAR(box.min[0], 4, kTol);
  RingDestroy(&ramp.t);
  for (double angle : {0.0, 1.5707963267948866}) {
    ASSERT_EQ(TahOffsetContourRamp(kTol, 0, r.node, 100, 1.0, contour.t, 4.0, angle, &ramp.t), ERR_OK);
    EXPECT_EQ(ramp.t, nullptr);
  }
  EXPECT_EQ(TahOffsetContourRamp(kTol, 0, r.node, 100, 1.0, nullptr, 4.0, kDeg30, &ramp.t), ERR_BAD_ARG);
}

TEST(TahOffsetRampEntries, GroupsGetRampsUnlessTheyContinue) {
  Region r;
  r.AddGroup({SquareTrace(5, 5, 15, 15)}, {PATH_SEG_CUT});
  // Starts where the first group ended: no ramp.
  r.AddGroup({SquareTrace(5, 5, 8, 8)}, {PATH_SEG_CUT});
  // A group starting with a link is skipped.
  r.AddGroup({PolylineTrace({{2, 2, 0}, {3, 3, 0}}), SquareTrace(3, 3, 4, 4)}, {PATH_SEG_TRANSITION, PATH_SEG_CUT});
  ASSERT_EQ(TahOffsetRampEntries(kTol, 0, 100, 1.0, 0, 2.0, kDeg30, 2.0, 1.0, r.node), ERR_OK);
  const TraceListListNode_t* g = r.node->traceLists;
  EXPECT_EQ(Codes(g->traces), (std::vector<int32_t>{PATH_SEG_RAMP_CONTOUR, PATH_SEG_CUT}));
  double l = 0;
  ASSERT_EQ(TraceLength(g->traces->trace, &l), ERR_OK);
  EXPECT_NEAR(l, 4.0, 1e-9);
  g = static_cast<const TraceListListNode_t*>(g->next);
  EXPECT_EQ(Codes(g->traces), (std::vector<int32_t>{PATH_SEG_CUT}));
  g = static_cast<const TraceListListNode_t*>(g->next);
  EXPECT_EQ(Codes(g->traces), (std::vector<int32_t>{PATH_SEG_TRANSITION, PATH_SEG_CUT}));
}

TEST(TahOffsetRampEntries, EntryTypesAndFlatAngles) {
  {
    Region r;
    r.AddGroup({SquareTrace(5, 5, 15, 15)}, {PATH_SEG_CUT});
    ASSERT_EQ(TahOffsetRampEntries(kTol, 0, 100, 1.0, TAH_ENTRY_LINEAR, 2.0, kDeg30, 2.0, 1.0, r.node), ERR_OK);
    EXPECT_EQ(Codes(r.node->traceLists->traces), (std::vector<int32_t>{PATH_SEG_RAMP_LINEAR, PATH_SEG_CUT}));
  }
  {
    Region r;
    r.AddGroup({SquareTrace(8, 8, 15, 15)}, {PATH_SEG_CUT});
    ASSERT_EQ(TahOffsetRampEntries(kTol, 0, 100, 1.0, TAH_ENTRY_HELIX, 2.0, 0.2, 2.0, 2.0, r.node), ERR_OK);
    EXPECT_EQ(Codes(r.node->traceLists->traces), (std::vector<int32_t>{PATH_SEG_RAMP_HELIX, PATH_SEG_CUT}));
  }
  {
    // The helix does not fit by the wall: the contour ramp stands in.
    Region r;
    r.AddGroup({SquareTrace(1, 1, 15, 15)}, {PATH_SEG_CUT});
    ASSERT_EQ(TahOffsetRampEntries(kTol, 0, 100, 1.0, TAH_ENTRY_HELIX, 2.0, 0.2, 2.0, 2.0, r.node), ERR_OK);
    EXPECT_EQ(Codes(r.node->traceLists->traces), (std::vector<int32_t>{PATH_SEG_RAMP_CONTOUR, PATH_SEG_CUT}));
  }
  {
    Region r;
    r.AddGroup({SquareTrace(5, 5, 15, 15)}, {PATH_SEG_CUT});
    ASSERT_EQ(TahOffsetRampEntries(kTol, 0, 100, 1.0, TAH_ENTRY_LINEAR, 2.0, 0.0009, 2.0, 1.0, r.node), ERR_OK);
    EXPECT_EQ(Codes(r.node->traceLists->traces), (std::vector<int32_t>{PATH_SEG_CUT}));
    EXPECT_EQ(TahOffsetRampEntries(kTol, 0, 100, 1.0, 0, 2.0, kDeg30, 2.0, 1.0, nullptr), ERR_OK);
  }
}

TEST(TahOffsetRampEntries, RampedCutRampsAlongItsAttachedTrace) {
  Region r;
  Trace_t* pass = SquareTrace(5, 5, 15, 15);
  Trace_t* along = SquareTrace(5, 5, 6, 6);
  ASSERT_EQ(TraceAttachItem(pass, 1, along), ERR_OK);
  // The attachment is freed with free() by the ring, so it is detached and
  // destroyed by the ramp pass itself.
  r.AddGroup({pass}, {PATH_SEG_CUT_RAMPED});
  ASSERT_EQ(TahOffsetRampEntries(kTol, 0, 100, 1.0, 0, 2.0, 0.2, 1.0, 1.0, r.node), ERR_OK);
  const TraceListNode_t* list = r.node->traceLists->traces;
  EXPECT_EQ(Codes(list), (std::vector<int32_t>{PATH_SEG_RAMP_CONTOUR, PATH_SEG_CUT_RAMPED}));
  EXPECT_EQ(TraceListNext(list)->trace->items, nullptr);
  // The ramp runs round the small square (4 long) more than once.
  Box_t box{};
  TraceBox(list->trace, &box);
  EXPECT_NEAR(box.max[0], 6, 1e-9);
  EXPECT_NEAR(box.max[1], 6, 1e-9);
}

}  // namespace

namespace {

TEST(TahOffsetRampEntriesAtStarts, OpenSidesAndContinuingStartsGetNone) {
  // The region's bottom side (from (0, 0) to (20, 0)) is open: flags word 2
  // at both its vertices.
  Region r;
  RingNode_t* n = r.node->boundary->nodes;
  TraceNodeVertex(n)->flags = TRACE_VF_KIND2;
  TraceNodeVertex(RingNodeNext(n))->flags = TRACE_VF_KIND2;
  TraceNodeVertex(RingLastNode(r.node->boundary))->flags = TRACE_VF_KIND2;
  // Starts on the open side: none. Starts inside: a ramp. A group starting
  // where the first pass of that group ends: none.
  r.AddGroup({PolylineTrace({{5, 0, 0}, {5, 10, 0}})}, {PATH_SEG_CUT});
  r.AddGroup({PolylineTrace({{6, 6, 0}, {14, 6, 0}, {14, 14, 0}, {6, 14, 0}, {6, 6, 0}}),
              PolylineTrace({{6, 6, 0}, {8, 8, 0}})},
             {PATH_SEG_CUT, PATH_SEG_TRANSITION});
  r.AddGroup({PolylineTrace({{6, 6, 0}, {12, 12, 0}})}, {PATH_SEG_CUT});
  ASSERT_EQ(TahOffsetRampEntriesAtStarts(kTol, 0, 100, 1.0, 0, 2.0, kDeg30, 2.0, 1.0, r.node), ERR_OK);
  const TraceListListNode_t* g = r.node->traceLists;
  EXPECT_EQ(Codes(g->traces), (std::vector<int32_t>{PATH_SEG_CUT}));
  g = static_cast<const TraceListListNode_t*>(g->next);
  EXPECT_EQ(Codes(g->traces),
            (std::vector<int32_t>{PATH_SEG_RAMP_CONTOUR, PATH_SEG_CUT, PATH_SEG_TRANSITION}));
  g = static_cast<const TraceListListNode_t*>(g->next);
  EXPECT_EQ(Codes(g->traces), (std::vector<int32_t>{PATH_SEG_CUT}));
}

}  // namespace
