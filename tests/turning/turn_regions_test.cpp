// The turning regions on hand-drawn shapes: stock minus part and its failure
// codes, the clockwise stock, removing pieces inside a profile, the entering
// test, splicing curves into a profile, and bad input of every kind (the
// caller's traces and lists unchanged on failure; the sanitizer build checks
// that nothing leaks).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "tests/support/trace_list_fixtures.h"
#include "turning/TurnRegions.h"

namespace turn_regions_test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

double AreaOf(const Trace_t* t) {
  double a = 0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  return a;
}

double ListArea(const TraceListNode_t* list) {
  double sum = 0;
  if (list == nullptr) return 0;
  const TraceListNode_t* n = list;
  do {
    sum += AreaOf(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return sum;
}

int Count(const TraceListNode_t* list) { return static_cast<int>(ListPoints(list).size()); }

double Length(const Trace_t* t) {
  double l = 0;
  EXPECT_EQ(TraceLength(t, &l), ERR_OK);
  return l;
}

// A shaft: Ø20 x 30 then Ø30 x 20, from the face to the axis.
PointRun Shaft() { return {{0, 10, 0}, {30, 10, 0}, {30, 15, 0}, {50, 15, 0}, {50, 0, 0}}; }

PointRun Rect(double x0, double y0, double x1, double y1, bool ccw = true) {
  if (ccw) return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
  return {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}};
}

TEST(TurnMachiningRegions, StockMinusShaftInBothStockDirections) {
  TraceOwner part(PolylineTrace(Shaft()));
  for (const bool ccw : {true, false}) {
    SCOPED_TRACE(ccw ? "counter-clockwise stock" : "clockwise stock");
    TraceOwner stock(PolylineTrace(Rect(-1, 0, 55, 20, ccw)));
    OwnedTraceList regions;
    ASSERT_EQ(TurnMachiningRegions(stock.trace, part.trace, &regions.l), ERR_OK);
    ASSERT_EQ(Count(regions.l), 1);
    // 56 x 20 less the shaft's 30 x 10 and 20 x 15.
    EXPECT_NEAR(ListArea(regions.l), 56.0 * 20.0 - 300.0 - 300.0, 1e-9);
    int32_t o = 0;
    ASSERT_EQ(TraceOrientation(regions.l->trace, &o), ERR_OK);
    EXPECT_EQ(o, 1);
    EXPECT_EQ(TraceIsClosedXY(regions.l->trace), 1);
  }
}

TEST(TurnMachiningRegions, PartInsideWithoutTouchingGivesNothing) {
  TraceOwner part(PolylineTrace(Shaft()));
  TraceOwner stock(PolylineTrace(Rect(-5, -5, 60, 25)));
  OwnedTraceList regions;
  AppendPolyline({{1, 1, 0}, {2, 2, 0}}, &regions.l);
  EXPECT_EQ(TurnMachiningRegions(stock.trace, part.trace, &regions.l), TURN_ERR_NOTHING);
  // The caller's list is as it was.
  ASSERT_EQ(Count(regions.l), 1);
  EXPECT_EQ(TracePoints(regions.l->trace).size(), 2u);
}

TEST(TurnMachiningRegions, StockAndPartVerticesAreMarked) {
  TraceOwner part(PolylineTrace(Shaft()));
  TraceOwner stock(PolylineTrace(Rect(-1, 0, 55, 20)));
  OwnedTraceList regions;
  ASSERT_EQ(TurnMachiningRegions(stock.trace, part.trace, &regions.l), ERR_OK);
  ASSERT_EQ(Count(regions.l), 1);
  const RingNode_t* n = regions.l->trace->nodes;
  int part1 = 0, stock2 = 0;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    const int mark = v->flags & (TRACE_VF_KIND1 | TRACE_VF_KIND2);
    // The part's own corners carry the part's mark, the stock's far corners
    // the stock's.
    if ((v->x == 30 && v->y == 10) || (v->x == 30 && v->y == 15)) {
      EXPECT_EQ(mark, kTurnMarkPart);
      ++part1;
    }
    if ((v->x == 55 && v->y == 20) || (v->x == -1 && v->y == 20)) {
      EXPECT_EQ(mark, kTurnMarkStock);
      ++stock2;
    }
    n = RingNodeNext(n);
  } while (n != regions.l->trace->nodes);
  EXPECT_EQ(part1, 2);
  EXPECT_EQ(stock2, 2);
}

