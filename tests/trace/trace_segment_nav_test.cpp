/*
 * Checks how a trace is read as a chain of segments: walking it both ways with a cursor, finding
 * the segment at a node, skipping segments that are too short, and taking points and tangents on
 * what was found. A null cursor starts a walk at the end it begins from, and the call moves the
 * cursor on until it returns 0. A line uses two vertices, an arc three and a full circle four, so
 * segment indices and node positions differ as soon as an arc occurs. The tests therefore compare
 * node pointers as well as indices.
 */
#include "trace/traceSegmentNav.h"

#include <gtest/gtest.h>

#include <cmath>

#include "trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;

RingNode_t* NodeAt(const Trace_t* t, int i) { return RingNodeAt(t, i); }

TEST(TraceSegmentNav, PrevSegmentWalksBackward) {
  TraceHandle t(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}, {20, 0, 0}}));
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  // Four vertices make two segments here, the arc over nodes 0 to 2 with index 0 and the line from
  // node 2 to 3 with index 1. Walking back gives the line first, with the index it has from the
  // front.
  ASSERT_EQ(TracePrevSegment(t.get(), &cursor, &s), 1);
  EXPECT_EQ(s.kind, TRACE_SEG_LINE);
  EXPECT_EQ(s.index, 1);
  EXPECT_EQ(s.startNode, NodeAt(t.get(), 2));
  ASSERT_EQ(TracePrevSegment(t.get(), &cursor, &s), 1);
  EXPECT_EQ(s.kind, TRACE_SEG_ARC);
  EXPECT_EQ(s.index, 0);
  EXPECT_EQ(s.endNode, NodeAt(t.get(), 2));
  // For an arc the second vertex of the segment is its middle one, not its end.
  EXPECT_EQ(TraceNodeVertex(NodeAt(t.get(), 1)), s.vertex[1]);
  EXPECT_EQ(TracePrevSegment(t.get(), &cursor, &s), 0);
}

TEST(TraceSegmentNav, PrevSegmentMirrorsNextSegment) {
  // The traces cover a full circle followed by a line, an arc between lines, and a lone vertex,
  // which still counts as a segment.
  const std::vector<std::vector<TestVertex>> traces = {
      {{1, 0, 0}, {-0.5, 0.8, 0, A}, {-0.5, -0.8, 0, A}, {1, 0, 0}, {2, 0, 0}},
      {{0, 0, 0}, {1, 0, 0}, {2, 1, 0, A}, {3, 0, 0}, {3, -1, 0}},
      {{5, 5, 5}},
  };
  for (const auto& vs : traces) {
    TraceHandle t(MakeTrace(vs));
    std::vector<std::pair<RingNode_t*, int32_t>> forward, backward;
    RingNode_t* c = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(t.get(), &c, &s)) forward.push_back({s.startNode, s.kind});
    // Back to null, so the second walk starts afresh from the other end. Inserting at the front
    // puts its results in forward order for the comparison.
    c = nullptr;
    while (TracePrevSegment(t.get(), &c, &s)) backward.insert(backward.begin(), {s.startNode, s.kind});
    EXPECT_EQ(forward, backward);
  }
}

TEST(TraceSegmentNav, SegmentAtAVertex) {
  TraceHandle arc(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}));
  RingNode_t* n = NodeAt(arc.get(), 1);
  TraceSegment_t s{};
  // The node is both input and output: it goes in as the arc's middle vertex and comes out as the
  // segment's end, while the segment starts one node back.
  TraceSegmentAt(&n, &s);
  EXPECT_EQ(s.kind, TRACE_SEG_ARC);
  EXPECT_EQ(s.startNode, NodeAt(arc.get(), 0));
  EXPECT_EQ(n, NodeAt(arc.get(), 2));

  TraceHandle circle(MakeTrace({{1, 0, 0}, {-0.5, 0.8, 0, A}, {-0.5, -0.8, 0, A}, {1, 0, 0}}));
  n = NodeAt(circle.get(), 2);
  // Node 2 is the second inner vertex of the circle, so the search has to go back two nodes to
  // reach the start.
  TraceSegmentAt(&n, &s);
  EXPECT_EQ(s.kind, TRACE_SEG_ARC2);
  EXPECT_EQ(s.startNode, NodeAt(circle.get(), 0));
  EXPECT_EQ(n, NodeAt(circle.get(), 3));
  n = NodeAt(circle.get(), 0);
  TraceSegmentAt(&n, &s);
  EXPECT_EQ(s.kind, TRACE_SEG_ARC2);
  EXPECT_EQ(n, NodeAt(circle.get(), 3));

  // After the last vertex of an open trace comes the first.
  TraceHandle line(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  n = NodeAt(line.get(), 2);
  TraceSegmentAt(&n, &s);
  EXPECT_EQ(s.kind, TRACE_SEG_LINE);
  EXPECT_EQ(s.vertex[1], TraceFirstVertex(line.get()));
  EXPECT_EQ(n, NodeAt(line.get(), 0));
}

