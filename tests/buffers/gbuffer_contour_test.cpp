// Level contours of the height field: a pyramid's square, a single high node,
// a saddle, a level on a whole node row, windows, the crossing and placing
// operations, and the tracer against a brute-force marching squares over
// every cell and the bisection against analytic fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "buffers/GBuffer.h"
#include "tests/support/gbuffer_fixture.h"
#include "trace/traceHandle.h"

namespace {

using gbuffertest::Fill;
using gbuffertest::Traces;
using gbuffertest::Vertices;

double Pyramid(double x, double y) { return 10 - std::max(std::fabs(x - 10), std::fabs(y - 10)); }

bool Closed(const Trace_t* t) {
  const TraceVertex_t* a = TraceFirstVertex(t);
  const TraceVertex_t* b = TraceLastVertex(t);
  return a != nullptr && std::fabs(a->x - b->x) < 1e-12 && std::fabs(a->y - b->y) < 1e-12;
}

TEST(GBufferContour, PyramidGivesOneClosedSquareOfKnownSide) {
  CGBuffer g;
  Fill(&g, 0, 20, 0, 20, 1, Pyramid);
  for (double z : {5.5, 2.25, 9.1}) {
    TraceListOwner out;
    ASSERT_EQ(g.ContourAtLevel(z, nullptr, &out.list), ERR_OK);
    const auto traces = Traces(out.list);
    ASSERT_EQ(traces.size(), 1u) << z;
    EXPECT_TRUE(Closed(traces[0]));
    const double half = 10 - z;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const TraceVertex_t& v : Vertices(traces[0])) {
      EXPECT_NEAR(std::max(std::fabs(v.x - 10), std::fabs(v.y - 10)), half, 1e-6) << z;
      EXPECT_NEAR(v.z, z, 1e-6);
      minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
      minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
    }
    EXPECT_NEAR(maxX - minX, 2 * half, 1e-6);
    EXPECT_NEAR(maxY - minY, 2 * half, 1e-6);
    EXPECT_EQ(g.visitMarks, nullptr);  // freed at the end of the call
  }
}

