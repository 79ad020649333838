// Start points of regions: the first start point inside, the path inside
// the region to the first pass (judged by sampling it against the region's
// own shape), the clear approach and the segment test.
#include "regions/TRACEStartPt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/tracePolyline.h"

namespace {

constexpr double kEps = 1e-9;

Trace_t* Circle(double cx, double cy, double r, double z, bool clockwise) {
  const Vec3_t c{cx, cy, z}, xAxis{1, 0, 0}, normal{0, 0, clockwise ? -1.0 : 1.0};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &xAxis, &normal, &t), ERR_OK);
  return t;
}

Trace_t* SquareAt(double x0, double y0, double x1, double y1, double z) {
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}

TEST(TraceStartPtFirstInside, FirstStartPointInTheRegionOrOnABoundary) {
  NestRegion region({SquareAt(0, 0, 20, 20, 0), Circle(10, 10, 2, 0, true)});
  Vec3_t p{-1, -1, -1};
  OwnedTraceList none;
  EXPECT_EQ(TraceStartPtFirstInside(none.l, region.nest, &p), 0);
  struct Case {
    const char* name;
    std::vector<PointRun> starts;
    int found;
    Vec3_t point;
  };
  const Case cases[] = {
      {"all outside or in the hole", {{{-5, 5, 0}, {1, 1, 0}}, {{10, 10, 0}, {10, 11, 0}}}, 0, {}},
      {"the second inside", {{{30, 5, 0}, {5, 5, 0}}, {{5, 6, 7}, {1, 1, 0}}, {{4, 4, 0}}}, 1, {5, 6, 7}},
      {"on the hole's boundary", {{{10, 10, 0}}, {{12, 10, 1}, {30, 30, 0}}}, 1, {12, 10, 1}},
      {"on the outer boundary", {{{0, 3, 0}, {5, 5, 0}}}, 1, {0, 3, 0}},
  };
  for (const Case& c : cases) {
    OwnedTraceList starts;
    for (const PointRun& run : c.starts) AppendPolyline(run, &starts.l);
    p = Vec3_t{-1, -1, -1};
    EXPECT_EQ(TraceStartPtFirstInside(starts.l, region.nest, &p), c.found) << c.name;
    if (c.found == 0) continue;
    EXPECT_NEAR(p.x, c.point.x, kEps) << c.name;
    EXPECT_NEAR(p.y, c.point.y, kEps) << c.name;
    EXPECT_NEAR(p.z, c.point.z, kEps) << c.name;
  }
  OwnedTraceList one;
  AppendPolyline({{5, 5, 0}}, &one.l);
  EXPECT_EQ(TraceStartPtFirstInside(one.l, nullptr, &p), 0);
}

// The points of the path at a fine chord.
PointRun Flattened(const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(0.001, t, &pts), ERR_OK);
  PointRun out;
  for (int i = 0; i < ArrayCount(pts); ++i) out.push_back(*static_cast<const Vec3_t*>(ArrayAt(pts, i)));
  ArrayFree(pts);
  return out;
}

TEST(TraceStartPtPathInside, AroundARoundHoleEitherWay) {
  // The square at height 2 with a counter-clockwise round hole between A
  // and B: the path runs to the hole, along it in its direction (under it,
  // y < 10), and on to B; reversed it goes over it.
  for (int32_t reverse : {0, 1}) {
    NestRegion region({SquareAt(0, 0, 20, 20, 2), Circle(10, 10, 2, 2, false)});
    const Vec3_t a{3, 10, 0}, b{17, 10, 0};
    OwnedTraceList path;
    ASSERT_EQ(TraceStartPtPathInside(reverse, &a, &b, region.nest, &path.l), ERR_OK);
    ASSERT_NE(path.l, nullptr);
    const PointRun pts = Flattened(path.l->trace);
    ASSERT_GE(pts.size(), 4u);
    EXPECT_NEAR(pts.front().x, 3, kEps);
    EXPECT_NEAR(pts.back().x, 17, kEps);
    double lowest = 10, highest = 10;
    for (const Vec3_t& p : pts) {
      EXPECT_NEAR(p.z, 2, kEps);
      EXPECT_GE(std::hypot(p.x - 10, p.y - 10), 2 - 1e-6);
      lowest = std::min(lowest, p.y);
      highest = std::max(highest, p.y);
    }
    if (reverse == 0) {
      EXPECT_NEAR(lowest, 8, 1e-3);
      EXPECT_NEAR(highest, 10, 1e-9);
    } else {
      EXPECT_NEAR(lowest, 10, 1e-9);
      EXPECT_NEAR(highest, 12, 1e-3);
    }
  }
}

TEST(TraceStartPtPathInside, StraightLineCases) {
  NestRegion region({SquareAt(0, 0, 20, 20, 1), Circle(10, 10, 2, 1, false)});
  struct Case {
    const char* name;
    Vec3_t a, b;
  };
  const Case cases[] = {
      {"no crossing", {2, 2, 0}, {18, 3, 0}},
      {"from the boundary inwards", {0, 5, 0}, {6, 5, 0}},
  };
  for (const Case& c : cases) {
    OwnedTraceList path;
    ASSERT_EQ(TraceStartPtPathInside(0, &c.a, &c.b, region.nest, &path.l), ERR_OK) << c.name;
    ASSERT_NE(path.l, nullptr) << c.name;
    ExpectPoints(TracePoints(path.l->trace), {{c.a.x, c.a.y, 1}, {c.b.x, c.b.y, 1}});
  }
  // A line meeting only the hole at its start is whole too.
  {
    const Vec3_t a{12, 10, 0}, b{16, 10, 0};
    OwnedTraceList path;
    ASSERT_EQ(TraceStartPtPathInside(0, &a, &b, region.nest, &path.l), ERR_OK);
    ASSERT_NE(path.l, nullptr);
    ExpectPoints(TracePoints(path.l->trace), {{12, 10, 1}, {16, 10, 1}});
  }
  const Vec3_t a{30, 30, 0}, b{40, 25, 0};
  OwnedTraceList path;
  EXPECT_EQ(TraceStartPtPathInside(0, &a, &b, nullptr, &path.l), ERR_BAD_ARG);
  EXPECT_EQ(TraceStartPtPathInside(0, nullptr, &b, region.nest, &path.l), ERR_BAD_ARG);
}

