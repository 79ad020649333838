// Offset roughing loops: the tool-centre loops of a region with islands, the
// by-kind and fixed variants, circle points and orientation walks, and the
// loops judged against Clipper's offsets.
#include "regions/TAHOffset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "regions/TAHCutPattern.h"
#include "tests/support/clipper_util.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

// Each test builds a nest of closed traces, runs one of the offset calls on it and checks the
// loops it gets back by count, distance, orientation or box. Region holds the input for most
// tests, while the loops come back as a separate ring list that each test frees before its pointer
// is reused. NearestTo measures loop points against the input outlines, and the last test compares
// whole loop sets by area with a second offset library. The tolerance below is both passed to the
// calls and used as the margin for the positions they return.
constexpr double kTol = 0.01;

// A region ring built from a boundary and islands (the list owns the traces).
struct Region {
  OwnedTraceList traces;
  TraceNestNode_t* ring = nullptr;
  // Takes over the boundary and the islands: they go into one flat list, and the nest build sorts
  // out which outline lies in which. Googletest's ASSERT macros cannot be used in a constructor,
  // so a failed step here is recorded but does not stop the test. Tests that follow children
  // pointers several levels down assert them first.
  Region(Trace_t* boundary, const std::vector<Trace_t*>& islands) {
    EXPECT_EQ(TraceListAppend(boundary, &traces.l), ERR_OK);
    for (Trace_t* i : islands) EXPECT_EQ(TraceListAppend(i, &traces.l), ERR_OK);
    EXPECT_EQ(TraceNestFromList(traces.l, &ring), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&ring), ERR_OK);
  }
  // The destructor body runs before the members are destroyed, so the nest goes first, while the
  // traces it points to still exist; the list then releases the traces.
  ~Region() { TraceNestFree(&ring); }
};

int32_t Count(const TraceListNode_t* l) {
  int32_t n = 0;
  // The list is circular and the loop below reads a node before it tests for the end, so an empty
  // list has to be answered here.
  if (l == nullptr) return 0;
  const TraceListNode_t* p = l;
  do {
    ++n;
    p = TraceListNext(p);
  } while (p != l);
  return n;
}

