// Turning roughing lines: the direction and pattern of the lines on each side
// and for each cut direction, the step by distance and by count, and the
// passes judged by Clipper on stepped regions of the kinds a shaft leaves
// (every pass inside the region, every scan line's share of the region cut,
// no gap between lines wider than the step), with the refusals of steps
// that cannot end.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "base/error.h"
#include "cls/MopRecord.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"
#include "turning/TurnPasses.h"

namespace turn_line_passes_test {
namespace {

MopTurnParams_t LineParams(int32_t side, int32_t cutDirection, double step) {
  MopTurnParams_t p{};
  p.side = side;
  p.cutDirection = cutDirection;
  p.stepMode = 1;
  p.stepDistance = step;
  return p;
}

// A counter-clockwise rectangle region.
PointRun LineRect(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

TEST(TurnLinePasses, DirectionOfTravelBySideAndCutDirection) {
  struct Row {
    int32_t side;
    int32_t cutDirection;
    Vec3_t travel;  // unit direction every pass runs
  };
  const Row rows[] = {
      {TURN_SIDE_OUTSIDE, 1, {1, 0, 0}}, {TURN_SIDE_OUTSIDE, 0, {-1, 0, 0}}, {TURN_SIDE_INSIDE, 1, {1, 0, 0}},
      {TURN_SIDE_INSIDE, 0, {-1, 0, 0}}, {TURN_SIDE_FACE, 1, {0, 1, 0}},     {TURN_SIDE_FACE, 0, {0, -1, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "side " << r.side << " direction " << r.cutDirection);
    TraceOwner region(PolylineTrace(LineRect(0, 10, 30, 20)));
    BorrowedRegionNode regionNode(region.trace);
    const MopTurnParams_t p = LineParams(r.side, r.cutDirection, 2.0);
    ASSERT_EQ(TurnLinePasses(&p, nullptr, regionNode.node), ERR_OK);
    const std::vector<PointRun> passes = GroupPassPoints(regionNode.node->traceLists);
    ASSERT_GE(passes.size(), 4u);
    for (const PointRun& pass : passes) {
      ASSERT_EQ(pass.size(), 2u);
      const double dx = pass.back().x - pass.front().x, dy = pass.back().y - pass.front().y;
      const double len = std::hypot(dx, dy);
      ASSERT_GT(len, 1.0);
      EXPECT_NEAR(dx / len, r.travel.x, 1e-9);
      EXPECT_NEAR(dy / len, r.travel.y, 1e-9);
      // Each pass spans the rectangle across its direction of travel.
      const double span = r.side == TURN_SIDE_FACE ? 10.0 : 30.0;
      EXPECT_NEAR(len, span, 1e-6);
    }
    // Consecutive passes a step apart.
    for (size_t i = 1; i < passes.size(); ++i) {
      const double d = r.side == TURN_SIDE_FACE ? passes[i].front().x - passes[i - 1].front().x
                                                : passes[i].front().y - passes[i - 1].front().y;
      // The pattern keeps a few micrometres of slack below the step.
      EXPECT_NEAR(std::fabs(d), 2.0, 1e-5);
      EXPECT_LE(std::fabs(d), 2.0 + 1e-9);
    }
  }
}

TEST(TurnLinePasses, StepByCountIsTheExtentOverTheCount) {
  for (const int32_t side : {TURN_SIDE_OUTSIDE, TURN_SIDE_INSIDE, TURN_SIDE_FACE}) {
    for (const int32_t count : {3, 5, 8}) {
      SCOPED_TRACE(testing::Message() << "side " << side << " count " << count);
      TraceOwner region(PolylineTrace(LineRect(0, 10, 30, 20)));
      BorrowedRegionNode regionNode(region.trace);
      MopTurnParams_t p = LineParams(side, 1, 0.0);
      p.stepMode = 0;
      p.stepCount = count;
      ASSERT_EQ(TurnLinePasses(&p, nullptr, regionNode.node), ERR_OK);
      const std::vector<PointRun> passes = GroupPassPoints(regionNode.node->traceLists);
      ASSERT_GE(passes.size(), 2u);
      const double want = (side == TURN_SIDE_FACE ? 30.0 : 10.0) / count;
      for (size_t i = 1; i < passes.size(); ++i) {
        const double d = side == TURN_SIDE_FACE ? passes[i].front().x - passes[i - 1].front().x
                                                : passes[i].front().y - passes[i - 1].front().y;
        EXPECT_NEAR(std::fabs(d), want, 1e-5);
        EXPECT_LE(std::fabs(d), want + 1e-9);
      }
    }
  }
}

// A stepped outside roughing region: the stock above a shaft of rising
// diameters, counter-clockwise, with the chuck at x = 0.
PointRun SteppedRoughingRegion(std::mt19937& rng) {
  std::uniform_int_distribution<int> steps(2, 5);
  std::uniform_real_distribution<double> length(4.0, 20.0), rise(1.0, 6.0);
  const int n = steps(rng);
  std::vector<std::pair<double, double>> shoulders;  // (x, radius) from the free end towards the chuck
  double x = 0, r = 5.0 + rise(rng);
  for (int i = 0; i < n; ++i) {
    shoulders.push_back({x, r});
    x += length(rng);
    r += rise(rng);
  }
  const double end = x, stock = r + 1.5;
  // The part's surface from the chuck end back to the free end, then the
  // stock's edge: the region runs along the part from x = end to x = 0 below
  // and back along the stock above.
  PointRun out;
  out.push_back({end, shoulders.back().second, 0});
  for (int i = n - 1; i >= 0; --i) {
    const double xi = shoulders[static_cast<size_t>(i)].first;
    const double ri = shoulders[static_cast<size_t>(i)].second;
    out.push_back({xi, ri, 0});
    if (i > 0) out.push_back({xi, shoulders[static_cast<size_t>(i - 1)].second, 0});
  }
  // out now runs clockwise along the part; close over the stock and reverse.
  out.push_back({0, stock, 0});
  out.push_back({end, stock, 0});
  out.push_back(out.front());
  std::reverse(out.begin(), out.end());
  return out;
}

double OpenLength(const ClipperLib::Paths& paths) {
  double sum = 0;
  for (const ClipperLib::Path& p : paths) {
    for (size_t i = 1; i < p.size(); ++i) {
      sum += std::hypot(static_cast<double>(p[i].X - p[i - 1].X), static_cast<double>(p[i].Y - p[i - 1].Y));
    }
  }
  return sum / kClipperScale;
}

TEST(TurnLinePasses, ClipperJudgesSteppedRegions) {
  const int cases = testsupport::JudgeCases(40);
  for (int seed = 0; seed < cases; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed) * 2654435761u + 17u);
    const PointRun outline = SteppedRoughingRegion(rng);
    const double step = std::uniform_real_distribution<double>(0.4, 2.5)(rng);
    for (const int32_t direction : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " direction " << direction << " step " << step);
      TraceOwner region(PolylineTrace(outline));
      BorrowedRegionNode regionNode(region.trace);
      const MopTurnParams_t p = LineParams(TURN_SIDE_OUTSIDE, direction, step);
      ASSERT_EQ(TurnLinePasses(&p, nullptr, regionNode.node), ERR_OK);
      const std::vector<PointRun> passes = GroupPassPoints(regionNode.node->traceLists);
      ASSERT_FALSE(passes.empty());
      const ClipperLib::Path clip = ClipperPathOf(1e-3, region.trace);
      double minY = 1e300, maxY = -1e300, minX = 1e300, maxX = -1e300;
      for (const Vec3_t& v : outline) {
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
      }
      // Passes by height; every pass inside the region (its clipped length
      // its whole length) and running the chosen way.
      std::map<long long, double> heightOf;
      std::map<long long, double> cutAt;  // scan height in 0.1 mm units -> length cut
      for (const PointRun& pass : passes) {
        ASSERT_EQ(pass.size(), 2u);
        EXPECT_NEAR(pass.front().y, pass.back().y, 1e-5);
        EXPECT_EQ(pass.back().x > pass.front().x, direction == 1);
        const double len = std::fabs(pass.back().x - pass.front().x);
        const ClipperLib::Paths line{{ClipperPoint(pass.front().x, pass.front().y),
                                      ClipperPoint(pass.back().x, pass.back().y)}};
        EXPECT_NEAR(OpenLength(ClipperOpenInside(line, clip)), len, 1e-4) << "a pass leaves the region";
        cutAt[std::llround(pass.front().y * 1e4)] += len;
        heightOf[std::llround(pass.front().y * 1e4)] = pass.front().y;
      }
      // Every scan height: the whole of the region's width there is cut.
      std::vector<double> heights;
      for (const auto& [key, len] : cutAt) {
        const double y = heightOf[key];
        heights.push_back(y);
        const ClipperLib::Paths across{{ClipperPoint(minX - 1, y), ClipperPoint(maxX + 1, y)}};
        EXPECT_NEAR(len, OpenLength(ClipperOpenInside(across, clip)), 1e-4) << "at height " << y;
      }
      // No band of the region thicker than a step left between lines.
      EXPECT_LE(heights.front() - minY, step + 1e-5);
      EXPECT_LE(maxY - heights.back(), step + 1e-5);
      for (size_t i = 1; i < heights.size(); ++i) EXPECT_LE(heights[i] - heights[i - 1], step + 1e-5);
    }
  }
}

TEST(TurnLinePasses, LinesGoRoundAnIsland) {
  // A rectangle region with a clockwise square island in its middle: on the
  // island's heights each line stops at the island and starts again beyond.
  TraceOwner region(PolylineTrace(LineRect(0, 10, 30, 20)));
  TraceOwner island(PolylineTrace({{12, 13, 0}, {12, 17, 0}, {18, 17, 0}, {18, 13, 0}, {12, 13, 0}}));
  BorrowedRegionNode regionNode(region.trace);
  TraceListNode_t* islands = nullptr;
  ASSERT_EQ(TraceListAppend(island.trace, &islands), ERR_OK);
  ASSERT_EQ(TraceNestFromList(islands, &regionNode.node->children), ERR_OK);
  islands->trace = nullptr;
  TraceFreeList(&islands);
  for (const int32_t direction : {1, 0}) {
    SCOPED_TRACE(direction);
    const MopTurnParams_t p = LineParams(TURN_SIDE_OUTSIDE, direction, 0.7);
    ASSERT_EQ(TurnLinePasses(&p, nullptr, regionNode.node), ERR_OK);
    const std::vector<PointRun> passes = GroupPassPoints(regionNode.node->traceLists);
    // Clipper's region: the rectangle less the island.
    ClipperLib::Paths material;
    {
      ClipperLib::Clipper c;
      c.AddPath(ClipperPathOf(1e-3, region.trace), ClipperLib::ptSubject, true);
      c.AddPath(ClipperPathOf(1e-3, island.trace), ClipperLib::ptClip, true);
      c.Execute(ClipperLib::ctDifference, material, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    ASSERT_EQ(material.size(), 2u);
    double cutLength = 0, islandHeights = 0;
    for (const PointRun& pass : passes) {
      ASSERT_EQ(pass.size(), 2u);
      const double len = std::fabs(pass.back().x - pass.front().x);
      cutLength += len;
      ClipperLib::Clipper c;
      c.AddPath({ClipperPoint(pass.front().x, pass.front().y), ClipperPoint(pass.back().x, pass.back().y)},
                ClipperLib::ptSubject, false);
      c.AddPaths(material, ClipperLib::ptClip, true);
      ClipperLib::PolyTree tree;
      c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
      ClipperLib::Paths inside;
      ClipperLib::OpenPathsFromPolyTree(tree, inside);
      EXPECT_NEAR(OpenLength(inside), len, 1e-4) << "a pass crosses the island at " << pass.front().y;
      if (pass.front().y > 13 && pass.front().y < 17) islandHeights += 1;
    }
    EXPECT_GE(islandHeights, 10) << "the lines on the island's heights come in two pieces each";
    // All the material's width cut on every line height.
    std::vector<double> heights;
    for (const PointRun& pass : passes) heights.push_back(pass.front().y);
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end(), [](double a, double b) { return std::fabs(a - b) < 1e-4; }),
                  heights.end());
    double want = 0;
    for (const double y : heights) want += (y > 13 && y < 17) ? 24.0 : 30.0;
    EXPECT_NEAR(cutLength, want, 1e-3);
  }
}

TEST(TurnLinePasses, BothDirectionsCoverTheSameLines) {
  std::mt19937 rng(4242);
  const PointRun outline = SteppedRoughingRegion(rng);
  std::vector<std::vector<std::pair<double, double>>> byDirection;
  for (const int32_t direction : {1, 0}) {
    TraceOwner region(PolylineTrace(outline));
    BorrowedRegionNode regionNode(region.trace);
    const MopTurnParams_t p = LineParams(TURN_SIDE_OUTSIDE, direction, 1.0);
    ASSERT_EQ(TurnLinePasses(&p, nullptr, regionNode.node), ERR_OK);
    std::vector<std::pair<double, double>> spans;  // (height, low x) of each pass
    for (const PointRun& pass : GroupPassPoints(regionNode.node->traceLists)) {
      spans.push_back({pass.front().y, std::min(pass.front().x, pass.back().x)});
    }
    std::sort(spans.begin(), spans.end());
    byDirection.push_back(spans);
  }
  ASSERT_EQ(byDirection[0].size(), byDirection[1].size());
  for (size_t i = 0; i < byDirection[0].size(); ++i) {
    EXPECT_NEAR(byDirection[0][i].first, byDirection[1][i].first, 1e-9);
    EXPECT_NEAR(byDirection[0][i].second, byDirection[1][i].second, 1e-9);
  }
}

// The vertical segment from (x, y) up (outside) or down (inside) to the
// region's far side crosses one of the walls (segments of the polyline).
bool ExitCrosses(double x, double y, double far, const PointRun& walls) {
  for (size_t i = 0; i + 1 < walls.size(); ++i) {
    const Vec3_t& a = walls[i];
    const Vec3_t& b = walls[i + 1];
    if ((a.x - x) * (b.x - x) >= 0 || std::fabs(b.x - a.x) < 1e-12) continue;
    const double cy = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    if ((cy - y) * (far - cy) > 1e-9) return true;
  }
  return false;
}

// A region over a wall leaning back under a larger diameter (outside), or
// the same mirrored into a bore (inside): no line may end, or start, where
// its straight way out to the stock side rises through the lip; the lines
// there are cut back to where it is clear, and the lines clear of the lip
// keep their whole length.
TEST(TurnLinePasses, LinesEndWhereTheirExitClearsAnUndercut) {
  // Outside: the region over the part along y = 6 to x = 25, its wall
  // leaning back from there to (23, 12), then along y = 12 to x = 40; the
  // stock's top at y = 16. Inside: mirrored about y = 11.
  const PointRun outside = {{0, 6, 0},   {25, 6, 0},  {23, 12, 0}, {40, 12, 0},
                            {40, 16, 0}, {0, 16, 0},  {0, 6, 0}};
  const PointRun outsideWall = {{25, 6, 0}, {23, 12, 0}};
  PointRun inside;
  for (const Vec3_t& v : outside) inside.push_back({v.x, 22 - v.y, 0});
  const PointRun insideWall = {{25, 16, 0}, {23, 10, 0}};
  struct Row {
    int32_t side;
    int32_t direction;
    const PointRun* region;
    const PointRun* wall;
    double far;
  };
  const Row rows[] = {{TURN_SIDE_OUTSIDE, 1, &outside, &outsideWall, 16},
                      {TURN_SIDE_OUTSIDE, 0, &outside, &outsideWall, 16},
                      {TURN_SIDE_INSIDE, 1, &inside, &insideWall, 6},
                      {TURN_SIDE_INSIDE, 0, &inside, &insideWall, 6}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "side " << r.side << " direction " << r.direction);
    PointRun ring = *r.region;
    if (r.side == TURN_SIDE_INSIDE) std::reverse(ring.begin(), ring.end());
    TraceOwner region(PolylineTrace(ring));
    BorrowedRegionNode regionNode(region.trace);
    const MopTurnParams_t p = LineParams(r.side, r.direction, 1.1);
    ASSERT_EQ(TurnLinePasses(&p, nullptr, regionNode.node), ERR_OK);
    int under = 0;
    for (const PointRun& pass : GroupPassPoints(regionNode.node->traceLists)) {
      ASSERT_EQ(pass.size(), 2u);
      const double y = pass.front().y;
      const double lo = std::min(pass.front().x, pass.back().x), hi = std::max(pass.front().x, pass.back().x);
      EXPECT_FALSE(ExitCrosses(pass.front().x, y, r.far, *r.wall)) << "an approach through the lip at " << y;
      EXPECT_FALSE(ExitCrosses(pass.back().x, y, r.far, *r.wall)) << "a retract through the lip at " << y;
      // Under the lip the line stops where the lip begins; clear of it, it
      // reaches the wall.
      const bool lipAbove = r.side == TURN_SIDE_OUTSIDE ? y < 12 : y > 10;
      if (lipAbove) {
        EXPECT_NEAR(hi, 23, 1e-6) << y;
        ++under;
      }
      EXPECT_NEAR(lo, 0, 1e-6) << y;
    }
    EXPECT_GE(under, 4);
  }
}

