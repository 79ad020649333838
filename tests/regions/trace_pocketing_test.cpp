// Offset pocketing: pass trees of regions with islands, their orientation,
// joined islands, bad input, and the loops judged against Clipper's offsets.
#include "regions/TRACEPocketing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "regions/TAHOffset.h"
#include "regions/TRACEUncut.h"
#include "tests/support/clipper_util.h"
#include "tests/support/toothed_star.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

constexpr double kTol = 0.01;

// A region ring built from a boundary and islands (the list owns the traces).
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

Trace_t* Circle(double cx, double cy, double r) {
  const Vec3_t c{cx, cy, 0}, x{1, 0, 0}, n{0, 0, 1};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &x, &n, &t), ERR_OK);
  return t;
}

Trace_t* ClockwiseSquare(double x0, double y0, double x1, double y1) {
  return PolylineTrace({{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}});
}

int32_t Orient(const Trace_t* t) {
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o;
}

std::vector<TraceNestNode_t*> Ring(TraceNestNode_t* r) {
  std::vector<TraceNestNode_t*> out;
  if (r == nullptr) return out;
  TraceNestNode_t* n = r;
  do {
    out.push_back(n);
    n = TraceNestNext(n);
  } while (n != r);
  return out;
}

// Every node of the tree with its depth (roots 0).
void ForEachNode(TraceNestNode_t* ring, const std::function<void(TraceNestNode_t*, int)>& f, int depth = 0) {
  for (TraceNestNode_t* n : Ring(ring)) {
    f(n, depth);
    ForEachNode(n->children, f, depth + 1);
  }
}

int TreeSize(TraceNestNode_t* ring) {
  int n = 0;
  ForEachNode(ring, [&](TraceNestNode_t*, int) { ++n; });
  return n;
}

ErrorKind Pocket(TraceNestNode_t* region, double stepover, int32_t outsideIn = 0, int32_t kind = TAH_ORIENT_KEEP,
                 int32_t islandPasses = 0, int32_t leftover = 0, double toolRadius = 0) {
  return TracePocketingOffsetRegion(outsideIn, leftover, toolRadius, islandPasses, kind, stepover, kTol, nullptr,
                                    nullptr, region, region->children, &region->innerNest);
}

