// Wave-front contacts, arcs and links: side contacts in channels (first try, wider tries, the
// cap at a tenth of the clearance), the indexed walls against a walk over
// every segment on gear walls, front arcs and their turn, returns and their
// corner radius, wall and circle links, stretches cut from a trace and arc mid points.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/cv.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "regions/TRACEPocketing.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracenest.h"

namespace {

// Checks contact search, front arcs, returns, links and cut stretches against answers worked out
// by hand, or, for the indexed searches, against a plain walk over the same walls. Each test
// builds its own walls, pocket or trace, calls one helper, and reads the result back as a run of
// points to compare ends, corners and turn. Walls are added first and indexed afterwards, and the
// fixtures free what they built, so no state passes between tests. This constant is the first
// contact tolerance; the walk widens it to 0.03, 0.05, 0.07 and 0.09.
constexpr double kWpTol = 0.01;

// Walls of a test, indexed, freed at the end.
struct WpWalls {
  OwnedTraceList list;
  TaWaveFrontWalls_t* walls = nullptr;
  void Add(Trace_t* t) { EXPECT_EQ(TraceListAppend(t, &list.l), ERR_OK); }
  void Index() { EXPECT_EQ(TaWaveFrontWallsCreate(list.l, &walls), ERR_OK); }
  // The destructor body runs before the members are destroyed, so the index goes first and never
  // outlives the traces it was built from.
  ~WpWalls() { TaWaveFrontWallsFree(&walls); }
};

// A horizontal wall at height y from x0 to x1.
Trace_t* WpLine(double x0, double x1, double y) { return PolylineTrace({{x0, y, 0}, {x1, y, 0}}); }

// Uses EXPECT and an early return because the ASSERT macros return without a value and so cannot
// stand in a function that returns one. A missing list gives an empty run, which callers must
// allow for before they index it.
PointRun WpOnlyTrace(const TraceListNode_t* list) {
  EXPECT_NE(list, nullptr);
  if (list == nullptr) return {};
  // The list is a ring: a node that is its own successor proves there is exactly one trace.
  EXPECT_EQ(TraceListNext(list), list);
  return TracePoints(list->trace);
}

// The side contacts as a walk over every segment would find them: the
// judge of the indexed search, written from the rule directly.
void WpScanSides(double x, const Vec3_t& p, const Vec3_t& d, const TraceListNode_t* walls, double k,
                 Vec3_t sides[2], int32_t* count) {
  // A point one clearance behind p against the heading; the line from it through p divides left
  // from right.
  const Vec3_t back{p.x - k * d.x, p.y - k * d.y, 0};
  // The tolerance grows by 2x after each try that lacks a side, so the five tries use x, 3x, 5x,
  // 7x and 9x.
  double c = x;
  for (int attempt = 0; attempt < 5; ++attempt) {
    bool filled[2] = {false, false};
    double err[2] = {0, 0};
    // Each try starts afresh, so a side that is not found ends as zero and not as a leftover of an
    // earlier try.
    sides[0] = sides[1] = Vec3_t{0, 0, 0};
    const TraceListNode_t* n = walls;
    // The list is a ring without an end marker, so the walk stops on coming back to the first
    // node; walls must not be null.
    do {
      RingNode_t* cursor = nullptr;
      TraceSegment_t s{};
      while (TraceNextSegment(n->trace, &cursor, &s)) {
        const Vec3_t a = TraceVertexPos(s.vertex[0]), b = TraceVertexPos(s.vertex[1]);
        Vec3_t q{};
        double t = 0, dist = 0;
        CvProjectOnSegment2D(&p, &a, &b, &q, &t, &dist);
        const double e = std::fabs(geo::DistXY(p, q) - k);
        // The error must pass both the tolerance of this try and a tenth of the clearance. With k
        // = 0.5 the cap is 0.05, so the fourth and fifth tries accept no more than the third.
        // Written as a negation, the test also drops a NaN error.
        if (!(e <= std::min(0.1 * k, c))) continue;
        int32_t o = 0;
        CvOrientation2D(&back, &p, &q, &o);
        // Slot 0 is the left of the heading. Slot 1 takes the right and also a point exactly in
        // line with the heading.
        const int side = o == 1 ? 0 : 1;
        // Only a strictly smaller error replaces a contact, so on a tie the first segment in
        // walking order wins. The indexed search has to settle ties the same way to match exactly.
        if (!filled[side] || err[side] > e) {
          filled[side] = true;
          err[side] = e;
          sides[side] = Vec3_t{q.x, q.y, 0};
        }
      }
      n = TraceListNext(n);
    } while (n != walls);
    *count = (filled[0] ? 1 : 0) + (filled[1] ? 1 : 0);
    // Stopping at the first try that has both sides keeps the tolerance tight; otherwise the
    // result of the fifth try stands, with one side or none.
    if (*count == 2) return;
    c += 2 * x;
  }
}

TEST(WaveFrontContactsAndLinks, SideContactsInAChannelByTheirDistanceError) {
  struct Case {
    const char* name;
    double clearance;
    double leftError;  // the left wall lies this much beyond the clearance
    int32_t count;
  };
  // The right wall is always exactly at the clearance and only the left one moves. An error of
  // 0.08 fails at 0.07 and passes at 0.09, while 0.10 passes nowhere. At clearance 0.5 the cap of
  // 0.05 rejects 0.06, although the fifth try alone would allow it, and accepts 0.04.
  const Case cases[] = {
      {"midway, both on the first try", 10.0, 0.0, 2},
      {"error between x and 3x, second try", 10.0, 2 * kWpTol, 2},
      {"error 8x, fifth try", 10.0, 8 * kWpTol, 2},
      {"error 10x, beyond every try", 10.0, 10 * kWpTol, 1},
      {"error under 9x but above a tenth of the clearance", 0.5, 0.06, 1},
      {"error just under a tenth of the clearance", 0.5, 0.04, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WpWalls w;
    w.Add(WpLine(-100, 100, c.clearance + c.leftError));
    // This wall runs against the other one: left and right must follow from the heading d, not
    // from the direction in which a wall was drawn.
    w.Add(WpLine(100, -100, -c.clearance));
    w.Index();
    const Vec3_t p{0, 0, 0}, d{1, 0, 0};
    Vec3_t sides[2];
    int32_t count = -1;
    TaWaveFrontFindSidePoints(kWpTol, &p, &d, w.walls, c.clearance, sides, &count);
    EXPECT_EQ(count, c.count);
    EXPECT_NEAR(sides[1].y, -c.clearance, 1e-12);
    EXPECT_NEAR(sides[1].x, 0.0, 1e-12);
    if (c.count == 2) {
      EXPECT_NEAR(sides[0].y, c.clearance + c.leftError, 1e-12);
    } else {
      // A side without a contact must come back as zero, not as uninitialised memory, since the
      // array is not set before the call.
      EXPECT_EQ(sides[0].x, 0.0);
      EXPECT_EQ(sides[0].y, 0.0);
    }
  }
}

TEST(WaveFrontContactsAndLinks, SideContactsOfBadInputFindNothing) {
  WpWalls w;
  w.Add(WpLine(-100, 100, 5));
  w.Add(WpLine(100, -100, -5));
  w.Index();
  // The value 1e300 is finite, yet its square overflows a double, so it tests distance arithmetic
  // that a check for NaN alone would let through.
  const Vec3_t p{0, 0, 0}, d{1, 0, 0}, far{1e300, 0, 0}, nan{std::nan(""), 0, 0};
  const double clearances[] = {std::nan(""), INFINITY, -INFINITY};
  for (const double k : clearances) {
    Vec3_t sides[2];
    int32_t count = -1;
    TaWaveFrontFindSidePoints(kWpTol, &p, &d, w.walls, k, sides, &count);
    EXPECT_EQ(count, 0);
  }
  Vec3_t sides[2];
  int32_t count = -1;
  TaWaveFrontFindSidePoints(kWpTol, &nan, &d, w.walls, 5, sides, &count);
  EXPECT_EQ(count, 0);
  TaWaveFrontFindSidePoints(kWpTol, &far, &d, w.walls, 5, sides, &count);
  EXPECT_EQ(count, 0);
  TaWaveFrontFindSidePoints(kWpTol, &p, &d, nullptr, 5, sides, &count);
  EXPECT_EQ(count, 0);
  Vec3_t out{7, 7, 7};
  EXPECT_EQ(TaWaveFrontContactNearest(kWpTol, &p, &p, w.walls, std::nan(""), &out), 0);
}

// Clearance circles inside fine gear teeth and about an island: the indexed
// search gives the contacts a walk over every segment gives, to the bit.
TEST(WaveFrontContactsAndLinks, IndexedSideContactsEqualTheWalkOverAllSegments) {
  // The fixed seed makes a failure repeatable; the shape and point numbers in the message then
  // lead back to the case.
  std::mt19937 rng(130121);
  const int shapes = testsupport::JudgeCases(24, 6);
  for (int shape = 0; shape < shapes; ++shape) {
    WpWalls w;
    // The teeth get finer with each shape, 40, 65, 90 and so on, which puts more short segments
    // near each clearance circle.
    const int teeth = 40 + shape * 25;
    w.Add(pocketshapes::Gear(0, 0, 48, 50, teeth));
    w.Add(pocketshapes::ClockwiseSquare(-8, -8, 8, 8));
    w.Index();
    std::uniform_real_distribution<double> coord(-45, 45);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    // The slack reaches 0.05, five times the first tolerance, so some points find their nearest
    // wall at once and others only on a wider try.
    std::uniform_real_distribution<double> slack(-0.05, 0.05);
    for (int i = 0; i < 40; ++i) {
      const double x = coord(rng);
      const double y = coord(rng);
      const double a = angle(rng);
      const double extra = slack(rng);
      const Vec3_t p{x, y, 0}, d{std::cos(a), std::sin(a), 0};
      double k = DBL_MAX;
      const TraceListNode_t* n = w.list.l;
      do {
        double dist = kTraceFarDistance;
        TraceNearestPointXY(&p, n->trace, nullptr, &dist, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The smallest distance over the outer wall and the island is the true clearance of the
        // point, whichever of the two is nearer.
        k = std::min(k, dist);
        n = TraceListNext(n);
      } while (n != w.list.l);
      k += extra;
      // Points practically on a wall are left out. Their random numbers are already drawn, so
      // skipping one does not shift the points after it.
      if (!(k > 0.1)) continue;
      Vec3_t got[2], want[2];
      // The counts start at different invalid values, so two searches that both left them
      // unwritten could not pass as equal.
      int32_t gotCount = -1, wantCount = -2;
      TaWaveFrontFindSidePoints(kWpTol, &p, &d, w.walls, k, got, &gotCount);
      WpScanSides(kWpTol, p, d, w.list.l, k, want, &wantCount);
      ASSERT_EQ(gotCount, wantCount) << "shape " << shape << " point " << i;
      for (int s = 0; s < 2; ++s) {
        // Compared without a tolerance on purpose: the index may only choose which segments are
        // looked at, not alter the arithmetic or the choice among them.
        EXPECT_EQ(got[s].x, want[s].x);
        EXPECT_EQ(got[s].y, want[s].y);
      }
    }
  }
}

TEST(WaveFrontContactsAndLinks, ContactNearestTakesTheContactClosestToThePoint) {
  WpWalls w;
  w.Add(WpLine(-100, 100, 5));
  w.Add(WpLine(100, -100, -5));
  w.Index();
  const Vec3_t c{0, 0, 0};
  const struct {
    Vec3_t point;
    double y;
  } cases[] = {{{3, 40, 0}, 5}, {{-3, -40, 0}, -5}};
  for (const auto& t : cases) {
    Vec3_t out{};
    // Both walls touch the circle about c, yet the result is 1, for the single contact chosen.
    // From (3, 40) the contact (0, 5) is about 35 away and (0, -5) about 45, so the upper one is
    // taken.
    ASSERT_EQ(TaWaveFrontContactNearest(kWpTol, &t.point, &c, w.walls, 5, &out), 1);
    EXPECT_NEAR(out.x, 0, 1e-12);
    EXPECT_NEAR(out.y, t.y, 1e-12);
  }
  Vec3_t out{};
  // With clearance 4.5 both walls lie 0.5 too far out, more than a tenth of the clearance, so
  // there is no contact.
  EXPECT_EQ(TaWaveFrontContactNearest(kWpTol, &c, &c, w.walls, 4.5, &out), 0);
}

// In the half circles the chord's middle is the centre itself and gives no direction, so only the
// flag can decide between (0, 1) and (0, -1). Points half a millionth apart return 0 and the
// middle of the chord, 0.25e-6 up.
TEST(WaveFrontContactsAndLinks, ArcMidPointTurnsTheFlagsWay) {
  const double h = std::sqrt(0.5);
  const struct {
    const char* name;
    int32_t flag;
    Vec3_t from, to;
    int result;
    double x, y;
  } cases[] = {
      {"quarter counter-clockwise", 0, {1, 0, 0}, {0, 1, 0}, 1, h, h},
      {"three quarters clockwise", 1, {1, 0, 0}, {0, 1, 0}, 1, -h, -h},
      {"half circle counter-clockwise", 0, {1, 0, 0}, {-1, 0, 0}, 1, 0, 1},
      {"half circle clockwise", 1, {1, 0, 0}, {-1, 0, 0}, 1, 0, -1},
      {"coincident points", 0, {1, 0, 0}, {1, 0.5e-6, 0}, 0, 1, 0.25e-6},
  };
  const Vec3_t o{0, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3_t m{};
    EXPECT_EQ(TaWaveFrontArcMidPoint(c.flag, &o, &c.from, &c.to, &m), c.result);
    EXPECT_NEAR(m.x, c.x, 1e-12);
    EXPECT_NEAR(m.y, c.y, 1e-12);
  }
}

TEST(WaveFrontContactsAndLinks, FrontArcRunsFromRightToLeftCounterClockwise) {
  const Vec3_t p{0, 0, 0}, d{1, 0, 0};
  // Left contact first, then right, the same slot order as the side contact search gives.
  const Vec3_t sides[2] = {{0, 5, 0}, {0, -5, 0}};
  for (int32_t flag = 0; flag < 2; ++flag) {
    SCOPED_TRACE(flag);
    OwnedTraceList out;
    ASSERT_EQ(TaWaveFrontArc(flag, &p, &d, 5, sides, &out.l), ERR_OK);
    const PointRun pts = WpOnlyTrace(out.l);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_NEAR(pts[0].y, flag == 0 ? -5 : 5, 1e-12);
    // The middle point is p moved by the radius along d, for either flag; only the ends swap.
    EXPECT_NEAR(pts[1].x, 5, 1e-12);
    EXPECT_NEAR(pts[2].y, flag == 0 ? 5 : -5, 1e-12);
    int32_t o = 0;
    CvOrientation2D(&pts[0], &pts[1], &pts[2], &o);
    EXPECT_EQ(o, flag == 0 ? 1 : -1);
  }
}

// The return behind a half-circle front: its corners have the stepover as
// radius, half the front's radius for a small front; it starts at the
// front's end, ends at its start and stays behind the front's centre line.
TEST(WaveFrontContactsAndLinks, ReturnCornerRadiusAndEnds) {
  // The corner radius is the smaller of the stepover and half the front's radius: 10 gives 2, 4
  // gives 2 from either bound, and 3 gives 1.5.
  const struct {
    const char* name;
    double radius, stepover, corner;
  } cases[] = {
      {"large front", 10, 2, 2},
      {"front of exactly twice the stepover", 4, 2, 2},
      {"small front", 3, 2, 1.5},
  };
  const Vec3_t c{0, 0, 0}, d{1, 0, 0};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    const Vec3_t s{0, -t.radius, 0}, e{0, t.radius, 0};
    OwnedTraceList out;
    ASSERT_EQ(TaWaveFrontReturn(0, t.stepover, &c, &d, &s, &e, t.radius, &out.l), ERR_OK);
    const PointRun pts = WpOnlyTrace(out.l);
    ASSERT_GE(pts.size(), 3u);
    EXPECT_NEAR(geo::DistXY(pts.front(), e), 0, 1e-12);
    EXPECT_NEAR(geo::DistXY(pts.back(), s), 0, 1e-12);
    // The end corner turns from the front's end to (-r, R - r).
    bool corner = false;
    for (const Vec3_t& p : pts) {
      // For the large front this point is (-2, 8): the corner leaves (0, 10) and has turned a
      // quarter circle of radius 2.
      corner = corner || geo::DistXY(p, Vec3_t{-t.corner, t.radius - t.corner, 0}) < 1e-9;
      EXPECT_LE(p.x, 1e-9);
      EXPECT_LE(std::fabs(p.y), t.radius + 1e-9);
    }
    EXPECT_TRUE(corner);
  }
  OwnedTraceList bad;
  const Vec3_t s{0, -5, 0}, e{0, 5, 0};
  EXPECT_EQ(TaWaveFrontReturn(0, std::nan(""), &c, &d, &s, &e, 5, &bad.l), ERR_BAD_ARG);
  EXPECT_EQ(TaWaveFrontReturn(0, 0, &c, &d, &s, &e, 5, &bad.l), ERR_BAD_ARG);
  // A refused call must leave the output list empty.
  EXPECT_EQ(bad.l, nullptr);
}

// A pocket 0..100 square with an island 40..60.
struct WpPocket {
  TraceNestNode_t* top = nullptr;
  WpPocket() {
    EXPECT_EQ(TracePocketingNodeCreate(pocketshapes::Rectangle(0, 0, 100, 100), &top), ERR_OK);
    TraceNestNode_t* island = nullptr;
    EXPECT_EQ(TracePocketingNodeCreate(pocketshapes::ClockwiseSquare(40, 40, 60, 60), &island), ERR_OK);
    // The island now hangs below the outer node, so the destructor frees both through top alone.
    BsListAppendTyped(island, &top->children);
  }
  ~WpPocket() { TraceNestFreeAll(&top); }
};

TEST(WaveFrontContactsAndLinks, WallLinkStaysOnOneWallWithinReach) {
  // With a stepover of 4 the reach is 10, so the 10.5 step gets no link. The last pair is only 9
  // apart, but (50, 15) is nearer the bottom wall and (50, 24) nearer the island, 16 against 24,
  // so it fails for lying on two walls.
  const struct {
    const char* name;
    Vec3_t from, to;
    bool link;
  } cases[] = {
      {"along the bottom wall", {10, 0, 0}, {14, 0, 0}, true},
      {"backwards along the bottom wall", {14, 0, 0}, {10, 0, 0}, true},
      {"round a corner", {98, 0, 0}, {100, 2, 0}, true},
      {"beyond two and a half stepovers", {10, 0, 0}, {20.5, 0, 0}, false},
      {"from the outer wall to the island", {50, 15, 0}, {50, 24, 0}, false},
  };
  WpPocket pocket;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedTraceList out;
    // Having no link is not an error: the call returns ERR_OK and leaves the list null.
    ASSERT_EQ(TaWaveFrontWallLink(4, &c.from, &c.to, pocket.top, &out.l), ERR_OK);
    EXPECT_EQ(out.l != nullptr, c.link);
    if (out.l == nullptr) continue;
    const PointRun pts = WpOnlyTrace(out.l);
    EXPECT_NEAR(geo::DistXY(pts.front(), c.from), 0, 1e-9);
    EXPECT_NEAR(geo::DistXY(pts.back(), c.to), 0, 1e-9);
    double length = 0;
    ASSERT_EQ(TraceLength(out.l->trace, &length), ERR_OK);
    // The bound is exact for a path along the walls: round the corner it is 2 + 2 = 4. A link
    // going the other way round the square would be 396 long.
    EXPECT_LE(length, std::fabs(c.to.x - c.from.x) + std::fabs(c.to.y - c.from.y) + 1e-9);
    for (const Vec3_t& p : pts) {
      const bool onWall = std::fabs(p.x) < 1e-9 || std::fabs(p.y) < 1e-9 || std::fabs(p.x - 100) < 1e-9 ||
                          std::fabs(p.y - 100) < 1e-9;
      EXPECT_TRUE(onWall);
    }
  }
  OwnedTraceList none;
  const Vec3_t a{10, 0, 0}, b{12, 0, 0};
  EXPECT_EQ(TaWaveFrontWallLink(4, &a, &b, nullptr, &none.l), ERR_OK);
  EXPECT_EQ(none.l, nullptr);
}

TEST(WaveFrontContactsAndLinks, CircleLinkJoinsTheTwoCircles) {
  // Two fronts of radius 5 a stepover of 2 apart along +X; the link runs
  // from the end of the first return (its start contact) to the start of
  // the next front.
  const Vec3_t cp{0, 0, 0}, cn{2, 0, 0};
  const Vec3_t from{0, -5, 0}, to{2, -5, 0};
  for (int32_t flag = 0; flag < 2; ++flag) {
    SCOPED_TRACE(flag);
    OwnedTraceList out;
    ASSERT_EQ(TaWaveFrontCircleLink(flag, 2, &from, &cp, 5, &to, &cn, 5, &out.l), ERR_OK);
    // No link is an accepted answer here; the ends and points are checked only when there is one.
    if (out.l == nullptr) continue;
    const PointRun pts = WpOnlyTrace(out.l);
    EXPECT_NEAR(geo::DistXY(pts.front(), from), 0, 1e-9);
    EXPECT_NEAR(geo::DistXY(pts.back(), to), 0, 1e-9);
    // Nothing of the link leaves the two circles' hull.
    for (const Vec3_t& p : pts) {
      // A point must lie in at least one circle. The point (1, -5), halfway between the ends, is
      // about 5.1 from both centres and would fail.
      EXPECT_LE(std::min(geo::DistXY(p, cp), geo::DistXY(p, cn)), 5 + 1e-9);
    }
  }
  OwnedTraceList line;
  const Vec3_t f2{0, 5, 0}, t2{2, 5, 0};
  ASSERT_EQ(TaWaveFrontCircleLink(0, 2, &f2, &cp, 5, &t2, &cn, 5, &line.l), ERR_OK);
  if (line.l != nullptr) {
    const PointRun pts = WpOnlyTrace(line.l);
    EXPECT_NEAR(geo::DistXY(pts.front(), f2), 0, 1e-9);
    EXPECT_NEAR(geo::DistXY(pts.back(), t2), 0, 1e-9);
  }
}

// Places on a counter-clockwise circle of radius 10 (one segment of three
// arcs each a third of the circle).
TracePosition_t WpPlaceOnCircle(Trace_t* circle, double degrees) {
  const Vec3_t p{10 * std::cos(degrees * M_PI / 180), 10 * std::sin(degrees * M_PI / 180), 0};
  Vec3_t nearest{};
  double dist = 0, param = 0;
  TraceVertex_t* v0 = nullptr;
  TraceVertex_t* v1 = nullptr;
  RingNode_t* start = nullptr;
  RingNode_t* next = nullptr;
  TraceNearestPointXY(&p, circle, &nearest, &dist, &param, &v0, &v1, &start, &next);
  // The position is filled from the nearest place found, not from p, so that node, coordinates and
  // parameter agree with each other.
  return TracePosition_t{circle, start, nearest.x, nearest.y, 0, param, 0};
}

TEST(WaveFrontContactsAndLinks, TraceStretchInsideOneArcKeepsTheShortPart) {
  const Vec3_t c{0, 0, 0}, x{1, 0, 0}, n{0, 0, 1};
  Trace_t* circle = nullptr;
  ASSERT_EQ(TraceCircleCreate(&c, 10, &x, &n, &circle), ERR_OK);
  // Every case expects the middle at 50 degrees. In the last two the flag disagrees with the order
  // of the places; following it literally would go 300 degrees round, with the middle at 230.
  const struct {
    const char* name;
    int32_t forward;
    double from, to;
  } cases[] = {
      {"forward inside the first arc", 1, 20, 80},
      {"backward inside the first arc", 0, 80, 20},
      {"backward, places in trace order", 0, 20, 80},
      {"forward, places against trace order", 1, 80, 20},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    const TracePosition_t a = WpPlaceOnCircle(circle, t.from), b = WpPlaceOnCircle(circle, t.to);
    // The cases only mean something if both places share one segment; 20 and 80 degrees both lie
    // within the first 120 degree arc.
    ASSERT_EQ(a.node, b.node);
    Trace_t* stretch = nullptr;
    ASSERT_EQ(TaWaveFrontTracePiece(t.forward, circle, &a, &b, &stretch), ERR_OK);
    const PointRun pts = TracePoints(stretch);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_NEAR(geo::DistXY(pts[0], Vec3_t{a.x, a.y, 0}), 0, 1e-9);
    EXPECT_NEAR(geo::DistXY(pts[2], Vec3_t{b.x, b.y, 0}), 0, 1e-9);
    const double mid = std::atan2(pts[1].y, pts[1].x) * 180 / M_PI;
    EXPECT_NEAR(mid, 50, 1e-6);
    EXPECT_NEAR(geo::LenXY(pts[1]), 10, 1e-9);
    // Each stretch is a trace of its own and is destroyed per case, while the circle has to live
    // on because the positions point into its nodes.
    RingDestroy(&stretch);
  }
  Trace_t* stretch = nullptr;
  const TracePosition_t a = WpPlaceOnCircle(circle, 20);
  EXPECT_EQ(TaWaveFrontTracePiece(1, nullptr, &a, &a, &stretch), ERR_BAD_ARG);
  EXPECT_EQ(TaWaveFrontTracePiece(1, circle, &a, nullptr, &stretch), ERR_BAD_ARG);
  RingDestroy(&circle);
}

TEST(WaveFrontContactsAndLinks, TangentAtTheNearestPlace) {
  Trace_t* open = PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  const struct {
    Vec3_t point;
    double x, y;
  } cases[] = {
      {{-3, 0, 0}, 1, 0},  // before the start: the start tangent
      {{5, 1, 0}, 1, 0},
      {{11, 5, 0}, 0, 1},
      {{10, 0, 0}, 1, 0},  // at the corner the incoming one: the two are as long
      {{10, 12, 0}, 0, 1},  // beyond the end: the end tangent
  };
  for (const auto& t : cases) {
    Vec3_t out{};
    // The tangent has unit length although the segments are 10 long, and it belongs to the nearest
    // place: (11, 5) is judged at (10, 5) on the second segment.
    ASSERT_EQ(TaWaveFrontTangentAt(&t.point, open, &out), ERR_OK);
    EXPECT_NEAR(out.x, t.x, 1e-12);
    EXPECT_NEAR(out.y, t.y, 1e-12);
  }
  RingDestroy(&open);
}

}  // namespace

