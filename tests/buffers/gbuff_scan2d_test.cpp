// Scan conversion of outlines into the marks of a height buffer, judged by
// Boost.Geometry's point-in-polygon test on random regions with holes, the
// exact square of the column convention, and the lowest height in a nest.
#include "buffers/GbuffScan2d.h"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/trace_region_fixture.h"

namespace bg = boost::geometry;

namespace {

using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;

// The deleter passes the address of its own parameter, so whatever GbuffFree does to that pointer
// does not reach the unique_ptr.
struct GbuffDeleter {
  void operator()(Gbuff_t* g) const { GbuffFree(&g); }
};
using GbuffPtr = std::unique_ptr<Gbuff_t, GbuffDeleter>;

// Builds a height buffer from the range alone, with no part. A range of 0 to 10 at step 1 gives
// nodes 0 to 10 in both directions, 11 by 11, because both ends of the range are nodes.
GbuffPtr Buffer(double x0, double x1, double y0, double y1, double step) {
  Gbuff_t* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  const GbuffRange_t r{x0, x1, y0, y1, 0, 0};
  // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns void.
  // After a failed set-up the test goes on, and the buffer is still owned by the returned pointer.
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0, step, 1e-3, gb), ERR_OK);
  return GbuffPtr(gb);
}

// Tests the mark bit alone, so other flags in the same cell do not affect the answer.
bool Marked(const Gbuff_t* gb, int32_t ix, int32_t iy) {
  return (gb->cellFlags[GbuffIndex(gb, ix, iy)] & GBUFF_CELL_MARK) != 0;
}

// A closed star-shaped polygon around a centre, counter-clockwise.
std::vector<Vec3_t> Star(std::mt19937& rng, double cx, double cy, double r0, double r1, int n) {
  // One radius is drawn per vertex from the caller's generator, so the order of the Star calls
  // decides the shapes that a seed gives.
  std::uniform_real_distribution<double> u(r0, r1);
  std::vector<Vec3_t> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double r = u(rng);
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
  }
  // The first vertex is repeated at the end, so n = 12 returns 13 points and the edges are simply
  // the consecutive pairs.
  pts.push_back(pts.front());
  return pts;
}

