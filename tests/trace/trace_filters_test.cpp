/*
 * Checks the functions that thin out lists of traces and tidy single ones: filters by length and
 * area, removal of empty segments, repeated traces and stray points, and taking out the largest
 * trace. A table runs each filter on the same five traces and on an empty list, with limits set
 * equal to some of their measures to pin down which bounds are strict. The filters edit the list
 * in place through its address, so each case builds a new one, and the survivors are recognised by
 * the x of their first vertex.
 */
#include "trace/traceFilters.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "trace_test_util.h"

namespace {

// The list's traces named by the first vertex's x, which the tests choose
// unique.
std::vector<double> Xs(const TraceListNode_t* list) {
  std::vector<double> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(TraceFirstVertex(n->trace)->x);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// Open line of length 2 at x0 = 10; open line of length 3 at 20; closed
// square of side 1 (area 1, length 4) at 30; closed square of side 2 (area 4,
// length 8) at 40; closed thin rectangle of area 0.5 and length 11 at 50.
void Standard(TraceListNode_t** list) {
  EXPECT_EQ(TraceListAppend(MakeTrace({{10, 0, 0}, {12, 0, 0}}), list), ERR_OK);
  EXPECT_EQ(TraceListAppend(MakeTrace({{20, 0, 0}, {23, 0, 0}}), list), ERR_OK);
  EXPECT_EQ(TraceListAppend(MakeClosedPolygon({{30, 0, 0}, {31, 0, 0}, {31, 1, 0}, {30, 1, 0}}), list), ERR_OK);
  EXPECT_EQ(TraceListAppend(MakeClosedPolygon({{40, 0, 0}, {42, 0, 0}, {42, 2, 0}, {40, 2, 0}}), list), ERR_OK);
  // The area is 5 * 0.125 = 0.625 and the length 2 * (5 + 0.125) = 10.25. Both are exact in
  // binary, so a limit of 0.625 is met with true equality.
  EXPECT_EQ(TraceListAppend(MakeClosedPolygon({{50, 0, 0}, {55, 0, 0}, {55, 0.125, 0}, {50, 0.125, 0}}), list), ERR_OK);
}

TEST(TraceFilters, FiltersWithTheirBoundaryEqualities) {
  // Declared outside the table because a case captures it by reference and passes its address.
  const double four = 4.0;
  struct Case {
    const char* name;
    // Takes just the list; the lambdas bind the limits, so functions with different parameters fit
    // one table.
    std::function<ErrorKind(TraceListNode_t**)> run;
    std::vector<double> kept;
  };
  const std::vector<Case> cases = {
      // Open by length > 2, closed by area > 1: the equal ones go.
      {"DropSmall", [](TraceListNode_t** l) { return TraceListDropSmall(2.0, 1.0, l); }, {20, 40}},
      {"DropSmallKeepLong", [](TraceListNode_t** l) { return TraceListDropSmallKeepLong(2.0, 1.0, l); },
       {20, 30, 40, 50}},
      {"DropSmallKeepLong long", [](TraceListNode_t** l) { return TraceListDropSmallKeepLong(8.0, 1.0, l); },
       {40, 50}},
      {"DropSmall3D", [](TraceListNode_t** l) { return TraceListDropSmall3D(2.0, 1.0, l); }, {20, 40}},
      {"DropSmallClosed", [](TraceListNode_t** l) { return TraceListDropSmallClosed(100.0, 1.0, l); },
       {10, 20, 40}},
      {"FilterArea", [](TraceListNode_t** l) { return TraceListFilterArea(0.625, nullptr, l); }, {30, 40}},
      {"FilterArea max", [&](TraceListNode_t** l) { return TraceListFilterArea(0.0, &four, l); }, {30, 40, 50}},
      {"FilterArea below max", [](TraceListNode_t** l) {
         const double three = 3.0;
         return TraceListFilterArea(0.0, &three, l);
       },
       {30, 50}},
      {"FilterAreaRange", [](TraceListNode_t** l) { return TraceListFilterAreaRange(0.625, 4.0, l); }, {10, 20, 30, 40}},
      {"FilterAreaRange no max", [](TraceListNode_t** l) { return TraceListFilterAreaRange(1.0, 0.0, l); },
       {10, 20, 40}},
      {"FilterLength", [](TraceListNode_t** l) { return TraceListFilterLength(2.0, 8.0, l); }, {20, 30, 40}},
      {"FilterLength no max", [](TraceListNode_t** l) { return TraceListFilterLength(4.0, 0.0, l); }, {40, 50}},
      {"DropShort", [](TraceListNode_t** l) { return TraceListDropShort(3.0, l); }, {30, 40, 50}},
      {"DropShorterThan", [](TraceListNode_t** l) { return TraceListDropShorterThan(l, 3.0); }, {20, 30, 40, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceListHandle list;
    Standard(list.addr());
    EXPECT_EQ(c.run(list.addr()), ERR_OK);
    EXPECT_EQ(Xs(list.l), c.kept);
    // An empty list stays empty.
    TraceListHandle empty;
    EXPECT_EQ(c.run(empty.addr()), ERR_OK);
    EXPECT_EQ(empty.l, nullptr);
  }
}

TEST(TraceFilters, DropDegenerate) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{2, 0, 0}, {2, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{3, 0, 0}, {4, 0, 0}}), list.addr()), ERR_OK);
  // A single vertex and two coincident ones both have no length and go.
  ASSERT_EQ(TraceListDropDegenerate(list.addr()), ERR_OK);
  EXPECT_EQ(Xs(list.l), (std::vector<double>{3}));
}

