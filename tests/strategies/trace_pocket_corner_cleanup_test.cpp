// Pocket corner clean-up: the rounded triangles of kind 2 (legs s, fillets
// at s / 2, a third side of s sqrt 2 less the fillets), corners above 91
// degrees and extension points outside the region left alone, the arc fit
// and teardrops of kind 1, top-level loops never cleaned by kind 2, island
// pieces spliced into the islands, a detour's tip taken for no corner; and a coverage judge: an L-shaped and a
// star pocket whose loops leave corner cusps, the clean-up leaving less
// uncut (Clipper, the tool swept along every pass) and no centre outside
// the tool-centre region.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

#include "regions/TRACEPocketing.h"
#include "strategies/TRACEPocketCornerCleanup.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

constexpr double kCcTol = 0.01;

int ArcPoints(const Trace_t* t) {
  int n = 0;
  const RingNode_t* v = t->nodes;
  do {
    n += (TraceNodeVertex(v)->flags & TRACE_VF_ARC) != 0;
    v = RingNodeNext(v);
  } while (v != t->nodes);
  return n;
}

TraceNestNode_t* CcLoop(Trace_t* t) {
  TraceNestNode_t* n = nullptr;
  EXPECT_EQ(TracePocketingNodeCreate(t, &n), ERR_OK);
  return n;
}

// Straight segments of the trace of about the length.
int SegmentsOfLength(const Trace_t* t, double length) {
  const PointRun p = TracePoints(t);
  int n = 0;
  for (size_t k = 1; k < p.size(); ++k) {
    if (std::fabs(std::hypot(p[k].x - p[k - 1].x, p[k].y - p[k - 1].y) - length) < 1e-9) ++n;
  }
  return n;
}

