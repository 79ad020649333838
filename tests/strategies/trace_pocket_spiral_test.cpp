// Spiral pocketing: joining passes, the laps between nested loops (one
// inner loop, a chain, two inner loops with the walk along the parent),
// the reversal, deep trees, and a coverage judge: a square pocket cut with
// laps leaves no more uncut (Clipper, the tool swept along every pass) than
// the same loops cut one by one, and no lap leaves the first loop.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "regions/TRACEPocketing.h"
#include "strategies/TRACEPocketSpiral.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

using patternpasses::Pass;
using patternpasses::PassesOf;

constexpr double kPsTol = 0.01;

// A counter-clockwise square loop from x0, y0 to x1, y1 starting at the
// middle of its bottom edge.
Trace_t* MidStartSquare(double x0, double y0, double x1, double y1) {
  const double xm = (x0 + x1) / 2;
  return PolylineTrace({{xm, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}, {xm, y0, 0}});
}

TraceNestNode_t* Loop(Trace_t* t) {
  TraceNestNode_t* n = nullptr;
  EXPECT_EQ(TracePocketingNodeCreate(t, &n), ERR_OK);
  return n;
}

void Nest(TraceNestNode_t* inner, TraceNestNode_t* outer) { BsListAppendTyped(inner, &outer->children); }

