// Locating points on turning profiles, cutting stretches, splitting in the
// middle, ray crossings and the link test, on hand-drawn profiles whose
// answers are worked out by hand; bad input answers with codes and leaves
// the caller's profile as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "trace/traceHandle.h"
#include "tests/support/trace_list_fixtures.h"
#include "turning/TurnLocate.h"

namespace turn_locate_test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A hat: up the face at 5, a collar from x 5 to 15 at radius 10, down to 5
// and to the axis at 20.
PointRun Hat() {
  return {{0, 5, 0}, {5, 5, 0}, {5, 10, 0}, {15, 10, 0}, {15, 5, 0}, {20, 5, 0}, {20, 0, 0}};
}

void ExpectPoint(const TracePosition_t& p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-12);
  EXPECT_NEAR(p.y, y, 1e-12);
}

TEST(TurnProjectPoint, NearestPointAndArcLength) {
  TraceOwner hat(PolylineTrace(Hat()));
  TracePosition_t p{};
  p.x = 10;
  p.y = 12;
  double d = 0, s = 0;
  ASSERT_EQ(TurnProjectPoint(hat.trace, &p, &d, &s), ERR_OK);
  ExpectPoint(p, 10, 10);
  EXPECT_EQ(p.trace, hat.trace);
  EXPECT_EQ(p.index, 2);
  EXPECT_NEAR(p.param, 0.5, 1e-12);
  EXPECT_NEAR(d, 2, 1e-12);
  EXPECT_NEAR(s, 5 + 5 + 5, 1e-12);
  EXPECT_EQ(TurnProjectPoint(nullptr, &p, &d, &s), ERR_BAD_ARG);
  EXPECT_EQ(TurnProjectPoint(hat.trace, nullptr, &d, &s), ERR_BAD_ARG);
  p.x = kNaN;
  EXPECT_EQ(TurnProjectPoint(hat.trace, &p, &d, &s), ERR_BAD_ARG);
}

TEST(TurnLocateOnProfile, PointOnTheProfileIsProjectedWithoutProbing) {
  TraceOwner hat(PolylineTrace(Hat()));
  TracePosition_t p{};
  // On the collar: both probes would meet the profile elsewhere.
  ASSERT_EQ(TurnLocateOnProfile(8, 10, 1, 1, &hat.trace, &p), ERR_OK);
  ExpectPoint(p, 8, 10);
  EXPECT_EQ(p.index, 2);
}

TEST(TurnLocateOnProfile, TwoCandidatesChosenByFirst) {
  TraceOwner hat(PolylineTrace(Hat()));
  struct Row {
    int32_t horizontal, first;
    double x, y, wantX, wantY;
  };
  const Row rows[] = {
      // Inside the collar, level below its top: both walls met.
      {1, 1, 10, 7, 5, 7},
      {1, 0, 10, 7, 15, 7},
      // Vertical probes above the collar meet only its top.
      {0, 1, 10, 12, 10, 10},
      {0, 0, 10, 12, 10, 10},
      // Below the collar: up to the top, down nothing.
      {0, 0, 10, 7, 10, 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.horizontal << " " << r.first << " " << r.x << " " << r.y);
    TracePosition_t p{};
    ASSERT_EQ(TurnLocateOnProfile(r.x, r.y, r.horizontal, r.first, &hat.trace, &p), ERR_OK);
    ExpectPoint(p, r.wantX, r.wantY);
  }
  // Level with the top of two collars, between them: each probe meets a
  // collar, first in the profile's segment order (the near wall of the
  // first collar, not its far one).
  TraceOwner collars(PolylineTrace({{0, 5, 0}, {3, 5, 0}, {3, 10, 0}, {7, 10, 0}, {7, 5, 0}, {13, 5, 0},
                                    {13, 10, 0}, {17, 10, 0}, {17, 5, 0}, {20, 5, 0}, {20, 0, 0}}));
  for (const int32_t first : {1, 0}) {
    TracePosition_t p{};
    ASSERT_EQ(TurnLocateOnProfile(10, 10, 1, first, &collars.trace, &p), ERR_OK);
    ExpectPoint(p, first == 1 ? 3 : 13, 10);
  }
  // No probe meets: the position is left as it was.
  TracePosition_t p{};
  p.x = 123;
  ASSERT_EQ(TurnLocateOnProfile(30, 30, 1, 1, &hat.trace, &p), ERR_OK);
  EXPECT_EQ(p.x, 123);
  EXPECT_EQ(p.node, nullptr);
  EXPECT_EQ(TurnLocateOnProfile(30, 30, 1, 1, nullptr, &p), ERR_EMPTY);
  Trace_t* none = nullptr;
  EXPECT_EQ(TurnLocateOnProfile(30, 30, 1, 1, &none, &p), ERR_EMPTY);
  EXPECT_EQ(TurnLocateOnProfile(kNaN, 30, 1, 1, &hat.trace, &p), ERR_BAD_ARG);
}

