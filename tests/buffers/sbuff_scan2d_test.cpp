// Scan conversion of regions onto the scan-line grid (the square of the
// column convention, islands, horizontal and nearly horizontal edges, odd
// active edges, the column twin) judged on generated rectangles with islands
// by counting the columns inside, and the capsule intersections against
// sampled points classified by their distance to the capsule's segment.
#include "buffers/SbuffScan2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/sbuff_fixture.h"
#include "trace/tracenest.h"

using namespace sbufftest;

namespace {

struct StateDeleter {
  void operator()(SbuffScan2D_t* s) const { SbuffScan2DFree(&s); }
};
using StatePtr = std::unique_ptr<SbuffScan2D_t, StateDeleter>;

StatePtr NewState() {
  SbuffScan2D_t* s = nullptr;
  EXPECT_EQ(SbuffScan2DCreate(&s), ERR_OK);
  return StatePtr(s);
}

Trace_t* Polygon(const std::vector<std::pair<double, double>>& pts, bool close = true) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const auto& p : pts) {
    const Vec3_t v{p.first, p.second, 0};
    EXPECT_EQ(TraceAddPoint(&v, &t), ERR_OK);
  }
  if (close) {
    const Vec3_t v{pts.front().first, pts.front().second, 0};
    EXPECT_EQ(TraceAddPoint(&v, &t), ERR_OK);
  }
  return t;
}

// A nest node with the boundary and the islands as children (owned here).
struct Region {
  TraceNestNode_t node{};
  std::vector<TraceNestNode_t> kids;
  std::vector<Trace_t*> traces;
  Region(Trace_t* outer, std::vector<Trace_t*> islands) : kids(islands.size()) {
    node.next = node.prev = &node;
    node.boundary = outer;
    traces.push_back(outer);
    for (size_t k = 0; k < islands.size(); ++k) {
      kids[k].boundary = islands[k];
      traces.push_back(islands[k]);
    }
    for (size_t k = 0; k < kids.size(); ++k) {
      kids[k].next = &kids[(k + 1) % kids.size()];
      kids[k].prev = &kids[(k + kids.size() - 1) % kids.size()];
    }
    node.children = kids.empty() ? nullptr : &kids[0];
  }
  ~Region() {
    for (Trace_t* t : traces) RingDestroy(&t);
  }
};

using SpanList = std::vector<std::pair<int32_t, int32_t>>;

// The spans of every row from the region's first to its last, begun in
// order as the scan requires.
std::vector<SpanList> AllSpans(const Sbuff_t* b, SbuffScan2D_t* s, int32_t first, int32_t last) {
  std::vector<SpanList> out(static_cast<size_t>(b->nodesY));
  for (int32_t row = first; row <= last; ++row) {
    EXPECT_EQ(SbuffScan2DBeginRow(b, row, s), ERR_OK);
    int32_t lo = 0, hi = 0;
    while (SbuffScan2DNextSpan(s, &lo, &hi) != 0) out[static_cast<size_t>(row)].push_back({lo, hi});
  }
  return out;
}

struct Grid {
  FakeSetup f;
  SbuffPtr b = NewSbuff();
  explicit Grid(double side = 10.0, double spacing = 1.0) {
    const Box_t box = MakeBox(0, 0, side, side);
    EXPECT_EQ(SbuffSetup(0, &f.setup, spacing, &box, b.get()), ERR_OK);
  }
};

TEST(SbuffScan2D, SquareCoversRowsOneToThreeWithSpanTwoToSix) {
  Grid g;
  StatePtr s = NewState();
  Region r(Polygon({{2.2, 1}, {5.8, 1}, {5.8, 4}, {2.2, 4}}), {});
  int32_t first = -1, last = -1;
  ASSERT_EQ(SbuffScan2DBuildRegion(&r.node, g.b.get(), s.get(), &first, &last), ERR_OK);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(s->edges->count, 2);  // the horizontal edges add nothing
  const std::vector<SpanList> spans = AllSpans(g.b.get(), s.get(), first, last);
  for (int32_t row = 1; row <= 3; ++row) EXPECT_EQ(spans[row], (SpanList{{2, 6}})) << row;
  EXPECT_TRUE(spans[4].empty());
}

