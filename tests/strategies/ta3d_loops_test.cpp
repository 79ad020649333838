// 3D offset loop trees: loops inside regions (from the boundary and holes
// inwards) and loops around traces (outwards). On a level plate a region's
// level-k loops are Clipper's inward round offset of the region by k d; on
// a spherical bowl every point of a level-k loop is a ball tip on the
// analytic bowl at 3D distance d from the tips of level k - 1 (brute force
// over a fine sampling). The trees' shape, kinds, limits, votes, open loops
// at the box's edge, refusals and cancels as tables.
#include "strategies/TA3D.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "regions/TRACEPocketing.h"
#include "tests/support/clipper_util.h"
#include "tests/support/gbuffer_fixture.h"
#include "tests/support/judge_depth.h"
#include "tests/support/offset3d_scene.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

using namespace offset3dtest;
using gbuffertest::CancelAfter;
using gbuffertest::Region;
using sbufftest::Plate;

namespace {

constexpr double kR = 1.0;
constexpr double kTol = 0.01;
// The base spacing the loops' own size factor multiplies (about 0.25 on
// these parts).
constexpr double kSpacing = 0.1;

std::vector<Vec3_t> Reversed(std::vector<Vec3_t> pts) {
  std::reverse(pts.begin(), pts.end());
  return pts;
}

// A plate and a ball-mill set-up over it.
struct Part {
  meshtest::GeomPtr part;
  sbufftest::SetupPtr setup;
  explicit Part(meshtest::GeomPtr p) : part(std::move(p)) { setup = sbufftest::MakeSetup(part.get(), kR, kTol); }
};

// Every loop of the tree with its depth (roots 0), node before children.
struct Loop {
  const TraceNestNode_t* node;
  int depth;
};
std::vector<Loop> Loops(const TraceNestNode_t* ring, int depth = 0) {
  std::vector<Loop> out;
  const TraceNestNode_t* n = ring;
  while (n != nullptr) {
    out.push_back({n, depth});
    const std::vector<Loop> sub = Loops(n->children, depth + 1);
    out.insert(out.end(), sub.begin(), sub.end());
    n = TraceNestNext(n);
    if (n == ring) break;
  }
  return out;
}
size_t RingCount(const TraceNestNode_t* ring) {
  size_t k = 0;
  const TraceNestNode_t* n = ring;
  while (n != nullptr) {
    ++k;
    n = TraceNestNext(n);
    if (n == ring) break;
  }
  return k;
}
bool InRing(const TraceNestNode_t* ring, const TraceNestNode_t* node) {
  const TraceNestNode_t* n = ring;
  while (n != nullptr) {
    if (n == node) return true;
    n = TraceNestNext(n);
    if (n == ring) break;
  }
  return false;
}
int Orientation(const Trace_t* t) {
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o;
}

// A region node whose loops are freed with it.
struct RegionPtr {
  TraceNestNode_t* node;
  explicit RegionPtr(TraceNestNode_t* n) : node(n) {}
  ~RegionPtr() {
    TraceNestFreeAll(&node->innerNest);
    gbuffertest::FreeRegion(node);
  }
};

RegionPtr SquareWithHole(double half, double hole) {
  return RegionPtr(Region(Polyline(Square(-half, -half, half, half)),
                          {Polyline(Reversed(Square(-hole, -hole, hole, hole)))}));
}

TEST(Ta3dRegionLoops, OnAPlateEachLevelIsClippersInwardOffsetOfTheRegion) {
  const double d = 1.5;
  Part plate(Plate(-30, -30, 30, 30, 0.0));
  struct Case {
    const char* name;
    std::vector<Vec3_t> boundary;
    std::vector<std::vector<Vec3_t>> holes;
  };
  const std::vector<Case> cases = {
      {"square with a square hole", Square(-10, -10, 10, 10), {Reversed(Square(-2, -2, 2, 2))}},
      {"L shape with two holes",
       {{-10, -10, 0}, {12, -10, 0}, {12, -2, 0}, {0, -2, 0}, {0, 11, 0}, {-10, 11, 0}, {-10, -10, 0}},
       {Reversed(Square(-7, 3, -3, 7)), Reversed(Square(4, -7, 8, -5))}},
      {"hole near the wall", Square(-9, -9, 9, 9), {Reversed(Square(5, -2, 7.5, 2))}},
  };
  // Every shape with the boundary flag off and on; under the sanitizers a
  // share of them.
  const size_t runs = static_cast<size_t>(testsupport::JudgeCases(static_cast<int>(2 * cases.size()), 2));
  for (size_t run = 0; run < runs; ++run) {
    const int boundaryFlag = static_cast<int>(run % 2);
    {
      const Case& c = cases[(run / 2 + run % 2) % cases.size()];
      SCOPED_TRACE(testing::Message() << c.name << " boundary flag " << boundaryFlag);
      std::vector<Trace_t*> holes;
      for (const auto& h : c.holes) holes.push_back(Polyline(h));
      RegionPtr region(Region(Polyline(c.boundary), holes));
      ASSERT_EQ(Ta3dRegionLoops(nullptr, kTol, plate.setup.get(), kSpacing, 0, boundaryFlag, d, 0, region.node,
                                &region.node->innerNest),
                ERR_OK);
      ClipperLib::Paths regionPaths{ClipperPathOfPoints(c.boundary)};
      for (const auto& h : c.holes) regionPaths.push_back(ClipperPathOfPoints(h));
      int deepest = 0;
      for (const Loop& l : Loops(region.node->innerNest)) {
        const Trace_t* t = l.node->boundary;
        ASSERT_NE(TraceIsClosed(t), 0);
        const int level = l.depth + (boundaryFlag != 0 ? 0 : 1);
        // Kind 0: every offset loop counter-clockwise (the region's own
        // traces keep their way).
        if (level > 0) {
          EXPECT_EQ(Orientation(t), 1);
        }
        deepest = std::max(deepest, level);
        ClipperLib::ClipperOffset off(2.0, 1e-4 * kClipperScale);
        off.AddPaths(regionPaths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths expected;
        off.Execute(expected, -level * d * kClipperScale);
        // The loop's level is its depth: it lies k d inside the region.
        const double spacing = 0.3;
        for (const Vec3_t& p : Points(t))
          EXPECT_LE(ClipperDistanceToPaths(p.x, p.y, level == 0 ? regionPaths : expected), spacing)
              << "level " << level << " at " << p.x << " " << p.y;
      }
      EXPECT_GE(deepest, 2);
      // Every level Clipper has is there: the deepest non-empty Clipper
      // level is no deeper than ours.
      ClipperLib::ClipperOffset off(2.0, 1e-4 * kClipperScale);
      off.AddPaths(regionPaths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      ClipperLib::Paths beyond;
      off.Execute(beyond, -(deepest + 1) * d * kClipperScale);
      double area = 0;
      for (const ClipperLib::Path& p : beyond) area += std::fabs(ClipperLib::Area(p));
      EXPECT_LT(area / (kClipperScale * kClipperScale), d * d) << "a level is missing";
      if (boundaryFlag != 0) {
        // The outermost loops are the region's own traces.
        EXPECT_EQ(RingCount(region.node->innerNest), 1 + c.holes.size());
      }
    }
  }
}

// A spherical bowl of radius rs, centre (0, 0, rs), cut by the plane z = rim
// height at radius a, flat beyond.
struct Bowl {
  double rs = 15.0, a = 14.0;
  double Z(double x, double y) const {
    const double rho2 = std::min(x * x + y * y, a * a);
    return rs - std::sqrt(rs * rs - rho2);
  }
};

TEST(Ta3dRegionLoops, OnABowlEveryLevelLiesTheStepoverIn3DFromTheLevelBefore) {
  const Bowl bowl;
  meshtest::MeshPtr m = meshtest::NewMesh(20000);
  meshtest::AddHeightField(m.get(), 96, -15.0, 15.0, [&](double x, double y) { return bowl.Z(x, y); });
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  Part part(meshtest::GeomOf(std::move(m)));
  const double d = 1.2;
  // The boundary laid onto the bowl is the outermost loop (level 0): every
  // level from 1 on is judged against the one before.
  RegionPtr region(Region(Polyline(Square(-9, -9, 9, 9))));
  ASSERT_EQ(Ta3dRegionLoops(nullptr, kTol, part.setup.get(), kSpacing, 0, 1, d, 0, region.node,
                            &region.node->innerNest),
            ERR_OK);
  const std::vector<Loop> loops = Loops(region.node->innerNest);
  // Tips of a level, finely sampled along its loops.
  auto fineTips = [&](int depth) {
    std::vector<Vec3_t> fine;
    for (const Loop& l : loops) {
      if (l.depth != depth) continue;
      const std::vector<Vec3_t> pts = Points(l.node->boundary);
      for (size_t k = 0; k + 1 < pts.size(); ++k)
        for (int s = 0; s < 20; ++s) {
          const double t = s / 20.0;
          fine.push_back({pts[k].x + t * (pts[k + 1].x - pts[k].x), pts[k].y + t * (pts[k + 1].y - pts[k].y),
                          pts[k].z + t * (pts[k + 1].z - pts[k].z)});
        }
    }
    return fine;
  };
  int deepest = 0;
  for (const Loop& l : loops) deepest = std::max(deepest, l.depth);
  ASSERT_GE(deepest, 3);
  const int stride = testsupport::JudgeStride();
  int judged = 0;
  for (int depth = 1; depth <= deepest; ++depth) {
    const std::vector<Vec3_t> before = fineTips(depth - 1);
    for (const Loop& l : loops) {
      if (l.depth != depth) continue;
      const std::vector<Vec3_t> pts = Points(l.node->boundary);
      for (size_t k = 0; k < pts.size(); k += static_cast<size_t>(stride)) {
        const Vec3_t& p = pts[k];
        // A ball tip on the analytic bowl: its centre rs - r from the
        // sphere's centre.
        const double centre = std::hypot(std::hypot(p.x, p.y), p.z + kR - bowl.rs);
        EXPECT_NEAR(centre, bowl.rs - kR, 0.03) << "not a tool tip on the bowl";
        double best = DBL_MAX;
        for (const Vec3_t& q : before) best = std::min(best, std::hypot(std::hypot(p.x - q.x, p.y - q.y), p.z - q.z));
        EXPECT_NEAR(best, d, 0.3) << "level " << depth << " at " << p.x << " " << p.y << " " << p.z;
        ++judged;
      }
    }
  }
  EXPECT_GT(judged, 50);
}

TEST(Ta3dRegionLoops, EdgeCases) {
  Part plate(Plate(-30, -30, 30, 30, 0.0));
  const double d = 1.0;
  struct Case {
    const char* name;
    std::function<RegionPtr()> region;
    int32_t kind, boundary, limit;
    std::function<void(const TraceNestNode_t* loops)> check;
  };
  const std::vector<Case> cases = {
      {"no room", [] { return RegionPtr(Region(Polyline(Square(0, 0, 1.6, 10)))); }, 0, 0, 0,
       [](const TraceNestNode_t* loops) { EXPECT_EQ(loops, nullptr); }},
      {"no room, boundary kept", [] { return RegionPtr(Region(Polyline(Square(0, 0, 1.6, 10)))); }, 0, 1, 0,
       [](const TraceNestNode_t* loops) {
         ASSERT_EQ(RingCount(loops), 1u);
         EXPECT_EQ(loops->children, nullptr);
       }},
      {"a hole: the first level goes round it, the next hang under the outer loop",
       [] { return SquareWithHole(8, 2); }, 0, 0, 2,
       [](const TraceNestNode_t* loops) {
         // Level 1: the loop inside the boundary and the one round the hole.
         ASSERT_EQ(RingCount(loops), 2u);
         for (const Loop& l : Loops(loops)) EXPECT_LE(l.depth, 1) << "level limit 2";
         size_t aroundHole = 0;
         for (const TraceNestNode_t* top : {loops, static_cast<const TraceNestNode_t*>(TraceNestNext(loops))}) {
           double least = DBL_MAX;
           for (const Vec3_t& p : Points(top->boundary)) least = std::min(least, std::max(std::fabs(p.x), std::fabs(p.y)));
           if (least > 2.5 && least < 3.5) {
             // Round the hole, 1 from it; the level-2 loop round the hole
             // holds it, not the other way round.
             ++aroundHole;
             EXPECT_EQ(top->children, nullptr);
           } else {
             // Level 2 inside the outer loop: 2 from the wall and 2 round
             // the hole.
             EXPECT_EQ(RingCount(top->children), 2u);
           }
         }
         EXPECT_EQ(aroundHole, 1u);
       }},
      {"level limit 1", [] { return RegionPtr(Region(Polyline(Square(-8, -8, 8, 8)))); }, 0, 0, 1,
       [](const TraceNestNode_t* loops) {
         ASSERT_EQ(RingCount(loops), 1u);
         EXPECT_EQ(loops->children, nullptr);
       }},
      {"kind 1: all clockwise", [] { return RegionPtr(Region(Polyline(Square(-8, -8, 8, 8)))); }, 1, 0, 0,
       [](const TraceNestNode_t* loops) {
         for (const Loop& l : Loops(loops)) EXPECT_EQ(Orientation(l.node->boundary), -1);
       }},
      {"kind 2 alternates with depth", [] { return RegionPtr(Region(Polyline(Square(-8, -8, 8, 8)))); }, 2, 1, 0,
       [](const TraceNestNode_t* loops) {
         int deepest = 0;
         for (const Loop& l : Loops(loops)) {
           EXPECT_EQ(Orientation(l.node->boundary), l.depth % 2 == 0 ? 1 : -1) << "depth " << l.depth;
           deepest = std::max(deepest, l.depth);
         }
         EXPECT_GE(deepest, 3);
       }},
      {"no limit: until the region is used up", [] { return RegionPtr(Region(Polyline(Square(-8, -8, 8, 8)))); },
       0, 0, 0,
       [](const TraceNestNode_t* loops) {
         // A chain of 7 nested squares, 1 to 7 inside; the 8th has no room.
         int deepest = 0;
         for (const Loop& l : Loops(loops)) {
           deepest = std::max(deepest, l.depth);
           EXPECT_LE(RingCount(l.node->children), 1u);
         }
         EXPECT_EQ(deepest, 6);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegionPtr region = c.region();
    ASSERT_EQ(Ta3dRegionLoops(nullptr, kTol, plate.setup.get(), kSpacing, c.kind, c.boundary, d, c.limit,
                              region.node, &region.node->innerNest),
              ERR_OK);
    c.check(region.node->innerNest);
  }
}

TEST(Ta3dRegionTreeLoops, EveryRegionGetsItsTreeAndBadInputLeavesThemAsTheyWere) {
  Part plate(Plate(-40, -40, 40, 40, 0.0));
  const double d = 1.0;
  // Two regions in one nest; the second's tree only without firstOnly.
  auto twoRegions = [] {
    TraceNestNode_t* a = Region(Polyline(Square(-20, -5, -8, 5)));
    TraceNestNode_t* b = Region(Polyline(Square(8, -5, 20, 5)));
    BsListAppendTyped(b, &a);
    return a;
  };
  auto freeNest = [](TraceNestNode_t* nest) { TraceNestFreeAll(&nest); };
  {
    TraceNestNode_t* nest = twoRegions();
    ASSERT_EQ(Ta3dRegionTreeLoops(nullptr, kTol, plate.setup.get(), kSpacing, 0, 0, d, 0, 0, &nest), ERR_OK);
    EXPECT_NE(nest->innerNest, nullptr);
    EXPECT_NE(TraceNestNext(nest)->innerNest, nullptr);
    freeNest(nest);
  }
  {
    TraceNestNode_t* nest = twoRegions();
    ASSERT_EQ(Ta3dRegionTreeLoops(nullptr, kTol, plate.setup.get(), kSpacing, 0, 0, d, 0, 1, &nest), ERR_OK);
    EXPECT_NE(nest->innerNest, nullptr);
    EXPECT_EQ(TraceNestNext(nest)->innerNest, nullptr) << "first only";
    freeNest(nest);
  }
  {
    SCOPED_TRACE("an island in a hole: split into its own region first");
    TraceNestNode_t* nest = Region(Polyline(Square(-20, -20, 20, 20)), {Polyline(Reversed(Square(-12, -12, 12, 12)))});
    TraceNestNode_t* island = Region(Polyline(Square(-6, -6, 6, 6)));
    nest->children->children = island;
    ASSERT_EQ(Ta3dRegionTreeLoops(nullptr, kTol, plate.setup.get(), kSpacing, 0, 0, d, 0, 0, &nest), ERR_OK);
    ASSERT_EQ(RingCount(nest), 2u);
    for (const TraceNestNode_t* r : {nest, TraceNestNext(nest)}) {
      EXPECT_NE(r->innerNest, nullptr);
      if (r->children != nullptr) {
        EXPECT_EQ(r->children->children, nullptr);
      }
    }
    // The island's loops lie inside the island only.
    const TraceNestNode_t* islandRegion = nullptr;
    for (const TraceNestNode_t* r : {nest, TraceNestNext(nest)})
      if (r->children == nullptr) islandRegion = r;
    ASSERT_NE(islandRegion, nullptr);
    for (const Loop& l : Loops(islandRegion->innerNest))
      for (const Vec3_t& p : Points(l.node->boundary)) EXPECT_LT(std::max(std::fabs(p.x), std::fabs(p.y)), 6.0);
    freeNest(nest);
  }
  struct Bad {
    const char* name;
    double d;
    int32_t limit;
    int cancelAfter;  // -1: no monitor
    ErrorKind rc;
  };
  for (const Bad& b : {Bad{"NaN stepover", NAN, 0, -1, ERR_BAD_ARG}, Bad{"zero stepover", 0.0, 0, -1, ERR_OK},
                       Bad{"level limit beyond the cap", 1.0, kTa3dMaxLevels + 1, -1, ERR_BAD_ARG},
                       Bad{"negative level limit", 1.0, -1, -1, ERR_BAD_ARG},
                       Bad{"cancel at the first region", 1.0, 0, 0, ERR_CANCELLED}}) {
    SCOPED_TRACE(b.name);
    TraceNestNode_t* nest = twoRegions();
    const std::vector<Vec3_t> before = Points(nest->boundary);
    CancelAfter monitor(b.cancelAfter);
    EXPECT_EQ(Ta3dRegionTreeLoops(b.cancelAfter >= 0 ? &monitor : nullptr, kTol, plate.setup.get(), kSpacing, 0, 0,
                                  b.d, b.limit, 0, &nest),
              b.rc);
    EXPECT_EQ(nest->innerNest, nullptr);
    EXPECT_EQ(TraceNestNext(nest)->innerNest, nullptr);
    const std::vector<Vec3_t> after = Points(nest->boundary);
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); ++k) EXPECT_EQ(after[k].x, before[k].x);
    freeNest(nest);
  }
  {
    SCOPED_TRACE("a cancel in the second region keeps the first region's tree");
    // Count the polls of the first region, then cancel just after it.
    TraceNestNode_t* nest = twoRegions();
    CancelAfter counter(1 << 30);
    ASSERT_EQ(Ta3dRegionTreeLoops(&counter, kTol, plate.setup.get(), kSpacing, 0, 0, d, 0, 1, &nest), ERR_OK);
    const int firstRegionPolls = counter.calls;
    freeNest(nest);
    nest = twoRegions();
    CancelAfter monitor(firstRegionPolls);
    EXPECT_EQ(Ta3dRegionTreeLoops(&monitor, kTol, plate.setup.get(), kSpacing, 0, 0, d, 0, 0, &nest), ERR_CANCELLED);
    EXPECT_NE(nest->innerNest, nullptr);
    EXPECT_EQ(TraceNestNext(nest)->innerNest, nullptr);
    freeNest(nest);
  }
}

TEST(Ta3dRegionLoops, AThousandHolesAndAHoleTouchingTheBoundary) {
  // Holes of 0.6 every 3, and one hole standing on the boundary; a coarse
  // buffer (the loops' spacing follows the base spacing) keeps the run short.
  Part plate(Plate(-10, -10, 110, 110, 0.0));
  const double d = 1.0;
  std::vector<Trace_t*> holes;
  std::vector<std::vector<Vec3_t>> squares;
  for (int i = 0; i < 32 && squares.size() < 1000; ++i)
    for (int j = 0; j < 32 && squares.size() < 1000; ++j) {
      const double x = 5 + 3 * i, y = 5 + 3 * j;
      squares.push_back(Reversed(Square(x - 0.3, y - 0.3, x + 0.3, y + 0.3)));
    }
  squares.push_back(Reversed(Square(50.8, 0, 52.2, 1.5)));
  for (const auto& sq : squares) holes.push_back(Polyline(sq));
  RegionPtr region(Region(Polyline(Square(0, 0, 100, 100)), holes));
  ASSERT_EQ(Ta3dRegionLoops(nullptr, kTol, plate.setup.get(), 0.2, 0, 0, d, 1, region.node, &region.node->innerNest),
            ERR_OK);
  // Every loop point lies inside the region, d from the boundary and the
  // holes, outside every hole.
  const int stride = 7 * testsupport::JudgeStride();
  size_t loops = 0, judged = 0;
  for (const Loop& l : Loops(region.node->innerNest)) {
    ++loops;
    const std::vector<Vec3_t> pts = Points(l.node->boundary);
    for (size_t k = 0; k < pts.size(); k += static_cast<size_t>(stride)) {
      const Vec3_t& p = pts[k];
      double nearest = std::min(std::min(p.x, 100 - p.x), std::min(p.y, 100 - p.y));
      for (const auto& sq : squares) nearest = std::min(nearest, DistanceToPolyline(p, sq));
      EXPECT_NEAR(nearest, d, 0.5) << p.x << " " << p.y;
      ++judged;
    }
  }
  // The loop inside the boundary is there (a loop round a hole stays within
  // 1.5 of it); at this size the spacing grows with the region (the size
  // factor), and not every 0.6-wide hole's loop closes on the grid.
  EXPECT_GT(loops, 1u);
  EXPECT_GT(judged * static_cast<size_t>(stride), 7000u);
  const std::vector<Loop> all = Loops(region.node->innerNest);
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Loop& l) {
    Box_t box{};
    TraceBox(l.node->boundary, &box);
    return box.max[0] - box.min[0] > 90.0;
  }));
}