TEST(TurnCutProfileBetween, StretchBetweenTheMeetingPoints) {
  TraceOwner hat(PolylineTrace(Hat()));
  ASSERT_EQ(TurnCutProfileBetween(1, 2, 7, 18, 2, &hat.trace), ERR_OK);
  const PointRun got = TracePoints(hat.trace);
  const PointRun want = {{5, 7, 0}, {5, 10, 0}, {15, 10, 0}, {15, 5, 0}, {20, 5, 0}, {20, 2, 0}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-12);
    EXPECT_NEAR(got[i].y, want[i].y, 1e-12);
  }
}

TEST(TurnCutProfileBetween, PointBeyondTheBoxGivesFailureAndKeepsTheProfile) {
  for (const int32_t horizontal : {0, 1}) {
    TraceOwner hat(PolylineTrace(Hat()));
    Trace_t* before = hat.trace;
    EXPECT_EQ(TurnCutProfileBetween(horizontal, 40, 40, 10, 7, &hat.trace), ERR_FAILED);
    EXPECT_EQ(TurnCutProfileBetween(horizontal, 2, 7, 40, 40, &hat.trace), ERR_FAILED);
    EXPECT_EQ(hat.trace, before);
    EXPECT_EQ(TracePoints(hat.trace).size(), Hat().size());
  }
  EXPECT_EQ(TurnCutProfileBetween(1, 0, 0, 1, 1, nullptr), ERR_EMPTY);
}

TEST(TurnSplitAndExtend, ThreeSidesAndLengthZero) {
  struct Row {
    const char* name;
    int32_t side;
    PointRun profile;
    double cutX, cutY;  // the cut point
    double tx, ty;      // the direction of travel at the cut
  };
  const Row rows[] = {
      {"outside", TURN_SIDE_OUTSIDE, {{0, 10, 0}, {20, 10, 0}, {20, 0, 0}}, 10, 10, 1, 0},
      {"inside", TURN_SIDE_INSIDE, {{0, 10, 0}, {20, 10, 0}, {20, 20, 0}}, 10, 10, 1, 0},
      {"face", TURN_SIDE_FACE, {{10, 0, 0}, {10, 20, 0}, {0, 20, 0}}, 10, 10, 0, 1},
  };
  for (const Row& r : rows) {
    for (const double length : {0.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << r.name << " length " << length);
      TraceOwner profile(PolylineTrace(r.profile));
      OwnedTraceList halves;
      ASSERT_EQ(TurnSplitAndExtend(r.side, length, profile.trace, &halves.l), ERR_OK);
      const std::vector<PointRun> got = ListPoints(halves.l);
      ASSERT_EQ(got.size(), 2u);
      const Vec3_t& end = got[0].back();
      const Vec3_t& start = got[1].front();
      EXPECT_NEAR(end.x, r.cutX + length * r.tx, 1e-12);
      EXPECT_NEAR(end.y, r.cutY + length * r.ty, 1e-12);
      EXPECT_NEAR(start.x, r.cutX - length * r.tx, 1e-12);
      EXPECT_NEAR(start.y, r.cutY - length * r.ty, 1e-12);
      // The cut point itself stays before the new end and after the new start.
      const Vec3_t& cut0 = got[0][got[0].size() - 2];
      const Vec3_t& cut1 = got[1][1];
      EXPECT_NEAR(cut0.x, r.cutX, 1e-12);
      EXPECT_NEAR(cut0.y, r.cutY, 1e-12);
      EXPECT_NEAR(cut1.x, r.cutX, 1e-12);
      EXPECT_NEAR(cut1.y, r.cutY, 1e-12);
      EXPECT_EQ(got[0].front().x, r.profile.front().x);
      EXPECT_EQ(got[1].back().y, r.profile.back().y);
    }
  }
}

