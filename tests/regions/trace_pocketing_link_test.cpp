// Linking of pass trees: outside-in and inside-out walks, start points, the
// depth-first linker with its corner clean-up splicing, and the utilities
// of the pocketing module.
#include "regions/TRACEPocketing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "buffers/LevelRecord.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

// A pass-tree node owning the trace.
TraceNestNode_t* Node(Trace_t* t) {
  TraceNestNode_t* n = nullptr;
  EXPECT_EQ(TracePocketingNodeCreate(t, &n), ERR_OK);
  return n;
}

void AddChild(TraceNestNode_t* parent, TraceNestNode_t* child) { BsListAppendTyped(child, &parent->children); }

// A counter-clockwise square starting at its lower left corner.
Trace_t* Square(double x0, double y0, double side) { return SquareTrace(x0, y0, x0 + side, y0 + side); }

// The square started at a point of its lower edge.
Trace_t* SquareFrom(double x0, double y0, double side, double startX) {
  return PolylineTrace({{startX, y0, 0},
                        {x0 + side, y0, 0},
                        {x0 + side, y0 + side, 0},
                        {x0, y0 + side, 0},
                        {x0, y0, 0},
                        {startX, y0, 0}});
}

struct OwnedRegion {
  TraceNestNode_t* region;
  explicit OwnedRegion(TraceNestNode_t* root) : region(Node(Square(-100, -100, 300))) { region->innerNest = root; }
  ~OwnedRegion() { TraceNestFreeAll(&region); }
  int Groups() const { return region->traceLists == nullptr ? 0 : BsListCount(region->traceLists); }
  std::vector<std::vector<int32_t>> Codes() const {
    std::vector<std::vector<int32_t>> out;
    if (region->traceLists == nullptr) return out;
    const TraceListListNode_t* g = region->traceLists;
    do {
      out.emplace_back();
      const TraceListNode_t* p = g->traces;
      do {
        out.back().push_back(p->segmentCode);
        p = TraceListNext(p);
      } while (p != g->traces);
      g = static_cast<const TraceListListNode_t*>(g->next);
    } while (g != region->traceLists);
    return out;
  }
  std::vector<const Trace_t*> Passes() const {
    std::vector<const Trace_t*> out;
    if (region->traceLists == nullptr) return out;
    const TraceListListNode_t* g = region->traceLists;
    do {
      const TraceListNode_t* p = g->traces;
      do {
        out.push_back(p->trace);
        p = TraceListNext(p);
      } while (p != g->traces);
      g = static_cast<const TraceListListNode_t*>(g->next);
    } while (g != region->traceLists);
    return out;
  }
};

struct GapCase {
  double gap;  // in stepovers
  int32_t flag3D;
  std::vector<std::vector<int32_t>> codes;
};

TEST(TracePocketingLinkPass, NearStartsAreLinkedFarOnesStartAGroup) {
  const double step = 2;
  const GapCase cases[] = {
      {1.41, 0, {{PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT}}},
      {1.42, 0, {{PATH_SEG_CUT}, {PATH_SEG_CUT}}},
      {0.5, 1, {{PATH_SEG_CUT}, {PATH_SEG_CUT}}},
      {0.0, 1, {{PATH_SEG_CUT, PATH_SEG_CUT}}},
  };
  for (const GapCase& c : cases) {
    TraceNestNode_t* root = Node(Square(0, 0, 40));
    AddChild(root, Node(Square(c.gap * step, 0, 10)));
    OwnedRegion r(root);
    ASSERT_EQ(TracePocketingLinkRegion(0, c.flag3D, step, 1, r.region), ERR_OK);
    EXPECT_EQ(r.Codes(), c.codes) << c.gap << " " << c.flag3D;
  }
}

TEST(TracePocketingLinkRegion, OneLoopOneGroupAndLinkingTwiceAddsNothing) {
  OwnedRegion r(Node(Square(0, 0, 10)));
  ASSERT_EQ(TracePocketingLinkRegion(1, 0, 1, 1, r.region), ERR_OK);
  EXPECT_EQ(r.Codes(), (std::vector<std::vector<int32_t>>{{PATH_SEG_CUT}}));
  EXPECT_EQ(r.region->innerNest->boundary, nullptr);
  ASSERT_EQ(TracePocketingLinkRegion(1, 0, 1, 1, r.region), ERR_OK);
  ASSERT_EQ(TracePocketingLinkRegion(1, 0, 1, 0, r.region), ERR_OK);
  EXPECT_EQ(r.Groups(), 1);
}

