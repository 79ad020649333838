#include "trace/traceClosest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "tests/trace/trace_test_util.h"

namespace {

struct Case {
  const char* name;
  std::vector<TestVertex> a, b;
  double distance, paramA, paramB;
};

TEST(TraceMinDistance, TrueShapes) {
  const Case cases[] = {
      // Crossing lines: measured by the ends, not 0.
      {"crossing", {{0, 0, 0}, {10, 0, 0}}, {{5, -1, 0}, {5, 3, 0}}, 1, 0.5, 0},
      {"line and arc", {{-10, 0, 0}, {10, 0, 0}}, {{-5, 10, 0}, {0, 5, 0, TRACE_VF_ARC}, {5, 10, 0}}, 5, 0.5, 0.5},
      {"arc and line", {{-5, 10, 0}, {0, 5, 0, TRACE_VF_ARC}, {5, 10, 0}}, {{-10, 0, 0}, {10, 0, 0}}, 5, 0.5, 0.5},
      // The circle's nearest point lies off the arc: the nearest ends count.
      {"arc turned away", {{-10, 0, 0}, {10, 0, 0}}, {{-5, 10, 0}, {0, 15, 0, TRACE_VF_ARC}, {5, 10, 0}},
       std::sqrt(125.0), 0, 0},
      {"two arcs", {{5, 0, 0}, {0, 5, 0, TRACE_VF_ARC}, {-5, 0, 0}}, {{-5, 20, 0}, {0, 15, 0, TRACE_VF_ARC}, {5, 20, 0}},
       10, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    TraceHandle a(MakeTrace(c.a)), b(MakeTrace(c.b));
    double d = 0;
    TraceClosestSide_t onA{}, onB{};
    TraceMinDistance(a.get(), b.get(), &d, &onA, &onB);
    EXPECT_NEAR(d, c.distance, 1e-9) << c.name;
    EXPECT_NEAR(onA.param, c.paramA, 1e-9) << c.name;
    EXPECT_NEAR(onB.param, c.paramB, 1e-9) << c.name;
    EXPECT_EQ(onA.nodes[0], a.get()->nodes) << c.name;
    EXPECT_EQ(onB.nodes[0], b.get()->nodes) << c.name;
    EXPECT_EQ(onA.vertices[1], TraceLastVertex(a.get())) << c.name;
  }
}

TEST(TraceMinDistance, NothingToMeasure) {
  TraceHandle one(MakeTrace({{0, 0, 0}})), line(MakeTrace({{1, 0, 0}, {2, 0, 0}}));
  TraceHandle tiny(MakeTrace({{5, 0, 0}, {5 + 1e-7, 0, 0}}));
  for (const Trace_t* t : {one.get(), tiny.get()}) {
    double d = 0;
    TraceClosestSide_t onA{}, onB{};
    TraceMinDistance(t, line.get(), &d, &onA, &onB);
    EXPECT_EQ(d, DBL_MAX);
    EXPECT_EQ(onA.param, DBL_MAX);
    EXPECT_EQ(onB.param, DBL_MAX);
  }
  double d = 0;
  TraceMinDistance(nullptr, line.get(), &d, nullptr, nullptr);
  EXPECT_EQ(d, DBL_MAX);
}

TEST(TraceMinDistance, TiesKeepTheFirstPair) {
  TraceHandle a(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  TraceHandle b(MakeTrace({{0, 2, 0}, {5, 2, 0}, {10, 2, 0}}));
  double d = 0;
  TraceClosestSide_t onB{};
  TraceMinDistance(a.get(), b.get(), &d, nullptr, &onB);
  EXPECT_NEAR(d, 2, 1e-12);
  EXPECT_EQ(onB.nodes[0], b.get()->nodes);
}

TEST(TraceMinDistanceLinear, ParallelSkewAndBeyondTheEnd) {
  {
    TraceHandle a(MakeTrace({{0, 0, 0}, {10, 0, 0}})), b(MakeTrace({{3, 1, 0}, {10, 1, 0}}));
    double d = 0;
    TraceClosestSide_t onA{}, onB{};
    ASSERT_EQ(TraceMinDistanceLinear(a.get(), b.get(), &d, &onA, &onB), ERR_OK);
    EXPECT_EQ(onA.param, 0);
    EXPECT_EQ(onB.param, 0);
    ExpectVec(onA.point, 0, 0, 0);
    ExpectVec(onB.point, 3, 1, 0);
    EXPECT_NEAR(d, std::sqrt(10.0), 1e-12);
  }
  {
    // Skew lines meeting above the middle of A.
    TraceHandle a(MakeTrace({{0, 0, 0}, {10, 0, 0}})), b(MakeTrace({{5, -5, 2}, {5, 5, 2}}));
    double d = 0;
    TraceClosestSide_t onA{}, onB{};
    ASSERT_EQ(TraceMinDistanceLinear(a.get(), b.get(), &d, &onA, &onB), ERR_OK);
    EXPECT_NEAR(d, 2, 1e-12);
    EXPECT_NEAR(onA.param, 0.5, 1e-12);
    EXPECT_NEAR(onB.param, 0.5, 1e-12);
  }
  {
    // The nearest place lies beyond A's end: dropped.
    TraceHandle a(MakeTrace({{0, 0, 0}, {1, 0, 0}})), b(MakeTrace({{5, -1, 1}, {5, 1, 1}}));
    double d = 0;
    ASSERT_EQ(TraceMinDistanceLinear(a.get(), b.get(), &d, nullptr, nullptr), ERR_OK);
    EXPECT_EQ(d, DBL_MAX);
  }
  double d = 0;
  EXPECT_EQ(TraceMinDistanceLinear(nullptr, nullptr, &d, nullptr, nullptr), ERR_FAILED);
}

TEST(TraceListNodeCompareStartDistance, ComparesWithTheReferencePoint) {
  TraceResetReferencePointForTests();
  TraceListHandle list;
  TraceListAppend(MakeTrace({{1, 0, 0}, {9, 9, 0}}), list.addr());
  TraceListAppend(MakeTrace({{5, 0, 0}, {9, 9, 0}}), list.addr());
  TraceListNode_t* first = list.l;
  TraceListNode_t* second = TraceListNext(list.l);
  EXPECT_EQ(TraceListNodeCompareStartDistance(&first, &second), -1);
  EXPECT_EQ(TraceListNodeCompareStartDistance(&second, &first), 1);
  EXPECT_EQ(TraceListNodeCompareStartDistance(&first, &first), 0);
  const Vec3_t far{6, 0, 0};
  TraceSetReferencePoint(&far);
  EXPECT_EQ(TraceListNodeCompareStartDistance(&first, &second), 1);
  TraceResetReferencePointForTests();
  ExpectVec(TraceReferencePoint(), 0, 0, 0);
}

// An arc for the judge: centre, radius, start angle and signed sweep.
struct JudgeArc {
  double cx, cy, r, a0, sweep;
  Vec3_t At(double u) const {
    const double a = a0 + u * sweep;
    return {cx + r * std::cos(a), cy + r * std::sin(a), 0};
  }
  // Exact XY distance of a point to the arc: the radial point when it lies
  // within the sweep, else the nearer end.
  double DistanceTo(const Vec3_t& p) const {
    const double dx = p.x - cx, dy = p.y - cy;
    const double l = std::hypot(dx, dy);
    double rel = std::atan2(dy, dx) - a0;
    if (sweep > 0) {
      rel = std::fmod(std::fmod(rel, 2 * M_PI) + 2 * M_PI, 2 * M_PI);
      if (rel <= sweep) return std::fabs(l - r);
    } else {
      rel = std::fmod(std::fmod(-rel, 2 * M_PI) + 2 * M_PI, 2 * M_PI);
      if (rel <= -sweep) return std::fabs(l - r);
    }
    const Vec3_t s = At(0), e = At(1);
    return std::min(std::hypot(p.x - s.x, p.y - s.y), std::hypot(p.x - e.x, p.y - e.y));
  }
};

double SegmentDistance(const Vec3_t& a, const Vec3_t& b, const Vec3_t& p) {
  const double vx = b.x - a.x, vy = b.y - a.y, l2 = vx * vx + vy * vy;
  const double t = l2 > 0 ? std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(a.x + t * vx - p.x, a.y + t * vy - p.y);
}

// A segment never comes out nearer to an arc than it is, and the two points
// found lie on the shapes, whatever way the segment's line passes the circle:
// beyond the segment's end (a keyhole once put a tool centre inside an
// island through such a foot), along a tangent, through the centre, or as one
// of a fan of segments from one point. Judge: both shapes sampled densely,
// each sample measured exactly against the other shape.
TEST(TraceSegmentClosest, LineAndArcNeverNearerThanTheShapes) {
  std::mt19937 rng(20261213);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto range = [&](double lo, double hi) { return lo + (hi - lo) * u(rng); };
  int footBeyondEnd = 0;
  for (int c = 0; c < 400; ++c) {
    JudgeArc arc{range(-5, 5), range(-5, 5), range(0.5, 5), range(-M_PI, M_PI), range(0.2, 2 * M_PI - 0.2)};
    if (c / 4 % 2 == 1) arc.sweep = -arc.sweep;
    Vec3_t s0, s1;
    switch (c % 4) {
      case 0: {  // the line's foot beyond the segment: the segment stops short of the arc's side
        const double a = range(-M_PI, M_PI), off = range(0, 1.2) * arc.r;
        const double dx = -std::sin(a), dy = std::cos(a);
        const Vec3_t foot{arc.cx + off * std::cos(a), arc.cy + off * std::sin(a), 0};
        const double t0 = range(1.5, 8) * arc.r, len = range(0.5, 10);
        s0 = {foot.x - t0 * dx, foot.y - t0 * dy, 0};
        s1 = {foot.x - (t0 - std::min(len, t0 - 1.05 * arc.r)) * dx,
              foot.y - (t0 - std::min(len, t0 - 1.05 * arc.r)) * dy, 0};
        break;
      }
      case 1: {  // along a tangent of the circle
        const double a = range(-M_PI, M_PI);
        const Vec3_t touch{arc.cx + arc.r * std::cos(a), arc.cy + arc.r * std::sin(a), 0};
        const double dx = -std::sin(a), dy = std::cos(a), t0 = range(-6, 6), len = range(0.5, 6);
        s0 = {touch.x + t0 * dx, touch.y + t0 * dy, 0};
        s1 = {s0.x + len * dx, s0.y + len * dy, 0};
        break;
      }
      case 2: {  // radial, through the centre or short of it
        const double a = range(-M_PI, M_PI), t0 = range(-8, 8), len = range(0.5, 8);
        s0 = {arc.cx + t0 * std::cos(a), arc.cy + t0 * std::sin(a), 0};
        s1 = {s0.x + len * std::cos(a), s0.y + len * std::sin(a), 0};
        break;
      }
      default: {  // a fan of segments from one point outside the circle
        const double a = 2 * M_PI * (c / 4 % 16) / 16.0;
        s0 = {arc.cx + 2 * arc.r, arc.cy, 0};
        s1 = {s0.x + range(0.5, 3) * std::cos(a), s0.y + range(0.5, 3) * std::sin(a), 0};
        break;
      }
    }
    const Vec3_t a0 = arc.At(0), am = arc.At(0.5), a1 = arc.At(1);
    TraceHandle line(MakeTrace({{s0.x, s0.y, 0}, {s1.x, s1.y, 0}}));
    TraceHandle curve(MakeTrace({{a0.x, a0.y, 0}, {am.x, am.y, 0, TRACE_VF_ARC}, {a1.x, a1.y, 0}}));
    RingNode_t* cl = nullptr;
    RingNode_t* ca = nullptr;
    TraceSegment_t sl{}, sa{};
    ASSERT_TRUE(TraceNextSegment(line.get(), &cl, &sl));
    ASSERT_TRUE(TraceNextSegment(curve.get(), &ca, &sa));
    ASSERT_EQ(sa.kind, TRACE_SEG_ARC);

    const int n = 4000;
    double judge = DBL_MAX;
    for (int i = 0; i <= n; ++i) {
      const double t = double(i) / n;
      judge = std::min(judge, arc.DistanceTo({s0.x + t * (s1.x - s0.x), s0.y + t * (s1.y - s0.y), 0}));
      judge = std::min(judge, SegmentDistance(s0, s1, arc.At(t)));
    }
    const double slack = 1e-7 + 2.0 * (std::hypot(s1.x - s0.x, s1.y - s0.y) + std::fabs(arc.sweep) * arc.r) / n;
    for (bool lineFirst : {true, false}) {
      double d = -1, fa = 0, fb = 0;
      Vec3_t pa, pb;
      ASSERT_EQ(lineFirst ? TraceSegmentClosest(&sl, &sa, &d, &pa, &pb, &fa, &fb)
                          : TraceSegmentClosest(&sa, &sl, &d, &pb, &pa, &fb, &fa),
                ERR_OK);
      // pa on the segment, pb on the arc, fa the segment's parameter.
      EXPECT_GE(d, judge - slack) << "case " << c;
      EXPECT_NEAR(d, std::hypot(pa.x - pb.x, pa.y - pb.y), 1e-9) << "case " << c;
      EXPECT_LT(SegmentDistance(s0, s1, pa), 1e-9) << "case " << c;
      EXPECT_LT(arc.DistanceTo(pb), 1e-9) << "case " << c;
      EXPECT_GE(fa, -1e-12) << "case " << c;
      EXPECT_LE(fa, 1 + 1e-12) << "case " << c;
    }
    // Count the cases where the whole line's foot falls beyond the segment
    // while its circle point is on the arc: the cases the mend is about.
    const double vx = s1.x - s0.x, vy = s1.y - s0.y;
    const double tf = ((arc.cx - s0.x) * vx + (arc.cy - s0.y) * vy) / (vx * vx + vy * vy);
    if (tf < 0 || tf > 1) ++footBeyondEnd;
  }
  EXPECT_GT(footBeyondEnd, 100);
}

// The pocket's channel edge and an island's circle: the segment's line
// passes 1.8 under the centre, its foot lies half its length beyond its end.
TEST(TraceSegmentClosest, LineWhoseFootLiesBeyondItsEnd) {
  const double cx = 7, cy = 1, r = 2.5;
  TraceHandle line(MakeTrace({{-2.88, -0.8, 0}, {3.77, -0.8, 0}}));
  TraceHandle curve(MakeTrace({{cx + r, cy, 0}, {cx, cy - r, 0, TRACE_VF_ARC}, {cx - r, cy, 0}}));
  double d = 0;
  TraceClosestSide_t onA{}, onB{};
  TraceMinDistance(line.get(), curve.get(), &d, &onA, &onB);
  // The segment's end (3.77, -0.8) against the circle.
  EXPECT_NEAR(d, std::hypot(cx - 3.77, cy + 0.8) - r, 1e-9);
  EXPECT_EQ(onA.param, 1.0);
  ExpectVec(onA.point, 3.77, -0.8, 0);
  EXPECT_NEAR(std::hypot(onB.point.x - cx, onB.point.y - cy), r, 1e-9);
}

}  // namespace
