// Contour ramps (the climb along a contour, its cut at the material top, the
// closing of open contours) and the nearest region of the cut patterns.
#include "regions/TAHCutPattern.h"
#include "regions/TAHRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/clipper_util.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

// Besides being the tolerance handed to the ramp functions, this bounds how far a ramp point may
// lie from the contour in the arc and random tests.
constexpr double kTol = 0.01;
constexpr double kPi = 3.141592653589793;
constexpr double kDeg30 = kPi / 6;

// Owns one trace and destroys it at the end of the scope. Copying is deleted because two holders
// would destroy the same ring twice. The tests pass &t directly as an output, so a holder is
// handed to a further call only where the earlier one is expected to have left it null.
struct OwnedTrace {
  Trace_t* t = nullptr;
  OwnedTrace() = default;
  explicit OwnedTrace(Trace_t* trace) : t(trace) {}
  OwnedTrace(const OwnedTrace&) = delete;
  OwnedTrace& operator=(const OwnedTrace&) = delete;
  ~OwnedTrace() { RingDestroy(&t); }
};

// The bound i + 1 < size() keeps an empty run from underflowing the unsigned index, so runs of
// zero or one point give 0.
double Length3D(const PointRun& p) {
  double l = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i)
    l += std::sqrt((p[i + 1].x - p[i].x) * (p[i + 1].x - p[i].x) + (p[i + 1].y - p[i].y) * (p[i + 1].y - p[i].y) +
                   (p[i + 1].z - p[i].z) * (p[i + 1].z - p[i].z));
  return l;
}

// Distance in XY only, so a climbing ramp can be compared with the flat contour under it. The
// projection parameter is clamped to [0, 1], which makes points beyond an end measure to that end.
// A segment without XY length takes t = 0 and measures to a.
double SegDist(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Only the stored segments count: a closed outline has to repeat its first point at the end, or
// its last edge is missed. With fewer than two points the result stays 1e300.
double PolyDist(const Vec3_t& p, const PointRun& run) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < run.size(); ++i) best = std::fmin(best, SegDist(p, run[i], run[i + 1]));
  return best;
}

// Every step of the ramp falls at the angle: drop over XY run is tan(angle)
// (the ramp runs downwards).
void ExpectSlope(const PointRun& p, double angle, size_t steps) {
  // Here steps is a number of points, not of segments, so passing size() - 1 leaves the last
  // segment out, as the test with a final vertical drop needs.
  for (size_t i = 0; i + 1 < steps; ++i) {
    const double run = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
    // Without XY run the quotient below has no meaning, so vertical or empty segments are passed
    // over.
    if (run < 1e-9) continue;
    EXPECT_NEAR((p[i].z - p[i + 1].z) / run, std::tan(angle), 1e-9) << "step " << i;
  }
}

// The climb of a ramp: without the end point, which is appended when it
// lies off the (flattened) contour.
PointRun ClimbOf(const PointRun& ramp, const Vec3_t& end) {
  // The last point is dropped only if the one before it is distinct but closer than 0.02, the sign
  // of an appended end point. That short link need not follow the ramp angle and would spoil the
  // exact length and slope checks. Any other ramp comes back whole.
  if (ramp.size() >= 2) {
    const Vec3_t& q = ramp[ramp.size() - 2];
    const double d =
        std::sqrt((q.x - end.x) * (q.x - end.x) + (q.y - end.y) * (q.y - end.y) + (q.z - end.z) * (q.z - end.z));
    if (d > 0 && d < 2 * kTol) return PointRun(ramp.begin(), ramp.end() - 1);
  }
  return ramp;
}

TEST(TahCutPatternRampAlongContour, ClosedContourRampHasTheLengthAndSlope) {
  // Worked numbers: a 3D length of 4 at 30 degrees rises 4 * sin = 2 and runs 4 * cos = 3.464 in
  // XY. Going back from x = 5 gives x = 1.536, still on the bottom edge, so no corner is involved
  // and y stays 0.
  OwnedTrace square(SquareTrace(0, 0, 10, 10));
  const Vec3_t start{5, 0, 0};
  OwnedTrace ramp;
  ASSERT_EQ(TahCutPatternRampAlongContour(kTol, 100, &start, square.t, 1, 4.0, kDeg30, &ramp.t), ERR_OK);
  ASSERT_NE(ramp.t, nullptr);
  const PointRun p = TracePoints(ramp.t);
  EXPECT_NEAR(Length3D(p), 4.0, 1e-9);
  EXPECT_NEAR(p.front().z, 2.0, 1e-9);
  ExpectPoints({p.back()}, {start});
  ExpectSlope(p, kDeg30, p.size());
  // Backwards along the counter-clockwise square: the ramp comes from the
  // bottom edge to the left of the start.
  EXPECT_NEAR(p.front().x, 5 - 4 * std::cos(kDeg30), 1e-9);
  for (const Vec3_t& v : p) EXPECT_NEAR(v.y, 0, 1e-12);
}

