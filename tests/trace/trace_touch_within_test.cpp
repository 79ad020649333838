// The contact test within a tolerance: cases where only the pair of nearest
// points inside two segments decides (an arc over a line, two arcs facing
// each other), and generated outlines judged against the smallest distance
// between the traces flattened finely, measured over every pair of their
// chords.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/array.h"
#include "tests/support/judge_depth.h"
#include "trace/tracePolyline.h"
#include "trace/tracePositions.h"
#include "trace_test_util.h"

namespace touch_within_test {
namespace {

constexpr int32_t A = TRACE_VF_ARC;

TEST(TracesTouchWithin, PairsOfTraces) {
  const std::vector<TestVertex> upperArc{{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}};
  struct Case {
    const char* name;
    std::vector<TestVertex> a, b;
    double tolerance;
    int touch;
  } cases[] = {
      {"crossing", {{0, 0, 0}, {2, 2, 0}}, {{0, 2, 0}, {2, 0, 0}}, 0.0, 1},
      {"parallel lines 0.5 apart, tolerance 0.6", {{0, 0, 0}, {4, 0, 0}}, {{1, 0.5, 0}, {3, 0.5, 0}}, 0.6, 1},
      {"parallel lines 0.5 apart, tolerance 0.4", {{0, 0, 0}, {4, 0, 0}}, {{1, 0.5, 0}, {3, 0.5, 0}}, 0.4, 0},
      {"end 1e-7 off a line, tolerance 1e-6", {{0, 0, 0}, {4, 0, 0}}, {{2, 1e-7, 0}, {2, 3, 0}}, 1e-6, 1},
      {"end 2e-6 off a line, tolerance 1e-6", {{0, 0, 0}, {4, 0, 0}}, {{2, 2e-6, 0}, {2, 3, 0}}, 1e-6, 0},
      // Ends far apart: only the arc's top against the line decides.
      {"line 0.5 above an arc's top, tolerance 0.6", upperArc, {{-2, 1.5, 0}, {2, 1.5, 0}}, 0.6, 1},
      {"line 0.5 above an arc's top, tolerance 0.4", upperArc, {{-2, 1.5, 0}, {2, 1.5, 0}}, 0.4, 0},
      // The line's nearest point lies on the arc's circle but off its sweep.
      {"line under the missing half of the circle", upperArc, {{-2, -1.2, 0}, {2, -1.2, 0}}, 0.5, 0},
      // Two arcs facing each other across a gap of 0.5 on the line of their centres.
      {"arcs 0.5 apart, tolerance 0.6", upperArc, {{-1, 2.5, 0}, {0, 1.5, 0, A}, {1, 2.5, 0}}, 0.6, 1},
      {"arcs 0.5 apart, tolerance 0.4", upperArc, {{-1, 2.5, 0}, {0, 1.5, 0, A}, {1, 2.5, 0}}, 0.4, 0},
      {"far apart", {{0, 0, 0}, {1, 0, 0}}, {{10, 10, 0}, {11, 10, 0}}, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle a(MakeTrace(c.a)), b(MakeTrace(c.b));
    int32_t out = 9;
    ASSERT_EQ(TracesTouchWithin(c.tolerance, a.get(), b.get(), &out), ERR_OK);
    EXPECT_EQ(out, c.touch);
    ASSERT_EQ(TracesTouchWithin(c.tolerance, b.get(), a.get(), &out), ERR_OK);
    EXPECT_EQ(out, c.touch);
    TracePreparedSegments_t* prepared = nullptr;
    ASSERT_EQ(TracePreparedSegmentsCreate(b.get(), &prepared), ERR_OK);
    out = 9;
    EXPECT_EQ(TracesTouchWithinPrepared(c.tolerance, a.get(), prepared, &out), ERR_OK);
    EXPECT_EQ(out, c.touch);
    TracePreparedSegmentsFree(&prepared);
  }
}

TEST(TracesTouchWithin, BadArgumentsAndMissingTraces) {
  TraceHandle a(MakeTrace({{0, 0, 0}, {1, 0, 0}}));
  int32_t out = 9;
  EXPECT_EQ(TracesTouchWithin(1.0, a.get(), nullptr, &out), ERR_OK);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(TracesTouchWithin(1.0, nullptr, a.get(), &out), ERR_OK);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(TracesTouchWithin(1.0, a.get(), a.get(), nullptr), ERR_BAD_ARG);
  for (const double bad : {-1.0, std::nan(""), HUGE_VAL}) {
    out = 9;
    EXPECT_EQ(TracesTouchWithin(bad, a.get(), a.get(), &out), ERR_BAD_ARG) << bad;
    EXPECT_EQ(TracesTouchWithinPrepared(bad, a.get(), nullptr, &out), ERR_BAD_ARG) << bad;
  }
  EXPECT_EQ(TracesTouchWithinPrepared(1.0, a.get(), nullptr, &out), ERR_OK);
  EXPECT_EQ(out, 0);
}

// ---- Judged against every pair of fine chords ---------------------------------

constexpr double kFine = 2e-4;

struct Pt {
  double x, y;
};

std::vector<Pt> Fine(const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(kFine, t, &pts), ERR_OK);
  std::vector<Pt> out;
  for (int i = 0; i < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    out.push_back({p.x, p.y});
  }
  ArrayFree(pts);
  return out;
}

double PointSegment(const Pt& p, const Pt& a, const Pt& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

bool Cross(const Pt& a, const Pt& b, const Pt& c, const Pt& d) {
  auto side = [](const Pt& p, const Pt& q, const Pt& r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
  const double s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
  return ((s1 > 0) != (s2 > 0)) && ((s3 > 0) != (s4 > 0));
}

// The smallest distance between the two chord chains.
double ChainDistance(const std::vector<Pt>& p, const std::vector<Pt>& q) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const double lx = std::min(p[i].x, p[i + 1].x), hx = std::max(p[i].x, p[i + 1].x);
    const double ly = std::min(p[i].y, p[i + 1].y), hy = std::max(p[i].y, p[i + 1].y);
    for (size_t j = 0; j + 1 < q.size(); ++j) {
      const double gx = std::max({0.0, std::min(q[j].x, q[j + 1].x) - hx, lx - std::max(q[j].x, q[j + 1].x)});
      const double gy = std::max({0.0, std::min(q[j].y, q[j + 1].y) - hy, ly - std::max(q[j].y, q[j + 1].y)});
      if (std::hypot(gx, gy) >= best) continue;
      if (Cross(p[i], p[i + 1], q[j], q[j + 1])) return 0.0;
      best = std::min({best, PointSegment(p[i], q[j], q[j + 1]), PointSegment(p[i + 1], q[j], q[j + 1]),
                       PointSegment(q[j], p[i], p[i + 1]), PointSegment(q[j + 1], p[i], p[i + 1])});
    }
  }
  return best;
}

// A closed toothed outline about (cx, cy): n teeth of height h on radius r,
// every other tooth tip an arc through its middle.
Trace_t* Toothed(double cx, double cy, double r, double h, int n) {
  std::vector<TestVertex> vs;
  for (int i = 0; i < 2 * n; ++i) {
    const double a = 3.141592653589793 * i / n;
    const double rr = i % 2 == 0 ? r : r + h;
    vs.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), 0, i % 4 == 1 ? A : 0});
  }
  vs.push_back(vs.front());
  vs.back().flags = 0;
  return MakeTrace(vs);
}

