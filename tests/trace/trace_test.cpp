/*
 * Exercises the trace library through its C interface: walking a ring of vertices as segments,
 * measuring those segments, building shapes, and copying, listing and freeing traces. A typical
 * test turns a short vertex table into a ring with MakeTrace, lets a handle own it, makes the call
 * under test and reads the result back through Vertices or a segment cursor. Outputs are often
 * preset to odd values, so that a check can tell a written result from an untouched one. Error
 * codes matter as much as geometry here, because several calls report success while creating
 * nothing.
 */
#include "trace/trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "trace_test_util.h"

namespace {

// Short enough for the vertex tables. A vertex with this flag lies on an arc between its
// neighbours and ends no segment itself: one flagged vertex between two plain ones makes an arc,
// two in a row make a full circle.
constexpr int32_t A = TRACE_VF_ARC;
// Sine of 120 degrees, so (-0.5, kS3) and (-0.5, -kS3) are the unit circle's points at 120 and 240
// degrees.
const double kS3 = std::sqrt(3.0) / 2.0;

// One input ring and the walk expected from it. kinds and endIndex run in parallel and must have
// equal length, since the test checks its index against kinds alone before reading both.
struct SegmentCase {
  const char* name;
  std::vector<TestVertex> vertices;
  std::vector<int32_t> kinds;  // kinds of the segments produced, in order
  std::vector<int> endIndex;   // index of each segment's end vertex
};

// In "line then arc" the vertices 0 to 4 give a line ending at 1, an arc that passes the flagged
// vertex 2 and ends at 3, and a line ending at 4, hence the end indexes 1, 3, 4.
std::vector<SegmentCase> SegmentCases() {
  // The dangling rows end in flagged vertices with no plain vertex behind them. Such a tail yields
  // no segment, but the whole segments before it still count: the first row keeps its line, the
  // second has nothing left.
  return {
      {"empty", {}, {}, {}},
      {"one vertex", {{1, 2, 3}}, {TRACE_SEG_POINT}, {0}},
      {"line", {{0, 0, 0}, {1, 0, 0}}, {TRACE_SEG_LINE}, {1}},
      {"polyline", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {TRACE_SEG_LINE, TRACE_SEG_LINE, TRACE_SEG_LINE},
       {1, 2, 3}},
      {"arc", {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, {TRACE_SEG_ARC}, {2}},
      {"full circle", {{1, 0, 0}, {-0.5, kS3, 0, A}, {-0.5, -kS3, 0, A}, {1, 0, 0}}, {TRACE_SEG_ARC2}, {3}},
      {"line then arc", {{2, 0, 0}, {1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}, {-2, 0, 0}},
       {TRACE_SEG_LINE, TRACE_SEG_ARC, TRACE_SEG_LINE}, {1, 3, 4}},
      {"dangling arc point", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0, A}}, {TRACE_SEG_LINE}, {1}},
      {"dangling second arc point", {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0, A}}, {}, {}},
  };
}

// Walks each ring from start to end and then asks the two counting functions, which must agree
// with the walk.
TEST(TraceSegments, IterationYieldsTheEncodedSegments) {
  for (const SegmentCase& c : SegmentCases()) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vertices));
    const std::vector<TraceVertex_t> vs = Vertices(t.get());
    // A null cursor asks for the first segment. Each successful call leaves it on the end node of
    // the segment delivered, which is where the next one starts.
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    size_t i = 0;
    while (TraceNextSegment(t.get(), &cursor, &s)) {
      // Must be an ASSERT: a surplus segment would otherwise index past the end of both
      // expectation vectors below.
      ASSERT_LT(i, c.kinds.size());
      EXPECT_EQ(s.kind, c.kinds[i]);
      EXPECT_EQ(s.index, static_cast<int32_t>(i));
      EXPECT_EQ(s.endNode, cursor);
      // A segment names its ends twice, as ring nodes and as vertex pointers. Both forms have to
      // lead to the same vertex in the ring, not to equal copies.
      EXPECT_EQ(TraceNodeVertex(s.endNode), TraceSegmentEnd(&s));
      // Ring indexes count arc points too, so they run ahead of the segment number once an arc has
      // been passed.
      EXPECT_EQ(RingIndexOfNode(s.endNode, t.get()), c.endIndex[i]);
      EXPECT_EQ(TraceNodeVertex(s.startNode), s.vertex[0]);
      // A lone vertex serves as both start and end of its segment.
      if (s.kind == TRACE_SEG_POINT) {
        EXPECT_EQ(s.vertex[0], s.vertex[1]);
      }
      ++i;
    }
    // The check inside the loop catches surplus segments; this one catches a walk that stops too
    // early.
    EXPECT_EQ(i, c.kinds.size());
    EXPECT_EQ(TraceSegmentCount(t.get()), static_cast<int>(c.kinds.size()));
    int arcs = 0;
    // The comparison result is added as 0 or 1. A full circle counts as one arc segment, although
    // it holds two arc points.
    for (int32_t k : c.kinds) arcs += k == TRACE_SEG_ARC || k == TRACE_SEG_ARC2;
    EXPECT_EQ(TraceArcSegmentCount(t.get()), arcs);
  }
}

// A null trace behaves like an empty one: the walk ends at once and both counts are zero.
TEST(TraceSegments, NullTraceHasNoSegments) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  EXPECT_EQ(TraceNextSegment(nullptr, &cursor, &s), 0);
  EXPECT_EQ(TraceSegmentCount(nullptr), 0);
  EXPECT_EQ(TraceArcSegmentCount(nullptr), 0);
}