TEST(TracePocketingLinkPass, EntryOnPassLinksFromTheParentLoop) {
  TraceNestNode_t* root = Node(Square(0, 0, 20));
  AddChild(root, Node(SquareFrom(1, 1, 18, 10)));
  OwnedRegion r(root);
  ASSERT_EQ(TracePocketingLinkRegion(1, 0, 1, 1, r.region), ERR_OK);
  ASSERT_EQ(r.Codes(), (std::vector<std::vector<int32_t>>{{PATH_SEG_CUT}, {PATH_SEG_TRANSITION, PATH_SEG_CUT}}));
  const Trace_t* link = r.Passes()[1];
  ExpectPoints(TracePoints(link), {{10, 0, 0}, {10, 1, 0}});
  // Without the flag the inner loop starts a group alone.
  TraceNestNode_t* root2 = Node(Square(0, 0, 20));
  AddChild(root2, Node(SquareFrom(1, 1, 18, 10)));
  OwnedRegion r2(root2);
  ASSERT_EQ(TracePocketingLinkRegion(0, 0, 1, 1, r2.region), ERR_OK);
  EXPECT_EQ(r2.Codes(), (std::vector<std::vector<int32_t>>{{PATH_SEG_CUT}, {PATH_SEG_CUT}}));
}

TEST(TracePocketingLinkPass, CutterCompensatedLeafStartsWhereItComesClosest) {
  TraceNestNode_t* root = Node(Square(0, 0, 20));
  Trace_t* inner = SquareFrom(1, 1, 18, 10);
  inner->tag = TRACE_TAG_CUTCOM;
  AddChild(root, Node(inner));
  OwnedRegion r(root);
  ASSERT_EQ(TracePocketingLinkRegion(1, 0, 1, 1, r.region), ERR_OK);
  const auto codes = r.Codes();
  ASSERT_EQ(codes.size(), 2u);
  ASSERT_EQ(codes[1].size(), 2u);
  const Trace_t* link = r.Passes()[1];
  const Trace_t* pass = r.Passes()[2];
  // The link spans the one-unit gap between the loops and ends at the start.
  double len = 0;
  ASSERT_EQ(TraceLength(link, &len), ERR_OK);
  EXPECT_NEAR(len, 1, 1e-9);
  ExpectPoints({TracePoints(pass).front()}, {TracePoints(link).back()});
}

TEST(TracePocketingLinkInsideOut, InnerLoopsComeFirst) {
  TraceNestNode_t* root = Node(Square(0, 0, 20));
  TraceNestNode_t* mid = Node(Square(1, 1, 18));
  TraceNestNode_t* leaf = Node(Square(2, 2, 16));
  const Trace_t* tRoot = root->boundary;
  const Trace_t* tMid = mid->boundary;
  const Trace_t* tLeaf = leaf->boundary;
  AddChild(mid, leaf);
  AddChild(root, mid);
  OwnedRegion r(root);
  ASSERT_EQ(TracePocketingLinkRegion(0, 0, 1, 0, r.region), ERR_OK);
  const auto passes = r.Passes();
  // Leaf alone, then the middle loop linked to it, then the root.
  EXPECT_EQ(r.Codes(),
            (std::vector<std::vector<int32_t>>{
                {PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT}}));
  ASSERT_EQ(passes.size(), 5u);
  EXPECT_EQ(passes[0], tLeaf);
  EXPECT_EQ(passes[2], tMid);
  EXPECT_EQ(passes[4], tRoot);
}

TEST(TracePocketingLinkPass, NullNodeAndTakenNode) {
  Vec3_t pos{};
  int32_t state = 1;
  TraceListListNode_t* groups = nullptr;
  EXPECT_EQ(TracePocketingLinkPass(0, 0, nullptr, nullptr, 1, &pos, &state, &groups), ERR_EMPTY);
  EXPECT_EQ(TracePocketingLinkInsideOut(0, 0, nullptr, 1, &pos, &state, &groups), ERR_EMPTY);
}

