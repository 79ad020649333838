/*
 * Tests the graph built over a list of traces and the steps that reshape it. Building makes a node
 * for each end of a trace and two linked entries, one among the outgoing edges of the start node
 * and its twin among the incoming edges of the end node. Merging then folds nearby nodes into one,
 * which lets traces share a node, so joining and duplicate marking are tested after it. Nodes and
 * entries sit in rings, and reversing or joining must keep both twins and the rings they hang in
 * in step.
 */
#include "trace/tracegraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "trace_test_util.h"

namespace {

// Owns a graph for the length of a test.
struct GraphHandle {
  TraceGraphNode_t* g = nullptr;
  // This runs for tests that end without a graph too, so the free has to accept a null g.
  ~GraphHandle() { TraceGraphFree(&g); }
};

// Lists the ring once in graph order, from the node the graph pointer names. Right after a build,
// trace k of the list has its start at index 2k and its end at 2k + 1.
std::vector<TraceGraphNode_t*> Nodes(TraceGraphNode_t* graph) {
  std::vector<TraceGraphNode_t*> out;
  if (graph == nullptr) return out;
  TraceGraphNode_t* n = graph;
  do {
    out.push_back(n);
    n = TraceGraphNodeNext(n);
  } while (n != graph);
  return out;
}

std::vector<TraceGraphEdge_t*> Entries(TraceGraphEdge_t* list) {
  std::vector<TraceGraphEdge_t*> out;
  if (list == nullptr) return out;
  TraceGraphEdge_t* e = list;
  do {
    out.push_back(e);
    e = TraceGraphEdgeNext(e);
  } while (e != list);
  return out;
}

Trace_t* Line(double x0, double y0, double z0, double x1, double y1, double z1) {
  return MakeTrace({{x0, y0, z0}, {x1, y1, z1}});
}

TEST(TraceGraphBuild, TwoNodesAndATwinPairPerTraceInListOrder) {
  TraceListHandle list;
  Trace_t* a = MakeTrace({{0, 0, 0}, {1, 0, 0}});
  TraceVertex_t* first = TraceFirstVertex(a);
  first->auxIndex0 = 7;
  TraceLastVertex(a)->auxIndex0 = 9;
  ASSERT_EQ(TraceListAppend(a, list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(Line(1, 0, 0, 1, 1, 0), list.addr()), ERR_OK);
  GraphHandle g;
  ASSERT_EQ(TraceGraphBuild(list.l, &g.g), ERR_OK);
  const std::vector<TraceGraphNode_t*> nodes = Nodes(g.g);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0]->attribute, 7);
  EXPECT_EQ(nodes[1]->attribute, 9);
  EXPECT_EQ(nodes[1]->x, 1.0);
  EXPECT_EQ(nodes[3]->y, 1.0);
  TraceGraphEdge_t* out = nodes[0]->outgoing;
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->trace, a);
  // The twins are not mirror images: both give the trace's start and end in the same order, and
  // what differs is the node and ring they hang in.
  EXPECT_EQ(out->twin, nodes[1]->incoming);
  EXPECT_EQ(out->twin->twin, out);
  EXPECT_EQ(out->start, nodes[0]);
  EXPECT_EQ(out->end, nodes[1]);
  EXPECT_EQ(out->twin->start, nodes[0]);
  EXPECT_EQ(out->twin->end, nodes[1]);
  EXPECT_EQ(nodes[0]->incoming, nullptr);
}

TEST(TraceGraphBuild, NullListGivesNoGraphAndAnEmptyTraceFails) {
  GraphHandle g;
  EXPECT_EQ(TraceGraphBuild(nullptr, &g.g), ERR_OK);
  EXPECT_EQ(g.g, nullptr);
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(Line(0, 0, 0, 1, 0, 0), list.addr()), ERR_OK);
  Trace_t* empty = nullptr;
  ASSERT_EQ(TraceCreate(&empty), ERR_OK);
  ASSERT_EQ(TraceListAppend(empty, list.addr()), ERR_OK);
  // The first trace is sound, so part of a graph could exist by then; the failure must still leave
  // the output null.
  EXPECT_EQ(TraceGraphBuild(list.l, &g.g), ERR_NO_VERTICES);
  EXPECT_EQ(g.g, nullptr);
}

