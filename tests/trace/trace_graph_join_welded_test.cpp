/*
 * Checks the joins that take a whole list and weld ends lying within the tolerance. The plain join
 * replaces the caller's list: chains come first in walking order, then the pieces the walk left
 * out. The short-dropping form empties the input and fills a second list. Growing from one trace
 * keeps the input list and returns the pieces used in a list that shares their traces, so those
 * nodes must let go of them before both lists are destroyed.
 */
#include "trace/traceGraphJoin.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kTol = 1e-6;

// At x = 1 there are two incoming entries and no outgoing one, so the walk turns the middle piece.
// That leads to x = 2, where the third piece is the single outgoing entry and is taken as built.
TEST(TraceGraphJoinList, ReversedMiddlePieceIsJoined) {
  OwnedTraceList list;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{2, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{2, 0, 0}, {3, 0, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinList(kTol, &list.l), ERR_OK);
  const auto traces = ListPoints(list.l);
  ASSERT_EQ(traces.size(), 1u);
  ExpectPoints(traces[0], {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {3, 0, 0}});
}

TEST(TraceGraphJoinList, WeldsEndsWithinTheTolerance) {
  OwnedTraceList list;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  // The gap of 5e-7 is half the tolerance, so both ends become one node.
  AppendPolyline({{1 + 5e-7, 0, 0}, {2, 0, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinList(kTol, &list.l), ERR_OK);
  EXPECT_EQ(BsListCount(list.l), 1);
}

// Three incoming entries meet at (1, 0, 0) and none leaves. That fits neither one outgoing nor
// exactly two incoming entries, so a chain finds no next piece there.
TEST(TraceGraphJoinList, BranchStopsEveryChain) {
  OwnedTraceList list;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{2, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{1, 1, 0}, {1, 0, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinList(kTol, &list.l), ERR_OK);
  const auto traces = ListPoints(list.l);
  ASSERT_EQ(traces.size(), 3u);
  for (const auto& t : traces) EXPECT_EQ(t.size(), 2u);
}

// Each corner has one piece in and one out, so there is no open end to start from and the pieces
// are followed as built. Four pieces of two points give 8 vertices.
TEST(TraceGraphJoinList, ShuffledSquareBecomesOneClosedChain) {
  OwnedTraceList list;
  AppendPolyline({{1, 1, 0}, {0, 1, 0}}, &list.l);
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{0, 1, 0}, {0, 0, 0}}, &list.l);
  AppendPolyline({{1, 0, 0}, {1, 1, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinList(kTol, &list.l), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 1);
  EXPECT_EQ(RingCount(list.l->trace), 8);
  EXPECT_EQ(TraceIsClosed(list.l->trace), 1);
}

TEST(TraceGraphJoinList, PieceIntoALoopIsReleasedWhenTheLoopCloses) {
  OwnedTraceList list;
  AppendPolyline({{-1, 0, 0}, {0, 0, 0}}, &list.l);
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{1, 0, 0}, {1, 1, 0}}, &list.l);
  AppendPolyline({{1, 1, 0}, {0, 1, 0}}, &list.l);
  AppendPolyline({{0, 1, 0}, {0, 0, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinList(kTol, &list.l), ERR_OK);
  const auto traces = ListPoints(list.l);
  ASSERT_EQ(traces.size(), 2u);
  // The chain starts at the open end x = -1 and comes back to the origin, where its second piece
  // began. The first piece is handed back, leaving 4 pieces of 2 points, and is then walked alone
  // because the origin has no other unvisited entry.
  EXPECT_EQ(traces[0].size(), 8u);
  EXPECT_EQ(TraceIsClosed(list.l->trace), 1);
  ExpectPoints(traces[1], {{-1, 0, 0}, {0, 0, 0}});
}

// Set aside before the walk, the zero-length piece moves from first place to last.
TEST(TraceGraphJoinList, ZeroLengthPieceComesBackAtTheEnd) {
  OwnedTraceList list;
  AppendPolyline({{5, 5, 0}, {5, 5, 0}}, &list.l);
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{1, 0, 0}, {2, 0, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinList(kTol, &list.l), ERR_OK);
  const auto traces = ListPoints(list.l);
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].size(), 4u);
  ExpectPoints(traces[1], {{5, 5, 0}, {5, 5, 0}});
}

TEST(TraceGraphJoinList, OneTraceComesBackInANewNode) {
  OwnedTraceList list;
  Trace_t* t = AppendPolyline({{0, 0, 0}, {1, 0, 0}, {1, 2, 0}}, &list.l);
  TraceListNode_t* old = list.l;
  ASSERT_EQ(TraceGraphJoinList(kTol, &list.l), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 1);
  // With nothing to join, the same Trace_t is passed on, not a copy.
  EXPECT_EQ(list.l->trace, t);
  (void)old;
  ExpectPoints(TracePoints(list.l->trace), {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}});
}

// The default start, but only at the origin: the first start elsewhere ends
// the walk, and what is left stays as it was.
void StartAtOrigin(TraceGraphNode_t* graph, TraceGraphNode_t** node, TraceGraphEdge_t** entry, int32_t* turn) {
  TraceGraphStartJoin(graph, node, entry, turn);
  if (*node != nullptr && ((*node)->x != 0.0 || (*node)->y != 0.0)) {
    *node = nullptr;
    *entry = nullptr;
  }
}

TEST(TraceGraphJoinListWith, CallbacksSteerTheHashedJoin) {
  OwnedTraceList list;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{1, 0, 0}, {2, 0, 0}}, &list.l);
  AppendPolyline({{5, 0, 0}, {6, 0, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinListWith(kTol, StartAtOrigin, nullptr, &list.l), ERR_OK);
  const auto traces = ListPoints(list.l);
  ASSERT_EQ(traces.size(), 2u);
  ExpectPoints(traces[0], {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  ExpectPoints(traces[1], {{5, 0, 0}, {6, 0, 0}});
}

TEST(TraceGraphJoinList, EmptyListIsLeftAlone) {
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(TraceGraphJoinList(kTol, &list), ERR_OK);
  EXPECT_EQ(list, nullptr);
  EXPECT_NE(TraceGraphJoinList(kTol, nullptr), ERR_OK);
}

// Both pieces leave the origin and arrive at x = 1, so the second is turned there and brings the
// chain back to its start. The third, 0.5e-6 long, is below the tolerance and is dropped instead
// of being put back.
TEST(TraceGraphJoinListDropShort, IdenticalPiecesCloseThroughTheIncomingEntry) {
  OwnedTraceList list, out;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{3, 0, 0}, {3, 0.5e-6, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinListDropShort(kTol, &list.l, &out.l), ERR_OK);
  EXPECT_EQ(list.l, nullptr);
  const auto traces = ListPoints(out.l);
  ASSERT_EQ(traces.size(), 1u);
  ExpectPoints(traces[0], {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}});
}

// Both ends of b are joined, so growth runs one way from its start: b, then c. Piece a is neither
// in the joined trace nor among the pieces.
TEST(TraceGraphJoinFromTrace, GrowsForwardFromATraceWhoseEndIsJoined) {
  OwnedTraceList list, joined, pieces;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  Trace_t* b = AppendPolyline({{1, 0, 0}, {2, 0, 0}}, &list.l);
  Trace_t* c = AppendPolyline({{2, 0, 0}, {3, 0, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinFromTrace(kTol, b, &list.l, &joined.l, &pieces.l), ERR_OK);
  const auto j = ListPoints(joined.l);
  ASSERT_EQ(j.size(), 1u);
  ExpectPoints(j[0], {{1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  ASSERT_EQ(BsListCount(pieces.l), 2);
  EXPECT_EQ(pieces.l->trace, b);
  EXPECT_EQ(TraceListNext(pieces.l)->trace, c);
  // The list still refers to the pieces' traces: free them through one list.
  TraceListNode_t* n = pieces.l;
  do {
    n->trace = nullptr;
    n = TraceListNext(n);
  } while (n != pieces.l);
  EXPECT_EQ(BsListCount(list.l), 3);
}

// The end of c at x = 3 is free, so the chain starts there and runs c, b and a backwards. The
// joined trace has points of its own, as c itself keeps its direction.
TEST(TraceGraphJoinFromTrace, GrowsFromTheFreeEndThroughTheTrace) {
  OwnedTraceList list, joined, pieces;
  Trace_t* a = AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  Trace_t* b = AppendPolyline({{1, 0, 0}, {2, 0, 0}}, &list.l);
  Trace_t* c = AppendPolyline({{2, 0, 0}, {3, 0, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinFromTrace(kTol, c, &list.l, &joined.l, &pieces.l), ERR_OK);
  const auto j = ListPoints(joined.l);
  ASSERT_EQ(j.size(), 1u);
  ExpectPoints(j[0], {{3, 0, 0}, {2, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}});
  ASSERT_EQ(BsListCount(pieces.l), 3);
  EXPECT_EQ(pieces.l->trace, c);
  EXPECT_EQ(TraceListNext(pieces.l)->trace, b);
  EXPECT_EQ(TraceListPrev(pieces.l)->trace, a);
  // The pieces are the list's own traces, unreversed.
  ExpectPoints(TracePoints(c), {{2, 0, 0}, {3, 0, 0}});
  TraceListNode_t* n = pieces.l;
  do {
    n->trace = nullptr;
    n = TraceListNext(n);
  } while (n != pieces.l);
}

// The trace is looked up by pointer, not by points: this one matches the list's piece exactly and
// still counts as outside.
TEST(TraceGraphJoinFromTrace, TraceOutsideTheListGivesNothing) {
  OwnedTraceList list, joined, pieces;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  Trace_t* stranger = PolylineTrace({{0, 0, 0}, {1, 0, 0}});
  EXPECT_EQ(TraceGraphJoinFromTrace(kTol, stranger, &list.l, &joined.l, &pieces.l), ERR_OK);
  EXPECT_EQ(joined.l, nullptr);
  EXPECT_EQ(pieces.l, nullptr);
  EXPECT_EQ(BsListCount(list.l), 1);
  RingDestroy(&stranger);
}

}  // namespace