TEST(TracePocketingSetStarts, LeavesStartNearTheRootAndParentsNearTheirFirstChild) {
  // A root with two children; the leaves' segment middles nearest the root
  // lie on their lower edges.
  TraceNestNode_t* root = Node(Square(0, 0, 30));
  TraceNestNode_t* a = Node(Square(2, 1, 5));
  TraceNestNode_t* b = Node(Square(20, 3, 5));
  AddChild(root, a);
  AddChild(root, b);
  OwnedRegion r(root);
  ASSERT_EQ(TracePocketingOrientRegion(1, r.region, nullptr), ERR_OK);
  // Leaf a: nearest middle is its lower edge's (4.5, 1), 1 from the root.
  ExpectPoints({TracePoints(a->boundary).front()}, {{4.5, 1, 0}});
  ExpectPoints({TracePoints(b->boundary).front()}, {{22.5, 3, 0}});
  // The root starts at its point nearest to the first child's start.
  ExpectPoints({TracePoints(root->boundary).front()}, {{4.5, 0, 0}});
  EXPECT_TRUE(TraceIsClosed(root->boundary));
  // With the flag clear, near the last child's.
  TraceNestNode_t* root2 = Node(Square(0, 0, 30));
  AddChild(root2, Node(Square(2, 1, 5)));
  AddChild(root2, Node(Square(20, 3, 5)));
  OwnedRegion r2(root2);
  ASSERT_EQ(TracePocketingOrientRegion(0, r2.region, nullptr), ERR_OK);
  ExpectPoints({TracePoints(root2->boundary).front()}, {{22.5, 0, 0}});
}

TEST(TracePocketingSetStarts, OpenReferenceChangesNothing) {
  TraceNestNode_t* root = Node(Square(0, 0, 30));
  TraceNestNode_t* a = Node(Square(2, 1, 5));
  AddChild(root, a);
  OwnedRegion r(root);
  TraceNestNode_t* open = Node(PolylineTrace({{0, 0, 0}, {30, 0, 0}}));
  const PointRun before = TracePoints(a->boundary);
  const PointRun rootBefore = TracePoints(root->boundary);
  ASSERT_EQ(TracePocketingOrientRegion(1, r.region, open), ERR_OK);
  ExpectPoints(TracePoints(a->boundary), before);
  ExpectPoints(TracePoints(root->boundary), rootBefore);
  TraceNestFreeAll(&open);
}

TEST(TracePocketingNearestMidpoint, SkipsShortSegments) {
  Trace_t* t = PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 1e-7, 0}, {10, 10, 0}, {0, 0, 0}});
  Trace_t* ref = PolylineTrace({{20, 5, 0}, {21, 5, 0}});
  double d = 0;
  Vec3_t p{};
  TracePosition_t pos{};
  ASSERT_EQ(TracePocketingNearestMidpoint(t, ref, &d, &p, &pos), ERR_OK);
  EXPECT_NEAR(p.x, 10, 1e-9);
  EXPECT_NEAR(p.y, 5, 1e-6);
  EXPECT_NEAR(d, 10, 1e-6);
  EXPECT_EQ(pos.param, 0.5);
  Trace_t* dot = PolylineTrace({{0, 0, 0}});
  ASSERT_EQ(TracePocketingNearestMidpoint(dot, ref, &d, nullptr, nullptr), ERR_OK);
  EXPECT_EQ(d, DBL_MAX);
  RingDestroy(&t);
  RingDestroy(&ref);
  RingDestroy(&dot);
}

// ---- Depth-first linking -------------------------------------------------------------

TEST(TracePocketingLinkClean, LinksOnlyWithinThreeLinkDistances) {
  struct Case {
    double gap;
    bool link;
  };
  for (const Case c : {Case{2.9, true}, Case{3.1, false}}) {
    TraceNestNode_t* root = Node(Square(0, 0, 40));
    AddChild(root, Node(Square(c.gap, 0, 10)));
    OwnedRegion r(root);
    ASSERT_EQ(TracePocketingLinkCleanRegion(0, 0, 0, 0.001, 1, r.region), ERR_OK);
    const auto codes = r.Codes();
    ASSERT_EQ(codes.size(), 1u);
    if (c.link)
      EXPECT_EQ(codes[0], (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT}));
    else
      EXPECT_EQ(codes[0], (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_CUT}));
    EXPECT_NE(TracePassFlags(root->children) & TRACE_NEST_LINKED, 0);
  }
}

