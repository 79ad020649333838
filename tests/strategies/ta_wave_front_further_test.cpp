// The further wave-front operations: the link from one clearance circle to
// the next against an independent tangent construction on generated
// circles, pieces of a circle outside a square against the analytic arcs,
// and the small queries (circle inside circle, clearance against a
// brute-force distance, length to a place, traces kept by crossing or
// dropped near a polyline), with their bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/tracegraph.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The cosine of the angle between the XY directions of a and b.
double CosXY(const Vec3_t& a, const Vec3_t& b) {
  return (a.x * b.x + a.y * b.y) / (std::hypot(a.x, a.y) * std::hypot(b.x, b.y));
}

Vec3_t SubXY(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, 0.0}; }

// The same traces, vertex for vertex.
bool SameRuns(const std::vector<PointRun>& a, const std::vector<PointRun>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t k = 0; k < a[i].size(); ++k)
      if (a[i][k].x != b[i][k].x || a[i][k].y != b[i][k].y || a[i][k].z != b[i][k].z) return false;
  }
  return true;
}

// ---- Circle to circle -------------------------------------------------------------

struct CircleLink {
  ErrorKind rc = ERR_OK;
  std::vector<PointRun> traces;
};

CircleLink Link(int32_t flag, double s, const Vec3_t& d, const Vec3_t& cp, double rp, int32_t crossedBefore,
                const Vec3_t& cn, double rn, int32_t crossesNext = 0) {
  CircleLink out;
  OwnedTraceList list;
  out.rc = TaWaveFrontCircleToCircle(flag, s, &d, &cp, rp, crossedBefore, &cn, rn, crossesNext, &list.l);
  if (list.l != nullptr) out.traces = ListPoints(list.l);
  return out;
}

// Generated circles apart (the next one crossing nothing, one radius
// holding the other never): the link runs from the previous front's end
// along its circle to a line that touches both circles, square to both
// radii; the second trace is the whole next circle from there.
TEST(TaWaveFrontCircleToCircle, TangentOfBothCirclesOnGeneratedCircles) {
  std::mt19937 gen(183);
  std::uniform_real_distribution<double> coord(-50.0, 50.0), radius(0.5, 12.0), turn(0.0, 2 * M_PI);
  int made = 0;
  for (int i = 0; i < 400; ++i) {
    const Vec3_t cp{coord(gen), coord(gen), 0.0}, cn{coord(gen), coord(gen), 0.0};
    const double rp = radius(gen), rn = i % 4 == 0 ? rp : radius(gen);
    const double between = DistXY(cp, cn);
    if (std::fabs(rp - rn) >= between - 1e-3) continue;
    const double a = turn(gen);
    const Vec3_t d{cp.x + rp * std::cos(a), cp.y + rp * std::sin(a), 0.0};
    const int32_t flag = i % 2;
    SCOPED_TRACE(i);
    const CircleLink l = Link(flag, 1.0, d, cp, rp, 0, cn, rn);
    ASSERT_EQ(l.rc, ERR_OK);
    ASSERT_EQ(l.traces.size(), 2u);
    const PointRun& link = l.traces[0];
    ASSERT_GE(link.size(), 2u);
    EXPECT_LT(DistXY(link.front(), d), 1e-9);
    const Vec3_t t1 = link[link.size() - 2], t2 = link.back();
    // Independent of the construction: the tangent points lie on their
    // circles, and the line is square to both radii.
    EXPECT_NEAR(DistXY(t1, cp), rp, 1e-9);
    EXPECT_NEAR(DistXY(t2, cn), rn, 1e-9);
    const Vec3_t line = SubXY(t2, t1);
    EXPECT_NEAR(CosXY(line, SubXY(t1, cp)), 0.0, 1e-9);
    EXPECT_NEAR(CosXY(line, SubXY(t2, cn)), 0.0, 1e-9);
    // Both points on one side of the centre line: an outer tangent, on the
    // right of Cp -> Cn for flag 0, the left for flag 1.
    const Vec3_t u = SubXY(cn, cp);
    const double sideOf1 = u.x * (t1.y - cp.y) - u.y * (t1.x - cp.x);
    const double sideOf2 = u.x * (t2.y - cp.y) - u.y * (t2.x - cp.x);
    EXPECT_EQ(sideOf1 < 0, flag == 0);
    EXPECT_EQ(sideOf2 < 0, flag == 0);
    // The next circle, whole, from the tangent point.
    const PointRun& circle = l.traces[1];
    ASSERT_GE(circle.size(), 3u);
    EXPECT_LT(DistXY(circle.front(), t2), 1e-9);
    EXPECT_LT(DistXY(circle.back(), t2), 1e-9);
    for (const Vec3_t& p : circle) EXPECT_NEAR(DistXY(p, cn), rn, 1e-9);
    ++made;
  }
  EXPECT_GT(made, 200);
}