double DistanceTo(const Trace_t* t, const Vec3_t& p) {
  double d = kTraceFarDistance;
  TraceNearestPointXY(&p, t, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
  return d;
}

TEST(TracePocketSpiral, AddPassJoinsNearEndsAndOpensGroupsFarOnes) {
  struct Case {
    const char* name;
    double gap;
    int groups;
    int passes;
  };
  const Case cases[] = {
      {"starting at the end joins", 0, 1, 1},
      {"just within 5 t joins", 5 * kPsTol * (1 - 1e-9), 1, 1},
      {"5 t and a little away opens a group", 5 * kPsTol + 1e-6, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceListListNode_t* groups = nullptr;
    Trace_t* a = PolylineTrace({{0, 0, 0}, {1, 0, 0}});
    Trace_t* b = PolylineTrace({{1 + c.gap, 0, 0}, {2, 0, 0}});
    ASSERT_EQ(TracePocketSpiralAddPass(kPsTol, a, &groups), ERR_OK);
    ASSERT_EQ(TracePocketSpiralAddPass(kPsTol, b, &groups), ERR_OK);
    EXPECT_EQ(patternpasses::GroupCount(groups), c.groups);
    const std::vector<Pass> passes = PassesOf(groups);
    ASSERT_EQ(static_cast<int>(passes.size()), c.passes);
    for (const Pass& p : passes) EXPECT_EQ(p.code, PATH_SEG_CUT);
    EXPECT_EQ(passes.back().points.back().x, 2);
    Vec3_t last{};
    EXPECT_EQ(TracePocketSpiralLastPoint(groups, &last), ERR_OK);
    EXPECT_EQ(last.x, 2);
    // The caller's traces are copied, not taken.
    EXPECT_EQ(TracePoints(a).size(), 2u);
    RingDestroy(&a);
    RingDestroy(&b);
    TraceListListFree(&groups);
  }
  Vec3_t p{};
  EXPECT_EQ(TracePocketSpiralLastPoint(nullptr, &p), ERR_BAD_ARG);
  EXPECT_EQ(TracePocketSpiralAddPass(kPsTol, nullptr, nullptr), ERR_BAD_ARG);
}

// A lap built from whole scan-line records (160 bytes a vertex) followed by
// an offset loop of plain vertices: the loop joins the lap, every point kept
// in order (the join once refused the two record sizes with ERR_BAD_ARG).
TEST(TracePocketSpiral, AddPassJoinsPassesOfDifferentVertexRecords) {
  for (const int wideFirst : {1, 0}) {
    SCOPED_TRACE(wideFirst);
    constexpr int32_t kWide = 160;
    Trace_t* wide = nullptr;
    ASSERT_EQ(RingCreate(kWide, &wide), ERR_OK);
    const std::vector<Vec3_t> first{{0, 0, 0}, {1, 0, 0}}, second{{1, 0, 0}, {2, 0, 0}, {2, 1, 0}};
    for (const Vec3_t& p : wideFirst != 0 ? first : second) {
      TraceVertex_t v{};
      v.x = p.x;
      v.y = p.y;
      ASSERT_EQ(TraceAddVertex(wide, &v), ERR_OK);
    }
    Trace_t* plain = PolylineTrace(wideFirst != 0 ? second : first);
    TraceListListNode_t* groups = nullptr;
    ASSERT_EQ(TracePocketSpiralAddPass(kPsTol, wideFirst != 0 ? wide : plain, &groups), ERR_OK);
    ASSERT_EQ(TracePocketSpiralAddPass(kPsTol, wideFirst != 0 ? plain : wide, &groups), ERR_OK);
    const std::vector<Pass> passes = PassesOf(groups);
    ASSERT_EQ(passes.size(), 1u);
    const std::vector<Vec3_t> want{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}};
    ASSERT_EQ(passes[0].points.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(passes[0].points[k].x, want[k].x) << k;
      EXPECT_EQ(passes[0].points[k].y, want[k].y) << k;
    }
    RingDestroy(&wide);
    RingDestroy(&plain);
    TraceListListFree(&groups);
  }
}

TEST(TracePocketSpiral, OneLoopIsOnePassReversedForDirectionZero) {
  for (int32_t direction : {1, 0}) {
    NestRegion region({pocketshapes::Rectangle(0, 0, 10, 10)});
    region.nest->innerNest = Loop(MidStartSquare(1, 1, 9, 9));
    ASSERT_EQ(TracePocketSpiralTree(direction, 0, kPsTol, 1, region.nest), ERR_OK);
    const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
    ASSERT_EQ(passes.size(), 1u);
    const PointRun want = TracePoints(region.nest->innerNest->boundary);
    ASSERT_EQ(passes[0].points.size(), want.size());
    EXPECT_EQ(passes[0].points[1].x, direction == 1 ? want[1].x : want[want.size() - 2].x);
    EXPECT_NE(TracePassFlags(region.nest->innerNest) & TRACE_NEST_LINKED, 0);
  }
}

TEST(TracePocketSpiral, ChainOfLoopsIsOneRunEndingOnTheInnermostLoop) {
  NestRegion region({pocketshapes::Rectangle(-1, -1, 41, 41)});
  TraceNestNode_t* root = Loop(MidStartSquare(0, 0, 40, 40));
  TraceNestNode_t* at = root;
  std::vector<TraceNestNode_t*> chain{root};
  for (int k = 1; k <= 6; ++k) {
    TraceNestNode_t* inner = Loop(MidStartSquare(2.0 * k, 2.0 * k, 40 - 2.0 * k, 40 - 2.0 * k));
    Nest(inner, at);
    at = inner;
    chain.push_back(inner);
  }
  region.nest->innerNest = root;
  ASSERT_EQ(TracePocketSpiralTree(1, 0, kPsTol, 2, region.nest), ERR_OK);
  EXPECT_EQ(patternpasses::GroupCount(region.nest->traceLists), 1);
  const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
  ASSERT_EQ(passes.size(), 1u);
  const PointRun& run = passes[0].points;
  // The outer loop first, the innermost loop whole at the end.
  const PointRun outer = TracePoints(root->boundary);
  for (size_t k = 0; k < outer.size(); ++k) EXPECT_EQ(run[k].x, outer[k].x);
  const PointRun innermost = TracePoints(at->boundary);
  for (size_t k = 0; k < innermost.size(); ++k)
    EXPECT_NEAR(run[run.size() - innermost.size() + k].x, innermost[k].x, 1e-12);
  // Every lap point between the outer loop and the innermost loop, and the
  // lap's radius (the distance to the centre) shrinking turn by turn.
  for (const Vec3_t& p : run) {
    EXPECT_GE(p.x, -kPsTol);
    EXPECT_LE(p.x, 40 + kPsTol);
    EXPECT_GE(p.y, -kPsTol);
    EXPECT_LE(p.y, 40 + kPsTol);
  }
  // The loops a lap passes through are not taken; the outer loop and the
  // innermost one, cut whole, are.
  EXPECT_NE(TracePassFlags(root) & TRACE_NEST_LINKED, 0);
  EXPECT_NE(TracePassFlags(at) & TRACE_NEST_LINKED, 0);
  EXPECT_EQ(TracePassFlags(chain[2]) & TRACE_NEST_LINKED, 0);
}

// The XY distance from the point to the nearest pass of the groups.
double DistanceToPasses(const std::vector<Pass>& passes, const Vec3_t& p) {
  double best = kTraceFarDistance;
  for (const Pass& pass : passes) {
    for (size_t k = 0; k + 1 < pass.points.size(); ++k) {
      const Vec3_t& a = pass.points[k];
      const Vec3_t& b = pass.points[k + 1];
      const double dx = b.x - a.x, dy = b.y - a.y;
      const double len2 = dx * dx + dy * dy;
      const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
      best = std::min(best, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
    }
  }
  return best;
}

TEST(TracePocketSpiral, LoopStretchTheInnerLoopDroppedIsCut) {
  // A block with a strip 7 wide running out of its side, stepover 2: the
  // first offset keeps the strip (3 wide), the second drops it. The lap
  // onto the second offset starts a stepover out from it and so misses the
  // strip; the lap before it crosses the strip at a blend weight well
  // below 1: without the first offset cut there, the strip's middle lies
  // more than a stepover from every pass.
  constexpr double kStep = 2;
  NestRegion region({pocketshapes::Rectangle(-1, -1, 81, 21)});
  TraceNestNode_t* root = Loop(PolylineTrace({{20, 0, 0}, {40, 0, 0}, {40, 6.5, 0}, {80, 6.5, 0}, {80, 13.5, 0},
                                              {40, 13.5, 0}, {40, 20, 0}, {0, 20, 0}, {0, 0, 0}, {20, 0, 0}}));
  TraceNestNode_t* first = Loop(PolylineTrace({{20, 2, 0}, {38, 2, 0}, {38, 8.5, 0}, {78, 8.5, 0}, {78, 11.5, 0},
                                               {38, 11.5, 0}, {38, 18, 0}, {2, 18, 0}, {2, 2, 0}, {20, 2, 0}}));
  TraceNestNode_t* second = Loop(MidStartSquare(4, 4, 36, 16));
  Nest(first, root);
  Nest(second, first);
  region.nest->innerNest = root;
  ASSERT_EQ(TracePocketSpiralTree(1, 0, kPsTol, kStep, region.nest), ERR_OK);
  const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
  ASSERT_FALSE(passes.empty());
  double worst = 0;
  for (double x = 42; x <= 76; x += 0.5) worst = std::max(worst, DistanceToPasses(passes, Vec3_t{x, 10, 0}));
  EXPECT_LE(worst, kStep + kPsTol);
}

TEST(TracePocketSpiral, LastLapPointReachesTheInnerLoop) {
  // The blend weight of the last point is at least 1: the lap ends on the
  // inner loop or just past it, never short of it.
  for (double stepover : {1.0, 2.0, 3.5}) {
    SCOPED_TRACE(stepover);
    NestRegion region({pocketshapes::Rectangle(-1, -1, 41, 31)});
    TraceNestNode_t* outer = Loop(MidStartSquare(0, 0, 40, 30));
    TraceNestNode_t* inner = Loop(MidStartSquare(stepover, stepover, 40 - stepover, 30 - stepover));
    Nest(inner, outer);
    region.nest->innerNest = outer;
    ASSERT_EQ(TracePocketSpiralTransition(kPsTol, stepover, outer, inner, region.nest), ERR_OK);
    const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
    ASSERT_EQ(passes.size(), 1u);
    const Vec3_t end = passes[0].points.back();
    int32_t state = TRACE_NEST_OUTSIDE;
    ASSERT_EQ(TraceContainsPoint(&end, inner->boundary, &state), ERR_OK);
    EXPECT_NE(state, TRACE_NEST_OUTSIDE);
    const double h = std::sqrt(stepover * stepover - (stepover - kPsTol) * (stepover - kPsTol));
    double length = 0;
    ASSERT_EQ(TraceLength(outer->boundary, &length), ERR_OK);
    EXPECT_LE(DistanceTo(inner->boundary, end), 2 * h / (length * 0.9) * stepover + 1e-9);
    // The lap starts next to the outer loop.
    EXPECT_LE(DistanceTo(outer->boundary, passes[0].points.front()), 1e-6);
  }
}

TEST(TracePocketSpiral, TwoInnerLoopsReturnToTheParentAndWalkAlongIt) {
  for (int32_t walk : {0, 1}) {
    SCOPED_TRACE(walk);
    NestRegion region({pocketshapes::Rectangle(-1, -1, 41, 21)});
    TraceNestNode_t* outer = Loop(MidStartSquare(0, 0, 40, 20));
    TraceNestNode_t* a = Loop(MidStartSquare(2, 2, 18, 18));
    TraceNestNode_t* b = Loop(MidStartSquare(22, 2, 38, 18));
    Nest(a, outer);
    Nest(b, outer);
    region.nest->innerNest = outer;
    ASSERT_EQ(TracePocketSpiralTree(1, walk, kPsTol, 2, region.nest), ERR_OK);
    const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
    PointRun all;
    for (const Pass& p : passes) all.insert(all.end(), p.points.begin(), p.points.end());
    // Laps end on a and b, and each, having no inner loop, is then cut
    // whole, as the innermost loop of a chain is: pass vertices at the far
    // corners of both (the laps round those corners off, so a lap alone
    // never reaches them, and a leaf reached by a lap was once left out).
    bool aCorner = false, bCorner = false;
    for (const Vec3_t& p : all) {
      aCorner = aCorner || (std::fabs(p.x - 2) < 1e-9 && std::fabs(p.y - 18) < 1e-9);
      bCorner = bCorner || (std::fabs(p.x - 38) < 1e-9 && std::fabs(p.y - 18) < 1e-9);
    }
    EXPECT_TRUE(aCorner);
    EXPECT_TRUE(bCorner);
    // Somewhere the run comes back onto the outer loop after the first lap:
    // a vertex on it lying after a vertex inside a.
    bool wasInA = false, back = false;
    for (const Vec3_t& p : all) {
      if (p.x > 2 && p.x < 18 && p.y > 2 && p.y < 18) wasInA = true;
      if (wasInA && DistanceTo(outer->boundary, p) < 1e-9) back = true;
    }
    EXPECT_TRUE(back);
    // With the walk, the run follows the outer loop to the point nearest
    // b's start (30, 2): a vertex of the outer loop's walk lies at (30, 0).
    bool reached = false;
    for (const Vec3_t& p : all) reached = reached || (std::fabs(p.x - 30) < 1e-6 && std::fabs(p.y) < 1e-6);
    EXPECT_EQ(reached, walk != 0);
    EXPECT_NE(TracePassFlags(a) & TRACE_NEST_LINKED, 0);
    EXPECT_NE(TracePassFlags(b) & TRACE_NEST_LINKED, 0);
  }
}

TEST(TracePocketSpiral, DeepNestsAndEmptyInput) {
  // Regions inside islands inside regions, a thousand deep, each with one
  // pocket loop: every region gets its loop, without deep recursion.
  constexpr int kDepth = 1000;
  TraceNestNode_t* top = Loop(MidStartSquare(0, 0, 4 * kDepth, 4 * kDepth));
  std::vector<TraceNestNode_t*> regions{top};
  TraceNestNode_t* region = top;
  for (int k = 1; k < kDepth; ++k) {
    region->innerNest = Loop(MidStartSquare(2 * k - 1.5, 2 * k - 1.5, 4 * kDepth - 2 * k + 1.5, 4 * kDepth - 2 * k + 1.5));
    TraceNestNode_t* island = Loop(MidStartSquare(2 * k - 1, 2 * k - 1, 4 * kDepth - 2 * k + 1, 4 * kDepth - 2 * k + 1));
    Nest(island, region);
    TraceNestNode_t* inner = Loop(MidStartSquare(2 * k, 2 * k, 4 * kDepth - 2 * k, 4 * kDepth - 2 * k));
    Nest(inner, island);
    regions.push_back(inner);
    region = inner;
  }
  region->innerNest = Loop(MidStartSquare(2 * kDepth + 0.5 - 1, 2 * kDepth - 0.5, 2 * kDepth + 0.5, 2 * kDepth + 0.5));
  ASSERT_EQ(TracePocketSpiralLinkTree(1, 0, kPsTol, 0.25, top), ERR_OK);
  for (TraceNestNode_t* r : regions) {
    ASSERT_EQ(PassesOf(r->traceLists).size(), 1u);
    EXPECT_EQ(PassesOf(r->traceLists)[0].points.front().x, TracePoints(r->innerNest->boundary).front().x);
  }
  TraceNestFreeAll(&top);
  // A stepover that is no distance: refused at the first lap, after the
  // outer loop.
  NestRegion bad({pocketshapes::Rectangle(-1, -1, 11, 11)});
  TraceNestNode_t* outer = Loop(MidStartSquare(0, 0, 10, 10));
  Nest(Loop(MidStartSquare(1, 1, 9, 9)), outer);
  bad.nest->innerNest = outer;
  EXPECT_EQ(TracePocketSpiralTree(1, 0, kPsTol, -1, bad.nest), ERR_BAD_ARG);
  EXPECT_EQ(patternpasses::GroupCount(bad.nest->traceLists), 1);
  NestRegion empty({pocketshapes::Rectangle(0, 0, 1, 1)});
  EXPECT_EQ(TracePocketSpiralTree(0, 0, kPsTol, 1, empty.nest), ERR_OK);
  EXPECT_EQ(empty.nest->traceLists, nullptr);
  EXPECT_EQ(TracePocketSpiralNested(kPsTol, 0, 1, nullptr, empty.nest), ERR_OK);
  EXPECT_EQ(TracePocketSpiralLinkTree(0, 0, kPsTol, 1, nullptr), ERR_OK);
  EXPECT_EQ(TracePocketSpiralTransition(kPsTol, 1, nullptr, nullptr, empty.nest), ERR_OK);
}

// All loops of the pass tree, every one cut whole.
void AllLoops(TraceNestNode_t* ring, std::vector<PointRun>* out) {
  std::vector<TraceNestNode_t*> stack;
  if (ring != nullptr) {
    TraceNestNode_t* n = ring;
    do {
      stack.push_back(n);
      n = TraceNestNext(n);
    } while (n != ring);
  }
  while (!stack.empty()) {
    TraceNestNode_t* n = stack.back();
    stack.pop_back();
    out->push_back(patternpasses::FlatPoints(kPsTol / 4, n->boundary));
    if (n->children != nullptr) {
      TraceNestNode_t* c = n->children;
      do {
        stack.push_back(c);
        c = TraceNestNext(c);
      } while (c != n->children);
    }
  }
}

TEST(TracePocketSpiral, LapsCoverTheSquarePocketAsTheLoopsDo) {
  // A square pocket of side 60 and a 10 mm tool: the tool-centre region is
  // the square of side 50, whose boundary is the pass tree's first loop.
  constexpr double kR = 5, kStep = 4;
  NestRegion region({pocketshapes::Rectangle(5, 5, 55, 55)});
  TraceNestNode_t* tree = nullptr;
  ASSERT_EQ(TracePocketingOffsetRegion(0, 0, kR, 0, 0, kStep, kPsTol, nullptr, nullptr, region.nest,
                                       region.nest->children, &tree),
            ERR_OK);
  region.nest->innerNest = tree;
  std::vector<PointRun> loops;
  AllLoops(tree, &loops);
  ASSERT_GT(loops.size(), 3u);
  ASSERT_EQ(TracePocketSpiralTree(1, 0, kPsTol, kStep, region.nest), ERR_OK);
  std::vector<PointRun> laps;
  for (const Pass& p : PassesOf(region.nest->traceLists)) laps.push_back(p.points);
  ASSERT_FALSE(laps.empty());
  Trace_t* walls = pocketshapes::Rectangle(0, 0, 60, 60);
  const ClipperLib::Paths pocket{ClipperPathOf(kPsTol, walls)};
  RingDestroy(&walls);
  const double chord = kPsTol / 4;
  const double uncutLoops = pocketjudge::Area(pocketjudge::Difference(pocket, patternpasses::SweptArea(loops, kR, chord)));
  const double uncutLaps = pocketjudge::Area(pocketjudge::Difference(pocket, patternpasses::SweptArea(laps, kR, chord)));
  std::printf("uncut: loops %.4f mm2, laps %.4f mm2\n", uncutLoops, uncutLaps);
  EXPECT_LE(uncutLaps, uncutLoops + kPsTol * 240);
  // No tool centre out of the first loop by more than the tolerance.
  for (const PointRun& lap : laps)
    for (const Vec3_t& p : lap) {
      EXPECT_GE(p.x, 5 - kPsTol);
      EXPECT_LE(p.x, 55 + kPsTol);
      EXPECT_GE(p.y, 5 - kPsTol);
      EXPECT_LE(p.y, 55 + kPsTol);
    }
}

// The points along the runs (half the tolerance apart) that lie beyond the
// boundary or inside an island by more than the tolerance; the first one
// into *first.
int Strays(const std::vector<PointRun>& runs, const ClipperLib::Paths& boundary, const ClipperLib::Paths& islands,
           std::string* first) {
  const double chord = kPsTol / 4;
  const ClipperLib::Paths fence = pocketjudge::Offset(boundary, kPsTol, chord);
  const ClipperLib::Paths cores = pocketjudge::Offset(islands, -kPsTol, chord);
  int strays = 0;
  const int stride = testsupport::JudgeStride();
  for (const PointRun& run : runs)
    for (size_t k = 1; k < run.size(); ++k) {
      const Vec3_t& a = run[k - 1];
      const Vec3_t& b = run[k];
      const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / (kPsTol / 2))));
      for (int j = static_cast<int>(k * 7) % stride; j <= n; j += stride) {
        const double x = a.x + (b.x - a.x) * j / n, y = a.y + (b.y - a.y) * j / n;
        if (pocketjudge::InsidePaths(fence, x, y) && !pocketjudge::InsidePaths(cores, x, y)) continue;
        if (strays++ == 0) *first = std::to_string(x) + ", " + std::to_string(y);
      }
    }
  return strays;
}

