#include "trace/traceNearest.h"

#include <gtest/gtest.h>

#include <cmath>

#include "trace/traceMeasure.h"
#include "trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;

TEST(TraceNearest, PointsInXYAnd3D) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {4, 0, 8}, {4, 4, 8}}));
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
  const Vec3_t q3{4, 2, 8};
  TraceNearestPoint3D(&q3, t.get(), &p, &d, &param, &v0, &v1, &start, &next);
  ExpectVec(p, 4, 2, 8);
  EXPECT_NEAR(d, 0.0, 1e-15);
  EXPECT_EQ(start, RingNodeAt(t.get(), 1));
}

TEST(TraceNearest, TiesKeepTheEarlierSegmentAndArcsAreExact) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}));
  const Vec3_t q{3, -1, 0};
  RingNode_t* start = nullptr;
  double d = 0;
  TraceNearestPointXY(&q, t.get(), nullptr, &d, nullptr, nullptr, nullptr, &start, nullptr);
  EXPECT_EQ(start, t.get()->nodes);
  EXPECT_NEAR(d, std::sqrt(2.0), 1e-15);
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

TEST(TraceRayHit, NearestHitAlongTheRay) {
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
  double dist = 5;
  Vec3_t p{};
  TraceRayHit(&o, &d, t.get(), &p, &dist, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(dist, 0.0);
  // A single vertex behind the origin on the ray's line counts.
  TraceHandle one(MakeTrace({{-3, 0, 1}}));
  TraceRayHit(&o, &d, one.get(), &p, &dist, nullptr, nullptr, nullptr, nullptr, nullptr);
  ExpectVec(p, -3, 0, 1);
  EXPECT_NEAR(dist, 3.0, 1e-15);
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
    EXPECT_NEAR(param, cs.angle / kTwoPi, 1e-12);
  }
}

TEST(TraceSetStart, OnALineOfASquare) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}));
  TracePosition_t pos{t.get(), t.get()->nodes, 1, 0, 0, 0.5, 0};
  double before = 0;
  TraceLength(t.get(), &before);
  ASSERT_EQ(TraceSetStartAt(&pos, t.get()), ERR_OK);
  std::vector<TraceVertex_t> vs = Vertices(t.get());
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
  TracePosition_t pos{t.get(), t.get()->nodes, s, s, 0, 0.25, 0};
  ASSERT_EQ(TraceSetStartAt(&pos, t.get()), ERR_OK);
  std::vector<TraceVertex_t> vs = Vertices(t.get());
  ASSERT_EQ(vs.size(), 7u);
  ExpectVertex(vs[0], s, s, 0, 0);
  EXPECT_EQ(vs[1].flags, A);
  EXPECT_NEAR(std::hypot(vs[1].x, vs[1].y), 1.0, 1e-12);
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
  ASSERT_EQ(vs.size(), 4u);
  ExpectVertex(vs[0], 0, 2, 0, 0);
  ExpectVertex(vs[1], 0, -2, 0, A, 1e-12);
  ExpectVertex(vs[2], 2, 0, 0, A, 1e-12);
  ExpectVertex(vs[3], 0, 2, 0, 0);
  int32_t o = 0;
  TraceOrientation(t.get(), &o);
  EXPECT_EQ(o, 1);
}

TEST(TraceSetStart, NoChangeAtTheStartOrOnOpenTraces) {
  TraceHandle sq(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}}));
  TracePosition_t pos{sq.get(), sq.get()->nodes, 0, 0, 0, 0.0, 0};
  ASSERT_EQ(TraceSetStartAt(&pos, sq.get()), ERR_OK);
  EXPECT_EQ(RingCount(sq.get()), 4);
  TraceHandle open(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}));
  TracePosition_t mid{open.get(), open.get()->nodes, 1, 0, 0, 0.5, 0};
  ASSERT_EQ(TraceSetStartAt(&mid, open.get()), ERR_OK);
  EXPECT_EQ(RingCount(open.get()), 3);
  EXPECT_EQ(TraceSetStartAt(&mid, nullptr), ERR_BAD_ARG);
}

TEST(TraceSetStart, NearestPointOfAPoint) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}));
  const Vec3_t q{2.5, 1, 0};
  ASSERT_EQ(TraceSetStartNearest(0, &q, t.get()), ERR_OK);
  ExpectVertex(Vertices(t.get()).front(), 2, 1, 0, 0);
  EXPECT_TRUE(TraceIsClosed(t.get()));
  EXPECT_EQ(TraceSetStartNearest(0, &q, nullptr), ERR_EMPTY);
}

}  // namespace