TEST(GBufferContour, EmptyWhenEveryNodeIsAboveOrBelowAndForAGridNeverLaidOut) {
  CGBuffer g;
  Fill(&g, 0, 5, 0, 5, 1, [](double x, double) { return x; });
  for (double z : {-1.0, 6.0}) {
    TraceListNode_t* out = reinterpret_cast<TraceListNode_t*>(&g);  // overwritten with null
    ASSERT_EQ(g.ContourAtLevel(z, nullptr, &out), ERR_OK);
    EXPECT_EQ(out, nullptr);
  }
  CGBuffer never;
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(never.ContourAtLevel(1, nullptr, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g.ContourAtLevel(std::numeric_limits<double>::quiet_NaN(), nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

TEST(GBufferContour, SingleHighNodeGivesOneTraceStartingWithItsStartCrossingTwice) {
  CGBuffer g;
  Fill(&g, 0, 4, 0, 4, 1, [](double x, double y) { return x == 2 && y == 2 ? 1.0 : 0.0; });
  TraceListOwner out;
  ASSERT_EQ(g.ContourAtLevel(0.5, nullptr, &out.list), ERR_OK);
  const auto traces = Traces(out.list);
  ASSERT_EQ(traces.size(), 1u);
  const auto v = Vertices(traces[0]);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, v[1].x);
  EXPECT_EQ(v[0].y, v[1].y);
  EXPECT_NEAR(v[5].x, v[0].x, 1e-12);
  EXPECT_NEAR(v[5].y, v[0].y, 1e-12);
  std::set<std::pair<double, double>> distinct;
  for (const auto& p : v) distinct.insert({p.x, p.y});
  const std::set<std::pair<double, double>> expect{{1.5, 2}, {2.5, 2}, {2, 1.5}, {2, 2.5}};
  EXPECT_EQ(distinct, expect);
  // The start crossing: edge 3 of cell (1, 1), the highest crossed edge of
  // the first start cell.
  EXPECT_EQ(v[0].auxIndex0, 1);
  EXPECT_EQ(v[0].auxIndex1, 1);
  EXPECT_EQ(GbufVertexEdge(&v[0]), 3);
  EXPECT_DOUBLE_EQ(v[0].auxDir0.y, 0.5);
}

TEST(GBufferContour, SaddleEndsTheContoursOnItsEdges) {
  CGBuffer g;
  Fill(&g, 0, 5, 0, 5, 1, [](double x, double y) { return (x == 2 && y == 2) || (x == 3 && y == 3) ? 1.0 : 0.0; });
  TraceListOwner out;
  ASSERT_EQ(g.ContourAtLevel(0.5, nullptr, &out.list), ERR_OK);
  const auto traces = Traces(out.list);
  ASSERT_EQ(traces.size(), 2u);
  std::set<std::pair<double, double>> ends;
  for (Trace_t* t : traces) {
    EXPECT_FALSE(Closed(t));
    ends.insert({TraceFirstVertex(t)->x, TraceFirstVertex(t)->y});
    ends.insert({TraceLastVertex(t)->x, TraceLastVertex(t)->y});
  }
  // The four edge midpoints of the saddle cell (2, 2).
  const std::set<std::pair<double, double>> expect{{2.5, 2}, {3, 2.5}, {2.5, 3}, {2, 2.5}};
  EXPECT_EQ(ends, expect);
}

TEST(GBufferContour, LevelOnAWholeNodeRowStopsInTheCellsWithThreeEdgesOnIt) {
  // A ramp in y: the level equals the heights of node row 3, so every cell
  // next to that row has one edge on the level and three crossed edges; no
  // cell starts a contour.
  CGBuffer g;
  Fill(&g, 0, 6, 0, 6, 1, [](double, double y) { return y; });
  TraceListOwner out;
  ASSERT_EQ(g.ContourAtLevel(3, nullptr, &out.list), ERR_OK);
  EXPECT_EQ(out.list, nullptr);
  // The pyramid at a whole level: the ring of nodes at that height starts
  // contours only in its corner cells, whose vertices all lie on the level.
  CGBuffer p;
  Fill(&p, 0, 20, 0, 20, 1, Pyramid);
  TraceListOwner ring;
  ASSERT_EQ(p.ContourAtLevel(5, nullptr, &ring.list), ERR_OK);
  for (Trace_t* t : Traces(ring.list)) {
    for (const TraceVertex_t& v : Vertices(t)) {
      EXPECT_NEAR(v.z, 5, 1e-9);
      EXPECT_NEAR(Pyramid(v.x, v.y), 5, 1e-9);
    }
  }
}

TEST(GBufferContour, WindowCutsContoursIntoOpenTracesInsideItsSlack) {
  CGBuffer g;
  Fill(&g, 0, 20, 0, 20, 1, Pyramid);
  const Box_t window{{3, 3, 0}, {9, 9, 0}};
  TraceListOwner out;
  ASSERT_EQ(g.ContourAtLevel(4.5, &window, &out.list), ERR_OK);
  const auto traces = Traces(out.list);
  ASSERT_FALSE(traces.empty());
  for (Trace_t* t : traces) {
    EXPECT_FALSE(Closed(t));
    for (const TraceVertex_t& v : Vertices(t)) {
      EXPECT_GE(v.x, 1 - 1e-9);
      EXPECT_LE(v.x, 11 + 1e-9);
      EXPECT_GE(v.y, 1 - 1e-9);
      EXPECT_LE(v.y, 11 + 1e-9);
    }
  }
}

TEST(GBufferContour, CancelFreesEverythingAndLeavesTheListNull) {
  CGBuffer g;
  Fill(&g, 0, 20, 0, 20, 1, Pyramid);
  gbuffertest::CancelAfter cancel(5);
  g.monitor = &cancel;
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(g.ContourAtLevel(4.5, nullptr, &out), ERR_CANCELLED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g.visitMarks, nullptr);
}

TEST(GBufferContour, NodesHoldingNaNNeitherCrashNorHang) {
  CGBuffer g;
  Fill(&g, 0, 10, 0, 10, 1, [](double x, double y) {
    return (static_cast<int>(x + y) % 3 == 0) ? std::numeric_limits<double>::quiet_NaN() : x;
  });
  TraceListOwner out;
  EXPECT_EQ(g.ContourAtLevel(4.5, nullptr, &out.list), ERR_OK);
  for (Trace_t* t : Traces(out.list)) EXPECT_GT(RingCount(t), 0);
}

TEST(GBufferLevelCrossing, StraddleAndMidpointCases) {
  CGBuffer g;
  struct Case {
    Vec3_t a, b;
    double level;
    Vec3_t expect;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 2}, 1, {0.5, 0, 1}},
      {{0, 0, 0}, {1, 0, 2}, 5, {0.5, 0, 5}},
      {{0, 0, 0}, {1, 0, 2}, 0, {0, 0, 0}},
      {{0, 0, 0}, {1, 0, 2}, 2, {1, 0, 2}},
      {{0, 0, 3}, {2, 2, 1}, 2.5, {0.5, 0.5, 2.5}},
      // Beside an empty node the crossing stands on the other node, at the
      // level's height (the intersection's own z is lost in the empty value).
      {{0, 0, kGbufEmptyValue}, {1, 0, 1}, 0.5, {1, 0, 0.5}},
      {{0, 0, 1}, {1, 0, kGbufEmptyValue}, 0.5, {0, 0, 0.5}},
  };
  for (const Case& c : cases) {
    Vec3_t p{0, 0, 0};
    EXPECT_EQ(g.LevelCrossing(c.level, &c.a, &c.b, &p), 1);
    EXPECT_NEAR(p.x, c.expect.x, 1e-12);
    EXPECT_NEAR(p.y, c.expect.y, 1e-12);
    EXPECT_NEAR(p.z, c.expect.z, 1e-12);
  }
}

// The cone f = distance to (cx, cy) as a field: its level curve at r is the
// circle of radius r.
struct Cone : CGBuffer {
  double cx = 0, cy = 0;
  double EvaluateAt(void*, const Vec3_t* p) override { return std::hypot(p->x - cx, p->y - cy); }
};

struct Paraboloid : CGBuffer {
  double cx = 0, cy = 0, a = 1;
  double EvaluateAt(void*, const Vec3_t* p) override {
    return a * ((p->x - cx) * (p->x - cx) + (p->y - cy) * (p->y - cy));
  }
};

TEST(GBufferPlaceContourPoints, BisectionPutsVerticesWithinHalfTheToleranceOfTheLevelCurve) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> uc(8, 12), ur(2, 7), ucell(0.3, 1.1), utol(1e-4, 0.05);
  for (int round = 0; round < 20; ++round) {
    const double cx = uc(rng), cy = uc(rng), r = ur(rng), cell = ucell(rng), tol = utol(rng);
    const bool cone = round % 2 == 0;
    Cone c;
    Paraboloid pb;
    CGBuffer* g = cone ? static_cast<CGBuffer*>(&c) : static_cast<CGBuffer*>(&pb);
    c.cx = pb.cx = cx;
    c.cy = pb.cy = cy;
    pb.a = 0.3;
    const double level = cone ? r : 0.3 * r * r;
    Fill(g, 0, 20, 0, 20, cell, [&](double x, double y) {
      const Vec3_t p{x, y, 0};
      return g->EvaluateAt(nullptr, &p);
    });
    g->tolerance = tol;
    TraceListOwner out;
    ASSERT_EQ(g->ContourAtLevel(level, nullptr, &out.list), ERR_OK);
    ASSERT_EQ(Traces(out.list).size(), 1u);
    int context = 0;
    ASSERT_EQ(g->PlaceContourPointsList(&context, level, out.list), ERR_OK);
    for (const TraceVertex_t& v : Vertices(out.list->trace)) {
      EXPECT_LE(std::fabs(std::hypot(v.x - cx, v.y - cy) - r), tol / 2 + 1e-9) << round;
      EXPECT_EQ(v.z, level);
      // The ratios describe the placed point on the full edge.
      int32_t ia, ja, ib, jb;
      ASSERT_TRUE(CGBuffer::EdgeCorners(v.auxIndex0, v.auxIndex1, GbufVertexEdge(&v), &ia, &ja, &ib, &jb));
      const Vec3_t A = g->NodePoint(ia, ja), B = g->NodePoint(ib, jb);
      EXPECT_NEAR(v.auxDir0.y, std::hypot(v.x - A.x, v.y - A.y) / std::hypot(B.x - A.x, B.y - A.y), 1e-9);
    }
  }
}

