// The facing helpers kept for callers outside the drivers: nesting loops by
// containment, linking the roots and nearest children, start points, and
// keeping the traces that belong to a region.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "buffers/LevelRecord.h"
#include "regions/TRACEFacing.h"
#include "regions/TRACEPocketing.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/tracenest.h"

namespace {

TraceNestNode_t* Node(Trace_t* t) {
  TraceNestNode_t* n = nullptr;
  EXPECT_EQ(TracePocketingNodeCreate(t, &n), ERR_OK);
  return n;
}

std::vector<TraceNestNode_t*> Ring(TraceNestNode_t* r) {
  std::vector<TraceNestNode_t*> out;
  if (r == nullptr) return out;
  TraceNestNode_t* n = r;
  do {
    out.push_back(n);
    n = TraceNestNext(n);
  } while (n != r);
  return out;
}

struct OwnedNest {
  TraceNestNode_t* n = nullptr;
  ~OwnedNest() { TraceNestFreeAll(&n); }
};

TEST(TraceFacingNestInsert, ContainmentInAnyOrderAndIdenticalDropped) {
  OwnedNest nest;
  Trace_t* big = SquareTrace(0, 0, 10, 10);
  Trace_t* mid = SquareTrace(2, 2, 8, 8);
  Trace_t* small = SquareTrace(4, 4, 6, 6);
  Trace_t* apart = SquareTrace(20, 0, 30, 10);
  for (Trace_t* t : {small, big, apart, mid}) ASSERT_EQ(TraceFacingNestInsert(Node(t), &nest.n), ERR_OK);
  const auto tops = Ring(nest.n);
  ASSERT_EQ(tops.size(), 2u);
  TraceNestNode_t* b = tops[0]->boundary == big ? tops[0] : tops[1];
  ASSERT_EQ(b->boundary, big);
  ASSERT_EQ(Ring(b->children).size(), 1u);
  EXPECT_EQ(b->children->boundary, mid);
  ASSERT_EQ(Ring(b->children->children).size(), 1u);
  EXPECT_EQ(b->children->children->boundary, small);
  // A second copy of the middle square replaces the first (identical: dropped).
  ASSERT_EQ(TraceFacingNestInsert(Node(SquareTrace(2, 2, 8, 8)), &nest.n), ERR_OK);
  ASSERT_EQ(Ring(b->children).size(), 1u);
  EXPECT_NE(b->children->boundary, mid);
  EXPECT_EQ(TraceFacingNestInsert(nullptr, &nest.n), ERR_EMPTY);
}

TEST(TraceFacingNestBuild, FlatRingBecomesATree) {
  TraceNestNode_t* flat = nullptr;
  for (Trace_t* t : {SquareTrace(4, 4, 6, 6), SquareTrace(0, 0, 10, 10), SquareTrace(2, 2, 8, 8)})
    BsListAppendTyped(Node(t), &flat);
  // A child hung on a node is inserted on its own.
  TraceNestNode_t* hung = Node(SquareTrace(20, 0, 22, 2));
  BsListAppendTyped(hung, &flat->children);
  OwnedNest nest;
  ASSERT_EQ(TraceFacingNestBuild(&flat, &nest.n), ERR_OK);
  EXPECT_EQ(flat, nullptr);
  const auto tops = Ring(nest.n);
  ASSERT_EQ(tops.size(), 2u);
  // The three squares nest one in the other; the hung square stands alone.
  TraceNestNode_t* outer = tops[0]->children != nullptr ? tops[0] : tops[1];
  int depth = 0;
  for (TraceNestNode_t* n = outer; n != nullptr; n = n->children) {
    EXPECT_LE(Ring(n->children).size(), 1u);
    ++depth;
  }
  EXPECT_EQ(depth, 3);
  EXPECT_EQ((outer == tops[0] ? tops[1] : tops[0])->boundary, hung->boundary);
}

TEST(TraceFacingNestUnderPrevious, ChildOfTheLastTopWhenItHoldsIt) {
  TraceNestNode_t* nodes = nullptr;
  Trace_t* big = SquareTrace(0, 0, 10, 10);
  Trace_t* inside = SquareTrace(2, 2, 4, 4);
  Trace_t* apart = SquareTrace(20, 0, 30, 10);
  Trace_t* insideApart = SquareTrace(22, 2, 24, 4);
  Trace_t* insideBig = SquareTrace(5, 5, 6, 6);
  for (Trace_t* t : {big, inside, apart, insideApart, insideBig}) BsListAppendTyped(Node(t), &nodes);
  OwnedNest nest;
  ASSERT_EQ(TraceFacingNestUnderPrevious(&nodes, &nest.n), ERR_OK);
  const auto tops = Ring(nest.n);
  // The last square lies in the first, but the last top is the second.
  ASSERT_EQ(tops.size(), 3u);
  EXPECT_EQ(tops[0]->boundary, big);
  EXPECT_EQ(tops[1]->boundary, apart);
  EXPECT_EQ(tops[2]->boundary, insideBig);
  EXPECT_EQ(tops[0]->children->boundary, inside);
  EXPECT_EQ(tops[1]->children->boundary, insideApart);
}

std::vector<int32_t> GroupCodes(const TraceListListNode_t* g) {
  std::vector<int32_t> out;
  const TraceListNode_t* n = g->traces;
  do {
    out.push_back(n->segmentCode);
    n = TraceListNext(n);
  } while (n != g->traces);
  return out;
}

TEST(TraceFacingLinkNearestChildren, NearestChildFollowsOthersBecomeTops) {
  OwnedNest nest;
  TraceNestNode_t* top = Node(SquareTrace(0, 0, 10, 10));
  BsListAppendTyped(top, &nest.n);
  // The loop ends at (0, 0): the child at the lower left is nearest.
  TraceNestNode_t* near = Node(SquareTrace(1, 1, 3, 3));
  TraceNestNode_t* far = Node(SquareTrace(7, 7, 9, 9));
  BsListAppendTyped(near, &top->children);
  BsListAppendTyped(far, &top->children);
  ASSERT_EQ(TraceFacingLinkNearestChildren(1.0, nest.n), ERR_OK);
  ASSERT_NE(top->traceLists, nullptr);
  EXPECT_EQ(BsListCount(top->traceLists), 1);
  EXPECT_EQ(GroupCodes(top->traceLists), (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT}));
  // The far child is a top node with its own group, without a link (its
  // start is farther than sqrt(2) from the end it was left at).
  const auto tops = Ring(nest.n);
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_EQ(tops[1], far);
  ASSERT_NE(far->traceLists, nullptr);
  EXPECT_EQ(GroupCodes(far->traceLists), std::vector<int32_t>{PATH_SEG_CUT});
  // The near child now starts at its point nearest (0, 0).
  const PointRun s = TracePoints(near->boundary);
  EXPECT_NEAR(s.front().x, 1, 1e-9);
  EXPECT_NEAR(s.front().y, 1, 1e-9);
}

