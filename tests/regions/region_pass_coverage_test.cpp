// Coverage of pocketing and facing passes: a disc of the tool radius swept
// along every pass and link of the groups must cover the tool-centre region
// grown by the tool radius (Clipper, round joins), except within the
// tolerance of its outline and in corner spikes and slivers no wider than the stepover,
// and every tool centre must stay inside the region grown by the tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "regions/TRACEFacing.h"
#include "tests/support/clipper_util.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceListUtil.h"
#include "trace/tracePolyline.h"

namespace {

Trace_t* Flagged(const PointRun& pts, int32_t flag, const std::vector<int32_t>& special = {}) {
  Trace_t* t = PolylineTrace(pts);
  RingNode_t* n = t->nodes;
  size_t i = 0;
  do {
    TraceNodeVertex(n)->flags = i < special.size() ? special[i] : flag;
    ++i;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return t;
}

Trace_t* Circle(double cx, double cy, double r, bool clockwise) {
  const Vec3_t c{cx, cy, 0}, x{1, 0, 0}, n{0, 0, clockwise ? -1.0 : 1.0};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &x, &n, &t), ERR_OK);
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  if ((o == -1) != clockwise) RingReverse(t);
  TraceSetVertexFlags(1, t);
  return t;
}

struct Region {
  OwnedTraceList traces;
  TraceNestNode_t* ring = nullptr;
  Region(Trace_t* boundary, const std::vector<Trace_t*>& islands) {
    EXPECT_EQ(TraceListAppend(boundary, &traces.l), ERR_OK);
    for (Trace_t* i : islands) EXPECT_EQ(TraceListAppend(i, &traces.l), ERR_OK);
    EXPECT_EQ(TraceNestFromList(traces.l, &ring), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&ring), ERR_OK);
  }
  ~Region() { TraceNestFree(&ring); }
};

using CoverageResult = pocketjudge::Verdict;

// The groups of the region swept by the tool, judged on a raster of the
// tolerance's cell.
CoverageResult Coverage(const TraceNestNode_t* region, double r, double tol, double sweep = 0) {
  return pocketjudge::Judge(region, r, tol, tol, sweep);
}

constexpr double kTol = 0.05;

TEST(RegionPassCoverage, PocketWithTwoIslandsAndANeckIsCutWholeWithLeftovers) {
  const double r = 1.5, step = 2.2;
  // Two rooms joined by a neck of width 4; a square island in the left room
  // and a round one in the right.
  Region region(Flagged({{0, 0, 0},
                         {16, 0, 0},
                         {16, 6, 0},
                         {20, 6, 0},
                         {20, 0, 0},
                         {36, 0, 0},
                         {36, 20, 0},
                         {20, 20, 0},
                         {20, 10, 0},
                         {16, 10, 0},
                         {16, 20, 0},
                         {0, 20, 0},
                         {0, 0, 0}},
                        1),
                {Flagged({{5, 7, 0}, {5, 11, 0}, {9, 11, 0}, {9, 7, 0}, {5, 7, 0}}, 1), Circle(28, 10, 2.5, true)});
  ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 1, r, 0, step, kTol, nullptr, nullptr, region.ring,
                              region.ring->children),
            ERR_OK);
  const CoverageResult c = Coverage(region.ring, r, kTol);
  std::printf("pocket: %d uncovered cells, widest uncovered stripe %.3f\n", c.uncovered, c.largestSpike);
  EXPECT_EQ(c.centresOutside(), 0) << "links " << c.linksOutside << ", deepest " << c.deepestOutside;
  EXPECT_LE(c.largestSpike, step);
  // The judge sees stripes: a tool of half the radius leaves them.
  const CoverageResult thin = Coverage(region.ring, r, kTol, r / 2);
  EXPECT_GT(thin.uncovered, 1000);
  EXPECT_GT(thin.largestSpike, 0.5);
}

