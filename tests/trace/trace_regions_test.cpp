/*
 * Checks the operations that turn loose traces into closed regions, cut self-crossing traces into
 * loops, chain and clip lists, recognize circles and compare lists. Most tests build small inputs
 * by hand, run one operation and read the result back as counts, closedness, area or exact points.
 * Ownership is part of what is checked: raw trace pointers are kept beside the owning lists to
 * tell whether a trace was passed on, replaced or left alone. Two helpers set up special
 * conditions, a chord tolerance that is put back afterwards and a region that cannot be evaluated.
 */
#include "trace/traceRegions.h"

#include <gtest/gtest.h>

#include "base/tol.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/tracePredicates.h"
#include "trace_test_util.h"

namespace {

// Closed, crossing itself at (0.75, 0.75): a small loop at the left, a large
// one at the right.
PointRun Bowtie() { return {{0, 0, 0}, {3, 3, 0}, {3, 0, 0}, {0, 1, 0}, {0, 0, 0}}; }

// The list is a ring, so the walk ends on coming back to its head rather than at a null. The empty
// list must be ruled out first, because the loop body runs before its condition is tested.
int ClosedCount(const TraceListNode_t* list) {
  int n = 0;
  if (list == nullptr) return 0;
  const TraceListNode_t* t = list;
  do {
    n += TraceIsClosedXY(t->trace);
    t = TraceListNext(t);
  } while (t != list);
  return n;
}

TEST(TraceListMakeRegions, LooseLinesOfASquareBecomeOneClosedRegion) {
  OwnedTraceList in, out;
  AppendPolyline({{0, 0, 0}, {10, 0, 0}}, &in.l);
  AppendPolyline({{10, 10, 0}, {0, 10, 0}}, &in.l);
  // The lines are given out of order, and this one starts 1e-7 off the corner it should meet, so
  // joining cannot rely on equal coordinates. The offset changes the area by less than 1e-6,
  // inside the 1e-5 allowed below.
  AppendPolyline({{10, 1e-7, 0}, {10, 10, 0}}, &in.l);
  AppendPolyline({{0, 10, 0}, {0, 0, 0}}, &in.l);
  ASSERT_EQ(TraceListMakeRegions(0, 0.0, in.l, &out.l), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  EXPECT_EQ(TraceIsClosedXY(out.l->trace), 1);
  double area = 0;
  ASSERT_EQ(TraceArea(out.l->trace, &area), ERR_OK);
  EXPECT_NEAR(area, 100, 1e-5);
  // The input list keeps its four lines; the regions are built from copies, and both lists are
  // freed separately.
  EXPECT_EQ(BsListCount(in.l), 4);
}

TEST(TraceListMakeRegions, FigureEightGivesTwoRegionsUnlessSelfCrossingsAreIgnored) {
  OwnedTraceList in, two, one;
  // The two diagonals cross at (1, 1), which parts the trace into a left and a right triangle. The
  // same input serves both calls.
  AppendPolyline({{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}}, &in.l);
  ASSERT_EQ(TraceListMakeRegions(0, 0.0, in.l, &two.l), ERR_OK);
  EXPECT_EQ(BsListCount(two.l), 2);
  EXPECT_EQ(ClosedCount(two.l), 2);
  ASSERT_EQ(TraceListMakeRegions(TRACE_REGIONS_NO_SELF_CROSS, 0.0, in.l, &one.l), ERR_OK);
  EXPECT_EQ(BsListCount(one.l), 1);
}

TEST(TraceListMakeRegions, RegionThatStaysOpenFailsUnlessAccepted) {
  OwnedTraceList in, out, accepted;
  AppendPolyline({{0, 0, 0}, {10, 0, 0}}, &in.l);
  // The gap of 0.0005 at the corner is bridged, as the single trace accepted below shows. What
  // stays open is the L as a whole, whose ends (0, 0) and (10, 10) are far apart.
  AppendPolyline({{10, 0.0005, 0}, {10, 10, 0}}, &in.l);
  EXPECT_EQ(TraceListMakeRegions(0, 0.0, in.l, &out.l), ERR_REGION_OPEN);
  // On failure nothing is handed out, so the caller has no partial list to free.
  EXPECT_EQ(out.l, nullptr);
  ASSERT_EQ(TraceListMakeRegions(TRACE_REGIONS_ACCEPT_OPEN, 0.0, in.l, &accepted.l), ERR_OK);
  ASSERT_EQ(BsListCount(accepted.l), 1);
  EXPECT_EQ(TraceIsClosedXY(accepted.l->trace), 0);
}

TEST(TraceListMakeRegions, GapOfHalfAThousandthIsClosed) {
  OwnedTraceList in, out;
  AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, &in.l);
  // The gap lies between the last point (0, 0.0005) and the start (0, 0), so here it is the
  // closing of the loop that must bridge it.
  AppendPolyline({{10, 10, 0}, {0, 10, 0}, {0, 0.0005, 0}}, &in.l);
  ASSERT_EQ(TraceListMakeRegions(0, 0.0, in.l, &out.l), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  EXPECT_EQ(TraceIsClosedXY(out.l->trace), 1);
}

TEST(TraceListMakeRegions, HeightsGoToTheHighestUnlessKept) {
  for (uint32_t flags : {0u, static_cast<uint32_t>(TRACE_REGIONS_KEEP_HEIGHTS)}) {
    OwnedTraceList in, out;
    AppendPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, &in.l);
    AppendPolyline({{5, 0, 5}, {6, 0, 5}, {6, 1, 5}, {5, 0, 5}}, &in.l);
    ASSERT_EQ(TraceListMakeRegions(flags, 0.0, in.l, &out.l), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 2);
    // Starts above both heights, so the minimum always comes from a point. Without flags the
    // triangle at z = 0 is lifted to 5; with heights kept it stays at 0.
    double lowest = 10;
    for (const PointRun& t : ListPoints(out.l)) {
      for (const Vec3_t& p : t) lowest = std::min(lowest, p.z);
    }
    EXPECT_EQ(lowest, flags == 0 ? 5.0 : 0.0);
  }
}

TEST(TraceListMakeRegions, NullListFails) {
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(TraceListMakeRegions(0, 0.0, nullptr, &out), ERR_BAD_ARG);
}

TEST(TraceResolveSelfIntersections, SimpleTraceComesBackItself) {
  Trace_t* square = SquareTrace(0, 0, 1, 1);
  Trace_t* handle = square;
  OwnedTraceList out;
  ASSERT_EQ(TraceResolveSelfIntersections(1e-3, &handle, &out.l), ERR_OK);
  // Ownership has moved: the handle is cleared and the list holds the very same trace, not a copy.
  // square is kept only to compare the addresses.
  EXPECT_EQ(handle, nullptr);
  ASSERT_EQ(BsListCount(out.l), 1);
  EXPECT_EQ(out.l->trace, square);
}

TEST(TraceResolveSelfIntersections, BowtieGivesItsTwoLoops) {
  TraceHandle bowtie(PolylineTrace(Bowtie()));
  Trace_t* handle = bowtie.get();
  OwnedTraceList out;
  ASSERT_EQ(TraceResolveSelfIntersections(1e-3, &handle, &out.l), ERR_OK);
  // With crossings the loops are new traces and the original stays with the caller, so the handle
  // is unchanged and bowtie still frees it. A caller must look at the handle to know which case
  // occurred.
  EXPECT_EQ(handle, bowtie.get());
  EXPECT_EQ(BsListCount(out.l), 2);
  EXPECT_EQ(ClosedCount(out.l), 2);
  EXPECT_EQ(TraceResolveSelfIntersections(1e-3, nullptr, &out.l), ERR_EMPTY);
}

TEST(TraceRemoveSelfLoopsInPlace, KeepsTheLongestLoop) {
  TraceHandle t(PolylineTrace(Bowtie()));
  ASSERT_EQ(TraceRemoveSelfLoopsInPlace(t.addr()), ERR_OK);
  double area = 0;
  ASSERT_EQ(TraceArea(t.get(), &area), ERR_OK);
  // The right triangle (0.75, 0.75), (3, 3), (3, 0).
  EXPECT_NEAR(area, 0.5 * 2.25 * 3.0, 1e-9);
  EXPECT_EQ(TraceRemoveSelfLoopsInPlace(nullptr), ERR_BAD_ARG);
}

TEST(TraceSplitSelfLoops, WritesNothingWithoutCrossings) {
  TraceHandle square(SquareTrace(0, 0, 1, 1));
  OwnedTraceList out;
  ASSERT_EQ(TraceSplitSelfLoops(square.get(), &out.l), ERR_OK);
  // A null list means that nothing had to be split, so a caller has to go on with the original
  // trace.
  EXPECT_EQ(out.l, nullptr);
  TraceHandle bowtie(PolylineTrace(Bowtie()));
  ASSERT_EQ(TraceSplitSelfLoops(bowtie.get(), &out.l), ERR_OK);
  EXPECT_EQ(BsListCount(out.l), 2);
  // The source still has its five vertices, the closing one included: the loops are copies.
  EXPECT_EQ(RingCount(bowtie.get()), 5);
}

TEST(TraceListRemoveSelfLoops, OnlyCrossingTracesChangeAndOrderIsKept) {
  OwnedTraceList list;
  Trace_t* square = AppendPolyline({{5, 5, 0}, {6, 5, 0}, {6, 6, 0}, {5, 5, 0}}, &list.l);
  AppendPolyline(Bowtie(), &list.l);
  ASSERT_EQ(TraceListRemoveSelfLoops(&list.l), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 2);
  // The trace without crossings keeps its address, so pointers to it stay valid. The one that
  // crosses is replaced at its own place in the list.
  EXPECT_EQ(list.l->trace, square);
  // Starts at 1 so that the expected 0 must have been written by the call.
  int32_t crosses = 1;
  ASSERT_EQ(TraceSelfIntersects(TraceListNext(list.l)->trace, &crosses), ERR_OK);
  EXPECT_EQ(crosses, 0);
}

TEST(TraceListPrepareCurves, RoundsAndChainsPiecesWithinTheGap) {
  OwnedTraceList in, out;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, &in.l);
  // The gap of 0.0005 is within the 0.01 passed in. The y of the last point is off by 1e-10 and
  // must come back as exactly 1, which shows the rounding.
  AppendPolyline({{2.0005, 0, 0}, {3, 1.0000000001, 0}}, &in.l);
  ASSERT_EQ(TraceListPrepareCurves(0.01, in.l, &out.l), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  const PointRun points = TracePoints(out.l->trace);
  EXPECT_EQ(points.front().x, 0.0);
  EXPECT_EQ(points.back().y, 1.0);
  // The collinear middle vertex was thinned out; the joint is kept twice.
  ExpectPoints(points, {{0, 0, 0}, {2, 0, 0}, {2.0005, 0, 0}, {3, 1, 0}});
}

TEST(TraceListClipToRegion, PiecesFollowTheOrderOfTheInput) {
  NestRegion region({SquareTrace(0, 0, 10, 10), SquareTrace(4, 4, 6, 6)});
  Array_t* crossings = nullptr;
  ASSERT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK);
  OwnedTraceList list;
  // This line passes over the hole from 4 to 6 and so gives two pieces. The next one lies outside
  // and gives none, and the third lies wholly inside and is kept as it is: three pieces in all.
  AppendPolyline({{-1, 5, 0}, {11, 5, 0}}, &list.l);
  AppendPolyline({{-5, -5, 0}, {-1, -5, 0}}, &list.l);
  AppendPolyline({{1, 1, 0}, {2, 1, 0}}, &list.l);
  // Without a region the list is left as it was, so the same list can serve the real clipping
  // next.
  ASSERT_EQ(TraceListClipToRegion(crossings, nullptr, &list.l), ERR_OK);
  EXPECT_EQ(BsListCount(list.l), 3);
  ASSERT_EQ(TraceListClipToRegion(crossings, region.nest, &list.l), ERR_OK);
  const auto pieces = ListPoints(list.l);
  ASSERT_EQ(pieces.size(), 3u);
  ExpectPoints(pieces[0], {{0, 5, 0}, {4, 5, 0}});
  ExpectPoints(pieces[1], {{6, 5, 0}, {10, 5, 0}});
  ExpectPoints(pieces[2], {{1, 1, 0}, {2, 1, 0}});
  ArrayFree(crossings);
}

