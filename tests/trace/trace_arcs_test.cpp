/*
 * Exercises the calls that build arcs, filleted rectangles and spirals, then the ones that cut
 * traces up, by reading the vertices back and comparing them with positions worked out by hand. An
 * arc is held as a start vertex, a vertex flagged as an arc point, and an end vertex, so a single
 * arc reads back as three vertices. A raw pointer returned by a successful builder goes into a
 * handle before its vertices are read, while refused arc calls must leave it null. The splitting
 * tests walk the resulting list as a ring, where the node before the head is the last one.
 */
#include "trace/traceArcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;
// Cosine and sine of 45 degrees, about 0.7071, the coordinates of a point halfway along a quarter
// of the unit circle.
const double kR2 = std::sqrt(0.5);

// Point on the unit circle at an angle in degrees, counter-clockwise from the x axis.
Vec3_t Deg(double a) { return Vec3_t{std::cos(a * kPi / 180), std::sin(a * kPi / 180), 0}; }

TEST(TraceArcs, ArcFromCentreXYBySweep) {
  const Vec3_t c{0, 0, 0}, s{1, 0, 0};
  {
    Trace_t* raw = nullptr;
    ASSERT_EQ(TraceArcFromCentreXY(&c, &s, 90.0, &raw), ERR_OK);
    TraceHandle t(raw);
    const auto vs = Vertices(t.get());
    ASSERT_EQ(vs.size(), 3u);
    ExpectVertex(vs[0], 1, 0, 0, 0);
    // The arc point sits halfway through the sweep: 90 degrees from (1, 0) puts it at 45 degrees.
    ExpectVertex(vs[1], kR2, kR2, 0, A);
    ExpectVertex(vs[2], 0, 1, 0, 0);
  }
  {
    Trace_t* raw = nullptr;
    // The sign of the sweep picks the direction: -90 runs clockwise, so the arc point lies at -45
    // degrees and the end at (0, -1).
    ASSERT_EQ(TraceArcFromCentreXY(&c, &s, -90.0, &raw), ERR_OK);
    TraceHandle t(raw);
    const auto vs = Vertices(t.get());
    ExpectVertex(vs[1], kR2, -kR2, 0, A);
    ExpectVertex(vs[2], 0, -1, 0, 0);
  }
  // A full turn or more is refused in both directions. 400 is not wrapped to 40, and at exactly
  // 360 the start and end would coincide.
  for (double sweep : {360.0, -360.0, 400.0}) {
    Trace_t* raw = nullptr;
    EXPECT_EQ(TraceArcFromCentreXY(&c, &s, sweep, &raw), ERR_BAD_ARG);
    EXPECT_EQ(raw, nullptr);
  }
  // The start is 5e-7 from the centre, not exactly on it, yet the radius already counts as none.
  const Vec3_t onCentre{5e-7, 0, 0};
  Trace_t* raw = nullptr;
  EXPECT_EQ(TraceArcFromCentreXY(&c, &onCentre, 45.0, &raw), ERR_BAD_ARG);
  EXPECT_EQ(raw, nullptr);
}

TEST(TraceArcs, ArcFromCentreRefusesANormalAlongTheStart) {
  // The arc must lie in the plane through the centre square to the normal. Here the normal runs
  // along the radius itself, so that plane cannot hold the start, and the error differs from the
  // one for a bad sweep.
  const Vec3_t c{0, 0, 0}, s{1, 0, 0}, n{1, 0, 0};
  Trace_t* raw = nullptr;
  EXPECT_EQ(TraceArcFromCentre(&c, &s, 90.0, &n, &raw), ERR_DEGENERATE);
  EXPECT_EQ(raw, nullptr);
}

TEST(TraceArcs, CentreStartEndPutsTheArcPointAQuarterAlong) {
  const Vec3_t c{0, 0, 0}, s{1, 0, 0}, e{0, 1, 0};
  Trace_t* raw = nullptr;
  ASSERT_EQ(TraceArcCentreStartEnd(&c, &s, &e, &raw), ERR_OK);
  TraceHandle t(raw);
  const auto vs = Vertices(t.get());
  ASSERT_EQ(vs.size(), 3u);
  ExpectVertex(vs[0], 1, 0, 0, 0);
  // A quarter of the 90-degree sweep is 22.5 degrees, or pi / 8. The sweep-based builder above
  // uses the halfway point instead, so the two give different vertices for the same arc.
  ExpectVertex(vs[1], std::cos(kPi / 8), std::sin(kPi / 8), 0, A);
  ExpectVertex(vs[2], 0, 1, 0, 0);

  // Direction 1 takes the longer way round, clockwise about the normal.
  Trace_t* rawLong = nullptr;
  ASSERT_EQ(TraceArcCentreStartEndDir(1, &c, &s, &e, &rawLong), ERR_OK);
  TraceHandle longer(rawLong);
  const auto ls = Vertices(longer.get());
  const double q = -0.75 * kPi / 2;  // a quarter of the 270-degree sweep, clockwise
  // That is -67.5 degrees, near (0.383, -0.924). An arc point below the x axis shows that the long
  // way was taken.
  ExpectVertex(ls[1], std::cos(q), std::sin(q), 0, A);
}

