// The region between a part profile and the stock judged by Clipper: the
// stock rectangle intersected with the polygon the profile and its closing
// lines bound, built here from the closing lines' coordinates (the profile's
// end heights carried out to the stock's side or top), has the region's
// area within 2 x tolerance x perimeter, whichever way the profile is drawn,
// on stepped profiles outside, inside and on the face.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <vector>

#include "base/tol.h"
#include "cls/MopRecord.h"
#include "tests/support/clipper_util.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "turning/TurnStock.h"

namespace turn_stock_region_clipper_test {
namespace {

double ClipperArea(const PointRun& polygon, const PointRun& stock) {
  ClipperLib::Path a, b;
  for (const Vec3_t& p : polygon) a.push_back(ClipperPoint(p.x, p.y));
  for (const Vec3_t& p : stock) b.push_back(ClipperPoint(p.x, p.y));
  ClipperLib::Clipper c;
  c.AddPath(a, ClipperLib::ptSubject, true);
  c.AddPath(b, ClipperLib::ptClip, true);
  ClipperLib::Paths common;
  c.Execute(ClipperLib::ctIntersection, common, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0;
  for (const ClipperLib::Path& p : common) area += std::fabs(ClipperLib::Area(p));
  return area / (kClipperScale * kClipperScale);
}

double Perimeter(const PointRun& ring) {
  double l = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Vec3_t& a = ring[i];
    const Vec3_t& b = ring[(i + 1) % ring.size()];
    l += std::hypot(b.x - a.x, b.y - a.y);
  }
  return l;
}

TEST(TurnStockRegionClipper, ProfilesInARectangularStock) {
  double t = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  const PointRun stock = {{0, 0, 0}, {40, 0, 0}, {40, 25, 0}, {0, 25, 0}, {0, 0, 0}};
  struct Case {
    int32_t side, closeMode;
    PointRun profile;  // as the region wants it drawn
    PointRun polygon;  // the profile closed to the stock, from the Part's lines
  };
  const std::vector<Case> cases = {
      // Outside: from the right end leftwards; closeMode 0 carries the right
      // end out to the stock's side, 1 up to its top.
      {TURN_SIDE_OUTSIDE, 0, {{30, 8, 0}, {30, 15, 0}, {15, 15, 0}, {15, 10, 0}, {5, 10, 0}},
       {{5, 10, 0}, {15, 10, 0}, {15, 15, 0}, {30, 15, 0}, {30, 8, 0}, {40, 8, 0}, {40, 25, 0}, {5, 25, 0}}},
      {TURN_SIDE_OUTSIDE, 1, {{30, 8, 0}, {30, 15, 0}, {15, 15, 0}, {15, 10, 0}, {5, 10, 0}},
       {{5, 10, 0}, {15, 10, 0}, {15, 15, 0}, {30, 15, 0}, {30, 8, 0}, {30, 25, 0}, {5, 25, 0}}},
      // Inside: a bore from the left end rightwards, closed down past the
      // stock's bottom at both ends.
      {TURN_SIDE_INSIDE, 0, {{5, 12, 0}, {20, 12, 0}, {20, 8, 0}, {35, 8, 0}},
       {{5, 0, 0}, {35, 0, 0}, {35, 8, 0}, {20, 8, 0}, {20, 12, 0}, {5, 12, 0}}},
      // Face: from the axis upwards, carried along to the stock's side at the
      // start and up to the top at the end.
      {TURN_SIDE_FACE, 0, {{30, 2, 0}, {25, 2, 0}, {25, 10, 0}, {20, 10, 0}, {20, 20, 0}},
       {{30, 2, 0}, {40, 2, 0}, {40, 25, 0}, {20, 25, 0}, {20, 10, 0}, {25, 10, 0}, {25, 2, 0}}},
  };
  for (const Case& c : cases) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "side " << c.side << " closeMode " << c.closeMode << " reversed "
                                      << reversed);
      PointRun drawn = c.profile;
      if (reversed) drawn.assign(c.profile.rbegin(), c.profile.rend());
      TraceOwner profile(PolylineTrace(drawn)), s(PolylineTrace(stock));
      MopTurnParams_t params{};
      params.side = c.side;
      OwnedTraceList region;
      ASSERT_EQ(TurnStockRegion(c.closeMode, nullptr, &params, profile.trace, s.trace, &region.l), ERR_OK);
      ASSERT_NE(region.l, nullptr);
      EXPECT_EQ(TraceListNext(region.l), region.l) << "one loop";
      double area = 0;
      ASSERT_EQ(TraceArea(region.l->trace, &area), ERR_OK);
      const double expected = ClipperArea(c.polygon, stock);
      EXPECT_NEAR(std::fabs(area), expected, 2 * t * Perimeter(c.polygon));
      // The caller's profile is left as it was.
      const PointRun after = TracePoints(profile.trace);
      ASSERT_EQ(after.size(), drawn.size());
      for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].x, drawn[i].x);
    }
  }
  // The closeMode example: the two outside regions differ by the rectangle
  // from the profile's right end to the stock's side and from the end's
  // height to the stock's top.
  double areas[2] = {};
  for (const int32_t mode : {0, 1}) {
    TraceOwner profile(PolylineTrace(cases[0].profile)), s(PolylineTrace(stock));
    MopTurnParams_t params{};
    OwnedTraceList region;
    ASSERT_EQ(TurnStockRegion(mode, nullptr, &params, profile.trace, s.trace, &region.l), ERR_OK);
    ASSERT_NE(region.l, nullptr);
    ASSERT_EQ(TraceArea(region.l->trace, &areas[mode]), ERR_OK);
  }
  EXPECT_NEAR(std::fabs(areas[0]) - std::fabs(areas[1]), (40 - 30) * (25 - 8), 1e-9);
  // Another side, and null inputs.
  TraceOwner profile(PolylineTrace(cases[0].profile)), s(PolylineTrace(stock));
  MopTurnParams_t params{};
  params.side = 3;
  OwnedTraceList region;
  EXPECT_EQ(TurnStockRegion(0, nullptr, &params, profile.trace, s.trace, &region.l), ERR_EMPTY);
  params.side = 0;
  EXPECT_EQ(TurnStockRegion(0, nullptr, &params, nullptr, s.trace, &region.l), ERR_OK);
  EXPECT_EQ(region.l, nullptr);
}

