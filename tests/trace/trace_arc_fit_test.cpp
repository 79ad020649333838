/*
 * Checks that runs of vertices lying on a circle are replaced by arcs, and that everything else is
 * left as it was. Exact cases compare the fitted trace with chosen input vertices, since an arc's
 * ends and middle are expected to be input points. A randomized case then measures the distance
 * from each input point to the fitted trace. The fit works in place on the trace it is given, so
 * the tests keep their input in a separate vector.
 */
#include "trace/traceArcFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/trace/trace_test_util.h"
#include "trace/traceNearest.h"

namespace {

constexpr double kTol = 0.01;

// n points on a circle of radius r about the origin from angle a0 by step da.
std::vector<TestVertex> OnCircle(int n, double r, double a0, double da) {
  std::vector<TestVertex> vs;
  for (int i = 0; i < n; ++i) vs.push_back({r * std::cos(a0 + i * da), r * std::sin(a0 + i * da), 0});
  return vs;
}

// The flags are compared exactly: 0 for a plain vertex or an arc's end, TRACE_VF_ARC for a vertex
// inside an arc.
void ExpectAt(const TraceVertex_t& v, const TestVertex& want, int32_t flags) {
  EXPECT_NEAR(v.x, want.x, 1e-12);
  EXPECT_NEAR(v.y, want.y, 1e-12);
  EXPECT_NEAR(v.z, want.z, 1e-12);
  EXPECT_EQ(v.flags, flags);
}

TEST(TraceArcFitTrace, QuarterCircleBecomesOneArc) {
  // Steps of 3 degrees at radius 10 leave the chords 10 * (1 - cos 1.5 deg), about 0.0034, off the
  // circle, which is within kTol.
  const double step = M_PI / 2 / 30;
  const std::vector<TestVertex> in = OnCircle(31, 10, 0, step);
  TraceHandle t(MakeTrace(in));
  ASSERT_EQ(TraceArcFitTrace(kTol, 2 * kTol, t.get()), ERR_OK);
  const auto out = Vertices(t.get());
  ASSERT_EQ(out.size(), 3u);
  ExpectAt(out[0], in[0], 0);
  ExpectAt(out[1], in[15], TRACE_VF_ARC);
  ExpectAt(out[2], in[30], 0);
  // The spare nodes took the removed vertices back.
  int spare = 0;
  // Going from 31 vertices to 3 frees 28 nodes. The loop stops beyond 100, so a free list linked
  // into a ring fails to hang the test.
  for (RingNode_t* n = t.get()->freeNodes; n != nullptr; n = RingNodeNext(n)) {
    ++spare;
    if (spare > 100) break;
  }
  EXPECT_GE(spare, 27);
}

TEST(TraceArcFitTrace, CoarseQuarterCircleStays) {
  // With 11 steps each chord turns about 8.2 degrees and lies about 0.026 off the circle, more
  // than kTol, so the points count as corners and stay.
  const double step = M_PI / 2 / 11;
  const std::vector<TestVertex> in = OnCircle(12, 10, 0, step);
  TraceHandle t(MakeTrace(in));
  ASSERT_EQ(TraceArcFitTrace(kTol, 2 * kTol, t.get()), ERR_OK);
  const auto out = Vertices(t.get());
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) ExpectAt(out[i], in[i], 0);
}

TEST(TraceArcFitTrace, ClosedCircleKeepsItsDirection) {
  for (const double sense : {1.0, -1.0}) {
    // Steps of 5 degrees leave the chords about 0.0095 off, just within kTol. Since start and end
    // coincide, one middle point could not fix the circle or its direction; the two at 24 and 48
    // steps, a third of a turn apart, do.
    std::vector<TestVertex> in = OnCircle(72, 10, 0, sense * kTwoPi / 72);
    in.push_back(in[0]);
    TraceHandle t(MakeTrace(in));
    ASSERT_EQ(TraceArcFitTrace(kTol, 2 * kTol, t.get()), ERR_OK);
    const auto out = Vertices(t.get());
    ASSERT_EQ(out.size(), 4u);
    ExpectAt(out[0], in[0], 0);
    ExpectAt(out[1], in[24], TRACE_VF_ARC);
    ExpectAt(out[2], in[48], TRACE_VF_ARC);
    ExpectAt(out[3], in[72], 0);
  }
}

