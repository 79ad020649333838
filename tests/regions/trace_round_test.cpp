// Corner rounding: fillets at the corners of one trace and at the joint of
// two traces, pass rounding over a region's pass groups, and smoothing by
// offsets.
#include "regions/TRACERound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/progressMonitor.h"
#include "buffers/LevelRecord.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The angle limits are in radians. This lower limit is pi / 180, and corners whose legs fold back
// on each other more tightly than that stay sharp.
constexpr double kOneDegree = 0.017453292519943295;
constexpr double kTol = 0.01;

// Owns one trace for the length of a test. An ASSERT that returns early still runs the destructor,
// and copying is deleted because two owners would destroy the same ring twice.
struct OwnedTrace {
  Trace_t* t = nullptr;
  explicit OwnedTrace(Trace_t* trace) : t(trace) {}
  OwnedTrace(const OwnedTrace&) = delete;
  OwnedTrace& operator=(const OwnedTrace&) = delete;
  ~OwnedTrace() { RingDestroy(&t); }
};

// Measures in XY and ignores z, which fits fillets since they are made in a horizontal plane.
double Dist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The circle's centre through three points in XY.
Vec3_t Circumcentre(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  // d is four times the signed area of the triangle, so it is zero for collinear points and the
  // division below needs three points that really turn. The caller passes the two ends and the
  // middle of an arc.
  const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
  return Vec3_t{(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
                (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d, 0};
}

// Distance from p to the segment a..b in XY.
double SegDist(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  // t is the foot of the perpendicular as a fraction of the segment. A zero-length segment takes t
  // = 0, which gives the distance to a instead of a division by zero.
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  // Clamping makes a foot beyond either end count as that end, so the distance is to the segment
  // and not to its carrying line.
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

TEST(TraceRoundCorners, SquareCornersGetUnitFilletsFirstVertexStaysSharp) {
  OwnedTrace sq(SquareTrace(0, 0, 10, 10));
  const double minR = 2 * kTol;
  ASSERT_EQ(TraceRoundCorners(kTol, 1.0, &minR, kOneDegree, kPi, sq.t), ERR_OK);
  // The fillet at (10, 0) has its centre at (9, 1), and its arc point lies halfway round at 45
  // degrees: (9 + 0.7071, 1 - 0.7071) = (9.7071, 0.2929).
  const double h = std::sqrt(0.5);
  // Each of the three inner corners turns one vertex into three (tangent point, arc point, tangent
  // point), so 5 vertices become 5 + 3 * 2 = 11. The first vertex and its closing copy stay at (0,
  // 0).
  ExpectPoints(TracePoints(sq.t), {{0, 0, 0},
                                   {9, 0, 0},
                                   {9 + h, 1 - h, 0},
                                   {10, 1, 0},
                                   {10, 9, 0},
                                   {9 + h, 9 + h, 0},
                                   {9, 10, 0},
                                   {1, 10, 0},
                                   {1 - h, 9 + h, 0},
                                   {0, 9, 0},
                                   {0, 0, 0}});
  // The arc flag sits on the middle vertex of each fillet, at positions 2, 5 and 8. The tangent
  // points on both sides of it stay plain.
  EXPECT_EQ(TraceVertexFlagRun(sq.t),
            (std::vector<int32_t>{0, 0, TRACE_VF_ARC, 0, 0, TRACE_VF_ARC, 0, 0, TRACE_VF_ARC, 0, 0}));
}

TEST(TraceRoundCorners, ClockwiseSquareRoundsToTheInside) {
  // The turn is to the right here, so the centre has to fall on the other side of the legs. At (0,
  // 10) with radius 2 it is (2, 8), and the arc point is (2 - 1.414, 8 + 1.414) = (0.586, 9.414).
  OwnedTrace sq(PolylineTrace({{0, 0, 2}, {0, 10, 2}, {10, 10, 2}, {10, 0, 2}, {0, 0, 2}}));
  ASSERT_EQ(TraceRoundCorners(kTol, 2.0, nullptr, kOneDegree, kPi, sq.t), ERR_OK);
  const PointRun p = TracePoints(sq.t);
  ASSERT_EQ(p.size(), 11u);
  const double h = 2 * std::sqrt(0.5);
  EXPECT_NEAR(p[1].y, 8, 1e-12);
  EXPECT_NEAR(p[2].x, 2 - h, 1e-12);
  EXPECT_NEAR(p[2].y, 8 + h, 1e-12);
  EXPECT_NEAR(p[3].x, 2, 1e-12);
  // The fillet vertices are new, so this checks that they take over the height of the legs.
  for (const Vec3_t& v : p) EXPECT_EQ(v.z, 2);
}

TEST(TraceRoundCorners, ShortLegReducesTheFilletToTouchItsEnd) {
  OwnedTrace t(PolylineTrace({{-0.6, 0, 0}, {0, 0, 0}, {0, 5, 0}}));
  const double minR = 0.02;
  // At a right angle the tangent length equals the radius, so a leg of 0.6 cuts the radius from 1
  // to 0.6. The first tangent point then falls on the start vertex, which is kept, and the same
  // point appears twice in the result.
  ASSERT_EQ(TraceRoundCorners(kTol, 1.0, &minR, kOneDegree, kPi, t.t), ERR_OK);
  const double h = 0.6 * std::sqrt(0.5);
  ExpectPoints(TracePoints(t.t), {{-0.6, 0, 0}, {-0.6, 0, 0}, {-0.6 + h, 0.6 - h, 0}, {0, 0.6, 0}, {0, 5, 0}});
  // The second leg the short one: the fillet touches its far end.
  OwnedTrace u(PolylineTrace({{-5, 0, 0}, {0, 0, 0}, {0, 0.6, 0}}));
  ASSERT_EQ(TraceRoundCorners(kTol, 1.0, &minR, kOneDegree, kPi, u.t), ERR_OK);
  ExpectPoints(TracePoints(u.t), {{-5, 0, 0}, {-0.6, 0, 0}, {-0.6 + h, 0.6 - h, 0}, {0, 0.6, 0}, {0, 0.6, 0}});
}

TEST(TraceRoundCorners, ReducedRadiusAtMostTheMinimumLeavesTheCorner) {
  OwnedTrace t(PolylineTrace({{-0.6, 0, 0}, {0, 0, 0}, {0, 5, 0}}));
  // The reduced radius is again 0.6, equal to the minimum. A fillet needs a radius above the
  // minimum, so the three vertices stay as they are.
  const double minR = 0.6;
  ASSERT_EQ(TraceRoundCorners(kTol, 1.0, &minR, kOneDegree, kPi, t.t), ERR_OK);
  EXPECT_EQ(RingCount(t.t), 3);
}

TEST(TraceRoundCorners, WithoutMinimumRadiusTheFullRadiusIsKept) {
  OwnedTrace t(PolylineTrace({{-0.6, 0, 0}, {0, 0, 0}, {0, 5, 0}}));
  // The null minimum switches the reduction off. The tangent point lands at x = -1, beyond the
  // start of the leg at -0.6, so the path runs back over itself there.
  ASSERT_EQ(TraceRoundCorners(kTol, 1.0, nullptr, kOneDegree, kPi, t.t), ERR_OK);
  const PointRun p = TracePoints(t.t);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_NEAR(p[1].x, -1, 1e-12);
  EXPECT_NEAR(p[3].y, 1, 1e-12);
}

// One outline that has to come out of the rounding with the same vertices it went in with. The
// angles are the allowed range of the angle between the two legs, where a straight run counts as
// pi.
struct SharpCase {
  const char* name;
  PointRun points;
  int arcIndex;  // vertex carrying TRACE_VF_ARC, -1 none
  double minAngle, maxAngle;
};

TEST(TraceRoundCorners, CornersThatStaySharp) {
  // Half a degree. In the first case the second leg returns almost along the first at about this
  // angle, which is below the lower limit of one degree.
  const double r = kOneDegree * 0.5;
  // Two cases by their numbers: the legs through (5, 0) to (10, 1) enclose about 168.7 degrees,
  // above the limit of 90. With (10, 0.02) the path turns by 0.004, so a unit fillet would be
  // about 0.004 wide, far below 3 * 0.01.
  const std::vector<SharpCase> cases = {
      {"reversal under one degree", {{0, 0, 0}, {5, 0, 0}, {0, 5 * std::sin(r), 0}}, -1, kOneDegree, kPi},
      {"corner touching an arc point", {{0, 0, 0}, {5, 0, 0}, {6, 1, 0}, {5, 2, 0}}, 2, kOneDegree, kPi},
      {"corner at an arc's end", {{3, -1, 0}, {4, 0, 0}, {3, 1, 0}, {3, 5, 0}}, 1, kOneDegree, kPi},
      {"straight on", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, -1, kOneDegree, kPi},
      {"angle above the range", {{0, 0, 0}, {5, 0, 0}, {10, 1, 0}}, -1, kOneDegree, kPi / 2},
      {"legs not horizontal", {{0, 0, 0}, {5, 0, 0}, {5, 5, 1}}, -1, kOneDegree, kPi},
      {"fillet narrower than three tolerances", {{0, 0, 0}, {5, 0, 0}, {10, 0.02, 0}}, -1, kOneDegree, kPi},
      {"two vertices", {{0, 0, 0}, {5, 0, 0}}, -1, kOneDegree, kPi},
  };
  for (const SharpCase& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedTrace t(PolylineTrace(c.points));
    // The arc flag is set after building, as the point list carries positions alone. Rounding has
    // to leave both the arc point and the corners next to it, or the arc would lose its shape.
    if (c.arcIndex >= 0) TraceNodeVertex(RingNodeAt(t.t, c.arcIndex))->flags = TRACE_VF_ARC;
    // Without a minimum radius no corner can stay sharp because its radius was reduced, so each
    // case tests the reason in its name.
    ASSERT_EQ(TraceRoundCorners(kTol, 1.0, nullptr, c.minAngle, c.maxAngle, t.t), ERR_OK);
    ExpectPoints(TracePoints(t.t), c.points);
  }
}

TEST(TraceRoundCorners, RepeatedVerticesAreSkippedAndReplaced) {
  // Measured between neighbouring copies the legs would have no length. The legs have to be taken
  // from the nearest differing vertices, and all three copies give way to one fillet: 5 - 3 + 3 =
  // 5 vertices.
  OwnedTrace t(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  ASSERT_EQ(TraceRoundCorners(kTol, 1.0, nullptr, kOneDegree, kPi, t.t), ERR_OK);
  const PointRun p = TracePoints(t.t);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_NEAR(p[1].x, 9, 1e-12);
  EXPECT_NEAR(p[3].y, 1, 1e-12);
}

TEST(TraceRoundCorners, BadNumbersAreRefusedAndLeaveTheTrace) {
  // NaN fails every ordered comparison, so a plain test for radius <= 0 would let it through.
  // Infinity passes such a test too, hence both are listed.
  for (double radius : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)}) {
    OwnedTrace sq(SquareTrace(0, 0, 10, 10));
    EXPECT_EQ(TraceRoundCorners(kTol, radius, nullptr, kOneDegree, kPi, sq.t), ERR_BAD_ARG) << radius;
    EXPECT_EQ(RingCount(sq.t), 5);
  }
  EXPECT_EQ(TraceRoundCorners(kTol, 1.0, nullptr, kOneDegree, kPi, nullptr), ERR_OK);
  // A huge radius reduces to the legs and stays finite.
  OwnedTrace sq(SquareTrace(0, 0, 10, 10));
  // The minimum has to be given here, because without one the radius of 1e300 would be kept
  // instead of reduced to the legs.
  const double minR = 0.02;
  ASSERT_EQ(TraceRoundCorners(kTol, 1e300, &minR, kOneDegree, kPi, sq.t), ERR_OK);
  for (const Vec3_t& v : TracePoints(sq.t)) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

// Gear-like outlines with fine teeth: every fillet made lies in one corner of
// the input (T1 on the incoming leg, T2 on the outgoing one), its arc point
// on the circle through T1 and T2 tangent to both legs, its radius at most
// the requested one, and every input vertex not replaced survives.
TEST(TraceRoundCorners, FilletsOfGearOutlinesAreTangentToTheirLegs) {
  // The fixed seed repeats the same outlines on each run. The standard fixes the engine's numbers
  // but not the distribution's, so another standard library may yield other outlines.
  std::mt19937 rng(68);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 40; ++round) {
    const int teeth = 8 + static_cast<int>(unit(rng) * 60);
    const double rOut = 20, depth = 0.3 + unit(rng) * 3;
    PointRun pts;
    for (int i = 0; i < teeth; ++i) {
      for (int k = 0; k < 4; ++k) {
        // The four points of a tooth are a quarter pitch apart and shifted by at most 0.05 of a
        // pitch, so the angles keep rising and the outline does not cross itself.
        const double a = 2 * kPi * (i + k * 0.25 + 0.05 * unit(rng)) / teeth;
        const double rr = (k == 1 || k == 2) ? rOut : rOut - depth;
        pts.push_back({rr * std::cos(a), rr * std::sin(a), 0});
      }
    }
    // Repeating the first point closes the outline. That vertex is not rounded, which the checks
    // on the front and back below rely on.
    pts.push_back(pts.front());
    const double radius = 0.05 + unit(rng) * 2;
    const double minR = 2 * kTol;
    OwnedTrace t(PolylineTrace(pts));
    ASSERT_EQ(TraceRoundCorners(kTol, radius, &minR, kOneDegree, kPi, t.t), ERR_OK);
    const PointRun out = TracePoints(t.t);
    const std::vector<int32_t> flags = TraceVertexFlagRun(t.t);
    ASSERT_EQ(out.front().x, pts.front().x);
    ASSERT_EQ(out.back().x, pts.back().x);
    int fillets = 0;
    // The first and last vertices are left out, so i - 1 and i + 1 exist for every arc point
    // examined.
    for (size_t i = 1; i + 1 < out.size(); ++i) {
      if ((flags[i] & TRACE_VF_ARC) == 0) {
        // Plain vertices: an input vertex or a tangent point on an input segment.
        double best = 1e300;
        for (size_t j = 0; j + 1 < pts.size(); ++j) best = std::fmin(best, SegDist(out[i], pts[j], pts[j + 1]));
        EXPECT_LT(best, 1e-9) << "round " << round << " vertex " << i;
        continue;
      }
      ++fillets;
      const Vec3_t& t1 = out[i - 1];
      const Vec3_t& m = out[i];
      const Vec3_t& t2 = out[i + 1];
      // Relies on the vertex order tangent point, arc point, tangent point. The centre is worked
      // out from the result alone and not from the requested radius.
      const Vec3_t c = Circumcentre(t1, m, t2);
      const double g = Dist(c, t1);
      EXPECT_LE(g, radius + 1e-9);
      // Fillets narrower than three tolerances are not made, so the chord of each one made is at
      // least 0.03.
      EXPECT_GE(Dist(t1, t2), 3 * kTol - 1e-12);
      bool found = false;
      // Searches for the input corner b whose incoming leg holds the first tangent point and whose
      // outgoing leg holds the second. The search goes on if tangency fails, since a point near a
      // shared vertex can fit more than one corner.
      for (size_t j = 1; j + 1 < pts.size() && !found; ++j) {
        const Vec3_t &a = pts[j - 1], &b = pts[j], &d = pts[j + 1];
        if (SegDist(t1, a, b) > 1e-9 || SegDist(t2, b, d) > 1e-9) continue;
        // Tangent: the centre lies at g from both legs' carrying lines.
        const double l1 = Dist(a, b), l2 = Dist(b, d);
        // The cross product divided by the leg's length is the distance from the centre to the
        // leg's line. The limit of 1e-7 is looser than the 1e-9 for positions because a short arc
        // gives a less exact centre.
        const double d1 = std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / l1;
        const double d2 = std::fabs((d.x - b.x) * (c.y - b.y) - (d.y - b.y) * (c.x - b.x)) / l2;
        found = std::fabs(d1 - g) < 1e-7 && std::fabs(d2 - g) < 1e-7;
      }
      EXPECT_TRUE(found) << "round " << round << " fillet at " << i;
    }
    // Without this an outline left wholly unrounded would pass, as the checks on arc points would
    // not run.
    EXPECT_GT(fillets, 0) << "round " << round;
  }
}

TEST(TraceRoundJoint, FilletBetweenTwoOpenTraces) {
  OwnedTrace a(PolylineTrace({{0, 0, 1}, {10, 0, 1}}));
  OwnedTrace b(PolylineTrace({{10, 0, 1}, {10, 10, 1}}));
  // The fillet goes into the first trace: its end is replaced by (9, 0), the arc point and (10,
  // 1). The second trace gets no extra vertices; its start moves to (10, 1), so the two still
  // meet.
  ASSERT_EQ(TraceRoundJoint(1.0, nullptr, kOneDegree, kPi, a.t, b.t), ERR_OK);
  const double h = std::sqrt(0.5);
  ExpectPoints(TracePoints(a.t), {{0, 0, 1}, {9, 0, 1}, {9 + h, 1 - h, 1}, {10, 1, 1}});
  EXPECT_EQ(TraceVertexFlagRun(a.t), (std::vector<int32_t>{0, 0, TRACE_VF_ARC, 0}));
  ExpectPoints(TracePoints(b.t), {{10, 1, 1}, {10, 10, 1}});
}

TEST(TraceRoundJoint, TracesThatDoNotMeetOrAreClosedStay) {
  OwnedTrace a(PolylineTrace({{0, 0, 0}, {10, 0, 0}}));
  OwnedTrace b(PolylineTrace({{10, 0.5, 0}, {10, 10, 0}}));
  ASSERT_EQ(TraceRoundJoint(1.0, nullptr, kOneDegree, kPi, a.t, b.t), ERR_OK);
  EXPECT_EQ(RingCount(a.t), 2);
  EXPECT_EQ(RingCount(b.t), 2);
  // The square starts where the first trace ends, so the positions do meet. It is left alone
  // because it is closed and has no free end to join.
  OwnedTrace sq(SquareTrace(10, 0, 20, 10));
  ASSERT_EQ(TraceRoundJoint(1.0, nullptr, kOneDegree, kPi, a.t, sq.t), ERR_OK);
  EXPECT_EQ(RingCount(a.t), 2);
  EXPECT_EQ(RingCount(sq.t), 5);
  // A reduced radius not above the minimum leaves the joint.
  OwnedTrace c(PolylineTrace({{10, 0, 0}, {10, 0.5, 0}}));
  // The leg of 0.5 reduces the radius to 0.5, which equals the minimum and so is not enough.
  const double minR = 0.5;
  ASSERT_EQ(TraceRoundJoint(1.0, &minR, kOneDegree, kPi, a.t, c.t), ERR_OK);
  EXPECT_EQ(RingCount(a.t), 2);
}

TEST(TraceRoundCornersList, JointsIncludeTheLastWithTheFirst) {
  OwnedTraceList l;
  AppendPolyline({{0, 0, 0}, {10, 0, 0}}, &l.l);
  AppendPolyline({{10, 0, 0}, {10, 10, 0}}, &l.l);
  AppendPolyline({{10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, &l.l);
  ASSERT_EQ(TraceRoundCornersList(1, kTol, 1.0, nullptr, kOneDegree, kPi, l.l), ERR_OK);
  const std::vector<PointRun> p = ListPoints(l.l);
  ASSERT_EQ(p.size(), 3u);
  // Four corners rounded: two joints, the corner inside the third trace and
  // the joint of the third with the first.
  EXPECT_NEAR(p[0].front().x, 1, 1e-12);
  // The first trace is shortened at both ends but gains vertices just at its far end: (1, 0), (9,
  // 0), arc point, (10, 1). The third has its own corner plus the joint back to the first: 3 + 2 +
  // 2 = 7.
  EXPECT_EQ(p[0].size(), 4u);
  EXPECT_EQ(p[1].size(), 4u);
  EXPECT_EQ(p[2].size(), 7u);
  EXPECT_NEAR(p[2].back().x, 1, 1e-12);
  EXPECT_NEAR(p[2].back().y, 0, 1e-12);
  OwnedTraceList single;
  AppendPolyline({{0, 0, 0}, {10, 0, 0}}, &single.l);
  EXPECT_EQ(TraceRoundCornersList(1, kTol, 1.0, nullptr, kOneDegree, kPi, single.l), ERR_OK);
  EXPECT_EQ(TraceRoundCornersList(1, kTol, 1.0, nullptr, kOneDegree, kPi, nullptr), ERR_OK);
}

// Asks for cancellation at every poll, so a pass over the groups ends as early as the code checks.
struct Cancel : CProgressMonitor {
  int IsCancelled() override { return 1; }
};

TEST(TraceRoundWithinPasses, OnlyCuttingPassesAreRounded) {
  OwnedTraceList boundary;
  AppendPolyline({{-1, -1, 0}, {20, -1, 0}, {20, 20, 0}, {-1, 20, 0}, {-1, -1, 0}}, &boundary.l);
  TraceNestNode_t* region = nullptr;
  ASSERT_EQ(TraceNestFromList(boundary.l, &region), ERR_OK);
  TraceListNode_t* passes = nullptr;
  AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, &passes);
  AppendPolyline({{10, 10, 0}, {11, 10, 0}, {11, 11, 0}}, &passes);
  AppendPolyline({{11, 11, 0}, {15, 11, 0}, {15, 15, 0}}, &passes);
  passes->segmentCode = PATH_SEG_CUT;
  TraceListNext(passes)->segmentCode = PATH_SEG_TRANSITION;
  TraceListNext(TraceListNext(passes))->segmentCode = PATH_SEG_CUT;
  auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  ASSERT_NE(group, nullptr);
  // The lists are circular, so a single group has to point to itself in both directions. A null
  // link would break a walk that ends on coming back to the start.
  group->next = group->prev = group;
  group->traces = passes;
  region->traceLists = group;
  const TraceRoundParams params{1, 1.0, 2 * kTol, kOneDegree, kPi};
  ASSERT_EQ(TraceRoundWithinPasses(nullptr, kTol, &params, region), ERR_OK);
  const std::vector<PointRun> p = ListPoints(region->traceLists->traces);
  ASSERT_EQ(p.size(), 3u);
  // A cutting pass gains two vertices for its one corner and the transition keeps its three. The
  // counts also show that the joints between passes stay sharp, although the path turns at (10,
  // 10).
  EXPECT_EQ(p[0].size(), 5u);
  EXPECT_EQ(p[1].size(), 3u);
  EXPECT_EQ(p[2].size(), 5u);
  // Disabled parameters do nothing; a cancelling monitor stops after a group.
  const TraceRoundParams off{0, 1.0, 2 * kTol, kOneDegree, kPi};
  EXPECT_EQ(TraceRoundWithinPasses(nullptr, kTol, &off, region), ERR_OK);
  Cancel cancel;
  EXPECT_EQ(TraceRoundWithinPassesList(&cancel, kTol, &params, region), ERR_CANCELLED);
  // The group hangs on the region, so it has to be released while the region still exists.
  TraceListListFree(&region->traceLists);
  TraceNestFree(&region);
}

TEST(TraceSmoothByOffsets, SquareKeepsItsBoxAndLosesAtMostTheCornerArea) {
  OwnedTraceList l;
  l.l = nullptr;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &l.l), ERR_OK);
  ASSERT_EQ(TraceSmoothByOffsets(kTol, 1.0, l.l), ERR_OK);
  ASSERT_NE(l.l->trace, nullptr);
  double area = 0;
  ASSERT_EQ(TraceArea(l.l->trace, &area), ERR_OK);
  // The sign of the area depends on the direction of the trace, which this test leaves open.
  area = std::fabs(area);
  EXPECT_LE(area, 100 + 1e-6);
  // Four corners rounded with radius 1 lose 4 * (1 - pi / 4) = 0.858 in all. The tolerance term
  // allows another 0.4, so the limit is about 98.74.
  EXPECT_GE(area, 100 - (4 - kPi) - 4 * kTol * 10);
  for (const Vec3_t& v : TracePoints(l.l->trace)) {
    EXPECT_GE(v.x, -kTol);
    EXPECT_LE(v.x, 10 + kTol);
    EXPECT_GE(v.y, -kTol);
    EXPECT_LE(v.y, 10 + kTol);
  }
  EXPECT_EQ(TraceSmoothByOffsets(kTol, 1.0, nullptr), ERR_OK);
}

}  // namespace
