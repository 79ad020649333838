/*
 * Checks nearest-point queries on traces, ray hits against them, and moving the start of a closed
 * trace, mostly on small traces whose answers can be worked out by hand. The large test goes
 * another way: NearestSources builds shapes, NearestQueries draws points around each placed shape,
 * and TraceNearestPointXY must agree with TraceNearestPointXYEverySegment through SameAnswer. One
 * random generator runs through that whole test, so the queries of a case depend on the cases
 * before it. The cases are also tied to the order of the source and place lists.
 */
#include "trace/traceNearest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/cvArc.h"
#include "base/tol.h"
#include "tests/support/judge_depth.h"
#include "trace/internal/traceNearest.h"
#include "trace/traceMeasure.h"
#include "trace_test_util.h"

namespace {

// Marks a vertex as a point on an arc between its neighbours. One such vertex makes an arc; two in
// a row between equal end vertices make a full circle.
constexpr int32_t A = TRACE_VF_ARC;

TEST(TraceNearest, PointsInXYAnd3D) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {4, 0, 8}, {4, 4, 8}}));
  // The foot on the first segment is (2, 0), halfway along and 1 away. The slope has height 4
  // there, so the expected z of 0 tells the two readings of z apart.
  const Vec3_t q{2, 1, 0};
  Vec3_t p{};
  double d = 0, param = 0;
  TraceVertex_t *v0 = nullptr, *v1 = nullptr;
  RingNode_t *start = nullptr, *next = nullptr;
  TraceNearestPointXY(&q, t.get(), &p, &d, &param, &v0, &v1, &start, &next);
  // The z is the segment's first vertex's, not the height on the slope.
  ExpectVec(p, 2, 0, 0);
  EXPECT_NEAR(d, 1.0, 1e-15);
  EXPECT_NEAR(param, 0.5, 1e-15);
  EXPECT_EQ(v0, TraceFirstVertex(t.get()));
  EXPECT_EQ(start, t.get()->nodes);
  EXPECT_EQ(next, RingNodeAt(t.get(), 1));
  // This point lies on the second segment, which is level at z = 8, so the 3D distance is 0 and
  // the start node is the one at index 1.
  const Vec3_t q3{4, 2, 8};
  TraceNearestPoint3D(&q3, t.get(), &p, &d, &param, &v0, &v1, &start, &next);
  ExpectVec(p, 4, 2, 8);
  EXPECT_NEAR(d, 0.0, 1e-15);
  EXPECT_EQ(start, RingNodeAt(t.get(), 1));
}

TEST(TraceNearest, TiesKeepTheEarlierSegmentAndArcsAreExact) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}));
  // Both segments have the shared corner (2, 0) as their nearest point, at distance sqrt(1 + 1).
  // The tie must go to the first segment, and the null arguments show that unwanted outputs may be
  // left out.
  const Vec3_t q{3, -1, 0};
  RingNode_t* start = nullptr;
  double d = 0;
  TraceNearestPointXY(&q, t.get(), nullptr, &d, nullptr, nullptr, nullptr, &start, nullptr);
  EXPECT_EQ(start, t.get()->nodes);
  EXPECT_NEAR(d, std::sqrt(2.0), 1e-15);
  // A half circle of radius 1 through (0, 1). From (0, 3) the foot is (0, 1), 2 away and at half
  // the sweep; measuring to the chord would give 3.
  TraceHandle arc(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}));
  const Vec3_t q2{0, 3, 0};
  Vec3_t p{};
  double param = 0;
  TraceNearestPointXY(&q2, arc.get(), &p, &d, &param, nullptr, nullptr, nullptr, nullptr);
  ExpectVec(p, 0, 1, 0, 1e-12);
  EXPECT_NEAR(d, 2.0, 1e-12);
  EXPECT_NEAR(param, 0.5, 1e-12);
}