// Distance in XY from a point to a segment, not to its infinite line. For p = (5, 1) and the
// segment (0, 0) to (4, 0), t is 20 / 16 = 1.25, is clamped to 1, and the distance is that to the
// end point, sqrt(2). A zero-length segment takes t = 0 and gives the distance to a.
double SegmentDistance(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::max(0.0, std::min(1.0, t));
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

TEST(GbuffScanRegionTree, RandomRegionsWithHolesAgreeWithBoostGeometry) {
  std::mt19937 rng(21);
  for (int round = 0; round < 6; ++round) {
    const std::vector<Vec3_t> outer = Star(rng, 0, 0, 25, 40, 30 + round * 10);
    // The holes reach at most 14 and about 15.3 from the origin, while the outer outline stays
    // beyond 24, and their x ranges, -14 to -2 and 4 to 14, do not meet. The nest is therefore one
    // region with two separate holes for any radii drawn, which gives the three boundaries checked
    // below.
    std::vector<std::vector<Vec3_t>> holes = {Star(rng, -8, 0, 3, 6, 12), Star(rng, 9, 5, 2, 5, 9)};
    std::vector<Trace_t*> traces{PolylineTrace(outer)};
    for (const auto& h : holes) traces.push_back(PolylineTrace(h));
    NestRegion region(traces);
    ASSERT_EQ(region.Boundaries().size(), 3u);
    const double step = 0.5 + 0.15 * round;
    GbuffPtr gb = Buffer(-45, 45, -45, 45, step);
    // The tree scan clears marks inside the region, so the whole grid has to be marked first. An
    // unmarked node then means inside.
    GbuffSetMark(1, gb.get());
    ASSERT_EQ(GbuffScanRegionTree(region.nest, gb.get()), ERR_OK);

    BPolygon poly;
    for (const Vec3_t& p : outer) bg::append(poly.outer(), BPoint(p.x, p.y));
    poly.inners().resize(holes.size());
    for (size_t h = 0; h < holes.size(); ++h) {
      for (const Vec3_t& p : holes[h]) bg::append(poly.inners()[h], BPoint(p.x, p.y));
    }
    // Star runs counter-clockwise, while the default Boost polygon wants a clockwise outer ring
    // and counter-clockwise inner ones. The correction reverses the outer ring before the
    // point-in-polygon test relies on it.
    bg::correct(poly);
    std::vector<std::vector<Vec3_t>> loops{outer};
    loops.insert(loops.end(), holes.begin(), holes.end());
    int compared = 0;
    for (int32_t ix = 0; ix < gb->nx; ++ix) {
      for (int32_t iy = 0; iy < gb->ny; ++iy) {
        const Vec3_t p{GbuffNodeX(gb.get(), ix), GbuffNodeY(gb.get(), iy), 0};
        double d = DBL_MAX;
        for (const auto& loop : loops) {
          for (size_t k = 0; k + 1 < loop.size(); ++k) d = std::min(d, SegmentDistance(p, loop[k], loop[k + 1]));
        }
        // Spans leave out their end column and the vertex pass clears nodes near corners, so close
        // to an edge the marks may differ from the exact test. At step 0.5 nodes within 0.75 of an
        // outline are passed over.
        if (d <= 1.5 * step) continue;  // within one node of the boundary
        const bool inside = bg::within(BPoint(p.x, p.y), poly);
        ASSERT_EQ(!Marked(gb.get(), ix, iy), inside) << "round " << round << " node " << ix << "," << iy;
        ++compared;
      }
    }
    // Guards against a margin that skips so many nodes that the comparison proves nothing.
    EXPECT_GT(compared, 1000);

    // The trace list form (even-odd over all traces) marks the same.
    GbuffPtr other = Buffer(-45, 45, -45, 45, step);
    // This buffer is not marked beforehand, so the list form has to set the marks outside the
    // region itself.
    ASSERT_EQ(GbuffScanTraceList(region.traces.l, other.get()), ERR_OK);
    for (int32_t i = 0; i < gb->nx * gb->ny; ++i) {
      ASSERT_EQ(gb->cellFlags[i] & GBUFF_CELL_MARK, other->cellFlags[i] & GBUFF_CELL_MARK) << i;
    }
  }
}

TEST(GbuffScanRegionTree, SquareColumnsAndTheVertexPass) {
  GbuffPtr gb = Buffer(0, 10, 0, 10, 1);
  GbuffSetMark(1, gb.get());
  NestRegion region({SquareTrace(2, 2, 6, 6)});
  ASSERT_EQ(GbuffScanRegionTree(region.nest, gb.get()), ERR_OK);
  for (int32_t ix = 0; ix <= 10; ++ix) {
    for (int32_t iy = 0; iy <= 10; ++iy) {
      bool cleared = false;
      // Spans run along iy for a fixed ix. At ix = 4 the span from 2 to 6 clears 2, 3, 4 and 5 and
      // leaves node (4, 6) marked, while both side lines ix = 2 and ix = 6 are cleared.
      if (iy >= 2 && iy <= 5) cleared = ix >= 2 && ix <= 6;  // spans: the end column is excluded
      if (iy == 6) cleared = ix == 2 || ix == 6;              // only the corners, by the vertex pass
      EXPECT_EQ(!Marked(gb.get(), ix, iy), cleared) << ix << "," << iy;
    }
  }
  // A hole stays marked.
  GbuffPtr holed = Buffer(0, 10, 0, 10, 1);
  GbuffSetMark(1, holed.get());
  NestRegion withHole({SquareTrace(0, 0, 10, 10), SquareTrace(3, 3, 7, 7)});
  ASSERT_EQ(GbuffScanRegionTree(withHole.nest, holed.get()), ERR_OK);
  EXPECT_TRUE(Marked(holed.get(), 5, 5));
  EXPECT_FALSE(Marked(holed.get(), 1, 1));
  // A null nest counts as an empty region and is not an error.
  EXPECT_EQ(GbuffScanRegionTree(nullptr, holed.get()), ERR_OK);
}

TEST(GbuffScanRegionTree, OutlinesFarOutsideOrNotFiniteStayInTheGrid) {
  GbuffPtr gb = Buffer(0, 10, 0, 10, 1);
  const std::vector<std::vector<Vec3_t>> cases = {
      {{-1e300, -1e300, 0}, {1e300, -1e300, 0}, {1e300, 1e300, 0}, {-1e300, 1e300, 0}, {-1e300, -1e300, 0}},
      {{NAN, 0, 0}, {5, NAN, 0}, {5, 5, 0}, {NAN, 0, 0}},
      {{3, 3, 0}},                          // one vertex
      {{3, 3, 0}, {3, 3, 0}, {3, 3, 0}},    // zero-length edges
      {{-50, 5, 0}, {60, 5.2, 0}, {5, 80, 0}, {-50, 5, 0}},
  };
  // The loop checks return codes alone; the point is that huge, NaN and degenerate coordinates are
  // turned into indices within the grid. Separate traces are built for the list and for the
  // region, so the two do not share one.
  for (const auto& pts : cases) {
    OwnedTraceList list;
    TraceListAppend(PolylineTrace(pts), &list.l);
    EXPECT_EQ(GbuffScanTraceList(list.l, gb.get()), ERR_OK);
    NestRegion region({PolylineTrace(pts)});
    GbuffSetMark(1, gb.get());
    EXPECT_EQ(GbuffScanRegionTree(region.nest, gb.get()), ERR_OK);
  }
  // The huge square covers the grid: its sides run over columns 0 .. 9 (the
  // end column is excluded, and its corners lie far outside), so only the
  // top column stays marked.
  OwnedTraceList list;
  TraceListAppend(PolylineTrace(cases[0]), &list.l);
  // The buffer still holds the marks of the last case, so the exact pattern expected below also
  // shows that the list form does not depend on earlier marks.
  ASSERT_EQ(GbuffScanTraceList(list.l, gb.get()), ERR_OK);
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    for (int32_t iy = 0; iy < gb->ny; ++iy) EXPECT_EQ(Marked(gb.get(), ix, iy), iy == 10) << ix << "," << iy;
  }
}

