// Region trees of cut levels: the level's traces wrapped as a flat tree that
// shares them.
#include "regions/TAHNest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "regions/TAH.h"
#include "regions/internal/NestChain.h"
#include "trace/tracenest.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

// The first corner is added again as the last vertex, so the trace is closed and holds five
// vertices. The later RingCount checks of 5 rest on this.
Trace_t* Square(double x, double size) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (Vec3_t p : {Vec3_t{x, 0, 0}, Vec3_t{x + size, 0, 0}, Vec3_t{x + size, size, 0}, Vec3_t{x, size, 0},
                   Vec3_t{x, 0, 0}}) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, p);
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// Pointers are compared, not shapes: a node's boundary must be the very trace in the level's list,
// in list order. The tree therefore borrows the traces, and freeing it must not touch them.
TEST(TahNestWrapLevel, FlatTreeSharingTheLevelsTraces) {
  TahLevel_t level{};
  std::vector<Trace_t*> traces;
  // Nested squares too: wrapping does not nest.
  for (int i = 0; i < 5; ++i) {
    // The first three squares stand apart at x 0, 20 and 40 with side 10. The last two, at x 4 and
    // 5 with side 2, fall within the first one, so a nesting call would have given it children.
    traces.push_back(i < 3 ? Square(20.0 * i, 10) : Square(1 + i, 2));
    ASSERT_EQ(TraceListAppend(traces.back(), &level.traces), ERR_OK);
  }
  ASSERT_EQ(TahNestWrapLevel(&level), ERR_OK);
  ASSERT_NE(level.regions, nullptr);
  int count = 0;
  TraceNestNode_t* n = level.regions;
  do {
    // Stops the walk before traces[count] is read past its end if the ring holds more than five
    // nodes or does not close.
    ASSERT_LT(count, 5);
    EXPECT_EQ(n->boundary, traces[count]);
    EXPECT_EQ(n->children, nullptr);
    ++count;
    n = TraceNestNext(n);
  } while (n != level.regions);
  EXPECT_EQ(count, 5);
  // The tree goes, the traces stay with the level's list.
  ASSERT_EQ(TraceNestFree(&level.regions), ERR_OK);
  EXPECT_EQ(level.regions, nullptr);
  TraceListNode_t* l = level.traces;
  // Counting the vertices after the tree has been freed shows that the traces are still whole.
  for (int i = 0; i < 5; ++i, l = TraceListNext(l)) EXPECT_EQ(RingCount(l->trace), 5);
  // An empty level wraps to nothing; no level is ERR_EMPTY.
  TahLevel_t empty{};
  EXPECT_EQ(TahNestWrapLevel(&empty), ERR_OK);
  EXPECT_EQ(empty.regions, nullptr);
  EXPECT_EQ(TahNestWrapLevel(nullptr), ERR_EMPTY);
  // The level is a local variable, so its list is released here directly and not through
  // TahFreeLevels.
  TraceFreeList(&level.traces);
}

}  // namespace

// ---- Nesting, copies, vertex kinds, the inside test, pass chains -------------

