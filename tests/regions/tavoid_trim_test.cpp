// Avoid regions: open traces trimmed, avoid regions subtracted from pocket
// boundaries (judged by Clipper's difference on random stars with arcs), and
// the whole trim of a trace list with nearly closed and bad avoid curves.
#include "regions/TAvoid.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/clipper_util.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"

namespace {

// The caller takes over the returned trace; the tests append it to an OwnedTraceList. A failed
// creation is reported with EXPECT_EQ because gtest's ASSERT macros work only in functions that
// return void.
Trace_t* Circle(double cx, double cy, double r) {
  const Vec3_t c{cx, cy, 0}, xAxis{1, 0, 0}, normal{0, 0, 1};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &xAxis, &normal, &t), ERR_OK);
  return t;
}

int Count(const TraceListNode_t* l) { return l == nullptr ? 0 : BsListCount(l); }

// The area the closed traces cover by even-odd filling.
double EvenOddArea(const TraceListNode_t* list, double chord = 0.001) {
  // A pocket that is cut away entirely leaves a null list, which the do-while below would
  // dereference.
  if (list == nullptr) return 0;
  ClipperLib::Paths paths;
  const TraceListNode_t* n = list;
  do {
    paths.push_back(ClipperPathOf(chord, n->trace));
    n = TraceListNext(n);
  } while (n != list);
  ClipperLib::Clipper c;
  c.AddPaths(paths, ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  // With even-odd filling a loop inside another loop is a hole whichever way the two run, so the
  // area does not depend on the directions the subtraction gives its loops.
  c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  double a = 0;
  // Clipper gives holes the opposite sign to outer loops, so the plain sum subtracts them. Taking
  // the absolute value of each loop instead would add the holes.
  for (const auto& p : out) a += ClipperLib::Area(p);
  // Coordinates carry the factor kClipperScale in both x and y, so an area carries its square.
  return std::fabs(a) / (kClipperScale * kClipperScale);
}

TEST(TAvoidSubtractRegion, HoleCoverCrossTable) {
  struct Case {
    const char* name;
    Trace_t* (*avoid)();
    int loops;
    double area;
  };
  // The areas follow from the 10 x 10 pocket. The rectangle 8..12 by 4..6 overlaps it only in
  // 8..10 by 4..6 and so takes 4; the circle of radius 20 covers the corners, which lie about 7.07
  // from its centre.
  const Case cases[] = {
      {"circle inside becomes a hole", [] { return Circle(5, 5, 2); }, 2, 100 - kPi * 4},
      {"circle covering removes the pocket", [] { return Circle(5, 5, 20); }, 0, 0},
      {"rectangle across the boundary cuts in", [] { return SquareTrace(8, 4, 12, 6); }, 1, 100 - 4},
      {"rectangle outside changes nothing", [] { return SquareTrace(20, 4, 22, 6); }, 1, 100},
  };
  for (const Case& c : cases) {
    OwnedTraceList pocket, avoid;
    ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &pocket.l), ERR_OK);
    ASSERT_EQ(TraceListAppend(c.avoid(), &avoid.l), ERR_OK);
    ASSERT_EQ(TAvoidSubtractRegion(avoid.l, &pocket.l), ERR_OK) << c.name;
    EXPECT_EQ(Count(pocket.l), c.loops) << c.name;
    EXPECT_NEAR(EvenOddArea(pocket.l), c.area, 1e-3) << c.name;
    // The covering circle leaves no loops, so there is no node to start the walk from.
    if (pocket.l == nullptr) continue;
    const TraceListNode_t* n = pocket.l;
    do {
      EXPECT_EQ(TraceIsClosedXY(n->trace), 1) << c.name;
      n = TraceListNext(n);
    } while (n != pocket.l);
  }
}

