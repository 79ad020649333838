/*
 * Tests walking along a trace by distance and cutting pieces out of it. The steppers keep their
 * state in a node and a vertex held by the caller: a null node starts the walk, 1 means a point
 * was set and 0 that the walk is over. TracePositionStepXY instead goes round the ring from a
 * TracePosition_t, which pairs a segment's start node with a point and a fraction along the
 * segment. The extract functions build a new trace between two places. The last tests cover the
 * longest segment, height ramps and dividing a length.
 */
#include "trace/traceWalk.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/geomath.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "tests/trace/trace_test_util.h"

namespace {

// Turns a walk that never ends into a failed test. It lies far above the need: the square is 40
// long, so steps of 0.7 reach its end in 58.
constexpr int kStepLimit = 10000;

TEST(TraceStepAlong, StepsAlongTheLegsAndStopsAtTheEnd) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}));
  RingNode_t* node = nullptr;
  TraceVertex_t p{};
  // The first leg uses up 2 of the 3 and the second takes the remaining 1, giving (2, 1, 0). The
  // next call has 1 left to go, so it stops on the end and still answers 1; 0 comes on the call
  // after.
  ASSERT_EQ(TraceStepAlong(t.get(), 3, &node, &p), 1);
  ExpectVec(TraceVertexPos(&p), 2, 1, 0);
  EXPECT_EQ(node, RingNodeNext(t.get()->nodes));
  ASSERT_EQ(TraceStepAlong(t.get(), 3, &node, &p), 1);
  ExpectVec(TraceVertexPos(&p), 2, 2, 0);
  EXPECT_EQ(node, RingLastNode(t.get()));
  EXPECT_EQ(TraceStepAlong(t.get(), 3, &node, &p), 0);
}

TEST(TraceStepBack, MirrorsTheForwardWalk) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}));
  RingNode_t* node = nullptr;
  TraceVertex_t p{};
  ASSERT_EQ(TraceStepBack(t.get(), 3, &node, &p), 1);
  ExpectVec(TraceVertexPos(&p), 1, 0, 0);
  EXPECT_EQ(node, RingNodeNext(t.get()->nodes));
  ASSERT_EQ(TraceStepBack(t.get(), 3, &node, &p), 1);
  ExpectVec(TraceVertexPos(&p), 0, 0, 0);
  EXPECT_EQ(node, t.get()->nodes);
  EXPECT_EQ(TraceStepBack(t.get(), 3, &node, &p), 0);
}

// A stepping loop over each walker ends on the closed square and on
// degenerate traces (one vertex, all vertices at one place).
TEST(TraceWalkers, SteppingLoopsEnd) {
  using Walker = int (*)(const Trace_t*, double, RingNode_t**, TraceVertex_t*);
  const Walker walkers[] = {TraceStepAlong, TraceStepBack, TraceStepFromNode};
  const std::vector<std::vector<TestVertex>> traces = {
      {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}},
      {{1, 1, 0}},
      {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}},
      {{10, 0, 0}, {0, 10, 0, TRACE_VF_ARC}, {-10, 0, 0}, {0, 0, 0}},
  };
  for (const auto& vs : traces) {
    for (Walker w : walkers) {
      TraceHandle t(MakeTrace(vs));
      RingNode_t* node = nullptr;
      TraceVertex_t p{};
      int steps = 0;
      while (steps < kStepLimit && w(t.get(), 0.7, &node, &p) == 1) ++steps;
      EXPECT_LT(steps, kStepLimit) << vs.size() << " vertices";
    }
  }
}