TEST(SbuffScan2D, IslandSplitsARow) {
  Grid g;
  StatePtr s = NewState();
  Region r(Polygon({{1, 1}, {9, 1}, {9, 8}, {1, 8}}), {Polygon({{4, 3}, {6, 3}, {6, 5}, {4, 5}})});
  int32_t first = -1, last = -1;
  ASSERT_EQ(SbuffScan2DBuildRegion(&r.node, g.b.get(), s.get(), &first, &last), ERR_OK);
  const std::vector<SpanList> spans = AllSpans(g.b.get(), s.get(), first, last);
  EXPECT_EQ(spans[2], (SpanList{{1, 9}}));
  EXPECT_EQ(spans[3], (SpanList{{1, 4}, {6, 9}}));
  EXPECT_EQ(spans[4], (SpanList{{1, 4}, {6, 9}}));
  EXPECT_EQ(spans[5], (SpanList{{1, 9}}));
}

TEST(SbuffScan2D, OddActiveEdgeIsIgnoredAndTinyRiseHasNoStep) {
  Grid g;
  StatePtr s = NewState();
  // Three active edges (as the snapping of separate traces can leave):
  // paired from the lowest column, the last ignored.
  SbuffScanEdge_t e[3] = {{0, 9, 7, 0, 0, 0}, {0, 9, 2, 0, 0, 0}, {0, 9, 4, 0, 0, 0}};
  ASSERT_EQ(ArrayClear(s->edges), ERR_OK);
  for (const SbuffScanEdge_t& k : e) ASSERT_EQ(ArrayAdd(&k, s->edges), ERR_OK);
  const std::vector<SpanList> spans = AllSpans(g.b.get(), s.get(), 0, 0);
  EXPECT_EQ(spans[0], (SpanList{{2, 4}}));
  int32_t lo = 0, hi = 0;
  EXPECT_EQ(SbuffScan2DNextSpan(s.get(), &lo, &hi), 1);  // the cursor went back to the first span
  // Vertices 1e-15 apart in y snap to two rows only when they straddle a
  // row boundary; the step formula gives 0 below its threshold.
  const Vec3_t a{0, 1.5, 0}, c{3, 1.5 + 1e-15, 0};
  EXPECT_EQ(SbuffScanRowStep(g.b.get(), &a, &c), 0.0);
  EXPECT_EQ(SbuffScanColumnStep(g.b.get(), &a, &a), 0.0);
  const Vec3_t lower{1, 1, 0}, upper{3, 5, 0};
  EXPECT_DOUBLE_EQ(SbuffScanRowStep(g.b.get(), &lower, &upper), 0.5);
  EXPECT_DOUBLE_EQ(SbuffScanColumnStep(g.b.get(), &lower, &upper), 2.0);
}

TEST(SbuffScan2D, ColumnTwinGivesRowSpansPerColumn) {
  Grid g;
  StatePtr s = NewState();
  Region r(Polygon({{1, 2.2}, {4, 2.2}, {4, 5.8}, {1, 5.8}}), {});
  int32_t first = -1, last = -1;
  ASSERT_EQ(SbuffScan2DBuildRegionColumns(&r.node, g.b.get(), s.get(), &first, &last), ERR_OK);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 4);
  for (int32_t col = 1; col <= 3; ++col) {
    ASSERT_EQ(SbuffScan2DBeginColumn(g.b.get(), col, s.get()), ERR_OK);
    int32_t lo = 0, hi = 0;
    ASSERT_EQ(SbuffScan2DNextRowSpan(s.get(), &lo, &hi), 1);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 6);
    EXPECT_EQ(SbuffScan2DNextRowSpan(s.get(), &lo, &hi), 0);
  }
}