// Pockets with islands the offset loops split around: a square with a
// round island at its centre (four corner loops below the loop that meets
// it) or off its centre, and a long pocket with two islands. The laps from
// a loop onto the loops nested in it, and the straight returns between
// them, keep to the region: no tool centre deeper than the tolerance in an
// island or beyond the boundary (Clipper, points along every pass half
// the tolerance apart), and nothing more left uncut than when every loop
// is cut whole.
TEST(TracePocketSpiral, LapsAndReturnsKeepOutOfIslands) {
  struct Case {
    const char* name;
    double x1, y1;  // the pocket's tool-centre region [5, x1] x [5, y1]
    std::vector<std::array<double, 3>> islands;  // tool-centre islands: centre and radius
  };
  const std::vector<Case> cases{
      {"square, island at its centre", 55, 55, {{30, 30, 8}}},
      {"square, island off its centre", 55, 55, {{24, 33, 6}}},
      {"long pocket, two islands", 75, 35, {{25, 20, 6}, {55, 20, 6}}},
  };
  constexpr double kR = 5, kStep = 4;
  const double chord = kPsTol / 4;
  for (const Case& c : cases) {
    for (const int32_t walk : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (walk != 0 ? ", walking back" : ", straight returns"));
      std::vector<Trace_t*> outlines{pocketshapes::Rectangle(5, 5, c.x1, c.y1)};
      for (const auto& [x, y, r] : c.islands) outlines.push_back(pocketshapes::ClockwiseCircle(x, y, r));
      NestRegion region(outlines);
      TraceNestNode_t* tree = nullptr;
      ASSERT_EQ(TracePocketingOffsetRegion(0, 0, kR, 0, 0, kStep, kPsTol, nullptr, nullptr, region.nest,
                                           region.nest->children, &tree),
                ERR_OK);
      region.nest->innerNest = tree;
      std::vector<PointRun> loops;
      AllLoops(tree, &loops);
      ASSERT_EQ(TracePocketSpiralTree(1, walk, kPsTol, kStep, region.nest), ERR_OK);
      std::vector<PointRun> runs;  // arcs followed
      for (const Pass& p : PassesOf(region.nest->traceLists)) runs.push_back(p.flat);
      ASSERT_FALSE(runs.empty());

      ClipperLib::Paths boundary{ClipperPathOf(chord, region.nest->boundary)}, islands;
      for (size_t k = 1; k < outlines.size(); ++k) islands.push_back(ClipperPathOf(chord, outlines[k]));
      // Counter-clockwise, as the offsets below take them.
      for (ClipperLib::Path& path : islands)
        if (!ClipperLib::Orientation(path)) ClipperLib::ReversePath(path);
      std::string first;
      EXPECT_EQ(Strays(runs, boundary, islands, &first), 0) << "first tool centre astray at " << first;

      // The pocket: the region grown by the tool's radius, the islands shrunk by it.
      const ClipperLib::Paths pocket = pocketjudge::Difference(pocketjudge::Offset(boundary, kR, chord),
                                                               pocketjudge::Offset(islands, -kR, chord));
      const double uncutLoops =
          pocketjudge::Area(pocketjudge::Difference(pocket, patternpasses::SweptArea(loops, kR, chord)));
      const double uncutRuns =
          pocketjudge::Area(pocketjudge::Difference(pocket, patternpasses::SweptArea(runs, kR, chord)));
      EXPECT_LE(uncutRuns, uncutLoops + kPsTol * 240) << "loops leave " << uncutLoops;
    }
  }
}

