/*
 * Exercises the operations that cut, join, smooth, close and restart traces, comparing the
 * vertices they leave with lists worked out by hand. A test builds its input with MakeTrace, puts
 * it under a handle or a list handle, runs the operation and reads the ring back. Some operations
 * change the trace they are given and others fill an output list, so several tests also look at
 * what became of the input. The expected counts rest on a cut vertex appearing in both pieces it
 * separates.
 */
#include "trace/traceRestart.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/trace/trace_test_util.h"
#include "trace/traceMeasure.h"

namespace {

// Positions alone are compared, so a wrong flag passes here; tests that care about flags use
// ExpectVertex. A size mismatch leaves this helper before an index can run past the shorter list,
// but the calling test goes on.
void ExpectPoints(const Trace_t* t, const std::vector<TestVertex>& want, double eps = 1e-12) {
  const auto vs = Vertices(t);
  ASSERT_EQ(vs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(vs[i].x, want[i].x, eps) << i;
    EXPECT_NEAR(vs[i].y, want[i].y, eps) << i;
    EXPECT_NEAR(vs[i].z, want[i].z, eps) << i;
  }
}

TEST(TraceSplitAt, CutArcGivesTwoArcs) {
  TraceHandle t(MakeTrace({{1, 0, 0}, {0, 1, 0, TRACE_VF_ARC}, {-1, 0, 0}}));
  TraceListHandle list;
  const Vec3_t cut{0, 1, 0};
  ASSERT_EQ(TraceSplitAt(t.get(), t.get()->nodes, &cut, 0.5, list.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 2);
  // The half circle is cut at its top, so the new arcs span 90 degrees each and need new middle
  // vertices at 45 and 135 degrees, (s, s) and (-s, s). Both copies of the cut vertex carry the
  // break flag.
  const double s = std::sqrt(0.5);
  const auto a = Vertices(list.l->trace);
  const auto b = Vertices(TraceListNext(list.l)->trace);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  ExpectVertex(a[0], 1, 0, 0, 0);
  ExpectVertex(a[1], s, s, 0, TRACE_VF_ARC, 1e-9);
  ExpectVertex(a[2], 0, 1, 0, TRACE_VF_BREAK);
  ExpectVertex(b[0], 0, 1, 0, TRACE_VF_BREAK);
  ExpectVertex(b[1], -s, s, 0, TRACE_VF_ARC, 1e-9);
  ExpectVertex(b[2], -1, 0, 0, 0);
  // The pieces are copies: the source keeps its three vertices.
  EXPECT_EQ(RingCount(t.get()), 3);
  EXPECT_EQ(TraceSplitAt(nullptr, nullptr, &cut, 0.5, list.addr()), ERR_BAD_ARG);
}

TEST(TraceSplitAt, LineCut) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}));
  TraceListHandle list;
  const Vec3_t cut{4, 1, 0};
  // The node names the start of the segment to cut, here (4,0) to (4,4). The cut at y = 1 is a
  // quarter of its length, hence 0.25.
  ASSERT_EQ(TraceSplitAt(t.get(), RingNodeNext(t.get()->nodes), &cut, 0.25, list.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 2);
  ExpectPoints(list.l->trace, {{0, 0, 0}, {4, 0, 0}, {4, 1, 0}});
  ExpectPoints(TraceListNext(list.l)->trace, {{4, 1, 0}, {4, 4, 0}});
}

TEST(TraceSplitAtHeight, LiftsWhatLiesBelow) {
  TraceHandle t(MakeTrace({{0, 0, 1}, {1, 0, -1}, {2, 0, 1}}));
  ASSERT_EQ(TraceSplitAtHeight(0, t.get()), ERR_OK);
  // The first leg falls from z = 1 to -1 and passes 0 halfway, at x = 0.5; the second rises
  // through 0 at 1.5. Both crossings become vertices and the low vertex between them is raised to
  // the height, not dropped.
  ExpectPoints(t.get(), {{0, 0, 1}, {0.5, 0, 0}, {1, 0, 0}, {1.5, 0, 0}, {2, 0, 1}});
  EXPECT_EQ(TraceSplitAtHeight(0, nullptr), ERR_OK);
}

