// Ear clipping of closed traces: the worked squares and side-start loop,
// reversal of clockwise loops, closing vertices, tiny loops, and the area of
// random simple polygons.
#include "mesh/MeshPolygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "trace/traceMeasure.h"

namespace {

struct Corner {
  double x, y;
};

Trace_t* Loop(const std::vector<Corner>& corners, bool close = false) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  int32_t i = 0;
  for (const Corner& c : corners) {
    TraceVertex_t v{};
    v.x = c.x;
    v.y = c.y;
    v.auxIndex0 = i++;
    TraceAddVertex(t, &v);
  }
  if (close) {
    TraceVertex_t v{};
    v.x = corners[0].x;
    v.y = corners[0].y;
    v.auxIndex0 = 0;
    TraceAddVertex(t, &v);
  }
  return t;
}

std::vector<int32_t> Triples(const Array_t* a) {
  std::vector<int32_t> out;
  for (int i = 0; i < a->count; ++i) out.push_back(*static_cast<int32_t*>(ArrayAt(a, i)));
  return out;
}

struct ClipCase {
  const char* name;
  std::vector<Corner> corners;
  bool close;
  std::vector<int32_t> expected;
};

TEST(PolygonTriangulate, WorkedLoopsGiveTheirTriangles) {
  const ClipCase cases[] = {
      {"ccw unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false, {0, 1, 3, 1, 2, 3}},
      // The vertex inside a side is a corner of triangles with area, not
      // cut off as a flat one.
      {"first vertex inside a side", {{1, 0}, {2, 0}, {0, 2}, {0, 0}}, false, {1, 2, 0, 0, 2, 3}},
      // A loop with no ear of any area: its collinear vertex goes flat.
      {"all on one line", {{0, 0}, {1, 0}, {2, 0}}, false, {0, 1, 2}},
      {"closing vertex repeated", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true, {0, 1, 3, 1, 2, 3}},
      {"three vertices", {{0, 0}, {1, 0}, {0, 1}}, false, {0, 1, 2}},
      {"two vertices", {{0, 0}, {1, 0}}, false, {}},
  };
  for (const ClipCase& c : cases) {
    Trace_t* loop = Loop(c.corners, c.close);
    Array_t* out = nullptr;
    ASSERT_EQ(ArrayCreate(sizeof(int32_t), 12, 3, &out), ERR_OK);
    EXPECT_EQ(PolygonTriangulate(loop, out), ERR_OK) << c.name;
    EXPECT_EQ(Triples(out), c.expected) << c.name;
    ArrayFree(out);
    RingDestroy(&loop);
  }
}

TEST(PolygonTriangulateTrace, ClockwiseSquareIsReversedFirst) {
  Trace_t* loop = Loop({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  Array_t* out = nullptr;
  ASSERT_EQ(PolygonTriangulateTrace(loop, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  // The reversed copy runs (1,0) (1,1) (0,1) (0,0) numbered 0..3.
  EXPECT_EQ(Triples(out), (std::vector<int32_t>{0, 1, 3, 1, 2, 3}));
  // The caller's loop is untouched.
  EXPECT_EQ(RingCount(loop), 4);
  EXPECT_EQ(TraceFirstVertex(loop)->auxIndex0, 0);
  EXPECT_EQ(TraceFirstVertex(loop)->x, 0.0);
  EXPECT_EQ(TraceFirstVertex(loop)->y, 0.0);
  ArrayFree(out);
  RingDestroy(&loop);
}

TEST(PolygonTriangulateTrace, FewerThanThreeVerticesMakeNothing) {
  Trace_t* loop = Loop({{0, 0}, {1, 0}});
  Array_t* out = nullptr;
  EXPECT_EQ(PolygonTriangulateTrace(loop, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(PolygonTriangulateTrace(nullptr, &out), ERR_BAD_ARG);
  RingDestroy(&loop);
}

TEST(PolygonVertexTurn, ClassesOfCorners) {
  // Convex, reflex, collinear and doubled corners of small loops.
  struct TurnCase {
    std::vector<Corner> corners;
    int32_t expected;  // of the second vertex
  } cases[] = {
      {{{0, 0}, {1, 0}, {1, 1}}, POLY_TURN_CONVEX},
      {{{0, 0}, {1, 0}, {2, -1}, {1, 3}}, POLY_TURN_REFLEX},
      {{{0, 0}, {1, 0}, {2, 0}, {1, 1}}, POLY_TURN_COLLINEAR},
      {{{0, 0}, {0, 0}, {2, 0}, {1, 1}}, POLY_TURN_DEGENERATE},
  };
  for (const TurnCase& c : cases) {
    Trace_t* loop = Loop(c.corners);
    EXPECT_EQ(PolygonVertexTurn(RingNodeNext(loop->nodes)), c.expected);
    RingDestroy(&loop);
  }
}

// A random polygon star-shaped about the origin (hence simple): one corner
// per sector of angle, at a random radius.
std::vector<Corner> RandomStar(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> r(0.3, 1.0), f(0.0, 0.8);
  std::vector<Corner> out;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * M_PI * (i + f(rng)) / n, rad = r(rng);
    out.push_back({rad * std::cos(t), rad * std::sin(t)});
  }
  return out;
}

double Area(const std::vector<Corner>& c) {
  double a = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const Corner p = c[i], q = c[(i + 1) % c.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

TEST(PolygonTriangulateTrace, TrianglesCoverRandomSimplePolygons) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    std::vector<Corner> c = RandomStar(rng, 5 + round % 20);
    const bool clockwise = round % 2 == 1;
    if (clockwise) std::reverse(c.begin(), c.end());
    Trace_t* loop = Loop(c);
    Array_t* out = nullptr;
    ASSERT_EQ(PolygonTriangulateTrace(loop, &out), ERR_OK);
    ASSERT_NE(out, nullptr);
    // The indices refer to the counter-clockwise copy.
    std::vector<Corner> ccw = c;
    if (clockwise) std::reverse(ccw.begin(), ccw.end());
    const std::vector<int32_t> t = Triples(out);
    ASSERT_EQ(t.size(), 3 * (c.size() - 2)) << "round " << round;
    double sum = 0;
    for (size_t k = 0; k < t.size(); k += 3) {
      const Corner a = ccw[static_cast<size_t>(t[k])], b = ccw[static_cast<size_t>(t[k + 1])],
                   d = ccw[static_cast<size_t>(t[k + 2])];
      const double area = ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x)) / 2;
      EXPECT_GE(area, -1e-12) << "round " << round << " triangle " << k / 3;
      sum += area;
    }
    EXPECT_NEAR(sum, std::fabs(Area(c)), 1e-9) << "round " << round;
    ArrayFree(out);
    RingDestroy(&loop);
  }
}

// Rectilinear loops (an L, a U, a staircase) and stars, with vertices put
// on their sides at exact fractions: what the trimmed meshing hands over
// where a boundary runs along a cell's side. Every vertex is a corner of a
// triangle, every triangle has area and faces the loop's way, and the
// triangles cover the loop.
std::vector<Corner> RectilinearLoop(std::mt19937& rng, int shape) {
  std::uniform_int_distribution<int> eighths(2, 6);
  const double a = eighths(rng) / 8.0, b = eighths(rng) / 8.0, c = eighths(rng) / 8.0;
  switch (shape) {
    case 0: return {{0, 0}, {1, 0}, {1, b}, {a, b}, {a, 1}, {0, 1}};
    case 1: return {{0, 0}, {1, 0}, {1, 1}, {1 - c / 2, 1}, {1 - c / 2, b}, {c / 2, b}, {c / 2, 1}, {0, 1}};
    default: return {{0, 0}, {1, 0}, {1, c}, {a, c}, {a, c + (1 - c) / 2}, {a / 2, c + (1 - c) / 2}, {a / 2, 1}, {0, 1}};
  }
}

TEST(PolygonTriangulate, VerticesOnStraightRunsAreCornersOfTrianglesWithArea) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<Corner> corners = round % 4 == 3 ? RandomStar(rng, 5 + round % 7) : RectilinearLoop(rng, round % 3);
    // One to three vertices on some sides, at halves, thirds and quarters.
    std::vector<Corner> loop;
    std::uniform_int_distribution<int> extra(0, 3);
    for (size_t i = 0; i < corners.size(); ++i) {
      const Corner p = corners[i], q = corners[(i + 1) % corners.size()];
      loop.push_back(p);
      const int k = extra(rng);
      for (int j = 1; j <= k; ++j) {
        const double t = static_cast<double>(j) / (k + 1);
        loop.push_back({p.x == q.x ? p.x : p.x + t * (q.x - p.x), p.y == q.y ? p.y : p.y + t * (q.y - p.y)});
      }
    }
    // Any vertex first: the walk starts where the ring does.
    std::rotate(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(rng() % loop.size()), loop.end());
    Trace_t* t = Loop(loop);
    Array_t* out = nullptr;
    ASSERT_EQ(ArrayCreate(sizeof(int32_t), 64, 64, &out), ERR_OK);
    ASSERT_EQ(PolygonTriangulate(t, out), ERR_OK);
    const std::vector<int32_t> triples = Triples(out);
    ASSERT_EQ(triples.size(), 3 * (loop.size() - 2));
    std::vector<bool> used(loop.size(), false);
    double sum = 0;
    for (size_t k = 0; k < triples.size(); k += 3) {
      const Corner a = loop[static_cast<size_t>(triples[k])], b = loop[static_cast<size_t>(triples[k + 1])],
                   d = loop[static_cast<size_t>(triples[k + 2])];
      const double area = ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x)) / 2;
      EXPECT_GT(area, 1e-9) << "triangle " << k / 3;
      sum += area;
      for (size_t m = k; m < k + 3; ++m) used[static_cast<size_t>(triples[m])] = true;
    }
    EXPECT_NEAR(sum, Area(loop), 1e-12);
    for (size_t i = 0; i < used.size(); ++i) EXPECT_TRUE(used[i]) << "vertex " << i;
    ArrayFree(out);
    RingDestroy(&t);
  }
}

}  // namespace
