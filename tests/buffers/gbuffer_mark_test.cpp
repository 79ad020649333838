// Region marking on the height field: a square on node rows, a hole, outlines
// left of and below the grid, regions made from curves, an empty ring, and
// the scan-line filler against a brute-force even-odd test on random
// star-shaped regions with holes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "buffers/GBuffer.h"
#include "tests/support/gbuffer_fixture.h"
#include "trace/trace.h"

namespace {

using gbuffertest::FreeRegion;
using gbuffertest::Polygon;
using gbuffertest::Region;

// Every node the filler reaches gets 5.
struct Marker : CGBuffer {
  // Counts nodes passed to the callback. Region rings go through it, while the curve tests expect
  // this to stay 0 because they write flag bits.
  int evaluated = 0;
  int marked = 0;
  // The fixed 5 turns heights into a record of what was reached: 5 means marked, 0 means
  // untouched.
  double EvaluateNode(void*, int32_t, int32_t) override {
    ++evaluated;
    return 5.0;
  }
  void OnRegionMarked(TraceNestNode_t*, TraceListNode_t*) override { ++marked; }
};

// With unit spacing from the origin, node (i, j) sits at x = i, y = j, so tests can use
// coordinates as indices; size 10 gives 11 nodes per axis. The function must return void because
// ASSERT_EQ expands to a bare return.
void Layout(CGBuffer* g, double size = 10) {
  const Box_t box{{0, 0, 0}, {size, size, 0}};
  const Vec3_t margin{0, 0, 0};
  ASSERT_EQ(g->GbufSetup(&box, &margin, 1e-3, 1, 1), ERR_OK);
}

// Vertices run counterclockwise from the lower left corner.
std::vector<Vec3_t> Rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

// Rows are half-open: an outline from y = 2 to y = 6 fills rows 2 to 5 across columns 2 to 6,
// which is 20 nodes. The upper row 6 gets only (2, 6) and (6, 6), the nodes under the outline's
// own vertices.
TEST(GBufferMarkRegions, SquareOnNodeRowsReachesItsUpperRowOnlyAtItsCorners) {
  Marker g;
  Layout(&g);
  TraceNestNode_t* r = Region(Polygon(Rect(2, 2, 6, 6)));
  ASSERT_EQ(g.MarkRegions(r), ERR_OK);
  for (int32_t i = 0; i < g.nx; ++i) {
    for (int32_t j = 0; j < g.ny; ++j) {
      const bool filled = i >= 2 && i <= 6 && j >= 2 && j <= 5;
      const bool corner = (i == 2 || i == 6) && j == 6;
      EXPECT_EQ(g.Height(i, j), filled || corner ? 5.0f : 0.0f) << i << " " << j;
    }
  }
  FreeRegion(r);
}

TEST(GBufferMarkRegions, HoleStaysUnmarked) {
  Marker g;
  Layout(&g, 12);
  // The hole's edges fall between node rows, so nodes 5 to 7 lie strictly inside it on both axes
  // and no half-open row rule enters the result.
  TraceNestNode_t* r = Region(Polygon(Rect(1, 1, 11, 11)), {Polygon(Rect(4.2, 4.2, 7.8, 7.8))});
  ASSERT_EQ(g.MarkRegions(r), ERR_OK);
  for (int32_t i = 5; i <= 7; ++i) {
    for (int32_t j = 5; j <= 7; ++j) {
      if ((i == 5 || i == 7) && (j == 5 || j == 7)) continue;  // nodes nearest to the hole's corners
      EXPECT_EQ(g.Height(i, j), 0.0f) << i << " " << j;
    }
  }
  // These two nodes lie on row 6 at either side of the hole, so the filler must stop at the hole
  // and start again after it.
  EXPECT_EQ(g.Height(2, 6), 5.0f);
  EXPECT_EQ(g.Height(9, 6), 5.0f);
  FreeRegion(r);
}

TEST(GBufferMarkRegions, OutlineLeftOfTheGridMarksColumnZeroAndOneBelowItNothing) {
  Marker g;
  Layout(&g);
  // The outline's columns are all negative and end up on column 0. Its upper row 7 stays 0,
  // corners included, because the vertices lie off the grid.
  TraceNestNode_t* left = Region(Polygon(Rect(-8, 3, -4, 7)));
  ASSERT_EQ(g.MarkRegions(left), ERR_OK);
  for (int32_t j = 0; j < g.ny; ++j) EXPECT_EQ(g.Height(0, j), j >= 3 && j <= 6 ? 5.0f : 0.0f) << j;
  for (int32_t i = 1; i < g.nx; ++i) {
    for (int32_t j = 0; j < g.ny; ++j) EXPECT_EQ(g.Height(i, j), 0.0f);
  }
  FreeRegion(left);
  // Rows start at y = 0, so this outline crosses none of them. Reusing g also shows that each call
  // clears the marks of the one before: column 0 still held 5s from the left outline.
  TraceNestNode_t* below = Region(Polygon(Rect(2, -9, 6, -3)));
  ASSERT_EQ(g.MarkRegions(below), ERR_OK);
  for (int32_t k = 0; k < g.count; ++k) EXPECT_EQ(g.heights[k], 0.0f);
  FreeRegion(below);
}

TEST(GBufferMarkRegions, EmptyRingLeavesZerosAndAGridWithoutHeightsIsRefused) {
  Marker g;
  Layout(&g);
  // Heights start at 3 so that the zeros below can only come from the call with no regions.
  g.FillHeights(3);
  ASSERT_EQ(g.MarkRegions(nullptr), ERR_OK);
  for (int32_t k = 0; k < g.count; ++k) EXPECT_EQ(g.heights[k], 0.0f);
  TraceNestNode_t* one = Region(Polygon({{5, 5, 0}}, false));  // one vertex
  ASSERT_EQ(g.MarkRegions(one), ERR_OK);
  EXPECT_EQ(g.Height(5, 5), 5.0f);  // only its nearest node
  FreeRegion(one);
  // A region without any outline is accepted by the single-region entry point and needs no special
  // handling by the caller.
  TraceNestNode_t* empty = Region(nullptr);
  ASSERT_EQ(g.MarkRegion(empty), ERR_OK);
  FreeRegion(empty);
  // GbufSetup was never called here, so there are no heights. The same null ring was accepted
  // above on a grid that was set up, so the missing grid is what gets refused.
  Marker never;
  EXPECT_EQ(never.MarkRegions(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(never.MarkRegion(nullptr), ERR_BAD_ARG);
}

TEST(GBufferMarkRegions, RingOfRegionsMarksEachOne) {
  Marker g;
  Layout(&g, 20);
  TraceNestNode_t* a = Region(Polygon(Rect(1, 1, 5, 5)));
  TraceNestNode_t* b = Region(Polygon(Rect(10, 10, 15, 15)));
  // The list functions work on the generic node type, hence the cast of the head pointer a.
  BsListAppend(b, reinterpret_cast<BsListNode_t**>(&a));
  ASSERT_EQ(g.MarkRegions(a), ERR_OK);
  EXPECT_EQ(g.Height(3, 3), 5.0f);
  EXPECT_EQ(g.Height(12, 12), 5.0f);
  EXPECT_EQ(g.Height(8, 8), 0.0f);
  // Unlink b before freeing, so that neither region still points at the other's released memory.
  BsListRemove(b, reinterpret_cast<BsListNode_t**>(&a));
  FreeRegion(a);
  FreeRegion(b);
}

// A star-shaped polygon about (cx, cy) with n vertices.
std::vector<Vec3_t> Star(std::mt19937& rng, double cx, double cy, double rmin, double rmax, int n) {
  std::uniform_real_distribution<double> ur(rmin, rmax);
  std::vector<Vec3_t> p;
  for (int k = 0; k < n; ++k) {
    // Angles rise in equal steps with one radius each, so the outline runs counterclockwise and
    // cannot cross itself.
    const double a = 2 * M_PI * k / n;
    const double r = ur(rng);
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
  }
  return p;
}

// Casts a ray towards +x and flips the answer at each edge it crosses, so an odd count means
// inside. For an empty polygon the index l wraps around, but the loop body never runs and the
// result is false.
bool InsidePolygon(const std::vector<Vec3_t>& p, double x, double y) {
  bool in = false;
  for (size_t k = 0, l = p.size() - 1; k < p.size(); l = k++) {
    // Comparing both ends with the same strict test counts a shared vertex once and drops
    // horizontal edges, which also keeps the division away from zero. For Rect(0, 0, 4, 4) and
    // point (1, 1), only the edge at x = 4 lies to the right, giving one flip: inside.
    if ((p[k].y > y) != (p[l].y > y) && x < (p[l].x - p[k].x) * (y - p[k].y) / (p[l].y - p[k].y) + p[k].x) in = !in;
  }
  return in;
}

double DistanceToPolygon(const std::vector<Vec3_t>& p, double x, double y) {
  double best = 1e300;
  for (size_t k = 0, l = p.size() - 1; k < p.size(); l = k++) {
    const double ex = p[k].x - p[l].x, ey = p[k].y - p[l].y;
    // Projects the point on the edge and clamps to its ends. Consecutive vertices must differ in x
    // or y, or this divides zero by zero.
    const double t = std::clamp(((x - p[l].x) * ex + (y - p[l].y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
    best = std::min(best, std::hypot(x - p[l].x - t * ex, y - p[l].y - t * ey));
  }
  return best;
}

TEST(GBufferMarkRegions, FillerMatchesABruteForceEvenOddTestAwayFromTheBoundary) {
  std::mt19937 rng(17);
  for (int round = 0; round < 25; ++round) {
    Marker g;
    const Box_t box{{0, 0, 0}, {40, 30, 0}};
    const Vec3_t margin{0, 0, 0};
    std::uniform_real_distribution<double> ucell(0.2, 0.9);
    const double cell = ucell(rng);
    ASSERT_EQ(g.GbufSetup(&box, &margin, 1e-3, cell, cell), ERR_OK);
    // The outer radius of at most 14 keeps the outline inside the 40 by 30 box. Even seven
    // vertices at radius 6 leave the edges about 5.4 from the centre, so a hole of radius 3.5 or
    // less never touches them.
    const std::vector<Vec3_t> outer = Star(rng, 20, 15, 6, 14, 7 + round);
    const std::vector<Vec3_t> hole = Star(rng, 20, 15, 1.5, 3.5, 5 + round % 4);
    TraceNestNode_t* r = Region(Polygon(outer), {Polygon(hole)});
    ASSERT_EQ(g.MarkRegions(r), ERR_OK);
    int inside = 0;
    for (int32_t i = 0; i < g.nx; ++i) {
      for (int32_t j = 0; j < g.ny; ++j) {
        const Vec3_t p = g.NodePoint(i, j);
        // Columns are snapped to nodes, so nodes within 1.5 cells of an
        // edge may go either way.
        if (DistanceToPolygon(outer, p.x, p.y) < 1.5 * cell || DistanceToPolygon(hole, p.x, p.y) < 1.5 * cell) continue;
        const bool in = InsidePolygon(outer, p.x, p.y) && !InsidePolygon(hole, p.x, p.y);
        inside += in ? 1 : 0;
        EXPECT_EQ(g.Height(i, j), in ? 5.0f : 0.0f) << round << " " << p.x << " " << p.y;
      }
    }
    // Guards against a round in which the distance filter skipped nearly every inside node and the
    // comparison proved little.
    EXPECT_GT(inside, 50);
    FreeRegion(r);
  }
}

// The caller owns the list and releases it with TraceFreeList; no loops give a null list.
TraceListNode_t* CurveList(const std::vector<std::vector<Vec3_t>>& loops) {
  TraceListNode_t* list = nullptr;
  for (const auto& l : loops) TraceListAppend(Polygon(l), &list);
  return list;
}

TEST(GBufferMarkRegionsFromCurves, FlagsHoldTheInsideMaskAndAWholeGridRegionIsSkipped) {
  Marker g;
  Layout(&g, 20);
  TraceListNode_t* curves = CurveList({Rect(4, 4, 12, 10)});
  ASSERT_EQ(g.MarkRegionsFromCurves(curves, nullptr), ERR_OK);
  ASSERT_NE(g.flags, nullptr);
  EXPECT_EQ(g.marked, 1);
  EXPECT_EQ(g.evaluated, 0);  // flag words: bits, not values
  // Flags are stored column by column, node (i, j) at i * ny + j, and bit 0 is clear inside a
  // region and set outside. Here (8, 7) is inside the outline, (15, 7) is to its right and (8, 15)
  // above it.
  EXPECT_EQ(g.flags[8 * g.ny + 7] & 1, 0);
  EXPECT_EQ(g.flags[15 * g.ny + 7] & 1, 1);
  EXPECT_EQ(g.flags[8 * g.ny + 15] & 1, 1);
  for (int32_t k = 0; k < g.count; ++k) EXPECT_EQ(g.heights[k], 0.0f);
  TraceFreeList(&curves);

  Marker whole;
  Layout(&whole, 20);
  // The outline surrounds the whole 0 to 20 grid. Such a region is passed over, so the hook is not
  // called and bit 0 stays set at every node, as if nothing were inside.
  curves = CurveList({Rect(-5, -5, 25, 25)});
  ASSERT_EQ(whole.MarkRegionsFromCurves(curves, nullptr), ERR_OK);
  EXPECT_EQ(whole.marked, 0);
  for (int32_t k = 0; k < whole.count; ++k) EXPECT_EQ(whole.flags[k] & 1, 1);
  TraceFreeList(&curves);
}

TEST(GBufferMarkRegionsFromCurves, HolesMissingCurvesAndMissingHeights) {
  Marker g;
  Layout(&g, 20);
  std::vector<Vec3_t> hole = Rect(7, 7, 11, 11);
  // Reversing makes the hole run clockwise, against the counterclockwise outer outline.
  std::reverse(hole.begin(), hole.end());
  TraceListNode_t* curves = CurveList({Rect(3, 3, 15, 15), hole});
  ASSERT_EQ(g.MarkRegionsFromCurves(curves, nullptr), ERR_OK);
  // Node (5, 5) lies between outline and hole, so its bit is clear; (9, 9) lies in the hole and
  // counts as outside.
  EXPECT_EQ(g.flags[5 * g.ny + 5] & 1, 0);
  EXPECT_EQ(g.flags[9 * g.ny + 9] & 1, 1);
  // Unlike MarkRegions, which takes a null ring as an empty one, this entry point refuses a
  // missing curve list.
  EXPECT_EQ(g.MarkRegionsFromCurves(nullptr, nullptr), ERR_BAD_ARG);
  Marker never;
  EXPECT_EQ(never.MarkRegionsFromCurves(curves, nullptr), ERR_BAD_ARG);
  TraceFreeList(&curves);
}

TEST(GBufferMarkRegionsFromCurves, CancelIsReported) {
  Marker g;
  Layout(&g, 20);
  // With a count of 0 the monitor cancels at the first check. The grid keeps only a pointer to it,
  // so it must live through the marking call.
  gbuffertest::CancelAfter cancel(0);
  g.monitor = &cancel;
  TraceListNode_t* curves = CurveList({Rect(4, 4, 12, 10)});
  EXPECT_EQ(g.MarkRegionsFromCurves(curves, nullptr), ERR_CANCELLED);
  // The list still belongs to the caller after a cancelled call.
  TraceFreeList(&curves);
}

}  // namespace