TEST(TracePocketCornerCleanup, KindTwoCorners) {
  constexpr double kS = 2;
  struct Case {
    const char* name;
    PointRun loop;
    int moves;
  };
  // A parallelogram of 88 and 92 degree corners.
  const double c88 = std::cos(88 * kPi / 180), s88 = std::sin(88 * kPi / 180);
  const Case cases[] = {
      {"square: one rounded triangle per corner",
       {{20, 20, 0}, {40, 20, 0}, {40, 40, 0}, {20, 40, 0}, {20, 20, 0}}, 4},
      {"parallelogram: the 88 degree corners only",
       {{20, 20, 0}, {40, 20, 0}, {40 + 15 * c88, 20 + 15 * s88, 0}, {20 + 15 * c88, 20 + 15 * s88, 0}, {20, 20, 0}},
       2},
      {"the region's own boundary: extension points outside",
       {{0, 0, 0}, {60, 0, 0}, {60, 60, 0}, {0, 60, 0}, {0, 0, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NestRegion region({pocketshapes::Rectangle(0, 0, 60, 60)});
    Trace_t* loop = PolylineTrace(c.loop);
    ASSERT_EQ(TracePocketCornerCleanupCorners(kCcTol, 5, kS, region.nest, &loop), ERR_OK);
    EXPECT_EQ(ArcPoints(loop), 2 * c.moves);
    EXPECT_EQ(TraceIsClosed(loop), 1);
    if (c.moves == 4) {
      // The third side, between the fillets: s sqrt 2 less s.
      EXPECT_EQ(SegmentsOfLength(loop, kS * std::sqrt(2.0) - kS), 4);
      // Every move reaches no farther than s beyond its corner.
      for (const Vec3_t& p : TracePoints(loop)) {
        EXPECT_GE(p.x, 20 - kS - 1e-9);
        EXPECT_LE(p.x, 40 + kS + 1e-9);
      }
    }
    RingDestroy(&loop);
  }
}

// A loop with a detour spliced in (out to a leftover's point and back, as
// the leftover merge makes) turns back on itself at the tip: no triangle
// fits there, and the loop is cleaned at its other corners with the tip
// kept.
TEST(TracePocketCornerCleanup, DetourTipIsNoCorner) {
  constexpr double kS = 2;
  NestRegion region({pocketshapes::Rectangle(0, 0, 60, 60)});
  Trace_t* loop = PolylineTrace({{20, 20, 0}, {30, 20, 0}, {30, 27, 0}, {30, 20, 0}, {40, 20, 0}, {40, 40, 0},
                                 {20, 40, 0}, {20, 20, 0}});
  ASSERT_EQ(TracePocketCornerCleanupCorners(kCcTol, 5, kS, region.nest, &loop), ERR_OK);
  EXPECT_EQ(TraceIsClosed(loop), 1);
  bool tip = false;
  for (const Vec3_t& p : TracePoints(loop)) tip = tip || std::hypot(p.x - 30, p.y - 27) < 1e-9;
  EXPECT_TRUE(tip) << "the detour's tip is no longer on the loop";
  // The square's four corners are still cleaned.
  EXPECT_GE(ArcPoints(loop), 8);
  RingDestroy(&loop);
}

// The distance from the point to the polyline's nearest segment.
double PolylineDistance(const PointRun& run, double x, double y) {
  double best = 1e300;
  for (size_t k = 1; k < run.size(); ++k) {
    const double ax = run[k - 1].x, ay = run[k - 1].y, dx = run[k].x - ax, dy = run[k].y - ay;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::fmax(0.0, std::fmin(1.0, ((x - ax) * dx + (y - ay) * dy) / len2)) : 0.0;
    best = std::fmin(best, std::hypot(ax + t * dx - x, ay + t * dy - y));
  }
  return best;
}

// A round island whose outline reaches across the third side of a corner's
// rounded triangle by a few tolerances, fewer than the 0.001 within which
// a point's distance to an arc reads 0: the move leaves the region by more
// than the tolerance and gives way to one with shorter legs; every point of
// the cleaned loop keeps outside the island to within the tolerance.
TEST(TracePocketCornerCleanup, AMoveCrossingAnIslandsArcByAFewTolerancesGoes) {
  constexpr double kS = 2, kTol = 2e-4, kR = 1;
  for (const double dip : {3 * kTol, 4.5 * kTol}) {
    SCOPED_TRACE(dip);
    // The square loop's corner (40, 40) has the triangle (40, 42), (42, 40):
    // the middle of its third side is (41, 41).
    const double off = (kR - dip) / std::sqrt(2.0);
    const double cx = 41 + off, cy = 41 + off;
    NestRegion region({pocketshapes::Rectangle(0, 0, 60, 60), pocketshapes::ClockwiseCircle(cx, cy, kR)});
    Trace_t* loop = PolylineTrace({{20, 20, 0}, {40, 20, 0}, {40, 40, 0}, {20, 40, 0}, {20, 20, 0}});
    ASSERT_EQ(TracePocketCornerCleanupCorners(kTol, 5, kS, region.nest, &loop), ERR_OK);
    EXPECT_EQ(TraceIsClosed(loop), 1);
    // The other three corners keep their whole triangles.
    EXPECT_EQ(ArcPoints(loop), 8);
    const PointRun run = patternpasses::FlatPoints(kTol / 4, loop);
    EXPECT_GE(PolylineDistance(run, cx, cy), kR - kTol);
    RingDestroy(&loop);
  }
}

TEST(TracePocketCornerCleanup, TriangleMoveShape) {
  const Vec3_t p0{0, 0, 0}, p1{2, 0, 0}, p2{0, -2, 0};
  Trace_t* move = nullptr;
  ASSERT_EQ(TracePocketCornerTriangleMove(&p0, &p1, &p2, &move), ERR_OK);
  const PointRun p = TracePoints(move);
  EXPECT_EQ(p.front().x, 0);
  EXPECT_EQ(p.back().x, 0);
  EXPECT_EQ(TraceIsClosed(move), 1);
  // Legs cut at half the shorter leg: the first line ends at (1, 0).
  EXPECT_NEAR(p[1].x, 1, 1e-12);
  EXPECT_NEAR(p[1].y, 0, 1e-12);
  RingDestroy(&move);
  EXPECT_EQ(TracePocketCornerTriangleMove(&p0, &p0, &p2, &move), ERR_DEGENERATE);
  const Vec3_t straight{4, 0, 0};
  EXPECT_EQ(TracePocketCornerTriangleMove(&p0, &p1, &straight, &move), ERR_DEGENERATE);
}

TEST(TracePocketCornerCleanup, ArcFitFilters) {
  struct Case {
    const char* name;
    Trace_t* (*piece)();
    double tolerance;
    int arc;
  };
  const Case cases[] = {
      {"an arc of radius 2",
       [] {
         PointRun pts;
         for (int k = 0; k <= 40; ++k) pts.push_back({2 * std::cos(k * kPi / 80), 2 * std::sin(k * kPi / 80), 0});
         return PolylineTrace(pts);
       },
       0.015, 1},
      {"a straight piece", [] { return PolylineTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}); }, 0.015, 0},
      {"start, middle and end within 1.5 t", [] { return PolylineTrace({{0, 0, 0}, {0.005, 0.001, 0}, {0.01, 0, 0}}); },
       0.015, 0},
      {"a piece straying from its circle",
       [] { return PolylineTrace({{2, 0, 0}, {1.9, 0.3, 0}, {std::sqrt(2.0), std::sqrt(2.0), 0}, {0.3, 1.2, 0}, {0, 2, 0}}); },
       0.015, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace_t* piece = c.piece();
    Vec3_t centre{};
    double radius = 0;
    EXPECT_EQ(TracePocketCornerArcFit(piece, c.tolerance, kCornerArcIntervals, &centre, &radius), c.arc);
    if (c.arc != 0) {
      EXPECT_NEAR(radius, 2, 1e-3);
      EXPECT_NEAR(centre.x, 0, 1e-3);
      Trace_t* move = nullptr;
      ASSERT_EQ(TracePocketCornerTeardrop(piece, &centre, radius, &move), ERR_OK);
      EXPECT_EQ(TraceIsClosed(move), 1);
      EXPECT_EQ(ArcPoints(move), 3);
      RingDestroy(&move);
    }
    RingDestroy(&piece);
  }
}

TEST(TracePocketCornerCleanup, KindOneTeardropsInConvexCornersOnly) {
  struct Case {
    const char* name;
    Trace_t* (*loop)();
    int arcs;
  };
  const Case cases[] = {
      {"square: a teardrop in each corner", [] { return pocketshapes::Rectangle(0, 0, 20, 20); }, 12},
      {"circle: no convex corner", [] { return TwoArcCircleTrace(0, 0, 10, 0); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace_t* loop = c.loop();
    ASSERT_EQ(TracePocketCornerCleanupArcs(kCcTol, 5, 2, &loop), ERR_OK);
    EXPECT_EQ(ArcPoints(loop), c.arcs);
    EXPECT_EQ(TraceIsClosed(loop), 1);
    RingDestroy(&loop);
  }
}

TEST(TracePocketCornerCleanup, TopLevelLoopsAreNeverCleanedByKindTwo) {
  NestRegion region({pocketshapes::Rectangle(0, 0, 60, 60)});
  TraceNestNode_t* top = CcLoop(pocketshapes::Rectangle(5, 5, 55, 55));
  TraceNestNode_t* inner = CcLoop(pocketshapes::Rectangle(10, 10, 50, 50));
  TraceNestNode_t* skipped = CcLoop(pocketshapes::Rectangle(15, 15, 45, 45));
  TracePassFlags(skipped) |= TRACE_NEST_ISLAND_PASS;
  BsListAppendTyped(inner, &top->children);
  BsListAppendTyped(skipped, &inner->children);
  region.nest->innerNest = top;
  ASSERT_EQ(TracePocketCornerCleanupPassesTree(kCcTol, 5, 2, region.nest), ERR_OK);
  EXPECT_EQ(ArcPoints(top->boundary), 0);
  EXPECT_EQ(ArcPoints(inner->boundary), 8);
  EXPECT_EQ(ArcPoints(skipped->boundary), 0);
  // Kind 1 cleans the top-level loop too, and skips the flagged one.
  ASSERT_EQ(TracePocketCornerCleanupTree(kCcTol, 5, 2, region.nest), ERR_OK);
  EXPECT_GT(ArcPoints(top->boundary), 0);
  EXPECT_EQ(ArcPoints(skipped->boundary), 0);
}

TEST(TracePocketCornerCleanup, IslandPiecesRunOutAndBack) {
  struct Case {
    const char* name;
    Vec3_t start;
    int added;  // vertices the island gains
  };
  const Case cases[] = {
      {"2e-6 from every island: dropped", {20, 20 - 2e-6, 0}, 0},
      {"on an island vertex: out and back", {20, 20, 0}, 2},
      {"inside an island segment: split there, out and back", {25, 20, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NestRegion region({pocketshapes::Rectangle(0, 0, 60, 60), pocketshapes::ClockwiseSquare(20, 20, 30, 30)});
    Trace_t* island = region.nest->children->boundary;
    const int before = RingCount(island);
    const Vec3_t end{c.start.x, c.start.y - 5, 0};
    Trace_t* spur = PolylineTrace({c.start, end});
    ASSERT_EQ(TraceListAppend(spur, &region.nest->traceList), ERR_OK);
    ASSERT_EQ(TracePocketCornerCleanupNested(kCcTol, region.nest), ERR_OK);
    EXPECT_EQ(region.nest->traceList, nullptr);
    EXPECT_EQ(RingCount(island), before + c.added);
    EXPECT_EQ(TraceIsClosed(island), 1);
    bool reaches = false;
    for (const Vec3_t& p : TracePoints(island)) reaches = reaches || std::hypot(p.x - end.x, p.y - end.y) < 1e-12;
    EXPECT_EQ(reaches, c.added > 0);
    double area = 0;
    ASSERT_EQ(TraceArea(island, &area), ERR_OK);
    EXPECT_NEAR(area, 100, 1e-9);
  }
  // A circle island split inside its arc stays the same circle.
  NestRegion round({pocketshapes::Rectangle(0, 0, 60, 60), pocketshapes::ClockwiseCircle(30, 30, 5)});
  Trace_t* circle = round.nest->children->boundary;
  const Vec3_t on{30 + 5 * std::cos(1.0), 30 - 5 * std::sin(1.0), 0};
  const Vec3_t out{on.x + 3, on.y - 3, 0};
  ASSERT_EQ(TraceListAppend(PolylineTrace({on, out}), &round.nest->traceList), ERR_OK);
  ASSERT_EQ(TracePocketCornerCleanupNested(kCcTol, round.nest), ERR_OK);
  for (const Vec3_t& p : patternpasses::FlatPoints(1e-3, circle)) {
    const double d = std::hypot(p.x - 30, p.y - 30);
    const bool onSpur = std::fabs((p.x - on.x) + (p.y - on.y)) < 1e-6 && d >= 5 - 1e-9;
    EXPECT_TRUE(std::fabs(d - 5) < 1e-6 || onSpur) << p.x << " " << p.y;
  }
}

// The pass tree of the tool-centre region C of the pocket (its boundary,
// Clipper's offset of the walls by -r), every loop flattened.
struct CcPocket {
  ClipperLib::Paths walls, centres;
  NestRegion* region = nullptr;
  TraceNestNode_t* tree = nullptr;
  CcPocket(const PointRun& outline, double r) {
    walls.push_back({});
    for (size_t k = 0; k + 1 < outline.size(); ++k) walls[0].push_back(ClipperPoint(outline[k].x, outline[k].y));
    centres = pocketjudge::Offset(walls, -r, kCcTol / 4);
    PointRun c;
    for (const auto& p : centres.front())
      c.push_back({static_cast<double>(p.X) / kClipperScale, static_cast<double>(p.Y) / kClipperScale, 0});
    c.push_back(c.front());
    region = new NestRegion({PolylineTrace(c)});
  }
  ~CcPocket() { delete region; }
};

void CcLoops(TraceNestNode_t* ring, std::vector<PointRun>* out) {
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
    out->push_back(patternpasses::FlatPoints(kCcTol / 4, n->boundary));
    if (n->children != nullptr) {
      TraceNestNode_t* c = n->children;
      do {
        stack.push_back(c);
        c = TraceNestNext(c);
      } while (c != n->children);
    }
  }
}

TEST(TracePocketCornerCleanup, CornerCoverageOfLShapedAndStarPockets) {
  constexpr double kR = 5;
  const double stepover = 0.9 * 2 * kR;
  std::vector<std::pair<const char*, PointRun>> pockets = {
      {"L", {{0, 0, 0}, {60, 0, 0}, {60, 30, 0}, {30, 30, 0}, {30, 60, 0}, {0, 60, 0}, {0, 0, 0}}},
  };
  PointRun star;
  for (int k = 0; k < 10; ++k) {
    const double a = kTwoPi * k / 10, rr = k % 2 == 0 ? 45 : 28;
    star.push_back({50 + rr * std::cos(a), 50 + rr * std::sin(a), 0});
  }
  star.push_back(star.front());
  pockets.push_back({"star", star});
  for (const auto& [name, outline] : pockets) {
    SCOPED_TRACE(name);
    CcPocket pocket(outline, kR);
    const ClipperLib::Paths opened = pocketjudge::Offset(pocket.centres, kR, kCcTol / 4);
    const ClipperLib::Paths allowed = pocketjudge::Offset(pocket.centres, kCcTol, kCcTol / 4);
    double uncut[2] = {0, 0};
    double cusp[2] = {0, 0};
    for (int clean : {0, 1}) {
      TraceNestNode_t* tree = nullptr;
      ASSERT_EQ(TracePocketingOffsetRegion(0, 0, kR, 0, 0, stepover, kCcTol, nullptr, nullptr, pocket.region->nest,
                                           pocket.region->nest->children, &tree),
                ERR_OK);
      pocket.region->nest->innerNest = tree;
      if (clean != 0) {
        ASSERT_EQ(TracePocketCornerCleanupPasses(kCcTol, kR, stepover, pocket.region->nest), ERR_OK);
      }
      std::vector<PointRun> loops;
      CcLoops(tree, &loops);
      const ClipperLib::Paths left =
          pocketjudge::Difference(opened, patternpasses::SweptArea(loops, kR, kCcTol / 4));
      uncut[clean] = pocketjudge::Area(left);
      // What is left that would hold a disc of the tolerance.
      const ClipperLib::Paths holding = pocketjudge::Offset(left, -kCcTol, kCcTol / 4);
      cusp[clean] = pocketjudge::Area(holding);

      if (clean != 0) {
        for (const PointRun& loop : loops)
          for (const Vec3_t& p : loop) EXPECT_TRUE(pocketjudge::InsidePaths(allowed, p.x, p.y)) << p.x << " " << p.y;
      }
      TraceNestFreeAll(&pocket.region->nest->innerNest);
    }
    std::printf("%s: uncut %.3f mm2 (cusps %.3f), cleaned %.3f mm2 (cusps %.3f)\n", name, uncut[0], cusp[0], uncut[1],
                cusp[1]);
    EXPECT_GT(cusp[0], 0.01) << "the plain loops leave corner cusps";
    EXPECT_LT(uncut[1], uncut[0]);
    // After the clean-up no remnant holds a disc of the tolerance.
    EXPECT_LT(cusp[1], 1e-6);
  }
}

}  // namespace