TEST(TracePocketingAddCleanPass, JoinsWithinFiveJoinDistancesWhenCodesAgree) {
  struct Case {
    double gap;
    int32_t code;
    int passes;
  };
  for (const Case c : {Case{0.49, PATH_SEG_CUT, 1}, Case{0.5, PATH_SEG_CUT, 1}, Case{0.51, PATH_SEG_CUT, 2},
                       Case{0.1, PATH_SEG_TRANSITION, 2}}) {
    TraceListListNode_t* groups = nullptr;
    Trace_t* a = PolylineTrace({{0, 0, 0}, {5, 0, 0}});
    Trace_t* b = PolylineTrace({{5 + c.gap, 0, 0}, {9, 0, 0}});
    ASSERT_EQ(TracePocketingAddCleanPass(0.1, 0, PATH_SEG_CUT, a, &groups), ERR_OK);
    ASSERT_EQ(TracePocketingAddCleanPass(0.1, 0, c.code, b, &groups), ERR_OK);
    ASSERT_EQ(BsListCount(groups), 1);
    EXPECT_EQ(BsListCount(groups->traces), c.passes) << c.gap;
    if (c.passes == 1) {
      EXPECT_EQ(TracePoints(groups->traces->trace).back().x, 9);
    }
    TraceListListFree(&groups);
    RingDestroy(&a);
    RingDestroy(&b);
  }
}

// A list of traces attached to the pass as a kind-1 item.
void Attach(Trace_t* pass, const std::vector<Trace_t*>& traces) {
  TraceListNode_t* list = nullptr;
  for (Trace_t* t : traces) ASSERT_EQ(TraceListAppend(t, &list), ERR_OK);
  ASSERT_EQ(TraceAttachItem(pass, 1, list), ERR_OK);
}

TEST(TracePocketingCleanCorners, AttachmentsAreSplicedWhereTheyStart) {
  Trace_t* pass = Square(0, 0, 10);
  // An excursion into the corner at (10, 10) and one that starts nowhere on
  // the pass.
  Attach(pass, {PolylineTrace({{10, 5, 0}, {12, 5, 0}, {10, 5, 0}}), PolylineTrace({{50, 50, 0}, {51, 50, 0}})});
  Trace_t* out = nullptr;
  ASSERT_EQ(TracePocketingCleanCorners(nullptr, 1, pass, &out), ERR_OK);
  EXPECT_EQ(pass->items, nullptr);
  ExpectPoints(TracePoints(out), {{0, 0, 0},
                                  {10, 0, 0},
                                  {10, 5, 0},
                                  {12, 5, 0},
                                  {10, 5, 0},
                                  {10, 10, 0},
                                  {0, 10, 0},
                                  {0, 0, 0}});
  RingDestroy(&out);
  RingDestroy(&pass);
}

TEST(TracePocketingCleanCorners, WithoutTheCleanFlagThePassIsCopied) {
  Trace_t* pass = Square(0, 0, 10);
  Trace_t* spur = PolylineTrace({{10, 5, 0}, {12, 5, 0}, {10, 5, 0}});
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(spur, &list), ERR_OK);
  ASSERT_EQ(TraceAttachItem(pass, kRingItemBorrowed, list), ERR_OK);
  pass->items->kind = 1;
  Trace_t* out = nullptr;
  ASSERT_EQ(TracePocketingCleanCorners(nullptr, 0, pass, &out), ERR_OK);
  ExpectPoints(TracePoints(out), TracePoints(pass));
  EXPECT_NE(pass->items, nullptr);
  // The item is the test's to free.
  pass->items->kind = kRingItemBorrowed;
  RingDestroy(&out);
  RingDestroy(&pass);
  TraceFreeList(&list);
}