TEST(TurnSplitAndExtend, BadInput) {
  TraceOwner profile(PolylineTrace({{0, 10, 0}, {20, 10, 0}, {20, 0, 0}}));
  OwnedTraceList out;
  EXPECT_EQ(TurnSplitAndExtend(TURN_SIDE_OUTSIDE, 1, nullptr, &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  EXPECT_EQ(TurnSplitAndExtend(TURN_SIDE_OUTSIDE, 1, profile.trace, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TurnSplitAndExtend(7, 1, profile.trace, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(TurnSplitAndExtend(TURN_SIDE_OUTSIDE, kNaN, profile.trace, &out.l), ERR_BAD_ARG);
  TraceOwner one(PolylineTrace({{3, 3, 0}}));
  EXPECT_EQ(TurnSplitAndExtend(TURN_SIDE_OUTSIDE, 1, one.trace, &out.l), ERR_BAD_ARG);
  // A vertical profile that the face-side probe only grazes at its ends.
  TraceOwner vertical(PolylineTrace({{5, 0, 0}, {5, 0, 0}}));
  EXPECT_NE(TurnSplitAndExtend(TURN_SIDE_OUTSIDE, 1, vertical.trace, &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
}

TEST(TurnRayFirstCrossing, NearestAlongTheRayOnAStockFromTheOrigin) {
  TraceOwner stock(PolylineTrace({{0, 0, 0}, {70, 0, 0}, {70, 22.5, 0}, {0, 22.5, 0}, {0, 0, 0}}));
  struct Row {
    Vec3_t start, direction;
    double x, y;
  };
  const Row rows[] = {
      {{30, 30, 0}, {0, -1, 0}, 30, 22.5},   // from above: the top, not the axis edge
      {{80, 10, 0}, {-1, 0, 0}, 70, 10},     // from the end: the end face, not x = 0
      {{30, 10, 0}, {0, -1, 0}, 30, 0},      // from inside, downwards
      {{30, 30, 0}, {0, -2.5, 0}, 30, 22.5}, // a longer direction
  };
  for (const Row& r : rows) {
    Vec3_t p{};
    int32_t found = 0;
    ASSERT_EQ(TurnRayFirstCrossing(&r.start, &r.direction, stock.trace, &p, &found), ERR_OK);
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(p.x, r.x, 1e-12);
    EXPECT_NEAR(p.y, r.y, 1e-12);
  }
  Vec3_t p{};
  int32_t found = 7;
  const Vec3_t away{30, 30, 0}, up{0, 1, 0};
  ASSERT_EQ(TurnRayFirstCrossing(&away, &up, stock.trace, &p, &found), ERR_OK);
  EXPECT_EQ(found, 0);
  found = 7;
  ASSERT_EQ(TurnRayFirstCrossing(&away, &up, nullptr, &p, &found), ERR_OK);
  EXPECT_EQ(found, 0);
  const Vec3_t zero{0, 0, 0}, bad{kNaN, 0, 0};
  EXPECT_EQ(TurnRayFirstCrossing(&away, &zero, stock.trace, &p, &found), ERR_BAD_ARG);
  EXPECT_EQ(TurnRayFirstCrossing(&bad, &up, stock.trace, &p, &found), ERR_BAD_ARG);
}

TEST(TurnLinkIsClear, GapBoundaryAndClearAnswers) {
  // The part region: a 10 x 10 square.
  TraceOwner part(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  TurnLinkPrepared_t* prepared = nullptr;
  ASSERT_EQ(TurnLinkPrepare(part.trace, &prepared), ERR_OK);
  struct Row {
    const char* name;
    PointRun previous, next;
    double gap;
    int clear;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {"clear above the part", {{0, 12, 0}, {5, 12, 0}}, {{5, 13, 0}, {0, 13, 0}}, 2, 1},
      {"further apart than the gap", {{0, 12, 0}, {5, 12, 0}}, {{5, 15, 0}, {0, 15, 0}}, 2, 0},
      {"exactly the gap", {{0, 12, 0}, {5, 12, 0}}, {{5, 14, 0}, {0, 14, 0}}, 2, 1},
      {"next starts on the boundary", {{0, 12, 0}, {5, 11, 0}}, {{5, 10, 0}, {0, 10, 0}}, 2, 0},
      {"link through the part", {{-2, 5, 0}, {-1, 5, 0}}, {{11, 5, 0}, {12, 5, 0}}, 20, 0},
      {"link passing within 1e-7", {{-2, 10 + 1e-7, 0}, {-1, 10 + 1e-7, 0}}, {{11, 10 + 1e-7, 0}, {12, 12, 0}}, 20, 0},
      {"link passing 1e-5 above", {{-2, 10 + 1e-5, 0}, {-1, 10 + 1e-5, 0}}, {{11, 10 + 1e-5, 0}, {12, 12, 0}}, 20, 1},
      {"next starts inside", {{-2, 5, 0}, {-1, 5, 0}}, {{2, 5, 0}, {3, 5, 0}}, 20, 0},
      {"gap 0", {{0, 12, 0}, {5, 12, 0}}, {{5, 12, 0}, {0, 13, 0}}, 0, 0},
      {"gap negative", {{0, 12, 0}, {5, 12, 0}}, {{5, 13, 0}, {0, 13, 0}}, -1, 0},
      {"gap NaN", {{0, 12, 0}, {5, 12, 0}}, {{5, 13, 0}, {0, 13, 0}}, kNaN, 0},
      {"gap infinite", {{0, 12, 0}, {5, 12, 0}}, {{5, 13, 0}, {0, 13, 0}}, inf, 1},
      {"NaN end", {{0, 12, 0}, {kNaN, 12, 0}}, {{5, 13, 0}, {0, 13, 0}}, 2, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TraceOwner previous(PolylineTrace(r.previous)), next(PolylineTrace(r.next));
    EXPECT_EQ(TurnLinkIsClear(part.trace, r.gap, previous.trace, next.trace), r.clear);
    EXPECT_EQ(TurnLinkIsClearPrepared(prepared, r.gap, previous.trace, next.trace), r.clear);
  }
  TraceOwner a(PolylineTrace({{0, 12, 0}, {5, 12, 0}}));
  EXPECT_EQ(TurnLinkIsClear(part.trace, 2, nullptr, a.trace), 0);
  EXPECT_EQ(TurnLinkIsClear(part.trace, 2, a.trace, nullptr), 0);
  EXPECT_EQ(TurnLinkIsClear(nullptr, 2, a.trace, a.trace), 0);
  EXPECT_EQ(TurnLinkIsClearPrepared(nullptr, 2, a.trace, a.trace), 0);
  TurnLinkPreparedFree(&prepared);
  EXPECT_EQ(prepared, nullptr);
  TurnLinkPreparedFree(&prepared);
  EXPECT_EQ(TurnLinkPrepare(nullptr, &prepared), ERR_BAD_ARG);
  EXPECT_EQ(TurnLinkPrepare(part.trace, nullptr), ERR_BAD_ARG);
}

}  // namespace
}  // namespace turn_locate_test