TEST(TraceArcFitTrace, LeavesLinesAndShortTracesAlone) {
  const std::vector<std::vector<TestVertex>> cases = {
      {},
      {{1, 2, 3}},
      {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}},
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}},
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {2, 3, 0}},
      {{5, 5, 0}, {5, 5, 0}, {5, 5, 0}, {5, 5, 0}, {5, 5, 0}},
  };
  for (const auto& in : cases) {
    // An empty input gets its trace from TraceCreate, so the fit also meets a trace that exists
    // but has no vertices.
    TraceHandle t(in.empty() ? nullptr : MakeTrace(in));
    if (in.empty()) {
      ASSERT_EQ(TraceCreate(t.addr()), ERR_OK);
    }
    ASSERT_EQ(TraceArcFitTrace(kTol, 2 * kTol, t.get()), ERR_OK);
    const auto out = Vertices(t.get());
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) ExpectAt(out[i], in[i], 0);
  }
  EXPECT_EQ(TraceArcFitTrace(kTol, 2 * kTol, nullptr), ERR_OK);
}

TEST(TraceArcFitTrace, ArcShorterThanMinLengthKeepsItsVertices) {
  const std::vector<TestVertex> in = OnCircle(31, 10, 0, M_PI / 2 / 30);
  TraceHandle t(MakeTrace(in));
  // The quarter circle is about 15.7 long, short of the minimum of 100, although it fits within
  // the tolerance.
  ASSERT_EQ(TraceArcFitTrace(kTol, 100, t.get()), ERR_OK);
  EXPECT_EQ(RingCount(t.get()), 31);
}

TEST(TraceArcFitTrace, RunDoesNotPassAReversal) {
  // Up a quarter circle and back down it: the turn-back vertex stays.
  std::vector<TestVertex> in = OnCircle(31, 10, 0, M_PI / 2 / 30);
  for (int i = 29; i >= 0; --i) in.push_back(in[i]);
  TraceHandle t(MakeTrace(in));
  ASSERT_EQ(TraceArcFitTrace(kTol, 2 * kTol, t.get()), ERR_OK);
  bool turnKept = false;
  for (const TraceVertex_t& v : Vertices(t.get())) {
    // Flags of 0 matter here: the turning point must be the end of an arc, not a vertex in the
    // middle of one.
    if (std::fabs(v.x - in[30].x) < 1e-12 && std::fabs(v.y - in[30].y) < 1e-12 && v.flags == 0) turnKept = true;
  }
  EXPECT_TRUE(turnKept);
  EXPECT_LT(RingCount(t.get()), 61);
}

TEST(TraceArcFitTrace, ToleranceFollowsTheTraceExtent) {
  // A shallow arc 1 unit tall whose points lie 0.02 off a true circle: 0.02
  // would pass a tolerance of 0.05, but the extent lowers it to 0.01.
  std::vector<TestVertex> in;
  const double r = 20;
  for (int i = 0; i <= 40; ++i) {
    const double a = M_PI / 2 - 0.15 + 0.3 * i / 40;
    // The points alternate between radius 20.02 and 19.98. An arc running between the two rows
    // misses them by about 0.02, twice the lowered tolerance.
    const double rr = r + (i % 2 == 0 ? 0.02 : -0.02);
    in.push_back({rr * std::cos(a), rr * std::sin(a) - 19, 0});
  }
  TraceHandle t(MakeTrace(in));
  ASSERT_EQ(TraceArcFitTrace(0.05, 0.1, t.get()), ERR_OK);
  EXPECT_EQ(RingCount(t.get()), 41);
}