TEST(TurnMachiningRegions, BadInputGivesCodesAndKeepsTheList) {
  struct Row {
    const char* name;
    PointRun stock, part;
    ErrorKind rc;
  };
  const Row rows[] = {
      {"part wholly outside the stock", Rect(100, 100, 120, 120), Shaft(), TURN_ERR_NOTHING},
      {"open stock away from the part", {{-5, 30, 0}, {60, 30, 0}}, Shaft(), TURN_ERR_NOTHING},
      {"stock of one vertex", {{5, 5, 0}}, Shaft(), TURN_ERR_NOTHING},
      {"part of one vertex", Rect(-1, 0, 55, 20), {{5, 5, 0}}, ERR_BAD_ARG},
      {"NaN in the part", Rect(-1, 0, 55, 20), {{0, 10, 0}, {kNaN, 10, 0}, {30, 0, 0}}, ERR_BAD_ARG},
      {"NaN in the stock", {{0, 0, 0}, {kNaN, 0, 0}, {5, 5, 0}, {0, 0, 0}}, Shaft(), ERR_BAD_ARG},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TraceOwner stock(PolylineTrace(r.stock)), part(PolylineTrace(r.part));
    OwnedTraceList out;
    AppendPolyline({{1, 1, 0}, {2, 2, 0}}, &out.l);
    EXPECT_EQ(TurnMachiningRegions(stock.trace, part.trace, &out.l), r.rc);
    EXPECT_EQ(Count(out.l), 1);
  }
  // Stocks that touch the part along a whole edge or coincide with it end
  // with a code or regions, never a crash or a hang.
  const PointRun odd[] = {
      Rect(0, 0, 50, 15),                                                         // touches along the top step
      {{0, 0, 0}, {50, 0, 0}, {50, 15, 0}, {30, 15, 0}, {30, 10, 0}, {0, 10, 0}, {0, 0, 0}},  // the part itself
  };
  for (const PointRun& s : odd) {
    TraceOwner stock(PolylineTrace(s)), part(PolylineTrace(Shaft()));
    OwnedTraceList out;
    const ErrorKind rc = TurnMachiningRegions(stock.trace, part.trace, &out.l);
    if (rc == ERR_OK) {
      // Whatever comes out lies outside the part: no region above the
      // rounding of the touching edges.
      EXPECT_LE(ListArea(out.l), 50.0 * 15 - 600.0 + 1e-6);
    }
  }
  OwnedTraceList out;
  TraceOwner t(PolylineTrace(Shaft()));
  EXPECT_EQ(TurnMachiningRegions(nullptr, t.trace, &out.l), ERR_EMPTY);
  EXPECT_EQ(TurnMachiningRegions(t.trace, nullptr, &out.l), ERR_EMPTY);
  EXPECT_EQ(TurnMachiningRegions(t.trace, t.trace, nullptr), ERR_EMPTY);
}

TEST(TurnIntersectRegion, KeepsTheCommonPartAndHandlesNulls) {
  TraceOwner part(PolylineTrace(Shaft()));
  TraceOwner stock(PolylineTrace(Rect(-1, 0, 55, 20)));
  OwnedTraceList regions;
  ASSERT_EQ(TurnMachiningRegions(stock.trace, part.trace, &regions.l), ERR_OK);
  // Only what lies above a radius of 12 and before x = 40.
  TraceOwner bound(PolylineTrace(Rect(-5, 12, 40, 30)));
  ASSERT_EQ(TurnIntersectRegion(bound.trace, &regions.l), ERR_OK);
  ASSERT_EQ(Count(regions.l), 1);
  // 41 x 8 less the shoulder's 10 x 3.
  EXPECT_NEAR(ListArea(regions.l), 41.0 * 8.0 - 30.0, 1e-9);

  // A bound apart from every region leaves nothing.
  TraceOwner far(PolylineTrace(Rect(200, 200, 210, 210)));
  ASSERT_EQ(TurnIntersectRegion(far.trace, &regions.l), ERR_OK);
  EXPECT_EQ(regions.l, nullptr);

  EXPECT_EQ(TurnIntersectRegion(bound.trace, nullptr), ERR_EMPTY);
  OwnedTraceList empty;
  EXPECT_EQ(TurnIntersectRegion(bound.trace, &empty.l), ERR_OK);
  EXPECT_EQ(empty.l, nullptr);
  OwnedTraceList one;
  AppendPolyline(Rect(0, 0, 1, 1), &one.l);
  EXPECT_EQ(TurnIntersectRegion(nullptr, &one.l), ERR_OK);
  EXPECT_EQ(Count(one.l), 1);
}

