// Pockets judged as a machinist judges them (tests/support/pocket_judge.h):
// the fixed list of pockets users draw, with islands met along a side and at
// general places, then generated pockets (rectangles, rounded outlines and
// gears with round and square islands at random places, touching one another
// or the wall) with leftovers on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "regions/TRACEFacing.h"
#include "regions/TRACEPocketing.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

constexpr double kTol = 0.01;
// The judge's raster: fine enough to see a stripe a tenth of the smallest
// stepover wide.
constexpr double kCell = 0.05;

using pocketshapes::ClockwiseCircle;
using pocketshapes::ClockwiseSquare;
using pocketshapes::Gear;
using pocketshapes::Rectangle;
using pocketshapes::Walls;

// The pocket: its boundary and its islands (the list owns the traces).
struct Region : NestRegion {
  Region(Trace_t* boundary, const std::vector<Trace_t*>& islands) : NestRegion(Join(boundary, islands)) {}
  static std::vector<Trace_t*> Join(Trace_t* boundary, std::vector<Trace_t*> islands) {
    islands.insert(islands.begin(), boundary);
    return islands;
  }
};

std::vector<TraceNestNode_t*> RingOf(TraceNestNode_t* r) {
  std::vector<TraceNestNode_t*> out;
  if (r == nullptr) return out;
  TraceNestNode_t* n = r;
  do {
    out.push_back(n);
    n = TraceNestNext(n);
  } while (n != r);
  return out;
}

void ForEachLoop(TraceNestNode_t* ring, const std::function<void(TraceNestNode_t*, int)>& f, int depth = 0) {
  for (TraceNestNode_t* n : RingOf(ring)) {
    f(n, depth);
    ForEachLoop(n->children, f, depth + 1);
  }
}

struct Pocketing {
  double r, stepover;
  int32_t leftover;
};

// The pocket faced and judged; the verdict printed for the record.
pocketjudge::Verdict FaceAndJudge(Region& region, const Pocketing& p) {
  EXPECT_EQ(TraceFacingRegion(nullptr, 1, 0, p.leftover, p.r, 0, p.stepover, kTol, nullptr, nullptr, region.nest,
                              region.nest->children),
            ERR_OK);
  if (region.nest->traceLists == nullptr) return {};
  const pocketjudge::Verdict v = pocketjudge::Judge(region.nest, p.r, kTol, kCell);
  std::printf("cuts outside %d (deepest %.3f), links outside %d, uncovered %.2f mm2, widest stripe %.3f\n",
              v.cutsOutside, v.deepestOutside, v.linksOutside, v.uncoveredArea, v.largestSpike);
  return v;
}

void ExpectSound(const pocketjudge::Verdict& v, const Pocketing& p) {
  EXPECT_EQ(v.cutsOutside, 0) << "deepest " << v.deepestOutside;
  EXPECT_EQ(v.linksOutside, 0) << "deepest " << v.deepestOutside;
  // Scallops between passes and corner spikes stay within the stepover;
  // beyond the tool's diameter only the leftover passes close the bands.
  if (p.leftover != 0 || p.stepover < 2 * p.r) {
    EXPECT_LE(v.largestSpike, p.stepover + 2 * kCell);
  }
}

TEST(PocketJudge, LoopsStayOutsideAnIslandMetAlongASide) {
  // The island's sides lie whole stepovers in from the walls' offsets: the
  // rectangle 12 in meets the grown island along its sides.
  for (int32_t leftover : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "leftover " << leftover);
    Region region(Rectangle(0, 0, 60, 40), {ClockwiseSquare(25, 15, 35, 25)});
    TraceNestNode_t* tree = nullptr;
    ASSERT_EQ(TracePocketingOffsetRegion(0, leftover, 3, 0, 0, 3, kTol, nullptr, nullptr, region.nest,
                                         region.nest->children, &tree),
              ERR_OK);
    ForEachLoop(tree, [&](TraceNestNode_t* n, int depth) {
      Vec3_t mid{};
      Vec3_t dir{};
      ASSERT_EQ(TraceEndTangent(2, n->boundary, &mid, &dir), ERR_OK);
      const bool inside = mid.x > 25 + kTol && mid.x < 35 - kTol && mid.y > 15 + kTol && mid.y < 25 - kTol;
      EXPECT_FALSE(inside) << "loop at depth " << depth << " inside the island";
    });
    TraceNestFreeAll(&tree);
    Region faced(Rectangle(0, 0, 60, 40), {ClockwiseSquare(25, 15, 35, 25)});
    const Pocketing p{3, 3, leftover};
    ExpectSound(FaceAndJudge(faced, p), p);
  }
}