TEST(TaWaveFrontCircleToCircle, EqualRadiiRunParallelToTheCentres) {
  const CircleLink l = Link(0, 1.0, {0, 5, 0}, {0, 0, 0}, 5.0, 0, {20, 0, 0}, 5.0);
  ASSERT_EQ(l.rc, ERR_OK);
  ASSERT_EQ(l.traces.size(), 2u);
  // From (0, 5) counter-clockwise round to (0, -5), then along y = -5.
  const PointRun& link = l.traces[0];
  EXPECT_NEAR(link[link.size() - 2].x, 0.0, 1e-12);
  EXPECT_NEAR(link[link.size() - 2].y, -5.0, 1e-12);
  EXPECT_NEAR(link.back().x, 20.0, 1e-12);
  EXPECT_NEAR(link.back().y, -5.0, 1e-12);
  ASSERT_EQ(link.size(), 4u);  // the arc (start, arc point, end) and the line
  EXPECT_LT(link[1].x, 0.0);   // through the far side of the circle
}

// After a front that crossed its predecessor: a corner of radius r from
// the front's end towards its centre, then a line square to the way to the
// next centre, onto the next circle.
TEST(TaWaveFrontCircleToCircle, AfterACrossingFrontACornerAndALineOntoTheNextCircle) {
  for (const double rp : {8.0, 1.5}) {
    SCOPED_TRACE(rp);
    const double s = 1.0, r = rp < 2 * s ? rp / 2 : s;
    const Vec3_t d{0, rp, 0}, cp{0, 0, 0}, cn{30, 0, 0};
    const CircleLink l = Link(0, s, d, cp, rp, 2, cn, 4.0);
    ASSERT_EQ(l.rc, ERR_OK);
    ASSERT_EQ(l.traces.size(), 2u);
    const PointRun& link = l.traces[0];
    ASSERT_EQ(link.size(), 4u);
    const Vec3_t k{0, rp - r, 0};
    EXPECT_NEAR(DistXY(link[1], k), r, 1e-9);
    EXPECT_NEAR(DistXY(link[2], k), r, 1e-9);
    EXPECT_NEAR(DistXY(link[3], cn), 4.0, 1e-9);
    // The corner ends, and the line meets the next circle, square to the
    // way from the corner to the next centre, on the side away from the
    // advance.
    EXPECT_NEAR(CosXY(SubXY(link[2], k), SubXY(cn, k)), 0.0, 1e-9);
    EXPECT_NEAR(CosXY(SubXY(link[3], cn), SubXY(cn, k)), 0.0, 1e-9);
    EXPECT_LE(CosXY(SubXY(link[3], cn), SubXY(cn, cp)), 1e-9);
  }
}