TEST(TraceNearest, NothingNearerThanTheFarDistanceWritesOnlyTheDistance) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}}));
  // The segment ends at x = 1, so it lies nearly 2e10 away, beyond kTraceFarDistance. The sevens
  // below are marks that must survive the call, as no point or fraction is written.
  const Vec3_t q{2e10, 0, 0};
  Vec3_t p{7, 7, 7};
  double d = 0, param = 7;
  TraceNearestPointXY(&q, t.get(), &p, &d, &param, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(d, kTraceFarDistance);
  ExpectVec(p, 7, 7, 7);
  EXPECT_EQ(param, 7.0);
  TraceNearestPointXY(&q, nullptr, &p, &d, &param, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(d, kTraceFarDistance);
}

// The sources of the bound judge: fine teeth, a gear whose teeth end in
// level arcs, a star with arcs bulging out and in, a fan of lines that all
// but meet in one point, long collinear runs with a notch of arcs, arcs out
// of the plane, arcs sweeping more than a half circle, nearly flat arcs, a
// full circle, and a point; each also moved far from the origin and shrunk.
struct NearestSource {
  // Printed with a failing query to tell which shape it belongs to.
  std::string name;
  std::vector<TestVertex> vertices;
};

// The position in the returned list matters: the comparing test picks its source by index, so
// inserting one in the middle changes which queries the later ones get.
std::vector<NearestSource> NearestSources() {
  constexpr double kTurn = 6.283185307179586, kHalf = 3.141592653589793;
  std::vector<NearestSource> out;
  {
    std::vector<TestVertex> v;
    const int n = 600;
    for (int i = 0; i < n; ++i) {
      // An even n keeps the teeth alternating across the seam: the last vertex is at 10.4 and the
      // closing copy of the first at 10.
      const double a = kTurn * i / n, r = i % 2 == 0 ? 10.0 : 10.4;
      v.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    v.push_back(v.front());
    out.push_back({"fine teeth", v});
  }
  {
    std::vector<TestVertex> v;
    const int teeth = 40;
    const double radius = 20, depth = 1.5;
    for (int i = 0; i < teeth; ++i) {
      const double a = kTurn * i / teeth, w = kTurn / teeth;
      // Places a vertex at fraction t of a tooth's width from the tooth's start angle. The root
      // arc begun at 0.7 has its end in the next tooth's vertex at 0.0, or in the closing vertex
      // for the last tooth.
      auto at = [&](double t, double r, int32_t flags) {
        return TestVertex{r * std::cos(a + t * w), r * std::sin(a + t * w), 0, flags};
      };
      v.push_back(at(0.0, radius - depth, 0));
      v.push_back(at(0.2, radius, 0));
      // The tip arc rises to 20.15 between ends at 20; the root arc dips to 18.35 between ends at
      // 18.5.
      v.push_back(at(0.35, radius + 0.1 * depth, A));
      v.push_back(at(0.5, radius, 0));
      v.push_back(at(0.7, radius - depth, 0));
      v.push_back(at(0.85, radius - 1.1 * depth, A));
    }
    v.push_back(v.front());
    out.push_back({"gear with arc tips", v});
  }
  {
    std::vector<TestVertex> v;
    const int corners = 60;
    for (int i = 0; i < corners; ++i) {
      const double a = kTurn * i / corners, r = i % 2 == 0 ? 10.0 : 6.0;
      v.push_back({r * std::cos(a), r * std::sin(a), 0});
      // The edge from radius 10 to 6 has its middle near radius 8, so 9.5 bulges outwards and 7.0
      // inwards. Arcs follow even corners only, which leaves the edges from 6 back to 10 straight.
      const double m = a + kHalf / corners, rm = i % 4 == 0 ? 9.5 : 7.0;
      if (i % 2 == 0) v.push_back({rm * std::cos(m), rm * std::sin(m), 0, A});
    }
    v.push_back(v.front());
    out.push_back({"star with arcs", v});
  }
  {
    std::vector<TestVertex> v;
    const int spokes = 90;
    for (int i = 0; i < spokes; ++i) {
      const double a = kTurn * i / spokes;
      v.push_back({12 * std::cos(a), 12 * std::sin(a), 0});
      // Inner ends lie 0.05 from the origin, so the bounds of many segments crowd together there
      // and rule out little.
      v.push_back({0.05 * std::cos(a + kHalf / spokes), 0.05 * std::sin(a + kHalf / spokes), 0});
    }
    v.push_back(v.front());
    out.push_back({"fan", v});
  }
  {
    std::vector<TestVertex> v;
    const int cuts = 300;
    for (int i = 0; i < cuts; ++i) v.push_back({-40 + 80.0 * i / cuts, -3, 0});
    for (int i = 0; i < cuts; ++i) {
      const double x = 40 - 80.0 * i / cuts;
      v.push_back({x, 3, 0});
      // At i = 150, x is 0, so the arc runs from (0, 3) through (-0.1, 2.9) to the next vertex
      // near (-0.267, 3).
      if (i == cuts / 2) v.push_back({x - 0.1, 2.9, 0, A});
    }
    v.push_back(v.front());
    out.push_back({"collinear runs", v});
  }
  {
    std::vector<TestVertex> v;
    const int corners = 24;
    for (int i = 0; i < corners; ++i) {
      const double a = kTurn * i / corners, m = a + kHalf / corners;
      // Corner heights alternate between 0 and 0.5 with the arc point at 0.25, so these arcs lie
      // in tilted planes.
      v.push_back({10 * std::cos(a), 10 * std::sin(a), i % 2 == 0 ? 0.0 : 0.5});
      v.push_back({10.4 * std::cos(m), 10.4 * std::sin(m), 0.25, A});
    }
    v.push_back(v.front());
    out.push_back({"lifted arcs", v});
  }
  {
    // Arcs of 200 to 340 degrees, their middle points near one end or the
    // other, chained end to end.
    std::vector<TestVertex> v;
    double x = 0;
    for (int i = 0; i < 12; ++i) {
      // The sweep steps through 200, 235, 270, 305 and 340 degrees, and the radius through 1, 1.3
      // and 1.6.
      const double sweep = (200.0 + 140.0 * (i % 5) / 4.0) * kHalf / 180.0, r = 1.0 + 0.3 * (i % 3);
      // Centring the sweep on straight down puts both ends at the same height, and cy then brings
      // that height to y = 0, so the arcs chain along the x axis. For i = 0 the start is -190
      // degrees, the centre about (0.985, -0.174) and the next x about 1.970.
      const double start = -kHalf / 2 - sweep / 2;
      const double cx = x - r * std::cos(start), cy = -r * std::sin(start);
      const double mid = start + sweep * (i % 2 == 0 ? 0.1 : 0.9);
      v.push_back({x, 0, 0});
      v.push_back({cx + r * std::cos(mid), cy + r * std::sin(mid), 0, A});
      x = cx + r * std::cos(start + sweep);
    }
    v.push_back({x, 0, 0});
    // The closing lines run at y = -8, well below the arcs, which reach no lower than twice the
    // largest radius, -3.2.
    v.push_back({x, -8, 0});
    v.push_back({0, -8, 0});
    v.push_back(v.front());
    out.push_back({"wide arcs", v});
  }
  {
    // Arcs that bulge by a millionth of their chord or less.
    std::vector<TestVertex> v;
    for (int i = 0; i < 40; ++i) {
      // With the sign below, the bulge cycles through 1e-9, -1e-6, 1e-4 and -1e-2 on chords of
      // length 1, so the radii range from moderate to enormous.
      const double bulge = i % 4 == 0 ? 1e-9 : i % 4 == 1 ? 1e-6 : i % 4 == 2 ? 1e-4 : 1e-2;
      v.push_back({static_cast<double>(i), 0, 0});
      v.push_back({i + 0.5, (i % 2 == 0 ? 1 : -1) * bulge, 0, A});
    }
    v.push_back({40, 0, 0});
    v.push_back({40, 5, 0});
    v.push_back({0, 5, 0});
    v.push_back(v.front());
    out.push_back({"flat arcs", v});
  }
  {
    // A full circle, then a point.
    out.push_back({"full circle", {{3, 0, 0}, {-3, 0, 0, A}, {0, 3, 0, A}, {3, 0, 0}}});
    // A lone vertex has a box without size and no neighbour to form a line or arc with.
    out.push_back({"point", {{1, 2, 0}}});
  }
  return out;
}

// Everything TraceNearestPointXY hands out, compared bit for bit.
struct NearestAnswer {
  // Both answers start from the same unlikely values, so an output written by one search and left
  // alone by the other shows as a difference.
  Vec3_t point{7, 7, 7};
  double distance = -1, param = -7;
  TraceVertex_t* v0 = nullptr;
  TraceVertex_t* v1 = nullptr;
  RingNode_t* start = nullptr;
  RingNode_t* next = nullptr;
};

// Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while equal NaN patterns match. The
// node and vertex pointers must match too, so ties have to fall to the same segment.
bool SameAnswer(const NearestAnswer& a, const NearestAnswer& b) {
  return std::memcmp(&a.point, &b.point, sizeof(Vec3_t)) == 0 &&
         std::memcmp(&a.distance, &b.distance, sizeof(double)) == 0 &&
         std::memcmp(&a.param, &b.param, sizeof(double)) == 0 && a.v0 == b.v0 && a.v1 == b.v1 &&
         a.start == b.start && a.next == b.next;
}

// The queries of one source: scattered over and around its box, on its
// vertices and arc points, at the arc measure's zero-distance threshold
// from its vertices, at the centres of its arcs, and stepped off its
// vertices along random directions by distances from nothing to the size of
// the source (the places offset vertices take).
std::vector<Vec3_t> NearestQueries(const Trace_t* t, std::mt19937* rng) {
  std::vector<Vec3_t> out;
  const std::vector<TraceVertex_t> vs = Vertices(t);
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const TraceVertex_t& v : vs) {
    x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
  }
  // The floor of 1e-3 gives a single vertex, whose box is empty, some room to scatter queries in.
  const double size = std::max({x1 - x0, y1 - y0, 1e-3});
  // Reaches one size beyond the box on either side: a box 20 wide gives queries over a width of
  // 60.
  std::uniform_real_distribution<double> ux(x0 - size, x1 + size), uy(y0 - size, y1 + size);
  std::uniform_real_distribution<double> turn(0, 6.283185307179586), unit(0, 1);
  for (int i = 0; i < 120; ++i) out.push_back({ux(*rng), uy(*rng), 0});
  double lengthTolerance = 0;
  TolGet(TOL_SLOT_LENGTH, &lengthTolerance);
  const double root = std::sqrt(lengthTolerance);
  // The upper bound is inclusive, hence the minus one; the trace must have at least one vertex.
  std::uniform_int_distribution<size_t> pick(0, vs.size() - 1);
  for (int i = 0; i < 160; ++i) {
    const TraceVertex_t& v = vs[pick(*rng)];
    const double a = turn(*rng);
    // Eight kinds of step over 160 rounds give 20 queries of each. The whole table is built in
    // every round, so three numbers are drawn whichever step is used; changing an entry that draws
    // shifts all later queries.
    const double steps[] = {0.0, root * 0.999, root, root * 1.001, 1e-9 * size, 0.01 * size * unit(*rng),
                            0.3 * size * unit(*rng), size * unit(*rng)};
    const double s = steps[i % 8];
    out.push_back({v.x + s * std::cos(a), v.y + s * std::sin(a), v.z});
  }
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &cursor, &s)) {
    if (!TraceSegmentIsArc(&s)) continue;
    CvArc_t arc{};
    const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]);
    const Vec3_t p2 = TraceVertexPos(s.vertex[2]);
    // From the centre, the points of an arc are equally far but for rounding, which makes the
    // choice of segment and fraction delicate. An arc that cannot be built adds no centre.
    if (CvArcFrom3Points2D(&p0, &p1, &p2, &arc) == ERR_OK) out.push_back(arc.centre);
    Vec3_t mid{};
    if (TraceSegmentMidPoint(&s, &mid) == ERR_OK) out.push_back(mid);
  }
  return out;
}

