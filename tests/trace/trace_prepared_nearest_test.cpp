// TracePreparedNearestDistanceXY against TraceNearestPointXY, which walks
// every segment: the distances must agree to the last bit. Traces of the
// kinds pocketing measures islands against: toothed outlines with arc tips,
// fans of arcs about one point, long runs of short collinear lines, lines
// through one point, degenerate and tiny segments, open traces, traces far
// from the origin; points on the traces, at arc centres, inside, outside
// and far away.
#include "trace/tracePositions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/box.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "tests/support/arc_loop_shapes.h"
#include "tests/trace/trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;
constexpr double kPi = 3.141592653589793;

// A toothed loop about (cx, cy), its first vertex at angle `turn`.
std::vector<TestVertex> Teeth(double cx, double cy, double r, double h, int n, int k, double bulge, double turn) {
  return arc_loops::TeethTurned(cx, cy, r, h, n, k, bulge, turn);
}

std::vector<TestVertex> Fan(double cx, double cy, int blades, double r) {
  std::vector<TestVertex> fan;
  for (int i = 0; i < blades; ++i) {
    const double a = 2 * kPi * i / blades;
    fan.push_back({cx, cy, 0});
    fan.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
    fan.push_back({cx + 1.1 * r * std::cos(a + 0.15), cy + 1.1 * r * std::sin(a + 0.15), 0, A});
    fan.push_back({cx + r * std::cos(a + 0.3), cy + r * std::sin(a + 0.3), 0});
  }
  fan.push_back(fan.front());
  return fan;
}

// A rectangle whose sides are runs of n short collinear lines.
std::vector<TestVertex> Runs(double x0, double y0, double w, double h, int n) {
  std::vector<TestVertex> vs;
  const double xs[5] = {x0, x0 + w, x0 + w, x0, x0}, ys[5] = {y0, y0, y0 + h, y0 + h, y0};
  for (int side = 0; side < 4; ++side)
    for (int k = 0; k < n; ++k)
      vs.push_back({xs[side] + (xs[side + 1] - xs[side]) * k / n, ys[side] + (ys[side + 1] - ys[side]) * k / n, 0});
  vs.push_back(vs.front());
  return vs;
}

struct Judge {
  int checks = 0;
  void Check(const std::vector<TestVertex>& vs, std::mt19937* rng, const char* kind, int round) {
    TraceHandle t(MakeTrace(vs));
    TracePreparedNearest_t* prepared = nullptr;
    ASSERT_EQ(TracePreparedNearestCreate(t.get(), &prepared), ERR_OK);
    Box_t box;
    TraceBox(t.get(), &box);
    const double w = box.max[0] - box.min[0] + 1e-3, h = box.max[1] - box.min[1] + 1e-3;
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Vec3_t> points;
    // Points about the box and far outside it.
    for (int k = 0; k < 40; ++k)
      points.push_back({box.min[0] - w + 3 * w * unit(*rng), box.min[1] - h + 3 * h * unit(*rng), 0});
    points.push_back({box.min[0] - 50 * w, box.max[1] + 70 * h, 0});
    // The vertices, the middles of the chords between them, and points a
    // hair off them; the centres of the arcs.
    // (every vertex of a small trace, about 150 of a large one, and every
    // arc point)
    const size_t stride = 1 + vs.size() / 150;
    for (size_t i = 0; i < vs.size(); ++i) {
      const TestVertex& v = vs[i];
      if (i % stride != 0 && (v.flags & A) == 0) continue;
      points.push_back({v.x, v.y, 3.0});
      points.push_back({v.x + 1e-12, v.y - 1e-12, 0});
      if (i + 1 < vs.size()) {
        points.push_back({(v.x + vs[i + 1].x) / 2, (v.y + vs[i + 1].y) / 2, 0});
        points.push_back({(v.x + vs[i + 1].x) / 2 + 1e-9, (v.y + vs[i + 1].y) / 2, 0});
      }
      if ((v.flags & A) != 0 && i > 0 && i + 1 < vs.size()) {
        Vec3_t centre{};
        TraceVertex_t a{}, b{}, c{};
        a.x = vs[i - 1].x, a.y = vs[i - 1].y, b.x = v.x, b.y = v.y, c.x = vs[i + 1].x, c.y = vs[i + 1].y;
        if (TraceVertexArcCentre(&a, &b, &c, &centre) == ERR_OK) points.push_back(centre);
      }
    }
    for (const Vec3_t& p : points) {
      double want = kTraceFarDistance;
      TraceNearestPointXY(&p, t.get(), nullptr, &want, nullptr, nullptr, nullptr, nullptr, nullptr);
      const double got = TracePreparedNearestDistanceXY(&p, prepared);
      EXPECT_EQ(got, want) << kind << " round " << round << " at " << p.x << ", " << p.y;
      ++checks;
    }
    TracePreparedNearestFree(&prepared);
    EXPECT_EQ(prepared, nullptr);
  }
};