TEST(TracePocketingLinkDepthFirst, ReturnsToTheParentBetweenChildren) {
  // A root with two children side by side: after the first child the tool
  // goes back to the root loop and, with the travel flag, along it.
  for (int32_t travel : {0, 1}) {
    TraceNestNode_t* root = Node(Square(0, 0, 30));
    AddChild(root, Node(Square(1, 1, 10)));
    AddChild(root, Node(Square(19, 1, 10)));
    OwnedRegion r(root);
    ASSERT_EQ(TracePocketingLinkCleanRegion(0, 0, travel, 0.001, 1, r.region), ERR_OK);
    const auto codes = r.Codes();
    ASSERT_EQ(codes.size(), 1u);
    // root, link, child 1, link back, [travel along root], [link], child 2
    if (travel == 0)
      EXPECT_EQ(codes[0], (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT, PATH_SEG_TRANSITION,
                                                PATH_SEG_CUT}));
    else
      EXPECT_EQ(codes[0], (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT, PATH_SEG_TRANSITION,
                                                PATH_SEG_TRANSITION, PATH_SEG_CUT}));
    const auto passes = r.Passes();
    if (travel == 0) {
      // The way back ends on the root loop at (1, 0).
      ExpectPoints(TracePoints(passes[3]), {{1, 1, 0}, {1, 0, 0}});
    } else {
      // The way back and the travel along y = 0 to under the second child
      // join into one link, followed by the link up to the child.
      ExpectPoints(TracePoints(passes[3]), {{1, 1, 0}, {1, 0, 0}, {19, 0, 0}});
      ExpectPoints(TracePoints(passes[4]), {{19, 0, 0}, {19, 1, 0}});
    }
  }
}

// Whether a straight-segment pass runs inside the open box anywhere, its
// segments sampled finely.
bool RunsInsideBox(const Trace_t* pass, double x0, double y0, double x1, double y1) {
  const std::vector<Vec3_t> pts = TracePoints(pass);
  constexpr int kSamples = 200;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    for (int k = 0; k <= kSamples; ++k) {
      const double t = static_cast<double>(k) / kSamples;
      const double x = pts[i].x + (pts[i + 1].x - pts[i].x) * t, y = pts[i].y + (pts[i + 1].y - pts[i].y) * t;
      if (x > x0 && x < x1 && y > y0 && y < y1) return true;
    }
  }
  return false;
}

TEST(TracePocketingLinkDepthFirst, NoWayBackToTheParentThroughAnIsland) {
  // As above, but the first child's end (2, 1) has the root loop's nearest
  // place (2, 0) beyond an island of the region: the tool goes over the
  // top to the second child instead of feeding through the island, with
  // the travel flag or without.
  constexpr double kIsland[4] = {1.6, 0.3, 2.4, 0.7};
  for (int32_t travel : {0, 1}) {
    SCOPED_TRACE(travel);
    TraceNestNode_t* root = Node(Square(0, 0, 30));
    AddChild(root, Node(Square(2, 1, 10)));
    AddChild(root, Node(Square(19, 1, 10)));
    OwnedRegion r(root);
    BsListAppendTyped(Node(SquareTrace(kIsland[0], kIsland[1], kIsland[2], kIsland[3])), &r.region->children);
    ASSERT_EQ(TracePocketingLinkCleanRegion(0, 0, travel, 0.001, 1, r.region), ERR_OK);
    // root, link (clear of the island), child 1, child 2.
    const auto codes = r.Codes();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT, PATH_SEG_CUT}));
    for (const Trace_t* pass : r.Passes())
      EXPECT_FALSE(RunsInsideBox(pass, kIsland[0], kIsland[1], kIsland[2], kIsland[3]));
  }
}