// Distance in plan from a point to a trace, with z left out. The fixed-distance test depends on
// this: its loops lie at z -2 while the outer boundary lies at z 0, and the expected distance is
// still 1.
double NearestTo(const Vec3_t& p, const Trace_t* t) {
  Vec3_t q{};
  double d = kTraceFarDistance;
  TraceNearestPointXY(&p, t, &q, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
  return d;
}

MToolPtr FlatMill(double diameter) {
  MillSize s;
  s.diameter = diameter;
  return MakeMill(s);
}

// A corner radius of half the diameter makes the whole tip round, so the width of the tool depends
// on the height at which it is taken.
MToolPtr BallMill(double diameter) {
  MillSize s;
  s.diameter = diameter;
  s.corner = diameter / 2;
  return MakeMill(s);
}

// Scales about the origin first and shifts afterwards, so dx and dy are not scaled. The trace is
// changed in place and the same pointer is returned, which lets the call wrap a freshly made trace
// without changing who owns it.
Trace_t* Scaled(Trace_t* t, double s, double dx, double dy) {
  RingNode_t* n = t->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    v->x = v->x * s + dx;
    v->y = v->y * s + dy;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return t;
}

TEST(TahOffsetRegion, PocketWithIslandLoopsKeepTheRadius) {
  for (double allowance : {0.0, 0.5}) {
    Region r(SquareTrace(0, 0, 20, 10), {SquareTrace(8, 4, 12, 6)});
    MToolPtr tool = FlatMill(2);
    TraceListNode_t* loops = nullptr;
    double dist = -1;
    ASSERT_EQ(TahOffsetRegion(0, 0, kTol, 0, kTol / 10, allowance, 0, tool.get(), r.ring, r.ring->children, &dist,
                              &loops),
              ERR_OK);
    const double d = 1 + allowance;
    EXPECT_DOUBLE_EQ(dist, d);
    ASSERT_EQ(Count(loops), 2) << allowance;
    const Trace_t* boundary = r.ring->boundary;
    const Trace_t* island = r.ring->children->boundary;
    int32_t orientations = 0;
    // The loop has no condition because the list is a ring: it ends by the break once n is back at
    // the first loop, after every loop has been checked.
    for (const TraceListNode_t* n = loops;;) {
      EXPECT_TRUE(TraceIsClosedXY(n->trace));
      int32_t o = 0;
      ASSERT_EQ(TraceOrientation(n->trace, &o), ERR_OK);
      orientations += o;
      for (const Vec3_t& v : TracePoints(n->trace)) {
        const double a = NearestTo(v, boundary), b = NearestTo(v, island);
        EXPECT_GE(a, d - kTol);
        EXPECT_GE(b, d - kTol);
        // Both distances must be at least d, and the smaller one must equal d. This rules out
        // loops that cut too close as well as loops that leave material standing.
        EXPECT_NEAR(std::fmin(a, b), d, kTol) << v.x << " " << v.y;
        EXPECT_EQ(v.z, 0);
      }
      RingNode_t* vn = n->trace->nodes;
      do {
        // The arc flag may or may not be set depending on whether a vertex belongs to a rounded
        // corner, so it is masked out before the kind is compared.
        EXPECT_EQ(TraceNodeVertex(vn)->flags & ~TRACE_VF_ARC, TRACE_VF_KIND1);
        vn = RingNodeNext(vn);
      } while (vn != n->trace->nodes);
      n = TraceListNext(n);
      if (n == loops) break;
    }
    // One counter-clockwise boundary loop and one clockwise island loop.
    EXPECT_EQ(orientations, 0);
    TraceFreeList(&loops);
  }
}

// The island is only 1 from the bottom wall, less than the 2 that a tool of radius 1 needs to
// pass, so no separate island loop can exist.
TEST(TahOffsetRegion, IslandNearTheWallMergesIntoTheBoundaryLoop) {
  Region r(SquareTrace(0, 0, 20, 10), {SquareTrace(8, 1, 12, 4)});
  MToolPtr tool = FlatMill(2);
  TraceListNode_t* loops = nullptr;
  ASSERT_EQ(TahOffsetRegion(0, 0, kTol, 0, 0, 0, 0, tool.get(), r.ring, r.ring->children, nullptr, &loops), ERR_OK);
  // The island's loop (1 around it) meets the boundary loop (y = 1): one loop.
  ASSERT_EQ(Count(loops), 1);
  double area = 0;
  ASSERT_EQ(TraceArea(loops->trace, &area), ERR_OK);
  // The inset square alone has area 18 * 8 = 144. Taking off just the bare island leaves 132, and
  // the real loop must be smaller still, since it keeps a further 1 away from the island: about
  // 120.
  EXPECT_LT(area, 18 * 8 - 4 * 3);
  for (const Vec3_t& v : TracePoints(loops->trace)) {
    EXPECT_GE(NearestTo(v, r.ring->boundary), 1 - kTol);
    EXPECT_GE(NearestTo(v, r.ring->children->boundary), 1 - kTol);
  }
  TraceFreeList(&loops);
}

TEST(TahOffsetRegion, BallToolUsesItsRadiusAtTheHeight) {
  // The boundary lies 0.4 above the level: a ball of radius 1 is
  // sqrt(1 - 0.6^2) = 0.8 wide there.
  Region r(PolylineTrace({{0, 0, 0.4}, {10, 0, 0.4}, {10, 10, 0.4}, {0, 10, 0.4}, {0, 0, 0.4}}), {});
  MToolPtr tool = BallMill(2);
  TraceListNode_t* loops = nullptr;
  double dist = 0;
  ASSERT_EQ(TahOffsetRegion(0, 0, kTol, 0, 0, 0, 0, tool.get(), r.ring, nullptr, &dist, &loops), ERR_OK);
  EXPECT_NEAR(dist, 0.8, 1e-9);
  ASSERT_EQ(Count(loops), 1);
  Box_t box{};
  TraceBox(loops->trace, &box);
  EXPECT_NEAR(box.min[0], 0.8, kTol);
  // The boundary lies at z 0.4, but the loops are put on the level passed as the second argument,
  // here 0.
  EXPECT_NEAR(box.max[2], 0, 1e-12);
  TraceFreeList(&loops);
  // At the tip height the radius is 0: the boundary itself is the loop.
  ASSERT_EQ(TahOffsetRegion(0, 0.4, kTol, 0, 0, 0, 0, tool.get(), r.ring, nullptr, &dist, &loops), ERR_OK);
  ASSERT_EQ(Count(loops), 1);
  TraceBox(loops->trace, &box);
  EXPECT_NEAR(box.min[0], 0, 1e-12);
  EXPECT_NEAR(box.max[0], 10, 1e-12);
  TraceFreeList(&loops);
}

// A radius of 1 on a square starting at 0 gives the expected left edges: mode 0 goes in by 1,
// while mode 1 goes out by 1 less the overlap, so 0.3 gives -0.7 and 1 gives 0. Mode 1 reports a
// distance of 0. Modes 2 and 7 succeed without loops.
TEST(TahOffsetRegion, Modes) {
  Region r(SquareTrace(0, 0, 10, 10), {});
  MToolPtr tool = FlatMill(2);
  struct Case {
    int32_t mode;
    double overlap;
    int32_t loops;
    double minX;
    double dist;
  };
  for (const Case& c : {Case{0, 0.3, 1, 1, 1}, Case{1, 0.3, 1, -0.7, 0}, Case{1, 1, 1, 0, 0}, Case{2, 0.3, 0, 0, -5},
                        Case{7, 0, 0, 0, -5}}) {
    TraceListNode_t* loops = nullptr;
    // A value no mode reports, so that the cases expecting -5 show that the distance was left
    // unwritten.
    double dist = -5;
    ASSERT_EQ(TahOffsetRegion(c.mode, 0, kTol, c.overlap, 0, 0, 0, tool.get(), r.ring, nullptr, &dist, &loops),
              ERR_OK);
    EXPECT_EQ(Count(loops), c.loops) << c.mode;
    EXPECT_NEAR(dist, c.dist, 1e-12) << c.mode;
    if (loops != nullptr) {
      Box_t box{};
      TraceBox(loops->trace, &box);
      EXPECT_NEAR(box.min[0], c.minX, kTol) << c.mode;
    }
    TraceFreeList(&loops);
  }
}

TEST(TahOffsetRegion, OpenSideGoesToTheByKindVariant) {
  // The bottom edge (from (0, 0) to (10, 0)) is open, the rest walls.
  Trace_t* b = PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
  // The trace stores the corner (0, 0) twice, as its first and as its closing vertex, so both
  // entries carry the same kind.
  const int32_t flags[] = {TRACE_VF_KIND2, TRACE_VF_KIND1, TRACE_VF_KIND1, TRACE_VF_KIND1, TRACE_VF_KIND2};
  RingNode_t* n = b->nodes;
  for (int32_t f : flags) {
    TraceNodeVertex(n)->flags = f;
    n = RingNodeNext(n);
  }
  Region r(b, {});
  MToolPtr tool = FlatMill(2);
  TraceListNode_t* loops = nullptr;
  double dist = 0;
  ASSERT_EQ(TahOffsetRegion(1, 0, kTol, 0.2, 0, 0.5, 0, tool.get(), r.ring, nullptr, &dist, &loops), ERR_OK);
  // The by-kind variant reports the radius plus the allowance (the plain
  // mode 1 reports 0); its loops are those of the trace kernel's by-kind
  // offset, closed and inside the walls' offset.
  EXPECT_NEAR(dist, 1.5, 1e-12);
  Box_t box{};
  for (const PointRun& run : ListPoints(loops)) {
    EXPECT_TRUE(run.size() >= 3);
    for (const Vec3_t& v : run) {
      // The right and top walls are at 10, and 1 + 0.5 is kept from them, which gives 8.5. The
      // open bottom side has no such limit here.
      EXPECT_LE(v.x, 8.5 + kTol);
      EXPECT_LE(v.y, 8.5 + kTol);
    }
  }
  TraceFreeList(&loops);
  ASSERT_EQ(TahOffsetRegionByKind(1, 0, kTol, 0.2, 0, 0.5, 0, tool.get(), r.ring, nullptr, &dist, &loops), ERR_OK);
  TraceFreeList(&loops);
  EXPECT_EQ(TahOffsetRegionByKind(1, 0, kTol, 0.2, 0, 0.5, 0, nullptr, r.ring, nullptr, &dist, &loops), ERR_BAD_ARG);
  // Mode 0 never takes the by-kind path.
  ASSERT_EQ(TahOffsetRegion(0, 0, kTol, 0.2, 0, 0.5, 0, tool.get(), r.ring, nullptr, &dist, &loops), ERR_OK);
  EXPECT_NEAR(dist, 1.5, 1e-12);
  ASSERT_EQ(Count(loops), 1);
  TraceBox(loops->trace, &box);
  // In mode 0 the open bottom side is offset like a wall, so the loop starts at y 1.5.
  EXPECT_NEAR(box.min[1], 1.5, kTol);
  TraceFreeList(&loops);
}

TEST(TahOffsetRegion, BadInput) {
  Region r(SquareTrace(0, 0, 10, 10), {});
  MToolPtr tool = FlatMill(2);
  TraceListNode_t* loops = nullptr;
  EXPECT_EQ(TahOffsetRegion(0, 0, kTol, 0, 0, 0, 0, tool.get(), nullptr, nullptr, nullptr, &loops), ERR_BAD_ARG);
  EXPECT_EQ(TahOffsetRegion(0, 0, kTol, 0, 0, 0, 0, nullptr, r.ring, nullptr, nullptr, &loops), ERR_BAD_ARG);
  EXPECT_EQ(TahOffsetRegion(0, 0, std::nan(""), 0, 0, 0, 0, tool.get(), r.ring, nullptr, nullptr, &loops),
            ERR_BAD_ARG);
  EXPECT_EQ(TahOffsetRegion(0, 0, kTol, 0, 0, std::nan(""), 0, tool.get(), r.ring, nullptr, nullptr, &loops),
            ERR_BAD_ARG);
  // One check covers the four refused calls above, since none of them may leave a loop behind.
  EXPECT_EQ(loops, nullptr);
  // An allowance wider than the pocket leaves no loop.
  ASSERT_EQ(TahOffsetRegion(0, 0, kTol, 0, 0, 1e300, 0, tool.get(), r.ring, nullptr, nullptr, &loops), ERR_OK);
  EXPECT_EQ(loops, nullptr);
}

// This variant takes a distance instead of a tool. The loops take their z from the island, at -2,
// and not from the outer boundary at 0; this holds for the boundary's own loop too.
TEST(TahOffsetRegionFixed, LoopsAtTheDistanceAtTheIslandHeight) {
  Region r(SquareTrace(0, 0, 20, 10),
           {PolylineTrace({{8, 4, -2}, {12, 4, -2}, {12, 6, -2}, {8, 6, -2}, {8, 4, -2}})});
  TraceListNode_t* loops = nullptr;
  ASSERT_EQ(TahOffsetRegionFixed(kTol, 1.0, r.ring, r.ring->children, &loops), ERR_OK);
  ASSERT_EQ(Count(loops), 2);
  for (const TraceListNode_t* n : {loops, TraceListNext(loops)}) {
    for (const Vec3_t& v : TracePoints(n->trace)) {
      EXPECT_EQ(v.z, -2);
      EXPECT_NEAR(std::fmin(NearestTo(v, r.ring->boundary), NearestTo(v, r.ring->children->boundary)), 1, kTol);
    }
  }
  TraceFreeList(&loops);
  // Without distance the traces themselves are the loops.
  ASSERT_EQ(TahOffsetRegionFixed(kTol, 0, r.ring, r.ring->children, &loops), ERR_OK);
  EXPECT_EQ(Count(loops), 2);
  TraceFreeList(&loops);
  // A nest node without a boundary trace is refused, even though the node itself is not null.
  TraceNestNode_t empty{};
  EXPECT_EQ(TahOffsetRegionFixed(kTol, 1, &empty, nullptr, &loops), ERR_BAD_ARG);
}

// The state is 1 for a piece inside and 0 for one outside beyond the tolerance. The outer piece
// lies 1 away from the edge, so raising the tolerance to 1.5 turns its 0 into -1, the state for a
// piece counted as lying on the edge.
TEST(TahOffsetPieceState, InsideOnAndOutside) {
  Trace_t* sq = SquareTrace(0, 0, 10, 10);
  Trace_t* in = PolylineTrace({{2, 5, 0}, {8, 5, 0}});
  Trace_t* on = PolylineTrace({{2, 1e-7, 0}, {8, 1e-7, 0}});
  Trace_t* out = PolylineTrace({{2, -1, 0}, {8, -1, 0}});
  int32_t state = 9;
  ASSERT_EQ(TahOffsetPieceState(1e-6, in, sq, &state), ERR_OK);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(TahOffsetPieceState(1e-6, on, sq, &state), ERR_OK);
  // The piece runs 1e-7 inside the edge, within the tolerance of 1e-6, so either inside or on the
  // edge is accepted; only outside would be wrong.
  EXPECT_NE(state, 0);
  ASSERT_EQ(TahOffsetPieceState(1e-6, out, sq, &state), ERR_OK);
  EXPECT_EQ(state, 0);
  ASSERT_EQ(TahOffsetPieceState(1.5, out, sq, &state), ERR_OK);
  EXPECT_EQ(state, -1);
  EXPECT_EQ(TahOffsetPieceState(1e-6, nullptr, sq, &state), ERR_BAD_ARG);
  for (Trace_t* t : {sq, in, on, out}) RingDestroy(&t);
}

TEST(TahOffsetCirclePoints, CountPlaceAndDirection) {
  Array_t* pts = nullptr;
  const Vec3_t c{1, 2, 3};
  ASSERT_EQ(TahOffsetCirclePoints(0, &c, 2.0, 0.01, &pts), ERR_OK);
  // The step count grows with the square root of radius over half the tolerance: sqrt(2 / 0.005) =
  // 20, times 4.712 is 94.2, cut to 94 steps and so 95 points.
  const int32_t n = static_cast<int32_t>(std::sqrt(2.0 / 0.005) * 4.71238898038469);
  ASSERT_EQ(ArrayCount(pts), n + 1);
  for (int32_t i = 0; i <= n; ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    EXPECT_NEAR(std::hypot(p.x - 1, p.y - 2), 2.0, 1e-9);
    EXPECT_EQ(p.z, 3);
  }
  const Vec3_t& p1 = *static_cast<const Vec3_t*>(ArrayAt(pts, 1));
  EXPECT_GT(p1.y, 2);
  // Clockwise, the same array reused; a small circle has 15 steps.
  ASSERT_EQ(TahOffsetCirclePoints(1, &c, 0.001, 0.01, &pts), ERR_OK);
  // The formula alone would give 2 steps for radius 0.001, so the minimum of 15 applies. The count
  // of 16 also shows that the 95 earlier points were replaced and not added to.
  ASSERT_EQ(ArrayCount(pts), 16);
  EXPECT_LT(static_cast<const Vec3_t*>(ArrayAt(pts, 1))->y, 2);
  // Radii and tolerances that are not positive finite numbers, and point
  // counts beyond the limit, are refused.
  for (double t : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY), 1e-300})
    EXPECT_EQ(TahOffsetCirclePoints(0, &c, 2.0, t, &pts), ERR_BAD_ARG) << t;
  for (double r : {0.0, -2.0, std::nan(""), 1e300})
    EXPECT_EQ(TahOffsetCirclePoints(0, &c, r, 0.01, &pts), ERR_BAD_ARG) << r;
  ArrayFree(pts);
}