// Passing over the segments whose bounds lie beyond the nearest so far
// changes nothing: on every source, moved far out and shrunk, the point,
// distance, fraction, vertices and nodes handed out are those of the scan
// that measures every segment, to the bit.
TEST(TraceNearest, PassingOverSegmentsByTheirBoundsGivesTheSameAnswer) {
  std::mt19937 rng(6701);
  int compared = 0, differing = 0;
  const std::vector<NearestSource> sources = NearestSources();
  // Offset in x, offset in y, and scale. The last place sends (10, 0) to (650, 250).
  const double places[][3] = {{0, 0, 1}, {1e5, -3e4, 1}, {0, 0, 1e-3}, {250, 250, 40}};
  // With ten sources and four places there are 40 cases, the first ten at the origin. Case 23 is
  // source 3, the fan, at place 2, shrunk to a thousandth. A smaller count leaves out the later
  // places first.
  const int cases = testsupport::JudgeCases(static_cast<int>(sources.size() * 4));
  for (int k = 0; k < cases; ++k) {
    const NearestSource& src = sources[static_cast<size_t>(k) % sources.size()];
    const double* place = places[static_cast<size_t>(k) / sources.size()];
    std::vector<TestVertex> moved = src.vertices;
    for (TestVertex& v : moved) {
      // Heights stay as they were, so the lifted arcs become very steep when shrunk: radius 0.01
      // against heights up to 0.5.
      v.x = place[0] + place[2] * v.x;
      v.y = place[1] + place[2] * v.y;
    }
    TraceHandle t(MakeTrace(moved));
    for (const Vec3_t& q : NearestQueries(t.get(), &rng)) {
      NearestAnswer fast, judge;
      TraceNearestPointXY(&q, t.get(), &fast.point, &fast.distance, &fast.param, &fast.v0, &fast.v1, &fast.start,
                          &fast.next);
      TraceNearestPointXYEverySegment(&q, t.get(), &judge.point, &judge.distance, &judge.param, &judge.v0,
                                      &judge.v1, &judge.start, &judge.next);
      ++compared;
      // The count goes up for each differing query, but only the first ten are printed.
      if (!SameAnswer(fast, judge) && ++differing <= 10) {
        ADD_FAILURE() << src.name << " at place " << k / sources.size() << ": query (" << q.x << ", " << q.y
                      << ") gives distance " << fast.distance << ", every segment " << judge.distance;
      }
    }
  }
  EXPECT_EQ(differing, 0) << "of " << compared << " queries";
  // Guards against a run that compares next to nothing. Each case brings at least 120 + 160 = 280
  // queries, so four cases are enough.
  EXPECT_GT(compared, 1000);
}

