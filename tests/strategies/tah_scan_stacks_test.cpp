// Finishing stacks and their output: step links judged by the brute-force
// drop over a hemisphere, the ordering and merging of stacks, wall runs,
// start alignment, and the markers, leads and orders of the written
// document.
#include "strategies/TAHScanStacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "regions/TAHOffset.h"
#include "strategies/TAHScanMore.h"
#include "strategies/TAHScanOutput.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/level_contour_scene.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/nest_boundaries.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kSphere = 20.0;
constexpr double kBall = levelscene::Scene::kRadius;

// A hemisphere of radius 20 about the origin on a plate.
meshtest::GeomPtr Hemisphere() {
  meshtest::MeshPtr m = meshtest::NewMesh(4096);
  levelparts::AddRevolution(m.get(), levelparts::HemisphereProfile(kSphere, 48), 256, 0, 0);
  levelparts::AddPlate(m.get(), -40, 40);
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The ball's waterline on the sphere at tip height z.
double WaterlineRadius(double z) { return std::sqrt((kSphere + kBall) * (kSphere + kBall) - (z + kBall) * (z + kBall)); }

// A closed polygon of n sides about (cx, cy) at z, starting at angle a0,
// counter-clockwise unless cw, every vertex carrying the flags.
Trace_t* Ring(double cx, double cy, double r, double z, int n, double a0 = 0.0, int32_t flags = TRACE_VF_KIND1,
              bool cw = false) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + (cw ? -1 : 1) * 2 * M_PI * (i % n) / n;
    TraceVertex_t v{};
    v.flags = flags;
    TraceVertexSetPos(&v, Vec3_t{cx + r * std::cos(a), cy + r * std::sin(a), z});
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

Trace_t* Segment(const Vec3_t& a, const Vec3_t& b, int32_t flags = TRACE_VF_KIND1) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const Vec3_t& p : {a, b}) {
    TraceVertex_t v{};
    v.flags = flags;
    TraceVertexSetPos(&v, p);
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

TraceNestNode_t* Node(Trace_t* boundary) {
  auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  bslist_links::LinkSelf(n);
  n->boundary = boundary;
  return n;
}

// A chain of nodes, each the first child of the one before; the top.
TraceNestNode_t* Chain(const std::vector<Trace_t*>& traces) {
  TraceNestNode_t* top = nullptr;
  TraceNestNode_t* last = nullptr;
  for (Trace_t* t : traces) {
    TraceNestNode_t* n = Node(t);
    if (last == nullptr) top = n;
    else BsListAppendTyped(n, &last->children);
    last = n;
  }
  return top;
}

// Owns a ring of nodes with everything they hold.
struct Nodes {
  TraceNestNode_t* ring = nullptr;
  ~Nodes() { TraceNestFreeAll(&ring); }
  void Add(TraceNestNode_t* n) { BsListAppendTyped(n, &ring); }
};

std::vector<TraceListNode_t*> PassesOf(const TraceListListNode_t* pl) {
  std::vector<TraceListNode_t*> out;
  if (pl == nullptr || pl->traces == nullptr) return out;
  TraceListNode_t* n = pl->traces;
  do {
    out.push_back(n);
    n = TraceListNext(n);
  } while (n != pl->traces);
  return out;
}

Vec3_t First(const Trace_t* t) { return TraceVertexPos(TraceFirstVertex(t)); }
Vec3_t Last(const Trace_t* t) { return TraceVertexPos(TraceLastVertex(t)); }
double XY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }
double D3(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// ---- Step links ------------------------------------------------------------------

struct LinkCase {
  const char* what;
  double dxy, dz;
  bool withContext;
  int wantVertices;   // 0: no link
  bool upperGrows;    // the upper contour gets its end repeated
};

TEST(TahScanStepLink, TheTableOfNearVerticalAndFarSteps) {
  levelscene::Scene scene(Hemisphere());
  const LinkCase cases[] = {
      {"half a tolerance apart both ways: no link", 0.5 * kTol, 0.5 * kTol, true, 0, true},
      {"half a tolerance apart in XY, two down: a vertical link", 0.5 * kTol, -2 * kTol, true, 2, false},
      {"beyond two tool radii: none", 2 * kBall * 2.1, -1.0, true, 0, false},
      {"apart without a context: none", 1.0, -1.0, false, 0, false},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Off the hemisphere, on the plate.
    const Vec3_t a{30, -30, 1.0}, b{30 + c.dxy, -30, 1.0 + c.dz};
    Trace_t* upper = Segment({25, -30, 1.0}, a);
    Trace_t* lower = Segment(b, {35, -30, b.z});
    Trace_t* link = nullptr;
    ASSERT_EQ(TahScanStepLink(kTol, scene.positions, c.withContext ? scene.context : nullptr, upper, lower, &link),
              ERR_OK);
    EXPECT_EQ(RingCount(upper), c.upperGrows ? 3 : 2);
    if (c.wantVertices == 0) {
      EXPECT_EQ(link, nullptr);
    } else {
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(RingCount(link), c.wantVertices);
      EXPECT_LT(D3(First(link), a), 1e-12);
      EXPECT_LT(D3(Last(link), b), 1e-12);
    }
    RingDestroy(&link);
    RingDestroy(&upper);
    RingDestroy(&lower);
  }
}

// Down the hemisphere's flank from one waterline to the next, across and
// along the wall: every inner vertex at the larger of the reference drop
// and the lower end's height, the ends where the contours are.
TEST(TahScanStepLink, ProjectedAlongTheWallAndRaisedToTheLowerEnd) {
  levelscene::Scene scene(Hemisphere());
  struct Step {
    double zUpper, zLower, turn;
  };
  for (const Step& s : {Step{10, 8, 0.1}, Step{12, 11, 0.12}, Step{8, 10, 0.1}}) {
    SCOPED_TRACE(std::to_string(s.zUpper) + " to " + std::to_string(s.zLower));
    Trace_t* upper = Ring(0, 0, WaterlineRadius(s.zUpper), s.zUpper, 400);
    Trace_t* lower = Ring(0, 0, WaterlineRadius(s.zLower), s.zLower, 400, s.turn);
    Trace_t* link = nullptr;
    ASSERT_EQ(TahScanStepLink(kTol, scene.positions, scene.context, upper, lower, &link), ERR_OK);
    ASSERT_NE(link, nullptr);
    const bool reversed = s.zLower > s.zUpper;
    const Vec3_t from = reversed ? Last(link) : First(link), to = reversed ? First(link) : Last(link);
    EXPECT_LT(D3(from, Last(upper)), 1e-9);
    EXPECT_LE(D3(to, First(lower)), kTol);
    EXPECT_LT(XY(Last(upper), First(lower)), 2 * kBall);
    const std::vector<Vec3_t> points = [&] {
      std::vector<Vec3_t> p;
      const RingNode_t* n = link->nodes;
      do {
        p.push_back(TraceVertexPos(TraceNodeVertex(n)));
        n = RingNodeNext(n);
      } while (n != link->nodes);
      return p;
    }();
    ASSERT_GE(points.size(), 3u) << "a step across the curved flank is projected";
    for (size_t i = 1; i + 1 < points.size(); ++i) {
      const Vec3_t& p = points[i];
      const double want = std::fmax(scene.Drop(p.x, p.y), std::fmin(s.zUpper, s.zLower));
      EXPECT_NEAR(p.z, want, kTol) << p.x << "," << p.y;
    }
    RingDestroy(&link);
    RingDestroy(&upper);
    RingDestroy(&lower);
  }
}

// Beside the boss's convex corner (10, -10), straight out from it: the upper
// end on the waterline at 1.8, where the ball rides the top edge, the lower
// end at 0.5, where the ball's widest circle meets the corner, placed as a
// contour may place it, a little inside that circle (within the tolerance).
// The ball dropped over the lower end stands on the edge far above it. On
// the way down the link comes no nearer the corner than its ends do (less
// what the link's simplification may take); a straight line from the last
// position on the edge down to the lower end would pass into the corner by
// that and as much again.
TEST(TahScanStepLink, NoDeeperBesideAConvexCornerThanItsEnds) {
  levelscene::Scene scene;
  const double R = levelscene::Scene::kRadius, top = 3, cx = 10, cy = -10;
  // How far the ball with its tip at p comes into the boss.
  auto into = [&](const Vec3_t& p) {
    const double x = p.x, y = p.y, z = p.z + R;
    const double dx = std::fmax(std::fmax(0 - x, 0.0), x - 10), dy = std::fmax(std::fmax(-10 - y, 0.0), y - 10),
                 dz = std::fmax(std::fmax(0 - z, 0.0), z - top);
    return R - std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  struct Row {
    double angle, inside;
  };
  for (const Row& r : {Row{-50, 0.6 * kTol}, Row{-80, 0.9 * kTol}, Row{-20, 0.3 * kTol}}) {
    SCOPED_TRACE("out at " + std::to_string(r.angle) + " degrees, the lower end " + std::to_string(r.inside) +
                 " inside");
    const double ux = std::cos(r.angle * M_PI / 180), uy = std::sin(r.angle * M_PI / 180);
    const double zUpper = 1.8, zLower = 0.5;
    const double rUpper = std::sqrt(R * R - (zUpper + R - top) * (zUpper + R - top));
    const Vec3_t a{cx + rUpper * ux, cy + rUpper * uy, zUpper};
    const Vec3_t b{cx + (R - r.inside) * ux, cy + (R - r.inside) * uy, zLower};
    Trace_t* upper = Segment({a.x + uy, a.y - ux, zUpper}, a);
    Trace_t* lower = Segment(b, {b.x - uy, b.y + ux, zLower});
    Trace_t* link = nullptr;
    ASSERT_EQ(TahScanStepLink(kTol, scene.positions, scene.context, upper, lower, &link), ERR_OK);
    ASSERT_NE(link, nullptr);
    EXPECT_LT(D3(First(link), a), 1e-12);
    EXPECT_LT(D3(Last(link), b), 1e-12);
    const double ends = std::fmax(into(a), into(b));
    double worst = -HUGE_VAL;
    const RingNode_t* n = link->nodes;
    while (RingNodeNext(n) != link->nodes) {
      const Vec3_t p = TraceVertexPos(TraceNodeVertex(n)), q = TraceVertexPos(TraceNodeVertex(RingNodeNext(n)));
      for (int k = 0; k <= 400; ++k) {
        const double t = k / 400.0;
        worst = std::fmax(worst, into(Vec3_t{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)}));
      }
      n = RingNodeNext(n);
    }
    EXPECT_LE(worst, ends + kTahScanStepSimplifyShare * kTol) << "the ends " << ends;
    RingDestroy(&link);
    RingDestroy(&upper);
    RingDestroy(&lower);
  }
}

TEST(TahScanLinkStacks, OnlyDownSingleChildStacksAndWallsWhereAsked) {
  levelscene::Scene scene(Hemisphere());
  // Stack 1: three waterlines, all wall. Stack 2: the middle contour has a
  // free edge. A node with two children gets no link.
  Nodes nodes;
  nodes.Add(Chain({Ring(0, 0, WaterlineRadius(12), 12, 300), Ring(0, 0, WaterlineRadius(11), 11, 300),
                   Ring(0, 0, WaterlineRadius(10), 10, 300)}));
  nodes.Add(Chain({Ring(0, 0, WaterlineRadius(8), 8, 300),
                   Ring(0, 0, WaterlineRadius(7), 7, 300, 0.0, TRACE_VF_KIND1 | TRACE_VF_KIND2),
                   Ring(0, 0, WaterlineRadius(6), 6, 300)}));
  TraceNestNode_t* forked = Node(Ring(0, 0, WaterlineRadius(4), 4, 300));
  BsListAppendTyped(Node(Ring(0, 0, WaterlineRadius(3), 3, 300)), &forked->children);
  BsListAppendTyped(Node(Ring(30, 30, 1, 3, 30)), &forked->children);
  nodes.Add(forked);
  ASSERT_EQ(TahScanLinkStacks(0, kTol, scene.positions, scene.context, nodes.ring), ERR_OK);
  const std::vector<TraceNestNode_t*> roots = testsupport::NestRingNodes(nodes.ring);
  auto links = [](const TraceNestNode_t* n) { return n->traceLists == nullptr ? 0 : BsListCount(n->traceLists); };
  EXPECT_EQ(links(roots[0]), 1);
  EXPECT_EQ(links(roots[0]->children), 1);
  EXPECT_EQ(links(roots[0]->children->children), 0);  // the bottom
  EXPECT_EQ(links(roots[1]), 0);                       // its child has a free edge
  EXPECT_EQ(links(roots[1]->children), 0);
  EXPECT_EQ(links(roots[2]), 0);  // two children
  for (TraceListNode_t* p : PassesOf(roots[0]->traceLists)) EXPECT_EQ(p->segmentCode, PATH_SEG_TRANSITION);

  // With every contour allowed the free-edge stack is linked too.
  ASSERT_EQ(TahScanLinkStacks(1, kTol, scene.positions, scene.context, roots[1]), ERR_OK);
  EXPECT_EQ(links(roots[1]), 1);

  // Wall stacks: only where the child runs along walls only; near ends a
  // straight line, turned to run down.
  Nodes wall;
  wall.Add(Chain({Segment({30, -30, 2}, {32, -30, 2}), Segment({32, -30, 1.5}, {34, -30, 1.5}),
                  Segment({34, -30, 1}, {36, -30, 1}, TRACE_VF_KIND2)}));
  ASSERT_EQ(TahScanLinkWallStacks(kTol, scene.positions, scene.context, wall.ring), ERR_OK);
  ASSERT_EQ(links(wall.ring), 1);
  const Trace_t* l = wall.ring->traceLists->traces->trace;
  EXPECT_LT(D3(First(l), {32, -30, 2}), 1e-12);
  EXPECT_LT(D3(Last(l), {32, -30, 1.5}), 1e-12);
  EXPECT_EQ(links(wall.ring->children), 0);
}

TEST(TahScanLinkHolderSteps, AVerticalLinkBetweenContoursStackedInLevelOrder) {
  Nodes holder;
  TraceNestNode_t* h = Node(nullptr);
  holder.Add(h);
  auto* pl = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  bslist_links::LinkSelf(pl);
  BsListAppendTyped(pl, &h->traceLists);
  ASSERT_EQ(TraceListAppend(Segment({0, 0, 5}, {1, 0, 5}), &pl->traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(Segment({1, 0, 4}, {2, 0, 4}), &pl->traces), ERR_OK);    // below its end: linked
  ASSERT_EQ(TraceListAppend(Segment({9, 0, 4}, {10, 0, 4}), &pl->traces), ERR_OK);   // far: not
  ASSERT_EQ(TraceListAppend(Segment({10, 0, 4}, {11, 0, 4}), &pl->traces), ERR_OK);  // same height: not
  ASSERT_EQ(TahScanLinkHolderSteps(kTol, nullptr, nullptr, holder.ring), ERR_OK);
  const std::vector<TraceListNode_t*> passes = PassesOf(pl);
  ASSERT_EQ(passes.size(), 5u);
  EXPECT_EQ(passes[1]->segmentCode, PATH_SEG_TRANSITION);
  EXPECT_LT(D3(First(passes[1]->trace), {1, 0, 5}), 1e-12);
  EXPECT_LT(D3(Last(passes[1]->trace), {1, 0, 4}), 1e-12);
}

TEST(TahScanSplitFreeEdges, WallRunsLinkedAndTheParentRunsOnIntoTheFirst) {
  levelscene::Scene scene(Hemisphere());
  // A waterline whose half on negative y is a free edge, under a linked one.
  Trace_t* lower = Ring(0, 0, WaterlineRadius(9), 9, 200);
  RingNode_t* n = lower->nodes;
  do {
    if (TraceNodeVertex(n)->y < -1e-9) TraceNodeVertex(n)->flags = TRACE_VF_KIND2;
    n = RingNodeNext(n);
  } while (n != lower->nodes);
  Nodes nodes;
  TraceNestNode_t* top = Chain({Ring(0, 0, WaterlineRadius(10), 10, 200), lower});
  nodes.Add(top);
  auto* pl = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  bslist_links::LinkSelf(pl);
  BsListAppendTyped(pl, &top->traceLists);
  ASSERT_EQ(TraceListAppend(Segment({WaterlineRadius(10), 0, 10}, {WaterlineRadius(10), 0.5, 10}), &pl->traces),
            ERR_OK);
  ASSERT_EQ(TahScanSplitFreeEdges(kTol, scene.positions, scene.context, nullptr, nodes.ring), ERR_OK);
  TraceNestNode_t* child = top->children;
  ASSERT_NE(child->traceLists, nullptr);
  const std::vector<TraceListNode_t*> runs = PassesOf(child->traceLists);
  ASSERT_FALSE(runs.empty());
  for (TraceListNode_t* r : runs) {
    if (r->segmentCode == PATH_SEG_TRANSITION) continue;
    // A run takes every edge with a wall end: only its end vertices may
    // lie on the free side.
    const RingNode_t* v = RingNodeNext(r->trace->nodes);
    for (; RingNodeNext(v) != r->trace->nodes; v = RingNodeNext(v))
      EXPECT_GE(TraceNodeVertex(v)->y, -1e-9) << "a run reaches into the free edge";
  }
  // The parent's pass list now ends with a link into the first run.
  const std::vector<TraceListNode_t*> parent = PassesOf(top->traceLists);
  ASSERT_EQ(parent.size(), 2u);
  EXPECT_EQ(parent[1]->segmentCode, PATH_SEG_TRANSITION);
  const Trace_t* link = parent[1]->trace;
  EXPECT_TRUE(D3(Last(link), First(runs[0]->trace)) <= kTol || D3(First(link), First(runs[0]->trace)) <= kTol);
}

// ---- Nodes, sorting, merging ---------------------------------------------------

TEST(TahScanLevelTracesToNodes, EveryTraceANodeStartingNearThePreviousStart) {
  TahLevel_t* levels = TahLevelCreate(10);
  BsListAppendTyped(TahLevelCreate(9), &levels);
  ASSERT_EQ(TraceListAppend(Ring(0, 0, 5, 10, 64, 0.3), &levels->traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(Ring(0, 0, 5.5, 9, 64, 2.0), &TahLevelNext(levels)->traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(Ring(20, 0, 1, 9, 64, 1.0), &TahLevelNext(levels)->traces), ERR_OK);
  Nodes out;
  ASSERT_EQ(TahScanLevelTracesToNodes(levels, &out.ring), ERR_OK);
  EXPECT_EQ(levels->traces, nullptr);
  EXPECT_EQ(TahLevelNext(levels)->traces, nullptr);
  TahFreeLevels(&levels);
  const std::vector<TraceNestNode_t*> nodes = testsupport::NestRingNodes(out.ring);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_NEAR(std::atan2(First(nodes[0]->boundary).y, First(nodes[0]->boundary).x), 0.3, 1e-9);
  EXPECT_NEAR(std::atan2(First(nodes[1]->boundary).y, First(nodes[1]->boundary).x), 0.3, 0.1);
  // The island restarts at its point nearest to the ring's start.
  EXPECT_NEAR(First(nodes[2]->boundary).x, 19.0, 0.01);
  EXPECT_EQ(TahScanLevelTracesToNodes(nullptr, &out.ring), ERR_OK);
  EXPECT_EQ(TahScanLevelTracesToNodes(levels, nullptr), ERR_BAD_ARG);
}

TEST(TahScanSortByStackTop, HighestTopFirstTiesToTheHigherBottom) {
  Nodes nodes;
  nodes.Add(Chain({Ring(0, 0, 1, 5, 8), Ring(0, 0, 1, 2, 8)}));                  // top 5, bottom 2
  nodes.Add(Chain({Ring(5, 0, 1, 7, 8)}));                                       // top 7
  nodes.Add(Chain({Ring(9, 0, 1, 5 + 5e-7, 8), Ring(9, 0, 1, 4, 8)}));           // top 5, bottom 4
  nodes.Add(Chain({Ring(13, 0, 1, 1, 8)}));                                      // top 1
  const std::vector<TraceNestNode_t*> before = testsupport::NestRingNodes(nodes.ring);
  ASSERT_EQ(TahScanSortByStackTop(&nodes.ring), ERR_OK);
  const std::vector<TraceNestNode_t*> after = testsupport::NestRingNodes(nodes.ring);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0], before[1]);
  EXPECT_EQ(after[1], before[2]);
  EXPECT_EQ(after[2], before[0]);
  EXPECT_EQ(after[3], before[3]);
  double lo = DBL_MAX, hi = -DBL_MAX;
  ASSERT_EQ(TahScanStackExtent(before[0], &lo, &hi), ERR_OK);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 5);
}

TEST(TahScanCollectLevelNodes, StacksThenOneHolderOfTheLevelContours) {
  Nodes stacks, levelNodes, out;
  stacks.Add(Chain({Ring(0, 0, 3, 5, 8), Ring(0, 0, 3, 4, 8)}));
  levelNodes.Add(Node(Ring(10, 0, 1, 2, 8)));
  levelNodes.Add(Node(Ring(20, 0, 1, 6, 8)));
  levelNodes.Add(Node(Ring(30, 0, 1, 4, 8)));
  ASSERT_EQ(TahScanCollectLevelNodes(nullptr, &stacks.ring, &levelNodes.ring, &out.ring), ERR_OK);
  EXPECT_EQ(stacks.ring, nullptr);
  EXPECT_EQ(levelNodes.ring, nullptr);
  const std::vector<TraceNestNode_t*> nodes = testsupport::NestRingNodes(out.ring);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_NE(nodes[0]->boundary, nullptr);
  EXPECT_EQ(nodes[1]->boundary, nullptr);
  ASSERT_NE(nodes[1]->traceLists, nullptr);
  EXPECT_EQ(BsListCount(nodes[1]->traceLists), 1);
  std::vector<double> heights;
  for (TraceListNode_t* p : PassesOf(nodes[1]->traceLists)) heights.push_back(First(p->trace).z);
  EXPECT_EQ(heights, (std::vector<double>{6, 4, 2}));
}

TEST(TahScanCompareStacks, ByBoxAndByOrientation) {
  // Equal tops, side by side: the deeper stack first.
  Nodes side;
  side.Add(Chain({Ring(0, 0, 2, 5, 16)}));
  side.Add(Chain({Ring(10, 0, 2, 5, 16), Ring(10, 0, 2, 4, 16), Ring(10, 0, 2, 3, 16)}));
  const std::vector<TraceNestNode_t*> before = testsupport::NestRingNodes(side.ring);
  BsListNode_t* head = side.ring;
  ASSERT_EQ(BsListSort(TahScanCompareStacksByBox, &head), ERR_OK);
  side.ring = static_cast<TraceNestNode_t*>(head);
  EXPECT_EQ(testsupport::NestRingNodes(side.ring)[0], before[1]);
  // Higher tops first whatever the depth.
  Nodes tall;
  tall.Add(Chain({Ring(0, 0, 2, 5, 16), Ring(0, 0, 2, 4, 16)}));
  tall.Add(Chain({Ring(10, 0, 2, 8, 16)}));
  const std::vector<TraceNestNode_t*> t0 = testsupport::NestRingNodes(tall.ring);
  head = tall.ring;
  ASSERT_EQ(BsListSort(TahScanCompareStacksByBox, &head), ERR_OK);
  tall.ring = static_cast<TraceNestNode_t*>(head);
  EXPECT_EQ(testsupport::NestRingNodes(tall.ring)[0], t0[1]);
  // Equal tops, one inside the other: the smaller first.
  Nodes nested;
  nested.Add(Chain({Ring(0, 0, 9, 5, 32)}));
  nested.Add(Chain({Ring(0, 0, 3, 5, 32)}));
  const std::vector<TraceNestNode_t*> n0 = testsupport::NestRingNodes(nested.ring);
  head = nested.ring;
  ASSERT_EQ(BsListSort(TahScanCompareStacksByBox, &head), ERR_OK);
  nested.ring = static_cast<TraceNestNode_t*>(head);
  EXPECT_EQ(testsupport::NestRingNodes(nested.ring)[0], n0[1]);

  // The widest contour: the bottom when the top lies inside its box.
  TraceNestNode_t* cone = Chain({Ring(0, 0, 1, 5, 16), Ring(0, 0, 3, 3, 16)});
  EXPECT_EQ(TahScanStackWidest(cone), cone->children);
  TraceNestNode_t* shaft = Chain({Ring(0, 0, 3, 5, 16), Ring(0, 0, 1, 3, 16)});
  EXPECT_EQ(TahScanStackWidest(shaft), shaft);
  // Orientation: a counter-clockwise stack inside a counter-clockwise one
  // goes after it; unrelated stacks the higher first.
  EXPECT_EQ(TahScanCompareStacksByOrientation(cone, cone), 0);
  EXPECT_EQ(TahScanCompareStacksByOrientation(cone, shaft), 1);
  TraceNestNode_t* low = Chain({Ring(40, 0, 1, 1, 16)});
  EXPECT_EQ(TahScanCompareStacksByOrientation(low, shaft), 1);
  EXPECT_EQ(TahScanCompareStacksByOrientation(shaft, low), -1);
  TraceNestFreeAll(&cone);
  TraceNestFreeAll(&shaft);
  TraceNestFreeAll(&low);
}

TEST(TahScanMergeStacks, AStackGoesUnderItsHostAtItsTopsHeight) {
  struct MergeCase {
    const char* what;
    double top;         // the small stack's top
    int wantDepth;      // the host node it hangs under: 0 the host's top, 1 the next; -1 stays a root
  };
  const MergeCase cases[] = {
      {"top level with the host's top", 10, 0},
      {"top level with the host's second contour", 9, 1},
      {"top between two of the host's contours", 9.5, -1},
      {"top above the host", 12, -1},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Nodes stacks;
    TraceNestNode_t* host = Chain({Ring(0, 0, 10, 10, 64), Ring(0, 0, 10, 9, 64), Ring(0, 0, 10, 8, 64)});
    TraceNestNode_t* small = Chain({Ring(2, 0, 1, c.top, 32), Ring(2, 0, 1, c.top - 0.5, 32)});
    stacks.Add(host);
    stacks.Add(small);
    stacks.Add(Chain({Ring(40, 0, 2, 10, 32)}));  // outside: no host
    ASSERT_EQ(TahScanMergeStacks(&stacks.ring), ERR_OK);
    if (c.wantDepth < 0) {
      EXPECT_EQ(BsListCount(stacks.ring), 3);
      continue;
    }
    EXPECT_EQ(BsListCount(stacks.ring), 2);
    TraceNestNode_t* under = host;
    for (int i = 0; i < c.wantDepth; ++i) under = under->children;
    const std::vector<TraceNestNode_t*> kids = testsupport::NestRingNodes(under->children);
    ASSERT_EQ(kids.size(), c.wantDepth == 2 ? 1u : 2u);
    EXPECT_EQ(kids.back(), small);
  }
}

TEST(TahScanAlignStackStarts, EachContourStartsNearTheOneBelow) {
  Nodes stacks;
  stacks.Add(Chain({Ring(0, 0, 5, 5, 64, 2.0), Ring(0, 0, 5.2, 4, 64, -1.0), Ring(0, 0, 5.4, 3, 64, 0.5)}));
  ASSERT_EQ(TahScanAlignStackStarts(stacks.ring), ERR_OK);
  const TraceNestNode_t* n = stacks.ring;
  for (; n->children != nullptr; n = n->children)
    EXPECT_LT(XY(First(n->boundary), First(n->children->boundary)), 0.6) << First(n->boundary).z;
  EXPECT_EQ(TahScanAlignStackStarts(nullptr), ERR_BAD_ARG);
}

TEST(TahScanStacks, AStackOfFiveThousandLevelsIsWalkedWithoutRecursion) {
  std::vector<Trace_t*> rings;
  for (int i = 0; i < 5000; ++i) rings.push_back(Ring(0, 0, 5, 5000 - i, 6));
  Nodes stacks;
  stacks.Add(Chain(rings));
  ASSERT_EQ(TahScanLinkStacks(1, kTol, nullptr, nullptr, stacks.ring), ERR_OK);
  ASSERT_EQ(TahScanAlignStackStarts(stacks.ring), ERR_OK);
  ASSERT_EQ(TahScanSplitFreeEdges(kTol, nullptr, nullptr, nullptr, stacks.ring), ERR_OK);
  double lo = DBL_MAX, hi = -DBL_MAX;
  ASSERT_EQ(TahScanStackExtent(stacks.ring, &lo, &hi), ERR_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 5000);
  ClsDocPtr doc = NewDoc();
  MopEngageRetract_t er{};
  ASSERT_EQ(TahScanOutputStack(kTol, 0, &er, 6000, nullptr, nullptr, nullptr, stacks.ring, doc.get()), ERR_OK);
  int zlevels = 0;
  for (CLSToolOp_t* r : Records(doc.get()))
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) ++zlevels;
  EXPECT_EQ(zlevels, 5000);
  ASSERT_EQ(TahScanClearVisitMarks(nullptr, stacks.ring), ERR_OK);
}