// Every case is a single segment, so one step of the cursor is enough. The line measures sqrt(9 +
// 16 + 144) = 13, and the quarter circle of radius 2 measures 2 * pi / 2 = pi.
TEST(TraceSegments, LengthsAndMidPoints) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vertices;
    double length;
    // Halfway along the path, not along the chord: the half circle gives (0, 1, 0) rather than the
    // origin, and the full circle gives the point opposite its start.
    Vec3_t mid;
  } cases[] = {
      {"line", {{0, 0, 0}, {3, 4, 12}}, 13.0, {1.5, 2, 6}},
      {"half circle", {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, kPi, {0, 1, 0}},
      {"quarter circle clockwise", {{0, 2, 0}, {std::sqrt(2.0), std::sqrt(2.0), 0, A}, {2, 0, 0}}, kPi, {std::sqrt(2.0), std::sqrt(2.0), 0}},
      {"full circle", {{1, 0, 0}, {-0.5, kS3, 0, A}, {-0.5, -kS3, 0, A}, {1, 0, 0}}, kTwoPi, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vertices));
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    ASSERT_EQ(TraceNextSegment(t.get(), &cursor, &s), 1);
    // No length can be negative, so a call that writes nothing fails the comparison below.
    double len = -1;
    EXPECT_EQ(TraceSegmentLength(&s, &len), ERR_OK);
    EXPECT_NEAR(len, c.length, 1e-12);
    Vec3_t mid{};
    EXPECT_EQ(TraceSegmentMidPoint(&s, &mid), ERR_OK);
    ExpectVec(mid, c.mid.x, c.mid.y, c.mid.z, 1e-12);
  }
}

// The two calls treat a point differently: the length is written as zero, while the middle is not
// written at all. A caller must therefore preset the middle itself.
TEST(TraceSegments, PointSegmentHasNoLengthAndLeavesTheMidPointAlone) {
  TraceHandle t(MakeTrace({{1, 2, 3}}));
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  ASSERT_EQ(TraceNextSegment(t.get(), &cursor, &s), 1);
  double len = -1;
  TraceSegmentLength(&s, &len);
  EXPECT_EQ(len, 0.0);
  Vec3_t mid{7, 7, 7};
  TraceSegmentMidPoint(&s, &mid);
  ExpectVec(mid, 7, 7, 7);
}

// The middle vertex has to carry the arc flag. The same three positions are refused with
// ERR_FAILED while b is plain and accepted once it is flagged; a null vertex gives ERR_EMPTY
// instead.
TEST(TraceSegments, ArcMidPointRefusesMissingAndNonArcVertices) {
  TraceVertex_t a{}, b{}, c{};
  a.x = 1;
  b.y = 1;
  c.x = -1;
  Vec3_t p;
  EXPECT_EQ(TraceSegmentArcMidPoint(nullptr, &b, &c, &p), ERR_EMPTY);
  EXPECT_EQ(TraceSegmentArcMidPoint(&a, &b, &c, &p), ERR_FAILED);
  b.flags = TRACE_VF_ARC;
  EXPECT_EQ(TraceSegmentArcMidPoint(&a, &b, &c, &p), ERR_OK);
  // The points span the upper unit half circle, whose middle is b itself.
  ExpectVec(p, 0, 1, 0);
}

// Directions are taken in the XY plane and point along the travel. The line to (2, 0, 5) shows
// that height is dropped before scaling to unit length: its tangent is (1, 0), not (2, 0) divided
// by sqrt(29).
TEST(TraceSegments, TangentsAndNormalsInXY) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vertices;
    // Tangents at the segment's start and end. Both half circles pass over the top, so each leaves
    // upwards and arrives downwards, whichever way it turns.
    Vec3_t ts, te;
  } cases[] = {
      {"line", {{0, 0, 0}, {2, 0, 5}}, {1, 0, 0}, {1, 0, 0}},
      {"counter-clockwise half circle", {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, {0, 1, 0}, {0, -1, 0}},
      {"clockwise half circle", {{-1, 0, 0}, {0, 1, 0, A}, {1, 0, 0}}, {0, 1, 0}, {0, -1, 0}},
      {"clockwise quarter", {{0, 1, 0}, {std::sqrt(0.5), std::sqrt(0.5), 0, A}, {1, 0, 0}}, {1, 0, 0}, {0, -1, 0}},
      {"full circle", {{1, 0, 0}, {-0.5, kS3, 0, A}, {-0.5, -kS3, 0, A}, {1, 0, 0}}, {0, 1, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vertices));
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    ASSERT_EQ(TraceNextSegment(t.get(), &cursor, &s), 1);
    Vec3_t ns, ne, ts, te;
    // The normals come first in the argument list and the tangents after them. All four have the
    // same type, so the compiler will not notice a swap.
    TraceSegmentTangents(&s, &ns, &ne, &ts, &te);
    ExpectVec(ts, c.ts.x, c.ts.y, 0, 1e-12);
    ExpectVec(te, c.te.x, c.te.y, 0, 1e-12);
    // Each normal is its tangent's left normal.
    ExpectVec(ns, -ts.y, ts.x, 0, 1e-15);
    ExpectVec(ne, -te.y, te.x, 0, 1e-15);
  }
}