TEST(GBufferPlaceContourPoints, EdgeShorterThanHalfTheToleranceOnlyGetsItsRatiosRewritten) {
  Cone g;
  g.cx = g.cy = 5;
  Fill(&g, 0, 10, 0, 10, 1, [&](double x, double y) { return std::hypot(x - 5, y - 5); });
  g.tolerance = 3;  // tolerance/2 above the edge length 1
  TraceListOwner out;
  ASSERT_EQ(g.ContourAtLevel(2.5, nullptr, &out.list), ERR_OK);
  ASSERT_NE(out.list, nullptr);
  auto* first = TraceFirstVertex(out.list->trace);
  const double x = first->x, y = first->y, ratio = first->auxDir0.y;
  first->auxDir0.y = 7;
  first->auxDir0.z = 7;
  int context = 0;
  ASSERT_EQ(g.PlaceContourPoints(&context, 2.5, out.list->trace), ERR_OK);
  EXPECT_EQ(first->x, x);
  EXPECT_EQ(first->y, y);
  EXPECT_NEAR(first->auxDir0.y, ratio, 1e-12);
  EXPECT_LT(first->auxDir0.z, 1.0 + 1e-12);
}

TEST(GBufferPlaceContourPoints, ToleranceZeroEndsTheBisection) {
  Cone g;
  g.cx = g.cy = 5;
  Fill(&g, 0, 10, 0, 10, 1, [&](double x, double y) { return std::hypot(x - 5, y - 5); });
  g.tolerance = 0;
  TraceListOwner out;
  ASSERT_EQ(g.ContourAtLevel(2.5, nullptr, &out.list), ERR_OK);
  int context = 0;
  ASSERT_EQ(g.PlaceContourPointsList(&context, 2.5, out.list), ERR_OK);
  for (const TraceVertex_t& v : Vertices(out.list->trace)) EXPECT_NEAR(std::hypot(v.x - 5, v.y - 5), 2.5, 1e-9);
}