TEST(TraceStepFromNode, FollowsArcsAndAdvancesInsideThem) {
  // Half circle of radius 10 about the origin, counter-clockwise, then a line.
  TraceHandle t(MakeTrace({{10, 0, 0}, {0, 10, 0, TRACE_VF_ARC}, {-10, 0, 0}, {-10, -5, 0}}));
  RingNode_t* node = nullptr;
  TraceVertex_t p{};
  const double quarter = 10 * M_PI / 2;
  ASSERT_EQ(TraceStepFromNode(t.get(), quarter / 2, &node, &p), 1);
  ExpectVec(TraceVertexPos(&p), 10 * std::cos(M_PI / 4), 10 * std::sin(M_PI / 4), 0, 1e-9);
  // An arc is held as its start, a flagged point on it and its end, and counts as one segment, so
  // node names the arc's start while the point is inside it.
  EXPECT_EQ(node, t.get()->nodes);
  // From inside the arc the next step goes on from the point, not from the
  // arc's start.
  ASSERT_EQ(TraceStepFromNode(t.get(), quarter, &node, &p), 1);
  ExpectVec(TraceVertexPos(&p), 10 * std::cos(3 * M_PI / 4), 10 * std::sin(3 * M_PI / 4), 0, 1e-9);
  ASSERT_EQ(TraceStepFromNode(t.get(), quarter / 2 + 2, &node, &p), 1);
  ExpectVec(TraceVertexPos(&p), -10, -2, 0, 1e-9);
  ASSERT_EQ(TraceStepFromNode(t.get(), 100, &node, &p), 1);
  ExpectVec(TraceVertexPos(&p), -10, -5, 0);
  EXPECT_EQ(TraceStepFromNode(t.get(), 100, &node, &p), 0);
}

TEST(TraceStepFromNode, NullTraceAnswersZero) {
  RingNode_t* node = nullptr;
  TraceVertex_t p{};
  EXPECT_EQ(TraceStepFromNode(nullptr, 1, &node, &p), 0);
}

// Sets the place by node and coordinates and leaves param at 0. The extraction tests rely on that
// for straight segments, where the result follows x and y; for places on an arc they fill in param
// as well.
TracePosition_t PositionAt(Trace_t* t, int index, double x, double y) {
  TracePosition_t q{};
  q.trace = t;
  q.node = RingNodeAt(t, index);
  q.x = x;
  q.y = y;
  return q;
}

TEST(TracePositionStepXY, StepsForwardAndBackwardRoundTheRing) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  // Direction 1 is forward and 0 backward; param is the fraction from the vertex at nodeIndex,
  // whichever way the walk went. Back 3 from (2, 0): 2 reach (0, 0) and 1 goes onto the last
  // segment, which starts at (0, 10), so y is 1 and param 0.9. Forward 45 is one pass of 40 and 5
  // more, so x is 7.
  struct Case {
    int direction;
    double distance;
    double x, y;
    int nodeIndex;
    double param;
  };
  const Case cases[] = {
      {1, 3, 5, 0, 0, 0.5},      // inside the first segment
      {1, 8, 10, 0, 1, 0.0},     // exactly the next vertex: param 0 on its node
      {1, 10, 10, 2, 1, 0.2},    // into the second segment
      {1, 45, 7, 0, 0, 0.7},     // past the closing vertex, round again
      {0, 2, 0, 0, 0, 0.0},      // back to the first vertex
      {0, 3, 0, 1, 3, 0.9},      // back past the start onto the last segment
      {0, 45, 0, 3, 3, 0.7},     // back round the whole ring
  };
  for (const Case& c : cases) {
    TracePosition_t q = PositionAt(t.get(), 0, 2, 0);
    q.param = 0.2;
    TracePosition_t o;
    ASSERT_EQ(TracePositionStepXY(c.direction, t.get(), c.distance, &q, &o), ERR_OK);
    EXPECT_NEAR(o.x, c.x, 1e-9) << c.distance;
    EXPECT_NEAR(o.y, c.y, 1e-9) << c.distance;
    EXPECT_EQ(o.node, RingNodeAt(t.get(), c.nodeIndex)) << c.distance;
    EXPECT_NEAR(o.param, c.param, 1e-9) << c.distance;
    EXPECT_EQ(o.trace, t.get());
  }
}