TEST(TraceArcs, ArcThroughThreePoints) {
  struct Case {
    Vec3_t p0, p1, p2;
    // The arc point expected in the trace, halfway along the sweep. It need not be the given p1:
    // in the third case the arc runs from 0 through -90 to -270 degrees, so its middle is at -135.
    Vec3_t mid;
  };
  const std::vector<Case> cases = {
      {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, -1, 0}},
      // Three quarters of a circle, clockwise.
      {{1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {-kR2, -kR2, 0}},
      // Counter-clockwise over 300 degrees with the arc point at 250: the
      // arc point lies more than half a turn from the start.
      {{1, 0, 0}, {Deg(250).x, Deg(250).y, 0}, {Deg(300).x, Deg(300).y, 0}, {Deg(150).x, Deg(150).y, 0}},
  };
  for (const Case& c : cases) {
    Trace_t* raw = nullptr;
    ASSERT_EQ(TraceArcThrough3Points(&c.p0, &c.p1, &c.p2, &raw), ERR_OK);
    TraceHandle t(raw);
    const auto vs = Vertices(t.get());
    ASSERT_EQ(vs.size(), 3u);
    ExpectVertex(vs[0], c.p0.x, c.p0.y, 0, 0);
    ExpectVertex(vs[1], c.mid.x, c.mid.y, 0, A);
    ExpectVertex(vs[2], c.p2.x, c.p2.y, 0, 0);
  }
  // Three points on one line have no circle through them, since the perpendicular bisectors are
  // parallel and never meet.
  const Vec3_t a{0, 0, 0}, b{1, 0, 0}, d{2, 0, 0};
  Trace_t* raw = nullptr;
  EXPECT_EQ(TraceArcThrough3Points(&a, &b, &d, &raw), ERR_NO_INTERSECTION);
  EXPECT_EQ(raw, nullptr);
}