// ---- Loops around traces ----------------------------------------------------------

struct TraceLoopsRun {
  TraceNestNode_t* tree = nullptr;
  ~TraceLoopsRun() { TraceNestFreeAll(&tree); }
};

TEST(Ta3dTraceLoops, GrowsOutwardsAndEachLoopAdoptsTheOneItGrewFrom) {
  Part plate(Plate(-40, -40, 40, 40, 0.0));
  const double d = 1.0;
  const double tol = 1e-3;
  const std::vector<Vec3_t> line = {{-5, 0, 0}, {5, 0, 0}};
  {
    SCOPED_TRACE("a single open source: a chain with the outermost loop at the root");
    sbufftest::TraceListPtr traces(ListOf({line}));
    TraceLoopsRun run;
    ASSERT_EQ(Ta3dTraceLoops(nullptr, plate.setup.get(), 0.2, 0, d, 4, 0, &tol, traces.get(), &run.tree), ERR_OK);
    ASSERT_EQ(RingCount(run.tree), 1u);
    const TraceNestNode_t* n = run.tree;
    for (int level = 4; level >= 0; --level) {
      ASSERT_NE(n, nullptr) << "level " << level;
      EXPECT_LE(RingCount(n->children), 1u);
      // Level k lies k d from the line (a stadium), and the source itself is
      // at the bottom.
      for (const Vec3_t& p : Points(n->boundary)) EXPECT_NEAR(DistanceToPolyline(p, line), level * d, 0.25);
      if (level > 0) {
        EXPECT_NE(TraceIsClosed(n->boundary), 0);
        EXPECT_EQ(Orientation(n->boundary), 1);
      }
      n = n->children;
    }
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(TraceFirstVertex(traces->trace)->x, -5.0) << "the source list is not changed";
  }
  {
    SCOPED_TRACE("a closed source: loops on both sides, neither adopts it");
    const std::vector<Vec3_t> square = Square(-6, -6, 6, 6);
    sbufftest::TraceListPtr traces(ListOf({square}));
    TraceLoopsRun run;
    ASSERT_EQ(Ta3dTraceLoops(nullptr, plate.setup.get(), 0.2, 0, d, 3, 0, &tol, traces.get(), &run.tree), ERR_OK);
    // At the top: the source and the two chains (inside, outside).
    ASSERT_EQ(RingCount(run.tree), 3u);
    size_t chains = 0;
    for (const TraceNestNode_t* top = run.tree; chains < 3; top = TraceNestNext(top), ++chains) {
      int depth = 0;
      for (const TraceNestNode_t* n = top; n != nullptr; n = n->children) {
        EXPECT_LE(RingCount(n->children), 1u);
        ++depth;
      }
      const std::vector<Vec3_t> pts = Points(top->boundary);
      const double dist = DistanceToPolyline(pts[0], square);
      if (dist < 1e-9) {
        EXPECT_EQ(depth, 1) << "the source stays alone";
      } else {
        EXPECT_EQ(depth, 3) << "levels 3, 2 and 1";
        EXPECT_NEAR(dist, 3 * d, 0.25);
      }
    }
  }
  {
    SCOPED_TRACE("two sources whose loops merge");
    const std::vector<Vec3_t> a = {{-8, 0, 0}, {-2.5, 0, 0}};
    const std::vector<Vec3_t> b = {{2.5, 0, 0}, {8, 0, 0}};
    sbufftest::TraceListPtr traces(ListOf({a, b}));
    TraceLoopsRun run;
    ASSERT_EQ(Ta3dTraceLoops(nullptr, plate.setup.get(), 0.2, 0, d, 4, 0, &tol, traces.get(), &run.tree), ERR_OK);
    // Levels 1 and 2 grow round each source apart; level 3 (the gap is 5)
    // is one loop round both, which draws on both level-2 loops: no other
    // new loop draws on its winner, so it adopts that one only, and the
    // other stays at the top with its chain.
    ASSERT_EQ(RingCount(run.tree), 2u);
    const TraceNestNode_t* merged = run.tree;
    const std::vector<Vec3_t> mp = Points(merged->boundary);
    double minX = DBL_MAX, maxX = -DBL_MAX;
    for (const Vec3_t& p : mp) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
    }
    EXPECT_NEAR(minX, -12, 0.3);
    EXPECT_NEAR(maxX, 12, 0.3);
    int depth = 0;
    for (const TraceNestNode_t* n = merged; n != nullptr; n = n->children) ++depth;
    EXPECT_EQ(depth, 5) << "levels 4, 3 and the chain of one source down to it";
  }
}