// Whole passes round the ring come back to the start, so a long step lands
// where the step less the whole passes does, and on a ring far shorter than
// the distance the walk still ends (it used to take one leg per pass).
TEST(TracePositionStepXY, WholePassesRoundTheRingChangeNothing) {
  TraceHandle square(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  for (int direction : {0, 1}) {
    for (double rest : {0.0, 3.0, 17.5, 39.0}) {
      TracePosition_t q = PositionAt(square.get(), 0, 2, 0);
      q.param = 0.2;
      TracePosition_t near{}, far{};
      ASSERT_EQ(TracePositionStepXY(direction, square.get(), rest, &q, &near), ERR_OK);
      // This adds a million passes. Doubles near 4e7 lie about 7.5e-9 apart, so the rest gets
      // rounded in the sum and the comparison allows 1e-6.
      ASSERT_EQ(TracePositionStepXY(direction, square.get(), 40.0 * 1e6 + rest, &q, &far), ERR_OK);
      EXPECT_NEAR(far.x, near.x, 1e-6) << direction << " " << rest;
      EXPECT_NEAR(far.y, near.y, 1e-6) << direction << " " << rest;
      EXPECT_EQ(far.trace, square.get());
    }
  }
  TraceHandle tiny(MakeTrace({{0, 0, 0}, {1e-9, 0, 0}}));
  // At 1e9 neighbouring doubles are about 1.2e-7 apart, more than the whole segment is long, so
  // the exact landing point means nothing; the test asks that the walk ends somewhere on the
  // segment.
  for (double distance : {1.0, 100.0, 1e9}) {
    TracePosition_t q = PositionAt(tiny.get(), 0, 0, 0);
    TracePosition_t o{};
    ASSERT_EQ(TracePositionStepXY(1, tiny.get(), distance, &q, &o), ERR_OK);
    EXPECT_EQ(o.trace, tiny.get()) << distance;
    EXPECT_GE(o.x, 0.0);
    EXPECT_LE(o.x, 1e-9);
    EXPECT_EQ(o.y, 0.0);
  }
}

TEST(TraceExtractBetween, ForwardAndTheOtherWay) {
  TraceHandle l(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  TracePosition_t p1 = PositionAt(l.get(), 0, 2, 0);
  TracePosition_t p2 = PositionAt(l.get(), 1, 10, 4);
  p2.param = 0.4;
  TraceHandle fwd;
  ASSERT_EQ(TraceExtractBetween(1, l.get(), &p1, &p2, fwd.addr()), ERR_OK);
  const auto a = Vertices(fwd.get());
  ASSERT_EQ(a.size(), 3u);
  ExpectVertex(a[0], 2, 0, 0, 0);
  ExpectVertex(a[1], 10, 0, 0, 0);
  ExpectVertex(a[2], 10, 4, 0, 0);

  TraceHandle sq(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  TracePosition_t q1 = PositionAt(sq.get(), 0, 2, 0);
  TracePosition_t q2 = PositionAt(sq.get(), 1, 10, 4);
  TraceHandle back;
  ASSERT_EQ(TraceExtractBetween(0, sq.get(), &q1, &q2, back.addr()), ERR_OK);
  const auto b = Vertices(back.get());
  // (0, 0) appears twice because the closed trace holds it as both first and last vertex, and the
  // way back passes both.
  const double want[][2] = {{2, 0}, {0, 0}, {0, 0}, {0, 10}, {10, 10}, {10, 4}};
  ASSERT_EQ(b.size(), 6u);
  for (size_t i = 0; i < 6; ++i) ExpectVertex(b[i], want[i][0], want[i][1], 0, 0);
  double len = 0;
  ASSERT_EQ(TraceLengthBetween(l.get(), &p1, &p2, &len), ERR_OK);
  EXPECT_NEAR(len, 12, 1e-12);
  TraceHandle bad;
  EXPECT_EQ(TraceExtractBetween(1, nullptr, &p1, &p2, bad.addr()), ERR_BAD_ARG);
  EXPECT_EQ(bad.get(), nullptr);
}

TEST(TraceExtractBetween, WithinOneArc) {
  // Half circle of radius 10: the fractions 0.2 and 0.6 and the arc point at 0.4.
  TraceHandle t(MakeTrace({{10, 0, 0}, {0, 10, 0, TRACE_VF_ARC}, {-10, 0, 0}}));
  auto at = [](double f) { return Vec3_t{10 * std::cos(M_PI * f), 10 * std::sin(M_PI * f), 0}; };
  TracePosition_t p1 = PositionAt(t.get(), 0, at(0.2).x, at(0.2).y);
  p1.param = 0.2;
  TracePosition_t p2 = PositionAt(t.get(), 0, at(0.6).x, at(0.6).y);
  p2.param = 0.6;
  TraceHandle out;
  // The piece doesn't keep the source's arc point, which sits at fraction 0.5. It gets one of its
  // own halfway between the cuts, at 0.4, and so is again an arc of three vertices.
  ASSERT_EQ(TraceExtractBetween(1, t.get(), &p1, &p2, out.addr()), ERR_OK);
  const auto vs = Vertices(out.get());
  ASSERT_EQ(vs.size(), 3u);
  ExpectVertex(vs[1], at(0.4).x, at(0.4).y, 0, TRACE_VF_ARC, 1e-9);
  ExpectVertex(vs[2], at(0.6).x, at(0.6).y, 0, 0, 1e-9);
}

// The other way between two places on one arc. On a closed trace of
// further segments (a half disc: the arc over the top, the diameter back)
// it runs round the ring, never along the rest of the arc's circle, which
// lies outside the trace (below the diameter here; round an island's
// corner it would run through the island). On a lone circle it is the rest
// of the circle.
TEST(TraceExtractBetween, TheOtherWayWithinOneArcStaysOnTheTrace) {
  const double r = 10;
  auto onHalf = [&](double f) { return Vec3_t{r * std::cos(M_PI * f), r * std::sin(M_PI * f), 0}; };
  auto onCircle = [&](double f) { return Vec3_t{r * std::cos(2 * M_PI * f), r * std::sin(2 * M_PI * f), 0}; };
  const Vec3_t origin{0, 0, 0}, xAxis{1, 0, 0}, normal{0, 0, 1};
  Trace_t* circle = nullptr;
  ASSERT_EQ(TraceCircleCreate(&origin, r, &xAxis, &normal, &circle), ERR_OK);
  TraceHandle lone(circle);
  TraceHandle halfDisc(MakeTrace({{r, 0, 0}, {0, r, 0, TRACE_VF_ARC}, {-r, 0, 0}, {r, 0, 0}}));
  // The two half disc rows in mode 0 have the same length whichever end comes first: the 0.6 of
  // the arc outside the two places, about 18.85, plus the diameter of 20. So mode 0 avoids the
  // direct arc even where that arc would be the backward way. The lone circle keeps 0.8 of its
  // 62.83.
  struct Case {
    const char* what;
    Trace_t* trace;
    bool halfDisc;
    int mode;
    double f1, f2;
    double length;
  };
  const Case cases[] = {
      {"half disc, the other way, p2 ahead", halfDisc.get(), true, 0, 0.2, 0.6, 0.6 * M_PI * r + 2 * r},
      {"half disc, the other way, p2 behind", halfDisc.get(), true, 0, 0.6, 0.2, 0.6 * M_PI * r + 2 * r},
      {"half disc, forward", halfDisc.get(), true, 1, 0.2, 0.6, 0.4 * M_PI * r},
      {"lone circle, the other way", lone.get(), false, 0, 0.1, 0.3, 0.8 * 2 * M_PI * r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec3_t a = c.halfDisc ? onHalf(c.f1) : onCircle(c.f1);
    const Vec3_t b = c.halfDisc ? onHalf(c.f2) : onCircle(c.f2);
    TracePosition_t p1 = PositionAt(c.trace, 0, a.x, a.y);
    p1.param = c.f1;
    TracePosition_t p2 = PositionAt(c.trace, 0, b.x, b.y);
    p2.param = c.f2;
    TraceHandle out;
    ASSERT_EQ(TraceExtractBetween(c.mode, c.trace, &p1, &p2, out.addr()), ERR_OK);
    const auto vs = Vertices(out.get());
    ASSERT_GE(vs.size(), 2u);
    ExpectVertex(vs.front(), a.x, a.y, 0, vs.front().flags, 1e-9);
    ExpectVertex(vs.back(), b.x, b.y, 0, vs.back().flags, 1e-9);
    double length = 0;
    ASSERT_EQ(TraceLength(out.get(), &length), ERR_OK);
    EXPECT_NEAR(length, c.length, 1e-6);
    // Every point of the piece, its arcs walked, lies on the source trace.
    TraceHandle walked;
    ASSERT_EQ(TraceToPolyline(1e-3, out.get(), walked.addr()), ERR_OK);
    int off = 0;
    Vec3_t firstOff{};
    for (const TraceVertex_t& v : Vertices(walked.get())) {
      const double fromCentre = std::hypot(v.x, v.y);
      // The distance alone would accept (0, -10), which lies on the arc's full circle but off the
      // half disc, so y is tested too.
      const bool onArc = std::fabs(fromCentre - r) < 1e-6 && (!c.halfDisc || v.y > -1e-9);
      const bool onDiameter = c.halfDisc && std::fabs(v.y) < 1e-9 && std::fabs(v.x) <= r + 1e-9;
      if (!onArc && !onDiameter && off++ == 0) firstOff = TraceVertexPos(&v);
    }
    EXPECT_EQ(off, 0) << "first off the trace at " << firstOff.x << " " << firstOff.y;
  }
}

TEST(TraceExtractMarked, FromAnArcStartToTheNextSegment) {
  TraceHandle t(MakeTrace({{10, 0, 0}, {0, 10, 0, TRACE_VF_ARC}, {-10, 0, 0}, {-10, -5, 0}}));
  RingNode_t* arcStart = t.get()->nodes;
  RingNode_t* arcEnd = RingNodeAt(t.get(), 2);
  const Vec3_t s{10, 0, 0}, e{-10, 0, 0};
  TraceHandle out;
  // The arc's end vertex with fraction 0 takes in the arc whole. The break flags go on the two
  // ends of the copy.
  ASSERT_EQ(TraceExtractMarked(t.get(), arcStart, &s, 0, arcEnd, &e, 0, out.addr()), ERR_OK);
  const auto vs = Vertices(out.get());
  ASSERT_EQ(vs.size(), 3u);
  ExpectVertex(vs[0], 10, 0, 0, TRACE_VF_BREAK);
  ExpectVertex(vs[1], 0, 10, 0, TRACE_VF_ARC, 1e-9);
  ExpectVertex(vs[2], -10, 0, 0, TRACE_VF_BREAK);
  // The source keeps its flags.
  EXPECT_EQ(Vertices(t.get())[2].flags, 0);
  // Both ends at one place on one segment: no trace.
  TraceHandle none;
  // This is a success with a null result, so a caller has to test the pointer and not just the
  // code.
  ASSERT_EQ(TraceExtractMarked(t.get(), arcStart, &s, 0.3, arcStart, &s, 0.3, none.addr()), ERR_OK);
  EXPECT_EQ(none.get(), nullptr);
}

TEST(TracePositionStepXY, ZeroLengthTraceEndsWithZeroedPosition) {
  TraceHandle t(MakeTrace({{3, 3, 0}, {3, 3, 5}, {3, 3, 0}}));
  TracePosition_t q = PositionAt(t.get(), 0, 3, 3);
  TracePosition_t o;
  // The vertices differ in height but share one XY place, so no pass round the ring uses up any of
  // the 4. The call still answers ERR_OK, and the null node tells that there is no position. The 7
  // shows that old values are cleared.
  o.x = 7;
  ASSERT_EQ(TracePositionStepXY(1, t.get(), 4, &q, &o), ERR_OK);
  EXPECT_EQ(o.node, nullptr);
  EXPECT_EQ(o.trace, nullptr);
  EXPECT_EQ(o.x, 0.0);
  EXPECT_EQ(TracePositionStepXY(1, nullptr, 4, &q, &o), ERR_BAD_ARG);
}

TEST(TraceLongestSegmentMidPoint, TakesTheLongestSegment) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}, {1, 5, 0}, {0, 5, 0}}));
  Vec3_t p, tan;
  ASSERT_EQ(TraceLongestSegmentMidPoint(t.get(), &p, &tan), ERR_OK);
  ExpectVec(p, 1, 2.5, 0);
  ExpectVec(tan, 0, 1, 0);
  // The arc is measured along its curve: centre (1, 4) and radius 4 make a half circle about 12.57
  // long. Its middle is (5, 4, 0), where the direction of travel is +Y.
  TraceHandle arc(MakeTrace({{0, 0, 0}, {1, 0, 0}, {5, 4, 0, TRACE_VF_ARC}, {1, 8, 0}}));
  ASSERT_EQ(TraceLongestSegmentMidPoint(arc.get(), &p, &tan), ERR_OK);
  ExpectVec(p, 5, 4, 0, 1e-9);
  ExpectVec(tan, 0, 1, 0, 1e-9);
  TraceHandle single(MakeTrace({{2, 3, 4}}));
  ASSERT_EQ(TraceLongestSegmentMidPoint(single.get(), &p, &tan), ERR_OK);
  ExpectVec(p, 2, 3, 4);
  ExpectVec(tan, 0, 0, 0);
}