TEST(TracePreparedNearest, AgreesWithTheWalkOverEverySegment) {
  std::mt19937 rng(6101);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> teeth(3, 90), step(0, 4);
  Judge judge;
  for (int round = 0; round < 60; ++round) {
    const double far = round % 3 == 0 ? 0.0 : round % 3 == 1 ? 1e3 : 1e5;
    const double cx = far + 20 * unit(rng), cy = far * unit(rng);
    // Drawn one by one, last argument first (the order of a call's arguments
    // is the compiler's; this is the order the cases were first drawn in).
    const double phase = unit(rng);
    const int steps = step(rng), count = teeth(rng);
    const double depth = 0.3 + unit(rng), radius = 5 + 40 * unit(rng);
    judge.Check(Teeth(cx, cy, radius, depth, count, steps, 0.2, phase), &rng, "teeth", round);
    judge.Check(Fan(cx, cy, 3 + round % 11, 2 + 5 * unit(rng)), &rng, "fan", round);
    const double runGap = 5 + 100 * unit(rng), runLength = 10 + 200 * unit(rng);
    judge.Check(Runs(cx, cy, runLength, runGap, 1 + (round % 12) * 40), &rng, "collinear runs", round);
    // Long lines through one point, there and back.
    std::vector<TestVertex> star;
    for (int k = 0; k < 7; ++k) {
      const double a = kPi * k / 7 + unit(rng) * 0.01, len = 1e3 * unit(rng) + 10;
      star.push_back({cx + len * std::cos(a), cy + len * std::sin(a), 0});
      star.push_back({cx - len * std::cos(a), cy - len * std::sin(a), 0});
    }
    judge.Check(star, &rng, "lines through one point", round);
    // Repeated vertices, tiny segments and a nearly straight arc, open.
    judge.Check({{cx, cy, 0},
                 {cx, cy, 0},
                 {cx + 1e-10, cy, 0},
                 {cx + 5, cy + 1e-7, 0, A},
                 {cx + 10, cy, 0},
                 {cx + 10, cy + 3, 0, A},
                 {cx + 10, cy + 6, 0},
                 {cx + 10 + 1e-13, cy + 6, 0}},
                &rng, "degenerate", round);
  }
  EXPECT_GT(judge.checks, 10000);
}

TEST(TracePreparedNearest, EmptyOrMissingIsFar) {
  TracePreparedNearest_t* prepared = nullptr;
  ASSERT_EQ(TracePreparedNearestCreate(nullptr, &prepared), ERR_OK);
  const Vec3_t p{1, 2, 0};
  EXPECT_EQ(TracePreparedNearestDistanceXY(&p, prepared), kTraceFarDistance);
  EXPECT_EQ(TracePreparedNearestDistanceXY(nullptr, prepared), kTraceFarDistance);
  EXPECT_EQ(TracePreparedNearestDistanceXY(&p, nullptr), kTraceFarDistance);
  TracePreparedNearestFree(&prepared);
  EXPECT_EQ(TracePreparedNearestCreate(nullptr, nullptr), ERR_BAD_ARG);
  TraceHandle single(MakeTrace({{3, 4, 0}}));
  ASSERT_EQ(TracePreparedNearestCreate(single.get(), &prepared), ERR_OK);
  double want = kTraceFarDistance;
  TraceNearestPointXY(&p, single.get(), nullptr, &want, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(TracePreparedNearestDistanceXY(&p, prepared), want);
  TracePreparedNearestFree(&prepared);
}

}  // namespace