// A line that only rises in Z has no direction in XY, and a single point has none at all. Both
// must give zero vectors rather than the result of dividing by a zero length.
TEST(TraceSegments, DegenerateAndPointSegmentsHaveZeroTangents) {
  for (const std::vector<TestVertex>& vs : {std::vector<TestVertex>{{1, 1, 0}, {1, 1, 4}}, std::vector<TestVertex>{{3, 3, 3}}}) {
    TraceHandle t(MakeTrace(vs));
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    ASSERT_EQ(TraceNextSegment(t.get(), &cursor, &s), 1);
    // Preset to 9 so that the zeros checked below must have been written by the call.
    Vec3_t ns{9, 9, 9}, ne{9, 9, 9}, ts{9, 9, 9}, te{9, 9, 9};
    TraceSegmentTangents(&s, &ns, &ne, &ts, &te);
    // A tolerance of 0 demands exact zeros.
    for (const Vec3_t& v : {ns, ne, ts, te}) ExpectVec(v, 0, 0, 0, 0);
  }
}

// Finding no quadrant point is still a success: the line and the collinear arc return ERR_OK with
// a count of 0.
TEST(TraceSegments, QuadrantPointsOfArcsAndCircles) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vertices;
    int count;
  } cases[] = {
      // The frame's axes are the arc's own; only counts are frame-free.
      {"full circle", {{1, 0, 0}, {-0.5, kS3, 0, A}, {-0.5, -kS3, 0, A}, {1, 0, 0}}, 4},
      {"line", {{0, 0, 0}, {1, 0, 0}}, 0},
      {"collinear arc", {{0, 0, 0}, {1, 0, 0, A}, {2, 0, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vertices));
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    ASSERT_EQ(TraceNextSegment(t.get(), &cursor, &s), 1);
    // Four is the largest count any case here expects, reached by the full circle.
    Vec3_t pts[4];
    int32_t n = -1;
    EXPECT_EQ(TraceSegmentQuadrantPoints(&s, pts, &n), ERR_OK);
    EXPECT_EQ(n, c.count);
    // The distance from the origin is 1 only because the circle case is a unit circle around it.
    // The other cases have no points, so the loop does not run for them.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), 1.0, 1e-12);
  }
}

// An arc's own ends count when they fall on a quadrant angle, which is why this half circle has
// three points and not just the one at 90 degrees.
TEST(TraceSegments, QuadrantPointsOfAHalfCircleInItsOwnFrame) {
  // The half circle through (0, 1) runs counter-clockwise, so its frame's
  // axes are the world's: it passes the quadrant angles 0, 90 and 180 degrees.
  TraceHandle t(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}));
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  ASSERT_EQ(TraceNextSegment(t.get(), &cursor, &s), 1);
  Vec3_t pts[4];
  int32_t n = 0;
  TraceSegmentQuadrantPoints(&s, pts, &n);
  // Stops the test before the array is read, as entries beyond the count are never filled.
  ASSERT_EQ(n, 3);
  ExpectVec(pts[0], 1, 0, 0);
  ExpectVec(pts[1], 0, 1, 0);
  ExpectVec(pts[2], -1, 0, 0);
  // Works on a copy with the flag cleared, so the trace's own vertex stays an arc point for the
  // call after it.
  TraceVertex_t line = *s.vertex[1];
  line.flags = 0;
  EXPECT_EQ(TraceArcQuadrantPoints(s.vertex[0], &line, s.vertex[2], pts, &n), ERR_FAILED);
  EXPECT_EQ(TraceArcQuadrantPoints(nullptr, s.vertex[1], s.vertex[2], pts, &n), ERR_EMPTY);
}

// The first direction goes to the segment's first vertex and the second to its last, while the arc
// point between keeps its position and flag.
TEST(TraceSegments, AppendWithDirsCopiesVerticesAndSetsEndDirections) {
  TraceHandle src(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}));
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  ASSERT_EQ(TraceNextSegment(src.get(), &cursor, &s), 1);
  const Vec3_t d0{0, 1, 0}, d1{0, -1, 0};
  // Starts out null, so the first call also has to create the trace it appends to.
  TraceHandle dst;
  TraceSegmentAppendWithDirs(&s, &d0, &d1, dst.addr());
  ASSERT_NE(dst.get(), nullptr);
  std::vector<TraceVertex_t> vs = Vertices(dst.get());
  ASSERT_EQ(vs.size(), 3u);
  ExpectVertex(vs[1], 0, 1, 0, A);
  ExpectVec(vs[0].auxDir0, 0, 1, 0);
  ExpectVec(vs[2].auxDir0, 0, -1, 0);
  // The direction is also found on the source trace, so the call changes the ring that the segment
  // points into.
  ExpectVec(TraceFirstVertex(src.get())->auxDir0, 0, 1, 0);
  // A second call appends behind the first.
  TraceSegmentAppendWithDirs(&s, &d0, &d1, dst.addr());
  // All three vertices are appended again; nothing is merged where the copies meet.
  EXPECT_EQ(RingCount(dst.get()), 6);
}