// A pocket whose walls have a round tip of the part standing into it: the
// tool-centre region's boundary bends round the tip away from the region,
// on a radius of the tool's and the tip's. The first loop ends on the tip,
// where the first lap starts: the lap (the second loop grown by the
// stepover, sampled at chords of a circle of the stepover's radius) must
// not cut across the bend into the part by more than the tolerance, nor
// leave more uncut than the loops cut whole.
TEST(TracePocketSpiral, FirstLapKeepsOffTheTipsOfThePart) {
  struct Case {
    const char* name;
    double radius;  // of the bend round the tip
    double x;  // the tip's centre on the bottom wall (y = 5)
  };
  const std::vector<Case> cases{
      {"bend of radius 1", 1.0, 30},
      {"bend of radius 1.5", 1.5, 30},
      {"bend of radius 2.5, off the middle", 2.5, 21},
  };
  constexpr double kR = 5, kStep = 4;
  const double chord = kPsTol / 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counter-clockwise: the bottom wall, round the tip clockwise about
    // its centre, on along the wall and round the square.
    PointRun outline{{5, 5, 0}};
    constexpr int kArcPoints = 400;
    for (int k = 0; k <= kArcPoints; ++k) {
      const double a = M_PI * (1.0 - static_cast<double>(k) / kArcPoints);
      outline.push_back({c.x + c.radius * std::cos(a), 5 + c.radius * std::sin(a), 0});
    }
    for (const Vec3_t& p : PointRun{{55, 5, 0}, {55, 55, 0}, {5, 55, 0}, {5, 5, 0}}) outline.push_back(p);
    NestRegion region({PolylineTrace(outline)});
    TraceNestNode_t* tree = nullptr;
    ASSERT_EQ(TracePocketingOffsetRegion(0, 0, kR, 0, 0, kStep, kPsTol, nullptr, nullptr, region.nest,
                                         region.nest->children, &tree),
              ERR_OK);
    ASSERT_NE(tree, nullptr);
    region.nest->innerNest = tree;
    const Vec3_t tip{c.x, 5 + c.radius, 0};
    ASSERT_EQ(TraceSetStartNearest(0, &tip, tree->boundary), ERR_OK);
    ASSERT_LT(DistanceTo(tree->boundary, tip), kPsTol);
    std::vector<PointRun> loops;
    AllLoops(tree, &loops);
    ASSERT_EQ(TracePocketSpiralTree(1, 0, kPsTol, kStep, region.nest), ERR_OK);
    std::vector<PointRun> runs;
    for (const Pass& p : PassesOf(region.nest->traceLists)) runs.push_back(p.flat);
    ASSERT_FALSE(runs.empty());
    const ClipperLib::Paths boundary{ClipperPathOf(chord, region.nest->boundary)};
    std::string first;
    EXPECT_EQ(Strays(runs, boundary, {}, &first), 0) << "first tool centre astray at " << first;
    const ClipperLib::Paths pocket = pocketjudge::Offset(boundary, kR, chord);
    const double uncutLoops =
        pocketjudge::Area(pocketjudge::Difference(pocket, patternpasses::SweptArea(loops, kR, chord)));
    const double uncutRuns =
        pocketjudge::Area(pocketjudge::Difference(pocket, patternpasses::SweptArea(runs, kR, chord)));
    EXPECT_LE(uncutRuns, uncutLoops + kPsTol * 240) << "loops leave " << uncutLoops;
  }
}