TEST(TraceStartPtPathInside, RandomPathsStayInsideTheRegion) {
  // Judge: the region's own shape (square less disc), sampled along the
  // flattened path.
  std::mt19937 rng(124);
  std::uniform_real_distribution<double> coord(0.5, 19.5), centre(6, 14), radius(1, 3);
  int paths = 0;
  for (int round = 0; round < 150; ++round) {
    const double cx = centre(rng), cy = centre(rng), r = radius(rng);
    NestRegion region({SquareAt(0, 0, 20, 20, 0), Circle(cx, cy, r, 0, round % 2 == 0)});
    Vec3_t a{}, b{};
    do a = Vec3_t{coord(rng), coord(rng), 0};
    while (std::hypot(a.x - cx, a.y - cy) < r + 0.1);
    do b = Vec3_t{coord(rng), coord(rng), 0};
    while (std::hypot(b.x - cx, b.y - cy) < r + 0.1);
    OwnedTraceList path;
    ASSERT_EQ(TraceStartPtPathInside(round % 3 == 0, &a, &b, region.nest, &path.l), ERR_OK) << round;
    ASSERT_NE(path.l, nullptr) << round;
    ASSERT_EQ(BsListCount(path.l), 1);
    const PointRun pts = Flattened(path.l->trace);
    EXPECT_NEAR(pts.front().x, a.x, 1e-9) << round;
    EXPECT_NEAR(pts.front().y, a.y, 1e-9) << round;
    EXPECT_NEAR(pts.back().x, b.x, 1e-9) << round;
    EXPECT_NEAR(pts.back().y, b.y, 1e-9) << round;
    for (size_t i = 0; i < pts.size(); ++i) {
      const Vec3_t& p = pts[i];
      EXPECT_GE(std::hypot(p.x - cx, p.y - cy), r - 1e-6) << round;
      if (i == 0) continue;
      // Consecutive points are joined: no jump across the hole.
      EXPECT_LE(std::hypot(p.x - pts[i - 1].x, p.y - pts[i - 1].y), 30.0) << round;
      const Vec3_t m{(p.x + pts[i - 1].x) / 2, (p.y + pts[i - 1].y) / 2, 0};
      EXPECT_GE(std::hypot(m.x - cx, m.y - cy), r - 1e-3) << round << " segment " << i;
    }
    ++paths;
  }
  EXPECT_EQ(paths, 150);
}

TEST(TraceStartPtClearApproach, NearestPointOrAClearCandidate) {
  NestRegion plain({SquareAt(0, 0, 20, 20, 0)});
  const Vec3_t outside{-5, 10, 0};
  Vec3_t q{};
  int32_t found = 0;
  ASSERT_EQ(TraceStartPtClearApproach(&outside, plain.nest, &q, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(q.x, 0, kEps);
  EXPECT_NEAR(q.y, 10, kEps);
  // From inside, a hole between the point and the nearest boundary point:
  // a candidate on the fan whose segment misses the hole.
  NestRegion holed({SquareAt(0, 0, 20, 20, 0), Circle(10, 2, 1, 0, true)});
  const Vec3_t inside{10, 4, 0};
  found = 0;
  ASSERT_EQ(TraceStartPtClearApproach(&inside, holed.nest, &q, &found), ERR_OK);
  ASSERT_EQ(found, 1);
  // The segment keeps clear of the disc (distance from its centre to the
  // segment above the radius).
  const double dx = q.x - inside.x, dy = q.y - inside.y, len2 = dx * dx + dy * dy;
  const double t = std::clamp(((10 - inside.x) * dx + (2 - inside.y) * dy) / len2, 0.0, 1.0);
  EXPECT_GT(std::hypot(inside.x + t * dx - 10, inside.y + t * dy - 2), 1.0);
  EXPECT_NEAR(std::hypot(dx, dy), std::sqrt(800.0), 1e-9);
  EXPECT_EQ(q.z, 0);
}

TEST(TraceStartPtLineCrosses, AnyOuterTraceOfTheRing) {
  OwnedTraceList traces;
  ASSERT_EQ(TraceListAppend(SquareAt(0, 0, 4, 4, 0), &traces.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareAt(10, 0, 14, 4, 0), &traces.l), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(traces.l, &ring), ERR_OK);
  struct Case {
    Vec3_t p, q;
    int crosses;
  };
  const Case cases[] = {
      {{5, 2, 0}, {9, 2, 0}, 0},
      {{5, 2, 0}, {11, 2, 0}, 1},
      {{-1, 2, 0}, {1, 2, 0}, 1},
      {{1, 1, 0}, {3, 3, 0}, 0},
      {{5, -1, 0}, {5, 9, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TraceStartPtLineCrosses(&c.p, &c.q, ring), c.crosses);
  EXPECT_EQ(TraceStartPtLineCrosses(&cases[1].p, &cases[1].q, nullptr), 0);
  TraceNestFree(&ring);
}

}  // namespace