TEST(TraceGraphMergeNodes, KeepsTheFirstNodesPointAndIgnoresZ) {
  TraceListHandle list;
  // End points at x = 0, 0.8 and 1.6: the second merges into the first, the
  // third is compared with the first's point and stays.
  ASSERT_EQ(TraceListAppend(Line(0, 0, 0, 0.8, 5, 0), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(Line(0.8, 0, 3, 1.6, 0, 0), list.addr()), ERR_OK);
  GraphHandle g;
  ASSERT_EQ(TraceGraphBuild(list.l, &g.g), ERR_OK);
  // (0.8, 0) joins (0, 0) although their heights differ by 3, while (0.8, 5) has the same x but
  // stays, being 5 away in y.
  ASSERT_EQ(TraceGraphMergeNodes(1.0, &g.g), ERR_OK);
  const std::vector<TraceGraphNode_t*> nodes = Nodes(g.g);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->x, 0.0);
  EXPECT_EQ(nodes[2]->x, 1.6);
  const std::vector<TraceGraphEdge_t*> out = Entries(nodes[0]->outgoing);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]->start, nodes[0]);
  EXPECT_EQ(out[1]->twin->start, nodes[0]);
  EXPECT_EQ(out[1]->end, nodes[2]);
  EXPECT_EQ(TraceGraphCountUnmarked(g.g), 3);
}

TEST(TraceGraphMergeNodes, WeldsEndsAMillionthApartAndClosesALoop) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(Line(0, 0, 0, 1, 0, 0), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(Line(1 + 1e-7, 0, 0, 0, 0, 0), list.addr()), ERR_OK);
  GraphHandle g;
  ASSERT_EQ(TraceGraphBuild(list.l, &g.g), ERR_OK);
  ASSERT_EQ(TraceGraphMergeNodes(1e-6, &g.g), ERR_OK);
  const std::vector<TraceGraphNode_t*> nodes = Nodes(g.g);
  ASSERT_EQ(nodes.size(), 2u);
  for (TraceGraphNode_t* n : nodes) {
    EXPECT_EQ(Entries(n->incoming).size(), 1u);
    EXPECT_EQ(Entries(n->outgoing).size(), 1u);
  }
}

// The merges judged against a plain scan over every pair, in graph order:
// each node not yet taken takes every later free node within the tolerance
// of its own point. Inputs of the kinds the line patterns make: the ends of
// hundreds of cut lines on one wall (one x, some a few millionths off) with
// the wall's pieces between them, and clusters of ends scattered around
// points on the tolerance's own grid.
TEST(TraceGraphMergeNodes, MergesAsAScanOverEveryPairWould) {
  constexpr double kTol = 1e-6;
  std::mt19937 rng(9127);
  std::uniform_real_distribution<double> off(-1.5 * kTol, 1.5 * kTol);
  std::uniform_int_distribution<int> grid(-40, 40);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    TraceListHandle list;
    std::vector<Trace_t*> traces;
    auto add = [&](double x0, double y0, double x1, double y1) {
      Trace_t* t = Line(x0, y0, 0, x1, y1, 0);
      traces.push_back(t);
      ASSERT_EQ(TraceListAppend(t, list.addr()), ERR_OK);
    };
    const double wall = round % 2 == 0 ? 10.0 : 37.25;
    for (int k = 0; k < 150; ++k) {
      const double y = 0.5 * k;
      const double jitter = k % 3 == 0 ? off(rng) : 0.0;
      add(0.0, y, wall + jitter, y);
      // Piece k ends where piece k + 1 starts, 0.5 higher, so apart from the jitter the ends of
      // two pieces and of a cut line meet at one point.
      add(wall, y + (k % 4 == 0 ? off(rng) : 0.0), wall, y + 0.5);
    }
    for (int c = 0; c < 60; ++c) {
      const double cx = grid(rng) * kTol * (round < 3 ? 1.0 : 2.5), cy = grid(rng) * kTol;
      add(cx + off(rng), cy + off(rng), cx + off(rng), cy + off(rng));
    }
    GraphHandle g;
    ASSERT_EQ(TraceGraphBuild(list.l, &g.g), ERR_OK);
    const std::vector<TraceGraphNode_t*> before = Nodes(g.g);
    ASSERT_EQ(before.size(), 2 * traces.size());
    // before.size() stands for a node not yet taken. The scan has to finish before the merge, as
    // it reads the points of nodes that the merge takes out.
    std::vector<size_t> owner(before.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      if (owner[i] != before.size()) continue;
      owner[i] = i;
      for (size_t j = i + 1; j < before.size(); ++j) {
        const double dx = before[i]->x - before[j]->x, dy = before[i]->y - before[j]->y;
        // Distance is measured from node i's own point, and a taken node takes none itself: with
        // nodes at 0, 0.8 and 1.6 tolerances the second goes to the first and the third is kept.
        if (owner[j] == before.size() && std::sqrt(dx * dx + dy * dy) <= kTol) owner[j] = i;
      }
    }
    std::vector<TraceGraphNode_t*> kept;
    for (size_t i = 0; i < before.size(); ++i) {
      if (owner[i] == i) kept.push_back(before[i]);
    }
    ASSERT_EQ(TraceGraphMergeNodes(kTol, &g.g), ERR_OK);
    ASSERT_EQ(Nodes(g.g), kept);
    size_t edges = 0;
    for (TraceGraphNode_t* n : kept) {
      for (TraceGraphEdge_t* e : Entries(n->outgoing)) {
        const size_t k = static_cast<size_t>(std::find(traces.begin(), traces.end(), e->trace) - traces.begin());
        ASSERT_LT(k, traces.size());
        // 2k and 2k + 1 are the nodes built for trace k. Going through owner turns them into the
        // nodes that took them over, so the expected pointers are ones still in the graph.
        EXPECT_EQ(e->start, before[owner[2 * k]]);
        EXPECT_EQ(e->end, before[owner[2 * k + 1]]);
        ++edges;
      }
    }
    // A trace whose two ends merged into one node must still be counted, as an edge from that node
    // to itself.
    EXPECT_EQ(edges, traces.size());
  }
}