// ---- Closing open contours along the containment ---------------------------------

// A polyline through the points at z, closed when the last point repeats
// the first.
Trace_t* Poly(const std::vector<Vec3_t>& points, int32_t flags = TRACE_VF_KIND1) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const Vec3_t& p : points) {
    TraceVertex_t v{};
    v.flags = flags;
    TraceVertexSetPos(&v, p);
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// The square |x|, |y| <= 10 at z 0, clockwise unless ccw.
Trace_t* Square10(bool ccw) {
  std::vector<Vec3_t> p{{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}, {-10, -10, 0}};
  if (!ccw) std::reverse(p.begin(), p.end());
  return Poly(p, 0);
}

struct Levels {
  TahLevel_t* ring = nullptr;
  ~Levels() { TahFreeLevels(&ring); }
  TahLevel_t* Add(double z) {
    TahLevel_t* l = TahLevelCreate(z);
    BsListAppendTyped(l, &ring);
    return l;
  }
};

std::vector<const Trace_t*> LevelTraces(const TahLevel_t* level) {
  std::vector<const Trace_t*> out;
  const TraceListNode_t* n = level->traces;
  if (n == nullptr) return out;
  do {
    out.push_back(n->trace);
    n = TraceListNext(n);
  } while (n != level->traces);
  return out;
}

// 1e-9 from the square's sides.
bool OnSquare(const Vec3_t& p) {
  return (std::fabs(std::fabs(p.x) - 10) < 1e-9 && std::fabs(p.y) <= 10 + 1e-9) ||
         (std::fabs(std::fabs(p.y) - 10) < 1e-9 && std::fabs(p.x) <= 10 + 1e-9);
}

// Distance in XY from p to the polyline.
double ToPolyline(const Vec3_t& p, const std::vector<Vec3_t>& line) {
  double best = DBL_MAX;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const double dx = line[i + 1].x - line[i].x, dy = line[i + 1].y - line[i].y;
    const double len2 = dx * dx + dy * dy;
    double u = len2 > 0 ? ((p.x - line[i].x) * dx + (p.y - line[i].y) * dy) / len2 : 0.0;
    u = std::clamp(u, 0.0, 1.0);
    best = std::min(best, std::hypot(p.x - line[i].x - u * dx, p.y - line[i].y - u * dy));
  }
  return best;
}