TEST(TaWaveFrontCircleToCircle, NothingOrARefusalWithoutAFiniteLink) {
  const Vec3_t o{0, 0, 0}, far{20, 0, 0}, d{0, 5, 0};
  EXPECT_TRUE(Link(0, 1.0, d, o, 5.0, 0, far, 5.0, 2).traces.empty()) << "the next circle crosses";
  struct Row {
    const char* what;
    Vec3_t d, cp, cn;
    double s, rp, rn;
  };
  for (const Row& r : std::vector<Row>{{"NaN end", {kNan, 0, 0}, o, far, 1, 5, 5},
                                       {"NaN centre", d, o, {kNan, 1, 0}, 1, 5, 5},
                                       {"zero radius", d, o, far, 1, 5, 0},
                                       {"zero previous radius", d, o, far, 1, 0, 5},
                                       {"zero stepover", d, o, far, 0, 5, 5},
                                       {"coincident circles", d, o, o, 1, 5, 5},
                                       {"one circle holds the other", d, o, {2, 0, 0}, 1, 9, 3}}) {
    SCOPED_TRACE(r.what);
    // A circle holding the other has no shared tangent; the road after a
    // crossing front needs none.
    const bool tangentOnly = std::string(r.what) == "one circle holds the other";
    for (int32_t crossed : {0, 1}) {
      if (crossed == 1 && tangentOnly) continue;
      const CircleLink l = Link(0, r.s, r.d, r.cp, r.rp, crossed, r.cn, r.rn);
      EXPECT_EQ(l.rc, ERR_BAD_ARG) << crossed;
      EXPECT_TRUE(l.traces.empty());
    }
  }
}

// The plain link of two crossing circles: from the previous front's end D
// to the next front's start E; where it turns a corner at D the corner is
// a quarter of a circle of radius r about D + r unit(Cp - D), r the stepover
// or half the smaller radius when twice the stepover exceeds it.
TEST(TaWaveFrontCircleLinkPlain, CornerRadiusByTheSmallerCircle) {
  struct Row {
    double s, rp, rn, r;
  };
  for (const Row& row : std::vector<Row>{{1.0, 5.0, 6.0, 1.0}, {1.0, 1.5, 3.0, 0.75}, {2.0, 6.0, 3.0, 1.5}}) {
    SCOPED_TRACE(row.rp);
    const Vec3_t cp{0, 0, 0}, cn{row.rp / 2, 0, 0};
    const double a = 100.0 * M_PI / 180.0;
    const Vec3_t d{cp.x + row.rp * std::cos(a), cp.y + row.rp * std::sin(a), 0};
    const Vec3_t e{cn.x + row.rn * std::cos(-a), cn.y + row.rn * std::sin(-a), 0};
    OwnedTraceList plain;
    ASSERT_EQ(TaWaveFrontCircleLinkPlain(0, row.s, &d, &cp, row.rp, &e, &cn, row.rn, &plain.l), ERR_OK);
    ASSERT_NE(plain.l, nullptr);
    const PointRun link = ListPoints(plain.l)[0];
    EXPECT_LT(DistXY(link.front(), d), 1e-9);
    EXPECT_LT(DistXY(link.back(), e), 1e-9);
    if (link.size() >= 4) {
      const double l = DistXY(cp, d);
      const Vec3_t p1{d.x + row.r * (cp.x - d.x) / l, d.y + row.r * (cp.y - d.y) / l, 0};
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(DistXY(link[i], p1), row.r, 1e-9) << i;
    }
    // Both circles crossed their predecessors: the choice is the plain
    // link; otherwise the road from circle to circle.
    OwnedTraceList chosen, toCircle, direct;
    ASSERT_EQ(TaWaveFrontCircleLinkChoose(0, row.s, &d, &cp, row.rp, 2, &e, &cn, row.rn, 2, &chosen.l), ERR_OK);
    EXPECT_TRUE(SameRuns(ListPoints(chosen.l), ListPoints(plain.l)));
    const Vec3_t far{cp.x + 3 * row.rp + 3 * row.rn, 0, 0};
    ASSERT_EQ(TaWaveFrontCircleLinkChoose(0, row.s, &d, &cp, row.rp, 0, &e, &far, row.rn, 0, &toCircle.l), ERR_OK);
    ASSERT_EQ(TaWaveFrontCircleToCircle(0, row.s, &d, &cp, row.rp, 0, &far, row.rn, 0, &direct.l), ERR_OK);
    EXPECT_FALSE(ListPoints(direct.l).empty());
    EXPECT_TRUE(SameRuns(ListPoints(toCircle.l), ListPoints(direct.l)));
  }
  const Vec3_t o{0, 0, 0};
  OwnedTraceList none;
  EXPECT_EQ(TaWaveFrontCircleLinkPlain(0, 1.0, nullptr, &o, 1, &o, &o, 1, &none.l), ERR_BAD_ARG);
  EXPECT_EQ(TaWaveFrontCircleLinkPlain(0, kNan, &o, &o, 1, &o, &o, 1, &none.l), ERR_BAD_ARG);
}