double NearestTo(const Vec3_t& p, const Trace_t* t) {
  double d = kTraceFarDistance;
  TraceNearestPointXY(&p, t, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
  return d;
}

TEST(TracePocketingOffsetRegion, SquareGivesNestedLoopsOneStepoverApart) {
  Region r(SquareTrace(0, 0, 20, 20), {});
  ASSERT_EQ(Pocket(r.ring, 3), ERR_OK);
  // Loops at 0, 3, 6, 9 from the wall: a chain of four.
  ASSERT_EQ(TreeSize(r.ring->innerNest), 4);
  ForEachNode(r.ring->innerNest, [&](TraceNestNode_t* n, int depth) {
    EXPECT_EQ(Orient(n->boundary), 1);
    for (const Vec3_t& v : TracePoints(n->boundary)) EXPECT_GE(NearestTo(v, r.ring->boundary), 3 * depth - kTol);
    double area = 0;
    ASSERT_EQ(TraceArea(n->boundary, &area), ERR_OK);
    const double side = 20 - 6.0 * depth;
    EXPECT_NEAR(area, side * side, side * 4 * kTol + 1e-6) << depth;
  });
}

TEST(TracePocketingOffsetRegion, RegionNarrowerThanOneStepoverGivesOneLoop) {
  Region r(SquareTrace(0, 0, 30, 1.5), {});
  ASSERT_EQ(Pocket(r.ring, 1), ERR_OK);
  ASSERT_EQ(TreeSize(r.ring->innerNest), 1);
  ExpectPoints(TracePoints(r.ring->innerNest->boundary), TracePoints(r.ring->boundary));
}

TEST(TracePocketingOffsetRegion, TinyBoundaryGivesOnlyIslandNodes) {
  // Area 1e-6 is not above max(tol^2, 1e-6).
  Region r(SquareTrace(0, 0, 1e-3, 1e-3), {});
  ASSERT_EQ(Pocket(r.ring, 1), ERR_OK);
  EXPECT_EQ(r.ring->innerNest, nullptr);
  // With an island of its own asked for as a pass, only the island node.
  Region q(SquareTrace(0, 0, 1e-3, 1e-3), {});
  Region island(SquareTrace(0.0002, 0.0002, 0.0004, 0.0004), {});
  TraceNestNode_t* out = nullptr;
  ASSERT_EQ(TracePocketingOffsetRegion(0, 0, 0, 1, 0, 1, kTol, nullptr, nullptr, q.ring, island.ring, &out), ERR_OK);
  ASSERT_EQ(TreeSize(out), 1);
  EXPECT_EQ(TracePassFlags(out) & TRACE_NEST_ISLAND_PASS, TRACE_NEST_ISLAND_PASS);
  TraceNestFreeAll(&out);
}

TEST(TracePocketingOffsetRegion, IslandNoOffsetReachesStaysOutOfTheLoops) {
  Region r(SquareTrace(0, 0, 100, 100), {ClockwiseSquare(48, 48, 52, 52)});
  const Trace_t* island = r.ring->children->boundary;
  ASSERT_EQ(Pocket(r.ring, 20, 0, TAH_ORIENT_KEEP, 1), ERR_OK);
  int islandNodes = 0, loops = 0;
  ForEachNode(r.ring->innerNest, [&](TraceNestNode_t* n, int) {
    if ((TracePassFlags(n) & TRACE_NEST_ISLAND_PASS) != 0) {
      ++islandNodes;
      ExpectPoints(TracePoints(n->boundary), TracePoints(island));
      return;
    }
    ++loops;
    for (const Vec3_t& v : TracePoints(n->boundary)) EXPECT_GT(NearestTo(v, island), 1);
  });
  EXPECT_EQ(islandNodes, 1);
  EXPECT_EQ(loops, 3);  // at 0, 20 and 40 from the wall
}

TEST(TracePocketingOffsetRegion, OffsetReachingAnIslandRunsAlongIt) {
  Region r(SquareTrace(0, 0, 40, 40), {ClockwiseSquare(5, 15, 10, 25)});
  const Trace_t* island = r.ring->children->boundary;
  ASSERT_EQ(Pocket(r.ring, 6), ERR_OK);
  // The first offset (x = 6) crosses the island: its loop runs along the
  // island's right side.
  TraceNestNode_t* first = r.ring->innerNest->children;
  ASSERT_NE(first, nullptr);
  int onIsland = 0;
  for (const Vec3_t& v : TracePoints(first->boundary)) {
    if (NearestTo(v, island) < 1e-9) ++onIsland;
    EXPECT_FALSE(v.x > 5 + 1e-9 && v.x < 10 - 1e-9 && v.y > 15 + 1e-9 && v.y < 25 - 1e-9);
  }
  EXPECT_GE(onIsland, 4);
  // No loop ever enters the island.
  ForEachNode(r.ring->innerNest, [&](TraceNestNode_t* n, int) {
    for (const Vec3_t& v : TracePoints(n->boundary)) {
      int32_t state = 0;
      ASSERT_EQ(TraceContainsPoint(&v, island, &state), ERR_OK);
      EXPECT_NE(state, TRACE_NEST_INSIDE);
    }
  });
}

TEST(TracePocketingOffsetRegion, ClockwiseBoundaryPocketsAsItsCounterClockwiseCopy) {
  Region ccw(SquareTrace(0, 0, 30, 20), {ClockwiseSquare(10, 8, 14, 12)});
  Region cw(ClockwiseSquare(0, 0, 30, 20), {ClockwiseSquare(10, 8, 14, 12)});
  ASSERT_EQ(Pocket(ccw.ring, 2.5), ERR_OK);
  ASSERT_EQ(Pocket(cw.ring, 2.5), ERR_OK);
  EXPECT_EQ(Orient(cw.ring->boundary), -1);
  std::vector<double> a, b;
  ForEachNode(ccw.ring->innerNest, [&](TraceNestNode_t* n, int d) {
    double x = 0;
    TraceArea(n->boundary, &x);
    a.push_back(x + 1000 * d);
  });
  ForEachNode(cw.ring->innerNest, [&](TraceNestNode_t* n, int d) {
    double x = 0;
    TraceArea(n->boundary, &x);
    b.push_back(x + 1000 * d);
  });
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9);
}

struct OrientCase {
  int32_t outsideIn;
  int32_t kind;
  int rootDir, childDir, islandDir;
};

TEST(TracePocketingOffsetRegion, OrientationByOutsideInFlagAndKind) {
  const OrientCase cases[] = {
      {0, TAH_ORIENT_KEEP, 1, 1, -1},      {1, TAH_ORIENT_KEEP, -1, -1, -1},
      {0, TAH_ORIENT_REVERSE, -1, -1, 1},  {1, TAH_ORIENT_REVERSE, 1, 1, 1},
      {0, TAH_ORIENT_ALTERNATE, 1, -1, -1}, {1, TAH_ORIENT_ALTERNATE, -1, 1, -1},
  };
  for (const OrientCase& c : cases) {
    Region r(SquareTrace(0, 0, 40, 40), {ClockwiseSquare(18, 18, 22, 22)});
    ASSERT_EQ(Pocket(r.ring, 5, c.outsideIn, c.kind, 1), ERR_OK);
    ForEachNode(r.ring->innerNest, [&](TraceNestNode_t* n, int depth) {
      if ((TracePassFlags(n) & TRACE_NEST_ISLAND_PASS) != 0) {
        EXPECT_EQ(Orient(n->boundary), c.islandDir) << c.outsideIn << " " << c.kind;
        return;
      }
      const int want = depth == 0 ? c.rootDir : (depth % 2 == 0 ? c.rootDir : c.childDir);
      EXPECT_EQ(Orient(n->boundary), want) << c.outsideIn << " " << c.kind << " depth " << depth;
    });
    EXPECT_EQ(Orient(r.ring->boundary), 1);
    EXPECT_EQ(Orient(r.ring->children->boundary), -1);
  }
}

struct BadCase {
  double stepover, tolerance;
};