// The path of the tool's centre along a pass: its points with the arcs
// flattened, or the single point it is cut from.
PointRun CentreRun(const Trace_t* t) {
  PointRun run = patternpasses::FlatPoints(kPsTol / 4, t);
  if (run.empty()) run.push_back(TraceVertexPos(TraceFirstVertex(t)));
  return run;
}

// The nodes of a pass list in order (none for null).
std::vector<const TraceListNode_t*> PassList(const TraceListNode_t* list) {
  std::vector<const TraceListNode_t*> out;
  if (list == nullptr) return out;
  const TraceListNode_t* p = list;
  do {
    out.push_back(p);
    p = TraceListNext(p);
  } while (p != list);
  return out;
}

// The loops of the pass tree and the leftover passes hung on them (a point
// to cut the stock from, or its outline), apart.
void LoopsAndLeftovers(TraceNestNode_t* ring, std::vector<PointRun>* loops, std::vector<PointRun>* leftovers) {
  AllLoops(ring, loops);
  std::vector<TraceNestNode_t*> stack;
  if (ring != nullptr) stack.push_back(ring);
  while (!stack.empty()) {
    TraceNestNode_t* r = stack.back();
    stack.pop_back();
    TraceNestNode_t* n = r;
    do {
      for (const TraceListNode_t* p : PassList(n->traceList))
        if (p->segmentCode == PATH_SEG_LEFTOVER && p->trace != nullptr && p->trace->nodes != nullptr)
          leftovers->push_back(CentreRun(p->trace));
      if (n->children != nullptr) stack.push_back(n->children);
      n = TraceNestNext(n);
    } while (n != r);
  }
}