// ---- Pieces outside a closed trace -----------------------------------------------

Trace_t* Circle(const Vec3_t& c, double r) {
  Trace_t* t = nullptr;
  const Vec3_t x{1, 0, 0}, up{0, 0, 1};
  EXPECT_EQ(TraceCircleCreate(&c, r, &x, &up, &t), ERR_OK);
  return t;
}

Trace_t* Square(double half) {
  return PolylineTrace({{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}, {-half, -half, 0}});
}

TEST(TaWaveFrontCircleOutside, ArcsOfACircleOutsideASquare) {
  struct Row {
    double half;
    int32_t crossings, pieces;
    double length;  // analytic length of the circle outside the square
  };
  const double r = 5.0;
  for (const Row& row : std::vector<Row>{{4.0, 8, 4, 4 * 2 * r * std::acos(4.0 / 5.0)},
                                         {3.0, 0, 1, 2 * M_PI * r},
                                         {6.0, 0, 0, 0.0}}) {
    SCOPED_TRACE(row.half);
    Trace_t* circle = Circle({0, 0, 0}, r);
    Trace_t* square = Square(row.half);
    OwnedTraceList pieces;
    int32_t crossings = -1;
    ASSERT_EQ(TaWaveFrontCircleOutside(circle, square, &pieces.l, &crossings), ERR_OK);
    EXPECT_EQ(crossings, row.crossings);
    double total = 0.0;
    int count = 0;
    if (pieces.l != nullptr) {
      TraceListNode_t* n = pieces.l;
      do {
        double length = 0.0;
        ASSERT_EQ(TraceLength(n->trace, &length), ERR_OK);
        total += length;
        ++count;
        const PointRun points = TracePoints(n->trace);
        for (const Vec3_t& p : points) {
          EXPECT_NEAR(std::hypot(p.x, p.y), r, 1e-6);
          EXPECT_GE(std::max(std::fabs(p.x), std::fabs(p.y)), row.half - 1e-9);
        }
        n = TraceListNext(n);
      } while (n != pieces.l);
    }
    EXPECT_EQ(count, row.pieces);
    EXPECT_NEAR(total, row.length, 1e-6);
    RingDestroy(&circle);
    RingDestroy(&square);
  }
  OwnedTraceList none;
  int32_t crossings = 0;
  Trace_t* square = Square(1.0);
  EXPECT_EQ(TaWaveFrontCircleOutside(nullptr, square, &none.l, &crossings), ERR_BAD_ARG);
  EXPECT_EQ(TaWaveFrontCircleOutside(square, nullptr, &none.l, &crossings), ERR_BAD_ARG);
  RingDestroy(&square);
}

// ---- One try of the side contacts ------------------------------------------------