TEST(TraceSegmentNav, SegmentsOfAMinimumLength) {
  // The three segments have lengths 0, 1 and 0, so with a minimum of 1e-6 just the middle one
  // qualifies, and with 2.0 none does.
  TraceHandle t(MakeTrace({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}));
  TraceSegment_t s{};
  ASSERT_EQ(TraceFirstSegment(1e-6, t.get(), &s), ERR_OK);
  EXPECT_EQ(s.startNode, NodeAt(t.get(), 1));
  EXPECT_EQ(s.index, 1);
  EXPECT_EQ(TraceFirstSegment(2.0, t.get(), &s), ERR_BAD_ARG);
  ASSERT_EQ(TraceLastSegment(1e-6, t.get(), &s), ERR_OK);
  EXPECT_EQ(s.startNode, NodeAt(t.get(), 1));
  EXPECT_EQ(TraceLastSegment(2.0, t.get(), &s), ERR_BAD_ARG);
  // From a cursor, the index counts from there.
  RingNode_t* cursor = NodeAt(t.get(), 0);
  // The count from a cursor begins at 1: the empty segment at node 0 is 1 and the long one is 2.
  // TraceFirstSegment counts from 0 and calls the same segment 1.
  ASSERT_EQ(TraceNextLongSegment(1e-6, t.get(), &cursor, &s), ERR_OK);
  EXPECT_EQ(s.startNode, NodeAt(t.get(), 1));  // past the empty segment at the cursor
  EXPECT_EQ(s.index, 2);
  cursor = NodeAt(t.get(), 1);
  ASSERT_EQ(TraceNextLongSegment(1e-6, t.get(), &cursor, &s), ERR_OK);
  EXPECT_EQ(s.startNode, NodeAt(t.get(), 1));
  EXPECT_EQ(s.index, 1);
  cursor = NodeAt(t.get(), 3);
  ASSERT_EQ(TracePrevLongSegment(1e-6, t.get(), &cursor, &s), ERR_OK);
  EXPECT_EQ(s.startNode, NodeAt(t.get(), 1));
  EXPECT_EQ(s.index, -2);  // the second segment back from the cursor
  // The call before moved the cursor back to node 1. What remains behind it is the empty segment,
  // so the search now fails.
  EXPECT_EQ(TracePrevLongSegment(1e-6, t.get(), &cursor, &s), ERR_BAD_ARG);
}