TEST(SbuffScan2D, DegenerateRegions) {
  Grid g;
  StatePtr s = NewState();
  // One vertex: no edge, an empty row range.
  Region one(Polygon({{3, 3}}, false), {});
  int32_t first = -1, last = -1;
  ASSERT_EQ(SbuffScan2DBuildRegion(&one.node, g.b.get(), s.get(), &first, &last), ERR_OK);
  EXPECT_GT(first, last);
  // No boundary vertices: nothing set.
  Trace_t* empty = nullptr;
  ASSERT_EQ(TraceCreate(&empty), ERR_OK);
  Region none(empty, {});
  first = last = -7;
  ASSERT_EQ(SbuffScan2DBuildRegion(&none.node, g.b.get(), s.get(), &first, &last), ERR_OK);
  EXPECT_EQ(first, -7);
  // An island outside the region adds its own span pair.
  Region outside(Polygon({{1, 1}, {4, 1}, {4, 4}, {1, 4}}), {Polygon({{6, 2}, {8, 2}, {8, 3}, {6, 3}})});
  ASSERT_EQ(SbuffScan2DBuildRegion(&outside.node, g.b.get(), s.get(), &first, &last), ERR_OK);
  EXPECT_EQ(AllSpans(g.b.get(), s.get(), first, last)[2], (SpanList{{1, 4}, {6, 8}}));
  EXPECT_EQ(SbuffScan2DBuildRegion(nullptr, g.b.get(), s.get(), &first, &last), ERR_BAD_ARG);
  EXPECT_EQ(SbuffScan2DBuildRegion(&outside.node, g.b.get(), nullptr, &first, &last), ERR_BAD_ARG);
  EXPECT_EQ(SbuffScan2DBuildTraces(nullptr, g.b.get(), s.get(), &first, &last), ERR_BAD_ARG);
  // Coordinates that are not numbers snap to the grid's first line.
  int32_t idx = -1;
  SbuffGridIndex(0, g.b.get(), std::nan(""), &idx);
  EXPECT_EQ(idx, 0);
  SbuffGridIndex(1, g.b.get(), 1e300, &idx);
  EXPECT_EQ(idx, 10);
}

TEST(SbuffScan2D, TraceListFormMatchesTheRegionForm) {
  Grid g;
  StatePtr s = NewState();
  TraceListPtr list;
  TraceListNode_t* raw = nullptr;
  ASSERT_EQ(TraceListAppend(Polygon({{1, 1}, {9, 1}, {9, 8}, {1, 8}}), &raw), ERR_OK);
  ASSERT_EQ(TraceListAppend(Polygon({{4, 3}, {6, 3}, {6, 5}, {4, 5}}), &raw), ERR_OK);
  list.reset(raw);
  int32_t first = -1, last = -1;
  ASSERT_EQ(SbuffScan2DBuildTraces(list.get(), g.b.get(), s.get(), &first, &last), ERR_OK);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 8);
  EXPECT_EQ(AllSpans(g.b.get(), s.get(), first, last)[4], (SpanList{{1, 4}, {6, 9}}));
}

// Generated rectangles with rectangular islands on grid-snapped corners:
// the columns the spans cover in each row are those of the outer rectangle
// less the island's open interior.
TEST(SbuffScan2D, RectanglesWithIslandsAgainstColumnCount) {
  Grid g(60.0, 1.0);
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    std::uniform_int_distribution<int> pick(0, 60);
    int x0 = pick(rng), x1 = pick(rng), y0 = pick(rng), y1 = pick(rng);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (x1 - x0 < 6 || y1 - y0 < 6) continue;
    const int ix0 = x0 + 2, ix1 = x1 - 2, iy0 = y0 + 2, iy1 = y1 - 2;
    const double j = 0.2;  // off-grid corners snap to the nearest line
    Region r(Polygon({{x0 + j, y0 - j}, {x1 - j, y0 + j}, {x1 + j, y1 - j}, {x0 - j, y1 + j}}),
             {Polygon({{ix0 + 0.2, iy0 - 0.2}, {ix1 - 0.2, iy0}, {ix1, iy1 + 0.2}, {ix0, iy1}})});
    StatePtr s = NewState();
    int32_t first = -1, last = -1;
    ASSERT_EQ(SbuffScan2DBuildRegion(&r.node, g.b.get(), s.get(), &first, &last), ERR_OK);
    ASSERT_EQ(first, y0);
    ASSERT_EQ(last, y1);
    const std::vector<SpanList> spans = AllSpans(g.b.get(), s.get(), first, last);
    for (int32_t row = first; row <= last; ++row) {
      std::set<int32_t> covered;
      for (const auto& span : spans[row])
        for (int32_t c = span.first; c <= span.second; ++c) covered.insert(c);
      std::set<int32_t> expected;
      if (row < y1) {
        for (int32_t c = x0; c <= x1; ++c) {
          const bool inIsland = row >= iy0 && row < iy1 && c > ix0 && c < ix1;
          if (!inIsland) expected.insert(c);
        }
      }
      ASSERT_EQ(covered, expected) << "trial " << trial << " row " << row;
    }
  }
}