// A channel along x, its right wall 5 below the centre and its left wall
// 5 + e above it: one try with tolerance 0.01 finds the left contact only
// when e is within it; the full search widens to 0.03, 0.05, ...
TEST(TaWaveFrontSidePointsOnce, OnlyContactsWithinTheTolerance) {
  struct Row {
    double e;
    int32_t once, full;
  };
  for (const Row& r : std::vector<Row>{{0.0, 2, 2}, {0.009, 2, 2}, {0.015, 1, 2}, {0.2, 1, 1}}) {
    SCOPED_TRACE(r.e);
    OwnedTraceList walls;
    AppendPolyline({{-20, -5, 0}, {20, -5, 0}}, &walls.l);
    AppendPolyline({{20, 5 + r.e, 0}, {-20, 5 + r.e, 0}}, &walls.l);
    TaWaveFrontWalls_t* index = nullptr;
    ASSERT_EQ(TaWaveFrontWallsCreate(walls.l, &index), ERR_OK);
    const Vec3_t centre{0, 0, 0}, direction{1, 0, 0};
    Vec3_t once[2], full[2];
    int32_t nOnce = -1, nFull = -1;
    TaWaveFrontSidePointsOnce(0.01, &centre, &direction, index, 5.0, once, &nOnce);
    TaWaveFrontFindSidePoints(0.01, &centre, &direction, index, 5.0, full, &nFull);
    EXPECT_EQ(nOnce, r.once);
    EXPECT_EQ(nFull, r.full);
    // The right contact (index 1) is found by both, at (0, -5).
    EXPECT_NEAR(once[1].y, -5.0, 1e-12);
    EXPECT_NEAR(full[1].y, -5.0, 1e-12);
    if (nOnce == 2) {
      EXPECT_NEAR(once[0].y, 5.0 + r.e, 1e-12);
    }
    TaWaveFrontWallsFree(&index);
  }
}

// ---- Small queries ----------------------------------------------------------------

TEST(TaWaveFrontCircleNotInside, InsideTheShrunkCircleOnly) {
  const Vec3_t o{0, 0, 0};
  struct Row {
    Vec3_t p2;
    double r1, r2, margin;
    int expected;
  };
  for (const Row& r : std::vector<Row>{{{1, 0, 0}, 10, 2, 1, 0},
                                       {{7, 0, 0}, 10, 2, 1, 1},  // 10 - 1 = 9 not above 7 + 2
                                       {{6.9, 0, 0}, 10, 2, 1, 0},
                                       {{0, 0, 0}, 10, 10, 0, 1},
                                       {{0, 0, 5}, 10, 2, 1, 0}}) {  // heights do not count
    EXPECT_EQ(TaWaveFrontCircleNotInside(&o, r.r1, &r.p2, r.r2, r.margin), r.expected) << r.p2.x;
  }
  EXPECT_EQ(TaWaveFrontCircleNotInside(nullptr, 10, &o, 1, 0), 1);
}

// Distance to a segment, by hand.
double SegmentDistance(const Vec3_t& q, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(q.x - (a.x + t * dx), q.y - (a.y + t * dy));
}

TEST(TaWaveFrontClearance, LeastDistanceToTheTracesAgainstBruteForce) {
  const std::vector<PointRun> runs{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}},
                                   {{3, 3, 0}, {6, 4, 0}, {4, 7, 0}},
                                   {{20, -5, 2}, {25, 5, -1}}};
  OwnedTraceList list;
  for (const PointRun& r : runs) AppendPolyline(r, &list.l);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> c(-10.0, 30.0);
  for (int i = 0; i < 200; ++i) {
    const Vec3_t q{c(gen), c(gen), c(gen)};
    double want = DBL_MAX;
    for (const PointRun& r : runs)
      for (size_t k = 0; k + 1 < r.size(); ++k) want = std::min(want, SegmentDistance(q, r[k], r[k + 1]));
    EXPECT_NEAR(TaWaveFrontClearance(&q, list.l), want, 1e-9) << q.x << " " << q.y;
  }
  const Vec3_t q{1, 1, 0};
  EXPECT_EQ(TaWaveFrontClearance(&q, nullptr), DBL_MAX);
  EXPECT_EQ(TaWaveFrontClearance(nullptr, list.l), DBL_MAX);
}

TEST(TaWaveFrontLengthTo, AlongTheTraceToAPlace) {
  OwnedTraceList list;
  Trace_t* t = AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, &list.l);
  TracePosition_t place{};
  place.trace = t;
  place.node = RingNodeNext(t->nodes);
  place.x = 10;
  place.y = 4;
  place.param = 0.4;
  place.index = 1;
  EXPECT_NEAR(TaWaveFrontLengthTo(t, &place), 14.0, 1e-12);
  EXPECT_EQ(TaWaveFrontLengthTo(nullptr, &place), DBL_MAX);
  EXPECT_EQ(TaWaveFrontLengthTo(t, nullptr), DBL_MAX);
}