TEST(TahOffsetOrientTree, WalksAsATable) {
  // Three levels: an outline, an island in it, a region in the island.
  struct Case {
    int32_t kind;
    int32_t orient[3];  // expected orientation of depth 0, 1, 2 for the tree walk
    int32_t direction[3];  // the same for the direction walk
  };
  // Kinds 0 and 1 give every depth the same orientation, and the two walks answer them with
  // opposite signs. Kind 2 alternates with depth, and there both walks agree.
  for (const Case& c : {Case{0, {1, 1, 1}, {-1, -1, -1}}, Case{1, {-1, -1, -1}, {1, 1, 1}},
                        Case{2, {1, -1, 1}, {1, -1, 1}}}) {
    for (int walk = 0; walk < 2; ++walk) {
      // The walks turn the traces in place, so each one gets a newly built nest; otherwise the
      // second would start from the result of the first.
      Region r(SquareTrace(0, 0, 30, 30), {SquareTrace(5, 5, 25, 25), SquareTrace(10, 10, 20, 20)});
      ASSERT_NE(r.ring->children, nullptr);
      ASSERT_NE(r.ring->children->children, nullptr);
      ASSERT_EQ(walk == 0 ? TahOffsetOrientTree(c.kind, 0, r.ring) : TahOffsetSetTreeDirection(c.kind, 0, r.ring),
                ERR_OK);
      const Trace_t* t[3] = {r.ring->boundary, r.ring->children->boundary, r.ring->children->children->boundary};
      for (int d = 0; d < 3; ++d) {
        int32_t o = 0;
        ASSERT_EQ(TraceOrientation(t[d], &o), ERR_OK);
        EXPECT_EQ(o, walk == 0 ? c.orient[d] : c.direction[d])
            << "kind " << c.kind << " walk " << walk << " depth " << d;
      }
    }
  }
}