TEST(Ta3dTraceLoops, OpenLoopsAtTheEdgeOfTheGrownBoxAndTheClosedOnlyFlag) {
  // Without a level limit the box is the diagonal's grown by d / 2 + r:
  // from level 2 on the bands run out of it and the loops stay open, ends
  // on the box's edge, until the loops leave the box.
  Part plate(Plate(-40, -40, 40, 40, 0.0));
  const double d = 1.0;
  const double tol = 1e-3;
  const std::vector<Vec3_t> line = {{-5, -5, 0}, {5, 5, 0}};
  const double edge = 5 + d / 2 + kR;
  size_t open[2] = {0, 0};
  for (int32_t closedOnly : {0, 1}) {
    SCOPED_TRACE(closedOnly);
    sbufftest::TraceListPtr traces(ListOf({line}));
    TraceLoopsRun run;
    ASSERT_EQ(Ta3dTraceLoops(nullptr, plate.setup.get(), 0.2, 0, d, 0, closedOnly, &tol, traces.get(), &run.tree),
              ERR_OK);
    size_t closed = 0;
    for (const Loop& l : Loops(run.tree)) {
      const std::vector<Vec3_t> pts = Points(l.node->boundary);
      if (DistanceToPolyline(pts[0], line) < 1e-9) continue;
      if (TraceIsClosed(l.node->boundary) != 0) {
        ++closed;
        continue;
      }
      ++open[closedOnly];
      for (const Vec3_t& end : {pts.front(), pts.back()})
        EXPECT_NEAR(std::max(std::fabs(end.x), std::fabs(end.y)), edge, 0.3) << "an open end on the box's edge";
    }
    EXPECT_EQ(closed, 1u) << "only the first level fits the box";
  }
  EXPECT_EQ(open[1], 2u) << "with the flag, only the first level without a closed loop keeps its open ones";
  EXPECT_GT(open[0], open[1]) << "open loops stay while the flag is off";
}