// Sets the chord tolerance for one test and restores it.
struct ChordTolerance {
  double saved = 0;
  // The tolerance is shared by the whole program, so the old value is saved before the new one is
  // set. The destructor restores it even when an ASSERT leaves the test early, and later tests see
  // the usual value.
  explicit ChordTolerance(double t) {
    EXPECT_EQ(TolGet(TOL_SLOT_CHORD, &saved), ERR_OK);
    EXPECT_EQ(TolSet(TOL_SLOT_CHORD, t), ERR_OK);
  }
  ~ChordTolerance() { TolSet(TOL_SLOT_CHORD, saved); }
};

TEST(TraceListRecognizeArcs, PolygonBecomesAnExactCircleAndTheSquareIsLeft) {
  // The 24-gon's edges lie 0.086 inside its circle: within ten chord
  // tolerances of 0.01.
  ChordTolerance chord(0.01);
  OwnedTraceList in, out;
  const Vec3_t centre{0, 0, 0}, xAxis{1, 0, 0}, normal{0, 0, 1};
  Trace_t* polygon = nullptr;
  ASSERT_EQ(TracePolygonCreate(&centre, 10, &xAxis, &normal, 24, &polygon), ERR_OK);
  ASSERT_EQ(TraceListAppend(polygon, &in.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(20, 20, 21, 21), &in.l), ERR_OK);
  ASSERT_EQ(TraceListRecognizeArcs(TRACE_RECOGNIZE_CIRCLES | TRACE_RECOGNIZE_ARCS, in.l, &out.l), ERR_OK);
  // Only the recognized circle is handed out; the square fits none and does not appear in the
  // output.
  ASSERT_EQ(BsListCount(out.l), 1);
  EXPECT_EQ(TraceIsCircle(out.l->trace), 1);
  double radius = 0;
  Vec3_t c{};
  ASSERT_NE(TraceAsCircle(out.l->trace, &radius, &c), 0);
  EXPECT_NEAR(radius, 10, 1e-6);
  // A non-null value that is never followed: it shows that an empty input clears the output
  // pointer instead of leaving it as it was.
  TraceListNode_t* none = reinterpret_cast<TraceListNode_t*>(&radius);
  EXPECT_EQ(TraceListRecognizeArcs(3, nullptr, &none), ERR_OK);
  EXPECT_EQ(none, nullptr);
}