TEST(TahCutPatternOffsetTree, RegionsInsideIslandsAreOffsetToo) {
  Region r(SquareTrace(0, 0, 30, 30), {SquareTrace(5, 5, 25, 25), SquareTrace(10, 10, 20, 20)});
  MToolPtr tool = FlatMill(2);
  TraceListNode_t* loops = nullptr;
  ASSERT_EQ(TahCutPatternOffsetTree(0, 0, kTol, 0, 0, 0, 0, tool.get(), r.ring, nullptr, &loops), ERR_OK);
  // The ring between outline and island (two loops), and the inner square.
  ASSERT_EQ(Count(loops), 3);
  Box_t box{};
  // In a ring list the node before the first is the last one, which here is the loop of the inner
  // square: 10 to 20 taken in by 1 gives 11 to 19.
  TraceBox(TraceListPrev(loops)->trace, &box);
  EXPECT_NEAR(box.min[0], 11, kTol);
  EXPECT_NEAR(box.max[0], 19, kTol);
  TraceFreeList(&loops);
  // A null region counts as an empty tree and succeeds, whereas TahOffsetRegion refuses it.
  EXPECT_EQ(TahCutPatternOffsetTree(0, 0, kTol, 0, 0, 0, 0, tool.get(), nullptr, nullptr, &loops), ERR_OK);
}