// Open contours crossing (or ending short of) the square containment become
// the region of the square left of them: its area from geometry, its every
// vertex on the square or on the contour, at the level's height, with both
// vertex kinds present (the containment side counts as a free edge).
TEST(TahScanCloseAlongContainment, AnOpenContourCrossingTheContainmentBoundsARegionLeftOfIt) {
  constexpr double kGap = 1.0;
  // The V from (-11, 5) through (0, -5): below it within the square lies
  // 2 x integral over 0..10 of (5 + 10x/11) dx = 100 + 1000/11.
  const double belowV = 100.0 + 1000.0 / 11.0;
  struct Case {
    const char* what;
    std::vector<Vec3_t> contour;
    double area;
  };
  const std::vector<Case> cases = {
      {"across left to right", {{-11, 2, 0}, {0, 2, 0}, {11, 2, 0}}, 20.0 * 8.0},
      {"across right to left", {{11, 2, 0}, {0, 2, 0}, {-11, 2, 0}}, 20.0 * 12.0},
      {"ending half a gap short", {{-9.5, -4, 0}, {9.5, -4, 0}}, 20.0 * 14.0},
      {"bent", {{-11, 5, 0}, {0, -5, 0}, {11, 5, 0}}, 400.0 - belowV},
  };
  for (const Case& c : cases) {
    for (bool ccw : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (ccw ? " ccw" : " cw"));
      Nodes containment;
      containment.Add(Node(Square10(ccw)));
      Levels levels;
      TahLevel_t* level = levels.Add(3.0);
      std::vector<Vec3_t> at3 = c.contour;
      for (Vec3_t& p : at3) p.z = 3.0;
      ASSERT_EQ(TraceListAppend(Poly(at3, TRACE_VF_KIND2), &level->traces), ERR_OK);
      // A closed contour of the same level stays as it is.
      ASSERT_EQ(TraceListAppend(Ring(-8, 8, 0.5, 3.0, 16), &level->traces), ERR_OK);
      ASSERT_EQ(TahScanCloseAlongContainment(nullptr, kGap, containment.ring, levels.ring), ERR_OK);
      const std::vector<const Trace_t*> traces = LevelTraces(level);
      ASSERT_EQ(traces.size(), 2u);
      EXPECT_NEAR(First(traces[0]).x, -7.5, 1e-12);
      const Trace_t* region = traces[1];
      EXPECT_EQ(TraceIsClosed(region), 1);
      double area = 0;
      ASSERT_EQ(TraceArea(region, &area), ERR_OK);
      EXPECT_NEAR(std::fabs(area), c.area, 1e-6);
      bool sawContour = false, sawContainment = false;
      for (RingNode_t* n = region->nodes;;) {
        const TraceVertex_t* v = TraceNodeVertex(n);
        const Vec3_t p = TraceVertexPos(v);
        EXPECT_NEAR(p.z, 3.0, 1e-12);
        EXPECT_TRUE(OnSquare(p) || ToPolyline(p, at3) < 1e-9) << p.x << " " << p.y;
        // Nothing beyond the containment: the extensions and stubs are gone.
        EXPECT_LE(std::max(std::fabs(p.x), std::fabs(p.y)), 10 + 1e-9);
        sawContour = sawContour || (v->flags & kTahScanCloseContourVertex) != 0;
        sawContainment = sawContainment || (v->flags & kTahScanCloseContainmentVertex) != 0;
        n = RingNodeNext(n);
        if (n == region->nodes) break;
      }
      EXPECT_TRUE(sawContour);
      EXPECT_TRUE(sawContainment);
      EXPECT_EQ(TahScanTraceHasFreeEdge(region), 1);
    }
  }
}