TEST(TraceArcs, ArcFromFrameFullCircleAndArc) {
  // Origin (1, 2, 3) with unit axes, so the arc is shifted but not turned: its centre is (1, 2)
  // and its vertices have z = 3.
  CvFrame_t f{{1, 2, 3}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  CvArc_t full{};
  full.radius = 2;
  full.startAngle = 0;
  full.endAngle = kTwoPi;
  Trace_t* raw = nullptr;
  ASSERT_EQ(TraceArcFromFrame(&full, &f, &raw), ERR_OK);
  TraceHandle t(raw);
  const auto vs = Vertices(t.get());
  // A full circle needs two arc points, at 120 and 240 degrees, between a start and an end that
  // coincide. The first is at x = 1 + 2 * -0.5 = 0.
  ASSERT_EQ(vs.size(), 4u);
  ExpectVertex(vs[0], 3, 2, 3, 0);
  ExpectVertex(vs[1], 1 + 2 * std::cos(kTwoPi / 3), 2 + 2 * std::sin(kTwoPi / 3), 3, A);
  ExpectVertex(vs[2], 1 + 2 * std::cos(2 * kTwoPi / 3), 2 + 2 * std::sin(2 * kTwoPi / 3), 3, A);
  ExpectVertex(vs[3], 3, 2, 3, 0);
  EXPECT_TRUE(TraceIsClosed(t.get()));

  CvArc_t quarter = full;
  quarter.endAngle = kPi / 2;
  Trace_t* rawQ = nullptr;
  ASSERT_EQ(TraceArcFromFrame(&quarter, &f, &rawQ), ERR_OK);
  TraceHandle q(rawQ);
  const auto qs = Vertices(q.get());
  ASSERT_EQ(qs.size(), 3u);
  ExpectVertex(qs[1], 1 + 2 * kR2, 2 + 2 * kR2, 3, A);
  ExpectVertex(qs[2], 1, 4, 3, 0);
}

TEST(TraceArcs, FilletRectangle) {
  const Vec3_t p0{0, 0, 0}, p1{10, 0, 0}, p2{10, 4, 0}, p3{0, 4, 0};
  {
    TraceListNode_t* node = nullptr;
    ASSERT_EQ(TraceListFilletRectCreate(&p0, &p1, &p2, &p3, 1.0, &node), ERR_OK);
    TraceListHandle list;
    *list.addr() = node;
    const auto vs = Vertices(node->trace);
    // One start vertex, four straight sides adding one vertex each and four corner arcs adding two
    // each: 1 + 4 + 8 = 13. The last repeats the first to close the loop.
    ASSERT_EQ(vs.size(), 13u);
    ExpectVertex(vs[0], 1, 0, 0, 0);
    ExpectVertex(vs[1], 9, 0, 0, 0);
    // The corner arc has its centre at (9, 1) and radius 1, and its arc point lies at -45 degrees.
    ExpectVertex(vs[2], 9 + kR2, 1 - kR2, 0, A);
    ExpectVertex(vs[3], 10, 1, 0, 0);
    ExpectVertex(vs[12], 1, 0, 0, 0);
    EXPECT_TRUE(TraceIsClosed(node->trace));
  }
  {
    // The radius is cut to half the short side: the short sides' straight
    // parts vanish.
    TraceListNode_t* node = nullptr;
    ASSERT_EQ(TraceListFilletRectCreate(&p0, &p1, &p2, &p3, 3.0, &node), ERR_OK);
    TraceListHandle list;
    *list.addr() = node;
    const auto vs = Vertices(node->trace);
    // A radius of 3 is cut to 2, as the short side is 4. Two straight sides drop out, taking one
    // vertex each: 13 - 2 = 11.
    ASSERT_EQ(vs.size(), 11u);
    ExpectVertex(vs[0], 2, 0, 0, 0);
    ExpectVertex(vs[3], 10, 2, 0, 0);
    // With no straight part between them, the next corner's arc point directly follows the end of
    // the previous arc.
    EXPECT_EQ(vs[4].flags, A);
    EXPECT_TRUE(TraceIsClosed(node->trace));
  }
  {
    TraceListNode_t* node = nullptr;
    ASSERT_EQ(TraceListFilletRectCreate(&p0, &p1, &p2, &p3, 5e-7, &node), ERR_OK);
    TraceListHandle list;
    *list.addr() = node;
    const auto vs = Vertices(node->trace);
    // A radius as tiny as 5e-7 counts as no fillet, leaving the four sharp corners and the closing
    // vertex.
    ASSERT_EQ(vs.size(), 5u);
    ExpectVertex(vs[2], 10, 4, 0, 0);
  }
}

TEST(TraceArcs, SpiralTurnsShrinkAndCoarseStepGives21PointsPerTurn) {
  const Vec3_t c{1, 1, 0};
  Trace_t* raw = nullptr;
  // Two turns starting at radius 4 and shrinking by 1 per turn. The height 7 is its own argument
  // and wins over the centre's z of 0.
  ASSERT_EQ(TraceSpiralCreate(5.0, 2, 4.0, 1.0, &c, 7.0, 1, &raw), ERR_OK);
  TraceHandle t(raw);
  const auto vs = Vertices(t.get());
  ASSERT_EQ(vs.size(), 42u);
  ExpectVertex(vs[0], 5, 1, 7, 0);
  // The second turn starts one decrease further in.
  ExpectVertex(vs[21], 4, 1, 7, 0, 1e-9);
  // Counter-clockwise: the second point lies above the first.
  EXPECT_GT(vs[1].y, 1.0);
  Trace_t* none = nullptr;
  // Zero turns is not an error: the call succeeds and there are no vertices.
  ASSERT_EQ(TraceSpiralCreate(0.01, 0, 4.0, 1.0, &c, 0.0, 1, &none), ERR_OK);
  TraceHandle empty(none);
  EXPECT_EQ(RingCount(empty.get()), 0);
}

TEST(TraceArcs, SplitArcsAndLinesGivesRunsAndArcs) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0, A}, {2, 2, 0}, {1, 2, 0}, {0, 2, 0}}));
  TraceListHandle out;
  ASSERT_EQ(TraceSplitArcsAndLines(t.get(), out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 3);
  const TraceListNode_t* n = out.l;
  // Neighbouring pieces share their joint: x = 2 ends the first run and starts the arc, and the
  // arc's end starts the last run.
  const std::vector<std::vector<double>> xs = {{0, 1, 2}, {2, 3, 2}, {2, 1, 0}};
  for (const auto& x : xs) {
    const auto vs = Vertices(n->trace);
    ASSERT_EQ(vs.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) EXPECT_DOUBLE_EQ(vs[i].x, x[i]);
    n = TraceListNext(n);
  }
  // Three vertices, yet one segment: the arc point does not begin a segment of its own.
  EXPECT_EQ(TraceSegmentCount(TraceListNext(out.l)->trace), 1);
  EXPECT_EQ(Vertices(TraceListNext(out.l)->trace)[1].flags, A);
}

