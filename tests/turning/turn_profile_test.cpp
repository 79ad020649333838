// Turning profiles: snapping, clipping to the quadrant and to a box, closing
// through the origin, and closing in a box, case by case.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/tol.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "turning/TurnProfile.h"

namespace {

// A profile held for the length of a test.

// ---- Snapping ----------------------------------------------------------------

TEST(TurnSnapToAxes, CoordinatesWithinTheSnapBecomeExactlyZero) {
  // The snap limit is bracketed here: a coordinate of 1e-9 in size must become zero, while 1.5e-9
  // and 2e-9 must survive untouched. Each coordinate is judged by itself, so a tiny x beside y = 3
  // counts too, and z keeps its 7 and 2.
  TraceOwner p(PolylineTrace({{1e-9, -1e-9, 7.0}, {-2e-9, 3.0, 0.0}, {4.0, 1.5e-9, 0.0}, {-1e-10, 1e-10, 2.0}}));
  TurnSnapToAxes(p.trace);
  ExpectPoints(TracePoints(p.trace), {{0, 0, 7}, {-2e-9, 3, 0}, {4, 1.5e-9, 0}, {0, 0, 2}}, 0.0);
  // No result is checked; the call just has to return when there is no trace.
  TurnSnapToAxes(nullptr);
}

// ---- Clipping to the quadrant --------------------------------------------------

TEST(TurnClipProfile, ClosedRectangleInsideTheQuadrantPassesUnchanged) {
  const PointRun rect{{2, 2, 0}, {8, 2, 0}, {8, 6, 0}, {2, 6, 0}, {2, 2, 0}};
  TraceOwner p(PolylineTrace(rect));
  Trace_t* before = p.trace;
  ASSERT_EQ(TurnClipProfile(&p.trace), ERR_OK);
  // Same pointer as before: a profile that needs no cut must not be swapped for a copy.
  EXPECT_EQ(p.trace, before);
  ExpectPoints(TracePoints(p.trace), rect, 0.0);
}

// With the lowest y at 5e-7, the whole profile is lowered by 1e-6. The bottom edge then lies at
// -5e-7 and is cut away, so the closed ring of five points becomes an open run of four: two cut
// ends on the axis and the two upper corners.
TEST(TurnClipProfile, LowestPointAHairAboveTheAxisIsNudgedAndCutAtTheAxis) {
  TraceOwner p(PolylineTrace({{2, 5e-7, 0}, {8, 5e-7, 0}, {8, 6, 0}, {2, 6, 0}, {2, 5e-7, 0}}));
  ASSERT_EQ(TurnClipProfile(&p.trace), ERR_OK);
  const PointRun got = TracePoints(p.trace);
  ASSERT_EQ(got.size(), 4u);
  // The bottom edge went below the axis; the cut ends sit on it.
  EXPECT_NEAR(got.front().y, 0.0, 1e-12);
  EXPECT_NEAR(got.back().y, 0.0, 1e-12);
  // Which cut end comes first is left open, so the smaller and larger x are compared instead of
  // front and back.
  EXPECT_NEAR(std::fmin(got.front().x, got.back().x), 2.0, 1e-12);
  EXPECT_NEAR(std::fmax(got.front().x, got.back().x), 8.0, 1e-12);
  for (const Vec3_t& v : got) EXPECT_GE(v.y, 0.0);
  // An upper corner shows that the nudge moved the whole profile down, not just its lowest edge.
  EXPECT_NEAR(got[1].y, 6.0 - 1e-6, 1e-12);
}

// After the 1e-6 nudge the line runs from y = 10 - 1e-6 to y = -5e-7, a drop of 10 - 5e-7 over 20
// in x. It meets the axis after the fraction (10 - 1e-6) / (10 - 5e-7) of that length, a little
// short of x = 20.
TEST(TurnClipProfile, LowestEndAHairAboveTheAxisIsNudgedAndCutAtTheAxis) {
  TraceOwner p(PolylineTrace({{0, 10, 0}, {20, 5e-7, 0}}));
  ASSERT_EQ(TurnClipProfile(&p.trace), ERR_OK);
  const PointRun got = TracePoints(p.trace);
  ASSERT_EQ(got.size(), 2u);
  ExpectPoints(got, {{0, 10 - 1e-6, 0}, {20 * (10 - 1e-6) / (10 - 5e-7), 0, 0}}, 1e-12);
}

// Snapping has to come before the nudge decision. Both low values turn into exactly zero, so the
// end already lies on the axis and nothing is shifted: the other end must still read exactly 10,
// not 10 - 1e-6.
TEST(TurnClipProfile, PointsBelowTheSnapAreSnappedNotNudged) {
  struct Row {
    const char* name;
    double low;
  };
  for (const Row& r : {Row{"5e-15 above", 5e-15}, Row{"1e-10 below", -1e-10}}) {
    SCOPED_TRACE(r.name);
    TraceOwner p(PolylineTrace({{0, 10, 0}, {20, r.low, 0}}));
    ASSERT_EQ(TurnClipProfile(&p.trace), ERR_OK);
    const PointRun got = TracePoints(p.trace);
    ASSERT_GE(got.size(), 2u);
    ExpectPoints({got.front(), got.back()}, {{0, 10, 0}, {20, 0, 0}}, 0.0);
  }
}

// The clip must yield exactly one piece with length inside the quadrant. The V shape fails because
// its dip to y = -2 leaves a piece on each side, and the run along y = 0 is refused although none
// of it lies below the axis.
TEST(TurnClipProfile, ProfilesWithoutOnePieceInTheQuadrantAreRefused) {
  struct Row {
    const char* name;
    PointRun points;
  };
  const Row rows[] = {
      {"wholly at x < 0", {{-10, 5, 0}, {-2, 8, 0}, {-4, 12, 0}}},
      {"wholly below the axis", {{3, -10, 0}, {9, -2, 0}}},
      {"cut into two pieces above the axis", {{1, 5, 0}, {5, -2, 0}, {10, 5, 0}}},
      {"wholly on the axis", {{1, 0, 0}, {9, 0, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TraceOwner p(PolylineTrace(r.points));
    Trace_t* before = p.trace;
    EXPECT_EQ(TurnClipProfile(&p.trace), TURN_ERR_PROFILE);
    // On refusal the caller keeps the same trace. These points also keep their values, since none
    // is close enough to an axis to be snapped or nudged.
    EXPECT_EQ(p.trace, before);
    ExpectPoints(TracePoints(p.trace), r.points, 0.0);
  }
}

// A refusal does not restore coordinates. The least x is 5e-7, so every x drops by 1e-6 and the
// first becomes -5e-7; y = -1e-10 snaps to 0, while z = 1e-11 stays. The dip to y = -2 then splits
// the profile and causes the refusal.
TEST(TurnClipProfile, RefusedProfileIsLeftSnappedAndNudged) {
  TraceOwner p(PolylineTrace({{5e-7, 5, 0}, {5, -2, 0}, {10, 5, 1e-11}, {12, -1e-10, 0}}));
  Trace_t* before = p.trace;
  EXPECT_EQ(TurnClipProfile(&p.trace), TURN_ERR_PROFILE);
  ASSERT_EQ(p.trace, before);
  ExpectPoints(TracePoints(p.trace), {{5e-7 - 1e-6, 5, 0}, {5 - 1e-6, -2, 0}, {10 - 1e-6, 5, 1e-11}, {12 - 1e-6, 0, 0}},
               1e-15);
}

TEST(TurnClipProfile, ProfileCrossingTheFaceAndTheAxisKeepsThePieceBetween) {
  TraceOwner p(PolylineTrace({{-3, 8, 0}, {4, 8, 0}, {9, 3, 0}, {12, -4, 0}}));
  ASSERT_EQ(TurnClipProfile(&p.trace), ERR_OK);
  const PointRun got = TracePoints(p.trace);
  ASSERT_EQ(got.size(), 4u);
  // The last edge falls 7 while x grows by 3, so from (9, 3) it reaches the axis after 3/7 of its
  // length, at x = 9 + 9/7. The first edge is level and is cut at (0, 8).
  ExpectPoints(got, {{0, 8, 0}, {4, 8, 0}, {9, 3, 0}, {9 + 3.0 * 3.0 / 7.0, 0, 0}}, 1e-12);
}

// ---- Closing through the origin -------------------------------------------------

const PointRun kOverTheTop{{0, 10, 0}, {30, 8, 0}, {50, 0, 0}};

PointRun Reversed(PointRun p) { return PointRun(p.rbegin(), p.rend()); }

// The first flag asks for the segment between the origin and the end on the face. It is joined at
// whichever end of the run lies there, so the origin comes first in one case and last in the
// other, and the drawing direction is kept.
TEST(TurnCloseProfile, FaceSegmentRunsUpTheFaceWhicheverWayTheProfileIsDrawn) {
  {
    TraceOwner p(PolylineTrace(kOverTheTop));
    ASSERT_EQ(TurnCloseProfile(1, 0, &p.trace), ERR_OK);
    ExpectPoints(TracePoints(p.trace), {{0, 0, 0}, {0, 10, 0}, {30, 8, 0}, {50, 0, 0}}, 0.0);
  }
  {
    TraceOwner p(PolylineTrace(Reversed(kOverTheTop)));
    ASSERT_EQ(TurnCloseProfile(1, 0, &p.trace), ERR_OK);
    ExpectPoints(TracePoints(p.trace), {{50, 0, 0}, {30, 8, 0}, {0, 10, 0}, {0, 0, 0}}, 0.0);
  }
}

TEST(TurnCloseProfile, BothSegmentsCloseTheProfileThroughTheOrigin) {
  for (const PointRun& run : {kOverTheTop, Reversed(kOverTheTop)}) {
    TraceOwner p(PolylineTrace(run));
    ASSERT_EQ(TurnCloseProfile(1, 1, &p.trace), ERR_OK);
    EXPECT_TRUE(TraceIsClosed(p.trace));
    const PointRun got = TracePoints(p.trace);
    ASSERT_EQ(got.size(), 5u);
    int atOrigin = 0;
    // The start vertex of the closed trace is not fixed. If it is the origin, that point appears
    // both first and last, hence a lower bound rather than an exact count.
    for (const Vec3_t& v : got) atOrigin += v.x == 0.0 && v.y == 0.0 ? 1 : 0;
    EXPECT_GE(atOrigin, 1);
    double area = 0.0;
    ASSERT_EQ(TraceArea(p.trace, &area), ERR_OK);
    // Trapezoid under (0,10)-(30,8) plus the triangle under (30,8)-(50,0).
    EXPECT_NEAR(area, 30.0 * 9.0 + 20.0 * 8.0 / 2.0, 1e-9);
  }
}

// Even with both flags off the profile is rebuilt without its repeated point (30, 8), so a call
// with 0, 0 can still change the vertices.
TEST(TurnCloseProfile, NoSegmentsGiveTheProfileCleaned) {
  TraceOwner p(PolylineTrace({{0, 10, 0}, {30, 8, 0}, {30, 8, 0}, {50, 0, 0}}));
  ASSERT_EQ(TurnCloseProfile(0, 0, &p.trace), ERR_OK);
  ExpectPoints(TracePoints(p.trace), kOverTheTop, 0.0);
}

// The cross product of the two points is 1 * 5 - 5 * 1 = 0, so there is no turning sense to choose
// ends by. The call succeeds and the points stay as they were, despite both flags being set.
TEST(TurnCloseProfile, UndecidedOrientationAddsOnlySegmentsWithoutLength) {
  // A profile along a ray from the origin runs neither way round it.
  TraceOwner p(PolylineTrace({{1, 1, 0}, {5, 5, 0}}));
  ASSERT_EQ(TurnCloseProfile(1, 1, &p.trace), ERR_OK);
  ExpectPoints(TracePoints(p.trace), {{1, 1, 0}, {5, 5, 0}}, 0.0);
}

TEST(TurnCloseProfile, FailedJoinKeepsTheCallersProfile) {
  // A closed profile has no free end for a closing segment to join.
  const PointRun rect{{2, 2, 0}, {8, 2, 0}, {8, 6, 0}, {2, 6, 0}, {2, 2, 0}};
  TraceOwner p(PolylineTrace(rect));
  Trace_t* before = p.trace;
  EXPECT_EQ(TurnCloseProfile(1, 0, &p.trace), ERR_FAILED);
  EXPECT_EQ(p.trace, before);
  ExpectPoints(TracePoints(p.trace), rect, 0.0);
}

// ---- Clipping a list to the quadrant ----------------------------------------------

TEST(TurnClipListToQuadrant, TracesBelowTheAxisLeaveAnEmptyList) {
  OwnedTraceList list;
  AppendPolyline({{1, -1, 0}, {5, -3, 0}}, &list.l);
  AppendPolyline({{-4, -1, 0}, {6, -8, 0}, {9, -0.5, 0}}, &list.l);
  // Nothing left is a success here, shown by a null list head, whereas TurnClipProfile refuses a
  // single profile in the same position.
  ASSERT_EQ(TurnClipListToQuadrant(&list.l), ERR_OK);
  EXPECT_EQ(list.l, nullptr);
}

TEST(TurnClipListToQuadrant, PiecesOfSeveralTracesAreChained) {
  OwnedTraceList list;
  // Two halves of one profile meeting at (5, 5), each crossing an axis.
  AppendPolyline({{-2, 7, 0}, {5, 5, 0}}, &list.l);
  AppendPolyline({{5, 5, 0}, {9, -3, 0}}, &list.l);
  ASSERT_EQ(TurnClipListToQuadrant(&list.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(list.l);
  ASSERT_EQ(got.size(), 1u);
  // The first trace falls 2 over 7 in x, so at x = 0 it is 2 * 2/7 below 7. The second falls 8
  // over 4, so from (5, 5) it meets the axis 2.5 further on. The shared point appears once in the
  // chained result.
  ExpectPoints(got[0], {{0, 7 - 2.0 * 2.0 / 7.0, 0}, {5, 5, 0}, {7.5, 0, 0}}, 1e-12);
}

// The upright edge crosses the axis just 5e-7 from its lower vertex at y = -5e-7. The kept piece
// must start at exactly y = 0, not at that nearby vertex, which is why the tolerance is zero.
TEST(TurnClipListToQuadrant, PieceCutAHairFromAVertexStartsOnTheAxis) {
  OwnedTraceList list;
  AppendPolyline({{15, -3, 0}, {12, -5e-7, 0}, {10, -5e-7, 0}, {10, 10, 0}, {-1, 10, 0}}, &list.l);
  ASSERT_EQ(TurnClipListToQuadrant(&list.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(list.l);
  ASSERT_EQ(got.size(), 1u);
  ExpectPoints(got[0], {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, 0.0);
}

// The rows bracket the joining distance: gaps up to 5e-4 are still bridged into one trace, while
// 0.002 leaves two separate ones.
TEST(TurnClipListToQuadrant, PiecesAHairApartAreJoinedByTheWiderChain) {
  struct Row {
    const char* name;
    double gap;
    size_t traces;
  };
  for (const Row& r : {Row{"5e-7 apart", 5e-7, 1}, Row{"5e-4 apart", 5e-4, 1}, Row{"0.002 apart", 0.002, 2}}) {
    SCOPED_TRACE(r.name);
    OwnedTraceList list;
    AppendPolyline({{-2, 7, 0}, {5, 5, 0}}, &list.l);
    AppendPolyline({{5 + r.gap, 5, 0}, {9, -3, 0}}, &list.l);
    ASSERT_EQ(TurnClipListToQuadrant(&list.l), ERR_OK);
    EXPECT_EQ(ListPoints(list.l).size(), r.traces);
  }
}

// ---- Clipping to a box --------------------------------------------------------------

Box_t MakeBox(double x0, double y0, double x1, double y1) { return Box_t{{x0, y0, -1}, {x1, y1, 1}}; }

// The profile's own box spans 0 to 50 by 0 to 10, clear of the clip box, and that counts as
// success with nothing cut. Overlapping boxes with the profile outside are refused instead, as a
// row of the next test shows.
TEST(TurnClipToBox, BoxApartFromTheProfileLeavesItUnchanged) {
  TraceOwner p(PolylineTrace(kOverTheTop));
  Trace_t* before = p.trace;
  const Box_t box = MakeBox(60, 20, 80, 30);
  ASSERT_EQ(TurnClipToBox(&box, &p.trace), ERR_OK);
  EXPECT_EQ(p.trace, before);
  ExpectPoints(TracePoints(p.trace), kOverTheTop, 0.0);
}

TEST(TurnClipToBox, CasesByHowTheProfileMeetsTheBox) {
  struct Row {
    const char* name;
    PointRun points;
    Box_t box;
    ErrorKind rc;
    PointRun want;  // empty: the input unchanged
  };
  // In the one-side row the line rises 2 over 13, so at x = 10, after 9 of the 13, y is 1 + 18/13.
  // The row that comes back would leave two pieces and is refused.
  const Row rows[] = {
      {"inside", {{1, 1, 0}, {4, 3, 0}}, MakeBox(0, 0, 10, 10), ERR_OK, {}},
      {"crossing one side", {{1, 1, 0}, {14, 3, 0}}, MakeBox(0, 0, 10, 10), ERR_OK,
       {{1, 1, 0}, {10, 1 + 18.0 / 13.0, 0}}},
      {"through two sides", {{-5, 5, 0}, {15, 5, 0}}, MakeBox(0, 0, 10, 10), ERR_OK, {{0, 5, 0}, {10, 5, 0}}},
      {"leaving and coming back", {{5, 5, 0}, {15, 5, 0}, {15, 8, 0}, {5, 8, 0}}, MakeBox(0, 0, 10, 10),
       TURN_ERR_PROFILE, {}},
      {"boxes overlap, profile outside", {{12, 1, 0}, {20, 12, 0}, {-5, 30, 0}}, MakeBox(0, 0, 10, 10),
       TURN_ERR_PROFILE, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TraceOwner p(PolylineTrace(r.points));
    EXPECT_EQ(TurnClipToBox(&r.box, &p.trace), r.rc);
    // Refused rows have an empty want, so this also checks that a failed clip leaves the points
    // alone.
    ExpectPoints(TracePoints(p.trace), r.want.empty() ? r.points : r.want, 1e-12);
  }
}

// ---- Closing in a box -----------------------------------------------------------------

TEST(TurnCloseInBox, EndOnTheAxisRunsStraightToTheOrigin) {
  TraceOwner bound(PolylineTrace({{0, 0, 0}, {60, 0, 0}, {60, 20, 0}, {0, 20, 0}, {0, 0, 0}}));
  TraceOwner p(PolylineTrace(kOverTheTop));
  ASSERT_EQ(TurnCloseInBox(bound.trace, &p.trace), ERR_OK);
  ExpectPoints(TracePoints(p.trace), {{0, 0, 0}, {0, 10, 0}, {30, 8, 0}, {50, 0, 0}, {0, 0, 0}}, 0.0);
}

TEST(TurnCloseInBox, EndAboveTheAxisIsCarriedOnAndDropped) {
  double chord = 0.0;
  // The expected points below are built from the current chord tolerance, so the test follows that
  // setting.
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  TraceOwner bound(PolylineTrace({{0, 0, 0}, {60, 0, 0}, {60, 20, 0}, {0, 20, 0}, {0, 0, 0}}));
  // Drawn counter-clockwise about the origin: the result keeps its direction.
  TraceOwner p(PolylineTrace({{50, 4, 0}, {30, 8, 0}, {2, 10, 0}}));
  ASSERT_EQ(TurnCloseInBox(bound.trace, &p.trace), ERR_OK);
  // The end at (50, 4) is carried on by one chord tolerance in x before dropping to the axis,
  // while the end at (2, 10) is carried level to the face at x = 0 and then down. Both finish at
  // the origin.
  ExpectPoints(TracePoints(p.trace), {{0, 0, 0},
                                  {50 + chord, 0, 0},
                                  {50 + chord, 4, 0},
                                  {50, 4, 0},
                                  {30, 8, 0},
                                  {2, 10, 0},
                                  {0, 10, 0},
                                  {0, 0, 0}},
               1e-12);
}

TEST(TurnCloseInBox, MissingArgumentsAndNothingLeft) {
  TraceOwner bound(PolylineTrace({{0, 0, 0}, {60, 0, 0}, {60, 20, 0}, {0, 20, 0}, {0, 0, 0}}));
  TraceOwner p(PolylineTrace(kOverTheTop));
  // The profile is valid in this call, so the error comes from the absent boundary. An absent
  // profile, whether a null address or a null trace behind it, gives a different code.
  EXPECT_EQ(TurnCloseInBox(nullptr, &p.trace), ERR_EMPTY);
  EXPECT_EQ(TurnCloseInBox(bound.trace, nullptr), TURN_ERR_NOTHING);
  Trace_t* none = nullptr;
  EXPECT_EQ(TurnCloseInBox(bound.trace, &none), TURN_ERR_NOTHING);
  // A profile that leaves the box twice is refused by the clip, unchanged.
  TraceOwner twice(PolylineTrace({{5, 5, 0}, {65, 5, 0}, {65, 8, 0}, {5, 8, 0}}));
  EXPECT_EQ(TurnCloseInBox(bound.trace, &twice.trace), TURN_ERR_PROFILE);
  ExpectPoints(TracePoints(twice.trace), {{5, 5, 0}, {65, 5, 0}, {65, 8, 0}, {5, 8, 0}}, 0.0);
}

}  // namespace