TEST(Ta3dTraceLoops, RefusalsAndCancels) {
  Part plate(Plate(-40, -40, 40, 40, 0.0));
  const double tol = 1e-3;
  const std::vector<Vec3_t> line = {{-5, 0, 0}, {5, 0, 0}};
  sbufftest::TraceListPtr traces(ListOf({line}));
  TraceNestNode_t* tree = nullptr;
  EXPECT_EQ(Ta3dTraceLoops(nullptr, plate.setup.get(), 0.2, 0, NAN, 0, 0, &tol, traces.get(), &tree), ERR_BAD_ARG);
  EXPECT_EQ(Ta3dTraceLoops(nullptr, plate.setup.get(), 0.2, 0, 0.0, 0, 0, &tol, traces.get(), &tree), ERR_OK);
  EXPECT_EQ(Ta3dTraceLoops(nullptr, plate.setup.get(), 0.2, 0, 1.0, kTa3dMaxLevels + 1, 0, &tol, traces.get(), &tree),
            ERR_BAD_ARG);
  EXPECT_EQ(Ta3dTraceLoops(nullptr, plate.setup.get(), 0.2, 0, 1.0, 0, 0, nullptr, traces.get(), &tree), ERR_BAD_ARG);
  EXPECT_EQ(tree, nullptr);
  {
    SCOPED_TRACE("a source of one vertex: a round loop about it");
    sbufftest::TraceListPtr dot(ListOf({{{1, 1, 0}}}));
    TraceLoopsRun run;
    ASSERT_EQ(Ta3dTraceLoops(nullptr, plate.setup.get(), 0.2, 0, 1.0, 2, 0, &tol, dot.get(), &run.tree), ERR_OK);
    int deepest = 0;
    for (const Loop& l : Loops(run.tree)) deepest = std::max(deepest, l.depth);
    for (const Loop& l : Loops(run.tree))
      for (const Vec3_t& p : Points(l.node->boundary))
        EXPECT_NEAR(std::hypot(p.x - 1, p.y - 1), deepest - l.depth, 0.25) << "depth " << l.depth;
  }
  // A cancel at each poll in turn: the loops attached before it stay in the
  // output, the source list is unchanged, nothing leaks.
  CancelAfter counter(1 << 30);
  {
    TraceLoopsRun run;
    ASSERT_EQ(Ta3dTraceLoops(&counter, plate.setup.get(), 0.2, 0, 1.0, 3, 0, &tol, traces.get(), &run.tree), ERR_OK);
  }
  const int polls = testsupport::JudgeCases(12, 3);
  for (int after = 0; after < counter.calls; after += std::max(1, counter.calls / polls)) {
    SCOPED_TRACE(after);
    CancelAfter monitor(after);
    TraceLoopsRun run;
    EXPECT_EQ(Ta3dTraceLoops(&monitor, plate.setup.get(), 0.2, 0, 1.0, 3, 0, &tol, traces.get(), &run.tree),
              ERR_CANCELLED);
    for (const Loop& l : Loops(run.tree)) EXPECT_NE(l.node->boundary, nullptr);
    EXPECT_EQ(Points(traces->trace).size(), 2u);
  }
}

