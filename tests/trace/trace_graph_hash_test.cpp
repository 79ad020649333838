/*
 * Checks the graph built from a list of traces, where trace ends become nodes, ends that lie close
 * enough share a node, and a trace is entered as outgoing at its start and incoming at its end.
 * The tests fill a List, build into a Graph and then count nodes and edge entries. Both holders
 * free what they own when the test ends.
 */
#include "trace/internal/TraceGraphHash.h"

#include <gtest/gtest.h>

#include <vector>

#include "spatial/Grid.h"

namespace {

struct List {
  TraceListNode_t* l = nullptr;
  ~List() { TraceFreeList(&l); }
};

struct Graph {
  TraceGraphNode_t* g = nullptr;
  ~Graph() { TraceGraphFree(&g); }
};

// Builds a two-point trace from a to b, so the argument order sets which node gets the outgoing
// entry. A failed ASSERT leaves this helper only, not the calling test.
void AddLine(const Vec3_t& a, const Vec3_t& b, List* list) {
  Trace_t* t = nullptr;
  ASSERT_EQ(TraceAddPoint(&a, &t), ERR_OK);
  ASSERT_EQ(TraceAddPoint(&b, &t), ERR_OK);
  ASSERT_EQ(TraceListAppend(t, &list->l), ERR_OK);
}

// Equals the total only while no node is marked, as in a graph that was just built.
int NodeCount(const TraceGraphNode_t* g) { return TraceGraphCountUnmarked(g); }

// Counts a circular edge list; null means the node has no entries on that side.
int EntryCount(TraceGraphEdge_t* list) {
  if (list == nullptr) return 0;
  int n = 0;
  TraceGraphEdge_t* e = list;
  do {
    ++n;
    e = TraceGraphEdgeNext(e);
  } while (e != list);
  return n;
}

TEST(TraceGraphBuildHashed, ShuffledSquarePiecesShareFourNodes) {
  List list;
  AddLine({1, 1, 0}, {0, 1, 0}, &list);
  AddLine({0, 0, 0}, {1, 0, 0}, &list);
  AddLine({0, 1, 0}, {0, 0, 0}, &list);
  AddLine({1, 0, 0}, {1, 1, 0}, &list);
  Graph g;
  ASSERT_EQ(TraceGraphBuildHashed(1e-6, list.l, &g.g), ERR_OK);
  ASSERT_EQ(NodeCount(g.g), 4);
  TraceGraphNode_t* n = g.g;
  // The first node comes from the start of the first trace, (1, 1), not from the smallest
  // coordinates.
  EXPECT_EQ(n->x, 1.0);
  EXPECT_EQ(n->y, 1.0);
  do {
    EXPECT_EQ(EntryCount(n->incoming), 1);
    EXPECT_EQ(EntryCount(n->outgoing), 1);
    n = TraceGraphNodeNext(n);
  } while (n != g.g);
}

TEST(TraceGraphBuildHashed, ClosedTraceGivesOneNodeWithBothEntries) {
  List list;
  Trace_t* t = nullptr;
  for (const Vec3_t& p : std::vector<Vec3_t>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}) {
    ASSERT_EQ(TraceAddPoint(&p, &t), ERR_OK);
  }
  // The two ends fall on one node but carry different indices, so the check for 4 below shows that
  // the last vertex's value is the one kept.
  TraceFirstVertex(t)->auxIndex0 = 3;
  TraceLastVertex(t)->auxIndex0 = 4;
  ASSERT_EQ(TraceListAppend(t, &list.l), ERR_OK);
  Graph g;
  ASSERT_EQ(TraceGraphBuildHashed(0.0, list.l, &g.g), ERR_OK);
  ASSERT_EQ(NodeCount(g.g), 1);
  EXPECT_EQ(EntryCount(g.g->incoming), 1);
  EXPECT_EQ(EntryCount(g.g->outgoing), 1);
  EXPECT_EQ(g.g->attribute, 4);
}

// The two lines have four ends in all, so a count of 3 means otherEnd was welded to (1, 0, 0) and
// 4 means it stayed apart.
struct WeldCase {
  double tolerance;
  Vec3_t otherEnd;
  int nodes;
};

class TraceGraphWeldTest : public ::testing::TestWithParam<WeldCase> {};

TEST_P(TraceGraphWeldTest, WeldsWithinTheDistanceIn3D) {
  const WeldCase& c = GetParam();
  List list;
  AddLine({0, 0, 0}, {1, 0, 0}, &list);
  AddLine(c.otherEnd, {2, 0, 0}, &list);
  Graph g;
  ASSERT_EQ(TraceGraphBuildHashed(c.tolerance, list.l, &g.g), ERR_OK);
  EXPECT_EQ(NodeCount(g.g), c.nodes);
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceGraphWeldTest,
                         ::testing::Values(
                             // Below 1e-6 the weld distance is 1e-6 and the points share a float.
                             WeldCase{1e-9, {1 + 1e-8, 0, 0}, 3},
                             WeldCase{1e-9, {1 + 1e-7, 0, 0}, 3},
                             // Rounded to two decimals, both fall into one bucket.
                             WeldCase{0.01, {1.001, 0, 0}, 3},
                             // z counts: 0.5 apart is no weld at 0.01.
                             WeldCase{0.01, {1, 0, 0.5}, 4},
                             WeldCase{1e-6, {1, 0, 0.1}, 4}));

TEST(TraceGraphHashPoint, RoundsToTheTolerancesDecimals) {
  const Vec3_t a{1.0012, 2.0, -0.0001};
  const Vec3_t rounded{1.0, 2.0, 0.0};
  EXPECT_EQ(TraceGraphHashPoint(kTraceGraphBuckets, 0.01, &a), GridHashPoint(kTraceGraphBuckets, &rounded));
  // A tolerance of 5.0 leaves no decimals to round to, and the point is expected in the bucket of
  // its unrounded coordinates.
  EXPECT_EQ(TraceGraphHashPoint(kTraceGraphBuckets, 5.0, &a), GridHashPoint(kTraceGraphBuckets, &a));
}

// An empty list counts as success and leaves the graph pointer null.
TEST(TraceGraphBuildHashed, NullListGivesNoGraph) {
  Graph g;
  EXPECT_EQ(TraceGraphBuildHashed(1e-6, nullptr, &g.g), ERR_OK);
  EXPECT_EQ(g.g, nullptr);
}

}  // namespace