// Gear outlines and islands met along a side: pairs placed so that their
// nearest distance often lies near the tolerance, each judged unless the
// fine distance lies within the flattening's error of the tolerance.
TEST(TracesTouchWithin, AgreesWithTheFineChordDistanceOnToothedOutlines) {
  std::mt19937 rng(1102);
  std::uniform_real_distribution<double> rad(2, 5), tooth(0.05, 1.0), shift(-0.6, 0.6), angle(0, 6.283185307179586);
  std::uniform_int_distribution<int> teeth(3, 16);
  const double tolerances[] = {1e-6, 0.02, 0.3};
  const int rounds = testsupport::JudgeCases(150);
  int touched = 0, judged = 0;
  for (int round = 0; round < rounds; ++round) {
    const int na = teeth(rng);
    const double ta = tooth(rng), ra = rad(rng);
    const int nb = teeth(rng);
    const double tb = tooth(rng), rb = rad(rng), a = angle(rng), s = shift(rng);
    // b's centre sits about where the outlines' outer radii meet.
    const double reach = ra + ta + rb + tb + s;
    TraceHandle ta_(Toothed(0, 0, ra, ta, na)), tb_(Toothed(reach * std::cos(a), reach * std::sin(a), rb, tb, nb));
    const double d = ChainDistance(Fine(ta_.get()), Fine(tb_.get()));
    const double tol = tolerances[round % 3];
    if (std::fabs(d - tol) <= 3 * kFine) continue;
    ++judged;
    const int want = d <= tol ? 1 : 0;
    touched += want;
    int32_t out = 9;
    ASSERT_EQ(TracesTouchWithin(tol, ta_.get(), tb_.get(), &out), ERR_OK);
    EXPECT_EQ(out, want) << "round " << round << " distance " << d << " tolerance " << tol;
    TracePreparedSegments_t* prepared = nullptr;
    ASSERT_EQ(TracePreparedSegmentsCreate(ta_.get(), &prepared), ERR_OK);
    ASSERT_EQ(TracesTouchWithinPrepared(tol, tb_.get(), prepared, &out), ERR_OK);
    EXPECT_EQ(out, want) << "round " << round << " prepared";
    TracePreparedSegmentsFree(&prepared);
  }
  // Both answers occur often enough to matter.
  EXPECT_GT(touched, judged / 10);
  EXPECT_LT(touched, judged - judged / 10);
}

}  // namespace
}  // namespace touch_within_test