TEST(TraceArcs, ListSplitReplacesEveryTrace) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 1, 0, A}, {3, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{5, 0, 0}, {6, 0, 0}}), list.addr()), ERR_OK);
  // The first trace becomes a line and an arc, while the second has no arc and stays whole, so two
  // traces become three in the same order.
  ASSERT_EQ(TraceListSplitArcsAndLines(list.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 3);
  EXPECT_EQ(Vertices(list.l->trace).size(), 2u);
  EXPECT_EQ(Vertices(TraceListNext(list.l)->trace).size(), 3u);
  EXPECT_DOUBLE_EQ(Vertices(TraceListPrev(list.l)->trace)[0].x, 5.0);
}

TEST(TraceArcs, SplitAtArcsKeepsVertexFieldsAndDropsPoints) {
  std::vector<TestVertex> vs = {{0, 0, 0, TRACE_VF_KIND2}, {1, 0, 0, TRACE_VF_MARK}, {2, 1, 0, A}, {3, 0, 0},
                                {4, 0, 0, TRACE_VF_KIND1}};
  TraceHandle t(MakeTrace(vs));
  TraceListHandle out;
  ASSERT_EQ(TraceSplitAtArcs(t.get(), out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 3);
  const auto first = Vertices(out.l->trace);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].flags, TRACE_VF_KIND2);
  EXPECT_EQ(first[1].flags, TRACE_VF_MARK);
  EXPECT_EQ(Vertices(TraceListPrev(out.l)->trace)[1].flags, TRACE_VF_KIND1);

  TraceHandle point(MakeTrace({{1, 1, 1}}));
  TraceListHandle none;
  // A single vertex has no segment to keep, so the call succeeds with an empty list.
  ASSERT_EQ(TraceSplitAtArcs(point.get(), none.addr()), ERR_OK);
  EXPECT_EQ(none.l, nullptr);

  TraceListHandle freed;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}}), freed.addr()), ERR_OK);
  // A list already held by the output does not survive a refused call, so callers cannot count on
  // its old contents.
  EXPECT_EQ(TraceSplitAtArcs(nullptr, freed.addr()), ERR_BAD_ARG);
  EXPECT_EQ(freed.l, nullptr);
}

TEST(TraceArcs, SubdivideLinesEveryStep) {
  struct Case {
    double endX;
    std::vector<double> xs;
  };
  // The cases cover a shorter last piece, a length that is an exact multiple of the step, which
  // must not give a doubled end vertex, and a line shorter than the step.
  for (const Case& c : {Case{3.5, {0, 1, 2, 3, 3.5}}, Case{3.0, {0, 1, 2, 3}}, Case{0.5, {0, 0.5}}}) {
    SCOPED_TRACE(c.endX);
    // The ends differ in height so that interpolation would show: it would give about 2.86 at x =
    // 1 in the first case.
    TraceHandle t(MakeTrace({{0, 0, 2}, {c.endX, 0, 5}}));
    ASSERT_EQ(TraceSubdivideLines(1.0, t.get()), ERR_OK);
    const auto vs = Vertices(t.get());
    ASSERT_EQ(vs.size(), c.xs.size());
    for (size_t i = 0; i < vs.size(); ++i) {
      EXPECT_DOUBLE_EQ(vs[i].x, c.xs[i]);
      // New vertices keep the start's height.
      if (i > 0 && i + 1 < vs.size()) {
        EXPECT_EQ(vs[i].z, 2.0);
      }
    }
  }
  // Arcs stay as they are.
  TraceHandle arc(MakeTrace({{3, 0, 0}, {0, 3, 0, A}, {-3, 0, 0}}));
  // The arc is about 9.4 long, far more than the step, so its length is not what spares it.
  ASSERT_EQ(TraceSubdivideLines(1.0, arc.get()), ERR_OK);
  EXPECT_EQ(RingCount(arc.get()), 3);
  // A null trace reports as empty here, unlike the bad argument given by TraceSplitAtArcs.
  EXPECT_EQ(TraceSubdivideLines(1.0, nullptr), ERR_EMPTY);
}

}  // namespace