TEST(TraceFilters, TakeLargest) {
  {
    TraceListHandle list;
    Standard(list.addr());
    Trace_t* raw = nullptr;
    // Area decides, not length: the square at 40 wins with 4, although the rectangle at 50 is
    // longer. The other traces are gone from the list afterwards.
    ASSERT_EQ(TraceListTakeLargest(list.addr(), &raw), ERR_OK);
    TraceHandle t(raw);
    EXPECT_EQ(list.l, nullptr);
    EXPECT_EQ(TraceFirstVertex(t.get())->x, 40.0);
  }
  {
    TraceListHandle list;
    ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}}), list.addr()), ERR_OK);
    Trace_t* raw = nullptr;
    // Without a closed trace there is no area to compare. The list is emptied even though the call
    // fails.
    EXPECT_EQ(TraceListTakeLargest(list.addr(), &raw), ERR_FAILED);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(list.l, nullptr);
  }
  {
    TraceListHandle list;
    Standard(list.addr());
    Trace_t* raw = nullptr;
    ASSERT_EQ(TraceListTakeLargestBox(list.addr(), &raw), ERR_OK);
    TraceHandle t(raw);
    EXPECT_EQ(TraceFirstVertex(t.get())->x, 40.0);
  }
  {
    TraceListHandle list;
    // Both lines run along z, so their boxes have no extent in x and y and none can be the
    // largest.
    ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {0, 0, 5}}), list.addr()), ERR_OK);
    ASSERT_EQ(TraceListAppend(MakeTrace({{1, 0, 0}, {1, 0, 5}}), list.addr()), ERR_OK);
    Trace_t* raw = nullptr;
    EXPECT_EQ(TraceListTakeLargestBox(list.addr(), &raw), ERR_FAILED);
    EXPECT_EQ(list.l, nullptr);
  }
}