namespace {

// A gear pocket of fine teeth with a round island and a square one: links
// between points near the walls over the indexed walls equal the links the
// walk over the region's traces makes, point for point.
TEST(WaveFrontContactsAndLinks, IndexedWallLinksEqualTheWalkOverTheWalls) {
  std::mt19937 rng(130122);
  const int shapes = testsupport::JudgeCases(8, 3);
  for (int shape = 0; shape < shapes; ++shape) {
    TraceNestNode_t* top = nullptr;
    ASSERT_EQ(TracePocketingNodeCreate(pocketshapes::Gear(0, 0, 46, 50, 60 + 40 * shape), &top), ERR_OK);
    TraceNestNode_t* round = nullptr;
    ASSERT_EQ(TracePocketingNodeCreate(pocketshapes::ClockwiseCircle(15, 0, 8), &round), ERR_OK);
    BsListAppendTyped(round, &top->children);
    TraceNestNode_t* square = nullptr;
    ASSERT_EQ(TracePocketingNodeCreate(pocketshapes::ClockwiseSquare(-25, -5, -15, 5), &square), ERR_OK);
    BsListAppendTyped(square, &top->children);
    TaWaveFrontWalls_t* walls = nullptr;
    ASSERT_EQ(TaWaveFrontWallsFromNest(top, &walls), ERR_OK);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    // Both steps stay within 3, so the points are at most about 4.24 apart, inside the reach of 5
    // that a stepover of 2 gives.
    std::uniform_real_distribution<double> step(-3, 3);
    // One centre and radius for each wall: 48 runs midway through the gear's teeth, 8 is the round
    // island itself, and 5 touches the square island at the middle of its sides. The loop takes
    // them in turn, 20 pairs each.
    const Vec3_t centres[3] = {{0, 0, 0}, {15, 0, 0}, {-20, 0, 0}};
    const double radii[3] = {48, 8, 5};
    int links = 0;
    for (int i = 0; i < 60; ++i) {
      const int which = i % 3;
      const double a = angle(rng);
      const double dx = step(rng);
      const double dy = step(rng);
      const Vec3_t from{centres[which].x + radii[which] * std::cos(a), centres[which].y + radii[which] * std::sin(a),
                        0};
      const Vec3_t to{from.x + dx, from.y + dy, 0};
      OwnedTraceList walked, indexed;
      ASSERT_EQ(TaWaveFrontWallLink(2, &from, &to, top, &walked.l), ERR_OK);
      ASSERT_EQ(TaWaveFrontWallLinkIndexed(2, &from, &to, walls, &indexed.l), ERR_OK);
      // Both ways must agree on whether there is a link at all before the points can be compared.
      ASSERT_EQ(walked.l == nullptr, indexed.l == nullptr) << "shape " << shape << " pair " << i;
      if (walked.l == nullptr) continue;
      ++links;
      // The tolerance of 0.0 asks for identical points, as with the side contacts.
      ExpectPoints(TracePoints(indexed.l->trace), TracePoints(walked.l->trace), 0.0);
    }
    // Most pairs lie on one wall within reach: the links are compared.
    EXPECT_GT(links, 30);
    // The index is freed before the nest it was built from.
    TaWaveFrontWallsFree(&walls);
    TraceNestFreeAll(&top);
  }
}

}  // namespace