TEST(TraceSplitAtCorners, LShapeAndSquare) {
  TraceHandle l(MakeTrace({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}));
  TraceListHandle pieces;
  // A right angle is split at a limit of 90 but not at 89, so the limit itself counts. Without a
  // split the output still holds one piece with the whole trace.
  ASSERT_EQ(TraceSplitAtCorners(90, l.get(), pieces.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(pieces.l), 2);
  TraceListHandle none;
  ASSERT_EQ(TraceSplitAtCorners(89, l.get(), none.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(none.l), 1);
  EXPECT_EQ(RingCount(none.l->trace), 3);
  TraceHandle sq(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  TraceListHandle sides;
  ASSERT_EQ(TraceSplitAtCorners(90, sq.get(), sides.addr()), ERR_OK);
  // The three corners between the ends already give four sides; the corner at the shared start and
  // end adds no fifth piece.
  EXPECT_EQ(BsListCount(sides.l), 4);
}

TEST(TraceListSplitAtCorners, ReplacesInPlace) {
  TraceListHandle list;
  TraceListAppend(MakeTrace({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}), list.addr());
  TraceListAppend(MakeTrace({{9, 9, 0}, {10, 10, 0}}), list.addr());
  ASSERT_EQ(TraceListSplitAtCorners(90, list.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 3);
  // The list is circular, so the one before the head is the last. It is still the straight trace
  // from (9,9), which shows that the two halves of the L took the L's own place ahead of it.
  EXPECT_EQ(RingCount(TraceListPrev(list.l)->trace), 2);
  EXPECT_NEAR(TraceFirstVertex(TraceListPrev(list.l)->trace)->x, 9, 1e-12);
}

TEST(TraceJoinNearEnds, FourPairings) {
  struct Case {
    std::vector<TestVertex> a, b, joined;
  };
  // In order, the touching ends are start to start, start to end, end to start and end to end. The
  // joined trace keeps the direction of a, and b is turned round where needed; the shared vertex
  // appears once.
  const Case cases[] = {
      {{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}}},
      {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {0, 0, 0}}, {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}}},
      {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {{{0, 0, 0}, {1, 0, 0}}, {{1, 1, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
  };
  for (const Case& c : cases) {
    Trace_t* a = MakeTrace(c.a);
    Trace_t* b = MakeTrace(c.b);
    // Both pointers go in by address because a successful join takes b over and sets it to null,
    // leaving a alone to destroy.
    ASSERT_EQ(TraceJoinNearEnds(&a, &b, 0.01), ERR_OK);
    EXPECT_EQ(b, nullptr);
    ExpectPoints(a, c.joined);
    RingDestroy(&a);
  }
  TraceHandle a(MakeTrace({{0, 0, 0}, {1, 0, 0}})), b(MakeTrace({{5, 0, 0}, {6, 0, 0}}));
  // The closest ends are 4 apart, far over the tolerance of 0.01. A failed join leaves both traces
  // whole and with their owners.
  EXPECT_EQ(TraceJoinNearEnds(a.addr(), b.addr(), 0.01), ERR_FAILED);
  EXPECT_EQ(RingCount(a.get()), 2);
  EXPECT_EQ(RingCount(b.get()), 2);
}

TEST(TraceSmooth, MidpointsAndOneMoreVertex) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 0}}));
  TraceHandle out;
  ASSERT_EQ(TraceSmooth(t.get(), out.addr()), ERR_OK);
  // The ends stay and the inner vertices give way to the midpoints of the legs, so four vertices
  // become 1 + 3 + 1 = 5. A trace of three vertices is copied unchanged.
  ExpectPoints(out.get(), {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 2, 0}, {4, 2, 0}});
  TraceHandle short3(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}));
  TraceHandle copy;
  ASSERT_EQ(TraceSmooth(short3.get(), copy.addr()), ERR_OK);
  ExpectPoints(copy.get(), {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
}

TEST(TraceClose, AddsTheFirstVertexOnce) {
  TraceHandle t(MakeTrace({{0, 0, 0, TRACE_VF_KIND2}, {1, 0, 0}, {1, 1, 0}}));
  ASSERT_EQ(TraceClose(t.get()), ERR_OK);
  const auto vs = Vertices(t.get());
  ASSERT_EQ(vs.size(), 4u);
  // The closing vertex takes over the flags of the first as well as its position. A second call
  // finds the trace closed and adds nothing.
  ExpectVertex(vs[3], 0, 0, 0, TRACE_VF_KIND2);
  ASSERT_EQ(TraceClose(t.get()), ERR_OK);
  EXPECT_EQ(RingCount(t.get()), 4);
  EXPECT_EQ(TraceClose(nullptr), ERR_BAD_ARG);
}

TEST(TraceSetStartNearTrace, RestartsClosedTracesOnly) {
  TraceHandle a(MakeTrace({{10, 4, 0}, {20, 4, 0}}));
  TraceHandle sq(MakeTrace({{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}, {0, 0, 0}}));
  // The start (10,4) of the first trace lies nearest to (8,4), in the middle of a side, so the
  // restart has to make a vertex there and still leave the ring closed.
  ASSERT_EQ(TraceSetStartNearTrace(0, a.get(), sq.get()), ERR_OK);
  const TraceVertex_t* f = TraceFirstVertex(sq.get());
  EXPECT_NEAR(f->x, 8, 1e-12);
  EXPECT_NEAR(f->y, 4, 1e-12);
  EXPECT_TRUE(TraceIsClosed(sq.get()));
  TraceHandle open(MakeTrace({{0, 0, 0}, {8, 0, 0}, {8, 8, 0}}));
  // An open trace is no error, but its start stays where it was.
  ASSERT_EQ(TraceSetStartNearTrace(0, a.get(), open.get()), ERR_OK);
  EXPECT_NEAR(TraceFirstVertex(open.get())->x, 0, 1e-12);
  EXPECT_EQ(TraceSetStartNearTrace(0, nullptr, open.get()), ERR_EMPTY);
}

TEST(TraceSetStartNearestTrace, RestartsAtTheClosestApproach) {
  TraceHandle a(MakeTrace({{10, 3, 0}, {20, 3, 0}}));
  TraceHandle sq(MakeTrace({{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}, {0, 0, 0}}));
  Vec3_t onA{};
  ASSERT_EQ(TraceSetStartNearestTrace(a.get(), &onA, sq.get()), ERR_OK);
  ExpectVec(onA, 10, 3, 0);
  EXPECT_NEAR(TraceFirstVertex(sq.get())->x, 8, 1e-12);
  EXPECT_NEAR(TraceFirstVertex(sq.get())->y, 3, 1e-12);
  EXPECT_TRUE(TraceIsClosed(sq.get()));
  EXPECT_EQ(TraceSetStartNearestTrace(nullptr, &onA, sq.get()), ERR_EMPTY);
}

TEST(TraceSetStartNearPoint, RestartsAtTheNearestPoint) {
  TraceHandle sq(MakeTrace({{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}, {0, 0, 0}}));
  const Vec3_t p{3, 9, 0};
  // The point lies 1 above the top side y = 8, so the start moves to (3,8), straight below it.
  ASSERT_EQ(TraceSetStartNearPoint(&p, sq.get()), ERR_OK);
  EXPECT_NEAR(TraceFirstVertex(sq.get())->x, 3, 1e-12);
  EXPECT_NEAR(TraceFirstVertex(sq.get())->y, 8, 1e-12);
}

TEST(TraceListSplitRunsAtCorners, ArcsAndRunsApart) {
  TraceListHandle list;
  // A line run with a right angle, then a half circle.
  TraceListAppend(MakeTrace({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 10, 0, TRACE_VF_ARC}, {-5, 5, 0}}), list.addr());
  ASSERT_EQ(TraceListSplitRunsAtCorners(90, list.addr()), ERR_OK);
  // The arc leaves (5,5) in the direction of the line before it, so no corner is there; the cut
  // comes from the change from line to arc. Two lines and the arc make three pieces.
  ASSERT_EQ(BsListCount(list.l), 3);
  EXPECT_EQ(RingCount(TraceListPrev(list.l)->trace), 3);
}