TEST(Ta3dNestByVotes, TheWinningSourceIsAdoptedUnlessAnotherNewLoopDrawsOnIt) {
  // Loops whose points name sources by index (auxIndex0).
  auto loop = [](std::vector<int> sources) {
    Trace_t* t = nullptr;
    for (size_t k = 0; k < sources.size(); ++k) {
      const Vec3_t p{static_cast<double>(k), 0, 0};
      EXPECT_EQ(TraceAddPoint(&p, &t), ERR_OK);
      TraceLastVertex(t)->auxIndex0 = sources[k];
    }
    TraceNestNode_t* n = nullptr;
    EXPECT_EQ(TracePocketingNodeCreate(t, &n), ERR_OK);
    return n;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<int>> fresh;  // the new loops' point sources
    int32_t mode;
    // For each previous node 0..2: the index of the new loop it ends under,
    // -1 at the top.
    std::vector<int> parentOfPrevious;
    size_t top;  // nodes at the top afterwards
  };
  const std::vector<Case> cases = {
      {"each adopts its own", {{0, 0, 0}, {1, 1}, {2}}, 1, {0, 1, 2}, 3},
      {"a tie goes to the first counted", {{1, 0, 0, 1}}, 1, {-1, 0, -1}, 3},
      {"two draw on one source: neither adopts it", {{0, 0, 1}, {0, 2, 2}}, 1, {-1, -1, 1}, 4},
      {"no source", {{-1, -1}}, 1, {-1, -1, -1}, 4},
      {"mode 0 hangs under the winner", {{2, 2}, {2, 1}}, 0, {-1, -1, -1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceNestNode_t* out = nullptr;
    ArrayPtr_t* previous = nullptr;
    ASSERT_EQ(ArrayPtrCreate(4, 4, &previous), ERR_OK);
    for (int k = 0; k < 3; ++k) {
      TraceNestNode_t* p = loop({-1});
      BsListAppendTyped(p, &out);
      ASSERT_EQ(ArrayPtrAdd(p, previous), ERR_OK);
    }
    TraceNestNode_t* fresh = nullptr;
    std::vector<TraceNestNode_t*> made;
    for (const auto& f : c.fresh) {
      made.push_back(loop(f));
      BsListAppendTyped(made.back(), &fresh);
    }
    ASSERT_EQ(Ta3dNestByVotes(c.mode, previous, &fresh, &out), ERR_OK);
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(RingCount(out), c.top);
    for (int k = 0; k < 3; ++k) {
      const TraceNestNode_t* p = static_cast<TraceNestNode_t*>(ArrayPtrAt(previous, k));
      const int want = c.parentOfPrevious[static_cast<size_t>(k)];
      if (c.mode == 1) {
        if (want >= 0) {
          EXPECT_EQ(made[static_cast<size_t>(want)]->children, p) << "previous " << k;
        } else {
          EXPECT_TRUE(InRing(out, p)) << "previous " << k << " stays at the top";
        }
      }
    }
    if (c.mode == 0) {
      // The second loop's tie goes to the first counted, source 2.
      const TraceNestNode_t* p2 = static_cast<TraceNestNode_t*>(ArrayPtrAt(previous, 2));
      EXPECT_EQ(RingCount(p2->children), 2u);
      const TraceNestNode_t* p1 = static_cast<TraceNestNode_t*>(ArrayPtrAt(previous, 1));
      EXPECT_EQ(p1->children, nullptr);
    }
    // The new loops went to the head, latest first.
    if (c.mode == 1) {
      EXPECT_EQ(out, made.back());
    }
    ArrayPtrFree(previous);
    TraceNestFreeAll(&out);
  }
  EXPECT_EQ(Ta3dNestByVotes(2, nullptr, nullptr, nullptr), ERR_BAD_ARG);
}

TEST(Ta3dNestUnderLevel, UnderTheFirstContainingPreviousLoopElseAtTheTop) {
  auto node = [](const std::vector<Vec3_t>& pts) {
    TraceNestNode_t* n = nullptr;
    EXPECT_EQ(TracePocketingNodeCreate(Polyline(pts), &n), ERR_OK);
    return n;
  };
  TraceNestNode_t* top = nullptr;
  ArrayPtr_t* previous = nullptr;
  ASSERT_EQ(ArrayPtrCreate(4, 4, &previous), ERR_OK);
  TraceNestNode_t* big = node(Square(0, 0, 10, 10));
  TraceNestNode_t* also = node(Square(1, 1, 9, 9));
  BsListAppendTyped(big, &top);
  BsListAppendTyped(also, &top);
  ASSERT_EQ(ArrayPtrAdd(big, previous), ERR_OK);
  ASSERT_EQ(ArrayPtrAdd(also, previous), ERR_OK);
  TraceNestNode_t* fresh = nullptr;
  TraceNestNode_t* inBoth = node(Square(2, 2, 4, 4));
  TraceNestNode_t* onEdge = node(Square(0, 0, 10, 5));
  TraceNestNode_t* outside = node(Square(20, 0, 22, 2));
  for (TraceNestNode_t* n : {inBoth, onEdge, outside}) BsListAppendTyped(n, &fresh);
  ASSERT_EQ(Ta3dNestUnderLevel(previous, &fresh, &top), ERR_OK);
  EXPECT_EQ(fresh, nullptr);
  EXPECT_EQ(RingCount(big->children), 2u) << "the first containing node wins; on its boundary counts";
  EXPECT_EQ(also->children, nullptr);
  EXPECT_EQ(RingCount(top), 3u);
  ArrayPtrFree(previous);
  TraceNestFreeAll(&top);
}

}  // namespace