namespace {

using NestPts = std::vector<std::pair<double, double>>;

// Closes the outline by running one index past the end and wrapping it with the modulo: four
// points give five vertices, the fifth equal to the first. At least one point is needed, since the
// modulo divides by the number of points.
Trace_t* NestClosed(const NestPts& pts, double z = 0.0) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (size_t i = 0; i <= pts.size(); ++i) {
    TraceVertex_t v{};
    const auto& p = pts[i % pts.size()];
    TraceVertexSetPos(&v, Vec3_t{p.first, p.second, z});
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

Trace_t* NestSquare(double x0, double y0, double side) {
  return NestClosed({{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}});
}

// A null ring counts as 0, so the children of a leaf or the regions of an empty level can be
// passed without a check.
int NestRingCount(const TraceNestNode_t* ring) {
  return ring == nullptr ? 0 : BsListCount(ring);
}

TEST(TahNestLevel, ThreeNestedSquaresMakeAChainOfThree) {
  TahLevel_t* level = TahLevelCreate(5.0);
  ASSERT_NE(level, nullptr);
  // Given innermost first: the nesting, not the order, decides.
  Trace_t* inner = NestSquare(4, 4, 2);
  Trace_t* island = NestSquare(2, 2, 6);
  Trace_t* outer = NestSquare(0, 0, 10);
  // The list takes over the traces. The raw pointers stay usable for the comparisons below until
  // the level is freed.
  for (Trace_t* t : {inner, island, outer}) ASSERT_EQ(TraceListAppend(t, &level->traces), ERR_OK);
  ASSERT_EQ(TahNestLevel(level), ERR_OK);
  ASSERT_EQ(NestRingCount(level->regions), 1);
  EXPECT_EQ(level->regions->boundary, outer);
  ASSERT_EQ(NestRingCount(level->regions->children), 1);
  EXPECT_EQ(level->regions->children->boundary, island);
  ASSERT_EQ(NestRingCount(level->regions->children->children), 1);
  EXPECT_EQ(level->regions->children->children->boundary, inner);
  EXPECT_EQ(level->regions->children->children->children, nullptr);
  // The kinds alternate down the tree; an arc vertex of the island keeps its
  // arc bit.
  TraceNodeVertex(island->nodes)->flags = TRACE_VF_ARC | TRACE_VF_MARK;
  // Kinds follow the depth: KIND2 at the root, KIND1 for its child, KIND2 again below that. The
  // island's first vertex goes in with ARC and MARK and must come out as exactly ARC and KIND1, so
  // the old mark bit is cleared while the arc bit survives.
  ASSERT_EQ(TahNestMarkVertexKinds(level->regions), ERR_OK);
  for (int32_t f : TraceVertexFlagRun(outer)) EXPECT_EQ(f, TRACE_VF_KIND2);
  std::vector<int32_t> islandFlags = TraceVertexFlagRun(island);
  EXPECT_EQ(islandFlags[0], TRACE_VF_ARC | TRACE_VF_KIND1);
  for (size_t i = 1; i < islandFlags.size(); ++i) EXPECT_EQ(islandFlags[i], TRACE_VF_KIND1);
  for (int32_t f : TraceVertexFlagRun(inner)) EXPECT_EQ(f, TRACE_VF_KIND2);
  // A null tree is accepted here as nothing to do, whereas TahNestLevel and TahNestLevels answer a
  // null level with ERR_EMPTY.
  EXPECT_EQ(TahNestMarkVertexKinds(nullptr), ERR_OK);
  // The tree borrows: freeing it leaves the level's traces.
  ASSERT_EQ(TraceNestFree(&level->regions), ERR_OK);
  EXPECT_EQ(RingCount(outer), 5);
  ASSERT_EQ(TahFreeLevels(&level), ERR_OK);
}

// The empty level sits in the middle on purpose of order: the call has to leave its regions null
// and still go on to the level after it.
TEST(TahNestLevels, EveryLevelOfTheRingEmptyOnesIncluded) {
  TahLevel_t* ring = nullptr;
  for (int i = 0; i < 3; ++i) {
    TahLevel_t* level = TahLevelCreate(10.0 - i);
    ASSERT_NE(level, nullptr);
    BsListAppendTyped(level, &ring);
  }
  // Top: two squares side by side; middle: empty; bottom: a ring.
  ASSERT_EQ(TraceListAppend(NestSquare(0, 0, 4), &ring->traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(NestSquare(5, 0, 4), &ring->traces), ERR_OK);
  // The ring keeps the order of appending, so two steps from the head reach the third level, at
  // height 8.
  TahLevel_t* bottom = TahLevelNext(TahLevelNext(ring));
  ASSERT_EQ(TraceListAppend(NestSquare(1, 1, 2), &bottom->traces), ERR_OK);
  // The larger square is added after the one it contains, so the single root expected below can
  // come only from containment, not from list order.
  ASSERT_EQ(TraceListAppend(NestSquare(0, 0, 4), &bottom->traces), ERR_OK);
  ASSERT_EQ(TahNestLevels(ring), ERR_OK);
  // The squares span x 0 to 4 and 5 to 9, so neither contains the other and both are roots.
  EXPECT_EQ(NestRingCount(ring->regions), 2);
  EXPECT_EQ(TahLevelNext(ring)->regions, nullptr);
  ASSERT_EQ(NestRingCount(bottom->regions), 1);
  EXPECT_EQ(NestRingCount(bottom->regions->children), 1);
  EXPECT_EQ(TahNestLevels(nullptr), ERR_EMPTY);
  EXPECT_EQ(TahNestLevel(nullptr), ERR_EMPTY);
  // The trees are still attached here and share their traces with the levels' lists, so the
  // release must free those traces once.
  ASSERT_EQ(TahFreeLevels(&ring), ERR_OK);
}

TEST(TahNestCopyLevelTraces, CopiesOutliveTheLevelsTraces) {
  TahLevel_t* level = TahLevelCreate(1.0);
  ASSERT_NE(level, nullptr);
  Trace_t* a = NestSquare(0, 0, 3);
  Trace_t* b = NestClosed({{5, 0}, {9, 0}, {9, 1}, {6, 1}, {6, 4}, {5, 4}});
  ASSERT_EQ(TraceListAppend(a, &level->traces), ERR_OK);
  ASSERT_EQ(TraceListAppend(b, &level->traces), ERR_OK);
  // The points are saved now because the original traces are freed before the copies are compared.
  const PointRun wantA = TracePoints(a), wantB = TracePoints(b);
  ASSERT_EQ(TahNestCopyLevelTraces(level), ERR_OK);
  ASSERT_EQ(NestRingCount(level->regionCopies), 2);
  EXPECT_NE(level->regionCopies->boundary, a);
  // From here the copies stand alone. The level's list is also left empty, which the second copy
  // call below relies on.
  TraceFreeList(&level->traces);
  ExpectPoints(TracePoints(level->regionCopies->boundary), wantA);
  ExpectPoints(TracePoints(TraceNestNext(level->regionCopies)->boundary), wantB);
  // An empty list copies nothing; no level is ERR_EMPTY.
  ASSERT_EQ(TahNestCopyLevelTraces(level), ERR_OK);
  // The count stays at 2: a call with no traces adds nothing and also keeps the copies made
  // earlier.
  EXPECT_EQ(NestRingCount(level->regionCopies), 2);
  EXPECT_EQ(TahNestCopyLevelTraces(nullptr), ERR_EMPTY);
  // The level frees the copies with their nodes.
  ASSERT_EQ(TahFreeLevels(&level), ERR_OK);
}

// The nodes are linked by hand into a single line of children, so a node's index is its depth. A
// marker that called itself once per depth would need ten thousand stack frames here.
TEST(TahNestMarkVertexKinds, TenThousandNestedRingsWithoutRecursion) {
  constexpr int kDepth = 10000;
  std::vector<TraceNestNode_t*> nodes;
  for (int i = 0; i < kDepth; ++i) {
    auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
    ASSERT_NE(n, nullptr);
    // A node on its own is a ring of one, linked to itself, so a walk over its siblings ends after
    // one step.
    n->next = n->prev = n;
    // Square i spans i to 20000 - i on both axes, so each lies strictly within the one before; the
    // last, i = 9999, spans 9999 to 10001.
    n->boundary = NestSquare(i, i, 2.0 * (kDepth - i));
    if (!nodes.empty()) nodes.back()->children = n;
    nodes.push_back(n);
  }
  ASSERT_EQ(TahNestMarkVertexKinds(nodes.front()), ERR_OK);
  // The stride is odd, so the sampled depths 0, 997, 1994 and so on switch between even and odd
  // and both kinds are checked.
  for (int i = 0; i < kDepth; i += 997) {
    const int32_t want = i % 2 == 0 ? TRACE_VF_KIND2 : TRACE_VF_KIND1;
    for (int32_t f : TraceVertexFlagRun(nodes[i]->boundary)) EXPECT_EQ(f, want) << i;
  }
  for (TraceNestNode_t* n : nodes) {
    // Freeing a nest leaves its boundaries alone, so these traces, which no list holds, are
    // destroyed one by one with their nodes.
    RingDestroy(&n->boundary);
    free(n);
  }
}

// The expected answer is 1 for inside, 0 for outside and -1 when every vertex lies on the
// container's outline and none can decide.
struct InsideCase {
  const char* what;
  NestPts trace;
  int32_t want;
};

TEST(TahNestTraceInside, FirstVertexOffTheContainerDecides) {
  Trace_t* container = NestSquare(0, 0, 10);
  const double nan = std::nan("");
  // Vertices on the outline are passed over until one lies off it. With {10, 5}, {13, 5} the first
  // is on the side x = 10 and says nothing; the second is outside, giving 0. With {10, 2}, {10, 4}
  // none is left to decide, giving -1.
  const InsideCase cases[] = {
      {"square on the container's outline", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, -1},
      {"inside", {{2, 2}, {4, 2}, {4, 4}}, 1},
      {"first vertex on the outline, the next inside", {{0, 5}, {3, 5}, {3, 7}}, 1},
      {"first vertex on the outline, the next outside", {{10, 5}, {13, 5}, {13, 7}}, 0},
      {"box touching at a corner only", {{10, 10}, {12, 10}, {12, 12}, {10, 12}}, 0},
      {"box touching along a side, vertices on it", {{10, 2}, {10, 4}}, -1},
      {"boxes apart", {{20, 20}, {22, 20}, {22, 22}}, 0},
      {"one vertex inside", {{5, 5}}, 1},
      {"not a number", {{nan, nan}, {nan, 1}}, 0},
  };
  for (const InsideCase& c : cases) {
    Trace_t* t = nullptr;
    ASSERT_EQ(TraceCreate(&t), ERR_OK);
    for (const auto& p : c.trace) {
      TraceVertex_t v{};
      // The traces lie at z 3 and the container at z 0, so the answers depend on XY alone.
      TraceVertexSetPos(&v, Vec3_t{p.first, p.second, 3.0});
      ASSERT_EQ(TraceAddVertex(t, &v), ERR_OK);
    }
    // 7 is none of the possible answers, so a call that returns ERR_OK without writing a result
    // shows up.
    int32_t inside = 7;
    EXPECT_EQ(TahNestTraceInside(t, container, &inside), ERR_OK) << c.what;
    EXPECT_EQ(inside, c.want) << c.what;
    RingDestroy(&t);
  }
  int32_t inside = 0;
  EXPECT_EQ(TahNestTraceInside(nullptr, container, &inside), ERR_EMPTY);
  EXPECT_EQ(TahNestTraceInside(container, nullptr, &inside), ERR_EMPTY);
  RingDestroy(&container);
}

// ---- Pass chains ----------------------------------------------------------------

// A pass from one point to another; its tag numbers it.
Trace_t* NestPass(int tag, Vec3_t from, Vec3_t to) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const Vec3_t& p : {from, to}) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, p);
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  // Chaining moves passes between groups, and the tag lets NestGroupTags tell where each one ended
  // up.
  t->tag = tag;
  return t;
}