TEST(TraceRectSetHeight, MovesTwoCornersAndRebuilds) {
  // A (0,4) and B (6,4) adjacent, C (0,0) adjacent to A, D (6,0) opposite A.
  Trace_t* rect = MakeTrace({{0, 0, 0}, {6, 0, 0}, {6, 4, 0}, {0, 4, 0}, {0, 0, 0}});
  RingNode_t* c = RingNodeAt(rect, 0);
  RingNode_t* d = RingNodeAt(rect, 1);
  RingNode_t* b = RingNodeAt(rect, 2);
  RingNode_t* a = RingNodeAt(rect, 3);
  // The rectangle goes in by address because it is rebuilt. The corner nodes are therefore fetched
  // again by position before the next call.
  ASSERT_EQ(TraceRectSetHeight(&rect, 7, a, b, c, d), 1);
  double area = 0;
  ASSERT_EQ(TraceArea(rect, &area), ERR_OK);
  // A and B move from y = 4 to y = 7, giving 6 by 7. The later area of 12 is 6 by 2: the side of 7
  // gave way and the side of 6 stayed.
  EXPECT_NEAR(area, 42, 1e-9);
  EXPECT_TRUE(TraceIsClosed(rect));
  ExpectVec(TraceVertexPos(TraceFirstVertex(rect)), 0, 0, 0);
  EXPECT_EQ(RingCount(rect), 5);
  RingNode_t* c2 = RingNodeAt(rect, 0);
  RingNode_t* d2 = RingNodeAt(rect, 1);
  RingNode_t* b2 = RingNodeAt(rect, 2);
  RingNode_t* a2 = RingNodeAt(rect, 3);
  // Named the other way round: the side from A to B becomes 2 long.
  ASSERT_EQ(TraceRectSetWidth(&rect, 2, c2, d2, a2, b2), 1);
  ASSERT_EQ(TraceArea(rect, &area), ERR_OK);
  EXPECT_NEAR(area, 12, 1e-9);
  EXPECT_EQ(TraceRectSetWidth(&rect, 2, c2, d2, a2, nullptr), 0);
  RingDestroy(&rect);
  Trace_t* tri = MakeTrace({{0, 0, 0}, {6, 0, 0}, {6, 4, 0}, {0, 0, 0}});
  // A closed triangle has four vertices where a closed rectangle has five, and it is refused with
  // 0, the same answer a null corner gets.
  EXPECT_EQ(TraceRectSetHeight(&tri, 2, RingNodeAt(tri, 0), RingNodeAt(tri, 1), RingNodeAt(tri, 2),
                               RingNodeAt(tri, 3)), 0);
  RingDestroy(&tri);
}

}  // namespace