// ---- Capsules -----------------------------------------------------------------

double SegDist(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const Vec3_t ab{b.x - a.x, b.y - a.y, b.z - a.z};
  double t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y + (p.z - a.z) * ab.z) / (ab.x * ab.x + ab.y * ab.y + ab.z * ab.z);
  t = std::fmin(1, std::fmax(0, t));
  const double dx = a.x + t * ab.x - p.x, dy = a.y + t * ab.y - p.y, dz = a.z + t * ab.z - p.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Vec3_t At(const Vec3_t& p, const Vec3_t& q, double t) {
  return Vec3_t{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)};
}

TEST(SbuffCapsule, PointStatesAsATable) {
  const Vec3_t a{0, 0, 0}, b{10, 0, 0};
  struct Case {
    Vec3_t p;
    int32_t state;
  } cases[] = {
      {{5, 2, 0}, 1}, {{5, 1, 1}, 2}, {{5, 0, 2.5}, 0}, {{-2, 0, 0}, 1}, {{12, 0, 0}, 1}, {{12.1, 0, 0}, 0},
      {{11, 1, 0}, 2},
  };
  for (const Case& c : cases) {
    double d = 0;
    int32_t st = -1;
    SbuffPointInCapsule(&c.p, &a, &b, 2.0, &d, &st);
    EXPECT_EQ(st, c.state) << c.p.x << " " << c.p.y << " " << c.p.z;
    if (st == 0) {
      EXPECT_EQ(d, -DBL_MAX);
    } else {
      EXPECT_NEAR(d, SegDist(c.p, a, b), 1e-12);
    }
  }
}

// Generated segments against generated capsules: the crossings lie on the
// surface (distance r to the capsule segment), points between two crossings
// are inside, and a segment with no crossing is wholly on one side.
TEST(SbuffCapsule, CrossingsAgainstSampledDistances) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-10, 10);
  std::uniform_real_distribution<double> ur(0.5, 4);
  int twos = 0, ones = 0, zeros = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const Vec3_t a{u(rng), u(rng), u(rng)};
    const Vec3_t d{u(rng) / 2, u(rng) / 2, u(rng) / 2};
    const Vec3_t b{a.x + d.x, a.y + d.y, a.z + d.z};
    const double r = ur(rng);
    const Vec3_t p{u(rng), u(rng), u(rng)}, q{u(rng), u(rng), u(rng)};
    double t0 = 0, t1 = 0;
    const int32_t n = SbuffCapsuleCrossing(&p, &q, &a, &d, r, &t0, &t1);
    const double dp = SegDist(p, a, b), dq = SegDist(q, a, b);
    if (n == 2) {
      ++twos;
      ASSERT_LT(t0, t1);
      EXPECT_NEAR(SegDist(At(p, q, t0), a, b), r, 1e-6);
      EXPECT_NEAR(SegDist(At(p, q, t1), a, b), r, 1e-6);
      EXPECT_LT(SegDist(At(p, q, (t0 + t1) / 2), a, b), r + 1e-9);
      EXPECT_GT(dp, r - 1e-9);
      EXPECT_GT(dq, r - 1e-9);
    } else if (n == 1) {
      ++ones;
      EXPECT_NEAR(SegDist(At(p, q, t0), a, b), r, 1e-6);
      EXPECT_EQ(t1, DBL_MAX);
    } else {
      ++zeros;
      // No crossing: the samples are all inside or all outside.
      const bool in = dp < r;
      for (int k = 1; k < 50; ++k) {
        const double dk = SegDist(At(p, q, k / 50.0), a, b);
        if (std::fabs(dk - r) > 1e-6) {
          ASSERT_EQ(dk < r, in) << trial;
        }
      }
    }
    // Sign changes of the sampled distance are bracketed by the crossings.
    for (int k = 0; k < 100; ++k) {
      const double s0 = k / 100.0, s1 = (k + 1) / 100.0;
      const double e0 = SegDist(At(p, q, s0), a, b) - r, e1 = SegDist(At(p, q, s1), a, b) - r;
      if ((e0 < -1e-6 && e1 > 1e-6) || (e0 > 1e-6 && e1 < -1e-6)) {
        const bool hit = (t0 >= s0 - 1e-9 && t0 <= s1 + 1e-9) || (n == 2 && t1 >= s0 - 1e-9 && t1 <= s1 + 1e-9);
        ASSERT_TRUE(hit) << trial << " n " << n << " at " << s0;
      }
    }
  }
  EXPECT_GT(twos, 50);
  EXPECT_GT(ones, 50);
  EXPECT_GT(zeros, 50);
}