TEST(TurnListRemoveInside, TouchingFromOutsideStaysAlongTheBoundaryGoes) {
  TraceOwner square(PolylineTrace(Rect(0, 0, 10, 10)));
  OwnedTraceList list;
  AppendPolyline({{-5, 5, 0}, {0, 5, 0}, {-5, 8, 0}}, &list.l);  // touches from outside
  AppendPolyline({{0, 2, 0}, {0, 8, 0}}, &list.l);                // along the boundary
  AppendPolyline({{5, 5, 0}, {15, 5, 0}}, &list.l);               // half inside
  ASSERT_EQ(TurnListRemoveInside(square.trace, &list.l), ERR_OK);
  double kept = 0;
  for (const PointRun& r : ListPoints(list.l)) {
    TraceOwner t(PolylineTrace(r));
    kept += Length(t.trace);
    for (const Vec3_t& p : r) EXPECT_FALSE(p.x > 1e-9 && p.x < 10 - 1e-9 && p.y > 1e-9 && p.y < 10 - 1e-9);
  }
  // The touching polyline whole, the outer half of the crossing line.
  EXPECT_NEAR(kept, 5.0 + std::hypot(5.0, 3.0) + 5.0, 1e-9);

  // Nulls do nothing.
  EXPECT_EQ(TurnListRemoveInside(nullptr, &list.l), ERR_OK);
  EXPECT_EQ(TurnListRemoveInside(square.trace, nullptr), ERR_OK);
  OwnedTraceList empty;
  EXPECT_EQ(TurnListRemoveInside(square.trace, &empty.l), ERR_OK);
  EXPECT_EQ(empty.l, nullptr);
}