TEST(GBufferInterpolateContourHeights, HeightFromTheEdgeRatio) {
  CGBuffer g;
  Fill(&g, 0, 3, 0, 3, 1, [](double x, double y) { return x + 2 * y; });
  Trace_t* t = nullptr;
  ASSERT_EQ(RingCreate(sizeof(TraceVertex_t), &t), ERR_OK);
  TraceVertex_t v{};
  v.auxIndex0 = 1;
  v.auxIndex1 = 1;
  v.auxDir0 = {2, 0.25, 0};  // edge 2: (2, 1) height 4 to (2, 2) height 6
  RingAdd(t, &v);
  v.auxDir0 = {9, 0.25, 0};  // no edge: unchanged
  v.z = -3;
  RingAdd(t, &v);
  g.InterpolateContourHeights(t);
  const auto out = Vertices(t);
  EXPECT_DOUBLE_EQ(out[0].z, 4.5);
  EXPECT_DOUBLE_EQ(out[1].z, -3);
  RingDestroy(&t);
}

TEST(GBufferApproximatePaths, RemovesVerticesOnStraightRuns) {
  CGBuffer g;
  Fill(&g, 0, 20, 0, 20, 1, Pyramid);
  g.tolerance = 0.01;
  TraceListOwner out;
  ASSERT_EQ(g.ContourAtLevel(5.5, nullptr, &out.list), ERR_OK);
  const int before = RingCount(out.list->trace);
  ASSERT_EQ(g.ApproximatePaths(&out.list), ERR_OK);
  ASSERT_NE(out.list, nullptr);
  EXPECT_LT(RingCount(out.list->trace), before);
  for (const TraceVertex_t& v : Vertices(out.list->trace)) {
    EXPECT_NEAR(std::max(std::fabs(v.x - 10), std::fabs(v.y - 10)), 4.5, 1e-6);
  }
}