TEST(TraceListsDiffer, CopyIsEqualAndAMovedVertexDiffers) {
  OwnedTraceList a, b;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, &a.l);
  AppendPolyline({{5, 0, 0}, {6, 0, 0}}, &a.l);
  ASSERT_EQ(TraceListCopy(a.l, &b.l), ERR_OK);
  EXPECT_EQ(TraceListsDiffer(1e-3, a.l, b.l), 0);
  // Moves one vertex of the second trace by 2e-3, twice the tolerance, so the comparison must get
  // past the equal first trace. Only the copy is changed, which also shows that it shares no
  // vertices with a.
  TraceFirstVertex(TraceListNext(b.l)->trace)->y += 2e-3;
  EXPECT_EQ(TraceListsDiffer(1e-3, a.l, b.l), 1);
  EXPECT_EQ(TraceListsDiffer(1e-3, nullptr, nullptr), 0);
  EXPECT_EQ(TraceListsDiffer(1e-3, a.l, nullptr), 1);
}

}  // namespace

namespace {

// A region whose hole has lost its boundary: a point inside the outer
// boundary cannot be classified.
struct BrokenRegion {
  Trace_t* outer = SquareTrace(0, 0, 10, 10);
  TraceNestNode_t top{};
  TraceNestNode_t hole{};
  BrokenRegion() {
    // The nodes are linked to themselves because sibling lists are rings: a single node is its own
    // neighbour. The links point into this object, so it must stay where it was built.
    top.next = top.prev = &top;
    hole.next = hole.prev = &hole;
    top.boundary = outer;
    top.children = &hole;
  }
  // Only the outer boundary was allocated; the two nodes are members and go with the object.
  ~BrokenRegion() { RingDestroy(&outer); }
};

TEST(TraceListClipToRegion, FailureKeepsTheFailingTraceAndTheRestInOrder) {
  BrokenRegion region;
  Array_t* crossings = nullptr;
  ASSERT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK);
  OwnedTraceList list;
  AppendPolyline({{-5, -5, 0}, {-1, -5, 0}}, &list.l);
  Trace_t* failing = AppendPolyline({{1, 1, 0}, {2, 1, 0}}, &list.l);
  Trace_t* after = AppendPolyline({{3, 3, 0}, {4, 3, 0}}, &list.l);
  // The second trace lies inside the outer boundary, so the hole has to be consulted and the
  // clipping fails there. The exact error is left open; what counts is the state of the list
  // afterwards.
  EXPECT_NE(TraceListClipToRegion(crossings, &region.top, &list.l), ERR_OK);
  // The first trace was processed (it lies outside: no pieces).
  ASSERT_EQ(BsListCount(list.l), 2);
  EXPECT_EQ(list.l->trace, failing);
  EXPECT_EQ(TraceListNext(list.l)->trace, after);
  ArrayFree(crossings);
}

}  // namespace