// Builds a node with no boundary and no children, holding one group of passes per inner vector. No
// groups leaves traceLists null. The node takes over the passes, and the tests release everything
// through TraceNestFree.
TraceNestNode_t* NestGroupNode(const std::vector<std::vector<Trace_t*>>& groups) {
  auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  EXPECT_NE(n, nullptr);
  n->next = n->prev = n;
  for (const auto& g : groups) {
    TraceListNode_t* list = nullptr;
    for (Trace_t* t : g) EXPECT_EQ(TraceListAppend(t, &list), ERR_OK);
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    EXPECT_NE(group, nullptr);
    group->traces = list;
    EXPECT_EQ(BsListAppendTyped(group, &n->traceLists), ERR_OK);
  }
  return n;
}

// The pass tags of every group of every node of the ring, group by group.
std::vector<std::vector<int>> NestGroupTags(TraceNestNode_t* ring) {
  // The ring must not be null, as its first node is read before any test. A group without passes
  // gives an empty vector, which lets a caller notice it.
  std::vector<std::vector<int>> out;
  TraceNestNode_t* n = ring;
  do {
    if (TraceListListNode_t* g = n->traceLists; g != nullptr) {
      do {
        std::vector<int> tags;
        if (TraceListNode_t* l = g->traces; l != nullptr) {
          do {
            tags.push_back(l->trace->tag);
            l = TraceListNext(l);
          } while (l != g->traces);
        }
        out.push_back(tags);
        g = static_cast<TraceListListNode_t*>(g->next);
      } while (g != n->traceLists);
    }
    // Real tags start at 1, so -1 cannot be mistaken for a pass.
    out.push_back({-1});  // node border
    n = TraceNestNext(n);
  } while (n != ring);
  return out;
}