TEST(TracePocketingOffsetRegion, BadStepoverOrToleranceIsRefusedAndTheBoundaryKept) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const BadCase cases[] = {{0, kTol}, {1e-9, kTol}, {1e-6, kTol}, {nan, kTol}, {inf, kTol}, {-1, kTol},
                           {1, -0.1}, {1, nan},     {1, inf}};
  for (const BadCase& c : cases) {
    Region r(ClockwiseSquare(0, 0, 10, 10), {});
    EXPECT_EQ(TracePocketingOffsetRegion(0, 0, 1, 0, 0, c.stepover, c.tolerance, nullptr, nullptr, r.ring, nullptr,
                                         &r.ring->innerNest),
              ERR_BAD_ARG);
    EXPECT_EQ(r.ring->innerNest, nullptr);
    EXPECT_EQ(Orient(r.ring->boundary), -1);
    EXPECT_EQ(TracePocketingOffsetJoinedTree(0, 0, 1, 0, 0, c.stepover, c.tolerance, nullptr, nullptr, r.ring),
              ERR_BAD_ARG);
  }
  EXPECT_EQ(TracePocketingOffsetRegion(0, 0, 1, 0, 0, 1, kTol, nullptr, nullptr, nullptr, nullptr, nullptr),
            ERR_BAD_ARG);
}

TEST(TracePocketingOffsetRegion, BadShapesGiveLoopsOrAnErrorAndNoHang) {
  // A self-crossing bow tie, islands outside, across the boundary, touching
  // and overlapping each other, open traces among the islands, zero area.
  std::vector<std::pair<Trace_t*, std::vector<Trace_t*>>> shapes;
  shapes.push_back({PolylineTrace({{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}}), {}});
  shapes.push_back({SquareTrace(0, 0, 10, 10), {ClockwiseSquare(20, 20, 22, 22)}});
  shapes.push_back({SquareTrace(0, 0, 10, 10), {ClockwiseSquare(8, 4, 12, 6)}});
  shapes.push_back({SquareTrace(0, 0, 20, 20), {ClockwiseSquare(4, 4, 8, 8), ClockwiseSquare(8, 4, 12, 8)}});
  shapes.push_back({SquareTrace(0, 0, 20, 20), {ClockwiseSquare(4, 4, 10, 10), ClockwiseSquare(8, 8, 12, 12)}});
  shapes.push_back({SquareTrace(0, 0, 20, 20), {PolylineTrace({{5, 5, 0}, {15, 5, 0}})}});
  shapes.push_back({PolylineTrace({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 0, 0}}), {}});
  shapes.push_back({Circle(0, 0, 10), {Circle(3, 0, 2), Circle(-4, 0, 1)}});
  for (auto& [boundary, islands] : shapes) {
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(boundary, &list), ERR_OK);
    TraceNestNode_t* region = nullptr;
    ASSERT_EQ(TraceNestFromList(list, &region), ERR_OK);
    TraceListNode_t* islandList = nullptr;
    for (Trace_t* i : islands) ASSERT_EQ(TraceListAppend(i, &islandList), ERR_OK);
    TraceNestNode_t* islandRing = nullptr;
    if (islandList != nullptr) {
      ASSERT_EQ(TraceNestFromList(islandList, &islandRing), ERR_OK);
    }
    const int32_t before = Orient(boundary);
    const ErrorKind rc = TracePocketingOffsetRegion(1, 1, 1.5, 1, 2, 2, kTol, nullptr, nullptr, region, islandRing,
                                                    &region->innerNest);
    EXPECT_TRUE(rc == ERR_OK || rc < 0);
    EXPECT_EQ(Orient(boundary), before);
    TraceNestFree(&islandRing);
    TraceNestFree(&region);
    TraceFreeList(&islandList);
    TraceFreeList(&list);
  }
}

// A piece of an offset between two crossings lies wholly in an island or
// wholly out of it, save where it touches the outline. A V whose tip (its
// middle) touches the island's top edge from inside or outside is placed by
// its arms, not by the tip that lies within a hair of the edge.
struct PieceSideCase {
  const char* name;
  PointRun piece;
  int32_t inside;
};

TEST(TracePocketingPieceInIslands, APieceTouchingAnIslandAtItsMiddleIsPlacedByItsArms) {
  const std::vector<PieceSideCase> cases = {
      {"arms inside, tip a hair outside", {{2, 8, 0}, {5, 10.001, 0}, {8, 8, 0}}, 1},
      {"arms outside, tip a hair inside", {{2, 12, 0}, {5, 9.999, 0}, {8, 12, 0}}, 0},
      {"arms outside, tip on the edge", {{2, 12, 0}, {5, 10, 0}, {8, 12, 0}}, 0},
      {"arms inside, tip on the edge", {{2, 8, 0}, {5, 10, 0}, {8, 8, 0}}, 1},
      {"well inside", {{2, 2, 0}, {5, 5, 0}, {8, 2, 0}}, 1},
      {"well outside", {{12, 2, 0}, {15, 5, 0}, {18, 2, 0}}, 0},
  };
  OwnedTraceList islands;
  ASSERT_EQ(TraceListAppend(ClockwiseSquare(0, 0, 10, 10), &islands.l), ERR_OK);
  for (const PieceSideCase& k : cases) {
    SCOPED_TRACE(k.name);
    OwnedTraceList piece;
    AppendPolyline(k.piece, &piece.l);
    int32_t inside = -1;
    ASSERT_EQ(TracePocketingPieceInIslands(kTol, piece.l->trace, islands.l, &inside), ERR_OK);
    EXPECT_EQ(inside, k.inside);
  }
  OwnedTraceList piece;
  AppendPolyline({{2, 8, 0}, {5, 10, 0}, {8, 8, 0}}, &piece.l);
  int32_t inside = -1;
  ASSERT_EQ(TracePocketingPieceInIslands(kTol, piece.l->trace, nullptr, &inside), ERR_OK);
  EXPECT_EQ(inside, 0) << "no islands: nothing is in one";
  EXPECT_EQ(TracePocketingPieceInIslands(kTol, nullptr, islands.l, &inside), ERR_BAD_ARG);
}