TEST(TahCutPatternRampAlongContour, ClimbGoesRoundTheCornerAndThroughTheStart) {
  OwnedTrace square(SquareTrace(0, 0, 10, 10));
  // A length of 30 at 0.1 rad has an XY run of about 29.85. Backwards from x = 1 that takes 1 to
  // (0, 0), 10 to (0, 10) and 10 to (10, 10), and the remaining 8.85 ends near (10, 1.15). With
  // that top point, three corners, the contour point and the start this makes six points.
  const Vec3_t start{1, 0, -3};
  OwnedTrace ramp;
  ASSERT_EQ(TahCutPatternRampAlongContour(kTol, 100, &start, square.t, 1, 30.0, 0.1, &ramp.t), ERR_OK);
  ASSERT_NE(ramp.t, nullptr);
  const PointRun p = TracePoints(ramp.t);
  // The start lies at -3 below the contour: the ramp ends at the contour
  // point (z 0) and then drops to the start.
  EXPECT_NEAR(Length3D(PointRun(p.begin(), p.end() - 1)), 30.0, 1e-9);
  ExpectPoints({p.back()}, {start});
  ExpectSlope(p, 0.1, p.size() - 1);
  const PointRun outline = TracePoints(square.t);
  for (const Vec3_t& v : PointRun(p.begin(), p.end() - 1)) EXPECT_LT(PolyDist(v, outline), 1e-9);
  // Corners passed: (0, 0), (0, 10), (10, 10).
  EXPECT_GE(p.size(), 6u);
}

TEST(TahCutPatternRampAlongContour, RampAboveTheTopIsCutThere) {
  OwnedTrace square(SquareTrace(0, 0, 10, 10));
  const Vec3_t start{5, 0, 0};
  OwnedTrace ramp;
  // Uncut, this ramp would climb to z = 2. The top at 1 removes the upper half and leaves a 3D
  // length of 1 / sin(30 degrees) = 2.
  ASSERT_EQ(TahCutPatternRampAlongContour(kTol, 1.0, &start, square.t, 1, 4.0, kDeg30, &ramp.t), ERR_OK);
  ASSERT_NE(ramp.t, nullptr);
  const PointRun p = TracePoints(ramp.t);
  EXPECT_NEAR(p.front().z, 1.0, 1e-12);
  EXPECT_NEAR(Length3D(p), 2.0, 1e-9);
  for (const Vec3_t& v : p) EXPECT_LE(v.z, 1.0 + 1e-12);
  // A ramp wholly above the top is none.
  OwnedTrace raised(PolylineTrace({{0, 0, 5}, {10, 0, 5}, {10, 10, 5}, {0, 10, 5}, {0, 0, 5}}));
  // Start and contour both lie at z = 5 and the ramp only climbs from there, so nothing is left
  // below the top at 1. That is reported as success with a null trace, not as an error.
  const Vec3_t high{5, 0, 5};
  OwnedTrace none;
  EXPECT_EQ(TahCutPatternRampAlongContour(kTol, 1.0, &high, raised.t, 1, 4.0, kDeg30, &none.t), ERR_OK);
  EXPECT_EQ(none.t, nullptr);
}

TEST(TahCutPatternRampAlongContour, NoRampWithoutFlagLengthOrAngle) {
  OwnedTrace square(SquareTrace(0, 0, 10, 10));
  const Vec3_t start{5, 0, 0};
  struct Case {
    int32_t flag;
    double length, angle;
  };
  // Each case spoils a single input. NaN has to behave like zero or a negative value, which a
  // plain "<= 0" rejection would not achieve, since comparisons with NaN are false.
  for (const Case& c : {Case{0, 4, kDeg30}, Case{1, 0, kDeg30}, Case{1, 4, 0}, Case{1, -4, kDeg30},
                        Case{1, 4, -0.5}, Case{1, std::nan(""), kDeg30}, Case{1, 4, std::nan("")}}) {
    OwnedTrace ramp;
    EXPECT_EQ(TahCutPatternRampAlongContour(kTol, 100, &start, square.t, c.flag, c.length, c.angle, &ramp.t), ERR_OK);
    EXPECT_EQ(ramp.t, nullptr);
  }
  // Without contour: refused by the path.
  OwnedTrace ramp;
  EXPECT_EQ(TahCutPatternRampAlongContour(kTol, 100, &start, nullptr, 1, 4, kDeg30, &ramp.t), ERR_BAD_ARG);
  EXPECT_EQ(ramp.t, nullptr);
  // A contour shorter than three tolerances.
  OwnedTrace tiny(SquareTrace(0, 0, 0.005, 0.005));
  // The whole round is 4 * 0.005 = 0.02, below 3 * 0.01 = 0.03.
  EXPECT_EQ(TahCutPatternRampAlongContour(kTol, 100, &start, tiny.t, 1, 4, kDeg30, &ramp.t), ERR_OK);
  EXPECT_EQ(ramp.t, nullptr);
}

