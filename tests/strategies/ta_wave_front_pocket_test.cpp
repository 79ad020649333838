// Wave-front pocketing of whole regions: the axis graph and its branches
// (where the root lies, which branch comes first, loops around islands,
// roots without true neighbours), the passes of a region (circles, the
// direction of fronts and boundary passes, short passes, regions inside
// islands) and bad input, judged by the pocket judge where passes result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "regions/TRACEPocketing.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/recording_display_hooks.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/VRONI/VRONIKitObject.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracegraph.h"
#include "trace/tracenest.h"

namespace {

constexpr double kWpTol = 0.01;
// The spiral opening's pass code (the hole-pocket spiral's).
constexpr int32_t kWpSpiralCode = 119;

// A region tree of one outline with its islands, freed with its traces and
// groups.
struct WpTree {
  TraceNestNode_t* top = nullptr;
  explicit WpTree(Trace_t* outline) { EXPECT_EQ(TracePocketingNodeCreate(outline, &top), ERR_OK); }
  TraceNestNode_t* AddIsland(Trace_t* island, TraceNestNode_t* parent = nullptr) {
    TraceNestNode_t* child = nullptr;
    EXPECT_EQ(TracePocketingNodeCreate(island, &child), ERR_OK);
    BsListAppendTyped(child, parent != nullptr ? &parent->children : &top->children);
    return child;
  }
  WpTree(const WpTree&) = delete;
  WpTree& operator=(const WpTree&) = delete;
  ~WpTree() { TraceNestFreeAll(&top); }
};

std::vector<const TraceListNode_t*> WpPasses(const TraceListListNode_t* groups) {
  return patternpasses::PassNodes(groups);
}

int WpGroupCount(const TraceListListNode_t* groups) { return patternpasses::GroupCount(groups); }

double WpLength(const Trace_t* t) {
  double l = 0;
  EXPECT_EQ(TraceLength(t, &l), ERR_OK);
  return l;
}

// The axis graph and branches of a region, freed together.
struct WpAxis {
  TaWaveFrontRegion_t* region = nullptr;
  CVroniKit* kit = VroniCreate();
  TraceListNode_t* axis = nullptr;
  TraceGraphNode_t* graph = nullptr;
  ArrayPtr_t* branches = nullptr;
  WpAxis(const Trace_t* outline, const TraceNestNode_t* islands) {
    EXPECT_EQ(TaWaveFrontRegionCreate(kWpTol, outline, islands, &region), ERR_OK);
    EXPECT_EQ(TaWaveFrontAxisGraph(kWpTol, region, kit, &axis, &graph), ERR_OK);
    EXPECT_EQ(ArrayPtrCreate(10, 10, &branches), ERR_OK);
  }
  WpAxis(const WpAxis&) = delete;
  WpAxis& operator=(const WpAxis&) = delete;
  ~WpAxis() {
    TaWaveFrontBranchesFree(&branches);
    TraceGraphFree(&graph);
    TraceFreeList(&axis);
    VroniDestroy(&kit);
    TaWaveFrontRegionFree(&region);
  }
  const Array_t* Branch(int i) const { return static_cast<const Array_t*>(ArrayPtrAt(branches, i)); }
  static const TaWaveFrontStep_t& Step(const Array_t* b, int k) {
    return *static_cast<const TaWaveFrontStep_t*>(ArrayAt(b, k));
  }
  std::vector<TraceGraphNode_t*> Nodes() const {
    std::vector<TraceGraphNode_t*> out;
    TraceGraphNode_t* n = graph;
    if (n == nullptr) return out;
    do {
      out.push_back(n);
      n = TraceGraphNodeNext(n);
    } while (n != graph);
    return out;
  }
};

// ---- The axis and its branches --------------------------------------------------

TEST(WaveFrontPocketBranches, LongRectangleRootsAtTheEarlierEndOfTheCentralSegment) {
  WpTree tree(pocketshapes::Rectangle(0, 0, 100, 40));
  WpAxis a(tree.top->boundary, nullptr);
  ASSERT_NE(a.graph, nullptr);
  ASSERT_EQ(TaWaveFrontBuildBranches(kWpTol, a.kit, a.graph, a.branches), ERR_OK);
  // The two ends of the central segment, (20, 20) and (80, 20), both of
  // clearance 20: the one earlier in the graph's ring is the root.
  TraceGraphNode_t* earlier = nullptr;
  for (TraceGraphNode_t* n : a.Nodes()) {
    const bool end = std::fabs(n->y - 20) < 1e-6 && (std::fabs(n->x - 20) < 1e-6 || std::fabs(n->x - 80) < 1e-6);
    if (end) {
      earlier = n;
      break;
    }
  }
  ASSERT_NE(earlier, nullptr);
  ASSERT_GT(ArrayPtrCount(a.branches), 0);
  const Array_t* first = a.Branch(0);
  ASSERT_NE(first, nullptr);
  ASSERT_GE(ArrayCount(first), 2);
  const TaWaveFrontStep_t& s0 = WpAxis::Step(first, 0);
  EXPECT_EQ(s0.from, earlier);
  EXPECT_EQ(s0.from->mark, -1);
  EXPECT_NEAR(s0.fromClearance, 20, 1e-6);
  // Along the central segment (the longest edge) to the other end, then on
  // to a corner (clearance 0).
  EXPECT_NEAR(std::fabs(s0.to->x - s0.from->x), 60, 1e-6);
  EXPECT_NEAR(s0.to->y, 20, 1e-6);
  EXPECT_NEAR(s0.toClearance, 20, 1e-6);
  const TaWaveFrontStep_t& s1 = WpAxis::Step(first, 1);
  EXPECT_EQ(s1.from, s0.to);
  EXPECT_NEAR(s1.toClearance, 0, 1e-6);
  // Every edge is walked once: four corner edges and the central one.
  int steps = 0;
  for (int i = 0; i < ArrayPtrCount(a.branches); ++i) {
    if (a.Branch(i) != nullptr) steps += ArrayCount(a.Branch(i));
  }
  EXPECT_EQ(steps, 5);
  // The corner edges at the root are later branches starting there.
  int fromRoot = 0;
  for (int i = 1; i < ArrayPtrCount(a.branches); ++i) {
    if (a.Branch(i) != nullptr && WpAxis::Step(a.Branch(i), 0).from == earlier) ++fromRoot;
  }
  EXPECT_EQ(fromRoot, 2);
}

// A quadrilateral whose right end is wider than its left by `widen`: the
// ends of the central segment differ in clearance by about widen / 2.
struct WpNearEqualCase {
  const char* name;
  double widen;
  bool rightIsRoot;
};

TEST(WaveFrontPocketBranches, NearEqualClearancesKeepTheEarlierNode) {
  const WpNearEqualCase cases[] = {
      {"equal", 0.0, false},
      {"wider by less than the tolerance", 0.5 * kWpTol, false},
      {"wider by far more than the tolerance", 40 * kWpTol, true},
  };
  for (const WpNearEqualCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The left end comes first in the graph's ring for this outline.
    WpTree tree(pocketshapes::Walls({{0, 0, 0}, {100, -c.widen / 2, 0}, {100, 40 + c.widen / 2, 0}, {0, 40, 0},
                                     {0, 0, 0}}));
    WpAxis a(tree.top->boundary, nullptr);
    ASSERT_NE(a.graph, nullptr);
    ASSERT_EQ(TaWaveFrontBuildBranches(kWpTol, a.kit, a.graph, a.branches), ERR_OK);
    ASSERT_NE(a.Branch(0), nullptr);
    const TaWaveFrontStep_t& s0 = WpAxis::Step(a.Branch(0), 0);
    // The root is one of the two wide nodes; which one follows the rule.
    double other = 0;
    for (TraceGraphNode_t* n : a.Nodes()) {
      if (n != s0.from && std::fabs(n->y - 20) < 1 && n->x > 10 && n->x < 90) other = n->x;
    }
    ASSERT_NE(other, 0.0);
    const bool earlierWasLeft = s0.from->x < other;
    // Without a difference beyond the tolerance the earlier node stays, and
    // it must be the left one in these outlines' rings; with a clear
    // difference the wider right end wins.
    if (c.rightIsRoot) {
      EXPECT_GT(s0.from->x, other);
    } else {
      const std::vector<TraceGraphNode_t*> nodes = a.Nodes();
      TraceGraphNode_t* firstWide = nullptr;
      for (TraceGraphNode_t* n : nodes) {
        if (std::fabs(n->y - 20) < 1 && n->x > 10 && n->x < 90) {
          firstWide = n;
          break;
        }
      }
      EXPECT_EQ(s0.from, firstWide) << earlierWasLeft;
    }
  }
}

TEST(WaveFrontPocketBranches, IslandLoopThroughTheRootIsOneBranch) {
  // A square with a square island off centre: the axis loop around the
  // island passes through the widest node.
  WpTree tree(pocketshapes::Rectangle(0, 0, 60, 60));
  tree.AddIsland(pocketshapes::ClockwiseSquare(25, 25, 35, 35));
  WpAxis a(tree.top->boundary, tree.top->children);
  ASSERT_NE(a.graph, nullptr);
  ASSERT_EQ(TaWaveFrontBuildBranches(kWpTol, a.kit, a.graph, a.branches), ERR_OK);
  int loops = 0, edges = 0, steps = 0;
  for (int i = 0; i < ArrayPtrCount(a.branches); ++i) {
    const Array_t* b = a.Branch(i);
    if (b == nullptr) continue;
    steps += ArrayCount(b);
    const TaWaveFrontStep_t& first = WpAxis::Step(b, 0);
    const TaWaveFrontStep_t& last = WpAxis::Step(b, ArrayCount(b) - 1);
    // Each step leaves from where the one before arrived.
    for (int k = 1; k < ArrayCount(b); ++k) EXPECT_EQ(WpAxis::Step(b, k).from, WpAxis::Step(b, k - 1).to);
    if (last.to == first.from && ArrayCount(b) > 1) ++loops;
  }
  for (TraceGraphNode_t* n : a.Nodes()) {
    const TraceGraphEdge_t* e = n->outgoing;
    if (e == nullptr) continue;
    do {
      ++edges;
      EXPECT_EQ(e->visited, 1);
      e = TraceGraphEdgeNext(e);
    } while (e != n->outgoing);
  }
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(steps, edges);
}

TEST(WaveFrontPocketBranches, RootWithoutTrueNeighboursGivesAnEmptyFirstWalk) {
  // A real kit of a square, and a graph of two nodes by hand: the root on
  // the diagram's widest node, its neighbour at a point no diagram node
  // names (as an end made by clipping).
  WpTree tree(pocketshapes::Rectangle(0, 0, 40, 40));
  WpAxis a(tree.top->boundary, nullptr);
  TraceGraphNode_t* root = nullptr;
  for (TraceGraphNode_t* n : a.Nodes()) {
    if (std::fabs(n->x - 20) < 1e-6 && std::fabs(n->y - 20) < 1e-6) root = n;
  }
  ASSERT_NE(root, nullptr);
  const Vec3_t p{20, 20, 0}, q{33, 20, 0};
  TraceGraphNode_t* graph = nullptr;
  TraceGraphNode_t* off = nullptr;
  ASSERT_EQ(TraceGraphNodeCreate(&p, root->attribute, &graph), ERR_OK);
  ASSERT_EQ(TraceGraphNodeCreate(&q, 0, &off), ERR_OK);
  BsListAppendTyped(off, &graph);
  Trace_t* edge = PolylineTrace({p, q});
  ASSERT_EQ(TraceGraphAddEdge(graph, off, edge, 0), ERR_OK);
  ASSERT_EQ(TaWaveFrontBuildBranches(kWpTol, a.kit, graph, a.branches), ERR_OK);
  // The walk from the root found nothing: an empty entry, no branch there;
  // the neighbour's walk back to the root is a branch of its own, and its
  // end at the neighbour with nothing left another empty entry.
  ASSERT_EQ(ArrayPtrCount(a.branches), 3);
  EXPECT_EQ(a.Branch(0), nullptr);
  ASSERT_NE(a.Branch(1), nullptr);
  EXPECT_EQ(a.Branch(2), nullptr);
  EXPECT_EQ(ArrayCount(a.Branch(1)), 1);
  EXPECT_EQ(WpAxis::Step(a.Branch(1), 0).from, off);
  EXPECT_EQ(WpAxis::Step(a.Branch(1), 0).reversed, 1);
  EXPECT_EQ(graph->mark, -1);
  EXPECT_EQ(off->mark, 1);
  // No branch starts at the root, so no opening is made.
  TraceListListNode_t* groups = nullptr;
  EXPECT_EQ(TaWaveFrontBranches(kWpTol, 0, 0, 2, nullptr, a.region, nullptr, a.branches, &groups, nullptr), ERR_OK);
  for (const TraceListNode_t* pass : WpPasses(groups)) EXPECT_NE(pass->segmentCode, kWpSpiralCode);
  TraceListListFree(&groups);
  TraceGraphFree(&graph);
  RingDestroy(&edge);
}

// ---- Passes of a region -----------------------------------------------------------

TEST(WaveFrontEdgesByRadius, EveryCandidateOnceWidestNeighbourFirstThenLongestEdge) {
  // A rectangle with an island: nodes with two, three and four edges.
  WpTree tree(pocketshapes::Rectangle(0, 0, 100, 60));
  tree.AddIsland(pocketshapes::ClockwiseSquare(40, 20, 60, 40));
  WpAxis a(tree.top->boundary, tree.top->children);
  ASSERT_NE(a.graph, nullptr);
  // The node a candidate leads to and its clearance, by brute force over
  // both rings: an unvisited edge whose far node stands on its diagram node.
  auto clearanceOf = [&](const TraceGraphNode_t* m) {
    Vec3_t p{};
    double r = 0;
    if (VroniNodePoint(a.kit, m->attribute, &p, &r) != ERR_OK) return -1.0;
    return std::hypot(p.x - m->x, p.y - m->y) <= 1e-6 ? r : -1.0;
  };
  auto lengthOf = [](const TraceGraphEdge_t* e) {
    double l = 0;
    EXPECT_EQ(TraceLength(e->trace, &l), ERR_OK);
    return l;
  };
  int sorted = 0;
  for (TraceGraphNode_t* n : a.Nodes()) {
    std::vector<const TraceGraphEdge_t*> wanted;
    for (int incoming = 0; incoming < 2; ++incoming) {
      TraceGraphEdge_t* ring = incoming != 0 ? n->incoming : n->outgoing;
      for (TraceGraphEdge_t* e = ring; e != nullptr;) {
        const TraceGraphNode_t* m = incoming != 0 ? e->start : e->end;
        if (e->visited == 0 && m != nullptr && clearanceOf(m) >= 0) wanted.push_back(e);
        e = TraceGraphEdgeNext(e);
        if (e == ring) break;
      }
    }
    Array_t* steps = nullptr;
    ASSERT_EQ(TaWaveFrontEdgesByRadius(a.kit, n, &steps), ERR_OK);
    if (wanted.empty()) {
      EXPECT_EQ(steps, nullptr);
      continue;
    }
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(ArrayCount(steps), static_cast<int>(wanted.size()));
    std::vector<const TraceGraphEdge_t*> got;
    for (int i = 0; i < ArrayCount(steps); ++i) {
      const TaWaveFrontStep_t& st = WpAxis::Step(steps, i);
      got.push_back(st.edge);
      EXPECT_EQ(st.from, n);
      EXPECT_EQ(st.to, st.reversed != 0 ? st.edge->start : st.edge->end);
      EXPECT_NEAR(st.toClearance, clearanceOf(st.to), 1e-12);
      if (i == 0) continue;
      const TaWaveFrontStep_t& before = WpAxis::Step(steps, i - 1);
      // Never a wider neighbour after a narrower one; at equal widths never
      // a longer edge after a shorter one.
      EXPECT_LE(st.toClearance, before.toClearance + 1e-6);
      if (std::fabs(st.toClearance - before.toClearance) <= 1e-6) {
        EXPECT_LE(lengthOf(st.edge), lengthOf(before.edge) + 1e-6);
      }
      EXPECT_GE(TaWaveFrontCompareEdgeRadius(&st, &before), 0);
    }
    sorted += ArrayCount(steps) > 1;
    std::sort(got.begin(), got.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(got, wanted);
    ArrayFree(steps);
  }
  EXPECT_GT(sorted, 0);
  // Visited edges are no candidates; bad arguments are refused.
  TraceGraphNode_t* first = a.graph;
  for (TraceGraphEdge_t* ring : {first->outgoing, first->incoming}) {
    for (TraceGraphEdge_t* e = ring; e != nullptr;) {
      e->visited = 1;
      e = TraceGraphEdgeNext(e);
      if (e == ring) break;
    }
  }
  Array_t* none = nullptr;
  EXPECT_EQ(TaWaveFrontEdgesByRadius(a.kit, first, &none), ERR_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(TaWaveFrontEdgesByRadius(nullptr, first, &none), ERR_EMPTY);
  EXPECT_EQ(TaWaveFrontEdgesByRadius(a.kit, first, nullptr), ERR_BAD_ARG);
}

TEST(WaveFrontPocket, CircleIsASpiralAndTheWallCircleOnly) {
  const Vec3_t c{10, 5, 0}, x{1, 0, 0}, up{0, 0, 1};
  Trace_t* circle = nullptr;
  ASSERT_EQ(TraceCircleCreate(&c, 12, &x, &up, &circle), ERR_OK);
  WpTree tree(circle);
  ASSERT_EQ(WaveFrontPocket(kWpTol, -1, 1, 1, 2, nullptr, nullptr, tree.top), ERR_OK);
  const std::vector<const TraceListNode_t*> passes = WpPasses(tree.top->traceLists);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0]->segmentCode, kWpSpiralCode);
  double radius = 0;
  Vec3_t centre{};
  ASSERT_NE(TraceAsCircle(passes[1]->trace, &radius, &centre), 0);
  EXPECT_NEAR(radius, 12, 1e-6);
  EXPECT_NEAR(centre.x, 10, 1e-6);
  EXPECT_NEAR(centre.y, 5, 1e-6);
}

// The orientation of the boundary passes and of the fronts by the
// direction word: 0 clockwise outer boundary and fronts, counter-clockwise
// island passes; non-zero the opposite.
TEST(WaveFrontPocket, DirectionWordTurnsFrontsAndBoundaryPasses) {
  for (const int32_t word : {0, 1}) {
    SCOPED_TRACE(word);
    WpTree tree(pocketshapes::Rectangle(0, 0, 80, 50));
    tree.AddIsland(pocketshapes::ClockwiseSquare(50, 15, 60, 25));
    ASSERT_EQ(WaveFrontPocket(kWpTol, 0, word, 1, 3, nullptr, nullptr, tree.top), ERR_OK);
    const int32_t outerWanted = word == 0 ? -1 : 1;
    bool outerSeen = false, islandSeen = false;
    for (const TraceListNode_t* pass : WpPasses(tree.top->traceLists)) {
      const double l = WpLength(pass->trace);
      int32_t o = 0;
      EXPECT_EQ(TraceOrientation(pass->trace, &o), ERR_OK);
      if (std::fabs(l - 260) < 1e-6) {
        outerSeen = true;
        EXPECT_EQ(o, outerWanted);
      } else if (std::fabs(l - 40) < 1e-6) {
        islandSeen = true;
        EXPECT_EQ(o, -outerWanted);
      }
    }
    EXPECT_TRUE(outerSeen);
    EXPECT_TRUE(islandSeen);
    // Every front arc turns the direction's way: the arc segments of the
    // passes, apart from the corner arcs of returns and links, which turn
    // the same way too.
    const int32_t turn = word == 0 ? -1 : 1;
    int arcs = 0, wrong = 0;
    for (const TraceListNode_t* pass : WpPasses(tree.top->traceLists)) {
      if (pass->segmentCode == kWpSpiralCode) continue;
      RingNode_t* cursor = nullptr;
      TraceSegment_t s{};
      while (TraceNextSegment(pass->trace, &cursor, &s)) {
        if (!TraceSegmentIsArc(&s)) continue;
        const Vec3_t a = TraceVertexPos(s.vertex[0]), m = TraceVertexPos(s.vertex[1]), b = TraceVertexPos(s.vertex[2]);
        const double cross = (m.x - a.x) * (b.y - a.y) - (m.y - a.y) * (b.x - a.x);
        if (std::fabs(cross) < 1e-9) continue;
        ++arcs;
        // The mid point lies right of a -> b on a counter-clockwise arc.
        if ((cross > 0 ? 1 : -1) != turn) ++wrong;
      }
    }
    EXPECT_GT(arcs, 10);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(WaveFrontPocket, NoFrontNoBoundaryPassAndNoShortPass) {
  // A sliver narrower than twice the tolerance: no front, and with the
  // boundary flag still no boundary pass.
  WpTree sliver(pocketshapes::Rectangle(0, 0, 30, 1.5 * kWpTol));
  ASSERT_EQ(WaveFrontPocket(kWpTol, 0, 1, 1, 2, nullptr, nullptr, sliver.top), ERR_OK);
  EXPECT_EQ(sliver.top->traceLists, nullptr);
  // In a region with fronts every pass is at least 7.5 tolerances long and
  // at the level's height.
  WpTree tree(pocketshapes::Walls({{0, 0, 0}, {60, 0, 0}, {60, 20, 0}, {25, 20, 0}, {25, 45, 0}, {0, 45, 0},
                                   {0, 0, 0}}));
  ASSERT_EQ(WaveFrontPocket(kWpTol, -3.5, 1, 1, 1.5, nullptr, nullptr, tree.top), ERR_OK);
  const std::vector<const TraceListNode_t*> passes = WpPasses(tree.top->traceLists);
  ASSERT_FALSE(passes.empty());
  for (const TraceListNode_t* pass : passes) {
    EXPECT_GE(RingCount(pass->trace), 2);
    EXPECT_GE(WpLength(pass->trace), 7.5 * kWpTol);
    EXPECT_EQ(TraceVertexPos(TraceFirstVertex(pass->trace)).z, -3.5);
  }
}

TEST(WaveFrontPocket, RegionsInsideIslandsArePocketedToo) {
  WpTree tree(pocketshapes::Rectangle(0, 0, 100, 100));
  TraceNestNode_t* island = tree.AddIsland(pocketshapes::ClockwiseSquare(30, 30, 70, 70));
  TraceNestNode_t* inner = tree.AddIsland(pocketshapes::Rectangle(35, 35, 65, 65), island);
  ASSERT_EQ(WaveFrontPocket(kWpTol, 0, 1, 0, 3, nullptr, nullptr, tree.top), ERR_OK);
  ASSERT_NE(tree.top->traceLists, nullptr);
  ASSERT_NE(inner->traceLists, nullptr);
  EXPECT_EQ(island->traceLists, nullptr);
  // Each region's passes judged against its own walls.
  const pocketjudge::Verdict outer = pocketjudge::Judge(tree.top, 3, kWpTol, 0.5);
  EXPECT_EQ(outer.centresOutside(), 0) << outer.deepestOutside;
  // Without boundary passes the corners beyond the last fronts stay, each
  // smaller than a disc of one stepover.
  const pocketjudge::Verdict in = pocketjudge::Judge(inner, 3, kWpTol, 0.5);
  EXPECT_EQ(in.centresOutside(), 0) << in.deepestOutside;
  EXPECT_LE(in.largestSpike, 2 * 3.0);
}

TEST(WaveFrontPocket, GroupsAreAppendedToWhatTheNodeHolds) {
  WpTree tree(pocketshapes::Rectangle(0, 0, 50, 30));
  ASSERT_EQ(WaveFrontPocket(kWpTol, 0, 1, 0, 3, nullptr, nullptr, tree.top), ERR_OK);
  const int once = WpGroupCount(tree.top->traceLists);
  const size_t passesOnce = WpPasses(tree.top->traceLists).size();
  ASSERT_GT(once, 0);
  ASSERT_EQ(WaveFrontPocket(kWpTol, 0, 1, 0, 3, nullptr, nullptr, tree.top), ERR_OK);
  EXPECT_EQ(WpGroupCount(tree.top->traceLists), 2 * once);
  EXPECT_EQ(WpPasses(tree.top->traceLists).size(), 2 * passesOnce);
}

// ---- Bad input --------------------------------------------------------------------

struct WpCancelAfter : CProgressMonitor {
  int asked = 0;
  int after;
  explicit WpCancelAfter(int n) : after(n) {}
  int IsCancelled() override { return ++asked > after ? 1 : 0; }
};

TEST(WaveFrontPocket, CancelLeavesEveryRegionAsItWas) {
  WpTree tree(pocketshapes::Rectangle(0, 0, 100, 100));
  TraceNestNode_t* island = tree.AddIsland(pocketshapes::ClockwiseSquare(30, 30, 70, 70));
  TraceNestNode_t* inner = tree.AddIsland(pocketshapes::Rectangle(35, 35, 65, 65), island);
  WpCancelAfter never(1 << 30);
  ASSERT_EQ(WaveFrontPocket(kWpTol, 0, 1, 0, 3, nullptr, nullptr, tree.top, &never), ERR_OK);
  const int branchesAsked = never.asked;
  ASSERT_GT(branchesAsked, 2);
  TraceListListFree(&tree.top->traceLists);
  TraceListListFree(&inner->traceLists);
  // Cancelled in the inner region, after the outer one was done: nothing
  // stored anywhere.
  WpCancelAfter late(branchesAsked - 1);
  EXPECT_EQ(WaveFrontPocket(kWpTol, 0, 1, 0, 3, nullptr, nullptr, tree.top, &late), ERR_CANCELLED);
  EXPECT_EQ(late.asked, branchesAsked);
  EXPECT_EQ(tree.top->traceLists, nullptr);
  EXPECT_EQ(inner->traceLists, nullptr);
}

TEST(WaveFrontPocket, BadArgumentsAndMissingRegions) {
  WpTree tree(pocketshapes::Rectangle(0, 0, 20, 10));
  const double nan = std::nan("");
  const double negative = -1;
  struct Case {
    const char* name;
    double tolerance, z, stepover;
    const double* entryRadius;
  };
  const Case cases[] = {
      {"zero tolerance", 0, 0, 1, nullptr},        {"tolerance not a number", nan, 0, 1, nullptr},
      {"zero stepover", kWpTol, 0, 0, nullptr},    {"negative stepover", kWpTol, 0, -2, nullptr},
      {"infinite stepover", kWpTol, 0, INFINITY, nullptr}, {"z not a number", kWpTol, nan, 1, nullptr},
      {"entry radius not a number", kWpTol, 0, 1, &nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WaveFrontPocket(c.tolerance, c.z, 1, 1, c.stepover, c.entryRadius, nullptr, tree.top), ERR_BAD_ARG);
    EXPECT_EQ(tree.top->traceLists, nullptr);
  }
  (void)negative;
  EXPECT_EQ(WaveFrontPocket(kWpTol, 0, 1, 1, 1, nullptr, nullptr, nullptr), ERR_BAD_ARG);
  TraceListListNode_t* groups = nullptr;
  EXPECT_EQ(TaWaveFrontPocketRegion(kWpTol, 0, 1, 1, 1, nullptr, nullptr, nullptr, nullptr, &groups), ERR_EMPTY);
  TraceNestNode_t bare{};
  EXPECT_EQ(TaWaveFrontPocketRegion(kWpTol, 0, 1, 1, 1, nullptr, nullptr, &bare, nullptr, &groups), ERR_EMPTY);
  EXPECT_EQ(groups, nullptr);
}

// Inputs users meet that the kit or the axis may refuse: a code or passes,
// never a hang, and every pass inside the region.
TEST(WaveFrontPocket, DegenerateRegionsEndWithACodeOrSoundPasses) {
  struct Case {
    const char* name;
    Trace_t* outline;
    Trace_t* island;
  };
  const Case cases[] = {
      {"duplicate vertices", pocketshapes::Walls({{0, 0, 0}, {30, 0, 0}, {30, 0, 0}, {30, 20, 0}, {0, 20, 0},
                                                  {0, 20, 0}, {0, 0, 0}}),
       nullptr},
      {"island touching the boundary", pocketshapes::Rectangle(0, 0, 40, 30),
       pocketshapes::ClockwiseSquare(0, 10, 10, 20)},
      {"two points", pocketshapes::Walls({{0, 0, 0}, {10, 0, 0}}), nullptr},
      {"one point", pocketshapes::Walls({{0, 0, 0}}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WpTree tree(c.outline);
    if (c.island != nullptr) tree.AddIsland(c.island);
    const ErrorKind rc = WaveFrontPocket(kWpTol, 0, 1, 1, 2, nullptr, nullptr, tree.top);
    if (rc != ERR_OK) {
      EXPECT_EQ(tree.top->traceLists, nullptr);
      continue;
    }
    if (tree.top->traceLists == nullptr) continue;
    const pocketjudge::Verdict v = pocketjudge::Judge(tree.top, 2, kWpTol, 0.25);
    EXPECT_EQ(v.cutsOutside, 0) << v.deepestOutside;
  }
}

// A gear nearly touching the walls of a square: beside its teeth every gap
// hangs a short dead end on the axis. The walk keeps to the axis along the
// channels, so the fronts run on through them (taking the gaps first cut
// the axis into pieces too short for a front, and the channels between the
// corners and the narrow necks stayed uncut), and the passes leave nothing
// the tool reaches.
TEST(WaveFrontPocket, FrontsRunOnPastTheGapsOfFineTeeth) {
  const struct {
    const char* name;
    double outer, depth;
    int teeth;
  } cases[] = {
      {"fine teeth, narrow necks", 17.5, 0.05, 240},
      {"fine teeth, wide necks", 15.0, 0.05, 200},
      {"coarse teeth, wide necks", 15.0, 0.6, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WpTree tree(pocketshapes::Rectangle(0, 0, 40, 40));
    tree.AddIsland(pocketshapes::Gear(20, 20, c.outer - c.depth, c.outer, c.teeth));
    ASSERT_EQ(WaveFrontPocket(kWpTol, 0, 1, 1, 2, nullptr, nullptr, tree.top), ERR_OK);
    ASSERT_NE(tree.top->traceLists, nullptr);
    const pocketjudge::Verdict v = pocketjudge::Judge(tree.top, 2, kWpTol, 0.1);
    EXPECT_EQ(v.centresOutside(), 0) << v.deepestOutside;
    EXPECT_EQ(v.uncoveredInside, 0) << v.uncoveredArea << " left, the widest " << v.largestSpike;
  }
}

// Many islands and long outlines: every branch walk is bounded by the
// graph's edges, and the passes stay inside the region.
TEST(WaveFrontPocket, ManyIslandsAndALongOutline) {
  const int islands = testsupport::JudgeCases(1000, 100);
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(islands))));
  const double pitch = 6;
  // The outline's sides split into many short segments.
  PointRun outline;
  const double w = side * pitch + 4;
  const int per = testsupport::JudgeCases(500, 100);
  for (int i = 0; i < per; ++i) outline.push_back({w * i / per, 0, 0});
  for (int i = 0; i < per; ++i) outline.push_back({w, w * i / per, 0});
  for (int i = 0; i < per; ++i) outline.push_back({w - w * i / per, w, 0});
  for (int i = 0; i < per; ++i) outline.push_back({0, w - w * i / per, 0});
  outline.push_back(outline.front());
  WpTree tree(pocketshapes::Walls(outline));
  for (int k = 0; k < islands; ++k) {
    const double x = 2 + pitch * (k % side) + 2, y = 2 + pitch * (k / side) + 2;
    tree.AddIsland(pocketshapes::ClockwiseSquare(x, y, x + 2, y + 2));
  }
  ASSERT_EQ(WaveFrontPocket(kWpTol, 0, 1, 0, 1.5, nullptr, nullptr, tree.top), ERR_OK);
  ASSERT_NE(tree.top->traceLists, nullptr);
  const pocketjudge::Verdict v = pocketjudge::Judge(tree.top, 1, kWpTol, 0.5);
  EXPECT_EQ(v.centresOutside(), 0) << v.deepestOutside;
}

// Start points: the first one inside the region leads in to the root; one
// outside is not used; either way the passes stay inside.
TEST(WaveFrontPocket, StartPointsInsideAndOutside) {
  struct Case {
    const char* name;
    Vec3_t start;
  };
  const Case cases[] = {{"inside", {10, 10, 0}}, {"outside", {-30, 12, 0}}, {"on the root", {40, 15, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WpTree tree(pocketshapes::Rectangle(0, 0, 80, 30));
    OwnedTraceList starts;
    AppendPolyline({c.start}, &starts.l);
    ASSERT_EQ(WaveFrontPocket(kWpTol, 0, 1, 1, 2, nullptr, starts.l, tree.top), ERR_OK);
    ASSERT_NE(tree.top->traceLists, nullptr);
    const pocketjudge::Verdict v = pocketjudge::Judge(tree.top, 2, kWpTol, 0.25);
    EXPECT_EQ(v.centresOutside(), 0) << v.deepestOutside;
    EXPECT_EQ(v.uncoveredInside, 0);
    // An inside start point is where the tool comes in.
    const Vec3_t first = TraceVertexPos(TraceFirstVertex(tree.top->traceLists->traces->trace));
    const double fromStart = std::hypot(first.x - c.start.x, first.y - c.start.y);
    if (c.start.x > 0) {
      EXPECT_LE(fromStart, 2 + kWpTol);
    } else {
      EXPECT_GT(fromStart, 20);
    }
  }
}

// With display hooks installed the region draws its clipped axis, the root
// circle (once, about the root with its clearance) and every front's circle
// with its centre; the passes are the same as without hooks.
TEST(WaveFrontPocket, DrawsTheAxisTheRootAndTheFrontsThroughTheDisplayHooks) {
  WpTree plain(pocketshapes::Rectangle(0, 0, 100, 40));
  ASSERT_EQ(WaveFrontPocket(kWpTol, 0, 1, 0, 4, nullptr, nullptr, plain.top), ERR_OK);
  WpTree drawn(pocketshapes::Rectangle(0, 0, 100, 40));
  std::vector<std::string> log;
  {
    InstalledRecordingHooks hooks;
    ASSERT_EQ(WaveFrontPocket(kWpTol, 0, 1, 0, 4, nullptr, nullptr, drawn.top), ERR_OK);
    log = hooks.log;
  }
  int axis = 0, roots = 0, fronts = 0, centres = 0;
  std::string root;
  for (const std::string& line : log) {
    if (line.rfind("line 1 ", 0) == 0) ++axis;
    if (line.rfind("circle 0 ", 0) == 0) {
      ++roots;
      root = line;
    }
    if (line.rfind("circle 2 ", 0) == 0) ++fronts;
    if (line.rfind("point 6 ", 0) == 0) ++centres;
  }
  // Five axis edges (the central one and four to the corners) at least.
  EXPECT_GE(axis, 5);
  EXPECT_EQ(roots, 1);
  // The root circle of radius 20 about (20, 20) or (80, 20), drawn from its
  // point on +X.
  EXPECT_TRUE(root.rfind("circle 0 40,20,0 ", 0) == 0 || root.rfind("circle 0 100,20,0 ", 0) == 0 ||
              root.rfind("circle 0 99,20,0 ", 0) == 0 || root.rfind("circle 0 39,20,0 ", 0) == 0)
      << root;
  EXPECT_GT(fronts, 0);
  EXPECT_EQ(fronts, centres);
  // Nothing of the result depends on the drawing.
  const std::vector<const TraceListNode_t*> a = WpPasses(plain.top->traceLists);
  const std::vector<const TraceListNode_t*> b = WpPasses(drawn.top->traceLists);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(RingCount(a[i]->trace), RingCount(b[i]->trace)) << i;
}

}  // namespace
