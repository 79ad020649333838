/*
 * Checks how a trace's crossings with itself are found and how the trace is split there. Crossings
 * go into an array the caller creates, while pieces come back as a list. A figure eight gives the
 * positive case, and traces that never cross give an empty array and a null list.
 */
#include "trace/traceSelfCross.h"

#include <gtest/gtest.h>

#include <vector>

#include "trace/traceCrossings.h"
#include "trace_test_util.h"

namespace {

// Owns the array that the search fills and frees it at the end of the scope.
struct Crossings {
  Array_t* a = nullptr;
  Crossings() { EXPECT_EQ(TraceCrossingArrayCreate(10, 10, &a), ERR_OK); }
  ~Crossings() { ArrayFree(a); }
  int Count() const { return ArrayCount(a); }
  const TraceCrossing_t& operator[](int i) const { return *static_cast<const TraceCrossing_t*>(ArrayAt(a, i)); }
};

// Segment 0 from (0, 0) to (2, 2) and segment 2 from (2, 0) to (0, 2) cross at (1, 1), the middle
// of both.
Trace_t* FigureEight() { return MakeClosedPolygon({{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}); }

TEST(TraceSelfCross, FigureEightCrossesItselfOnce) {
  TraceHandle t(FigureEight());
  Crossings c;
  ASSERT_EQ(TraceSelfCrossings(t.get(), c.a), ERR_OK);
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c[0].first.trace, t.get());
  EXPECT_EQ(c[0].second.trace, t.get());
  // The crossing is reported once, with the earlier segment first, not again with the two
  // exchanged.
  EXPECT_EQ(c[0].first.index, 0);
  EXPECT_EQ(c[0].second.index, 2);
  EXPECT_NEAR(c[0].first.x, 1.0, 1e-14);
  EXPECT_NEAR(c[0].first.y, 1.0, 1e-14);
  EXPECT_NEAR(c[0].first.param, 0.5, 1e-14);
  EXPECT_NEAR(c[0].second.param, 0.5, 1e-14);
}

TEST(TraceSelfCross, SimpleTracesHaveNone) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
  };
  const std::vector<Case> cases = {
      {"closed square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}},
      // Adjacent segments folding back onto each other are not tested.
      {"fold back", {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}},
      // A joint across a segment too short to count.
      {"tiny step", {{0, 0, 0}, {1, 0, 0}, {1, 1e-8, 0}, {2, 1e-8, 0}}},
      {"single vertex", {{1, 1, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TraceHandle t(MakeTrace(k.vs));
    Crossings c;
    ASSERT_EQ(TraceSelfCrossings(t.get(), c.a), ERR_OK);
    EXPECT_EQ(c.Count(), 0);
    TraceListHandle pieces;
    ASSERT_EQ(TraceSplitAtSelfCrossings(t.get(), pieces.addr()), ERR_OK);
    // Without a crossing the split succeeds with no pieces, so a caller gets no copy of the whole
    // trace.
    EXPECT_EQ(pieces.l, nullptr);
  }
  // A null trace gives different codes: empty for the search, a bad argument for the split.
  EXPECT_EQ(TraceSelfCrossings(nullptr, nullptr), ERR_EMPTY);
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(TraceSplitAtSelfCrossings(nullptr, &out), ERR_BAD_ARG);
}

TEST(TraceSelfCross, SplitFigureEightIntoItsTwoLoops) {
  TraceHandle t(FigureEight());
  TraceListHandle pieces;
  ASSERT_EQ(TraceSplitAtSelfCrossings(t.get(), pieces.addr()), ERR_OK);
  // The piece across the start joins the loop through (0, 0).
  ASSERT_EQ(BsListCount(pieces.l), 2);
  // Cut at (1, 1), the loops run through (2, 2) and (2, 0), and through (0, 2) and (0, 0). The
  // list is a ring, so the walk ends on returning to its head.
  const TraceListNode_t* n = pieces.l;
  do {
    EXPECT_TRUE(TraceIsClosed(n->trace));
    n = TraceListNext(n);
  } while (n != pieces.l);
}

}  // namespace