TEST(TracePocketingLinkDepthFirst, DeepChainDoesNotExhaustTheStack) {
  const int depth = 20000;
  // Loops a little apart, so that each is a pass of its own after a link.
  const double shift = 1e-5;
  TraceNestNode_t* root = Node(Square(0, 0, 1));
  TraceNestNode_t* at = root;
  for (int i = 1; i < depth; ++i) {
    TraceNestNode_t* c = Node(Square(i * shift, i * shift, 1));
    AddChild(at, c);
    at = c;
  }
  TraceNestNode_t* region = Node(Square(-1, -1, 3));
  region->innerNest = root;
  ASSERT_EQ(TracePocketingLinkCleanRegion(0, 0, 0, 1e-9, 1, region), ERR_OK);
  EXPECT_EQ(BsListCount(region->traceLists), 1);
  EXPECT_EQ(BsListCount(region->traceLists->traces), 2 * depth - 1);
  ASSERT_EQ(TracePocketingOrientRegion(1, region, nullptr), ERR_OK);
  TraceListListFree(&region->traceLists);
  ASSERT_EQ(TracePocketingLinkRegion(1, 0, 1, 0, region), ERR_OK);
  EXPECT_EQ(BsListCount(region->traceLists), 1);
  EXPECT_GE(BsListCount(region->traceLists->traces), depth);
  // Unlink the chain level by level so that freeing does not recurse deeply.
  std::vector<TraceNestNode_t*> chain;
  for (TraceNestNode_t* n = region->innerNest; n != nullptr; n = n->children) chain.push_back(n);
  region->innerNest = nullptr;
  for (TraceNestNode_t* n : chain) {
    n->children = nullptr;
    TraceNestNode_t* one = n;
    TraceNestFreeAll(&one);
  }
  TraceNestFreeAll(&region);
}

// ---- Utilities ---------------------------------------------------------------------------

TEST(TracePocketingSpliceSpurs, SpurGoesThereAndBackAtAVertex) {
  OwnedTraceList targets;
  Trace_t* target = AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, &targets.l);
  TraceListNode_t* spurs = nullptr;
  AppendPolyline({{10, 0, 0}, {12, -2, 0}}, &spurs);
  AppendPolyline({{5, 3, 0}, {6, 3, 0}}, &spurs);  // away from the target: dropped
  ASSERT_EQ(TracePocketingSpliceSpurs(&spurs, targets.l), ERR_OK);
  EXPECT_EQ(spurs, nullptr);
  ExpectPoints(TracePoints(target), {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {12, -2, 0}, {10, 0, 0}, {10, 10, 0}});
}

TEST(TracePocketingDropInside, SmallAndInsidePiecesGo) {
  OwnedTraceList result;
  AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, &result.l);
  TraceListNode_t* outside = nullptr;
  AppendPolyline({{20, 0, 0}, {25, 0, 0}}, &outside);            // outside: kept
  AppendPolyline({{2, 2, 0}, {3, 2, 0}}, &outside);              // inside: dropped
  AppendPolyline({{30, 0, 0}, {30, 0.00001, 0}}, &outside);      // too short: dropped
  TraceNestNode_t* node = Node(SquareTrace(0, 0, 1, 1));
  ASSERT_EQ(TracePocketingDropInside(0.01, &outside, result.l, node), ERR_OK);
  EXPECT_EQ(outside, nullptr);
  ASSERT_NE(node->traceList, nullptr);
  EXPECT_EQ(BsListCount(node->traceList), 1);
  EXPECT_EQ(node->traceList->segmentCode, -1);
  EXPECT_EQ(TracePoints(node->traceList->trace).front().x, 20);
  TraceNestFreeAll(&node);
}

TEST(TracePocketingSplitCircle, FullCircleBecomesTwoArcs) {
  const Vec3_t c{1, 2, 0}, x{1, 0, 0}, n{0, 0, 1};
  Trace_t* circle = nullptr;
  ASSERT_EQ(TraceCircleCreate(&c, 3, &x, &n, &circle), ERR_OK);
  double before = 0;
  ASSERT_EQ(TraceLength(circle, &before), ERR_OK);
  ASSERT_EQ(TracePocketingSplitCircle(circle), ERR_OK);
  EXPECT_EQ(TraceSegmentCount(circle), 2);
  EXPECT_EQ(TraceArcSegmentCount(circle), 2);
  double after = 0;
  ASSERT_EQ(TraceLength(circle, &after), ERR_OK);
  EXPECT_NEAR(after, before, 1e-9);
  for (const Vec3_t& p : TracePoints(circle)) EXPECT_NEAR(std::hypot(p.x - 1, p.y - 2), 3, 1e-9);
  EXPECT_EQ(TracePocketingSplitCircle(circle), ERR_BAD_ARG);
  RingDestroy(&circle);
  Trace_t* square = Square(0, 0, 1);
  EXPECT_EQ(TracePocketingSplitCircle(square), ERR_BAD_ARG);
  RingDestroy(&square);
}

}  // namespace