TEST(TahCutPatternRampAlongContour, AbsurdLengthIsRefusedNotWalked) {
  OwnedTrace square(SquareTrace(0, 0, 10, 10));
  const Vec3_t start{5, 0, 0};
  OwnedTrace ramp;
  // The top is raised to 1e300 as well, so the rise of half the length stays below it and the
  // refusal cannot be put down to the cut at the top.
  EXPECT_EQ(TahCutPatternRampAlongContour(kTol, 1e300, &start, square.t, 1, 1e300, kDeg30, &ramp.t), ERR_BAD_ARG);
  EXPECT_EQ(ramp.t, nullptr);
  EXPECT_EQ(TahCutPatternRampAlongContour(kTol, 100, &start, square.t, 1, INFINITY, kDeg30, &ramp.t), ERR_BAD_ARG);
  // A ramp angle beyond a right angle climbs nowhere.
  EXPECT_EQ(TahCutPatternRampAlongContour(kTol, 100, &start, square.t, 1, 4, 2.0, &ramp.t), ERR_OK);
  EXPECT_EQ(ramp.t, nullptr);
}

TEST(TahCutPatternRampPath, OpenContourWalksBackAndForth) {
  OwnedTrace line(PolylineTrace({{0, 0, 0}, {4, 0, 0}}));
  const Vec3_t end{1, 0, 0};
  OwnedTrace ramp;
  const double angle = 0.05;
  ASSERT_EQ(TahCutPatternRampPath(kTol, &end, line.t, 10.0, angle, &ramp.t), ERR_OK);
  ASSERT_NE(ramp.t, nullptr);
  const PointRun p = TracePoints(ramp.t);
  EXPECT_NEAR(Length3D(p), 10.0, 1e-9);
  ExpectSlope(p, angle, p.size());
  ExpectPoints({p.back()}, {end});
  // Reversed climb: Q (1, 0) <- (0, 0) <- (4, 0) <- (0, 0) <- ... 1 + 4 + 4
  // and the last 1 towards (4, 0) again.
  ASSERT_EQ(p.size(), 5u);
  // Indices run against the climb: p[4] is the end at the bottom and p[0] the highest point. The
  // XY run is 10 * cos(0.05) = 9.9875, and after 9 units of full legs 0.9875 is left, which is
  // where p[0] lies.
  EXPECT_NEAR(p[3].x, 0, 1e-12);
  EXPECT_NEAR(p[2].x, 4, 1e-12);
  EXPECT_NEAR(p[1].x, 0, 1e-12);
  EXPECT_NEAR(p[0].x, 10 * std::cos(angle) - 9, 1e-9);
}

TEST(TahCutPatternRampPath, ContourOfSubMicronStepsGivesNoRamp) {
  // A closed contour of 12 steps whose whole round is about 6e-7: long
  // enough for the tolerance, but no step reaches 1e-6.
  std::vector<Vec3_t> pts;
  // Taking i % 12 makes the last point exactly equal to the first; computing the sine of 2 * kPi
  // would leave a rounding gap.
  for (int i = 0; i <= 12; ++i) {
    const double a = 2 * kPi * (i % 12) / 12;
    pts.push_back({1e-7 * std::cos(a), 1e-7 * std::sin(a), 0});
  }
  OwnedTrace tiny(PolylineTrace(pts));
  const Vec3_t end{1e-7, 0, 0};
  OwnedTrace ramp;
  EXPECT_EQ(TahCutPatternRampPath(1e-7, &end, tiny.t, 1.0, kDeg30, &ramp.t), ERR_OK);
  EXPECT_EQ(ramp.t, nullptr);
  // The same open: the back-and-forth walk gives up too.
  pts.pop_back();
  OwnedTrace open(PolylineTrace(pts));
  // The open ends are about 5.2e-8 apart, so the tolerance is lowered to 1e-8 to stay below that
  // gap; at 1e-7 the ends would lie within it.
  EXPECT_EQ(TahCutPatternRampPath(1e-8, &end, open.t, 1.0, kDeg30, &ramp.t), ERR_OK);
  EXPECT_EQ(ramp.t, nullptr);
}