TEST(TAvoidSubtractRegion, CrossingAvoidTakesTheBoundarysHeight) {
  OwnedTraceList pocket, avoid;
  Trace_t* square = SquareTrace(0, 0, 10, 10);
  TraceSetHeight(-2, square);
  ASSERT_EQ(TraceListAppend(square, &pocket.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(8, 4, 12, 6), &avoid.l), ERR_OK);
  ASSERT_EQ(TAvoidSubtractRegion(avoid.l, &pocket.l), ERR_OK);
  // The subtraction writes the pocket's height into the avoid trace itself, so the list passed as
  // the avoid region is changed. TAvoidTrimTraces, tested below, leaves its avoid list as it was.
  for (const Vec3_t& p : TracePoints(avoid.l->trace)) EXPECT_EQ(p.z, -2);
  ASSERT_EQ(Count(pocket.l), 1);
  for (const Vec3_t& p : TracePoints(pocket.l->trace)) EXPECT_EQ(p.z, -2);
}

TEST(TAvoidTrimOpen, CurveThroughAnAvoidRegionKeepsTwoPieces) {
  OwnedTraceList curve, avoid;
  // The line is 20 long and its middle vertex sits at the circle's centre, so the cuts fall inside
  // the two segments, at x = -3 and x = 3, and the middle vertex goes.
  AppendPolyline({{-10, 0, 0}, {0, 0, 0}, {10, 0, 0}}, &curve.l);
  ASSERT_EQ(TraceListAppend(Circle(0, 0, 3), &avoid.l), ERR_OK);
  ASSERT_EQ(TAvoidTrimOpen(avoid.l, &curve.l), ERR_OK);
  const auto got = ListPoints(curve.l);
  ASSERT_EQ(got.size(), 2u);
  double length = 0;
  const TraceListNode_t* n = curve.l;
  do {
    double l = 0;
    ASSERT_EQ(TraceLength(n->trace, &l), ERR_OK);
    length += l;
    for (const Vec3_t& p : TracePoints(n->trace)) EXPECT_GE(std::fabs(p.x), 3 - 1e-9);
    n = TraceListNext(n);
  } while (n != curve.l);
  // The circle takes its diameter of 6 out of the length of 20.
  EXPECT_NEAR(length, 14, 1e-9);
  // A curve along the avoid boundary is inside it: gone.
  OwnedTraceList along;
  // Both vertices are (3, 0), a point on the circle of radius 3, so this curve has no length and
  // touches nothing but the boundary. It is the head of the list, so removing it also has to move
  // the list pointer to the line at x = 20.
  AppendPolyline({{3, 0, 0}, {3, 0, 0}}, &along.l);
  AppendPolyline({{20, 0, 0}, {25, 0, 0}}, &along.l);
  ASSERT_EQ(TAvoidTrimOpen(avoid.l, &along.l), ERR_OK);
  ASSERT_EQ(Count(along.l), 1);
}

TEST(TAvoidTrimTraces, NearlyClosedAndBadAvoidCurves) {
  // Twice the 0.01 gap in the first avoid square, so that gap counts as closed, while the open
  // curve among the bad ones ends about 2.8 from its start.
  constexpr double kTol = 0.02;
  // An avoid square whose end stops 0.01 short of its start: closed exactly
  // and used; the pocket gets it as a hole. An open engraving line through it
  // loses its middle.
  OwnedTraceList avoids, traces;
  AppendPolyline({{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}, {4, 4.01, 0}}, &avoids.l);
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &traces.l), ERR_OK);
  AppendPolyline({{1, 5, 0}, {9, 5, 0}}, &traces.l);
  ASSERT_EQ(TAvoidTrimTraces(1, kTol, avoids.l, &traces.l, 0, 0), ERR_OK);
  // Two closed loops, the pocket and the square hole, plus the line's two ends: 1..4 and 6..9 at y
  // = 5.
  ASSERT_EQ(Count(traces.l), 4);
  // Closed results first: the pocket and its hole, then the two line pieces.
  std::vector<const TraceListNode_t*> nodes;
  const TraceListNode_t* n = traces.l;
  do {
    nodes.push_back(n);
    n = TraceListNext(n);
  } while (n != traces.l);
  EXPECT_EQ(TraceIsClosedXY(nodes[0]->trace), 1);
  EXPECT_EQ(TraceIsClosedXY(nodes[1]->trace), 1);
  EXPECT_EQ(TraceIsClosedXY(nodes[2]->trace), 0);
  EXPECT_EQ(TraceIsClosedXY(nodes[3]->trace), 0);
  // The avoid list is not changed.
  ExpectPoints(TracePoints(avoids.l->trace), {{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}, {4, 4.01, 0}});

  // Avoid curves that are far from closed, of one vertex, or crossing
  // themselves: no hang, the traces kept or trimmed, nothing leaked.
  struct Case {
    const char* name;
    PointRun avoid;
  };
  const Case bad[] = {
      {"open", {{4, 4, 0}, {6, 4, 0}, {6, 6, 0}}},
      {"one vertex", {{5, 5, 0}}},
      {"self-crossing", {{4, 4, 0}, {6, 6, 0}, {6, 4, 0}, {4, 6, 0}, {4, 4, 0}}},
  };
  for (const Case& c : bad) {
    OwnedTraceList a, t;
    AppendPolyline(c.avoid, &a.l);
    ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &t.l), ERR_OK);
    const ErrorKind rc = TAvoidTrimTraces(1, kTol, a.l, &t.l, 0, 0);
    // Either success or a negative error code is accepted for such input; a positive code fails
    // the test.
    EXPECT_TRUE(rc == ERR_OK || rc < 0) << c.name;
    // Whatever the return code, the pocket must not vanish from the list.
    EXPECT_GE(Count(t.l), 1) << c.name;
  }
  OwnedTraceList none;
  EXPECT_EQ(TAvoidTrimTraces(1, kTol, nullptr, &none.l, 0, 0), ERR_OK);
}

