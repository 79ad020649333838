// Point classification through a nest's box index answers exactly as the
// kernel's TraceNestClassifyPoint on nests of many loops with islands and
// regions inside islands, for points inside, outside, in holes and on
// boundaries.
#include "regions/internal/NestPointIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/support/trace_list_fixtures.h"

namespace {

Trace_t* Circle(double cx, double cy, double r, bool clockwise) {
  const Vec3_t c{cx, cy, 0}, xAxis{1, 0, 0}, normal{0, 0, clockwise ? -1.0 : 1.0};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &xAxis, &normal, &t), ERR_OK);
  return t;
}

struct Nest {
  OwnedTraceList traces;
  TraceNestNode_t* ring = nullptr;
  Nest() = default;
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
  ~Nest() { TraceNestFree(&ring); }
  void Build() {
    ASSERT_EQ(TraceNestFromList(traces.l, &ring), ERR_OK);
    ASSERT_EQ(TraceNestBuild(&ring), ERR_OK);
  }
};

void ExpectSameAnswer(const Nest& nest, NestPointRing_t& index, const Vec3_t& p, const char* what) {
  int32_t want = TRACE_NEST_OUTSIDE, got = -7;
  ASSERT_EQ(TraceNestClassifyPoint(&p, nest.ring, &want), ERR_OK);
  ASSERT_EQ(NestPointIndexClassify(&index, &p, &got), ERR_OK);
  EXPECT_EQ(got, want) << what << " at " << p.x << ", " << p.y;
}

TEST(NestPointIndex, TableOfPoints) {
  // A square 0..20 with a square island 5..15 holding a region 8..12 with a
  // round island; a second square apart.
  Nest nest;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 20, 20), &nest.traces.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(5, 5, 15, 15), &nest.traces.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(8, 8, 12, 12), &nest.traces.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(Circle(10, 10, 1, true), &nest.traces.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(30, 0, 40, 10), &nest.traces.l), ERR_OK);
  nest.Build();
  NestPointRing_t index;
  NestPointIndexBuild(nest.ring, &index);
  struct Case {
    const char* name;
    Vec3_t p;
    int32_t state;
  };
  const Case cases[] = {
      {"material of the outer region", {2, 2, 0}, TRACE_NEST_INSIDE},
      {"in the island", {6, 6, 0}, TRACE_NEST_OUTSIDE},
      {"region inside the island", {9, 9, 0}, TRACE_NEST_INSIDE},
      {"round island of the inner region", {10, 10, 0}, TRACE_NEST_OUTSIDE},
      {"on the outer boundary", {0, 7, 0}, TRACE_NEST_ON_BOUNDARY},
      {"on the island's boundary", {5, 7, 0}, TRACE_NEST_ON_BOUNDARY},
      {"on the inner region's boundary", {8, 10, 0}, TRACE_NEST_ON_BOUNDARY},
      {"second region", {35, 5, 0}, TRACE_NEST_INSIDE},
      {"between the regions", {25, 5, 0}, TRACE_NEST_OUTSIDE},
      {"far away", {-100, 300, 0}, TRACE_NEST_OUTSIDE},
  };
  for (const Case& c : cases) {
    int32_t got = -7;
    ASSERT_EQ(NestPointIndexClassify(&index, &c.p, &got), ERR_OK) << c.name;
    EXPECT_EQ(got, c.state) << c.name;
    ExpectSameAnswer(nest, index, c.p, c.name);
  }
  NestPointRing_t empty;
  NestPointIndexBuild(nullptr, &empty);
  int32_t s = -7;
  ASSERT_EQ(NestPointIndexClassify(&empty, &cases[0].p, &s), ERR_OK);
  EXPECT_EQ(s, TRACE_NEST_OUTSIDE);
  EXPECT_EQ(NestPointIndexClassify(nullptr, &cases[0].p, &s), ERR_BAD_ARG);
}

// Grids of random loops (squares and circles, some with islands holding a
// region) against the kernel's classification, at random points and at
// points on the loops.
TEST(NestPointIndex, RandomNestsAgainstTheKernel) {
  std::mt19937 rng(7071);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> side(1, 12), kind(0, 3);
  for (int round = 0; round < 25; ++round) {
    Nest nest;
    const int n = side(rng);
    std::vector<Vec3_t> onBoundary;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const double x = 10.0 * i, y = 10.0 * j;
        const double r = 1.0 + 3.5 * unit(rng);
        const int k = kind(rng);
        if (k == 0) {
          ASSERT_EQ(TraceListAppend(Circle(x + 5, y + 5, r, false), &nest.traces.l), ERR_OK);
          onBoundary.push_back({x + 5 + r, y + 5, 0});
        } else {
          ASSERT_EQ(TraceListAppend(SquareTrace(x + 5 - r, y + 5 - r, x + 5 + r, y + 5 + r), &nest.traces.l), ERR_OK);
          onBoundary.push_back({x + 5 - r, y + 5, 0});
        }
        if (k >= 2) {  // an island, and with 3 a region inside it
          ASSERT_EQ(TraceListAppend(Circle(x + 5, y + 5, 0.6 * r, true), &nest.traces.l), ERR_OK);
          onBoundary.push_back({x + 5, y + 5 + 0.6 * r, 0});
        }
        if (k == 3) {
          ASSERT_EQ(TraceListAppend(SquareTrace(x + 5 - 0.3 * r, y + 5 - 0.3 * r, x + 5 + 0.3 * r, y + 5 + 0.3 * r),
                                    &nest.traces.l),
                    ERR_OK);
          onBoundary.push_back({x + 5 + 0.3 * r, y + 5 + 0.1 * r, 0});
        }
      }
    }
    nest.Build();
    NestPointRing_t index;
    NestPointIndexBuild(nest.ring, &index);
    for (int k = 0; k < 300; ++k) {
      const Vec3_t p{10.0 * n * unit(rng) - 2, 10.0 * n * unit(rng) - 2, 0};
      ExpectSameAnswer(nest, index, p, "random point");
    }
    for (const Vec3_t& p : onBoundary) ExpectSameAnswer(nest, index, p, "boundary point");
  }
}