TEST(TahCutPatternRampPath, ArcsAreFlattenedAtTheTolerance) {
  OwnedTrace circle;
  const Vec3_t centre{0, 0, 2}, xAxis{1, 0, 0}, normal{0, 0, 1};
  ASSERT_EQ(TraceCircleCreate(&centre, 5, &xAxis, &normal, &circle.t), ERR_OK);
  const Vec3_t end{0, -5, 2};
  OwnedTrace ramp;
  ASSERT_EQ(TahCutPatternRampPath(kTol, &end, circle.t, 8.0, 0.2, &ramp.t), ERR_OK);
  ASSERT_NE(ramp.t, nullptr);
  // The end lies on the true circle but not necessarily on a chord of the flattened one, so an
  // appended end point is taken off before measuring.
  const PointRun p = ClimbOf(TracePoints(ramp.t), end);
  EXPECT_EQ(TraceArcSegmentCount(ramp.t), 0);
  EXPECT_NEAR(Length3D(p), 8.0, 1e-9);
  for (const Vec3_t& v : p) EXPECT_NEAR(std::hypot(v.x, v.y), 5, kTol);
  ExpectSlope(p, 0.2, p.size());
}

// Random star contours with arcs: the ramp has the length, the slope, ends at
// the start point and lies on the contour within the tolerance.
TEST(TahCutPatternRampPath, RandomContoursKeepLengthSlopeAndPlace) {
  // The fixed seed gives the same sequence of numbers on each run, so a case number in a failure
  // message can be reproduced.
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> len(0.5, 80), ang(0.02, 1.2), where(0, 1);
  RandomStarShape shape;
  for (int k = 0; k < 40; ++k) {
    OwnedTrace star(RandomStarTrace(rng, shape));
    OwnedTrace flat;
    // The reference outline is flattened ten times finer than the ramp, so its own error uses up
    // little of the kTol allowed below.
    ASSERT_EQ(TraceToPolyline(kTol / 10, star.t, &flat.t), ERR_OK);
    const PointRun outline = TracePoints(flat.t);
    // The factor is below 1, so the index normally stops at size() - 2 and the outline's last
    // point is not picked.
    const size_t i = static_cast<size_t>(where(rng) * (outline.size() - 1));
    const Vec3_t end{outline[i].x, outline[i].y, 0};
    const double l = len(rng), a = ang(rng);
    OwnedTrace ramp;
    ASSERT_EQ(TahCutPatternRampPath(kTol, &end, star.t, l, a, &ramp.t), ERR_OK);
    ASSERT_NE(ramp.t, nullptr);
    const PointRun all = TracePoints(ramp.t);
    ExpectPoints({all.back()}, {end});
    const PointRun p = ClimbOf(all, end);
    EXPECT_NEAR(Length3D(p), l, 1e-9) << "case " << k;
    ExpectSlope(p, a, p.size());
    for (const Vec3_t& v : p) EXPECT_LT(PolyDist(v, outline), kTol) << "case " << k;
  }
}

TEST(TahCutPatternCloseLoop, OpenContourComingBackIsClosed) {
  // The last point stops 0.005 short of the first, within the tolerance of 0.01; closing adds a
  // sixth point.
  OwnedTrace t(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0.005, 0}}));
  ASSERT_EQ(TahCutPatternCloseLoop(0.01, t.t), ERR_OK);
  EXPECT_TRUE(TraceIsClosedXY(t.t));
  EXPECT_EQ(TracePoints(t.t).size(), 6u);
  // One that does not come back, or encloses too little, stays open.
  OwnedTrace u(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  ASSERT_EQ(TahCutPatternCloseLoop(0.01, u.t), ERR_OK);
  EXPECT_EQ(TracePoints(u.t).size(), 3u);
  // The ends are only 0.0001 apart, well within tolerance, but the strip encloses just 10 * 0.0001
  // = 0.001. This separates the area condition from the gap condition.
  OwnedTrace thin(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 0.0001, 0}, {0, 0.0001, 0}}));
  ASSERT_EQ(TahCutPatternCloseLoop(0.01, thin.t), ERR_OK);
  EXPECT_EQ(TracePoints(thin.t).size(), 4u);
  EXPECT_EQ(TahCutPatternCloseLoop(0.01, nullptr), ERR_BAD_ARG);
}