TEST(TraceFacingSetStartsAndLinkRoots, EveryTopGetsStartsAndItsGroups) {
  OwnedNest nest;
  TraceNestNode_t* a = Node(SquareTrace(0, 0, 10, 10));
  TraceNestNode_t* b = Node(SquareTrace(20, 0, 30, 10));
  BsListAppendTyped(a, &nest.n);
  BsListAppendTyped(b, &nest.n);
  BsListAppendTyped(Node(SquareTrace(1, 1, 9, 9)), &a->children);
  ASSERT_EQ(TraceFacingSetStarts(nest.n), ERR_OK);
  // Starts moved, loops still closed: first and last points agree.
  for (TraceNestNode_t* n : {a, b, a->children}) {
    const PointRun p = TracePoints(n->boundary);
    ASSERT_FALSE(p.empty());
    EXPECT_NEAR(p.front().x, p.back().x, 1e-9);
    EXPECT_NEAR(p.front().y, p.back().y, 1e-9);
  }
  ASSERT_EQ(TraceFacingLinkRoots(0, 1.0, nest.n), ERR_OK);
  for (TraceNestNode_t* top : {a, b}) {
    ASSERT_NE(top->traceLists, nullptr);
    int cuts = 0;
    const TraceListListNode_t* g = top->traceLists;
    do {
      const TraceListNode_t* n = g->traces;
      do {
        cuts += n->segmentCode == PATH_SEG_CUT ? 1 : 0;
        n = TraceListNext(n);
      } while (n != g->traces);
      g = static_cast<const TraceListListNode_t*>(g->next);
    } while (g != top->traceLists);
    // Every loop of the tree became a cutting pass of the root's groups.
    EXPECT_EQ(cuts, top == a ? 2 : 1);
  }
}

TEST(TraceFacingKeepInRegion, TouchingOrInsideKept) {
  OwnedTraceList traces;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &traces.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(PolylineTrace({{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}, {4, 4, 0}}), &traces.l),
            ERR_OK);
  TraceNestNode_t* region = nullptr;
  ASSERT_EQ(TraceNestFromList(traces.l, &region), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&region), ERR_OK);
  struct Case {
    const char* name;
    PointRun pts;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"inside", {{1, 1, 0}, {2, 2, 0}}, true},
      {"far outside", {{20, 20, 0}, {25, 20, 0}}, false},
      {"touching the boundary from outside", {{10, 5, 0}, {12, 5, 0}}, true},
      {"touching an island from inside it", {{4, 5, 0}, {5, 5, 0}}, true},
      {"inside an island, not touching", {{4.8, 5, 0}, {5.2, 5, 0}}, false},
  };
  OwnedTraceList list;
  for (const Case& c : cases) AppendPolyline(c.pts, &list.l);
  ASSERT_EQ(TraceFacingKeepInRegion(region, &list.l), ERR_OK);
  const auto got = ListPoints(list.l);
  size_t k = 0;
  for (const Case& c : cases) {
    if (!c.kept) continue;
    ASSERT_LT(k, got.size()) << c.name;
    ExpectPoints(got[k++], c.pts);
  }
  EXPECT_EQ(k, got.size());
  TraceNestFree(&region);
}

}  // namespace