TEST(SbuffCapsule, PiecesAndEdgeCases) {
  const Vec3_t a{0, 0, 0}, d{10, 0, 0};
  double t0 = 0, t1 = 0;
  // Through both caps along the axis.
  Vec3_t p{-5, 0, 0}, q{15, 0, 0};
  ASSERT_EQ(SbuffCapsuleCrossing(&p, &q, &a, &d, 2.0, &t0, &t1), 2);
  EXPECT_NEAR(t0, 3.0 / 20, 1e-12);
  EXPECT_NEAR(t1, 17.0 / 20, 1e-12);
  // Wholly inside: no crossing.
  p = {2, 0.5, 0};
  q = {8, -0.5, 0};
  EXPECT_EQ(SbuffCapsuleCrossing(&p, &q, &a, &d, 2.0, &t0, &t1), 0);
  EXPECT_EQ(t0, -DBL_MAX);
  EXPECT_EQ(t1, DBL_MAX);
  // Across the cylinder at right angles.
  p = {5, -4, 0};
  q = {5, 4, 0};
  ASSERT_EQ(SbuffSegmentCylinder(&p, &q, &a, &d, 2.0, &t0, &t1), 2);
  EXPECT_NEAR(t0, 0.25, 1e-12);
  EXPECT_NEAR(t1, 0.75, 1e-12);
  ASSERT_EQ(SbuffCapsuleInterval(&p, &q, &a, &d, 2.0, &t0, &t1), 2);
  // The line beyond the segment: the interval is not clamped.
  q = {5, -3, 0};
  ASSERT_EQ(SbuffCapsuleInterval(&p, &q, &a, &d, 2.0, &t0, &t1), 2);
  EXPECT_NEAR(t0, 2.0, 1e-12);
  EXPECT_NEAR(t1, 6.0, 1e-12);
  // A sphere crossing on the wrong half does not count.
  const Vec3_t c{0, 0, 0}, n{1, 0, 0};
  p = {-1, -4, 0};
  q = {-1, 4, 0};
  EXPECT_EQ(SbuffSegmentSphere(&p, &q, &c, &n, 2.0, &t0, &t1), 0);
  p = {1, -4, 0};
  q = {1, 4, 0};
  EXPECT_EQ(SbuffSegmentSphere(&p, &q, &c, &n, 2.0, &t0, &t1), 2);
  // A tangent touch.
  p = {5, -4, 2};
  q = {5, 4, 2};
  EXPECT_EQ(SbuffSegmentCylinder(&p, &q, &a, &d, 2.0, &t0, &t1) >= 1, true);
  // Parallel to the axis on the surface.
  p = {-1, 2, 0};
  q = {11, 2, 0};
  ASSERT_EQ(SbuffSegmentCylinder(&p, &q, &a, &d, 2.0, &t0, &t1), 2);
  EXPECT_NEAR(t0, 1.0 / 12, 1e-12);
  // A zero-length segment or capsule reports nothing.
  EXPECT_EQ(SbuffSegmentCylinder(&p, &p, &a, &d, 2.0, &t0, &t1), 0);
  const Vec3_t zero{0, 0, 0};
  EXPECT_EQ(SbuffSegmentCylinder(&p, &q, &a, &zero, 2.0, &t0, &t1), 0);
  // Radius 0: only a segment through the axis touches.
  p = {5, -1, 0};
  q = {5, 1, 0};
  const int32_t r0 = SbuffCapsuleCrossing(&p, &q, &a, &d, 0.0, &t0, &t1);
  EXPECT_LE(r0, 1);
}

}  // namespace