// The first pass ends at x 0, so startX is the gap itself. The limit is strict: 0.0009999 joins
// into one group, while exactly 0.001 stays at two.
TEST(TahNestChainPasses, JoinsBelowTheGapAndAcrossNodes) {
  struct Case {
    double startX;
    size_t groups;
  };
  for (const Case c : {Case{0.0005, 1}, Case{0.001, 2}, Case{0.0009999, 1}, Case{0.0010001, 2}}) {
    TraceNestNode_t* ring =
        NestGroupNode({{NestPass(1, {-5, 0, 0}, {0, 0, 0})}, {NestPass(2, {c.startX, 0, 0}, {3, 0, 0})}});
    ASSERT_EQ(TahNestChainPasses(ring), ERR_OK);
    EXPECT_EQ(static_cast<size_t>(BsListCount(ring->traceLists)), c.groups) << c.startX;
    ASSERT_EQ(TraceNestFree(&ring), ERR_OK);
  }
  // Three nodes: the second has no groups, the third's first pass starts
  // where the first node's last chain ends (in z too) and joins it.
  TraceNestNode_t* ring = NestGroupNode({{NestPass(1, {0, 0, 1}, {1, 0, 1})}, {NestPass(2, {1, 0, 1}, {2, 0, 1})},
                                         {NestPass(3, {5, 5, 1}, {6, 5, 1})}});
  TraceNestNode_t* empty = NestGroupNode({});
  // Pass 4 starts 0.0002 above the end of pass 3, within the limit, so it leaves its own node for
  // the first node's chain. Pass 5 starts far away and opens a new chain in the third node, though
  // both came in one group.
  TraceNestNode_t* third = NestGroupNode({{NestPass(4, {6, 5, 1.0002}, {7, 5, 1}), NestPass(5, {0, 9, 1}, {1, 9, 1})}});
  BsListAppendTyped(empty, &ring);
  BsListAppendTyped(third, &ring);
  ASSERT_EQ(TahNestChainPasses(ring), ERR_OK);
  const std::vector<std::vector<int>> want = {{1, 2}, {3, 4}, {-1}, {-1}, {5}, {-1}};
  EXPECT_EQ(NestGroupTags(ring), want);
  EXPECT_EQ(TahNestChainPasses(nullptr), ERR_OK);
  ASSERT_EQ(TraceNestFree(&ring), ERR_OK);
}

