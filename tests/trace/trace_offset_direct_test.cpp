// The direct offset engine: segment offsets, corner fills, raw pieces and the
// final loops.
#include "trace/traceOffsetDirect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/progressMonitor.h"
#include "trace/traceMeasure.h"
#include "trace/traceOffsetClean.h"
#include "traceOffset_test_util.h"

namespace {

constexpr double kTol = 0.01;

int CornerPointCount(double angle, double distance, double tolerance) {
  if (distance < tolerance) return 0;
  double step = 0;
  EXPECT_EQ(AngleFromSagitta(distance, tolerance, &step), ERR_OK);
  if (angle < step) return 0;
  return static_cast<int>(angle / step + 1.0);
}

TEST(TraceLineOffset, MovesBothEndsToTheLeft) {
  const TraceVertex_t a = Vx(0, 1, 2, 3), b = Vx(0, 5, 2, 4);
  Vec3_t ps, pe, ns, ne, ds, de;
  ASSERT_EQ(TraceLineOffset(2.0, &a, &b, &ps, &pe, &ns, &ne, &ds, &de), ERR_OK);
  ExpectVec(ps, 1, 4, 3);
  ExpectVec(pe, 5, 4, 4);
  ExpectVec(ns, 0, 1, 0);
  ExpectVec(ne, 0, 1, 0);
  ExpectVec(ds, 1, 0, 0);
  ExpectVec(de, 1, 0, 0);
}

TEST(TraceLineOffset, ShortSegmentIsDegenerate) {
  const TraceVertex_t a = Vx(0, 1, 2, 0), b = Vx(0, 1 + 1e-6, 2, 7);
  Vec3_t ps, pe, ns, ne, ds, de;
  EXPECT_EQ(TraceLineOffset(1.0, &a, &b, &ps, &pe, &ns, &ne, &ds, &de), ERR_DEGENERATE);
}

struct ArcCase {
  const char* name;
  double sense;  // +1 counter-clockwise, -1 clockwise
  double radius;
  double distance;
  double expectRadius;
};

TEST(TraceArcOffset, OffsetRadiusFollowsTheTurn) {
  const ArcCase cases[] = {
      {"ccw inwards", 1, 5, 1, 4},
      {"cw outwards", -1, 5, 1, 6},
      // An arc smaller than the distance comes out turned over, on the far
      // side of the centre.
      {"ccw turned over", 1, 1, 3, 2},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TraceVertex_t s = Vx(0, c.radius, 0, 0);
    const TraceVertex_t m = Vx(TRACE_VF_ARC, 0, c.sense * c.radius, 0);
    const TraceVertex_t e = Vx(0, -c.radius, 0, 0);
    Vec3_t ps, pe, ns, ne, ds, de;
    TraceHandle out;
    ASSERT_EQ(TraceArcOffset(c.distance, &s, &m, &e, &ps, &pe, &ns, &ne, &ds, &de, out.addr()), ERR_OK);
    ASSERT_NE(out.get(), nullptr);
    const std::vector<TraceVertex_t> vs = Vertices(out.get());
    ASSERT_EQ(vs.size(), 3u);
    EXPECT_EQ(vs[0].flags, TRACE_VF_COPIED);
    EXPECT_EQ(vs[1].flags, TRACE_VF_COPIED | TRACE_VF_ARC);
    EXPECT_EQ(vs[2].flags, TRACE_VF_COPIED);
    for (const TraceVertex_t& v : vs) EXPECT_NEAR(std::hypot(v.x, v.y), c.expectRadius, 1e-12);
    // The offset start lies along the start normal from the start.
    EXPECT_NEAR(ps.x, c.radius + c.distance * ns.x, 1e-12);
    EXPECT_NEAR(std::hypot(ns.x, ns.y), 1.0, 1e-12);
    // Directions are the normals turned by -90 degrees.
    EXPECT_NEAR(ds.x, ns.y, 1e-12);
    EXPECT_NEAR(ds.y, -ns.x, 1e-12);
    EXPECT_NEAR(de.x, ne.y, 1e-12);
  }
}

TEST(TraceArcOffset, FullCircleClosesOnItsStart) {
  TraceHandle circle(MakeCircle(0, 0, 5));
  const std::vector<TraceVertex_t> src = Vertices(circle.get());
  Vec3_t ps, pe, ns, ne, ds, de;
  TraceHandle out;
  ASSERT_EQ(TraceArcOffset(1.0, &src[0], &src[1], &src[2], &ps, &pe, &ns, &ne, &ds, &de, out.addr()), ERR_OK);
  const std::vector<TraceVertex_t> vs = Vertices(out.get());
  ASSERT_EQ(vs.size(), 4u);
  ExpectVertex(vs[0], 4, 0, 0, TRACE_VF_COPIED);
  ExpectVertex(vs[1], 0, 4, 0, TRACE_VF_COPIED | TRACE_VF_ARC);
  ExpectVertex(vs[2], -4, 0, 0, TRACE_VF_COPIED | TRACE_VF_ARC);
  ExpectVertex(vs[3], 4, 0, 0, TRACE_VF_COPIED);
  ExpectVec(pe, 4, 0, 0);
  ExpectVec(ne, ns.x, ns.y, ns.z);
}

TEST(TraceArcOffset, CollinearPointsMakeNoTrace) {
  const TraceVertex_t s = Vx(0, 0, 0, 0), m = Vx(TRACE_VF_ARC, 1, 0, 0), e = Vx(0, 2, 0, 0);
  Vec3_t ps, pe, ns, ne, ds, de;
  Trace_t* out = nullptr;
  EXPECT_EQ(TraceArcOffset(1.0, &s, &m, &e, &ps, &pe, &ns, &ne, &ds, &de, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
}

struct FillCase {
  const char* name;
  double distance;
  double tolerance;
};

TEST(TraceCornerFill, PointCountFollowsTheStepAngle) {
  const FillCase cases[] = {
      {"fine", 1.0, 0.001}, {"coarse", 1.0, 0.1}, {"wide", 5.0, 0.01}, {"below tolerance", 0.005, 0.01}};
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle ring(MakeTrace({{0, -c.distance, 0}}));
    // Going east, then north about the corner at the origin (left turn for
    // a right offset is convex for the left side when the normals turn
    // clockwise): previous normal (0, -1), current normal (1, 0).
    const TraceVertex_t corner = Vx(0x01, 0, 0, 0);
    const Vec3_t prevDir{1, 0, 0}, prevNormal{0, -1, 0}, curNormal{1, 0, 0}, curStart{c.distance, 0, 0};
    TraceVertex_t templ{};
    templ.flags = 0x01;
    ASSERT_EQ(TraceCornerFill(0, &corner, &prevDir, &prevNormal, &curNormal, &curStart, c.distance, c.tolerance,
                              ring.get(), &templ),
              ERR_OK);
    const std::vector<TraceVertex_t> vs = Vertices(ring.get());
    const int expect = CornerPointCount(kPi / 2, c.distance, c.tolerance);
    ASSERT_EQ(static_cast<int>(vs.size()), 1 + expect);
    for (size_t i = 1; i < vs.size(); ++i) {
      EXPECT_EQ(vs[i].flags, 0x01 | TRACE_VF_FILL0);
      EXPECT_NEAR(std::hypot(vs[i].x, vs[i].y), c.distance, 1e-12);
      // Turning from (0, -1) towards (1, 0) is counter-clockwise.
      EXPECT_GT(vs[i].x, 0.0);
      EXPECT_LT(vs[i].y, 0.0);
      if (i > 1) {
        EXPECT_GT(vs[i].x, vs[i - 1].x);
      }
    }
  }
}

TEST(TraceCornerFill, AbsurdlyFineToleranceIsRefused) {
  TraceHandle ring(MakeTrace({{0, -1, 0}}));
  const TraceVertex_t corner = Vx(0, 0, 0, 0);
  const Vec3_t prevDir{1, 0, 0}, prevNormal{0, -1, 0}, curNormal{1, 0, 0}, curStart{1, 0, 0};
  TraceVertex_t templ{};
  EXPECT_EQ(TraceCornerFill(0, &corner, &prevDir, &prevNormal, &curNormal, &curStart, 1.0, 1e-14, ring.get(), &templ),
            ERR_BAD_ARG);
  EXPECT_EQ(RingCount(ring.get()), 1);
}

TEST(TraceCornerFill, StraightContinuationMovesTheLastVertex) {
  TraceHandle ring(MakeTrace({{0, 0, 0}, {4, 1, 0}}));
  const TraceVertex_t corner = Vx(0, 4, 0, 0);
  const Vec3_t dir{1, 0, 0}, normal{0, 1, 0}, start{4, 1.5, 0};
  TraceVertex_t templ{};
  ASSERT_EQ(TraceCornerFill(1, &corner, &dir, &normal, &normal, &start, 1.0, 0.01, ring.get(), &templ), ERR_OK);
  const std::vector<TraceVertex_t> vs = Vertices(ring.get());
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_NEAR(vs[1].y, 1.5, 1e-15);
}

TEST(TraceCornerFill, UTurnGoesAroundTheEndClockwise) {
  TraceHandle ring(MakeTrace({{10, 1, 0}}));
  // Going east with the normal north, then back west with the normal south:
  // the left offset goes round the east side of the corner.
  const TraceVertex_t corner = Vx(0, 10, 0, 0);
  const Vec3_t dir{1, 0, 0}, prevNormal{0, 1, 0}, curNormal{0, -1, 0}, start{10, -1, 0};
  TraceVertex_t templ{};
  ASSERT_EQ(TraceCornerFill(1, &corner, &dir, &prevNormal, &curNormal, &start, 1.0, 0.01, ring.get(), &templ),
            ERR_OK);
  const std::vector<TraceVertex_t> vs = Vertices(ring.get());
  ASSERT_GT(vs.size(), 3u);
  for (size_t i = 1; i < vs.size(); ++i) {
    EXPECT_GT(vs[i].x, 10.0);
    EXPECT_EQ(vs[i].flags, TRACE_VF_FILL1);
  }
}

TEST(TraceRawOffset, CcwSquareInwardsBreaksIntoFourPieces) {
  TraceHandle square(MakeRect(0, 0, 10, 10));
  TraceListHandle raw;
  ASSERT_EQ(TraceRawOffsetSide0(1.0, kTol, square.get(), raw.addr()), ERR_OK);
  const std::vector<Trace_t*> pieces = ListTraces(raw.l);
  ASSERT_EQ(pieces.size(), 4u);
  // Each edge moved inwards; the last piece also reaches back to the first
  // offset start point, which closes the end gap.
  const double expect[4][4] = {{0, 1, 10, 1}, {9, 0, 9, 10}, {10, 9, 0, 9}, {1, 10, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::vector<TraceVertex_t> vs = Vertices(pieces[i]);
    ASSERT_EQ(vs.size(), i == 3 ? 3u : 2u);
    ExpectVertex(vs[0], expect[i][0], expect[i][1], 0, TRACE_VF_COPIED);
    ExpectVertex(vs[1], expect[i][2], expect[i][3], 0, TRACE_VF_COPIED);
  }
  ExpectVertex(Vertices(pieces[3])[2], 0, 1, 0, TRACE_VF_COPIED);
}

TEST(TraceRawOffset, Side1KeepsOnePiece) {
  TraceHandle square(MakeRect(0, 0, 10, 10));
  TraceListHandle raw;
  ASSERT_EQ(TraceRawOffsetSide1(1.0, kTol, square.get(), raw.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(raw.l), 1);
  EXPECT_TRUE(TraceIsClosedXY(raw.l->trace));
}

TEST(TraceRawOffset, CwSquareOutwardsFillsEveryCorner) {
  const FillCase cases[] = {{"fine", 1.0, 0.001}, {"default", 1.0, kTol}, {"below tolerance", 0.005, kTol}};
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle square(MakeRect(0, 0, 10, 10, false));
    TraceListHandle raw;
    ASSERT_EQ(TraceRawOffsetSide0(c.distance, c.tolerance, square.get(), raw.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(raw.l), 1);
    const int perCorner = CornerPointCount(kPi / 2, c.distance, c.tolerance);
    EXPECT_EQ(CountFlag(raw.l->trace, TRACE_VF_FILL0), 4 * perCorner);
    for (const TraceVertex_t& v : Vertices(raw.l->trace)) {
      if ((v.flags & TRACE_VF_FILL0) == 0) continue;
      // Every fill point lies on the circle of the distance about a corner.
      const double dx = std::min(std::fabs(v.x), std::fabs(v.x - 10));
      const double dy = std::min(std::fabs(v.y), std::fabs(v.y - 10));
      EXPECT_NEAR(std::hypot(dx, dy), c.distance, 1e-9);
    }
  }
}

TEST(TraceOffsetDirect, CcwSquareInwardsIsOneSquareOfSideEight) {
  for (int side : {0, 1}) {
    SCOPED_TRACE(side);
    TraceHandle square(MakeRect(0, 0, 10, 10));
    TraceListHandle out;
    ASSERT_EQ(TraceOffsetDirect(side, 1.0, kTol, nullptr, square.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    Trace_t* loop = out.l->trace;
    EXPECT_TRUE(TraceIsClosedXY(loop));
    EXPECT_NEAR(AreaOf(loop), 64.0, 1e-9);
    EXPECT_EQ(OrientationOf(loop), 1);
    const Box_t box = BoxOfVertices(loop);
    EXPECT_NEAR(box.min[0], 1, 1e-12);
    EXPECT_NEAR(box.max[0], 9, 1e-12);
    EXPECT_NEAR(box.min[1], 1, 1e-12);
    EXPECT_NEAR(box.max[1], 9, 1e-12);
    EXPECT_EQ(CountFlag(loop, TRACE_VF_COPIED), RingCount(loop));
  }
}

TEST(TraceOffsetDirect, CwSquareOutwardsIsRoundedSquare) {
  TraceHandle square(MakeRect(0, 0, 10, 10, false));
  TraceListHandle out;
  ASSERT_EQ(TraceOffsetDirect(0, 1.0, kTol, nullptr, square.get(), out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  Trace_t* loop = out.l->trace;
  EXPECT_EQ(OrientationOf(loop), -1);
  // 100 + four sides of 10 x 1 + a circle of radius 1 cut by chords.
  EXPECT_NEAR(AreaOf(loop), 140.0 + kPi, 4 * kTol * 2 * kPi);
  EXPECT_LT(AreaOf(loop), 140.0 + kPi);
  EXPECT_GT(CountFlag(loop, TRACE_VF_FILL0), 0);
}

TEST(TraceOffsetDirect, CircleInwardsIsCircleWithFourVertices) {
  for (int side : {0, 1}) {
    SCOPED_TRACE(side);
    TraceHandle circle(MakeCircle(0, 0, 5));
    TraceListHandle out;
    ASSERT_EQ(TraceOffsetDirect(side, 1.0, kTol, nullptr, circle.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    const std::vector<TraceVertex_t> vs = Vertices(out.l->trace);
    ASSERT_EQ(vs.size(), 4u);
    for (const TraceVertex_t& v : vs) EXPECT_NEAR(std::hypot(v.x, v.y), 4.0, 1e-12);
    EXPECT_EQ(vs[1].flags & TRACE_VF_ARC, TRACE_VF_ARC);
    EXPECT_EQ(vs[2].flags & TRACE_VF_ARC, TRACE_VF_ARC);
  }
}

// Too wide an inward offset leaves no loop of the offset. The engine itself
// drops what does not close or crosses the source; pieces that close into a
// loop turned inside out (a clockwise square, an arc turned over) are left to
// the clean-up, which the entry point always runs: there they go too.
TEST(TraceOffsetDirect, TooWideOffsetIsEmpty) {
  struct Case {
    const char* name;
    Trace_t* trace;
    double distance;
    int engineEmptyOnSide0;
  };
  const Case cases[] = {{"thin rectangle", MakeRect(0, 0, 10, 2), 1.5, 1},
                        {"square", MakeRect(0, 0, 10, 10), 6.0, 0},
                        {"circle", MakeCircle(0, 0, 5), 7.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(c.trace);
    for (int side : {0, 1}) {
      SCOPED_TRACE(side);
      TraceListHandle out;
      EXPECT_EQ(TraceOffsetDirect(side, c.distance, kTol, nullptr, t.get(), out.addr()), ERR_OK);
      if (side == 0 && c.engineEmptyOnSide0 != 0) {
        EXPECT_EQ(out.l, nullptr);
      }
      ASSERT_EQ(TraceOffsetCleanCcw(&c.distance, kTol, t.get(), out.addr()), ERR_OK);
      EXPECT_EQ(out.l, nullptr);
    }
  }
}

TEST(TraceOffsetDirect, NothingToOffset) {
  TraceListHandle out;
  EXPECT_EQ(TraceOffsetDirect(0, 1.0, kTol, nullptr, nullptr, out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  TraceHandle single(MakeTrace({{1, 2, 0}}));
  EXPECT_EQ(TraceOffsetDirect(0, 1.0, kTol, nullptr, single.get(), out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  TraceHandle open(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}}));
  EXPECT_EQ(TraceOffsetDirect(0, 1.0, kTol, nullptr, open.get(), out.addr()), ERR_BAD_ARG);
  EXPECT_EQ(out.l, nullptr);
}

// Called directly, without the entry point's clean-up: an "arc" through
// three points on one line is its chord, and non-finite input is refused.
TEST(TraceOffsetDirect, CollinearArcIsItsChordAndNonFiniteInputIsRefused) {
  for (int side : {0, 1}) {
    SCOPED_TRACE(side);
    TraceHandle flatArc(MakeTrace({{0, 0, 0}, {5, 0, 0, TRACE_VF_ARC}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
    TraceListHandle out;
    ASSERT_EQ(TraceOffsetDirect(side, 1.0, kTol, nullptr, flatArc.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    EXPECT_NEAR(AreaOf(out.l->trace), 64.0, 1e-9);
  }
  const double nan = std::nan("");
  TraceHandle withNan(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, nan, 0}, {0, 10, 0}, {0, 0, 0}}));
  TraceHandle square(MakeRect(0, 0, 10, 10));
  TraceListHandle out;
  EXPECT_EQ(TraceOffsetDirect(0, 1.0, kTol, nullptr, withNan.get(), out.addr()), ERR_BAD_ARG);
  EXPECT_EQ(out.l, nullptr);
  EXPECT_EQ(TraceOffsetDirect(1, nan, kTol, nullptr, square.get(), out.addr()), ERR_BAD_ARG);
  EXPECT_EQ(out.l, nullptr);
  EXPECT_EQ(TraceOffsetDirect(1, HUGE_VAL, kTol, nullptr, square.get(), out.addr()), ERR_BAD_ARG);
  EXPECT_EQ(out.l, nullptr);
}

TEST(TraceOffsetDirect, SquareTraversedTwiceGivesItsOffsetOnce) {
  // Both rounds of the square give the same loop: it is one result, not two
  // lying on each other. Outwards the round corners coincide as well.
  TraceHandle twice(MakeClosedPolygon(
      {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
  TraceHandle reversed;
  ASSERT_EQ(TraceCopy(twice.get(), reversed.addr()), ERR_OK);
  RingReverse(reversed.get());
  for (int side : {0, 1}) {
    SCOPED_TRACE(side);
    TraceListHandle inwards, outwards;
    ASSERT_EQ(TraceOffsetDirect(side, 1.0, kTol, nullptr, twice.get(), inwards.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(inwards.l), 1);
    EXPECT_NEAR(AreaOf(inwards.l->trace), 64.0, 1e-9);
    ASSERT_EQ(TraceOffsetDirect(side, 1.0, kTol, nullptr, reversed.get(), outwards.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(outwards.l), 1);
    EXPECT_NEAR(AreaOf(outwards.l->trace), 100.0 + 40.0 + kPi, 2 * kTol * (40.0 + 2 * kPi));
  }
}

// A loop around an open line: the line, then its reversed copy flagged
// TRACE_VF_REVERSED.
Trace_t* LoopAroundLine() {
  return MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 0, 0, TRACE_VF_REVERSED}, {0, 0, 0, TRACE_VF_REVERSED}});
}

TEST(TraceOffsetDirect, LoopAroundAnOpenTraceMarksItsCaps) {
  TraceHandle loop(LoopAroundLine());
  TraceListHandle out;
  ASSERT_EQ(TraceOffsetDirect(1, 1.0, kTol, nullptr, loop.get(), out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  Trace_t* t = out.l->trace;
  // A stadium: 10 x 2 and a circle of radius 1, its caps true half circles
  // about the ends, each marked by its arc point (the area measures arcs by
  // chords).
  EXPECT_NEAR(AreaOf(t), 20.0 + kPi, 2 * kTol * 2 * kPi);
  EXPECT_EQ(CountFlag(t, TRACE_VF_FILL1), 2);
  EXPECT_EQ(TraceArcSegmentCount(t), 2);
  for (const TraceVertex_t& v : Vertices(t)) {
    if ((v.flags & TRACE_VF_FILL1) != 0) {
      EXPECT_NE(v.flags & TRACE_VF_ARC, 0);
      EXPECT_TRUE(v.x < 0.0 || v.x > 10.0);
      EXPECT_NEAR(std::hypot(v.x - (v.x < 0.0 ? 0.0 : 10.0), v.y), 1.0, 1e-12);
    }
  }
}

struct CancelAlways : CProgressMonitor {
  int calls = 0;
  int IsCancelled() override {
    ++calls;
    return 1;
  }
};

TEST(TraceOffsetDirect, CancelIsAskedAfterTheMutualSplit) {
  TraceHandle square(MakeRect(0, 0, 10, 10));
  CancelAlways monitor;
  TraceListHandle out;
  // Four raw pieces: the split among them runs, then the monitor is asked.
  EXPECT_EQ(TraceOffsetDirect(&monitor, 0, 1.0, kTol, nullptr, square.get(), out.addr()), ERR_CANCELLED);
  EXPECT_EQ(monitor.calls, 1);
  EXPECT_EQ(out.l, nullptr);
  // One raw piece: nothing is split among pieces and the monitor is not asked.
  CancelAlways unused;
  EXPECT_EQ(TraceOffsetDirect(&unused, 1, 1.0, kTol, nullptr, square.get(), out.addr()), ERR_OK);
  EXPECT_EQ(unused.calls, 0);
  EXPECT_EQ(BsListCount(out.l), 1);
}

TEST(TraceOffsetDirect, ArcSmallerThanTheDistanceIsCutAway) {
  // A square with a small round notch in its bottom edge: the notch's arc
  // (radius 0.5) turns over at distance 1 and its loop is removed.
  TraceHandle t(MakeTrace({{0, 0, 0},
                           {4.5, 0, 0},
                           {5, 0.5, 0, TRACE_VF_ARC},
                           {5.5, 0, 0},
                           {10, 0, 0},
                           {10, 10, 0},
                           {0, 10, 0},
                           {0, 0, 0}}));
  TraceListHandle out;
  ASSERT_EQ(TraceOffsetDirect(0, 1.0, kTol, nullptr, t.get(), out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  const Box_t box = BoxOfVertices(out.l->trace);
  EXPECT_NEAR(box.max[0], 9, 1e-9);
  EXPECT_NEAR(box.max[1], 9, 1e-9);
  EXPECT_NEAR(box.min[0], 1, 1e-9);
  // The notch pushes the bottom of the loop up to 1.5 near x = 5.
  EXPECT_NEAR(box.min[1], 1, 1e-9);
  EXPECT_GT(AreaOf(out.l->trace), 60.0);
  EXPECT_LT(AreaOf(out.l->trace), 64.0);
}

}  // namespace