TEST(TAvoidSubtractRegion, MatchesClipperDifferenceOnRandomStars) {
  constexpr double kChord = 0.01;
  // The fixed seed repeats the same shapes on each run with a given standard library, so a failing
  // round number can be reproduced.
  std::mt19937 rng(1230);
  std::uniform_real_distribution<double> shift(-12, 12), scale(0.3, 0.8);
  RandomStarShape shape;
  int cut = 0;
  for (int round = 0; round < 100; ++round) {
    OwnedTraceList pocket, avoid;
    ASSERT_EQ(TraceListAppend(RandomStarTrace(rng, shape), &pocket.l), ERR_OK);
    Trace_t* a = RandomStarTrace(rng, shape);
    const double s = scale(rng), dx = shift(rng), dy = shift(rng);
    RingNode_t* n = a->nodes;
    // One factor for both axes keeps circular arcs circular; different factors would bend them
    // into ellipses.
    do {
      TraceVertex_t* v = TraceNodeVertex(n);
      v->x = v->x * s + dx;
      v->y = v->y * s + dy;
      n = RingNodeNext(n);
    } while (n != a->nodes);
    ASSERT_EQ(TraceListAppend(a, &avoid.l), ERR_OK);
    // The judge's paths and both lengths are taken before the subtraction, because that call
    // replaces the pocket's traces in place.
    ClipperLib::Clipper judge;
    judge.AddPath(ClipperPathOf(kChord, pocket.l->trace), ClipperLib::ptSubject, true);
    judge.AddPath(ClipperPathOf(kChord, a), ClipperLib::ptClip, true);
    ClipperLib::Paths want;
    judge.Execute(ClipperLib::ctDifference, want, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double wantArea = 0;
    for (const auto& p : want) wantArea += ClipperLib::Area(p);
    wantArea = std::fabs(wantArea) / (kClipperScale * kClipperScale);
    double perimeter = 0, l = 0;
    ASSERT_EQ(TraceLength(pocket.l->trace, &l), ERR_OK);
    perimeter += l;
    ASSERT_EQ(TraceLength(a, &l), ERR_OK);
    perimeter += l;
    ASSERT_EQ(TAvoidSubtractRegion(avoid.l, &pocket.l), ERR_OK) << round;
    const double got = EvenOddArea(pocket.l, kChord);
    // Flattening an arc moves the outline by about the chord tolerance at most, which changes the
    // area by up to that times the perimeter. The factor 2 covers both flattened results: a total
    // perimeter of 60 allows 2 * 0.01 * 60 = 1.2.
    EXPECT_NEAR(got, wantArea, 2 * kChord * perimeter) << "round " << round;
    cut += got > 1e-9 && wantArea > 1e-9 ? 1 : 0;
  }
  // Comparing 0 with 0 proves little, so more than half of the 100 rounds must leave a real area
  // on both sides.
  EXPECT_GT(cut, 50);
}

}  // namespace