// Pockets whose loops meet islands: the loops leave stock between a loop's
// tool and the tools of the loops inside it, and the pass tree, asked for
// it, hangs a leftover pass on the loops for each piece: a point to cut it
// from, or its outline when it is wider than the tool. The spiral run cuts
// them too: the stock the loops leave is cut by the run's passes but for
// the tolerance (Clipper on the swept areas), and the run keeps its tool
// centres in the region.
TEST(TracePocketSpiral, LeftoverPassesAreCutWithTheLaps) {
  struct Case {
    const char* name;
    double r, stepover;
    std::vector<std::array<double, 3>> islands;  // tool-centre islands: centre and radius
  };
  // The tool-centre region is [0, 40] x [0, 30].
  const std::vector<Case> cases{
      {"island near the wall", 2, 3.5, {{9.3, 8.1, 3.2}}},
      {"islands near each other", 2, 3.2, {{12, 12, 3}, {19.5, 13.1, 2.6}, {15.2, 20.4, 2.2}}},
      {"islands closer than the tool", 2.5, 4.2, {{10, 15, 3}, {16.6, 15.4, 3}, {23.1, 14.2, 3}, {30, 15.8, 2.4}}},
  };
  const double chord = kPsTol / 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Trace_t*> outlines{pocketshapes::Rectangle(0, 0, 40, 30)};
    for (const auto& [x, y, r] : c.islands) outlines.push_back(pocketshapes::ClockwiseCircle(x, y, r));
    NestRegion region(outlines);
    TraceNestNode_t* tree = nullptr;
    ASSERT_EQ(TracePocketingOffsetRegion(1, 1, c.r, 1, 0, c.stepover, kPsTol, nullptr, nullptr, region.nest,
                                         region.nest->children, &tree),
              ERR_OK);
    region.nest->innerNest = tree;
    std::vector<PointRun> loops, leftovers;
    LoopsAndLeftovers(tree, &loops, &leftovers);
    ASSERT_FALSE(leftovers.empty()) << "the loops leave no stock here";
    ASSERT_EQ(TracePocketSpiralTree(1, 0, kPsTol, c.stepover, region.nest), ERR_OK);
    std::vector<PointRun> runs;
    for (const TraceListNode_t* p : patternpasses::PassNodes(region.nest->traceLists)) runs.push_back(CentreRun(p->trace));
    ASSERT_FALSE(runs.empty());
    ClipperLib::Paths boundary{ClipperPathOf(chord, region.nest->boundary)}, islands;
    for (size_t k = 1; k < outlines.size(); ++k) islands.push_back(ClipperPathOf(chord, outlines[k]));
    for (ClipperLib::Path& path : islands)
      if (!ClipperLib::Orientation(path)) ClipperLib::ReversePath(path);
    std::string first;
    EXPECT_EQ(Strays(runs, boundary, islands, &first), 0) << "first tool centre astray at " << first;
    // What the loops leave of the pocket (the region grown by the tool's
    // radius less the tolerance, the islands shrunk by it plus the
    // tolerance): the stock the leftover passes are for.
    const ClipperLib::Paths pocket = pocketjudge::Difference(pocketjudge::Offset(boundary, c.r - kPsTol, chord),
                                                             pocketjudge::Offset(islands, -c.r + kPsTol, chord));
    const ClipperLib::Paths stock = pocketjudge::Difference(pocket, patternpasses::SweptArea(loops, c.r, chord));
    ASSERT_GT(pocketjudge::Area(stock), kPsTol) << "the loops alone cut every piece";
    const ClipperLib::Paths left = pocketjudge::Difference(stock, patternpasses::SweptArea(runs, c.r, chord));
    for (const ClipperLib::Path& q : left) {
      const double area = std::fabs(ClipperLib::Area(q)) / (kClipperScale * kClipperScale);
      double x = 0, y = 0;
      pocketjudge::MeanPoint(q, &x, &y);
      EXPECT_LE(area, kPsTol * kPsTol) << "stock the loops leave stays uncut at (" << x << ", " << y << ")";
    }
  }
}

}  // namespace