// Brute-force marching squares: every crossed edge of every cell with
// exactly two crossed edges carries a contour vertex, and no vertex lies on
// any other edge.
TEST(GBufferContour, TracerMatchesABruteForceOverEveryCellOnTerrains) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> uf(0.05, 0.6), up(0, 6.28), ul(-1.5, 1.5);
  for (int round = 0; round < 12; ++round) {
    const double f1 = uf(rng), f2 = uf(rng), p1 = up(rng), p2 = up(rng);
    auto terrain = [&](double x, double y) { return std::sin(f1 * x + p1) + std::cos(f2 * y + p2) + 0.01 * x; };
    CGBuffer g;
    Fill(&g, 0, 40, 0, 30, 0.7, terrain);
    const double level = ul(rng) + 1e-7;
    TraceListOwner out;
    ASSERT_EQ(g.ContourAtLevel(level, nullptr, &out.list), ERR_OK);
    using Edge = std::tuple<int32_t, int32_t, int32_t, int32_t>;  // ordered node pair
    auto key = [](int32_t ia, int32_t ja, int32_t ib, int32_t jb) {
      return std::make_pair(ia, ja) < std::make_pair(ib, jb) ? Edge{ia, ja, ib, jb} : Edge{ib, jb, ia, ja};
    };
    std::set<Edge> expect, saddleEdges;
    for (int32_t i = 0; i + 1 < g.nx; ++i) {
      for (int32_t j = 0; j + 1 < g.ny; ++j) {
        std::vector<Edge> crossed;
        for (int32_t e = 1; e <= 4; ++e) {
          int32_t ia, ja, ib, jb;
          CGBuffer::EdgeCorners(i, j, e, &ia, &ja, &ib, &jb);
          const double ha = g.Height(ia, ja), hb = g.Height(ib, jb);
          if ((ha - level) * (hb - level) < 0) crossed.push_back(key(ia, ja, ib, jb));
        }
        if (crossed.size() == 2) expect.insert(crossed.begin(), crossed.end());
        if (crossed.size() == 4) saddleEdges.insert(crossed.begin(), crossed.end());
      }
    }
    std::set<Edge> got;
    for (Trace_t* t : Traces(out.list)) {
      for (const TraceVertex_t& v : Vertices(t)) {
        int32_t ia, ja, ib, jb;
        ASSERT_TRUE(CGBuffer::EdgeCorners(v.auxIndex0, v.auxIndex1, GbufVertexEdge(&v), &ia, &ja, &ib, &jb));
        got.insert(key(ia, ja, ib, jb));
        const Vec3_t A = g.NodePoint(ia, ja), B = g.NodePoint(ib, jb);
        // On the edge, at the level, where the linear interpolation puts it.
        const double s = (level - A.z) / (B.z - A.z);
        EXPECT_NEAR(v.x, A.x + s * (B.x - A.x), 1e-6);
        EXPECT_NEAR(v.y, A.y + s * (B.y - A.y), 1e-6);
        EXPECT_NEAR(v.z, level, 1e-6);
      }
    }
    for (const Edge& e : expect) EXPECT_TRUE(got.count(e) == 1 || saddleEdges.count(e) == 1) << round;
    for (const Edge& e : got) EXPECT_TRUE(expect.count(e) == 1 || saddleEdges.count(e) == 1) << round;
    // Closed contours begin and end at the same point; open ones end on the
    // grid's border or at a saddle.
    for (Trace_t* t : Traces(out.list)) {
      if (Closed(t)) continue;
      for (const TraceVertex_t* v : {TraceFirstVertex(t), TraceLastVertex(t)}) {
        const bool border = v->x < 1e-9 || v->y < 1e-9 || v->x > g.box.max[0] - 1e-9 || v->y > g.box.max[1] - 1e-9;
        int32_t ia, ja, ib, jb;
        CGBuffer::EdgeCorners(v->auxIndex0, v->auxIndex1, GbufVertexEdge(v), &ia, &ja, &ib, &jb);
        EXPECT_TRUE(border || saddleEdges.count(key(ia, ja, ib, jb)) == 1) << round << " " << v->x << " " << v->y;
      }
    }
  }
}

}  // namespace