TEST(RegionPassCoverage, FacingWithTwoOpenSidesAndAnIslandIsCutWhole) {
  const double r = 1.5, step = 2.2;
  // The lower and upper sides open (edge kind 2), the others walls: a
  // segment is a wall where either end carries kind 1, so the corners hold
  // kind 1 and the open sides start and end a hundredth from them.
  Region region(Flagged({{0, 0, 0},
                         {0.01, 0, 0},
                         {29.99, 0, 0},
                         {30, 0, 0},
                         {30, 20, 0},
                         {29.99, 20, 0},
                         {0.01, 20, 0},
                         {0, 20, 0},
                         {0, 0, 0}},
                        2, {1, 2, 2, 1, 1, 2, 2, 1, 1}),
                {Circle(15, 10, 3, true)});
  ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, r, 0, step, kTol, nullptr, nullptr, region.ring,
                              region.ring->children),
            ERR_OK);
  const CoverageResult c = Coverage(region.ring, r, kTol);
  std::printf("facing: %d uncovered cells, widest uncovered stripe %.3f\n", c.uncovered, c.largestSpike);
  EXPECT_EQ(c.centresOutside(), 0) << "links " << c.linksOutside << ", deepest " << c.deepestOutside;
  EXPECT_LE(c.largestSpike, step);
}

TEST(RegionPassCoverage, FacingWhereGrownFrontsMeetLeavesNoStripe) {
  // Upper and lower sides open, two round islands: the fronts grown from the
  // walls and about the islands meet in several places at once, so a loop
  // that holds the fronts of both islands holds, further down, loops that
  // part again. With the tool radius no smaller than the stepover, the
  // passes leave nothing but the tolerance band.
  struct Case {
    double step, r, islandX;
  };
  const Case cases[] = {{1.0, 1.0, 16.3}, {2.0, 2.0, 16.3}, {1.0, 1.2, 14.0}, {1.5, 1.5, 18.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "stepover " << k.step << " radius " << k.r << " islands " << k.islandX);
    Region region(Flagged({{-40, -24, 0},
                           {-39.99, -24, 0},
                           {39.99, -24, 0},
                           {40, -24, 0},
                           {40, 24, 0},
                           {39.99, 24, 0},
                           {-39.99, 24, 0},
                           {-40, 24, 0},
                           {-40, -24, 0}},
                          2, {1, 2, 2, 1, 1, 2, 2, 1, 1}),
                  {Circle(-k.islandX, 0, 4, true), Circle(k.islandX, 0, 4, true)});
    ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, k.r, 0, k.step, kTol, nullptr, nullptr, region.ring,
                                region.ring->children),
              ERR_OK);
    const CoverageResult c = Coverage(region.ring, k.r, kTol);
    std::printf("fronts meeting: %d uncovered cells (%d inside), widest uncovered stripe %.3f\n", c.uncovered,
                c.uncoveredInside, c.largestSpike);
    EXPECT_EQ(c.centresOutside(), 0) << "links " << c.linksOutside << ", deepest " << c.deepestOutside;
    // Inside the region every cell is cut; beyond its open sides, where
    // the passes end on the boundary, the scallops between pass ends stay
    // within the stepover.
    EXPECT_EQ(c.uncoveredInside, 0);
    EXPECT_LE(c.largestSpike, k.step);
  }
}

TEST(RegionPassCoverage, PocketWithTwoRoundIslandsAndLeftoversLeavesNothingInside) {
  // A closed pocket with two round islands near each other and near the
  // walls, leftovers on: the leftover passes cut what the loops leave
  // between the offsets and the islands.
  struct Case {
    double step, r, islandX;
  };
  std::vector<Case> cases = {{2.2, 1.5, 8.0}, {1.0, 1.0, 9.3}, {1.5, 1.0, 8.5}, {2.0, 1.2, 7.0}};
  // The islands close to each other and to the walls at stepovers around the
  // tool's diameter: leftovers beside the islands, loops touching them.
  for (double step : {1.0, 1.6, 2.0}) {
    for (double r : {0.8, 1.2}) {
      for (double x : {6.0, 6.6, 7.4, 9.0}) cases.push_back({step, r, x});
    }
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "stepover " << k.step << " radius " << k.r << " islands " << k.islandX);
    Region region(Flagged({{-20, -12, 0}, {20, -12, 0}, {20, 12, 0}, {-20, 12, 0}, {-20, -12, 0}}, 1),
                  {Circle(-k.islandX, 0, 3, true), Circle(k.islandX, 1, 2.5, true)});
    ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 1, k.r, 0, k.step, kTol, nullptr, nullptr, region.ring,
                                region.ring->children),
              ERR_OK);
    const CoverageResult c = Coverage(region.ring, k.r, kTol);
    std::printf("pocket, leftovers: %d uncovered cells (%d inside), widest uncovered stripe %.3f\n", c.uncovered,
                c.uncoveredInside, c.largestSpike);
    EXPECT_EQ(c.centresOutside(), 0) << "links " << c.linksOutside << ", deepest " << c.deepestOutside;
    EXPECT_LE(c.largestSpike, k.step);
  }
}