// The scan builder's contours carry vertex records wider than a
// TraceVertex_t: the containment's pieces are chained with them all the
// same (they were refused as rings of another record size).
TEST(TahScanCloseAlongContainment, ContoursWithWiderVertexRecordsCloseToo) {
  constexpr double kGap = 1.0;
  Nodes containment;
  containment.Add(Node(Square10(true)));
  Levels levels;
  TahLevel_t* level = levels.Add(3.0);
  Trace_t* model = nullptr;
  ASSERT_EQ(RingCreate(static_cast<int>(sizeof(TraceVertex_t)) + 24, &model), ERR_OK);
  Trace_t* narrow = Poly({{-11, 2, 3}, {0, 2, 3}, {11, 2, 3}}, TRACE_VF_KIND2);
  Trace_t* wide = nullptr;
  ASSERT_EQ(TraceCopyLike(model, narrow, &wide), ERR_OK);
  RingDestroy(&narrow);
  RingDestroy(&model);
  ASSERT_EQ(TraceListAppend(wide, &level->traces), ERR_OK);
  ASSERT_EQ(TahScanCloseAlongContainment(nullptr, kGap, containment.ring, levels.ring), ERR_OK);
  const std::vector<const Trace_t*> traces = LevelTraces(level);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(TraceIsClosed(traces[0]), 1);
  double area = 0;
  ASSERT_EQ(TraceArea(traces[0], &area), ERR_OK);
  EXPECT_NEAR(std::fabs(area), 20.0 * 8.0, 1e-6);
}