TEST(TraceGraphEdgeReverse, MovesBothEntriesAndTogglesTheMark) {
  TraceListHandle list;
  Trace_t* t = Line(0, 0, 0, 1, 0, 0);
  ASSERT_EQ(TraceListAppend(t, list.addr()), ERR_OK);
  GraphHandle g;
  ASSERT_EQ(TraceGraphBuild(list.l, &g.g), ERR_OK);
  TraceGraphNode_t* s = g.g;
  TraceGraphNode_t* e = TraceGraphNodeNext(s);
  TraceGraphEdge_t* in = e->incoming;
  // Either twin may be passed, and the call moves both. The entry goes from its node's incoming
  // ring to the outgoing one, the twin does the opposite at the other node, and start and end are
  // swapped in both.
  TraceGraphEdgeReverse(in);
  EXPECT_EQ(e->incoming, nullptr);
  EXPECT_EQ(e->outgoing, in);
  EXPECT_EQ(s->outgoing, nullptr);
  EXPECT_EQ(s->incoming, in->twin);
  EXPECT_EQ(in->start, e);
  EXPECT_EQ(in->end, s);
  EXPECT_EQ(in->twin->start, e);
  EXPECT_EQ(in->twin->end, s);
  EXPECT_EQ(in->reversed, 1);
  EXPECT_EQ(in->twin->reversed, 1);
  // Turned back, it runs as built again.
  TraceGraphEdgeReverse(in->twin);
  EXPECT_EQ(s->outgoing, in->twin);
  EXPECT_EQ(e->incoming, in);
  EXPECT_EQ(in->reversed, 0);
  EXPECT_EQ(in->twin->reversed, 0);
  EXPECT_EQ(in->start, s);
  EXPECT_EQ(TraceFirstVertex(t)->x, 0.0);
}