// The profile pieces each closed down to the axis, united by Clipper, and
// cut to y <= limit (outside: the limit line, drawn towards -x, closes the
// loop on the axis side) when a limit is given: the region under the pieces
// has that area within 2 x tolerance x perimeter, as one loop.
TEST(TurnProfileRegionClipper, PiecesDownToTheAxisWithAndWithoutTheLimit) {
  double t = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  const std::vector<PointRun> pieces = {
      {{2, 10, 0}, {12, 10, 0}, {12, 15, 0}},
      {{12, 15, 0}, {25, 15, 0}, {25, 6, 0}, {30, 6, 0}},
  };
  ClipperLib::Paths under;
  double perimeter = 0;
  for (const PointRun& piece : pieces) {
    PointRun ring = piece;
    ring.push_back({piece.back().x, 0, 0});
    ring.push_back({piece.front().x, 0, 0});
    ClipperLib::Path path;
    for (const Vec3_t& p : ring) path.push_back(ClipperPoint(p.x, p.y));
    under.push_back(path);
    perimeter += Perimeter(ring);
  }
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited);
    const double limit = 4;
    ClipperLib::Clipper c;
    c.AddPaths(under, ClipperLib::ptSubject, true);
    ClipperLib::Paths united;
    c.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    if (limited) {
      ClipperLib::Clipper h;
      h.AddPaths(united, ClipperLib::ptSubject, true);
      h.AddPath({ClipperPoint(-100, -100), ClipperPoint(100, -100), ClipperPoint(100, limit), ClipperPoint(-100, limit)},
                ClipperLib::ptClip, true);
      ClipperLib::Paths cut;
      h.Execute(ClipperLib::ctIntersection, cut, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      united = cut;
    }
    double expected = 0;
    for (const ClipperLib::Path& p : united) expected += std::fabs(ClipperLib::Area(p));
    expected /= kClipperScale * kClipperScale;
    OwnedTraceList list;
    for (const PointRun& piece : pieces) AppendPolyline(piece, &list.l);
    MopTurnParams_t params{};
    params.side = TURN_SIDE_OUTSIDE;
    params.limitMode = limited ? 0 : 1;
    params.limitValue = limit;
    TraceOwner region;
    ASSERT_EQ(TurnProfileRegion(&params, list.l, &region.trace), ERR_OK);
    ASSERT_NE(region.trace, nullptr);
    EXPECT_NE(TraceIsClosedXY(region.trace), 0);
    double area = 0;
    ASSERT_EQ(TraceArea(region.trace, &area), ERR_OK);
    EXPECT_NEAR(std::fabs(area), expected, 2 * t * perimeter);
  }
  MopTurnParams_t params{};
  TraceOwner none;
  EXPECT_EQ(TurnProfileRegion(&params, nullptr, &none.trace), ERR_OK);
  EXPECT_EQ(none.trace, nullptr);
}

}  // namespace
}  // namespace turn_stock_region_clipper_test