// The return value tells whether more vertices follow, not whether one was delivered. The third
// call returns 0 and still hands out the vertex at x = 2, so a caller must use the point before
// testing the result.
TEST(TraceCursor, DeliversEveryVertexOnceWithItsMark) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0, TRACE_VF_MARK}, {2, 0, 0}}));
  TraceVertexCursor_t c{t.get(), t.get()->nodes, nullptr};
  std::vector<int> results, marks;
  std::vector<double> xs;
  for (int i = 0; i < 3; ++i) {
    Vec3_t p{};
    // Neither 0 nor 1, so the marks compared below must come from the call.
    int32_t mark = -1;
    results.push_back(TraceCursorNextPoint(&c, &p, &mark));
    marks.push_back(mark);
    xs.push_back(p.x);
  }
  EXPECT_EQ(results, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(marks, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(xs, (std::vector<double>{0, 1, 2}));
  // Spent: nothing more, nothing written.
  Vec3_t p{5, 5, 5};
  // The mark pointer may be null when the caller does not need it.
  EXPECT_EQ(TraceCursorNextPoint(&c, &p, nullptr), 0);
  ExpectVec(p, 5, 5, 5);
  // A cursor with no current node is already spent, even though its trace still has vertices.
  TraceVertexCursor_t empty{t.get(), nullptr, nullptr};
  EXPECT_EQ(TraceCursorNextPoint(&empty, &p, nullptr), 0);
}

// A null trace pointer makes the first call create the ring, and later calls add at its end. The
// ring gets room for the whole vertex structure, not just the position.
TEST(TraceBuilders, AddPointCreatesAndAppends) {
  TraceHandle t;
  const Vec3_t a{1, 2, 3}, b{4, 5, 6};
  EXPECT_EQ(TraceAddPoint(&a, t.addr()), ERR_OK);
  EXPECT_EQ(TraceAddPoint(&b, t.addr()), ERR_OK);
  std::vector<TraceVertex_t> vs = Vertices(t.get());
  ASSERT_EQ(vs.size(), 2u);
  ExpectVertex(vs[0], 1, 2, 3, 0);
  ExpectVertex(vs[1], 4, 5, 6, 0);
  EXPECT_EQ(vs[1].auxIndex0, 0);
  EXPECT_EQ(t.get()->payloadSize, static_cast<int32_t>(sizeof(TraceVertex_t)));
  EXPECT_EQ(TraceAddPoint(&a, nullptr), ERR_BAD_ARG);
}

// Points 5e-7 apart give ERR_OK but no trace, and the output is left as it was. Callers must
// preset the pointer and test it, since success alone does not mean a trace exists.
TEST(TraceBuilders, LineCreateSkipsPointsCloserThanTheMinimumSegment) {
  const Vec3_t a{0, 0, 0}, b{5e-7, 0, 0}, c{0, 0, 2};
  Trace_t dummy{};
  // The address of a real object lets any write to out show up, even a write of null. No handle
  // may own it, as it lives on the stack.
  Trace_t* sentinel = &dummy;
  Trace_t* out = sentinel;
  EXPECT_EQ(TraceLineCreate(&a, &b, &out), ERR_OK);
  EXPECT_EQ(out, sentinel);
  TraceHandle t;
  EXPECT_EQ(TraceLineCreate(&a, &c, t.addr()), ERR_OK);
  std::vector<TraceVertex_t> vs = Vertices(t.get());
  ASSERT_EQ(vs.size(), 2u);
  ExpectVertex(vs[1], 0, 0, 2, 0);
}

// The same three points give three vertices as an arc and four as a circle. The circle flags both
// later points and repeats the first one as a plain end, which also makes it closed.
TEST(TraceBuilders, ArcAndThreePointCircleFlagTheirArcPoints) {
  const Vec3_t a{1, 0, 0}, b{0, 1, 0}, c{-1, 0, 0};
  TraceHandle arc, circle;
  ASSERT_EQ(TraceArcCreate(&a, &b, &c, arc.addr()), ERR_OK);
  ASSERT_EQ(TraceCircleFrom3Points(&a, &b, &c, circle.addr()), ERR_OK);
  std::vector<int32_t> arcFlags, circleFlags;
  for (const TraceVertex_t& v : Vertices(arc.get())) arcFlags.push_back(v.flags);
  for (const TraceVertex_t& v : Vertices(circle.get())) circleFlags.push_back(v.flags);
  EXPECT_EQ(arcFlags, (std::vector<int32_t>{0, A, 0}));
  EXPECT_EQ(circleFlags, (std::vector<int32_t>{0, A, A, 0}));
  EXPECT_TRUE(TraceIsClosed(circle.get()));
  EXPECT_FALSE(TraceIsClosed(arc.get()));
}

// The circle starts on the x axis of its frame and has vertices at 0, 120, 240 and 360 degrees,
// turning counter-clockwise when seen against the normal.
TEST(TraceBuilders, CircleCreateInTheFrameOfItsAxes) {
  const Vec3_t centre{0, 0, 0}, x{1, 0, 0}, n{0, 0, 1};
  TraceHandle t;
  ASSERT_EQ(TraceCircleCreate(&centre, 1.0, &x, &n, t.addr()), ERR_OK);
  std::vector<TraceVertex_t> vs = Vertices(t.get());
  ASSERT_EQ(vs.size(), 4u);
  ExpectVertex(vs[0], 1, 0, 0, 0);
  ExpectVertex(vs[1], -0.5, kS3, 0, A);
  ExpectVertex(vs[2], -0.5, -kS3, 0, A);
  ExpectVertex(vs[3], 1, 0, 0, 0);

  // A circle in the XZ plane about (1, 2, 3): the normal -Y turns it from X towards Z.
  const Vec3_t c2{1, 2, 3}, ny{0, -1, 0};
  TraceHandle t2;
  ASSERT_EQ(TraceCircleCreate(&c2, 2.0, &x, &ny, t2.addr()), ERR_OK);
  vs = Vertices(t2.get());
  ExpectVertex(vs[0], 3, 2, 3, 0);
  // The vertex at 120 degrees: x is 1 + 2 * (-0.5) = 0 and z is 3 + 2 * kS3. Normal cross x axis
  // is (0, -1, 0) x (1, 0, 0) = (0, 0, 1), so the turn goes towards +Z.
  ExpectVertex(vs[1], 0, 2, 3 + 2 * kS3, A);
}

// The x axis must have a usable length and stand at right angles to the normal. An axis of length
// 1e-7 fails the first rule, and (1, 0, 1) against (1, 0, 0) the second. The output stays null, so
// there is nothing to free.
TEST(TraceBuilders, CircleAndPolygonRefuseBadFrames) {
  const Vec3_t centre{0, 0, 0}, x{1, 0, 0}, tiny{1e-7, 0, 0}, tilted{1, 0, 1};
  Trace_t* out = nullptr;
  EXPECT_EQ(TraceCircleCreate(&centre, 1.0, &tiny, &x, &out), ERR_DEGENERATE);
  EXPECT_EQ(TraceCircleCreate(&centre, 1.0, &x, &tilted, &out), ERR_DEGENERATE);
  EXPECT_EQ(TracePolygonCreate(&centre, 1.0, &x, &tilted, 6, &out), ERR_DEGENERATE);
  EXPECT_EQ(out, nullptr);
}

// A polygon repeats its first corner at the end, so 6 corners make 7 vertices. A count of zero or
// less is no error: it leaves just the starting vertex, which is then both front and back.
TEST(TraceBuilders, PolygonHasCountCornersAndCloses) {
  const Vec3_t centre{1, 1, 2}, x{1, 0, 0}, n{0, 0, 1};
  struct Case {
    int32_t count;
    size_t vertices;
  } cases[] = {{4, 5}, {6, 7}, {0, 1}, {-3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    TraceHandle t;
    ASSERT_EQ(TracePolygonCreate(&centre, 2.0, &x, &n, c.count, t.addr()), ERR_OK);
    std::vector<TraceVertex_t> vs = Vertices(t.get());
    ASSERT_EQ(vs.size(), c.vertices);
    ExpectVertex(vs.front(), 3, 1, 2, 0);
    ExpectVertex(vs.back(), 3, 1, 2, 0);
    for (const TraceVertex_t& v : vs) EXPECT_NEAR(std::hypot(v.x - 1, v.y - 1), 2.0, 1e-12);
  }
  TraceHandle square;
  ASSERT_EQ(TracePolygonCreate(&centre, 2.0, &x, &n, 4, square.addr()), ERR_OK);
  // The second corner lies a quarter turn on from (3, 1), at (1, 1 + 2).
  ExpectVertex(Vertices(square.get())[1], 1, 3, 2, 0);
}

// From a tolerance equal to the radius upwards, a turn gets 21 points, so two turns give 42. The
// fine case expects floor(6.283 / 0.2) + 1 = 32 points.
TEST(TraceBuilders, HelixPointsPerTurnFollowTheChordTolerance) {
  const Vec3_t centre{1, 2, 3};
  struct Case {
    const char* name;
    double tol;
    int32_t turns;
    double radius;
    size_t points;
  } cases[] = {
      {"tolerance above radius", 2.0, 1, 1.0, 21},
      {"tolerance equal radius", 1.0, 2, 1.0, 42},
      {"fine tolerance", 0.01, 1, 1.0, static_cast<size_t>(std::floor(kTwoPi / 0.2)) + 1},
      {"no turns", 0.01, 0, 1.0, 0},
      {"negative turns", 0.01, -2, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t;
    ASSERT_EQ(TraceHelixCreate(c.tol, c.turns, 0.5, c.radius, &centre, 1, t.addr()), ERR_OK);
    // With no turns, or a negative number of them, the result is a trace without vertices, not a
    // null pointer.
    ASSERT_NE(t.get(), nullptr);
    EXPECT_EQ(static_cast<size_t>(RingCount(t.get())), c.points);
  }
}

// The tolerance of 5 exceeds the radius of 2, so each turn has 21 points. Point k is at angle 2 pi
// k / 21 and height 1 + 0.42 k / 21.
TEST(TraceBuilders, HelixRisesByThePitchPerTurnAndTurnsByTheFlag) {
  const Vec3_t centre{0, 0, 1};
  for (int32_t ccw : {1, 0}) {
    SCOPED_TRACE(ccw);
    TraceHandle t;
    ASSERT_EQ(TraceHelixCreate(5.0, 2, 0.42, 2.0, &centre, ccw, t.addr()), ERR_OK);
    std::vector<TraceVertex_t> vs = Vertices(t.get());
    ASSERT_EQ(vs.size(), 42u);
    ExpectVertex(vs[0], 2, 0, 1, 0);
    // The second turn starts where the first did, a pitch higher.
    ExpectVertex(vs[21], 2, 0, 1.42, 0);
    // The last point stops one step short of two full turns, at 1 + 0.02 * 41 = 1.82 rather than
    // 1.84.
    EXPECT_NEAR(vs[41].z, 1 + 0.42 * 41 / 21, 1e-12);
    // Turning the other way mirrors the helix in Y; the start on the x axis is the same for both.
    EXPECT_NEAR(vs[1].y, (ccw ? 2 : -2) * std::sin(kTwoPi / 21), 1e-12);
  }
}

// Zero and negative tolerances have their own error. A tolerance of 1e-300 is positive, so it gets
// past that test and is refused as a bad argument instead.
TEST(TraceBuilders, HelixRefusesAToleranceThatAsksForEndlessPoints) {
  const Vec3_t centre{0, 0, 0};
  Trace_t* out = nullptr;
  EXPECT_EQ(TraceHelixCreate(0.0, 1, 1.0, 1.0, &centre, 1, &out), ERR_TOL_TOO_SMALL);
  EXPECT_EQ(TraceHelixCreate(-1.0, 1, 1.0, 1.0, &centre, 1, &out), ERR_TOL_TOO_SMALL);
  EXPECT_EQ(TraceHelixCreate(1e-300, 1, 1.0, 1.0, &centre, 1, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

// The rectangle lies at the middle of the box's height, (0 + 4) / 2 = 2, and repeats its first
// corner to close.
TEST(TraceLists, RectCreateIsCounterClockwiseAtMidHeight) {
  const Box_t box{{0, 0, 0}, {2, 1, 4}};
  TraceListHandle list;
  ASSERT_EQ(TraceListRectCreate(&box, list.addr()), ERR_OK);
  ASSERT_NE(list.l, nullptr);
  // Lists are circular, so a single node is its own successor.
  EXPECT_EQ(list.l->next, list.l);
  std::vector<TraceVertex_t> vs = Vertices(list.l->trace);
  ASSERT_EQ(vs.size(), 5u);
  const double expect[5][2] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}};
  for (int i = 0; i < 5; ++i) ExpectVertex(vs[i], expect[i][0], expect[i][1], 2, 0);
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(TraceListRectCreate(nullptr, &out), ERR_BAD_ARG);
}

// The flag is an output that success sets to 0, whatever it held before. The quad call shows that
// its pointer may be null.
TEST(TraceLists, LinePointAndQuadNodesClearTheirFlag) {
  const Vec3_t a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
  int32_t flag = 7;
  TraceListHandle line, point, quad;
  // Both ends are the same point. Unlike TraceLineCreate, this builder still makes a line of two
  // vertices.
  ASSERT_EQ(TraceListLineCreate(&a, &a, line.addr(), &flag), ERR_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(RingCount(line.l->trace), 2);  // no distance test
  flag = 7;
  ASSERT_EQ(TraceListPointCreate(&c, point.addr(), &flag), ERR_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(RingCount(point.l->trace), 1);
  ASSERT_EQ(TraceListQuadCreate(&a, &b, &c, &d, quad.addr(), nullptr), ERR_OK);
  EXPECT_EQ(RingCount(quad.l->trace), 5);
  EXPECT_TRUE(TraceIsClosed(quad.l->trace));
  EXPECT_EQ(quad.l->segmentCode, 0);
  EXPECT_EQ(quad.l->changeStamp, 0);
}

// Closing repeats the first point at the end, and a height, if given, replaces that of each point.
// Without one, the added point brings back the first height, 1; with one, the last height is 7.
TEST(TraceLists, FromPointArrayClosesAndReplacesHeights) {
  Array_t* pts = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(Vec3_t), 4, 4, &pts), ERR_OK);
  const Vec3_t p[3] = {{0, 0, 1}, {1, 0, 2}, {1, 1, 3}};
  for (const Vec3_t& q : p) ArrayAdd(&q, pts);
  const double z = 7;
  struct Case {
    int32_t close;
    const double* z;
    size_t count;
    double lastZ;
  } cases[] = {{0, nullptr, 3, 3}, {1, nullptr, 4, 1}, {1, &z, 4, 7}, {0, &z, 3, 7}};
  for (const Case& c : cases) {
    TraceListHandle list;
    int32_t flag = 3;
    ASSERT_EQ(TraceListFromPointArray(c.close, c.z, pts, list.addr(), &flag), ERR_OK);
    EXPECT_EQ(flag, 0);
    std::vector<TraceVertex_t> vs = Vertices(list.l->trace);
    ASSERT_EQ(vs.size(), c.count);
    EXPECT_EQ(vs.back().z, c.lastZ);
  }
  // Already closed in XY: nothing added.
  const Vec3_t back{0, 0, 9};
  // Matches the first point in X and Y but not in Z, which is enough for the outline to count as
  // closed.
  ArrayAdd(&back, pts);
  TraceListHandle closed;
  ASSERT_EQ(TraceListFromPointArray(1, nullptr, pts, closed.addr(), nullptr), ERR_OK);
  EXPECT_EQ(RingCount(closed.l->trace), 4);
  // An empty array is refused, and no list node is made for it.
  ArrayClear(pts);
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(TraceListFromPointArray(1, nullptr, pts, &out, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  ArrayFree(pts);
}

TEST(TraceLists, NodeCreateAndAppend) {
  TraceListNode_t* node = nullptr;
  EXPECT_EQ(TraceListNodeCreate(nullptr, &node), ERR_EMPTY);
  EXPECT_EQ(TraceListAppend(nullptr, &node), ERR_BAD_ARG);
  TraceListHandle list;
  for (int i = 0; i < 3; ++i) {
    const Vec3_t p{static_cast<double>(i), 0, 0};
    Trace_t* t = nullptr;
    ASSERT_EQ(TraceAddPoint(&p, &t), ERR_OK);
    // The list takes over the trace, so t is not freed here; the list handle releases it with its
    // node.
    ASSERT_EQ(TraceListAppend(t, list.addr()), ERR_OK);
  }
  ASSERT_EQ(BsListCount(list.l), 3);
  // The predecessor of the head is the tail, so this reads the trace added last.
  EXPECT_EQ(TraceFirstVertex(TraceListPrev(list.l)->trace)->x, 2.0);
}

// The first call creates a group, and later calls add to the last one. Each call takes over the
// caller's nodes and clears the pointer, so they cannot be freed twice.
TEST(TraceLists, GroupAppendMovesNodesIntoTheLastGroup) {
  TraceListListNode_t* groups = nullptr;
  for (int i = 0; i < 2; ++i) {
    const Vec3_t p{static_cast<double>(i), 0, 0};
    TraceListNode_t* node = nullptr;
    ASSERT_EQ(TraceListPointCreate(&p, &node, nullptr), ERR_OK);
    ASSERT_EQ(TraceListGroupAppend(&node, &groups), ERR_OK);
    EXPECT_EQ(node, nullptr);
  }
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(BsListCount(groups), 1);
  EXPECT_EQ(BsListCount(groups->traces), 2);
  // Zeroed memory gives the new group an empty trace list. Being last, it must receive the next
  // node, while the first group keeps its two.
  TraceListListNode_t* second = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  BsListAppendTyped(second, &groups);
  const Vec3_t p{5, 0, 0};
  TraceListNode_t* node = nullptr;
  ASSERT_EQ(TraceListPointCreate(&p, &node, nullptr), ERR_OK);
  ASSERT_EQ(TraceListGroupAppend(&node, &groups), ERR_OK);
  EXPECT_EQ(BsListCount(second->traces), 1);
  EXPECT_EQ(TraceListListFree(&groups), ERR_OK);
  EXPECT_EQ(groups, nullptr);
}

// A list of several traces moves whole and in order: a group that took only
// the list's head would lose the others (the sanitizer build reports them).
TEST(TraceLists, GroupAppendMovesAWholeListInOrder) {
  TraceListListNode_t* groups = nullptr;
  TraceListNode_t* first = nullptr;
  const Vec3_t p0{0, 0, 0};
  ASSERT_EQ(TraceListPointCreate(&p0, &first, nullptr), ERR_OK);
  ASSERT_EQ(TraceListGroupAppend(&first, &groups), ERR_OK);
  TraceListNode_t* list = nullptr;
  for (int i = 1; i <= 3; ++i) {
    const Vec3_t p{static_cast<double>(i), 0, 0};
    Trace_t* t = nullptr;
    ASSERT_EQ(TraceAddPoint(&p, &t), ERR_OK);
    ASSERT_EQ(TraceListAppend(t, &list), ERR_OK);
  }
  // The target group already holds the trace at x = 0, so the moved list must follow it as 1, 2,
  // 3.
  ASSERT_EQ(TraceListGroupAppend(&list, &groups), ERR_OK);
  EXPECT_EQ(list, nullptr);
  ASSERT_EQ(BsListCount(groups), 1);
  ASSERT_EQ(BsListCount(groups->traces), 4);
  const TraceListNode_t* n = groups->traces;
  // Bounded by the count, because following a circular list never reaches a null.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(TraceFirstVertex(n->trace)->x, static_cast<double>(i));
    n = TraceListNext(n);
  }
  EXPECT_EQ(TraceListListFree(&groups), ERR_OK);
}

// Vertex data is copied with its auxiliary fields, while the tag and attached items stay with the
// original. Sharing the items would leave two traces releasing the same object.
TEST(TraceCopies, CopyKeepsVerticesButNotTagOrAttachments) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0, A}, {2, 0, 0}}));
  TraceVertex_t* v = TraceFirstVertex(t.get());
  v->auxIndex0 = 11;
  v->auxDir1 = Vec3_t{1, 2, 3};
  t.get()->tag = 202;
  // Nothing in the test frees this block: the trace owns it from here on.
  ASSERT_EQ(TraceAttachItem(t.get(), 1, malloc(8)), ERR_OK);
  // Static storage must never be freed, so it is attached as borrowed.
  static int borrowed = 0;
  ASSERT_EQ(TraceAttachItem(t.get(), kRingItemBorrowed, &borrowed), ERR_OK);
  TraceHandle c;
  ASSERT_EQ(TraceCopy(t.get(), c.addr()), ERR_OK);
  EXPECT_EQ(c.get()->tag, 0);
  EXPECT_EQ(c.get()->items, nullptr);
  std::vector<TraceVertex_t> vs = Vertices(c.get());
  ASSERT_EQ(vs.size(), 3u);
  EXPECT_EQ(vs[0].auxIndex0, 11);
  ExpectVec(vs[0].auxDir1, 1, 2, 3);
  EXPECT_EQ(vs[1].flags, A);
  // Just an alias, preset to a non-null value to show that a failed copy clears its output. The
  // handle still owns the trace.
  Trace_t* out = t.get();
  EXPECT_EQ(TraceCopy(nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

TEST(TraceCopies, ShortPayloadsTravelAsTheirPrefix) {
  // A ring of flags and positions only is a trace too.
  Trace_t* shortTrace = nullptr;
  // This ring's nodes are smaller than the vertex structure, so adding and loading must stop at
  // the payload size. Touching a full vertex would run past the node.
  ASSERT_EQ(RingCreate(kTraceVertexMinPayload, &shortTrace), ERR_OK);
  TraceHandle owner(shortTrace);
  TraceVertex_t v{};
  v.x = 4;
  v.flags = TRACE_VF_MARK;
  ASSERT_EQ(TraceAddVertex(shortTrace, &v), ERR_OK);
  TraceHandle c;
  ASSERT_EQ(TraceCopy(shortTrace, c.addr()), ERR_OK);
  EXPECT_EQ(c.get()->payloadSize, kTraceVertexMinPayload);
  std::vector<TraceVertex_t> vs = Vertices(c.get());
  ASSERT_EQ(vs.size(), 1u);
  ExpectVertex(vs[0], 4, 0, 0, TRACE_VF_MARK);
  // The short ring does not store this field, so loading has to supply a zero for it.
  EXPECT_EQ(vs[0].auxIndex0, 0);
}

TEST(TraceCopies, ListCopyCopiesEveryFieldOfEveryNode) {
  TraceListHandle list;
  for (int i = 0; i < 3; ++i) {
    const Vec3_t p{static_cast<double>(i), 0, 0};
    TraceListNode_t* node = nullptr;
    ASSERT_EQ(TraceListPointCreate(&p, &node, nullptr), ERR_OK);
    node->segmentCode = 100 + i;
    node->entryKind = 203;
    // Gives the three nodes different flags: none, avoid, and avoid with pass-through. A copy that
    // mixed up its nodes would show.
    node->regionFlags = i == 0 ? 0 : REGION_AVOID | (i == 2 ? REGION_PASS_THROUGH : 0);
    node->changeStamp = 9;
    BsListAppendTyped(node, list.addr());
  }
  RingDestroy(&TraceListNext(list.l)->trace);  // a node without a trace
  TraceListHandle copy;
  ASSERT_EQ(TraceListCopy(list.l, copy.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(copy.l), 3);
  TraceListNode_t* n = copy.l;
  for (int i = 0; i < 3; ++i, n = TraceListNext(n)) {
    EXPECT_EQ(n->segmentCode, 100 + i);
    EXPECT_EQ(n->entryKind, 203);
    EXPECT_EQ(n->regionFlags, i == 0 ? 0 : REGION_AVOID | (i == 2 ? REGION_PASS_THROUGH : 0));
    EXPECT_EQ(n->changeStamp, 9);
    if (i == 1) {
      // The missing trace stays missing. The node is still copied with its other fields, so the
      // count and order of the list are kept.
      EXPECT_EQ(n->trace, nullptr);
    } else {
      ASSERT_NE(n->trace, nullptr);
      EXPECT_EQ(TraceFirstVertex(n->trace)->x, i);
    }
  }
  // Preset to the source list, so the check below proves that a failure writes null.
  TraceListNode_t* out = list.l;
  EXPECT_EQ(TraceListCopy(nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

TEST(TraceCopies, ListAttachAndTagReachEveryTrace) {
  TraceListHandle list;
  for (int i = 0; i < 2; ++i) {
    const Vec3_t p{static_cast<double>(i), 0, 0};
    TraceListNode_t* node = nullptr;
    ASSERT_EQ(TraceListPointCreate(&p, &node, nullptr), ERR_OK);
    BsListAppendTyped(node, list.addr());
  }
  static int shared = 0;
  // Two traces hold the same object, which works only as a borrowed item: neither may free it.
  ASSERT_EQ(TraceListAttachItem(list.l, kRingItemBorrowed, &shared), ERR_OK);
  EXPECT_EQ(TraceListSetTag(202, list.l), ERR_OK);
  for (TraceListNode_t* n : {list.l, TraceListNext(list.l)}) {
    ASSERT_NE(n->trace->items, nullptr);
    EXPECT_EQ(n->trace->items->object, &shared);
    EXPECT_EQ(n->trace->tag, 202);
  }
  EXPECT_EQ(TraceListAttachItem(nullptr, 1, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TraceAttachItem(nullptr, 1, nullptr), ERR_BAD_ARG);
}

TEST(TraceCopies, FreesClearTheOwnersPointers) {
  TraceListListNode_t* holder = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  // A node made by hand has to be linked to itself, as the list functions expect a circle.
  holder->next = holder->prev = holder;
  const Vec3_t a{0, 0, 0}, b{1, 0, 0};
  ASSERT_EQ(TraceListLineCreate(&a, &b, &holder->traces, nullptr), ERR_OK);
  EXPECT_EQ(TraceListHolderFree(&holder), ERR_OK);
  EXPECT_EQ(holder, nullptr);
  // The first call cleared the pointer, so a repeated free finds null and succeeds without doing
  // anything.
  EXPECT_EQ(TraceListHolderFree(&holder), ERR_OK);
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(TraceFreeList(&none), ERR_OK);
  EXPECT_EQ(TraceFreeList(nullptr), ERR_OK);
}

// A lone vertex counts as closed and an empty or null trace does not. The spiral step ends above
// its start, so it is closed in XY alone. The last two rows bracket the distance allowed for the
// same point: 5e-15 is within it and 2e-14 is not.
TEST(TraceClosedness, ThreeDAndXYForms) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vertices;
    int closed, closedXY;
  } cases[] = {
      {"empty", {}, 0, 0},
      {"one vertex", {{1, 1, 1}}, 1, 1},
      {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, 1, 1},
      {"spiral step", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}}, 0, 1},
      {"open", {{0, 0, 0}, {1, 0, 0}}, 0, 0},
      {"gap within the same-point distance", {{0, 0, 0}, {1, 0, 0}, {5e-15, 0, 0}}, 1, 1},
      {"gap beyond it", {{0, 0, 0}, {1, 0, 0}, {2e-14, 0, 0}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vertices));
    EXPECT_EQ(TraceIsClosed(t.get()), c.closed);
    EXPECT_EQ(TraceIsClosedXY(t.get()), c.closedXY);
  }
  EXPECT_EQ(TraceIsClosed(nullptr), 0);
  EXPECT_EQ(TraceIsClosedXY(nullptr), 0);
}

}  // namespace