TEST(TaWaveFrontKeepCrossing, OnlyTheTracesThatMeetIt) {
  OwnedTraceList base;
  Trace_t* line = AppendPolyline({{0, 0, 0}, {10, 0, 0}}, &base.l);
  OwnedTraceList list;
  AppendPolyline({{5, -1, 0}, {5, 1, 0}}, &list.l);     // crosses
  AppendPolyline({{0, 1, 0}, {10, 1, 0}}, &list.l);     // parallel
  AppendPolyline({{12, -1, 0}, {12, 1, 0}}, &list.l);   // beyond the end
  AppendPolyline({{9, 2, 0}, {11, -2, 0}}, &list.l);    // crosses near the end
  ASSERT_EQ(TaWaveFrontKeepCrossing(line, &list.l), ERR_OK);
  const std::vector<PointRun> kept = ListPoints(list.l);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0][0].x, 5.0);
  EXPECT_EQ(kept[1][0].x, 9.0);
  OwnedTraceList empty;
  EXPECT_EQ(TaWaveFrontKeepCrossing(line, &empty.l), ERR_OK);
  EXPECT_EQ(TaWaveFrontKeepCrossing(nullptr, &list.l), ERR_BAD_ARG);
}

TEST(TaWaveFrontDropNearPolyline, EndsAndMiddlesNearTheFirstSegments) {
  OwnedTraceList base;
  Trace_t* poly = AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, &base.l);
  for (int32_t segments : {1, 2, 0, 9}) {
    SCOPED_TRACE(segments);
    OwnedTraceList list;
    AppendPolyline({{5, 0.5, 0}, {5, 8, 0}}, &list.l);      // start near the first segment
    AppendPolyline({{2, 3, 0}, {8, -3, 0}}, &list.l);       // middle on the first segment
    AppendPolyline({{10.5, 5, 0}, {15, 5, 0}}, &list.l);    // start near the second
    AppendPolyline({{20, 20, 0}, {30, 20, 0}}, &list.l);    // far from both
    AppendPolyline({{5, 1.5, 0}, {5, 8, 0}}, &list.l);      // just beyond the distance
    ASSERT_EQ(TaWaveFrontDropNearPolyline(1.0, poly, segments, &list.l), ERR_OK);
    std::vector<double> startX;
    for (const PointRun& r : ListPoints(list.l)) startX.push_back(r[0].x);
    const std::vector<double> want = segments == 0   ? std::vector<double>{5, 2, 10.5, 20, 5}
                                     : segments == 1 ? std::vector<double>{10.5, 20, 5}
                                                     : std::vector<double>{20, 5};
    EXPECT_EQ(startX, want);
  }
  OwnedTraceList list;
  EXPECT_EQ(TaWaveFrontDropNearPolyline(kNan, poly, 1, &list.l), ERR_BAD_ARG);
  EXPECT_EQ(TaWaveFrontDropNearPolyline(1.0, nullptr, 1, &list.l), ERR_BAD_ARG);
}

// ---- Branch and graph queries ----------------------------------------------------

TEST(TaWaveFrontInEarlierStart, InsideTheShrunkStartCircleOfAnEarlierBranch) {
  TraceGraphNode_t a{}, b{};
  a.x = 0;
  b.x = 50;
  ArrayPtr_t* branches = nullptr;
  ASSERT_EQ(ArrayPtrCreate(2, 2, &branches), ERR_OK);
  for (auto [node, clearance] : std::vector<std::pair<TraceGraphNode_t*, double>>{{&a, 10.0}, {&b, 5.0}}) {
    Array_t* branch = nullptr;
    ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(TaWaveFrontStep_t)), 1, 1, &branch), ERR_OK);
    TaWaveFrontStep_t step{};
    step.from = node;
    step.fromClearance = clearance;
    ASSERT_EQ(ArrayAdd(&step, branch), ERR_OK);
    ASSERT_EQ(ArrayPtrAdd(branch, branches), ERR_OK);
  }
  struct Row {
    Vec3_t p;
    double r;
    int32_t index;
    int expected;
  };
  for (const Row& r : std::vector<Row>{{{2, 0, 0}, 3, 1, 1},    // 10 - 1 > 2 + 3
                                       {{2, 0, 0}, 3, 0, 0},    // no branch before the first
                                       {{8, 0, 0}, 3, 1, 0},    // 9 is not above 11
                                       {{50, 0, 0}, 1, 1, 0},   // the second branch is not before 1
                                       {{50, 0, 0}, 1, 2, 1},   // 5 - 1 > 0 + 1
                                       {{50, 0, 0}, 1, 9, 1}}) {  // an index past the list
    EXPECT_EQ(TaWaveFrontInEarlierStart(branches, r.index, &r.p, r.r, 1.0), r.expected) << r.p.x << " " << r.index;
  }
  const Vec3_t p{0, 0, 0};
  EXPECT_EQ(TaWaveFrontInEarlierStart(nullptr, 1, &p, 1, 1), 0);
  TaWaveFrontBranchesFree(&branches);
}