TEST(TraceGraphEdgeJoin, AppendsTheSecondTraceAndRelinksTheTwins) {
  TraceListHandle list;
  Trace_t* a = MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  Trace_t* b = MakeTrace({{3, 0, 0}, {4, 0, 0}, {5, 0, 0}});
  ASSERT_EQ(TraceListAppend(a, list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(b, list.addr()), ERR_OK);
  GraphHandle g;
  ASSERT_EQ(TraceGraphBuild(list.l, &g.g), ERR_OK);
  ASSERT_EQ(TraceGraphMergeNodes(1e-6, &g.g), ERR_OK);
  const std::vector<TraceGraphNode_t*> nodes = Nodes(g.g);
  ASSERT_EQ(nodes.size(), 3u);
  TraceGraphEdge_t* ea = nodes[0]->outgoing;
  TraceGraphEdge_t* eb = nodes[1]->outgoing;
  // The vertices of b are added to a without the shared joint, so a holds 4 + 3 - 1 = 6. ea now
  // ends at b's end node, the entry there becomes its twin, and the middle node is left without
  // edges.
  ASSERT_EQ(TraceGraphEdgeJoin(ea, eb), ERR_OK);
  // The list node of b still points at the destroyed record.
  TraceListNext(list.l)->trace = nullptr;
  // The joint (3, 0) is held once.
  EXPECT_EQ(RingCount(a), 6);
  EXPECT_EQ(ea->end, nodes[2]);
  EXPECT_EQ(nodes[1]->outgoing, nullptr);
  EXPECT_EQ(nodes[1]->incoming, nullptr);
  TraceGraphEdge_t* twin = nodes[2]->incoming;
  EXPECT_EQ(ea->twin, twin);
  EXPECT_EQ(twin->twin, ea);
  EXPECT_EQ(twin->start, nodes[0]);
  EXPECT_EQ(twin->trace, a);
  // ea and its twin stand for one trace, so there is nothing to append; the call answers ERR_OK
  // and a keeps its 6 vertices.
  EXPECT_EQ(TraceGraphEdgeJoin(ea, twin), ERR_OK);
  EXPECT_EQ(RingCount(a), 6);
}

TEST(TraceGraphMarkDuplicateEdges, LeavesOnlyTheFirstForwardTrace) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(Line(0, 0, 0, 1, 0, 0), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {0.5, 1, 0}, {1, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 0, 0}, {0.5, -1, 0}, {0, 0, 0}}), list.addr()), ERR_OK);
  GraphHandle g;
  ASSERT_EQ(TraceGraphBuild(list.l, &g.g), ERR_OK);
  ASSERT_EQ(TraceGraphMergeNodes(1e-6, &g.g), ERR_OK);
  ASSERT_EQ(Nodes(g.g).size(), 2u);
  // Traces count as duplicates when they link the same two nodes, in either direction and whatever
  // path they take between. This needs the merge first: as built, no two traces share a node, so
  // there would be nothing to mark.
  TraceGraphMarkDuplicateEdges(g.g);
  TraceGraphNode_t* n0 = g.g;
  TraceGraphNode_t* n1 = TraceGraphNodeNext(n0);
  const std::vector<TraceGraphEdge_t*> out0 = Entries(n0->outgoing);
  ASSERT_EQ(out0.size(), 2u);
  EXPECT_EQ(out0[0]->visited, 0);
  EXPECT_EQ(out0[1]->visited, 1);
  EXPECT_EQ(n1->outgoing->visited, 1);
  EXPECT_EQ(TraceGraphCountUnmarked(n0->outgoing) + TraceGraphCountUnmarked(n1->outgoing), 1);
  // Twins stay unmarked: the traces are still reachable from their ends.
  EXPECT_EQ(TraceGraphCountUnmarked(n1->incoming), 2);
  // The cast picks the overload for edges, as a bare nullptr would fit the one for nodes as well.
  EXPECT_EQ(TraceGraphCountUnmarked(static_cast<const TraceGraphEdge_t*>(nullptr)), 0);
}

TEST(TraceGraphBuildTwoSets, AppendsBothSetsWithTheirIndex) {
  TraceListHandle l0, l1;
  ASSERT_EQ(TraceListAppend(Line(0, 0, 0, 1, 0, 0), l0.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(Line(2, 0, 0, 3, 0, 0), l1.addr()), ERR_OK);
  ArrayPtr_t* set0 = nullptr;
  ArrayPtr_t* set1 = nullptr;
  ASSERT_EQ(ArrayPtrCreate(2, 2, &set0), ERR_OK);
  ASSERT_EQ(ArrayPtrCreate(2, 2, &set1), ERR_OK);
  ASSERT_EQ(ArrayPtrAdd(l0.l, set0), ERR_OK);
  ASSERT_EQ(ArrayPtrAdd(l1.l, set1), ERR_OK);
  GraphHandle g;
  TraceListHandle first;
  ASSERT_EQ(TraceListAppend(Line(5, 5, 0, 6, 6, 0), first.addr()), ERR_OK);
  ASSERT_EQ(TraceGraphBuild(first.l, &g.g), ERR_OK);
  // The new nodes go behind those already in the graph, so set 0 starts at index 2 and set 1 at
  // index 4, and their edges carry the set's number.
  ASSERT_EQ(TraceGraphBuildTwoSets(set0, set1, &g.g), ERR_OK);
  const std::vector<TraceGraphNode_t*> nodes = Nodes(g.g);
  ASSERT_EQ(nodes.size(), 6u);
  EXPECT_EQ(nodes[2]->x, 0.0);
  EXPECT_EQ(nodes[2]->outgoing->set, 0);
  EXPECT_EQ(nodes[4]->x, 2.0);
  EXPECT_EQ(nodes[4]->outgoing->set, 1);
  EXPECT_EQ(nodes[5]->incoming->set, 1);
  ArrayPtrFree(set0);
  ArrayPtrFree(set1);
}

}  // namespace