// Random pockets with two islands against Clipper: the boundary offset in
// by r + allowance less the islands offset out by the same.
TEST(TahOffsetRegion, RandomPocketsAgainstClipper) {
  // The fixed seed makes every run use the same pockets. Shapes and diameters draw from this one
  // generator in turn, so an added or moved draw changes all the cases after it.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> dia(0.6, 2.0);
  RandomStarShape shape;
  shape.arcChance = 0;
  RandomStarShape islandShape;
  islandShape.arcChance = 0;
  islandShape.maxCorners = 8;
  for (int k = 0; k < 24; ++k) {
    Trace_t* boundary = RandomStarTrace(rng, shape);
    Trace_t* a = Scaled(RandomStarTrace(rng, islandShape), 0.15, -2.4, 0);
    Trace_t* b = Scaled(RandomStarTrace(rng, islandShape), 0.15, 2.4, 0.3);
    // The outlines are copied into Clipper's form before the region is built, so the reference
    // does not depend on anything the nest or the offset call does to the traces.
    const ClipperLib::Path pb = ClipperPathOf(kTol, boundary), pa = ClipperPathOf(kTol, a), pi = ClipperPathOf(kTol, b);
    Region r(boundary, {a, b});
    ASSERT_NE(r.ring->children, nullptr);
    const double diameter = dia(rng), allowance = k % 2 == 0 ? 0.0 : 0.5;
    const double d = diameter / 2 + allowance;
    MToolPtr tool = FlatMill(diameter);
    TraceListNode_t* loops = nullptr;
    ASSERT_EQ(TahOffsetRegion(0, 0, kTol, 0, 0, allowance, 0, tool.get(), r.ring, r.ring->children, nullptr, &loops),
              ERR_OK);
    // Clipper works on integer coordinates, so the arc tolerance and the distances are multiplied
    // by the same scale as the paths. A negative distance shrinks the boundary, a positive one
    // grows the islands.
    ClipperLib::ClipperOffset in(2.0, kTol * kClipperScale), out(2.0, kTol * kClipperScale);
    in.AddPath(pb, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    out.AddPath(pa, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    out.AddPath(pi, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths inner, grown, theirs;
    in.Execute(inner, -d * kClipperScale);
    out.Execute(grown, d * kClipperScale);
    ClipperLib::Clipper diff;
    diff.AddPaths(inner, ClipperLib::ptSubject, true);
    diff.AddPaths(grown, ClipperLib::ptClip, true);
    diff.Execute(ClipperLib::ctDifference, theirs, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::Paths ours;
    double perimeter = 0;
    // A pocket that is too tight may leave no loops, so a null list must skip the body; otherwise
    // the break ends the walk round the ring.
    for (const TraceListNode_t* n = loops; n != nullptr;) {
      ours.push_back(ClipperPathOf(kTol, n->trace));
      double l = 0;
      ASSERT_EQ(TraceLength(n->trace, &l), ERR_OK);
      perimeter += l;
      n = TraceListNext(n);
      if (n == loops) break;
    }
    EXPECT_EQ(ours.size(), theirs.size()) << "case " << k;
    // The allowed difference is a band of two tolerances along the whole outline, one for each
    // side's arc approximation. A perimeter of 50, for example, allows an area of 1.
    EXPECT_LE(ClipperXorArea(ours, theirs), 2 * kTol * perimeter) << "case " << k;
    TraceFreeList(&loops);
  }
}

}  // namespace