TEST(TraceRampZ, RampsByXYLength) {
  // The legs are 1, 3 and 1 long in XY, 5 in all, so the inner heights are 10 * 1 / 5 = 2 and 10 *
  // 4 / 5 = 8. The old height of 7 plays no part.
  TraceHandle t(MakeTrace({{0, 0, 7}, {1, 0, 7}, {1, 3, 7}, {0, 3, 7}}));
  ASSERT_EQ(TraceRampZ(0, 10, t.get()), ERR_OK);
  const auto vs = Vertices(t.get());
  EXPECT_DOUBLE_EQ(vs[0].z, 0);
  EXPECT_NEAR(vs[1].z, 2, 1e-12);
  EXPECT_NEAR(vs[2].z, 8, 1e-12);
  EXPECT_DOUBLE_EQ(vs[3].z, 10);
}

TEST(TraceRampZ, NoXYLengthKeepsInnerVerticesAtTheStart) {
  // With a total XY length of 0 there is no fraction to take. The inner vertices get the start
  // height and the jump to 9 falls on the last one.
  TraceHandle t(MakeTrace({{1, 1, 0}, {1, 1, 1}, {1, 1, 2}, {1, 1, 3}}));
  ASSERT_EQ(TraceRampZ(5, 9, t.get()), ERR_OK);
  const auto vs = Vertices(t.get());
  EXPECT_EQ(vs[0].z, 5);
  EXPECT_EQ(vs[1].z, 5);
  EXPECT_EQ(vs[2].z, 5);
  EXPECT_EQ(vs[3].z, 9);
  EXPECT_EQ(TraceRampZ(0, 1, nullptr), ERR_OK);
}

TEST(TraceDivideLength, CountsAndSteps) {
  int32_t count = 0;
  // step is read as well as written. With no count given, 10 / 3 is rounded up to 4 steps and
  // total becomes 4 * 3 = 12, past the length asked for.
  double total = 0, step = 3;
  TraceDivideLength(10, nullptr, &count, &total, &step);
  EXPECT_EQ(count, 4);
  EXPECT_DOUBLE_EQ(total, 12);
  // A wanted count of 0 is taken as 1, and a step of 0 in the last call likewise gives one step
  // over the whole length, so neither leads to a division by 0.
  const int32_t zero = 0;
  TraceDivideLength(10, &zero, &count, &total, &step);
  EXPECT_EQ(count, 1);
  EXPECT_DOUBLE_EQ(step, 10);
  const int32_t four = 4;
  TraceDivideLength(10, &four, &count, &total, &step);
  EXPECT_EQ(count, 4);
  EXPECT_DOUBLE_EQ(step, 2.5);
  EXPECT_DOUBLE_EQ(total, 10);
  step = 0;
  TraceDivideLength(10, nullptr, &count, &total, &step);
  EXPECT_EQ(count, 1);
  EXPECT_DOUBLE_EQ(step, 10);
}

}  // namespace