TEST(TraceRayHit, NearestHitAlongTheRay) {
  // The farther side, x = 5, comes first, so stopping at the first hit would give 5 instead of 2.
  // The side between them runs along the ray at y = 1 and is missed.
  TraceHandle t(MakeTrace({{5, -1, 3}, {5, 1, 3}, {2, 1, 4}, {2, -1, 4}}));
  const Vec3_t o{0, 0, 0}, d{1, 0, 0};
  Vec3_t p{};
  double dist = 0, param = 0;
  RingNode_t* start = nullptr;
  TraceRayHit(&o, &d, t.get(), &p, &dist, &param, nullptr, nullptr, &start, nullptr);
  ExpectVec(p, 2, 0, 4);  // z of the segment's first vertex
  EXPECT_NEAR(dist, 2.0, 1e-15);
  EXPECT_NEAR(param, 0.5, 1e-15);
  EXPECT_EQ(start, RingNodeAt(t.get(), 2));
}

TEST(TraceRayHit, FromAPointOnTheTraceAndAtASingleVertex) {
  TraceHandle t(MakeTrace({{0, -1, 0}, {0, 1, 0}}));
  const Vec3_t o{0, 0, 0}, d{1, 0, 0};
  // Starts away from zero so that the expected 0 must have been written by the call. The origin
  // lies in the middle of the segment.
  double dist = 5;
  Vec3_t p{};
  TraceRayHit(&o, &d, t.get(), &p, &dist, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(dist, 0.0);
  // A single vertex behind the origin on the ray's line counts.
  TraceHandle one(MakeTrace({{-3, 0, 1}}));
  TraceRayHit(&o, &d, one.get(), &p, &dist, nullptr, nullptr, nullptr, nullptr, nullptr);
  ExpectVec(p, -3, 0, 1);
  EXPECT_NEAR(dist, 3.0, 1e-15);
  // The same vertex moved to y = 1 is off the ray's line, so nothing is hit and the distance is
  // the far one.
  TraceHandle off(MakeTrace({{-3, 1, 1}}));
  TraceRayHit(&o, &d, off.get(), &p, &dist, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(dist, kTraceFarDistance);
}

TEST(TraceRayHit, FullCirclesAreHitAllAround) {
  const Vec3_t c{0, 0, 0}, x{1, 0, 0}, n{0, 0, 1};
  TraceHandle circle;
  ASSERT_EQ(TraceCircleCreate(&c, 1.0, &x, &n, circle.addr()), ERR_OK);
  // From the centre towards the last third of the circle (beyond its
  // second arc point at 240 degrees), and across the first third.
  struct Case {
    double angle;
  } cases[] = {{5.5}, {0.3}, {3.0}, {4.5}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.angle);
    const Vec3_t d{std::cos(cs.angle), std::sin(cs.angle), 0};
    Vec3_t p{};
    double dist = 0, param = -1;
    TraceRayHit(&c, &d, circle.get(), &p, &dist, &param, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(dist, 1.0, 1e-12);
    ExpectVec(p, d.x, d.y, 0, 1e-12);
    // The fraction is of the whole circle, counted from the x direction, although the circle is
    // stored with two arc points: 5.5 / 6.283 is about 0.875.
    EXPECT_NEAR(param, cs.angle / kTwoPi, 1e-12);
  }
}

TEST(TraceSetStart, OnALineOfASquare) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}));
  // Names the trace, the node where the segment starts, the point on it and the fraction along it:
  // (1, 0) is halfway along the bottom side.
  TracePosition_t pos{t.get(), t.get()->nodes, 1, 0, 0, 0.5, 0};
  double before = 0;
  TraceLength(t.get(), &before);
  ASSERT_EQ(TraceSetStartAt(&pos, t.get()), ERR_OK);
  std::vector<TraceVertex_t> vs = Vertices(t.get());
  // Five vertices plus the new start and its copy at the end. The old start and end stay as two
  // equal vertices, whose zero-length step leaves the length at 8.
  ASSERT_EQ(vs.size(), 7u);
  ExpectVertex(vs.front(), 1, 0, 0, 0);
  ExpectVertex(vs[1], 2, 0, 0, 0);
  ExpectVertex(vs[4], 0, 0, 0, 0);
  ExpectVertex(vs[5], 0, 0, 0, 0);  // the old start and end, now together
  ExpectVertex(vs.back(), 1, 0, 0, 0);
  double after = 0;
  TraceLength(t.get(), &after);
  EXPECT_NEAR(after, before, 1e-12);
}