// A polyline of lines and arcs of random radius and sweep, each sampled
// densely enough for its chords to lie within the tolerance.
std::vector<TestVertex> RandomPath(std::mt19937& rng) {
  std::uniform_real_distribution<double> radius(2, 30), sweep(0.3, 3.0), length(1, 10), turn(-1.5, 1.5);
  std::uniform_int_distribution<int> kind(0, 2);
  std::vector<TestVertex> vs{{0, 0, 0}};
  double heading = 0;
  for (int piece = 0; piece < 8; ++piece) {
    // This reference points into vs and may dangle after a push_back, so both branches take the
    // coordinates they need from it before they add points.
    const TestVertex& s = vs.back();
    if (kind(rng) == 0) {
      const double len = length(rng);
      const int n = 1 + static_cast<int>(len);
      const double x0 = s.x, y0 = s.y;
      for (int i = 1; i <= n; ++i) {
        vs.push_back({x0 + len * i / n * std::cos(heading), y0 + len * i / n * std::sin(heading), 0});
      }
      heading += turn(rng);
    } else {
      const double r = radius(rng), sw = sweep(rng), side = kind(rng) == 1 ? 1 : -1;
      // The centre lies at a right angle to the heading, on the left for side 1. With heading 0 it
      // is r above s, a0 is -90 degrees, and the arc sets off along +x, so it leaves the last
      // piece without a corner.
      const double cx = s.x - side * r * std::sin(heading), cy = s.y + side * r * std::cos(heading);
      const double a0 = std::atan2(s.y - cy, s.x - cx);
      // The angle under acos gives chords 0.3 * kTol = 0.003 off the arc. For r = 10 and a sweep
      // of 1 rad that is about 0.049 rad a step, so 20 + 3 = 23 steps.
      const int n = static_cast<int>(sw / (2 * std::acos(1 - 0.3 * kTol / r))) + 3;
      for (int i = 1; i <= n; ++i) {
        const double a = a0 + side * sw * i / n;
        vs.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
      }
      heading += side * sw;
    }
  }
  return vs;
}

TEST(TraceArcFitTrace, EveryInputPointStaysNearTheFittedTrace) {
  std::mt19937 rng(4141);
  int arcPoints = 0;
  for (int round = 0; round < 40; ++round) {
    const std::vector<TestVertex> in = RandomPath(rng);
    TraceHandle t(MakeTrace(in));
    ASSERT_EQ(TraceArcFitTrace(kTol, 2 * kTol, t.get()), ERR_OK);
    ASSERT_LE(RingCount(t.get()), static_cast<int>(in.size()));
    for (const TraceVertex_t& v : Vertices(t.get())) arcPoints += v.flags == TRACE_VF_ARC ? 1 : 0;
    for (const TestVertex& v : in) {
      const Vec3_t p{v.x, v.y, v.z};
      Vec3_t q;
      // The large start value makes the check below fail if the search sets no distance.
      double d = 1e300;
      TraceNearestPoint3D(&p, t.get(), &q, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      ASSERT_LE(d, 2 * kTol) << "round " << round << " at " << v.x << ", " << v.y;
    }
  }
  // The paths are mostly arcs: the fit must have found many of them.
  EXPECT_GT(arcPoints, 100);
}

TEST(TraceArcFitList, FitsEveryTrace) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace(OnCircle(31, 10, 0, M_PI / 2 / 30)), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace(OnCircle(31, 5, 1, M_PI / 2 / 30)), list.addr()), ERR_OK);
  ASSERT_EQ(TraceArcFitList(kTol, 2 * kTol, list.l), ERR_OK);
  EXPECT_EQ(RingCount(list.l->trace), 3);
  EXPECT_EQ(RingCount(TraceListNext(list.l)->trace), 3);
  EXPECT_EQ(TraceArcFitList(kTol, 2 * kTol, nullptr), ERR_OK);
}

}  // namespace