TEST(TracePocketingBridge, QuadAboutTheSegmentIsClockwise) {
  TraceListNode_t* out = nullptr;
  const Vec3_t a{0, 0, 0}, b{10, 0, 0};
  ASSERT_EQ(TracePocketingBridge(0.5, &a, &b, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Orient(out->trace), -1);
  double area = 0;
  ASSERT_EQ(TraceArea(out->trace, &area), ERR_OK);
  // The quad reaches w beyond both ends: (10 + 2 w) x 2 w.
  EXPECT_NEAR(area, 11.0, 1e-9);
  EXPECT_EQ(TracePocketingBridge(11, &a, &b, &out), ERR_BAD_ARG);
  TraceFreeList(&out);
}

TEST(TracePocketingJoinIslands, TwoIslandsBecomeOneLoop) {
  Region r(SquareTrace(0, 0, 60, 30), {ClockwiseSquare(10, 10, 20, 20), ClockwiseSquare(35, 10, 45, 20)});
  TraceNestNode_t* joined = nullptr;
  ASSERT_EQ(TracePocketingJoinIslands(r.ring, r.ring->children, &joined), ERR_OK);
  ASSERT_NE(joined, nullptr);
  double area = 0;
  ASSERT_EQ(TraceArea(joined->boundary, &area), ERR_OK);
  double w = 0;
  TolGet(TOL_SLOT_CHORD, &w);
  // The region's area less the islands less the thin bridges.
  EXPECT_LT(area, 60 * 30 - 200);
  EXPECT_GT(area, 60 * 30 - 200 - 2 * w * 60);
  TraceNestFreeAll(&joined);
  // The joined tree pockets the loop: one root, no island passes.
  ASSERT_EQ(TracePocketingOffsetJoinedTree(0, 0, 0, 0, 0, 3, kTol, nullptr, nullptr, r.ring), ERR_OK);
  ASSERT_EQ(Ring(r.ring->innerNest).size(), 1u);
  EXPECT_GT(TreeSize(r.ring->innerNest), 2);
}

TEST(TracePocketingOffsetJoinedTree, RegionInsideAnIslandIsPocketedWithLeftoversAndLinked) {
  // A pocket 24..36 x 14..26 inside the island 20..40 x 10..30 of the
  // region 0..60 x 0..40; leftovers on, stepover below the tool diameter.
  Region r(SquareTrace(0, 0, 60, 40), {ClockwiseSquare(20, 10, 40, 30), SquareTrace(24, 14, 36, 26)});
  ASSERT_NE(r.ring->children, nullptr);
  TraceNestNode_t* inner = r.ring->children->children;
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(TracePocketingOffsetJoinedTree(0, 1, 1.5, 1, TAH_ORIENT_KEEP, 2.2, kTol, nullptr, nullptr, r.ring),
            ERR_OK);
  ASSERT_NE(r.ring->innerNest, nullptr);
  ASSERT_NE(inner->innerNest, nullptr);
  auto inInner = [](const Vec3_t& v) { return v.x > 24 - kTol && v.x < 36 + kTol && v.y > 14 - kTol && v.y < 26 + kTol; };
  auto inIsland = [](const Vec3_t& v) { return v.x > 20 + kTol && v.x < 40 - kTol && v.y > 10 + kTol && v.y < 30 - kTol; };
  ForEachNode(inner->innerNest, [&](TraceNestNode_t* n, int) {
    for (const Vec3_t& v : TracePoints(n->boundary)) EXPECT_TRUE(inInner(v)) << v.x << " " << v.y;
  });
  ForEachNode(r.ring->innerNest, [&](TraceNestNode_t* n, int) {
    for (const Vec3_t& v : TracePoints(n->boundary)) EXPECT_FALSE(inIsland(v)) << v.x << " " << v.y;
  });
  // Start points and links over the tree: each region gets its own groups,
  // whose passes stay in it.
  ASSERT_EQ(TracePocketingOrientTree(0, 1, r.ring), ERR_OK);
  ASSERT_EQ(TracePocketingLinkTree(1, 0, 2.2, 0, r.ring), ERR_OK);
  ASSERT_NE(r.ring->traceLists, nullptr);
  ASSERT_NE(inner->traceLists, nullptr);
  auto forEachPassPoint = [](const TraceListListNode_t* groups, const std::function<void(const Vec3_t&)>& f) {
    const TraceListListNode_t* g = groups;
    do {
      const TraceListNode_t* p = g->traces;
      if (p != nullptr) {
        do {
          for (const Vec3_t& v : TracePoints(p->trace)) f(v);
          p = TraceListNext(p);
        } while (p != g->traces);
      }
      g = static_cast<const TraceListListNode_t*>(g->next);
    } while (g != groups);
  };
  int innerPoints = 0;
  forEachPassPoint(inner->traceLists, [&](const Vec3_t& v) {
    ++innerPoints;
    EXPECT_TRUE(inInner(v)) << v.x << " " << v.y;
  });
  EXPECT_GT(innerPoints, 0);
  forEachPassPoint(r.ring->traceLists, [&](const Vec3_t& v) { EXPECT_FALSE(inIsland(v)) << v.x << " " << v.y; });
}

TEST(TracePocketingJoinIslands, IslandsCloserThanTheChordCannotBeBridged) {
  double w = 0;
  TolGet(TOL_SLOT_CHORD, &w);
  Region r(SquareTrace(0, 0, 60, 30), {ClockwiseSquare(10, 10, 20, 20), ClockwiseSquare(20 + w / 2, 10, 30, 20)});
  TraceNestNode_t* joined = nullptr;
  EXPECT_NE(TracePocketingJoinIslands(r.ring, r.ring->children, &joined), ERR_OK);
  EXPECT_EQ(joined, nullptr);
  // The walk pockets the region with its islands instead.
  ASSERT_EQ(TracePocketingOffsetJoinedTree(0, 0, 0, 0, 0, 3, kTol, nullptr, nullptr, r.ring), ERR_OK);
  ASSERT_NE(r.ring->innerNest, nullptr);
  ExpectPoints(TracePoints(r.ring->innerNest->boundary), TracePoints(r.ring->boundary));
}

// Clipper's paths of a set of closed traces.
ClipperLib::Paths PathsOf(const std::vector<const Trace_t*>& ts) {
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  ClipperLib::Paths out;
  for (const Trace_t* t : ts) out.push_back(ClipperPathOf(chord, t));
  return out;
}

ClipperLib::Paths ClipperOffset(const ClipperLib::Paths& in, double delta) {
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  ClipperLib::ClipperOffset o;
  o.ArcTolerance = chord * kClipperScale;
  o.AddPaths(in, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  o.Execute(out, delta * kClipperScale);
  return out;
}

double Perimeter(const ClipperLib::Paths& ps) {
  double l = 0;
  for (const auto& p : ps)
    for (size_t i = 0; i < p.size(); ++i) {
      const auto& a = p[i];
      const auto& b = p[(i + 1) % p.size()];
      l += std::hypot(double(a.X - b.X), double(a.Y - b.Y)) / kClipperScale;
    }
  return l;
}

TEST(TracePocketingOffsetRegion, LoopsMatchClipperOffsetsLevelByLevel) {
  // Boundaries with arcs, islands close to the wall so that the first offset
  // reaches them: level k is then the region (boundary in by the stepover,
  // less the islands) offset by (k - 1) stepovers.
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    RandomStarShape shape;
    Trace_t* boundary = RandomStarTrace(rng, shape);
    // Scaled up to leave room for islands near the wall.
    RingNode_t* n = boundary->nodes;
    do {
      TraceVertex_t* v = TraceNodeVertex(n);
      v->x *= 3;
      v->y *= 3;
      n = RingNodeNext(n);
    } while (n != boundary->nodes);
    std::vector<Trace_t*> islands;
    const double step = 1.5 + 0.5 * (round % 3);
    // Two round islands where the first offset passes: on the ray at angle
    // 0 and pi, at a radius just inside the boundary.
    for (double angle : {0.3, 3.4}) {
      const Vec3_t dir{std::cos(angle), std::sin(angle), 0};
      const Vec3_t far{dir.x * 100, dir.y * 100, 0};
      const Vec3_t origin{0, 0, 0};
      Vec3_t hit{};
      double d = kTraceFarDistance;
      TraceRayHit(&origin, &dir, boundary, &hit, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      (void)far;
      const double rr = 1.5;
      const double reach = std::hypot(hit.x, hit.y) - step - rr * 0.5;
      Trace_t* c = Circle(dir.x * reach, dir.y * reach, rr);
      RingReverse(c);
      islands.push_back(c);
    }
    Region r(boundary, islands);
    ASSERT_EQ(Pocket(r.ring, step), ERR_OK) << round;
    std::vector<std::vector<const Trace_t*>> levels;
    ForEachNode(r.ring->innerNest, [&](TraceNestNode_t* node, int depth) {
      if (levels.size() <= static_cast<size_t>(depth)) levels.resize(depth + 1);
      levels[depth].push_back(node->boundary);
    });
    ASSERT_GE(levels.size(), 2u);
    std::vector<const Trace_t*> islandTraces(islands.begin(), islands.end());
    ClipperLib::Paths inner = ClipperOffset(PathsOf({boundary}), -step);
    ClipperLib::Paths region1;
    {
      ClipperLib::Clipper c;
      c.AddPaths(inner, ClipperLib::ptSubject, true);
      c.AddPaths(PathsOf(islandTraces), ClipperLib::ptClip, true);
      c.Execute(ClipperLib::ctDifference, region1, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    for (size_t k = 1; k < levels.size(); ++k) {
      const ClipperLib::Paths judge = k == 1 ? region1 : ClipperOffset(region1, -step * (k - 1.0));
      const ClipperLib::Paths got = PathsOf(levels[k]);
      const double x = ClipperXorArea(got, judge);
      EXPECT_LE(x, 2 * kTol * std::max(Perimeter(judge), Perimeter(got)) + 1e-6) << "round " << round << " level "
                                                                                 << k;
    }
    // One level more would be empty for Clipper too, or nearly so.
    const ClipperLib::Paths next = ClipperOffset(region1, -step * (levels.size() - 1.0));
    double area = 0;
    for (const auto& p : next) area += ClipperLib::Area(p);
    EXPECT_LT(std::fabs(area) / (kClipperScale * kClipperScale), 4 * step * step) << round;
  }
}

// Scaled copy of a closed trace about the origin.
Trace_t* Scaled(Trace_t* t, double f, double dx = 0, double dy = 0) {
  RingNode_t* n = t->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    v->x = v->x * f + dx;
    v->y = v->y * f + dy;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return t;
}

// A rounded rectangle whose straight sides are drawn as many short collinear
// lines (as outlines read from drawings often are).
Trace_t* SegmentedRoundedRectangle(double w, double h, double r, int perSide) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  const double hx = w / 2 - r, hy = h / 2 - r;
  const double cx[4] = {hx, -hx, -hx, hx}, cy[4] = {hy, hy, -hy, -hy};
  auto add = [&](double x, double y, int32_t f) {
    TraceVertex_t v{};
    v.x = x;
    v.y = y;
    v.flags = f;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  };
  for (int side = 0; side < 4; ++side) {
    const double a0 = side * kTwoPi / 4;
    const int prev = (side + 3) % 4;
    const double sx = cx[prev] + r * std::cos(a0), sy = cy[prev] + r * std::sin(a0);
    const double ex = cx[side] + r * std::cos(a0), ey = cy[side] + r * std::sin(a0);
    for (int k = 0; k < perSide; ++k) add(sx + (ex - sx) * k / perSide, sy + (ey - sy) * k / perSide, 0);
    add(ex, ey, 0);
    add(cx[side] + r * std::cos(a0 + kTwoPi / 8), cy[side] + r * std::sin(a0 + kTwoPi / 8), TRACE_VF_ARC);
  }
  TraceVertex_t first{};
  TraceVertexLoad(t, t->nodes, &first);
  EXPECT_EQ(TraceAddVertex(t, &first), ERR_OK);
  return t;
}

double ClipperAreaOf(const ClipperLib::Paths& ps) {
  double a = 0;
  for (const auto& p : ps) a += ClipperLib::Area(p);
  return a / (kClipperScale * kClipperScale);
}

ClipperLib::Paths ClipperBoolean(ClipperLib::ClipType op, const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  c.Execute(op, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

// Whether the offset region's outline crosses the island: part of the
// island inside the region, part outside.
bool Crosses(const ClipperLib::Paths& region, const ClipperLib::Paths& island) {
  constexpr double kSliver = 1e-8;
  return ClipperAreaOf(ClipperBoolean(ClipperLib::ctIntersection, island, region)) > kSliver &&
         ClipperAreaOf(ClipperBoolean(ClipperLib::ctDifference, island, region)) > kSliver;
}

TEST(TracePocketingOffsetRegion, IslandsReachedAfterSeveralLevelsJoinAtTheLevelClipperJoinsThem) {
  // Islands well inside the region, reached only after a few levels: the
  // levels before an island is reached are plain erosions of the loop they
  // come from. The judge steps with Clipper: each level is the region of the
  // last join offset by the stepovers since, less the islands whose outline
  // that offset crosses (they join the loop there). Cases where a crossing
  // is decided within a few tolerances (the offset grazes an island) say
  // nothing and are drawn again.
  struct Case {
    const char* name;
    std::function<Trace_t*(std::mt19937&)> boundary;
  };
  const std::vector<Case> cases = {
      {"fine gear teeth", [](std::mt19937&) { return Scaled(ToothedStarTrace(120, 0.4), 2.2); }},
      {"collinear runs", [](std::mt19937&) { return SegmentedRoundedRectangle(60, 36, 4, 60); }},
      {"star with arcs",
       [](std::mt19937& rng) {
         RandomStarShape shape;
         shape.minCorners = 6;
         return Scaled(RandomStarTrace(rng, shape), 3.2);
       }},
  };
  const double steps[] = {1.0, 1.5, 2.0};
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  int judged = 0, islandsJoined = 0;
  for (const Case& kase : cases) {
    for (double step : steps) {
      for (int attempt = 0; attempt < 6; ++attempt) {
        Trace_t* boundary = kase.boundary(rng);
        const ClipperLib::Paths outline = PathsOf({boundary});
        // Room for islands: at least three stepovers in from the wall.
        const ClipperLib::Paths room = ClipperOffset(outline, -3 * step);
        Box_t box{};
        TraceBox(boundary, &box);
        std::vector<Trace_t*> islands;
        ClipperLib::Paths taken;
        for (int tries = 0; tries < 300 && islands.size() < 3; ++tries) {
          const double x = box.min[0] + unit(rng) * (box.max[0] - box.min[0]);
          const double y = box.min[1] + unit(rng) * (box.max[1] - box.min[1]);
          Trace_t* island = nullptr;
          switch (tries % 3) {
            case 0:
              island = Circle(x, y, 1 + 2 * unit(rng));
              RingReverse(island);
              break;
            case 1: {
              // The turn is drawn before the length, as the bars were first
              // drawn (the order of a call's arguments is the compiler's).
              const double turn = kTwoPi * unit(rng);
              island = TurnedBar(x, y, 1.2, 4 + 4 * unit(rng), turn);
              break;
            }
            default: {
              RandomStarShape small;
              island = Scaled(RandomStarTrace(rng, small), 0.25, x, y);
              RingReverse(island);
            }
          }
          const ClipperLib::Paths ip = PathsOf({island});
          const ClipperLib::Paths grown = ClipperOffset(ip, step);
          const bool fits = ClipperAreaOf(ClipperBoolean(ClipperLib::ctDifference, grown, room)) < 1e-9 &&
                            ClipperAreaOf(ClipperBoolean(ClipperLib::ctIntersection, grown, taken)) < 1e-9;
          if (!fits) {
            RingDestroy(&island);
            continue;
          }
          islands.push_back(island);
          for (const auto& g : ClipperOffset(ip, step)) taken.push_back(g);
        }
        // The judge's levels.
        std::vector<ClipperLib::Paths> judge{outline};
        bool graze = false;
        {
          ClipperLib::Paths base = outline;
          int since = 0;
          std::vector<bool> joined(islands.size(), false);
          while (judge.size() < 400) {
            ++since;
            const ClipperLib::Paths o = ClipperOffset(base, -step * since);
            if (ClipperAreaOf(o) < 1e-9) break;
            const ClipperLib::Paths in = ClipperOffset(base, -(step * since - 3 * kTol));
            const ClipperLib::Paths out = ClipperOffset(base, -(step * since + 3 * kTol));
            ClipperLib::Paths level = o;
            bool any = false;
            for (size_t i = 0; i < islands.size(); ++i) {
              if (joined[i]) continue;
              const ClipperLib::Paths ip = PathsOf({islands[i]});
              const bool c = Crosses(o, ip);
              if (c != Crosses(in, ip) || c != Crosses(out, ip)) graze = true;
              if (!c) continue;
              joined[i] = true;
              any = true;
              level = ClipperBoolean(ClipperLib::ctDifference, level, ip);
            }
            judge.push_back(level);
            if (any) {
              base = level;
              since = 0;
            }
          }
          if (!graze)
            for (bool j : joined) islandsJoined += j ? 1 : 0;
        }
        Region r(boundary, islands);
        if (graze) continue;
        ASSERT_EQ(Pocket(r.ring, step), ERR_OK) << kase.name << " step " << step;
        std::vector<std::vector<const Trace_t*>> levels;
        ForEachNode(r.ring->innerNest, [&](TraceNestNode_t* node, int depth) {
          if (levels.size() <= static_cast<size_t>(depth)) levels.resize(depth + 1);
          levels[depth].push_back(node->boundary);
        });
        ++judged;
        const size_t common = std::min(levels.size(), judge.size());
        for (size_t k = 1; k < common; ++k) {
          const ClipperLib::Paths got = PathsOf(levels[k]);
          const double x = ClipperXorArea(got, judge[k]);
          EXPECT_LE(x, 2 * kTol * std::max(Perimeter(judge[k]), Perimeter(got)) + 1e-6)
              << kase.name << " step " << step << " level " << k << " of " << levels.size() << "/" << judge.size();
        }
        // A level one side has and the other not is nearly empty.
        for (size_t k = common; k < levels.size(); ++k)
          EXPECT_LT(ClipperAreaOf(PathsOf(levels[k])), 4 * step * step) << kase.name << " level " << k;
        for (size_t k = common; k < judge.size(); ++k)
          EXPECT_LT(ClipperAreaOf(judge[k]), 4 * step * step) << kase.name << " judge level " << k;
        // No loop runs inside an island.
        std::vector<ClipperLib::Paths> cores;
        for (Trace_t* island : islands) cores.push_back(ClipperOffset(PathsOf({island}), -2 * kTol));
        int inIsland = 0;
        ForEachNode(r.ring->innerNest, [&](TraceNestNode_t* node, int) {
          for (const ClipperLib::Path& p : PathsOf({node->boundary}))
            for (const ClipperLib::IntPoint& q : p)
              for (const ClipperLib::Paths& core : cores)
                for (const ClipperLib::Path& c : core) inIsland += ClipperLib::PointInPolygon(q, c) == 1 ? 1 : 0;
        });
        EXPECT_EQ(inIsland, 0) << kase.name << " step " << step;
        break;
      }
    }
  }
  // Most draws are judged, and islands do join.
  EXPECT_GE(judged, 7);
  EXPECT_GE(islandsJoined, 10);
}

TEST(TracePocketingOffsetRegion, LeftoversOfEveryLoopAreThoseOfItsLoopAndChildren) {
  // With leftovers on, every loop of the pass tree holds the leftovers between
  // it and its children as the leftover function makes them from that loop
  // and those children alone: a point pass where the leftover's bounding
  // circle is smaller than the tool, the contour where it is larger. Tool
  // radii below, equal to and above the stepover; a pocket with sharp
  // corners of 90 and 135 degrees. (Without islands: a loop that joins an
  // island makes its leftovers from its offsets before the join.)
  struct Case {
    double step, radius;
  };
  const Case cases[] = {{2.0, 1.2}, {2.0, 2.0}, {1.5, 2.5}, {1.0, 0.7}};
  for (const Case& k : cases) {
    Trace_t* boundary = PolylineTrace({{0, 0, 0}, {40, 0, 0}, {40, 14, 0}, {30, 24, 0}, {0, 24, 0}, {0, 0, 0}});
    Region r(boundary, {});
    ASSERT_EQ(Pocket(r.ring, k.step, 0, TAH_ORIENT_KEEP, 0, 1, k.radius), ERR_OK) << k.step << " " << k.radius;
    int loops = 0, points = 0, contours = 0;
    ForEachNode(r.ring->innerNest, [&](TraceNestNode_t* node, int) {
      ++loops;
      int gotPoints = 0, gotContours = 0;
      double gotArea = 0;
      if (node->traceList != nullptr) {
        TraceListNode_t* n = node->traceList;
        do {
          if (n->segmentCode == PATH_SEG_LEFTOVER) {
            if (RingCount(n->trace) == 1) {
              ++gotPoints;
            } else {
              ++gotContours;
              double area = 0;
              EXPECT_EQ(TraceArea(n->trace, &area), ERR_OK);
              gotArea += std::fabs(area);
            }
          }
          n = TraceListNext(n);
        } while (n != node->traceList);
      }
      TraceListNode_t* kids = nullptr;
      for (TraceNestNode_t* c : Ring(node->children)) {
        TraceListNode_t* l = nullptr;
        ASSERT_EQ(TraceListNodeCreate(c->boundary, &l), ERR_OK);
        BsListAppendTyped(l, &kids);
      }
      TraceListNode_t* expected = nullptr;
      EXPECT_EQ(TraceUncutLeftoverLoops(k.radius, nullptr, node->boundary, kids, &expected), ERR_OK);
      // The list only borrowed the children's loops.
      if (kids != nullptr) {
        TraceListNode_t* l = kids;
        do {
          l->trace = nullptr;
          l = TraceListNext(l);
        } while (l != kids);
      }
      TraceFreeList(&kids);
      int wantPoints = 0, wantContours = 0;
      double wantArea = 0, perimeter = 0;
      if (expected != nullptr) {
        TraceListNode_t* n = expected;
        do {
          double rb = 0, area = 0, length = 0;
          Vec3_t centre{};
          EXPECT_EQ(TraceUncutBoundingCircle(n->trace, &rb, &centre), ERR_OK);
          EXPECT_EQ(TraceArea(n->trace, &area), ERR_OK);
          EXPECT_EQ(TraceLength(n->trace, &length), ERR_OK);
          if (rb < k.radius) {
            ++wantPoints;
          } else if (rb > k.radius) {
            ++wantContours;
            wantArea += std::fabs(area);
            perimeter += length;
          }
          n = TraceListNext(n);
        } while (n != expected);
      }
      TraceFreeList(&expected);
      EXPECT_EQ(gotPoints, wantPoints) << k.step << " " << k.radius;
      EXPECT_EQ(gotContours, wantContours) << k.step << " " << k.radius;
      EXPECT_NEAR(gotArea, wantArea, 2 * kTol * perimeter + 1e-6) << k.step << " " << k.radius;
      points += gotPoints;
      contours += gotContours;
    });
    EXPECT_GT(loops, 4) << k.step;
    // A tool narrower than the stepover leaves material at the corners.
    if (k.radius < k.step) {
      EXPECT_GT(points + contours, 0) << k.step << " " << k.radius;
    }
  }
}

TEST(TracePocketingAddPass, GroupsAndPosition) {
  TraceListListNode_t* groups = nullptr;
  Vec3_t pos{};
  ASSERT_EQ(TracePocketingAddPass(0, PATH_SEG_CUT, PolylineTrace({{0, 0, 0}, {1, 0, 0}}), &pos, &groups), ERR_OK);
  EXPECT_EQ(pos.x, 1);
  ASSERT_EQ(TracePocketingAddPass(0, PATH_SEG_TRANSITION, PolylineTrace({{1, 0, 0}, {2, 0, 0}}), &pos, &groups),
            ERR_OK);
  ASSERT_EQ(TracePocketingAddPass(1, PATH_SEG_CUT, PolylineTrace({{2, 0, 0}, {3, 5, 1}}), &pos, &groups), ERR_OK);
  EXPECT_EQ(pos.y, 5);
  EXPECT_EQ(pos.z, 1);
  ASSERT_EQ(BsListCount(groups), 2);
  EXPECT_EQ(BsListCount(groups->traces), 2);
  EXPECT_EQ(groups->traces->segmentCode, PATH_SEG_CUT);
  EXPECT_EQ(TraceListNext(groups->traces)->segmentCode, PATH_SEG_TRANSITION);
  Vec3_t end{};
  ASSERT_EQ(TracePocketingLastEnd(groups, &end), ERR_OK);
  EXPECT_EQ(end.y, 5);
  EXPECT_EQ(TracePocketingLastEnd(nullptr, &end), ERR_BAD_ARG);
  TraceListListFree(&groups);
}

}  // namespace
