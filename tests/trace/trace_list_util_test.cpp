/*
 * Checks the helpers that sort traces between lists, trim, smooth, order and cut them, and measure
 * the area two of them enclose. Calls that may replace a ring or a list head take its address, so
 * the tests pass addr() or &t and go on with whatever pointer comes back. Nearest ordering also
 * keeps a reference point outside the list, which a test has to reset around its own use.
 */
#include "trace/traceListUtil.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/trace/trace_test_util.h"
#include "trace/traceClosest.h"
#include "trace/traceMeasure.h"

namespace {

// A failed ASSERT here leaves just this helper, not the calling test, which goes on with a shorter
// list.
void Fill(TraceListHandle* list, const std::vector<std::vector<TestVertex>>& traces) {
  for (const auto& vs : traces) ASSERT_EQ(TraceListAppend(MakeTrace(vs), list->addr()), ERR_OK);
}

std::vector<double> FirstXs(TraceListNode_t* list) {
  std::vector<double> xs;
  if (list == nullptr) return xs;
  TraceListNode_t* n = list;
  // The list is circular, so the walk ends on returning to the head; an empty list has to be
  // caught before the first step.
  do {
    xs.push_back(TraceFirstVertex(n->trace)->x);
    n = TraceListNext(n);
  } while (n != list);
  return xs;
}

TEST(TraceListMoveClosed, OpenAndZeroLengthStay) {
  TraceListHandle a, b;
  // The last trace also ends where it starts, but it has no length and so must stay with the open
  // one.
  Fill(&a, {{{0, 0, 0}, {1, 0, 0}},
            {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}},
            {{5, 5, 0}, {5, 5, 0}}});
  ASSERT_EQ(TraceListMoveClosed(a.addr(), b.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(a.l), 2);
  EXPECT_EQ(BsListCount(b.l), 1);
  EXPECT_EQ(RingCount(b.l->trace), 4);
}

TEST(TraceListCloseNearlyClosed, Cases) {
  TraceListHandle a, b;
  Fill(&a, {
               {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.05, 0, 0}},  // square missing by 0.05
               {{0, 0, 0}, {0.1, 0, 0}, {0.05, 0, 0}},                       // doubles back on a line
               {{0, 0, 0}, {0.01, 0, 0}, {0.01, 0.01, 0}, {0, 0.01, 0}, {0, 0, 0}},  // too small
               {{3, 3, 0}},                                                  // one vertex, last
           });
  ASSERT_EQ(TraceListCloseNearlyClosed(0.1, a.addr(), b.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(b.l), 1);
  EXPECT_EQ(BsListCount(a.l), 3);
  const TraceVertex_t* last = TraceLastVertex(b.l->trace);
  // Compared exactly: the end at x = 0.05 must take the start's own coordinates, not merely come
  // within the gap.
  EXPECT_EQ(last->x, 0);
  EXPECT_EQ(last->y, 0);
}

TEST(TraceListMoveZeroLength, MovesOnlyZeroLength) {
  TraceListHandle a, b;
  Fill(&a, {{{0, 0, 0}, {1, 0, 0}}, {{5, 5, 0}, {5, 5, 0}}, {{7, 7, 0}}});
  ASSERT_EQ(TraceListMoveZeroLength(a.addr(), b.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(a.l), 1);
  EXPECT_EQ(BsListCount(b.l), 2);
}

TEST(TraceSetVertexFlags, KeepsTheArcBit) {
  TraceHandle t(MakeTrace({{0, 0, 0, TRACE_VF_BREAK}, {1, 1, 0, TRACE_VF_ARC | TRACE_VF_MARK}, {2, 0, 0}}));
  TraceSetVertexFlags(0, t.get());
  const auto vs = Vertices(t.get());
  EXPECT_EQ(vs[0].flags, 0);
  // The arc bit describes the shape of the trace, so clearing the flags drops TRACE_VF_MARK here
  // but keeps TRACE_VF_ARC.
  EXPECT_EQ(vs[1].flags, TRACE_VF_ARC);
  EXPECT_EQ(vs[2].flags, 0);
  TraceSetZ(4, t.get());
  for (const TraceVertex_t& v : Vertices(t.get())) EXPECT_EQ(v.z, 4);
  EXPECT_EQ(TraceListSetZ(1, nullptr), ERR_BAD_ARG);
}

TEST(TraceTrimByLength, Modes) {
  struct Case {
    int mode;
    double d;
    int trimmed;
    double length;
    double firstX;
  };
  // The trace is 3 long. Mode 0 trims the start, mode 1 the end and mode 2 both, so mode 2 with d
  // = 1 leaves 1 to 2. Where the trim would use up the whole length (2 * 1.5 or 1 * 3), nothing is
  // cut and trimmed is 0.
  const Case cases[] = {{2, 1, 1, 1, 1}, {2, 1.5, 0, 3, 0}, {0, 1, 1, 2, 1}, {1, 1, 1, 2, 0}, {0, 3, 0, 3, 0}};
  for (const Case& c : cases) {
    Trace_t* t = MakeTrace({{0, 0, 0}, {1.5, 0, 0}, {3, 0, 0}});
    int32_t trimmed = -1;
    ASSERT_EQ(TraceTrimByLength(c.mode, c.d, &t, &trimmed), ERR_OK);
    EXPECT_EQ(trimmed, c.trimmed) << c.mode << " " << c.d;
    double len = 0;
    TraceLength(t, &len);
    EXPECT_NEAR(len, c.length, 1e-12) << c.mode << " " << c.d;
    EXPECT_NEAR(TraceFirstVertex(t)->x, c.firstX, 1e-12);
    RingDestroy(&t);
  }
}

TEST(TraceSmoothTwice, TwoMoreVertices) {
  Trace_t* t = MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 0}});
  ASSERT_EQ(TraceSmoothTwice(&t), ERR_OK);
  EXPECT_EQ(RingCount(t), 6);
  RingDestroy(&t);
  EXPECT_EQ(TraceSmoothTwice(nullptr), ERR_BAD_ARG);
}