TEST(TurnTraceEntersProfile, InsideEnteringOutsideAndUnclosable) {
  TraceOwner profile(PolylineTrace({{0, 10, 0}, {20, 10, 0}, {20, 0, 0}}));
  struct Row {
    const char* name;
    PointRun trace;
    int32_t enters;
  };
  const Row rows[] = {
      {"wholly inside without crossing", {{5, 5, 0}, {10, 5, 0}}, 0},
      {"enters from above", {{5, 15, 0}, {5, 5, 0}}, 1},
      {"passes through", {{5, 15, 0}, {5, 5, 0}, {25, 5, 0}}, 1},
      {"wholly outside", {{25, 5, 0}, {30, 5, 0}}, 0},
      {"crosses to outside only", {{25, 5, 0}, {25, 15, 0}, {10, 15, 0}}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TraceOwner t(PolylineTrace(r.trace));
    int32_t enters = -7;
    ASSERT_EQ(TurnTraceEntersProfile(profile.trace, t.trace, &enters), ERR_OK);
    EXPECT_EQ(enters, r.enters);
  }
  // A closed profile off the origin cannot be closed through it.
  TraceOwner closed(PolylineTrace(Rect(5, 5, 8, 8)));
  TraceOwner across(PolylineTrace({{0, 6, 0}, {10, 6, 0}}));
  int32_t enters = 0;
  EXPECT_EQ(TurnTraceEntersProfile(closed.trace, across.trace, &enters), ERR_FAILED);
  EXPECT_EQ(TurnTraceEntersProfile(nullptr, across.trace, &enters), ERR_EMPTY);
  EXPECT_EQ(TurnTraceEntersProfile(closed.trace, nullptr, &enters), ERR_EMPTY);
  EXPECT_EQ(TurnTraceEntersProfile(closed.trace, across.trace, nullptr), ERR_BAD_ARG);
}

TEST(TurnSpliceCurves, FaceToAxisCurveDropsAndRunsAlongTheAxis) {
  // The shaft closed through the origin, starting there.
  Trace_t* p = PolylineTrace({{0, 0, 0}, {0, 10, 0}, {20, 10, 0}, {20, 0, 0}, {0, 0, 0}});
  TraceOwner profile(p);
  OwnedTraceList curves;
  AppendPolyline({{0, 14, 0}, {25, 14, 0}, {25, 0, 0}}, &curves.l);
  ASSERT_EQ(TurnSpliceCurves(curves.l, &profile.trace), ERR_OK);
  EXPECT_EQ(TraceIsClosedXY(profile.trace), 1);
  EXPECT_NEAR(AreaOf(profile.trace), 25.0 * 14.0, 1e-9);
  const PointRun got = TracePoints(profile.trace);
  // Down the face from the curve's start, along the axis from its end.
  bool drop = false, run = false;
  for (size_t i = 0; i + 1 < got.size(); ++i) {
    if (got[i].x == 0 && got[i].y == 10 && got[i + 1].x == 0 && got[i + 1].y == 14) drop = true;
    if (got[i].x == 25 && got[i].y == 0 && got[i + 1].x == 20 && got[i + 1].y == 0) run = true;
  }
  EXPECT_TRUE(drop);
  EXPECT_TRUE(run);
}

TEST(TurnSpliceCurves, MissedRayLeavesThatCurveOutAndSplicesTheOthers) {
  TraceOwner profile(PolylineTrace(Rect(5, 5, 15, 12)));
  OwnedTraceList curves;
  AppendPolyline({{0, 20, 0}, {20, 20, 0}, {20, 8, 0}}, &curves.l);  // from the face: the ray down misses
  AppendPolyline({{8, 12, 0}, {8, 16, 0}, {12, 16, 0}, {12, 12, 0}}, &curves.l);
  ASSERT_EQ(TurnSpliceCurves(curves.l, &profile.trace), ERR_OK);
  EXPECT_NEAR(AreaOf(profile.trace), 70.0 + 16.0, 1e-9);
  EXPECT_EQ(TraceIsClosedXY(profile.trace), 1);
  // The caller's curves are only read.
  EXPECT_EQ(Count(curves.l), 2);
}

TEST(TurnSpliceCurves, EmptyAndNullInputLeaveTheProfile) {
  TraceOwner profile(PolylineTrace(Rect(5, 5, 15, 12)));
  const PointRun before = TracePoints(profile.trace);
  OwnedTraceList none;
  EXPECT_EQ(TurnSpliceCurves(none.l, &profile.trace), ERR_OK);
  EXPECT_EQ(TracePoints(profile.trace).size(), before.size());
  OwnedTraceList curves;
  AppendPolyline({{8, 12, 0}, {8, 16, 0}, {12, 16, 0}, {12, 12, 0}}, &curves.l);
  EXPECT_EQ(TurnSpliceCurves(curves.l, nullptr), ERR_OK);
  Trace_t* null = nullptr;
  EXPECT_EQ(TurnSpliceCurves(curves.l, &null), ERR_OK);
  EXPECT_EQ(null, nullptr);
  // A curve wholly inside is dropped: nothing changes.
  OwnedTraceList inside;
  AppendPolyline({{7, 7, 0}, {9, 9, 0}}, &inside.l);
  EXPECT_EQ(TurnSpliceCurves(inside.l, &profile.trace), ERR_OK);
  EXPECT_NEAR(AreaOf(profile.trace), 70.0, 1e-9);
  // A NaN curve is refused and the profile kept.
  OwnedTraceList bad;
  AppendPolyline({{7, kNaN, 0}, {9, 20, 0}}, &bad.l);
  EXPECT_EQ(TurnSpliceCurves(bad.l, &profile.trace), ERR_BAD_ARG);
  EXPECT_NEAR(AreaOf(profile.trace), 70.0, 1e-9);
}

TEST(TurnListAppendCopy, AppendsACopyAndRefusesNulls) {
  TraceOwner t(PolylineTrace({{0, 0, 0}, {1, 1, 0}}));
  OwnedTraceList list;
  ASSERT_EQ(TurnListAppendCopy(t.trace, &list.l), ERR_OK);
  ASSERT_EQ(TurnListAppendCopy(t.trace, &list.l), ERR_OK);
  ASSERT_EQ(Count(list.l), 2);
  EXPECT_NE(list.l->trace, t.trace);
  EXPECT_EQ(TracePoints(list.l->trace).size(), 2u);
  EXPECT_EQ(TurnListAppendCopy(nullptr, &list.l), ERR_EMPTY);
  EXPECT_EQ(TurnListAppendCopy(t.trace, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(Count(list.l), 2);
}

}  // namespace
}  // namespace turn_regions_test