TEST(GbuffMinHeightInRegionNest, LowestHeightDownTheChain) {
  GbuffPtr gb = Buffer(0, 20, 0, 20, 1);
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    for (int32_t iy = 0; iy < gb->ny; ++iy) gb->heights[GbuffIndex(gb.get(), ix, iy)] = 10.0f;
  }
  gb->heights[GbuffIndex(gb.get(), 3, 3)] = 4.0f;    // inside the outer region
  gb->heights[GbuffIndex(gb.get(), 9, 9)] = 1.0f;    // inside the hole, outside the island (and
                                                     // not the nearest node of an island corner)
  gb->heights[GbuffIndex(gb.get(), 10, 10)] = 2.5f;  // inside the island in the hole
  // 30 % 21 is 9, so this is node (9, 19). Its iy is the end column of the outer square, which the
  // spans leave out, and -9 would win at once if it were read.
  gb->heights[GbuffIndex(gb.get(), 30 % 21, 19)] = -9.0f;  // outside everything
  NestRegion region({SquareTrace(1, 1, 19, 19), SquareTrace(6, 6, 14, 14), SquareTrace(9.6, 9.6, 11.4, 11.4)});
  // The expected heights hold for a chain of outer square, hole and island. The first check also
  // protects the second, which goes through children.
  ASSERT_NE(region.nest->children, nullptr);
  ASSERT_NE(region.nest->children->children, nullptr);
  double m = DBL_MAX;
  // The tree form covers the outer region less its hole, so it finds 4 and sees neither the 1 in
  // the hole nor the 2.5 in the island.
  ASSERT_EQ(GbuffMinHeightInRegionTree(region.nest, gb.get(), &m), ERR_OK);
  EXPECT_EQ(m, 4.0);
  m = DBL_MAX;
  // The nest form goes on down to the island and finds 2.5, but still passes over the 1 that lies
  // in the hole. The heights used are exact in single precision, so plain equality is enough.
  ASSERT_EQ(GbuffMinHeightInRegionNest(region.nest, gb.get(), &m), ERR_OK);
  EXPECT_EQ(m, 2.5);
  EXPECT_EQ(GbuffMinHeightInRegionNest(region.nest, gb.get(), nullptr), ERR_BAD_ARG);
}

}  // namespace