TEST(TraceListOrderNearest, OrdersByNearestStart) {
  // The reference point persists between calls, so it is reset before and after to keep tests
  // independent of their order.
  TraceResetReferencePointForTests();
  TraceListHandle list;
  Fill(&list, {{{4, 0, 0}, {5, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}});
  // With 0 the first trace keeps its place: from its end at 5, the start at 2 is nearer than the
  // one at 0.
  ASSERT_EQ(TraceListOrderNearest(0, list.addr()), ERR_OK);
  EXPECT_EQ(FirstXs(list.l), (std::vector<double>{4, 2, 0}));
  ASSERT_EQ(TraceListOrderNearest(1, list.addr()), ERR_OK);
  EXPECT_EQ(FirstXs(list.l), (std::vector<double>{0, 2, 4}));
  // This is the end of the trace now first, not (5, 0, 0), where the ordered list ends.
  ExpectVec(TraceReferencePoint(), 1, 0, 0);
  TraceResetReferencePointForTests();
  // Equal distances: the earlier trace wins.
  TraceListHandle ties;
  Fill(&ties, {{{0, 0, 0}, {1, 0, 0}}, {{1, 1, 0}, {1, 2, 0}}, {{1, -1, 0}, {1, -2, 0}}});
  ASSERT_EQ(TraceListOrderNearest(0, ties.addr()), ERR_OK);
  EXPECT_EQ(TraceFirstVertex(TraceListNext(ties.l)->trace)->y, 1);
}

TEST(TraceCutAtHeight, KeepsTheRunsBelow) {
  Trace_t* t = MakeTrace({{0, 0, 0}, {1, 0, 2}, {2, 0, 0}});
  TraceListHandle out;
  // The trace rises to z = 2 at x = 1, so height 1 is crossed halfway along each segment, at x =
  // 0.5 and 1.5. The input is consumed and its pointer cleared.
  ASSERT_EQ(TraceCutAtHeight(1, &t, out.addr()), ERR_OK);
  EXPECT_EQ(t, nullptr);
  ASSERT_EQ(BsListCount(out.l), 2);
  const auto a = Vertices(out.l->trace);
  const auto b = Vertices(TraceListNext(out.l)->trace);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  ExpectVertex(a[1], 0.5, 0, 1, 0);
  ExpectVertex(b[0], 1.5, 0, 1, 0);
}

TEST(TraceListCutAtHeight, PiecesKeepTheSegmentCode) {
  TraceListHandle list;
  Fill(&list, {{{0, 0, 0}, {1, 0, 2}, {2, 0, 0}}, {{0, 5, 0}, {3, 5, 0}}, {{0, 9, 3}, {1, 9, 3}}});
  list.l->segmentCode = 7;
  TraceListNext(list.l)->segmentCode = 8;
  list.l->regionFlags = REGION_START;
  ASSERT_EQ(TraceListCutAtHeight(1, list.addr()), ERR_OK);
  // The first trace gives two pieces, the second lies below the height and stays whole, and the
  // third at z = 3 vanishes. Both pieces inherit the code and region flags of their node.
  ASSERT_EQ(BsListCount(list.l), 3);
  EXPECT_EQ(list.l->segmentCode, 7);
  EXPECT_EQ(TraceListNext(list.l)->segmentCode, 7);
  EXPECT_EQ(TraceListPrev(list.l)->segmentCode, 8);
  EXPECT_EQ(list.l->regionFlags, REGION_START);
  EXPECT_EQ(TraceListNext(list.l)->regionFlags, REGION_START);
  EXPECT_EQ(TraceListPrev(list.l)->regionFlags, 0);
}

TEST(TraceArcInOwnFrame, QuarterArc) {
  const Vec3_t c{5, 5, 0}, s{7, 5, 0}, e{5, 7, 0};
  TraceHandle t;
  ASSERT_EQ(TraceArcInOwnFrame(&c, &s, &e, 2, 0, t.addr()), ERR_OK);
  const auto vs = Vertices(t.get());
  ASSERT_EQ(vs.size(), 3u);
  // The result is relative to the centre: start (7, 5) minus (5, 5) is (2, 0). The other vertices
  // are checked by radius alone.
  ExpectVertex(vs[0], 2, 0, 0, 0);
  EXPECT_EQ(vs[1].flags, TRACE_VF_ARC);
  EXPECT_NEAR(std::hypot(vs[1].x, vs[1].y), 2, 1e-12);
  EXPECT_NEAR(std::hypot(vs[2].x, vs[2].y), 2, 1e-12);
  EXPECT_EQ(TraceArcInOwnFrame(&c, &s, &s, 2, 0, t.addr()), ERR_DEGENERATE);
}

TEST(TraceJoinedArea, HalvesOfASquare) {
  TraceHandle a(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  TraceHandle b(MakeTrace({{10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  TraceHandle br(MakeTrace({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}}));
  // Together a and b run round a 10 by 10 square. br is b backwards, which mode 1 accepts as the
  // second half.
  EXPECT_NEAR(TraceJoinedArea(a.get(), b.get(), 0), 100, 1e-9);
  EXPECT_NEAR(TraceJoinedArea(a.get(), br.get(), 1), 100, 1e-9);
  EXPECT_NEAR(TraceJoinedArea(a.get(), b.get(), 3), 100, 1e-9);
  EXPECT_EQ(TraceJoinedArea(a.get(), b.get(), 4), 0);
  EXPECT_EQ(TraceJoinedArea(a.get(), a.get(), 0), 0);
  // Joining must leave its inputs as they were.
  EXPECT_EQ(RingCount(a.get()), 3);
}

}  // namespace