TEST(TurnLinePasses, StepsThatCannotEndAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    int32_t side;
    int32_t stepMode;
    int32_t count;
    double distance;
    double width;  // of the rectangle region
    ErrorKind expected;
  };
  const Row rows[] = {
      {TURN_SIDE_OUTSIDE, 1, 0, 0.0, 30, TURN_ERR_STEP},
      {TURN_SIDE_OUTSIDE, 1, 0, -1.0, 30, TURN_ERR_STEP},
      {TURN_SIDE_OUTSIDE, 1, 0, nan, 30, TURN_ERR_STEP},
      {TURN_SIDE_OUTSIDE, 1, 0, 1e-9, 30, TURN_ERR_STEP},
      {TURN_SIDE_OUTSIDE, 1, 0, 1e9, 30, ERR_OK},
      {TURN_SIDE_OUTSIDE, 0, 0, 1.0, 30, TURN_ERR_STEP},
      {TURN_SIDE_INSIDE, 0, -3, 1.0, 30, TURN_ERR_STEP},
      {TURN_SIDE_FACE, 0, 1000000000, 1.0, 30, TURN_ERR_STEP},
      // Counts and steps laying more lines than kTurnMaxPassLines across the
      // region (10 high, 30 or 100 wide): a mistyped step, refused before the
      // pattern builds them.
      {TURN_SIDE_FACE, 0, 2000000, 1.0, 100, TURN_ERR_STEP},
      {TURN_SIDE_FACE, 0, kTurnMaxPassLines + 1, 1.0, 100, TURN_ERR_STEP},
      {TURN_SIDE_OUTSIDE, 1, 0, 1e-5, 30, TURN_ERR_STEP},
      {TURN_SIDE_OUTSIDE, 1, 0, 10.0 / kTurnMaxPassLines * 0.99, 30, TURN_ERR_STEP},
      {TURN_SIDE_FACE, 1, 0, 30.0 / kTurnMaxPassLines * 0.99, 30, TURN_ERR_STEP},
      {TURN_SIDE_OUTSIDE, 1, 0, 10.0 / kTurnMaxPassLines * 1.01, 30, ERR_OK},
      {3, 1, 0, 1.0, 30, ERR_BAD_ARG},
      {-1, 1, 0, 1.0, 30, ERR_BAD_ARG},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "side " << r.side << " count " << r.count << " distance " << r.distance);
    TraceOwner region(PolylineTrace(LineRect(0, 10, r.width, 20)));
    BorrowedRegionNode regionNode(region.trace);
    MopTurnParams_t p = LineParams(r.side, 1, r.distance);
    p.stepMode = r.stepMode;
    p.stepCount = r.count;
    EXPECT_EQ(TurnLinePasses(&p, nullptr, regionNode.node), r.expected);
  }
  const MopTurnParams_t p = LineParams(TURN_SIDE_OUTSIDE, 1, 1.0);
  EXPECT_EQ(TurnLinePasses(&p, nullptr, nullptr), ERR_OK);
  {
    // A region node without a trace: refused by the line pattern by
    // distance, nothing made; by count its extent of 0 gives no step.
    auto* bare = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
    ASSERT_NE(bare, nullptr);
    bare->next = bare->prev = bare;
    EXPECT_EQ(TurnLinePasses(&p, nullptr, bare), ERR_BAD_ARG);
    EXPECT_EQ(bare->traceLists, nullptr);
    MopTurnParams_t byCount = p;
    byCount.stepMode = 0;
    byCount.stepCount = 4;
    EXPECT_EQ(TurnLinePasses(&byCount, nullptr, bare), TURN_ERR_STEP);
    TraceNestFree(&bare);
  }
  EXPECT_EQ(TurnLinePasses(nullptr, nullptr, nullptr), ERR_BAD_ARG);
}

TEST(TurnCutPatternLines, ForwardsToTheLinePattern) {
  TraceOwner region(PolylineTrace(LineRect(0, 0, 10, 4)));
  BorrowedRegionNode regionNode(region.trace);
  // Pattern 1, direction 0: lines along x one way, a step of 1 across 4.
  ASSERT_EQ(TurnCutPatternLines(0.0, 0, 1, 0.0, 0, 0, 0.0, 1.0, 1.0, nullptr, nullptr, regionNode.node), ERR_OK);
  const std::vector<PointRun> passes = GroupPassPoints(regionNode.node->traceLists);
  ASSERT_GE(passes.size(), 3u);
  for (const PointRun& pass : passes) EXPECT_NEAR(pass.front().y, pass.back().y, 1e-9);
  EXPECT_EQ(TurnCutPatternLines(0.0, 0, 1, 0.0, 0, 0, 0.0, 1.0, 1.0, nullptr, nullptr, nullptr), ERR_OK);
}

}  // namespace
}  // namespace turn_line_passes_test