TEST(TraceSetStart, SplitsAnArcIntoTwo) {
  // A half disc: the upper arc and its diameter.
  TraceHandle t(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}, {1, 0, 0}}));
  const double s = std::sqrt(0.5);
  // The point at 45 degrees is a quarter of the way along the half turn from (1, 0).
  TracePosition_t pos{t.get(), t.get()->nodes, s, s, 0, 0.25, 0};
  ASSERT_EQ(TraceSetStartAt(&pos, t.get()), ERR_OK);
  std::vector<TraceVertex_t> vs = Vertices(t.get());
  // The new start twice, an arc point for each part of the split arc, (-1, 0), and the old start
  // and end.
  ASSERT_EQ(vs.size(), 7u);
  ExpectVertex(vs[0], s, s, 0, 0);
  EXPECT_EQ(vs[1].flags, A);
  EXPECT_NEAR(std::hypot(vs[1].x, vs[1].y), 1.0, 1e-12);
  // The first arc now runs from 45 to 180 degrees. Its middle vertex may sit anywhere between
  // those ends, so the test asks for the circle and an x range, not an exact place.
  EXPECT_GT(vs[1].x, -1.0);
  EXPECT_LT(vs[1].x, s);
  ExpectVertex(vs[2], -1, 0, 0, 0);
  ExpectVertex(vs[3], 1, 0, 0, 0);
  EXPECT_EQ(vs[5].flags, A);
  ExpectVertex(vs[6], s, s, 0, 0);
  EXPECT_EQ(TraceArcSegmentCount(t.get()), 2);
}