TEST(TahCutPatternRampStep, StepIsCutBackToTheLength) {
  OwnedTrace ramp(PolylineTrace({{0, 0, 0}}));
  TraceVertex_t next{};
  next.x = 3;
  double sum = 0;
  int32_t done = 0;
  // At slope 0.75 the full step of 3 rises 2.25 and is 3.75 long. Only 2.5 is allowed, so 2/3 of
  // it is kept: x = 2, z = 1.5. The sum then equals the limit and done is set.
  ASSERT_EQ(TahCutPatternRampStep(0.75, 2.5, &next, ramp.t, &sum, &done), ERR_OK);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(sum, 2.5);
  const PointRun p = TracePoints(ramp.t);
  ASSERT_EQ(p.size(), 2u);
  // 3-4-5 triangle: half the step.
  EXPECT_NEAR(p[1].x, 2.0, 1e-12);
  EXPECT_NEAR(p[1].z, 1.5, 1e-12);
  TraceVertex_t same{};
  same.x = 2.0 + 1e-7;
  // The limit of 10 leaves room beyond the sum of 2.5, so the refusal comes from the XY step of
  // 1e-7 alone. The ramp must keep its two points.
  EXPECT_EQ(TahCutPatternRampStep(0.75, 10, &same, ramp.t, &sum, &done), ERR_DEGENERATE);
  EXPECT_EQ(TracePoints(ramp.t).size(), 2u);
}

TEST(TahCutPatternNearestRegion, NearestTraceWinsFirstOfEquals) {
  OwnedTraceList l;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &l.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(20, 0, 30, 10), &l.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(40, 0, 50, 10), &l.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(40, -12, 50, -2), &l.l), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(l.l, &ring), ERR_OK);
  // These are borrowed pointers into the ring, valid until it is freed at the end of the test.
  std::vector<TraceNestNode_t*> nodes;
  TraceNestNode_t* n = ring;
  do {
    nodes.push_back(n);
    n = TraceNestNext(n);
  } while (n != ring);
  ASSERT_EQ(nodes.size(), 4u);
  TraceNestNode_t* out = nullptr;
  const Vec3_t p{25, 12, 0};
  ASSERT_EQ(TahCutPatternNearestRegion(&p, nodes[0], nodes[1], &out), ERR_OK);
  EXPECT_EQ(out, nodes[1]);
  // This point is 1 away from both nodes[2] (bottom edge at y = 0) and nodes[3] (top edge at y =
  // -2), so the order of the search decides.
  const Vec3_t q{45, -1, 0};
  ASSERT_EQ(TahCutPatternNearestRegion(&q, nodes[0], nodes[1], &out), ERR_OK);
  EXPECT_EQ(out, nodes[2]);
  // With no ring to search, the given node is returned although others are nearer.
  ASSERT_EQ(TahCutPatternNearestRegion(&q, nodes[0], nullptr, &out), ERR_OK);
  EXPECT_EQ(out, nodes[0]);
  // The given node keeps an equal distance.
  ASSERT_EQ(TahCutPatternNearestRegion(&q, nodes[2], nodes[3], &out), ERR_OK);
  EXPECT_EQ(out, nodes[2]);
  EXPECT_EQ(TahCutPatternNearestRegion(&q, nullptr, nodes[1], &out), ERR_BAD_ARG);
  // Brute force over random points.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> x(-10, 60), y(-10, 20);
  for (int k = 0; k < 200; ++k) {
    const Vec3_t r{x(rng), y(rng), 0};
    ASSERT_EQ(TahCutPatternNearestRegion(&r, nodes[0], nodes[1], &out), ERR_OK);
    double best = 1e300;
    TraceNestNode_t* want = nodes[0];
    for (TraceNestNode_t* c : {nodes[0], nodes[1], nodes[2], nodes[3], nodes[0]}) {
      // Distance is measured to the outline, so a point inside a square does not count as distance
      // 0.
      const double d = PolyDist(r, TracePoints(c->boundary));
      // A later node must be nearer by more than 1e-12 to replace the current one, which keeps the
      // first of equals. For the same reason the second visit to nodes[0] changes nothing.
      if (d < best - 1e-12) {
        best = d;
        want = c;
      }
    }
    EXPECT_EQ(out, want) << r.x << " " << r.y;
  }
  TraceNestFree(&ring);
}

}  // namespace
