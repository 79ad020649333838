/*
 * Runs the graph join on small hand-made pieces with builders and callbacks supplied by the tests.
 * The walk tests turn the entry of a one-piece graph by hand and read the joined points from a
 * second list; the list tests read the result back from the list they passed in. A null callback
 * leaves that step to the default rule. Where two pieces meet, the shared point appears twice,
 * since each piece keeps both its ends.
 */
#include "trace/traceGraphJoin.h"

#include <gtest/gtest.h>

#include "tests/support/trace_list_fixtures.h"

namespace {

// A welding builder of this module's own: nodes merged in XY after the
// plain build. The joins take any builder.
ErrorKind MergedBuild(double tolerance, const TraceListNode_t* list, TraceGraphNode_t** out) {
  ErrorKind rc = TraceGraphBuild(list, out);
  if (rc == ERR_OK) rc = TraceGraphMergeNodes(tolerance, out);
  return rc;
}

// Holds what a walk needs beside the lists and frees it on scope exit. The tests declare it after
// their lists, so it goes first, while the traces its entries point to still exist.
struct Graph {
  TraceGraphNode_t* g = nullptr;
  ArrayPtr_t* chain = nullptr;
  Graph() { EXPECT_EQ(ArrayPtrCreate(4, 10, &chain), ERR_OK); }
  ~Graph() {
    ArrayPtrFree(chain);
    TraceGraphFree(&g);
  }
};

// Any unvisited outgoing entry, never turning one.
void StartOutgoing(TraceGraphNode_t* graph, TraceGraphNode_t** node, TraceGraphEdge_t** entry, int32_t* turn) {
  *node = nullptr;
  *entry = nullptr;
  *turn = 0;
  TraceGraphNode_t* n = graph;
  do {
    // Looking at just the first outgoing entry of a node is enough for these one-piece graphs.
    // With turn left at 0, a reversed result must come from the entry's own state.
    if (n->outgoing != nullptr && n->outgoing->visited == 0) {
      *node = n;
      *entry = n->outgoing;
      return;
    }
    n = TraceGraphNodeNext(n);
  } while (n != graph);
}

TEST(TraceGraphWalkJoin, EntryTurnedOnceIsJoinedBackwards) {
  OwnedTraceList list, out;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, &list.l);
  Graph graph;
  ASSERT_EQ(TraceGraphBuild(list.l, &graph.g), ERR_OK);
  TraceGraphEdgeReverse(graph.g->outgoing->twin);
  ASSERT_EQ(TraceGraphWalkJoin(graph.g, StartOutgoing, nullptr, graph.chain, &out.l), ERR_OK);
  list.l->trace = nullptr;
  const auto traces = ListPoints(out.l);
  ASSERT_EQ(traces.size(), 1u);
  ExpectPoints(traces[0], {{2, 1, 0}, {1, 0, 0}, {0, 0, 0}});
}

TEST(TraceGraphWalkJoin, EntryTurnedTwiceRunsAsBuilt) {
  OwnedTraceList list, out;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, &list.l);
  Graph graph;
  ASSERT_EQ(TraceGraphBuild(list.l, &graph.g), ERR_OK);
  TraceGraphEdge_t* twin = graph.g->outgoing->twin;
  // Turned, then reached through its twin (incoming after the first turn)
  // and turned back.
  TraceGraphEdgeReverse(twin);
  TraceGraphEdgeReverse(twin->twin);
  // The flag toggles on both entries of the pair, so two turns cancel whichever entry each was
  // called on.
  EXPECT_EQ(twin->reversed, 0);
  EXPECT_EQ(twin->twin->reversed, 0);
  ASSERT_EQ(TraceGraphWalkJoin(graph.g, StartOutgoing, nullptr, graph.chain, &out.l), ERR_OK);
  list.l->trace = nullptr;  // now owned by the joined node
  const auto traces = ListPoints(out.l);
  ASSERT_EQ(traces.size(), 1u);
  ExpectPoints(traces[0], {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}});
}

// A start callback of the caller's own: only entries leaving the origin.
void StartAtOrigin(TraceGraphNode_t* graph, TraceGraphNode_t** node, TraceGraphEdge_t** entry, int32_t* turn) {
  TraceGraphStartJoin(graph, node, entry, turn);
  // After the first chain the default start offers the piece at x = 5; clearing node and entry
  // ends the walk there.
  if (*node != nullptr && ((*entry)->start->x != 0.0 || (*entry)->start->y != 0.0)) {
    *node = nullptr;
    *entry = nullptr;
  }
}

TEST(TraceGraphJoinListBuiltBy, CallerCallbacksSteerTheWalk) {
  OwnedTraceList list;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{1, 0, 0}, {2, 0, 0}}, &list.l);
  AppendPolyline({{5, 0, 0}, {6, 0, 0}}, &list.l);
  ASSERT_EQ(TraceGraphJoinListBuiltBy(MergedBuild, 1e-6, StartAtOrigin, nullptr, &list.l), ERR_OK);
  // The third piece is never started: it stays as it was, after the chain.
  const auto traces = ListPoints(list.l);
  ASSERT_EQ(traces.size(), 2u);
  ExpectPoints(traces[0], {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  ExpectPoints(traces[1], {{5, 0, 0}, {6, 0, 0}});
}

ErrorKind FailingBuild(double, const TraceListNode_t*, TraceGraphNode_t**) { return ERR_NO_MEMORY; }

// The zero-length piece is set aside before the build and put back even on failure, which is why
// the second piece now comes first.
TEST(TraceGraphJoinListBuiltBy, FailedBuildLosesNoTrace) {
  OwnedTraceList list;
  AppendPolyline({{0, 0, 0}, {0, 0, 0}}, &list.l);
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  EXPECT_EQ(TraceGraphJoinListBuiltBy(FailingBuild, 1e-6, nullptr, nullptr, &list.l), ERR_NO_MEMORY);
  const auto traces = ListPoints(list.l);
  ASSERT_EQ(traces.size(), 2u);
  ExpectPoints(traces[0], {{0, 0, 0}, {1, 0, 0}});
}

TEST(TraceGraphNextJoin, TwoIncomingEntriesGiveTheOtherTurned) {
  OwnedTraceList list;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{2, 0, 0}, {1, 0, 0}}, &list.l);
  Graph graph;
  ASSERT_EQ(MergedBuild(1e-6, list.l, &graph.g), ERR_OK);
  TraceGraphEdge_t* first = graph.g->outgoing;
  first->visited = first->twin->visited = 1;
  TraceGraphEdge_t* next = nullptr;
  int32_t turn = 0;
  TraceGraphNextJoin(first, &next, &turn);
  ASSERT_NE(next, nullptr);
  // The second piece runs from x = 2 to x = 1, so it has to be turned to lead away from the shared
  // node.
  EXPECT_EQ(turn, 1);
  EXPECT_EQ(next->trace, TraceListNext(list.l)->trace);
}

}  // namespace