TEST(TaWaveFrontFindOpenNode, LastNodeInRingOrderWithAnUnvisitedEdge) {
  TraceGraphNode_t nodes[3]{};
  TraceGraphEdge_t edges[3]{};
  for (int i = 0; i < 3; ++i) {
    nodes[i].next = &nodes[(i + 1) % 3];
    nodes[i].prev = &nodes[(i + 2) % 3];
    edges[i].next = &edges[i];
    edges[i].prev = &edges[i];
    edges[i].start = &nodes[i];
    nodes[i].outgoing = &edges[i];
  }
  nodes[2].mark = 1;  // a walk started here already
  EXPECT_EQ(TaWaveFrontFindOpenNode(&nodes[0]), &nodes[1]);
  edges[1].visited = 1;
  EXPECT_EQ(TaWaveFrontFindOpenNode(&nodes[0]), &nodes[0]);
  // An unvisited entry among the incoming ones counts too.
  nodes[1].incoming = &edges[2];
  EXPECT_EQ(TaWaveFrontFindOpenNode(&nodes[0]), &nodes[1]);
  nodes[1].incoming = nullptr;
  edges[0].visited = 1;
  EXPECT_EQ(TaWaveFrontFindOpenNode(&nodes[0]), nullptr);
  EXPECT_EQ(TaWaveFrontFindOpenNode(nullptr), nullptr);
}

TEST(TaWaveFrontBranchJoinsAt, TheLastBranchWhenItEndsWhereTheEdgeStarts) {
  OwnedTraceList traces;
  Trace_t* walked = AppendPolyline({{0, 0, 0}, {5, 5, 0}}, &traces.l);
  Trace_t* onward = AppendPolyline({{5, 5 + 5e-7, 0}, {9, 5, 0}}, &traces.l);
  Trace_t* elsewhere = AppendPolyline({{5, 6, 0}, {9, 5, 0}}, &traces.l);
  TraceGraphEdge_t last{}, next{}, apart{};
  last.trace = walked;
  next.trace = onward;
  apart.trace = elsewhere;
  ArrayPtr_t* branches = nullptr;
  ASSERT_EQ(ArrayPtrCreate(2, 2, &branches), ERR_OK);
  EXPECT_EQ(TaWaveFrontBranchJoinsAt(branches, &next), nullptr);  // no branch yet
  Array_t* branch = nullptr;
  ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(TaWaveFrontStep_t)), 2, 2, &branch), ERR_OK);
  TaWaveFrontStep_t step{};
  step.edge = &last;
  ASSERT_EQ(ArrayAdd(&step, branch), ERR_OK);
  ASSERT_EQ(ArrayPtrAdd(branch, branches), ERR_OK);
  EXPECT_EQ(TaWaveFrontBranchJoinsAt(branches, &next), branch);
  EXPECT_EQ(TaWaveFrontBranchJoinsAt(branches, &apart), nullptr);
  EXPECT_EQ(TaWaveFrontBranchJoinsAt(branches, nullptr), nullptr);
  TaWaveFrontBranchesFree(&branches);
}

}  // namespace