namespace {

TEST(GbuffTraceAtGridLines, CrossingsInOrderAlongTheTrace) {
  Trace_t* t = PolylineTrace({{0.5, 0.5, 0}, {3.5, 2.5, 3}});
  Trace_t* out = nullptr;
  ASSERT_EQ(GbuffTraceAtGridLines(t, 0, 0, 1, 10, 10, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  std::vector<Vec3_t> got;
  const RingNode_t* first = RingFirstNode(out);
  for (const RingNode_t* n = first; n != nullptr;) {
    const TraceVertex_t* v = static_cast<const TraceVertex_t*>(n->payload);
    got.push_back({v->x, v->y, v->z});
    n = RingNodeNext(n);
    // The result may be a closed ring, where the next node is the first one again instead of null;
    // without this test the walk would not end.
    if (n == first) break;
  }
  // x = 1, 2, 3 and y = 1, 2 along the segment, in order.
  const std::vector<Vec3_t> want = {{1, 5.0 / 6, 0.5}, {1.25, 1, 0.75}, {2, 1.5, 1.5}, {2.75, 2, 2.25}, {3, 13.0 / 6, 2.5}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-12) << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-12) << i;
    EXPECT_NEAR(got[i].z, want[i].z, 1e-12) << i;
  }
  RingDestroy(&out);
  // Lines beyond the counts are not used.
  ASSERT_EQ(GbuffTraceAtGridLines(t, 0, 0, 1, 2, 2, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RingCount(out), 1);  // x = 1; y = 1 is crossed at x = 1.25, beyond the last x line
  RingDestroy(&out);
  RingDestroy(&t);
}

TEST(GbuffTraceAtGridLines, ArcsOnlyAndFarAwayGiveNothing) {
  const Vec3_t c{5, 5, 0}, x{1, 0, 0}, n{0, 0, 1};
  Trace_t* circle = nullptr;
  ASSERT_EQ(TraceCircleCreate(&c, 3, &x, &n, &circle), ERR_OK);
  // A non-null start value shows that the call itself sets the output to null when there are no
  // crossings.
  Trace_t* out = reinterpret_cast<Trace_t*>(0x1);
  ASSERT_EQ(GbuffTraceAtGridLines(circle, 0, 0, 1, 10, 10, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  RingDestroy(&circle);
  // The segment does pass x = 0, but at y = 1.5e300, far beyond the last y line, so nothing is
  // kept.
  Trace_t* far = PolylineTrace({{1e300, 1e300, 0}, {-1e300, 2e300, 0}});
  ASSERT_EQ(GbuffTraceAtGridLines(far, 0, 0, 1, 10, 10, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  RingDestroy(&far);
  EXPECT_EQ(GbuffTraceAtGridLines(nullptr, 0, 0, 1, 10, 10, &out), ERR_BAD_ARG);
}

TEST(GbuffTraceAtGridLines, ClosedInputEndsJoined) {
  // No corner lies on a grid line, so the input's own start point is not among the crossings. The
  // output can be closed only if its last crossing is joined back to its first.
  Trace_t* square = SquareTrace(0.5, 0.5, 3.5, 3.5);
  Trace_t* out = nullptr;
  ASSERT_EQ(GbuffTraceAtGridLines(square, 0, 0, 1, 10, 10, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(TraceIsClosedXY(out));
  RingDestroy(&out);
  RingDestroy(&square);
}

}  // namespace
