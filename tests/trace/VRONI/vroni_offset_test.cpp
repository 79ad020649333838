/*
 * Offsets small shapes whose results can be worked out by hand, through the closed, open and list
 * entry points. The tests build the sources, ask for one side at a distance and read the returned
 * list: number of loops, area, orientation, arcs and end points. Side 1 is the left of the running
 * direction and side 0 the right, so reversing a closed source swaps its inside and outside.
 * Results keep the direction of their source, and an empty result is a null list with ERR_OK.
 */
#include "trace/VRONI/VRONIOffset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/trace/trace_test_util.h"
#include "trace/traceMeasure.h"
#include "trace/VRONI/traceOffset.h"

namespace {

constexpr double kTol = 1e-3;

// The corners are given counter-clockwise from the lower left, so side 1 of a fresh square is its
// inside. A clockwise source is made by reversing the ring afterwards.
Trace_t* Square(double x0, double y0, double side, double z = 0.0) {
  return MakeClosedPolygon({{x0, y0, z}, {x0 + side, y0, z}, {x0 + side, y0 + side, z}, {x0, y0 + side, z}});
}

// ASSERT_EQ needs a function returning void, so a failure is only recorded here and the test goes
// on with whatever a holds. Tests that know only the size of the area take the absolute value.
double Area(const Trace_t* t) {
  double a = 0.0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  return a;
}

// Gives 1 for a counter-clockwise loop and -1 for a clockwise one. The starting 0 matches neither,
// so a call that wrote nothing also fails the comparison in the test.
int32_t Orientation(const Trace_t* t) {
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o;
}

}  // namespace