TEST(RegionPassCoverage, PocketLoopsTouchingAnIslandStayOutsideIt) {
  // Two round islands; with the left one 9 from the pocket's centre its edge
  // lies 8 from the wall, a whole number of stepovers for 1, 1.6 and 2: a
  // loop touches it at one point on the way in. Split there, the loop was
  // chained pinched at that point and its next offset turned the island's
  // lobe inside out, into passes inside the island.
  for (double step : {1.0, 1.6, 2.0}) {
    for (double r : {0.8, 1.2}) {
      for (double x : {6.0, 6.6, 7.4, 9.0}) {
        SCOPED_TRACE(testing::Message() << "stepover " << step << " radius " << r << " islands " << x);
        Region region(Flagged({{-20, -12, 0}, {20, -12, 0}, {20, 12, 0}, {-20, 12, 0}, {-20, -12, 0}}, 1),
                      {Circle(-x, 0, 3, true), Circle(x, 1, 2.5, true)});
        ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, r, 0, step, kTol, nullptr, nullptr, region.ring,
                                    region.ring->children),
                  ERR_OK);
        EXPECT_EQ(Coverage(region.ring, r, kTol).centresOutside(), 0);
      }
    }
  }
}

// A clockwise toothed star: teeth points at the outer radius, roots at the
// inner one.
Trace_t* ToothedIsland(double cx, double cy, double inner, double outer, int teeth) {
  PointRun pts;
  for (int i = 0; i <= 2 * teeth; ++i) {
    const double a = -M_PI * i / teeth, rr = i % 2 == 0 ? outer : inner;
    pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), 0});
  }
  pts.back() = pts.front();
  return Flagged(pts, 1);
}

// A clockwise square of the given half side turned by the angle.
Trace_t* TurnedSquare(double cx, double cy, double half, double angle) {
  PointRun pts;
  for (int i = 0; i <= 4; ++i) {
    const double a = angle - M_PI / 2 * i + M_PI / 4;
    pts.push_back({cx + half * std::sqrt(2.0) * std::cos(a), cy + half * std::sqrt(2.0) * std::sin(a), 0});
  }
  pts.back() = pts.front();
  return Flagged(pts, 1);
}

TEST(RegionPassCoverage, PocketWithToothedAndSquareIslandsKeepsEveryCentreOutside) {
  // Islands with sharp corners and fine teeth at several distances from the
  // walls and from each other, with and without leftovers: no tool centre
  // inside an island, no stripe wider than the stepover. With the star 9
  // from the centre its teeth touch loops at whole stepovers: a loop chained
  // through such a touching point was pinched there and the levels inside it
  // were lost.
  for (int leftover : {0, 1}) {
    for (double step : {1.0, 2.0}) {
      for (double r : {0.8, 1.2}) {
        for (double x : {9.0, 7.5, 6.0}) {
          for (double turn : {0.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << "leftover " << leftover << " stepover " << step << " radius " << r
                                            << " star at " << -x << " square turned " << turn);
            Region region(Flagged({{-20, -12, 0}, {20, -12, 0}, {20, 12, 0}, {-20, 12, 0}, {-20, -12, 0}}, 1),
                          {ToothedIsland(-x, 0, 2, 3, 12), TurnedSquare(x - 1, 1, 2, turn)});
            ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, leftover, r, 0, step, kTol, nullptr, nullptr, region.ring,
                                        region.ring->children),
                      ERR_OK);
            const CoverageResult c = Coverage(region.ring, r, kTol);
            EXPECT_EQ(c.centresOutside(), 0) << "links " << c.linksOutside << ", deepest " << c.deepestOutside;
            // Above the tool's diameter the stepover leaves bands that only
            // the leftover passes cut.
            if (leftover != 0 || step < 2 * r) {
              EXPECT_LE(c.largestSpike, step);
            }
          }
        }
      }
    }
  }
}

}  // namespace