// A closed loop about (cx, cy): n teeth between radius r and r + h, every
// third tooth tip an arc through its middle (counter-clockwise; reversed
// when clockwise is set).
Trace_t* ArcTeeth(double cx, double cy, double r, double h, int n, bool clockwise) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (int i = 0; i <= 2 * n; ++i) {
    const double a = 3.141592653589793 * (i % (2 * n)) / n;
    const double rr = i % 2 == 0 ? r : r + h;
    TraceVertex_t v{};
    v.x = cx + rr * std::cos(a);
    v.y = cy + rr * std::sin(a);
    v.flags = i % 6 == 3 && i < 2 * n ? TRACE_VF_ARC : 0;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  if (clockwise) RingReverse(t);
  return t;
}

// The prepared node answers as TraceNestPointInNode for a toothed boundary
// with arc tips and islands of teeth, circles and squares (given as the
// node's own children or as a separate ring), at random points, at every
// vertex and segment midpoint of every loop, and at points just off them;
// each point asked several times so that the loops are prepared on the way.
TEST(NestPointIndex, PointInNodeAgreesWithTheKernel) {
  std::mt19937 rng(7072);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> teeth(6, 90), islands(0, 6);
  int inside = 0, onEdge = 0, asked = 0;
  for (int round = 0; round < 30; ++round) {
    Nest nest;
    // The teeth are counted before their depth is drawn, as the cases were
    // first drawn (the order of a call's arguments is the compiler's).
    const int outerTeeth = teeth(rng);
    ASSERT_EQ(TraceListAppend(ArcTeeth(0, 0, 40, 0.2 + 4 * unit(rng), outerTeeth, false), &nest.traces.l), ERR_OK);
    const int count = islands(rng);
    for (int i = 0; i < count; ++i) {
      const double a = 2 * 3.141592653589793 * i / std::max(count, 1), d = 22 * unit(rng) + 4;
      const double x = d * std::cos(a), y = d * std::sin(a), r = 1 + 3 * unit(rng);
      Trace_t* island = nullptr;
      if (i % 3 == 0) {
        const int n = teeth(rng) / 2 + 3;
        island = ArcTeeth(x, y, r, 0.5 * unit(rng) + 0.05, n, true);
      } else {
        island = i % 3 == 1 ? Circle(x, y, r, true) : SquareTrace(x - r, y - r, x + r, y + r);
      }
      ASSERT_EQ(TraceListAppend(island, &nest.traces.l), ERR_OK);
    }
    nest.Build();
    ASSERT_NE(nest.ring, nullptr);
    // The children tested: the node's own, or none.
    const TraceNestNode_t* children = round % 4 == 3 ? nullptr : nest.ring->children;
    NestPointEntry_t entry;
    NestPointEntryBuild(nest.ring, children, &entry);
    std::vector<Vec3_t> points;
    for (int k = 0; k < 150; ++k) points.push_back({100 * unit(rng) - 50, 100 * unit(rng) - 50, 0});
    for (const TraceListNode_t* l = nest.traces.l;;) {
      RingNode_t* c = nullptr;
      TraceSegment_t seg{};
      while (TraceNextSegment(l->trace, &c, &seg)) {
        const Vec3_t a = TraceVertexPos(seg.vertex[0]);
        Vec3_t m{};
        ASSERT_EQ(TraceSegmentMidPoint(&seg, &m), ERR_OK);
        const double off = (unit(rng) - 0.5) * 2e-6;
        points.push_back(a);
        points.push_back(m);
        points.push_back({m.x + off, m.y - off, 0});
      }
      l = TraceListNext(l);
      if (l == nest.traces.l) break;
    }
    for (int again = 0; again < 2; ++again) {
      for (const Vec3_t& p : points) {
        int32_t want = -7, got = -7;
        ASSERT_EQ(TraceNestPointInNode(&p, nest.ring, children, &want), ERR_OK);
        ASSERT_EQ(NestPointInNodeTest(&entry, &p, &got), ERR_OK);
        EXPECT_EQ(got, want) << round << " at " << p.x << ", " << p.y;
        inside += want == TRACE_NEST_INSIDE ? 1 : 0;
        onEdge += want == TRACE_NEST_ON_BOUNDARY ? 1 : 0;
        ++asked;
      }
    }
  }
  // Every answer occurs often enough to matter.
  EXPECT_GT(inside, asked / 10);
  EXPECT_GT(onEdge, asked / 20);
  EXPECT_LT(inside + onEdge, asked - asked / 10);
  NestPointEntry_t none;
  NestPointEntryBuild(nullptr, nullptr, &none);
  const Vec3_t p{0, 0, 0};
  int32_t s = 0;
  EXPECT_EQ(NestPointInNodeTest(&none, &p, &s), ERR_EMPTY);
}

}  // namespace