TEST(TraceOffsetVoronoi, SquareInwardsAndOutwardsRunLikeTheSource) {
  TraceHandle square(Square(0, 0, 10));
  {
    TraceListHandle out;
    ASSERT_EQ(TraceOffsetVoronoi(1, 1.0, kTol, nullptr, square.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    // Each side loses 1 at both ends: 10 - 2 = 8, and 8 * 8 = 64. Inward corners stay sharp, hence
    // no arcs.
    EXPECT_NEAR(std::fabs(Area(out.l->trace)), 64.0, 1e-9);
    EXPECT_EQ(Orientation(out.l->trace), 1);
    EXPECT_EQ(TraceArcSegmentCount(out.l->trace), 0);
  }
  {
    TraceListHandle out;
    ASSERT_EQ(TraceOffsetVoronoi(0, 1.0, kTol, nullptr, square.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    EXPECT_EQ(Orientation(out.l->trace), 1);
    EXPECT_EQ(TraceArcSegmentCount(out.l->trace), 4);
    double length = 0.0;
    ASSERT_EQ(TraceLength(out.l->trace, &length), ERR_OK);
    // Outwards the four sides keep their length of 10, and each corner adds a quarter circle of
    // radius 1. Together the four quarters make one full circle, 2 * pi.
    EXPECT_NEAR(length, 40.0 + 2.0 * kPi, 1e-9);
  }
  // A clockwise source: side 1 is its outside, side 0 its inside.
  TraceHandle cw(Square(0, 0, 10));
  RingReverse(cw.get());
  {
    TraceListHandle out;
    ASSERT_EQ(TraceOffsetVoronoi(0, 1.0, kTol, nullptr, cw.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    EXPECT_NEAR(std::fabs(Area(out.l->trace)), 64.0, 1e-9);
    EXPECT_EQ(Orientation(out.l->trace), -1);
  }
}

TEST(TraceOffsetVoronoi, EmptyResultsAreNoFailure) {
  TraceHandle square(Square(0, 0, 10));
  TraceListHandle out;
  // The square is only 5 deep from side to centre, so nothing is left at distance 6.
  EXPECT_EQ(TraceOffsetVoronoi(1, 6.0, kTol, nullptr, square.get(), out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  EXPECT_EQ(TraceOffsetVoronoi(1, 1.0, kTol, nullptr, nullptr, out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  // A missing source counts as nothing to offset, but a missing place for the result is an
  // argument error.
  EXPECT_EQ(TraceOffsetVoronoi(1, 1.0, kTol, nullptr, square.get(), nullptr), ERR_BAD_ARG);
}

TEST(TraceOffsetVoronoi, AFailureOfTheEngineIsReturned) {
  // A full circle through three collinear points cannot be loaded: the
  // engine's failure comes back instead of an empty success.
  TraceHandle bad(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0},
                             {1, 0, 0, TRACE_VF_ARC}, {2, 0, 0, TRACE_VF_ARC}, {0, 0, 0}}));
  TraceListHandle out;
  EXPECT_NE(TraceOffsetVoronoi(1, 1.0, kTol, nullptr, bad.get(), out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
}

TEST(TraceOffsetVoronoi, DeviationSimplifiesTheSourceFirst) {
  // A vertex 5e-4 off the bottom side disappears at a deviation of 1e-3.
  TraceHandle nearly(MakeClosedPolygon({{0, 0, 0}, {5, 5e-4, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
  const double deviation = 1e-3;
  TraceListHandle out;
  ASSERT_EQ(TraceOffsetVoronoi(1, 1.0, kTol, &deviation, nearly.get(), out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  // Four corners and the closing vertex, which repeats the first.
  EXPECT_EQ(RingCount(out.l->trace), 5);
  TraceListHandle exact;
  ASSERT_EQ(TraceOffsetVoronoi(1, 1.0, kTol, nullptr, nearly.get(), exact.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(exact.l), 1);
  // Unsimplified, the vertex bends the bottom inwards by more than the
  // thinning (a tenth of the tolerance): the small arc about it is flat
  // enough to become a line, and its ends lie within the thinning of one
  // another's chord, so the bottom keeps one bend, 5e-4 above the rest.
  const std::vector<TraceVertex_t> bent = Vertices(exact.l->trace);
  // The four corners, the one bend in the bottom and the closing vertex.
  ASSERT_EQ(bent.size(), 6u);
  double highest = -1.0;
  for (const TraceVertex_t& v : bent) {
    // The inner loop spans y from about 1 to 9, so a limit of 5 picks out the bottom vertices
    // alone.
    if (v.y < 5.0) highest = std::max(highest, v.y);
  }
  EXPECT_NEAR(highest, 1.0 + 5e-4, 1e-6);
}

TEST(TraceOffsetVoronoi, TinyAndOpenTracesTakeTheirPaths) {
  // A closed trace below the zero area goes to the small-trace path.
  const double side = 0.5 * std::sqrt(TraceOffsetZeroArea());
  // Half the root of the zero area as side gives a quarter of that area, well below the limit.
  TraceHandle tiny(Square(0, 0, side));
  TraceListHandle small;
  ASSERT_EQ(TraceOffsetVoronoi(0, 1.0, kTol, nullptr, tiny.get(), small.addr()), ERR_OK);
  TraceListHandle expected;
  ASSERT_EQ(TraceOffsetSmallClosed(0, 1.0, kTol, nullptr, tiny.get(), expected.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(small.l), BsListCount(expected.l));
  // Two empty lists would also have equal counts, so this must hold before the traces are read.
  ASSERT_NE(small.l, nullptr);
  EXPECT_NEAR(Area(small.l->trace), Area(expected.l->trace), 1e-12);

  // An open trace goes to the open-trace path.
  TraceHandle line(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  TraceListHandle open;
  ASSERT_EQ(TraceOffsetVoronoi(1, 1.0, kTol, nullptr, line.get(), open.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(open.l), 1);
  const std::vector<TraceVertex_t> vs = Vertices(open.l->trace);
  ASSERT_EQ(vs.size(), 2u);
  // The line runs along +x, so its left lies at y = 1. Both ends move straight up and no cap is
  // added.
  ExpectVertex(vs[0], 0, 1, 0, 0, 1e-9);
  ExpectVertex(vs[1], 10, 1, 0, 0, 1e-9);
}

TEST(TraceOffsetVoronoiOpen, OneSideWithoutCapsInTheSourcesDirection) {
  TraceHandle corner(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  struct Case {
    int side;
    double x0, y0, x1, y1;
    int arcs;
  } cases[] = {{1, 0, 1, 9, 10, 0}, {0, 0, -1, 11, 10, 1}};
  // The corner turns left at (10, 0). On the left the lines y = 1 and x = 9 simply meet at (9, 1),
  // with no arc. On the right y = -1 and x = 11 are joined by one arc about the corner.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    TraceListHandle out;
    ASSERT_EQ(TraceOffsetVoronoiOpen(c.side, 1.0, kTol, nullptr, corner.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    ExpectVertex(*TraceFirstVertex(out.l->trace), c.x0, c.y0, 0, 0, 1e-9);
    ExpectVertex(*TraceLastVertex(out.l->trace), c.x1, c.y1, 0, 0, 1e-9);
    EXPECT_EQ(TraceArcSegmentCount(out.l->trace), c.arcs);
  }
  TraceHandle square(Square(0, 0, 10));
  TraceListHandle out;
  // A closed trace is refused here, while a null one is an empty success, as with the closed entry
  // point.
  EXPECT_EQ(TraceOffsetVoronoiOpen(1, 1.0, kTol, nullptr, square.get(), out.addr()), ERR_BAD_ARG);
  EXPECT_EQ(TraceOffsetVoronoiOpen(1, 1.0, kTol, nullptr, nullptr, out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
}

TEST(TraceOffsetVoronoiList, ResultsInListOrderSkippingEmptyNodes) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(Square(0, 0, 10), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(Square(20, 0, 4), list.addr()), ERR_OK);
  Trace_t* held = TraceListNext(list.l)->trace;
  ASSERT_EQ(TraceListAppend(Square(40, 0, 6), list.addr()), ERR_OK);
  // Empties the middle node but leaves it in the ring, so the engine meets a node without a trace
  // between two full ones.
  TraceListNext(list.l)->trace = nullptr;
  TraceListHandle out;
  ASSERT_EQ(TraceOffsetVoronoiList(1, 1.0, kTol, nullptr, list.l, out.addr()), ERR_OK);
  // The trace goes back before the results are checked, so the list holds all three squares again.
  TraceListNext(list.l)->trace = held;
  ASSERT_EQ(BsListCount(out.l), 2);
  EXPECT_NEAR(std::fabs(Area(out.l->trace)), 64.0, 1e-9);
  // The square of side 6 shrinks to 4 * 4 = 16. The skipped one of side 4 would have given 2 * 2 =
  // 4, so the area tells which source was left out.
  EXPECT_NEAR(std::fabs(Area(TraceListNext(out.l)->trace)), 16.0, 1e-9);
  TraceListHandle none;
  EXPECT_EQ(TraceOffsetVoronoiList(1, 1.0, kTol, nullptr, nullptr, none.addr()), ERR_OK);
  EXPECT_EQ(none.l, nullptr);
}