TEST(PocketJudge, FixedPocketsAreCutWithoutEnteringIslands) {
  struct Case {
    const char* name;
    std::function<Region*()> make;
    Pocketing p;
  };
  const Case cases[] = {
      {"square island at a general place, leftovers", [] {
         return new Region(Rectangle(0, 0, 60, 40), {ClockwiseSquare(39.000, 8.032, 49.844, 18.876)});
       }, {2.218, 3.390, 1}},
      {"square island at a general place", [] {
         return new Region(Rectangle(0, 0, 60, 40), {ClockwiseSquare(39.000, 8.032, 49.844, 18.876)});
       }, {2.218, 3.390, 0}},
      {"island met along a side, leftovers", [] {
         return new Region(Rectangle(0, 0, 60, 40), {ClockwiseSquare(25, 15, 35, 25)});
       }, {3, 3, 1}},
      {"L pocket", [] {
         return new Region(Walls({{0, 0, 0}, {60, 0, 0}, {60, 20, 0}, {20, 20, 0}, {20, 60, 0}, {0, 60, 0}, {0, 0, 0}}),
                           {});
       }, {2, 3, 1}},
      {"two rooms joined by a neck narrower than the tool", [] {
         return new Region(Walls({{0, 0, 0}, {20, 0, 0}, {20, 8, 0}, {26, 8, 0}, {26, 0, 0}, {46, 0, 0}, {46, 20, 0},
                                  {26, 20, 0}, {26, 11, 0}, {20, 11, 0}, {20, 20, 0}, {0, 20, 0}, {0, 0, 0}}),
                           {});
       }, {2, 2.5, 1}},
  };
  for (const Case& k : cases) {
    for (int32_t leftover : {k.p.leftover}) {
      SCOPED_TRACE(k.name);
      Region* region = k.make();
      const Pocketing p{k.p.r, k.p.stepover, leftover};
      ExpectSound(FaceAndJudge(*region, p), p);
      delete region;
    }
  }
}

// A generated pocket: a rectangle, a rounded outline or a gear, with a round
// and a square island at random places and sizes, touching one another or
// the wall now and then.
struct GeneratedPocket {
  std::vector<Trace_t*> traces;
  Pocketing p;
};

Trace_t* RoundedOutline(double w, double h, double corner) {
  // Arcs at the corners as vertices every few degrees (a drawn outline).
  PointRun pts;
  const double cx[4] = {w - corner, corner, corner, w - corner}, cy[4] = {corner, corner, h - corner, h - corner};
  // Counter-clockwise: lower right, upper right, upper left, lower left.
  const int order[4] = {0, 3, 2, 1};
  const double from[4] = {-M_PI / 2, 0, M_PI / 2, M_PI};
  for (int q = 0; q < 4; ++q) {
    const int c = order[q];
    for (int s = 0; s <= 9; ++s) {
      const double a = from[q] + M_PI / 2 * s / 9;
      pts.push_back({cx[c] + corner * std::cos(a), cy[c] + corner * std::sin(a), 0});
    }
  }
  pts.push_back(pts.front());
  return Walls(pts);
}

GeneratedPocket Generate(std::mt19937& rng, int index) {
  GeneratedPocket g;
  std::uniform_real_distribution<double> u(0, 1);
  const int shape = index % 3;
  double w = 100, h = 60;
  if (shape == 0) {
    g.traces.push_back(Rectangle(0, 0, w, h));
  } else if (shape == 1) {
    g.traces.push_back(RoundedOutline(w, h, 5 + 10 * u(rng)));
  } else {
    g.traces.push_back(Gear(50, 30, 34, 36, 60));
    w = 100;
    h = 60;
  }
  const double radius = 3 + 8 * u(rng);
  const double side = 4 + 14 * u(rng);
  // Rectangular room for the islands: the gear's is its inscribed square.
  const double x0 = shape == 2 ? 50 - 23 : 0, x1 = shape == 2 ? 50 + 23 : w;
  const double y0 = shape == 2 ? 30 - 23 : 0, y1 = shape == 2 ? 30 + 23 : h;
  const bool touchWall = u(rng) < 0.2;
  const double rx = touchWall ? x0 + radius : x0 + radius + 2 + (x1 - x0 - 2 * radius - 4) * u(rng);
  const double ry = y0 + radius + 2 + (y1 - y0 - 2 * radius - 4) * u(rng);
  const double sx = x0 + 2 + (x1 - x0 - side - 4) * u(rng);
  const double sy = y0 + 2 + (y1 - y0 - side - 4) * u(rng);
  g.traces.push_back(ClockwiseCircle(rx, ry, radius));
  // The square only where it stays clear of the circle, or touches it.
  const double nx = std::clamp(rx, sx, sx + side), ny = std::clamp(ry, sy, sy + side);
  const double gap = std::hypot(rx - nx, ry - ny) - radius;
  if (gap > 0.5) g.traces.push_back(ClockwiseSquare(sx, sy, sx + side, sy + side));
  const double tools[] = {1, 2, 3, 4};
  const double steps[] = {1, 2, 3, 5};
  g.p.r = tools[index % 4];
  g.p.stepover = std::min(steps[index / 4 % 4], 2 * g.p.r);
  g.p.leftover = index / 2 % 2;
  return g;
}

TEST(PocketJudge, GeneratedPocketsKeepEveryCentreClearAndLeaveNoStripe) {
  std::mt19937 rng(98);
  const int cases = testsupport::JudgeCases(32);
  for (int i = 0; i < cases; ++i) {
    GeneratedPocket g = Generate(rng, i);
    SCOPED_TRACE(testing::Message() << "case " << i << " r " << g.p.r << " stepover " << g.p.stepover
                                    << " leftover " << g.p.leftover);
    Region region(g.traces.front(), std::vector<Trace_t*>(g.traces.begin() + 1, g.traces.end()));
    ExpectSound(FaceAndJudge(region, g.p), g.p);
  }
}

}  // namespace