// Calls are counted from 1, so failAt 1 refuses the first group and failAt 0 refuses none.
struct NestFailingMaker {
  int calls = 0;
  int failAt = 0;
};

// Stands in for the allocator of new groups: it hands out a zeroed group linked to itself as a
// ring of one, and null means that no group could be made.
TraceListListNode_t* NestMakeOrFail(void* context) {
  auto* m = static_cast<NestFailingMaker*>(context);
  if (++m->calls == m->failAt) return nullptr;
  auto* g = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  if (g != nullptr) g->next = g->prev = g;
  return g;
}

TEST(TahNestChainPasses, AGroupThatCannotBeMadeLosesNoPass) {
  // Passes in four old groups over two nodes, some continuing the one before.
  auto build = [] {
    int tag = 0;
    // Braced lists are evaluated left to right, so the tags 1 to 8 rise in the order in which the
    // passes stand in the ring.
    auto pass = [&tag](double x0, double x1) { return NestPass(++tag, {x0, 0, 0}, {x1, 0, 0}); };
    TraceNestNode_t* ring = NestGroupNode({{pass(0, 1), pass(1, 2), pass(5, 6)}, {pass(6, 7), pass(9, 10)}});
    TraceNestNode_t* second = NestGroupNode({{pass(10, 11), pass(20, 21)}, {pass(30, 31)}});
    BsListAppendTyped(second, &ring);
    return ring;
  };
  auto flat = [](const std::vector<std::vector<int>>& groups) {
    std::vector<int> out;
    // Node borders left out: a pass may join the chain of the node before.
    for (const auto& g : groups)
      if (g != std::vector<int>{-1}) out.insert(out.end(), g.begin(), g.end());
    return out;
  };
  TraceNestNode_t* whole = build();
  // Taken before the call, because chaining rearranges the ring in place.
  const std::vector<int> before = flat(NestGroupTags(whole));
  ASSERT_EQ(TahNestChainPasses(whole), ERR_OK);
  const std::vector<std::vector<int>> chained = NestGroupTags(whole);
  // Pass 6 starts at x 10 where pass 5 ends, so it moves into the first node's last chain; 7 and 8
  // follow gaps and stay alone in the second node.
  const std::vector<std::vector<int>> wantChained = {{1, 2}, {3, 4}, {5, 6}, {-1}, {7}, {8}, {-1}};
  EXPECT_EQ(chained, wantChained);
  ASSERT_EQ(TraceNestFree(&whole), ERR_OK);
  // The eight passes make five chains, so these values fail the making of each chain in turn, from
  // the first to the last.
  for (int failAt = 1; failAt <= 5; ++failAt) {
    TraceNestNode_t* ring = build();
    NestFailingMaker maker{0, failAt};
    EXPECT_EQ(TahNestChainPassesWith(NestMakeOrFail, &maker, ring), ERR_NO_MEMORY) << failAt;
    const std::vector<std::vector<int>> after = NestGroupTags(ring);
    // Even after a failure partway, the same passes must remain in the same order; only their
    // grouping may differ.
    EXPECT_EQ(flat(after), before) << failAt;
    for (const auto& g : after) EXPECT_FALSE(g.empty()) << failAt;  // no empty group left
    ASSERT_EQ(TraceNestFree(&ring), ERR_OK);
  }
}

}  // namespace