TEST(TraceFilters, RemoveZeroSegments) {
  {
    // The repeated start of a closed square goes; the square stays closed.
    Trace_t* t = MakeTrace({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
    ASSERT_EQ(TraceRemoveZeroSegments(&t), ERR_OK);
    // Wrapped after the call, which takes the address of the pointer and may change it.
    TraceHandle h(t);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(RingCount(t), 5);
    EXPECT_TRUE(TraceIsClosed(t));
  }
  {
    // A run of coincident vertices collapses onto its first; a point arc goes.
    Trace_t* t = MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0, TRACE_VF_ARC}, {2, 0, 0}, {3, 0, 0}});
    ASSERT_EQ(TraceRemoveZeroSegments(&t), ERR_OK);
    TraceHandle h(t);
    const auto vs = Vertices(t);
    ASSERT_EQ(vs.size(), 3u);
    EXPECT_EQ(vs[1].x, 2.0);
    EXPECT_EQ(vs[2].x, 3.0);
  }
  {
    Trace_t* t = MakeTrace({{1, 1, 1}, {1, 1, 1}});
    ASSERT_EQ(TraceRemoveZeroSegments(&t), ERR_OK);
    // Nothing is left of a trace without length: the pointer becomes null and the call still
    // succeeds.
    EXPECT_EQ(t, nullptr);
  }
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 1, 1}, {1, 1, 1}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{2, 0, 0}, {2, 0, 0}, {3, 0, 0}}), list.addr()), ERR_OK);
  // Does the same for a list, where a trace that vanishes is taken out as well.
  ASSERT_EQ(TraceListClean(list.addr()), ERR_OK);
  ASSERT_EQ(Xs(list.l), (std::vector<double>{2}));
  EXPECT_EQ(RingCount(list.l->trace), 2);
}

TEST(TraceFilters, RemoveNextVertexAndClosingVertex) {
  TraceHandle t(MakeClosedPolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  ASSERT_EQ(TraceDropClosingVertex(t.get()), ERR_OK);
  EXPECT_EQ(RingCount(t.get()), 3);
  // The last vertex no longer repeats the first, so a second call changes nothing.
  ASSERT_EQ(TraceDropClosingVertex(t.get()), ERR_OK);
  EXPECT_EQ(RingCount(t.get()), 3);
  // Removes the vertex after the given node, here (1, 0), which leaves (0, 0) and (1, 1).
  ASSERT_EQ(TraceRemoveNextVertex(t.get()->nodes, t.addr()), ERR_OK);
  EXPECT_EQ(TraceLastVertex(t.get())->x, 1.0);
  EXPECT_EQ(TraceLastVertex(t.get())->y, 1.0);
  EXPECT_EQ(RingCount(t.get()), 2);
  // The last node has nothing after it; this gives the same result as a null node.
  EXPECT_EQ(TraceRemoveNextVertex(RingLastNode(t.get()), t.addr()), ERR_EMPTY);
  EXPECT_EQ(TraceRemoveNextVertex(nullptr, t.addr()), ERR_EMPTY);
  EXPECT_EQ(TraceDropClosingVertex(nullptr), ERR_BAD_ARG);
}

TEST(TraceFilters, RemoveDuplicatesDropsEveryRepeatedTrace) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{5, 0, 0}, {6, 0, 0}}), list.addr()), ERR_OK);
  // The first trace run backwards, with one end 1e-9 off. Direction and a shift within the
  // tolerance of 1e-6 do not make it different, and both copies go, not just the later one.
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 1, 0}, {1, 0, 0}, {1e-9, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListRemoveDuplicates(list.addr(), 1e-6), ERR_OK);
  EXPECT_EQ(Xs(list.l), (std::vector<double>{5}));
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(TraceListRemoveDuplicates(&none, 1e-6), ERR_BAD_ARG);
}

TEST(TraceFilters, DropPointsOnTraces) {
  TraceListHandle list;
  // This point lies 5e-7 beside the line added next, near enough to count as on it; the point at
  // (9, 9) is near nothing and stays.
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 5e-7, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {4, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{9, 9, 0}}), list.addr()), ERR_OK);
  // Two coincident stray points: the first goes, the second stays.
  ASSERT_EQ(TraceListAppend(MakeTrace({{7, 7, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{7, 7, 0}}), list.addr()), ERR_OK);
  TraceListDropPointsOnTraces(list.addr());
  EXPECT_EQ(Xs(list.l), (std::vector<double>{0, 9, 7}));
}

TEST(TraceFilters, AllClosedXY) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeClosedPolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), list.addr()), ERR_OK);
  EXPECT_EQ(TraceListAllClosedXY(list.l), ERR_OK);
  // One open trace is enough to fail the whole list.
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}}), list.addr()), ERR_OK);
  EXPECT_EQ(TraceListAllClosedXY(list.l), ERR_FAILED);
  // An empty list has a result of its own, neither success nor failure.
  EXPECT_EQ(TraceListAllClosedXY(nullptr), ERR_EMPTY);
}

}  // namespace