TEST(TraceSetStart, TurnsAFullCircle) {
  const Vec3_t c{0, 0, 0}, x{1, 0, 0}, n{0, 0, 1};
  TraceHandle t;
  ASSERT_EQ(TraceCircleCreate(&c, 2.0, &x, &n, t.addr()), ERR_OK);
  TracePosition_t pos{t.get(), t.get()->nodes, 0, 2, 0, 0.25, 0};
  ASSERT_EQ(TraceSetStartAt(&pos, t.get()), ERR_OK);
  std::vector<TraceVertex_t> vs = Vertices(t.get());
  // A full circle is turned, not split, so it keeps its four vertices.
  ASSERT_EQ(vs.size(), 4u);
  ExpectVertex(vs[0], 0, 2, 0, 0);
  // From the new start at 90 degrees, the arc points lie half a turn on at (0, -2) and three
  // quarters on at (2, 0). Swapping them would make the circle run clockwise, which the
  // orientation check would catch.
  ExpectVertex(vs[1], 0, -2, 0, A, 1e-12);
  ExpectVertex(vs[2], 2, 0, 0, A, 1e-12);
  ExpectVertex(vs[3], 0, 2, 0, 0);
  int32_t o = 0;
  TraceOrientation(t.get(), &o);
  EXPECT_EQ(o, 1);
}