TEST(TraceSegmentNav, PointsOnSegments) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    double t;
    Vec3_t p, d;
  } cases[] = {
      {"line", {{0, 0, 0}, {2, 0, 2}}, 0.25, {0.5, 0, 0.5}, {std::sqrt(0.5), 0, std::sqrt(0.5)}},
      {"arc", {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, 0.5, {0, 1, 0}, {-1, 0, 0}},
      {"point", {{3, 3, 3}}, 0.5, {3, 3, 3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    ASSERT_EQ(TraceNextSegment(t.get(), &cursor, &s), 1);
    Vec3_t p, d;
    // A quarter of the line to (2,0,2) is (0.5,0,0.5), with a direction of unit length. Halfway
    // round the arc is its top, where a counter-clockwise tangent points to -x. A lone vertex has
    // no direction and gives zero, yet still returns ERR_OK.
    EXPECT_EQ(TraceSegmentPointAt(&s, c.t, &p, &d), ERR_OK);
    ExpectVec(p, c.p.x, c.p.y, c.p.z, 1e-12);
    ExpectVec(d, c.d.x, c.d.y, c.d.z, 1e-12);
  }
}

TEST(TraceSegmentNav, TangentAndFrameAtANode) {
  TraceHandle t(MakeTrace({{5, 5, 0}, {5, 5, 0}, {5, 7, 0}, {1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}));
  Vec3_t p, d, n;
  // The first two vertices coincide, so the segment at the start has no direction. The tangent
  // (0,1) comes from the next one, up to (5,7).
  ASSERT_EQ(TraceTangentAtNodeXY(0.5, nullptr, t.get(), &p, &d), ERR_OK);
  ExpectVec(p, 5, 5, 0);
  ExpectVec(d, 0, 1, 0);
  ASSERT_EQ(TraceTangentAtNodeXY(0.5, RingNodeAt(t.get(), 3), t.get(), &p, &d), ERR_OK);
  ExpectVec(p, 5, 5, 0);  // always the trace's first vertex
  ExpectVec(d, -1, 0, 0, 1e-12);
  // The normal lies to the right of the direction: heading along +y it points to +x.
  ASSERT_EQ(TraceFrameAtNode(0.0, nullptr, t.get(), &p, &d, &n), ERR_OK);
  ExpectVec(d, 0, 1, 0);
  ExpectVec(n, 1, 0, 0);
  EXPECT_EQ(TraceTangentAtNodeXY(0.5, nullptr, nullptr, &p, &d), ERR_BAD_ARG);
}

TEST(TraceSegmentNav, TangentsAtPositions) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  RingNode_t* n0 = NodeAt(t.get(), 0);
  RingNode_t* n1 = NodeAt(t.get(), 1);
  RingNode_t* n2 = NodeAt(t.get(), 2);
  // At a vertex the first tangent is that of the segment arriving and the second that of the one
  // leaving. The middle vertex gives the same pair whether reached as parameter 0 of the second
  // segment or as 1 of the first. With a count of 1 the second is expected to be zero.
  struct Case {
    const char* name;
    RingNode_t* start;
    RingNode_t* end;
    double param;
    Vec3_t first, second;
    int32_t count;
  } cases[] = {
      {"middle vertex at parameter 0", n1, n2, 0.0, {1, 0, 0}, {0, 1, 0}, 2},
      {"end of the first segment", n0, n1, 1.0, {1, 0, 0}, {0, 1, 0}, 2},
      {"end of an open trace", n1, n2, 1.0, {0, 1, 0}, {0, 0, 0}, 1},
      {"start of an open trace", n0, n1, 0.0, {1, 0, 0}, {0, 0, 0}, 1},
      {"inside a segment", n1, n2, 0.5, {0, 1, 0}, {0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3_t a, b;
    int32_t count = 0;
    TraceTangentsAt(t.get(), TraceNodeVertex(c.start), TraceNodeVertex(c.end), c.start, c.end, c.param, &a, &b,
                    &count);
    EXPECT_EQ(count, c.count);
    ExpectVec(a, c.first.x, c.first.y, c.first.z);
    ExpectVec(b, c.second.x, c.second.y, c.second.z);
  }
  // At the first vertex of a closed square both sides are known.
  TraceHandle sq(MakeTrace({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}));
  Vec3_t a, b;
  int32_t count = 0;
  TraceTangentsAt(sq.get(), TraceFirstVertex(sq.get()), TraceNodeVertex(NodeAt(sq.get(), 1)), NodeAt(sq.get(), 0),
                  NodeAt(sq.get(), 1), 0.0, &a, &b, &count);
  EXPECT_EQ(count, 2);
  // The segment arriving at the start is the last side, from (0,1) down to (0,0), found across the
  // closing vertex.
  ExpectVec(a, 0, -1, 0);
  ExpectVec(b, 1, 0, 0);
}

TEST(TraceSegmentNav, SameSegmentAndVertexCursor) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  RingNode_t* c1 = nullptr;
  RingNode_t* c2 = nullptr;
  TraceSegment_t a{}, b{};
  TraceNextSegment(t.get(), &c1, &a);
  TraceNextSegment(t.get(), &c2, &b);
  // The segments were filled through separate cursors, so sameness depends on what they refer to
  // and not on which struct is used.
  EXPECT_EQ(TraceSegmentSame(&a, &b), 1);
  TraceNextSegment(t.get(), &c2, &b);
  EXPECT_EQ(TraceSegmentSame(&a, &b), 0);

  TraceVertexCursor_t cursor{t.get(), t.get()->nodes, nullptr};
  std::vector<int> results;
  std::vector<double> xs;
  for (int i = 0; i < 4; ++i) {
    // Preset so that an untouched point can be told from a real one: the fourth call returns 0 and
    // leaves x at -1.
    Vec3_t p{-1, -1, -1};
    results.push_back(TraceCursorNext(&cursor, &p));
    xs.push_back(p.x);
  }
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ(xs, (std::vector<double>{0, 1, 2, -1}));
  TraceHandle one(MakeTrace({{7, 0, 0}}));
  TraceVertexCursor_t c{one.get(), one.get()->nodes, nullptr};
  Vec3_t p;
  EXPECT_EQ(TraceCursorNext(&c, &p), 1);
  EXPECT_EQ(TraceCursorNext(&c, &p), 0);
}

}  // namespace