TEST(TahScanCloseAlongContainment, OpenContoursThatCannotCloseLeaveAndBadInputChangesNothing) {
  constexpr double kGap = 1.0;
  Nodes containment;
  containment.Add(Node(Square10(true)));
  Levels levels;
  // One level with an open arc far inside (its ends 8 apart: more than
  // 3.5 gaps), one with a contour crossing only once (no region).
  TahLevel_t* inner = levels.Add(2.0);
  TahLevel_t* once = levels.Add(1.0);
  TahLevel_t* untouched = levels.Add(0.0);
  ASSERT_EQ(TraceListAppend(Poly({{-4, 0, 2}, {0, 4, 2}, {4, 0, 2}}), &inner->traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(Poly({{0, 0, 1}, {12, 0, 1}}), &once->traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(Ring(0, 0, 3, 0.0, 32), &untouched->traces), ERR_OK);

  // Bad gaps and missing inputs change nothing.
  for (double gap : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(TahScanCloseAlongContainment(nullptr, gap, containment.ring, levels.ring), ERR_BAD_ARG) << gap;
  EXPECT_EQ(TahScanCloseAlongContainment(nullptr, kGap, nullptr, levels.ring), ERR_OK);
  EXPECT_EQ(TahScanCloseAlongContainment(nullptr, kGap, containment.ring, nullptr), ERR_OK);
  EXPECT_EQ(LevelTraces(inner).size(), 1u);
  EXPECT_EQ(LevelTraces(once).size(), 1u);

  ASSERT_EQ(TahScanCloseAlongContainment(nullptr, kGap, containment.ring, levels.ring), ERR_OK);
  EXPECT_TRUE(LevelTraces(inner).empty());
  EXPECT_TRUE(LevelTraces(once).empty());
  ASSERT_EQ(LevelTraces(untouched).size(), 1u);
  EXPECT_EQ(TraceIsClosed(LevelTraces(untouched)[0]), 1);
  // The containment is the caller's, oriented in place, not consumed.
  int32_t o = 0;
  ASSERT_EQ(TraceOrientation(containment.ring->boundary, &o), ERR_OK);
  EXPECT_GT(o, 0);
}

// ---- Ramped entries ---------------------------------------------------------------

// Ramps go in front of the pass lists of every node of a stack, the ramp
// angle read in degrees: a ramp never steeper than its angle, descending to
// the pass start. The entry type is handed on: a node at the bottom of its
// stack gets the zig-zag or the helix asked for, while a node above another
// contour, which counts as its island, falls back on the ramp along the
// pass. A node without pass lists gets none.
TEST(TahScanRampEntries, EveryNodeWithPassListsRampsByTheEntryTypeAtTheAngleInDegrees) {
  struct Case {
    int32_t entryType;
    int32_t code;
  };
  for (const Case& c : {Case{TAH_ENTRY_LINEAR, PATH_SEG_RAMP_LINEAR}, Case{TAH_ENTRY_HELIX, PATH_SEG_RAMP_HELIX}}) {
    SCOPED_TRACE(c.entryType);
    Nodes stacks;
    TraceNestNode_t* top = Chain({Ring(0, 0, 15, 5, 64), Ring(0, 0, 15, 4, 64), Ring(0, 0, 15, 3, 64)});
    stacks.Add(top);
    TraceNestNode_t* bottom = top->children->children;
    for (TraceNestNode_t* n : {top, bottom}) {
      const double z = First(n->boundary).z;
      TraceListNode_t* list = nullptr;
      ASSERT_EQ(TraceListAppend(Poly({{-4, -4, z}, {4, -4, z}, {4, 4, z}, {-4, 4, z}, {-4, -4, z}}), &list), ERR_OK);
      list->segmentCode = PATH_SEG_CUT;
      TraceListListNode_t* pl = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
      bslist_links::LinkSelf(pl);
      pl->traces = list;
      BsListAppendTyped(pl, &n->traceLists);
    }
    constexpr double kAngleDeg = 10.0;
    ASSERT_EQ(TahScanRampEntries(kTol, 0, 100.0, 2.0, c.entryType, 2.0, kAngleDeg, 1.5, 2.0, stacks.ring), ERR_OK);
    EXPECT_EQ(top->children->traceLists, nullptr);
    for (TraceNestNode_t* n : {top, bottom}) {
      const std::vector<TraceListNode_t*> passes = PassesOf(n->traceLists);
      ASSERT_EQ(passes.size(), 2u);
      EXPECT_EQ(passes[0]->segmentCode, n == bottom ? c.code : PATH_SEG_RAMP_CONTOUR);
      EXPECT_EQ(passes[1]->segmentCode, PATH_SEG_CUT);
      const Trace_t* ramp = passes[0]->trace;
      EXPECT_LT(D3(Last(ramp), First(passes[1]->trace)), 1e-9);
      EXPECT_GT(First(ramp).z, First(passes[1]->trace).z + 1.0);
      double steepest = 0;
      for (RingNode_t* v = ramp->nodes; RingNodeNext(v) != ramp->nodes; v = RingNodeNext(v)) {
        const Vec3_t a = TraceVertexPos(TraceNodeVertex(v)), b = TraceVertexPos(TraceNodeVertex(RingNodeNext(v)));
        EXPECT_GE(a.z, b.z - 1e-12);
        if (XY(a, b) > 1e-9) steepest = std::max(steepest, (a.z - b.z) / XY(a, b));
      }
      EXPECT_GT(steepest, 0.0);
      EXPECT_LE(steepest, std::tan(kAngleDeg * M_PI / 180.0) + 1e-6);
    }
  }
  EXPECT_EQ(TahScanRampEntries(kTol, 0, 100.0, 2.0, TAH_ENTRY_LINEAR, 2.0, 10.0, 1.5, 2.0, nullptr), ERR_BAD_ARG);
}

// ---- Output -------------------------------------------------------------------

// The markers and moves of a document as a compact list: "Z" ZLEVEL, "C"
// CUT, "F" move kind 10, "L" line lead-in, "A" arc lead, "O" line lead-out,
// "P" approach, "R" ramp; moves are not listed.
// A CUT marker directly followed by another marker is the move kind the
// pass output puts before a pass, not a contour's cut: it is left out.
std::string Markers(const ClsDocument_t* doc) {
  std::string s;
  const std::vector<CLSToolOp_t*> records = Records(doc);
  for (size_t i = 0; i < records.size(); ++i) {
    const CLSToolOp_t* r = records[i];
    if (r->type != CLS_REC_MARKER) continue;
    if (r->marker == CLS_MK_CUT && i + 1 < records.size() && records[i + 1]->type == CLS_REC_MARKER) continue;
    switch (r->marker) {
      case CLS_MK_ZLEVEL: s += 'Z'; break;
      case CLS_MK_CUT: s += 'C'; break;
      case CLS_MK_FEEDFACTOR_CUT: s += 'F'; break;
      case CLS_MK_HLINEAR_ENGAGE: s += 'L'; break;
      case CLS_MK_HRADIAL_ENGAGE: s += 'A'; break;
      case CLS_MK_HLINEAR_RETRACT: s += 'O'; break;
      case CLS_MK_APPROACH_2: s += 'P'; break;
      case CLS_MK_PATHRAMP_ENGAGE: s += 'R'; break;
      default: break;
    }
  }
  return s;
}

struct OutputScene {
  levelscene::Scene scene{Hemisphere()};
  ClsDocPtr doc = NewDoc();
  MopEngageRetract_t er{};
  OutputScene() {
    er.engageType = 5;
    er.engageRadius = 1.0;
    er.retractType = 5;
    er.retractRadius = 1.0;
  }
};

TEST(TahScanOutputContour, LeadsWhereNoLinkArrivesOrLeavesAndFromTheParametersWithNoLeads) {
  OutputScene o;
  Nodes nodes;
  nodes.Add(Chain({Ring(0, 0, WaterlineRadius(10), 10, 300), Ring(0, 0, WaterlineRadius(9), 9, 300)}));
  ASSERT_EQ(TahScanLinkStacks(0, kTol, o.scene.positions, o.scene.context, nodes.ring), ERR_OK);
  ASSERT_EQ(TahScanOutputStack(kTol, 0, &o.er, 40, o.scene.context, o.scene.positions, nullptr, nodes.ring,
                               o.doc.get()),
            ERR_OK);
  // The top enters by an arc, runs on by the link (no lead-out), the
  // bottom is entered by the link (no lead-in) and leaves by an arc.
  const std::string linked = Markers(o.doc.get());
  EXPECT_EQ(linked.front(), 'Z');
  EXPECT_NE(linked.find("ZAC"), std::string::npos) << linked;
  EXPECT_NE(linked.find("F"), std::string::npos) << linked;
  EXPECT_EQ(std::count(linked.begin(), linked.end(), 'A'), 2) << linked;
  EXPECT_EQ(std::count(linked.begin(), linked.end(), 'Z'), 2) << linked;

  OutputScene n;
  n.er.noLeads = 1;
  ASSERT_EQ(TahScanOutputStack(kTol, 0, &n.er, 40, n.scene.context, n.scene.positions, nullptr, nodes.ring,
                               n.doc.get()),
            ERR_OK);
  const std::string all = Markers(n.doc.get());
  EXPECT_EQ(std::count(all.begin(), all.end(), 'A'), 4) << all;
}

TEST(TahScanOutputContourLeads, ArcLeadsOnTheFreeSideAndGougingLeadsLeftOut) {
  OutputScene o;
  const double r = WaterlineRadius(10);
  Trace_t* ring = Ring(0, 0, r, 10, 300);
  ASSERT_EQ(TahScanOutputContourLeads(kTol, kTahScanLeadIn | kTahScanLeadOut, &o.er, 40, o.scene.context,
                                      o.scene.positions, ring, o.doc.get()),
            ERR_OK);
  EXPECT_EQ(Markers(o.doc.get()), "ZACA");
  // Every lead point (the CIRCLE records' ends) lies outside the waterline:
  // the free side of a boss.
  int circles = 0;
  for (CLSToolOp_t* rec : Records(o.doc.get())) {
    if (rec->type == CLS_REC_GOTO) {
      EXPECT_GE(std::hypot(ClsMovePoint(rec)->x, ClsMovePoint(rec)->y), r - 1e-6);
    }
    if (rec->type == CLS_REC_CIRCLE) ++circles;
  }
  EXPECT_GT(circles, 0);
  // Inside the waterline the part rises: a lead into it is left out and the
  // contour starts directly.
  OutputScene in;
  Trace_t* inner = Ring(0, 0, r, 10, 300, 0.0, TRACE_VF_KIND1, true);
  in.er.engageType = 4;
  in.er.engageLength = 3.0;
  in.er.engageAngle = 90.0;
  // A line along the inward normal: the free side is found, so it leaves
  // outwards; a lead along the tangent with a huge length reaches round
  // the hemisphere's flank and collides.
  ASSERT_EQ(TahScanOutputContourLeads(kTol, kTahScanLeadIn, &in.er, 40, in.scene.context, in.scene.positions, inner,
                                      in.doc.get()),
            ERR_OK);
  EXPECT_EQ(Markers(in.doc.get()), "ZLC");
  // Along the pocket's wall, a line lead back along the tangent runs into
  // the frame across the pocket's end: left out. Turned out to the free
  // side (90 degrees) it stays in the pocket.
  for (double angle : {0.0, 90.0}) {
    levelscene::Scene pocket;
    ClsDocPtr doc = NewDoc();
    MopEngageRetract_t er{};
    er.engageType = 4;
    er.engageLength = angle > 0 ? 2.0 : 12.0;
    er.engageAngle = angle;
    Trace_t* wall = Segment({22, -3, 1}, {22, 3, 1});
    ASSERT_EQ(TahScanOutputContourLeads(kTol, kTahScanLeadIn, &er, 40, pocket.context, pocket.positions, wall,
                                        doc.get()),
              ERR_OK);
    EXPECT_EQ(Markers(doc.get()), angle > 0 ? "ZLC" : "ZC") << angle;
    RingDestroy(&wall);
  }
  RingDestroy(&ring);
  RingDestroy(&inner);
}

TEST(TahScanOutputContourLeads, TheLineLeadInTurnsByItsOwnAngleWithAZeroApproachAngle) {
  OutputScene o;
  o.er.engageType = 4;
  o.er.engageLength = 2.0;
  o.er.engageAngle = 45.0;
  o.er.engageLiftFlag = 0;  // no approach line, approach angle 0
  const double r = WaterlineRadius(5);
  Trace_t* ring = Ring(0, 0, r, 5, 300);
  ASSERT_EQ(TahScanOutputContourLeads(kTol, kTahScanLeadIn, &o.er, 40, o.scene.context, o.scene.positions, ring,
                                      o.doc.get()),
            ERR_OK);
  EXPECT_EQ(Markers(o.doc.get()), "ZLC");
  // The lead's first point: 2 back along the tangent turned 45 degrees out.
  const CLSToolOp_t* leadStart = nullptr;
  bool inLead = false;
  for (CLSToolOp_t* rec : Records(o.doc.get())) {
    if (rec->type == CLS_REC_MARKER) inLead = rec->marker == CLS_MK_HLINEAR_ENGAGE;
    if (inLead && rec->type == CLS_REC_GOTO && leadStart == nullptr) leadStart = rec;
  }
  ASSERT_NE(leadStart, nullptr);
  const Vec3_t p = *ClsMovePoint(leadStart);
  // Start (r, 0), the first chord's direction t, the free side outwards.
  const Vec3_t a = TraceVertexPos(TraceNodeVertex(ring->nodes));
  const Vec3_t b = TraceVertexPos(TraceNodeVertex(RingNodeNext(ring->nodes)));
  const double l = XY(a, b);
  const double tx = (b.x - a.x) / l, ty = (b.y - a.y) / l;
  const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
  EXPECT_NEAR(p.x, r + 2.0 * (-c * tx + s * ty), 1e-6);
  EXPECT_NEAR(p.y, 2.0 * (-c * ty - s * tx), 1e-6);
  RingDestroy(&ring);
}

TEST(TahScanOutputStacksHeightBuffer, StacksClimbingUpWriteTheirChildrenFirst) {
  OutputScene o;
  o.er.noLeads = 0;
  o.er.engageType = 0;
  o.er.retractType = 0;
  Nodes nodes;
  nodes.Add(Chain({Ring(0, 0, WaterlineRadius(3), 3, 100), Ring(0, 0, WaterlineRadius(6), 6, 100)}));  // up
  nodes.Add(Chain({Ring(0, 0, WaterlineRadius(9), 9, 100), Ring(0, 0, WaterlineRadius(8), 8, 100)}));  // down
  TraceNestNode_t* holder = Node(nullptr);
  auto* pl = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  bslist_links::LinkSelf(pl);
  BsListAppendTyped(pl, &holder->traceLists);
  ASSERT_EQ(TraceListAppend(Ring(30, 30, 1, 1, 16), &pl->traces), ERR_OK);
  nodes.Add(holder);
  ASSERT_EQ(TahScanOutputStacksHeightBuffer(kTol, &o.er, 40, o.scene.context, o.scene.positions, nodes.ring,
                                            o.doc.get()),
            ERR_OK);
  std::vector<double> cutHeights;
  bool afterCut = false;
  for (CLSToolOp_t* rec : Records(o.doc.get())) {
    if (rec->type == CLS_REC_MARKER) afterCut = rec->marker == CLS_MK_CUT;
    if (afterCut && rec->type == CLS_REC_GOTO) {
      const double z = ClsMovePoint(rec)->z;
      if (cutHeights.empty() || std::fabs(cutHeights.back() - z) > 1e-9) cutHeights.push_back(z);
      afterCut = false;
    }
  }
  EXPECT_EQ(cutHeights, (std::vector<double>{6, 3, 9, 8, 1}));
  const std::string m = Markers(o.doc.get());
  EXPECT_EQ(std::count(m.begin(), m.end(), 'Z'), 5) << m;
}

TEST(TahScanOutputStack, ChildrenAboveTheParentFirstThenTheParentAndItsChain) {
  OutputScene o;
  o.er.engageType = 0;
  o.er.retractType = 0;
  Nodes nodes;
  TraceNestNode_t* top = Chain({Ring(0, 0, 10, 5, 64), Ring(0, 0, 10, 4, 64)});
  BsListAppendTyped(Chain({Ring(3, 0, 1, 6, 16)}), &top->children);    // above: first
  BsListAppendTyped(Chain({Ring(-3, 0, 1, 4.5, 16)}), &top->children);  // below: last
  nodes.Add(top);
  ASSERT_EQ(TahScanOutputStack(kTol, 0, &o.er, 40, nullptr, nullptr, nullptr, nodes.ring, o.doc.get()), ERR_OK);
  std::vector<double> order;
  bool afterCut = false;
  for (CLSToolOp_t* rec : Records(o.doc.get())) {
    if (rec->type == CLS_REC_MARKER) afterCut = rec->marker == CLS_MK_CUT;
    if (afterCut && rec->type == CLS_REC_GOTO) {
      order.push_back(ClsMovePoint(rec)->z);
      afterCut = false;
    }
  }
  EXPECT_EQ(order, (std::vector<double>{6, 5, 4, 4.5}));
  ASSERT_EQ(TahScanClearVisitMarks(nullptr, nodes.ring), ERR_OK);
  for (TraceNestNode_t* k : testsupport::NestRingNodes(top->children)) EXPECT_EQ(k->visitMarks & kTahScanVisitMarks, 0);
}

TEST(TahScanOutput, BadInputIsRefusedAndDegenerateContoursWriteNoMoves) {
  OutputScene o;
  Trace_t* ring = Ring(0, 0, WaterlineRadius(5), 5, 100);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double tol : {0.0, nan, -1.0})
    EXPECT_EQ(TahScanOutputContourLeads(tol, 3, &o.er, 40, o.scene.context, o.scene.positions, ring, o.doc.get()),
              ERR_BAD_ARG);
  MopEngageRetract_t badAngle = o.er;
  badAngle.engageAngle = nan;
  EXPECT_EQ(TahScanOutputContourLeads(kTol, 3, &badAngle, 40, o.scene.context, o.scene.positions, ring, o.doc.get()),
            ERR_BAD_ARG);
  EXPECT_EQ(TahScanOutputContourLeads(kTol, 3, nullptr, 40, nullptr, nullptr, ring, o.doc.get()), ERR_BAD_ARG);
  EXPECT_EQ(TahScanOutputStack(kTol, 0, &o.er, 40, nullptr, nullptr, nullptr, nullptr, o.doc.get()), ERR_BAD_ARG);
  EXPECT_EQ(TahScanLinkStacks(0, kTol, nullptr, nullptr, nullptr), ERR_BAD_ARG);
  Nodes some;
  some.Add(Node(Ring(0, 0, 1, 1, 8)));
  EXPECT_EQ(TahScanLinkStacks(0, nan, nullptr, nullptr, some.ring), ERR_BAD_ARG);
  EXPECT_EQ(TahScanMergeStacks(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TahScanSortByStackTop(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(Records(o.doc.get()).size(), 0u) << "refused calls append nothing";
  // Leads of length and radius 0, or without a context: none.
  MopEngageRetract_t zero{};
  zero.engageType = 4;
  zero.retractType = 5;
  ASSERT_EQ(TahScanOutputContourLeads(kTol, 3, &zero, 40, o.scene.context, o.scene.positions, ring, o.doc.get()),
            ERR_OK);
  ASSERT_EQ(TahScanOutputContourLeads(kTol, 3, &o.er, 40, nullptr, nullptr, ring, o.doc.get()), ERR_OK);
  EXPECT_EQ(Markers(o.doc.get()), "ZCZC");
  // One vertex, no vertices, an empty pass.
  Nodes odd;
  TraceNestNode_t* one = Node(Segment({1, 1, 1}, {1, 1, 1}));
  TraceNestNode_t* none = nullptr;
  {
    Trace_t* empty = nullptr;
    ASSERT_EQ(TraceCreate(&empty), ERR_OK);
    none = Node(empty);
    auto* pl = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    bslist_links::LinkSelf(pl);
    Trace_t* emptyPass = nullptr;
    ASSERT_EQ(TraceCreate(&emptyPass), ERR_OK);
    ASSERT_EQ(TraceListAppend(emptyPass, &pl->traces), ERR_OK);
    BsListAppendTyped(pl, &none->traceLists);
  }
  BsListAppendTyped(none, &one->children);
  odd.Add(one);
  ASSERT_EQ(TahScanLinkStacks(1, kTol, o.scene.positions, o.scene.context, odd.ring), ERR_OK);
  ClsDocPtr doc = NewDoc();
  ASSERT_EQ(TahScanOutputStack(kTol, 0, &o.er, 40, o.scene.context, o.scene.positions, nullptr, odd.ring, doc.get()),
            ERR_OK);
  RingDestroy(&ring);
}

// ---- Single steps and simpler forms ----------------------------------------------

// The heights of the cuts of a document, one per contour.
std::vector<double> CutHeights(const ClsDocument_t* doc) {
  std::vector<double> out;
  bool afterCut = false;
  for (CLSToolOp_t* rec : Records(doc)) {
    if (rec->type == CLS_REC_MARKER) afterCut = rec->marker == CLS_MK_CUT;
    if (afterCut && rec->type == CLS_REC_GOTO) {
      out.push_back(ClsMovePoint(rec)->z);
      afterCut = false;
    }
  }
  return out;
}

TEST(TahScanOutputRoot, UpWhenTheFirstChildStartsHigherElseDownAndNoneWithoutContour) {
  struct RootCase {
    const char* what;
    std::vector<double> chain;
    std::vector<double> want;
  };
  const RootCase cases[] = {
      {"climbing", {3, 6, 8}, {8, 6, 3}},
      {"descending", {9, 8, 2}, {9, 8, 2}},
      {"alone", {4}, {4}},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.what);
    ClsDocPtr doc = NewDoc();
    MopEngageRetract_t er{};
    std::vector<Trace_t*> rings;
    for (double z : c.chain) rings.push_back(Ring(0, 0, 10, z, 32));
    Nodes nodes;
    nodes.Add(Chain(rings));
    ASSERT_EQ(TahScanOutputRoot(kTol, &er, 40, nullptr, nullptr, nodes.ring, doc.get()), ERR_OK);
    EXPECT_EQ(CutHeights(doc.get()), c.want);
  }
  ClsDocPtr doc = NewDoc();
  MopEngageRetract_t er{};
  Nodes holder;
  holder.Add(Node(nullptr));
  EXPECT_EQ(TahScanOutputRoot(kTol, &er, 40, nullptr, nullptr, holder.ring, doc.get()), ERR_BAD_ARG);
  EXPECT_EQ(TahScanOutputRoot(kTol, &er, 40, nullptr, nullptr, nullptr, doc.get()), ERR_BAD_ARG);
  EXPECT_TRUE(Records(doc.get()).empty());
}

TEST(TahScanOutputNest, EveryRootAfterTheOneBeforeWithTheMarksClearedAfter) {
  ClsDocPtr doc = NewDoc();
  MopEngageRetract_t er{};
  Nodes nodes;
  TraceNestNode_t* first = Chain({Ring(0, 0, 10, 5, 32), Ring(0, 0, 10, 4, 32)});
  BsListAppendTyped(Chain({Ring(3, 0, 1, 6, 16)}), &first->children);  // above its parent: written first
  nodes.Add(first);
  nodes.Add(Chain({Ring(40, 0, 3, 7, 32), Ring(40, 0, 3, 2, 32)}));
  first->visitMarks = kTahScanVisited;  // stale marks are cleared first
  ASSERT_EQ(TahScanOutputNest(kTol, 0, &er, 40, nullptr, nullptr, nodes.ring, doc.get()), ERR_OK);
  EXPECT_EQ(CutHeights(doc.get()), (std::vector<double>{6, 5, 4, 7, 2}));
  std::vector<TraceNestNode_t*> all = testsupport::NestRingNodes(nodes.ring);
  while (!all.empty()) {
    TraceNestNode_t* n = all.back();
    all.pop_back();
    EXPECT_EQ(n->visitMarks & kTahScanVisitMarks, 0);
    for (TraceNestNode_t* k : testsupport::NestRingNodes(n->children)) all.push_back(k);
  }
  EXPECT_EQ(TahScanOutputNest(kTol, 0, &er, 40, nullptr, nullptr, nullptr, doc.get()), ERR_BAD_ARG);
  EXPECT_EQ(TahScanOutputNest(kTol, 0, nullptr, 40, nullptr, nullptr, nodes.ring, doc.get()), ERR_BAD_ARG);
}

TEST(TahScanMergeStacksSimple, EachStackGoesUnderItsSmallestContainingHost) {
  Nodes stacks;
  TraceNestNode_t* big = Chain({Ring(0, 0, 20, 10, 64), Ring(0, 0, 20, 9, 64)});
  // Its widest contour is its bottom: the top's box lies in it.
  TraceNestNode_t* middle = Chain({Ring(5, 0, 4, 6, 64), Ring(5, 0, 6, 5, 64)});
  TraceNestNode_t* small = Chain({Ring(5, 0, 1, 12, 32)});  // above both: the simple merge ignores heights
  TraceNestNode_t* apart = Chain({Ring(60, 0, 2, 10, 32)});
  TraceNestNode_t* alsoInBig = Chain({Ring(-12, 0, 3, 4, 32)});
  for (TraceNestNode_t* n : {small, big, apart, middle, alsoInBig}) stacks.Add(n);
  ASSERT_EQ(TahScanMergeStacksSimple(&stacks.ring), ERR_OK);
  EXPECT_EQ(testsupport::NestRingNodes(stacks.ring), (std::vector<TraceNestNode_t*>{big, apart}));
  // The host's own chain stays its first child; the guests follow.
  const std::vector<TraceNestNode_t*> underBig = testsupport::NestRingNodes(big->children);
  ASSERT_EQ(underBig.size(), 3u);
  EXPECT_EQ(underBig[1], middle);
  EXPECT_EQ(underBig[2], alsoInBig);
  const std::vector<TraceNestNode_t*> underMiddle = testsupport::NestRingNodes(middle->children);
  ASSERT_EQ(underMiddle.size(), 2u);
  EXPECT_EQ(underMiddle[1], small);
  EXPECT_EQ(TahScanMergeStacksSimple(nullptr), ERR_BAD_ARG);
}

TEST(TahScanExtendEnds, BothEndsGrowAlongTheirTangentsFlaggedAsExtensions) {
  Trace_t* t = Segment({0, 0, 1}, {3, 4, 1});
  Trace_t* out = nullptr;
  ASSERT_EQ(TahScanExtendEnds(2.5, t, &out), ERR_OK);
  ASSERT_EQ(RingCount(out), 4);
  EXPECT_NEAR(D3(First(out), Vec3_t{-1.5, -2, 1}), 0.0, 1e-12);
  EXPECT_NEAR(D3(Last(out), Vec3_t{4.5, 6, 1}), 0.0, 1e-12);
  EXPECT_EQ(TraceFirstVertex(out)->flags, kTahScanExtensionVertex);
  EXPECT_EQ(TraceLastVertex(out)->flags, kTahScanExtensionVertex);
  RingDestroy(&out);
  for (double bad : {-1.0, std::nan("")}) EXPECT_EQ(TahScanExtendEnds(bad, t, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(TahScanExtendEnds(1.0, nullptr, &out), ERR_BAD_ARG);
  RingDestroy(&t);
}

TEST(TahScanAlignPreferredStarts, RestartsAtAFarVertexCarryingBothBits) {
  // Down the chain: the top has the preferred vertex at index 8 (10 away),
  // the second has it within the distance, the third has bit 0x40 only.
  std::vector<Trace_t*> rings{Ring(0, 0, 5, 3, 16, 0.0, 0), Ring(0, 0, 5, 2, 16, 0.0, 0), Ring(0, 0, 5, 1, 16, 0.0, 0)};
  auto vertexAt = [](Trace_t* t, int index) {
    RingNode_t* n = t->nodes;
    for (int i = 0; i < index; ++i) n = RingNodeNext(n);
    return TraceNodeVertex(n);
  };
  vertexAt(rings[0], 8)->flags = kTahMorePreferredStart;
  vertexAt(rings[1], 1)->flags = kTahMorePreferredStart;
  vertexAt(rings[2], 8)->flags = TRACE_VF_BREAK;
  const Vec3_t far = TraceVertexPos(vertexAt(rings[0], 8));
  Nodes nodes;
  nodes.Add(Chain(rings));
  ASSERT_EQ(TahScanAlignPreferredStarts(3.0, nodes.ring), ERR_OK);
  EXPECT_NEAR(XY(First(rings[0]), far), 0.0, 1e-9);
  EXPECT_NEAR(XY(First(rings[1]), Vec3_t{5, 0, 0}), 0.0, 1e-9);
  EXPECT_NEAR(XY(First(rings[2]), Vec3_t{5, 0, 0}), 0.0, 1e-9);
  EXPECT_EQ(TahScanAlignPreferredStarts(3.0, nullptr), ERR_BAD_ARG);
}

TEST(TahScanAlignTreeStarts, EachChildStartsNearestItsParentsStart) {
  // A parent starting at angle 0, a child turned by 0.3 with a grandchild
  // turned by 1.1, and a second root: every child restarts at the point of
  // its contour nearest its parent's (new) start.
  Nodes nodes;
  TraceNestNode_t* root = Chain({Ring(0, 0, 10, 5, 64, 0.7), Ring(0, 0, 8, 4, 64, 0.3), Ring(0, 0, 6, 3, 64, 1.1)});
  BsListAppendTyped(Chain({Ring(0, 0, 7, 4.5, 64, 2.0)}), &root->children);
  nodes.Add(root);
  nodes.Add(Chain({Ring(40, 0, 10, 5, 64, 0.0), Ring(40, 0, 8, 4, 64, 2.5)}));
  ASSERT_EQ(TahScanAlignTreeStartsRoots(nodes.ring), ERR_OK);
  std::vector<TraceNestNode_t*> todo = testsupport::NestRingNodes(nodes.ring);
  int checked = 0;
  while (!todo.empty()) {
    TraceNestNode_t* p = todo.back();
    todo.pop_back();
    for (TraceNestNode_t* c : testsupport::NestRingNodes(p->children)) {
      // Brute force: the child's segments sampled finely, the least 3D
      // distance to the parent's start.
      const Vec3_t ps = First(p->boundary);
      std::vector<Vec3_t> pts;
      for (const RingNode_t* v = c->boundary->nodes;;) {
        pts.push_back(TraceVertexPos(TraceNodeVertex(v)));
        v = RingNodeNext(v);
        if (v == c->boundary->nodes) break;
      }
      double best = DBL_MAX;
      for (size_t i = 0; i + 1 < pts.size(); ++i) {
        for (int k = 0; k <= 200; ++k) {
          const double f = k / 200.0;
          const Vec3_t q{pts[i].x + f * (pts[i + 1].x - pts[i].x), pts[i].y + f * (pts[i + 1].y - pts[i].y),
                         pts[i].z + f * (pts[i + 1].z - pts[i].z)};
          best = std::min(best, D3(q, ps));
        }
      }
      EXPECT_LE(D3(First(c->boundary), ps), best + 1e-9);
      EXPECT_NEAR(D3(First(c->boundary), ps), best, 1e-3);
      ++checked;
      todo.push_back(c);
    }
  }
  EXPECT_EQ(checked, 4);
  EXPECT_EQ(TahScanAlignTreeStarts(nullptr), ERR_BAD_ARG);
}

}  // namespace