TEST(TraceSetStart, NoChangeAtTheStartOrOnOpenTraces) {
  TraceHandle sq(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}}));
  // Fraction 0 at the first node is where the trace already starts, so no vertex may be added.
  TracePosition_t pos{sq.get(), sq.get()->nodes, 0, 0, 0, 0.0, 0};
  ASSERT_EQ(TraceSetStartAt(&pos, sq.get()), ERR_OK);
  EXPECT_EQ(RingCount(sq.get()), 4);
  TraceHandle open(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}));
  // An open trace has no start to move: the call succeeds and leaves the three vertices as they
  // are.
  TracePosition_t mid{open.get(), open.get()->nodes, 1, 0, 0, 0.5, 0};
  ASSERT_EQ(TraceSetStartAt(&mid, open.get()), ERR_OK);
  EXPECT_EQ(RingCount(open.get()), 3);
  EXPECT_EQ(TraceSetStartAt(&mid, nullptr), ERR_BAD_ARG);
}

TEST(TraceSetStart, NearestPointOfAPoint) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}));
  // The nearest point is (2, 1) on the right side, 0.5 away, and becomes the new start of the
  // still closed trace.
  const Vec3_t q{2.5, 1, 0};
  ASSERT_EQ(TraceSetStartNearest(0, &q, t.get()), ERR_OK);
  ExpectVertex(Vertices(t.get()).front(), 2, 1, 0, 0);
  EXPECT_TRUE(TraceIsClosed(t.get()));
  // A null trace gives ERR_EMPTY here, whereas TraceSetStartAt answers it with ERR_BAD_ARG.
  EXPECT_EQ(TraceSetStartNearest(0, &q, nullptr), ERR_EMPTY);
}

}  // namespace
