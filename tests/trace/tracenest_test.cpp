/*
 * Checks that loose traces are sorted into a tree by which one encloses which, and that the calls
 * working on such a tree give the expected result. Most tests hand lettered traces to a Nest,
 * whose ring starts as flat siblings, run a build call on the ring, and compare the tree or a list
 * taken from it as a string of letters. The letters hang on trace addresses, so they still work
 * after nodes are freed or traces move to a list. The last tests compare four ways of building
 * against computed containment of random polygons, probe points near an arc, and free very deep
 * trees on a small stack.
 */
#include "trace/tracenest.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "trace/traceMeasure.h"
#include "trace_test_util.h"

namespace {

// An axis-aligned square about (cx, cy), counter-clockwise unless cw.
Trace_t* Square(double cx, double cy, double half, bool cw = false) {
  // Listed counter-clockwise from the lower left corner. Reversing the list keeps the same outline
  // and changes only its direction, which the orientation and flattening tests depend on.
  std::vector<Vec3_t> pts = {{cx - half, cy - half, 0}, {cx + half, cy - half, 0}, {cx + half, cy + half, 0},
                             {cx - half, cy + half, 0}};
  if (cw) std::reverse(pts.begin(), pts.end());
  return MakeClosedPolygon(pts);
}

// Named traces made into a nest that owns them.
struct Nest {
  // Passed by address to the build, split and flatten calls, which may change the head or clear
  // it. The destructor frees whatever it holds at the end, so a test that swaps nodes in or out
  // has to write the new head back here.
  TraceNestNode_t* ring = nullptr;
  // Keyed by the trace's address and never dereferenced, so an entry stays usable after its trace
  // has moved to a list. A copy of a trace has another address and is not found.
  std::map<const Trace_t*, std::string> names;

  explicit Nest(const std::vector<std::pair<std::string, Trace_t*>>& traces) {
    TraceListNode_t* list = nullptr;
    for (const auto& [name, t] : traces) {
      names[t] = name;
      // EXPECT and not ASSERT, because gtest's ASSERT macros return from the function and cannot
      // be used in a constructor.
      EXPECT_EQ(TraceListAppend(t, &list), ERR_OK);
    }
    // Gives siblings only; nesting starts with the build call in each test. The list's own nodes
    // are no longer needed after this and are freed below, while the traces live on in the nest.
    EXPECT_EQ(TraceNestFromList(list, &ring), ERR_OK);
    BsListNode_t* h = list;
    BsListFreeAll(&h);
  }
  // Also runs when an ASSERT leaves a test early. It frees boundaries along with nodes, so a trace
  // given to another owner must be out of the nest by then: either the ring is null or the node's
  // boundary is.
  ~Nest() { TraceNestFreeWithTraces(&ring); }

  // A boundary that is null or unknown gives "?" and does not fail, so a wrong tree still prints
  // in full.
  std::string Name(const TraceNestNode_t* n) const {
    auto it = names.find(n->boundary);
    return it == names.end() ? "?" : it->second;
  }
  // The ring as "A(B,C) D": each node with its children in brackets.
  std::string Shape(const TraceNestNode_t* r) const {
    std::string s;
    if (r == nullptr) return s;
    const TraceNestNode_t* n = r;
    do {
      // Siblings are parted by one space, inside brackets too: O with children B and A gives "O(B
      // A)". The string is empty only before the first name, so no space leads.
      if (!s.empty()) s += " ";
      s += Name(n);
      if (n->children != nullptr) s += "(" + Shape(n->children) + ")";
      // The siblings form a closed ring with no null at its end, so the walk stops on coming back
      // to its start. That is why an empty ring has to be caught before the loop.
      n = TraceNestNext(n);
    } while (n != r);
    return s;
  }
  std::string Shape() const { return Shape(ring); }
  // Gives null when no node bears the name. Callers use the result at once, so they must ask for a
  // trace that is still in the nest.
  TraceNestNode_t* Find(const std::string& name) const {
    TraceNestNode_t* found = nullptr;
    // Only a lambda without captures converts to a plain function pointer, so what the visitor
    // needs travels through the void pointer. The struct lives on this stack frame, which outlasts
    // the visit.
    struct Ctx {
      const Nest* nest;
      const std::string* name;
      TraceNestNode_t** found;
    } ctx{this, &name, &found};
    TraceNestVisit(ring, &ctx, [](void* c, TraceNestNode_t* n) {
      auto* x = static_cast<Ctx*>(c);
      if (x->nest->Name(n) == *x->name) {
        *x->found = n;
        return 1;
      }
      return 0;
    });
    return found;
  }
};

// The traces' letters in list order, empty for a null list. Copied traces come out as "?", which
// is why the tests of copying compare counts and addresses instead.
std::vector<std::string> Names(const Nest& nest, const TraceListNode_t* list) {
  std::vector<std::string> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    auto it = nest.names.find(n->trace);
    out.push_back(it == nest.names.end() ? "?" : it->second);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// Gives 1 for counter-clockwise and -1 for clockwise. Starting from 0 keeps a failed call from
// passing for either.
int32_t Orientation(const Trace_t* t) {
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o;
}

// An outer square with two holes; island I inside hole A; J inside island I.
std::vector<std::pair<std::string, Trace_t*>> Deep() {
  // Along x, O spans -10 to 10, A -9 to -1, B 2 to 8, I -7 to -3 and J -6 to -4, so no two
  // boundaries touch. Built, this is "O(B A(I(J)))", four levels deep. Each call allocates new
  // traces, which the caller has to give to a Nest.
  return {{"O", Square(0, 0, 10)}, {"A", Square(-5, 0, 4)}, {"B", Square(5, 0, 3)}, {"I", Square(-5, 0, 2)},
          {"J", Square(-5, 0, 1)}};
}

TEST(TraceNest, OuterWithTwoHolesInEveryOrder) {
  // The hole given later comes first among the children.
  struct Case {
    std::string order;
    std::string shape;
  };
  // All six orders of three traces. Only the order of A and B between themselves may show in the
  // result; O may come first, between them or last, and in the last case it has to take in two
  // nodes that came before it.
  const std::vector<Case> cases = {{"OAB", "O(B A)"}, {"ABO", "O(B A)"}, {"AOB", "O(B A)"},
                                   {"OBA", "O(A B)"}, {"BAO", "O(A B)"}, {"BOA", "O(A B)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    std::vector<std::pair<std::string, Trace_t*>> traces;
    for (char ch : c.order) {
      const std::string name(1, ch);
      traces.emplace_back(name, ch == 'O' ? Square(0, 0, 10) : (ch == 'A' ? Square(-5, 0, 2) : Square(5, 0, 2)));
    }
    Nest nest(traces);
    ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
    EXPECT_EQ(nest.Shape(), c.shape);
  }
}

TEST(TraceNest, BuildKeepsDisjointTracesInOrderAndNestsDeeply) {
  // Along x the squares span -1 to 1, 4 to 6 and 9 to 11, so none holds another and the order of
  // the list must survive the build.
  Nest flat({{"A", Square(0, 0, 1)}, {"B", Square(5, 0, 1)}, {"C", Square(10, 0, 1)}});
  ASSERT_EQ(TraceNestBuild(&flat.ring), ERR_OK);
  EXPECT_EQ(flat.Shape(), "A B C");

  Nest one({{"A", Square(0, 0, 1)}});
  ASSERT_EQ(TraceNestBuild(&one.ring), ERR_OK);
  EXPECT_EQ(one.Shape(), "A");

  Nest deep(Deep());
  ASSERT_EQ(TraceNestBuild(&deep.ring), ERR_OK);
  EXPECT_EQ(deep.Shape(), "O(B A(I(J)))");
  EXPECT_EQ(TraceNestBuild(nullptr), ERR_EMPTY);
}

// Of two equal outlines neither lies inside the other, so neither may become the child, whichever
// of the two builds is used.
TEST(TraceNest, IdenticalTracesStayBesideEachOther) {
  for (bool touching : {false, true}) {
    SCOPED_TRACE(touching);
    Nest nest({{"A", Square(0, 0, 1)}, {"B", Square(0, 0, 1)}});
    ASSERT_EQ(touching ? TraceNestBuildTouching(&nest.ring) : TraceNestBuild(&nest.ring), ERR_OK);
    EXPECT_EQ(nest.Shape(), "A B");
  }
}

TEST(TraceNest, TouchingVariantNestsATraceSharingAnEdge) {
  // B lies inside A and shares A's left edge.
  Nest plain({{"A", Square(0, 0, 2)}, {"B", MakeClosedPolygon({{-2, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-2, 1, 0}})}});
  ASSERT_EQ(TraceNestBuild(&plain.ring), ERR_OK);
  EXPECT_EQ(plain.Shape(), "A(B)");
  // B spans x from -4 to -2, and its right edge lies on part of A's left edge at x = -2. Sharing
  // an edge alone must not make B a child; it has to lie on the inner side.
  Nest touching({{"B", MakeClosedPolygon({{-2, -1, 0}, {-2, 1, 0}, {-4, 1, 0}, {-4, -1, 0}})},
                 {"A", Square(0, 0, 2)}});
  ASSERT_EQ(TraceNestBuildTouching(&touching.ring), ERR_OK);
  // B lies outside A, sharing the edge: they stay beside each other.
  EXPECT_EQ(touching.Shape(), "B A");
}

TEST(TraceNest, OpenTraceInsertedBesideTopLevelNodes) {
  Nest nest({{"A", Square(0, 0, 1)}, {"B", Square(5, 0, 1)}, {"L", MakeTrace({{-3, -3, 0}, {8, 3, 0}})}});
  TraceNestNode_t* ring = nest.ring;
  // The node before the head of a closed ring is its last one, here L. It is taken out so that the
  // build sees only the closed squares, and the head is written back because removal works through
  // a handle.
  TraceNestNode_t* line = static_cast<TraceNestNode_t*>(ring->prev);
  BsListNode_t* h = ring;
  BsListRemove(line, &h);
  nest.ring = static_cast<TraceNestNode_t*>(h);
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  // L's box, x from -3 to 8 and y from -3 to 3, holds both squares, yet this insert must leave
  // them beside it, unlike the mixed build in the next test. The insert takes the node over and
  // clears the caller's pointer, and L comes out first in the ring.
  ASSERT_EQ(TraceNestInsert(&line, &nest.ring), ERR_OK);
  EXPECT_EQ(line, nullptr);
  EXPECT_EQ(nest.Shape(), "L A B");
}

TEST(TraceNest, MixedBuildPlacesOpenTracesByTheirBoxes) {
  Nest nest({{"L", MakeTrace({{-20, -20, 0}, {20, 20, 0}})},
             {"O", Square(0, 0, 10)},
             {"A", Square(-5, 0, 2)},
             {"S", MakeTrace({{-6, 0, 0}, {-5, 0, 0}})}});
  ASSERT_EQ(TraceNestBuildMixed(&nest.ring), ERR_OK);
  // The long line's box holds everything; the short one lies inside hole A
  // by its first vertex.
  EXPECT_EQ(nest.Shape(), "L(O(A(S)))");
}

TEST(TraceNest, ModeOneKeepsANodeOnTheNewBoundaryAtTheTopLevel) {
  for (bool touching : {false, true}) {
    SCOPED_TRACE(touching);
    Nest nest({{"Y", Square(0, 0, 1)}, {"N", Square(0, 0, 1)}});
    // N is the last sibling. It is taken out so that Y alone makes up the ring when N is inserted.
    TraceNestNode_t* n = static_cast<TraceNestNode_t*>(nest.ring->prev);
    BsListNode_t* h = nest.ring;
    BsListRemove(n, &h);
    nest.ring = static_cast<TraceNestNode_t*>(h);
    // N and Y have the same outline, so N lies wholly on Y's boundary. With mode 1 it must end up
    // as a sibling placed in front of Y, not as a child.
    ASSERT_EQ(touching ? TraceNestInsertModeTouching(1, &n, &nest.ring) : TraceNestInsertMode(1, &n, &nest.ring),
              ERR_OK);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(nest.Shape(), "N Y");
  }
}

TEST(TraceNest, ClassifyPointAgainstHolesAndIslands) {
  Nest nest(Deep());
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  struct Case {
    Vec3_t p;
    int32_t state;
  };
  // The answer flips with each level down: inside O, outside in hole A, inside in island I,
  // outside again in J. For example (-5, 3) is within A, which reaches y = 4, but above I, which
  // stops at y = 2, so it is in the hole.
  const std::vector<Case> cases = {
      {{-9.5, 0, 0}, TRACE_NEST_INSIDE},     // in the outer region
      {{-7, 4, 0}, TRACE_NEST_ON_BOUNDARY},  // on hole A's boundary
      {{-5, 3, 0}, TRACE_NEST_OUTSIDE},      // in hole A
      {{-5, 1.5, 0}, TRACE_NEST_INSIDE},     // in island I
      {{-5, 0, 0}, TRACE_NEST_OUTSIDE},      // in J, the hole of island I
      {{-5, 2, 0}, TRACE_NEST_ON_BOUNDARY},  // on island I's boundary
      {{20, 0, 0}, TRACE_NEST_OUTSIDE},
      {{10, 0, 0}, TRACE_NEST_ON_BOUNDARY},  // on the box edge, still tested
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    // The state is read as well as written, so it has to be reset for each point. An INSIDE left
    // from the case before would be kept as already decided.
    int32_t state = TRACE_NEST_OUTSIDE;
    ASSERT_EQ(TraceNestClassifyPoint(&c.p, nest.ring, &state), ERR_OK);
    EXPECT_EQ(state, c.state);
  }
  // A state already decided is left alone.
  const Vec3_t far{50, 50, 0};
  // The point lies far from all the squares, so a fresh test would give OUTSIDE. Getting INSIDE
  // back shows that the state passed in was kept.
  int32_t state = TRACE_NEST_INSIDE;
  ASSERT_EQ(TraceNestClassifyPoint(&far, nest.ring, &state), ERR_OK);
  EXPECT_EQ(state, TRACE_NEST_INSIDE);
}

TEST(TraceNest, OrientByDepth) {
  std::vector<std::pair<std::string, Trace_t*>> traces = {{"O", Square(0, 0, 10, true)},
                                                          {"A", Square(-5, 0, 4)},
                                                          {"I", Square(-5, 0, 2, true)},
                                                          {"J", Square(-5, 0, 1)}};
  Nest nest(traces);
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  ASSERT_EQ(TraceNestOrient(nest.ring), ERR_OK);
  EXPECT_EQ(Orientation(nest.Find("O")->boundary), 1);
  EXPECT_EQ(Orientation(nest.Find("A")->boundary), -1);
  EXPECT_EQ(Orientation(nest.Find("I")->boundary), 1);
  EXPECT_EQ(Orientation(nest.Find("J")->boundary), -1);
  int32_t depth = 0;
  // The counter is raised on the way down and lowered on the way back, so it must return to 0. The
  // nodes keep their level counted from 1, which gives J, under O, A and I, a depth of 4.
  TraceNestSetDepth(nest.ring, &depth);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(nest.Find("O")->depth, 1);
  EXPECT_EQ(nest.Find("J")->depth, 4);

  // A trace of no orientation is reversed on every call.
  Nest flat({{"Z", MakeTrace({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}})}});
  const double before = TraceNodeVertex(flat.ring->boundary->nodes)->x;
  ASSERT_EQ(TraceNestOrient(flat.ring), ERR_OK);
  ASSERT_EQ(TraceNestOrient(flat.ring), ERR_OK);
  EXPECT_EQ(TraceNodeVertex(flat.ring->boundary->nodes)->x, before);
  EXPECT_EQ(TraceNestOrient(nullptr), ERR_OK);
}

TEST(TraceNest, FlattenByOrientation) {
  struct Case {
    int32_t wanted;
    std::vector<std::string> out;
  };
  for (const Case& c : {Case{1, {"O", "A", "I"}}, Case{-1, {"A", "I"}}}) {
    SCOPED_TRACE(c.wanted);
    Nest nest({{"O", Square(0, 0, 10)}, {"A", Square(0, 0, 5, true)}, {"I", Square(0, 0, 2)}});
    ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
    TraceListHandle list;
    ASSERT_EQ(TraceNestFlattenByOrientation(c.wanted, &nest.ring, list.addr()), ERR_OK);
    // The traces now belong to the list. A cleared ring leaves the Nest destructor nothing to
    // free, so they are not freed twice.
    EXPECT_EQ(nest.ring, nullptr);
    EXPECT_EQ(Names(nest, list.l), c.out);
  }
}

TEST(TraceNest, FlattenByOrientationDissolvesLikeChildren) {
  // A counter-clockwise child of a counter-clockwise parent is dissolved and
  // its own children taken over.
  Nest nest({{"O", Square(0, 0, 10)}, {"A", Square(0, 0, 5)}, {"I", Square(0, 0, 2, true)}});
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  TraceListHandle list;
  ASSERT_EQ(TraceNestFlattenByOrientation(1, &nest.ring, list.addr()), ERR_OK);
  EXPECT_EQ(Names(nest, list.l), (std::vector<std::string>{"O", "I"}));

  Nest inner({{"O", Square(0, 0, 10)}, {"A", Square(0, 0, 5)}, {"I", Square(0, 0, 2, true)}});
  ASSERT_EQ(TraceNestBuild(&inner.ring), ERR_OK);
  TraceListHandle innerList;
  ASSERT_EQ(TraceNestFlattenByOrientationInner(1, &inner.ring, innerList.addr()), ERR_OK);
  // The outer trace gives way to the like child inside it.
  EXPECT_EQ(Names(inner, innerList.l), (std::vector<std::string>{"A", "I"}));
}

TEST(TraceNest, FlattenAlternating) {
  Nest nest({{"O", Square(0, 0, 10)},
             {"A", Square(-5, 0, 4, true)},
             {"B", Square(5, 0, 3)},
             {"I", Square(-5, 0, 2)},
             {"Z", MakeTrace({{20, 0, 0}, {21, 0, 0}, {20, 0, 0}})}});
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  TraceListHandle list;
  ASSERT_EQ(TraceNestFlattenAlternating(&nest.ring, list.addr()), ERR_OK);
  EXPECT_EQ(nest.ring, nullptr);
  // B runs as its parent does and is dissolved; Z has no orientation.
  EXPECT_EQ(Names(nest, list.l), (std::vector<std::string>{"O", "A", "I"}));
}

TEST(TraceNest, SplitLevels) {
  Nest nest(Deep());
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  ASSERT_EQ(TraceNestSplitLevels(&nest.ring), ERR_OK);
  EXPECT_EQ(nest.Shape(), "O(B A) I(J)");

  std::vector<std::pair<std::string, Trace_t*>> two = Deep();
  two.emplace_back("P", Square(40, 0, 5));
  two.emplace_back("Q", Square(40, 0, 4));
  two.emplace_back("R", Square(40, 0, 3));
  Nest df(two);
  ASSERT_EQ(TraceNestBuild(&df.ring), ERR_OK);
  ASSERT_EQ(TraceNestSplitLevelsDepthFirst(&df.ring), ERR_OK);
  // P, Q and R are three deep, so R becomes an outer of its own. Each root's split-off regions
  // follow it directly: I(J) stands before P, not after all the original roots.
  EXPECT_EQ(df.Shape(), "O(B A) I(J) P(Q) R");
}

TEST(TraceNest, TakingTracesOutInRegionOrder) {
  Nest nest(Deep());
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  {
    TraceListNode_t* shared = nullptr;
    ASSERT_EQ(TraceNestListRegionTraces(nest.ring, &shared), ERR_OK);
    EXPECT_EQ(Names(nest, shared), (std::vector<std::string>{"O", "B", "A", "I", "J"}));
    BsListNode_t* h = shared;
    BsListFreeAll(&h);
  }
  {
    // Copies have new addresses that Names cannot look up, so the check is on their number and on
    // the first one differing from the original.
    TraceListHandle copies;
    ASSERT_EQ(TraceNestCopyToList(nest.ring, copies.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(copies.l), 5);
    EXPECT_NE(copies.l->trace, nest.ring->boundary);
  }
  {
    TraceListHandle moved;
    ASSERT_EQ(TraceNestTakeTracesChildrenFirst(nest.ring, moved.addr()), ERR_OK);
    EXPECT_EQ(Names(nest, moved.l), (std::vector<std::string>{"B", "J", "I", "A", "O"}));
    EXPECT_EQ(nest.ring->boundary, nullptr);
  }
}

TEST(TraceNest, RegionTracesMovedSharedAndCopied) {
  Nest nest(Deep());
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  TraceNestNode_t* a = nest.Find("A");
  {
    TraceListHandle copies;
    // A region here is the node and its direct children: A with I, but not J one level further
    // down. Copying and sharing leave the nest as it was, so the move has to come after them.
    ASSERT_EQ(TraceNestCopyRegionTraces(a, copies.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(copies.l), 2);
    EXPECT_NE(copies.l->trace, a->boundary);
    EXPECT_EQ(RingCount(copies.l->trace), RingCount(a->boundary));
  }
  {
    TraceListNode_t* shared = nullptr;
    ASSERT_EQ(TraceNestShareRegionTraces(a, &shared), ERR_OK);
    EXPECT_EQ(Names(nest, shared), (std::vector<std::string>{"A", "I"}));
    BsListNode_t* h = shared;
    BsListFreeAll(&h);
  }
  {
    TraceListHandle moved;
    ASSERT_EQ(TraceNestMoveRegionTraces(a, moved.addr()), ERR_OK);
    EXPECT_EQ(Names(nest, moved.l), (std::vector<std::string>{"A", "I"}));
    EXPECT_EQ(a->boundary, nullptr);
    EXPECT_EQ(a->children->boundary, nullptr);
  }
  EXPECT_EQ(TraceNestMoveRegionTraces(nullptr, nullptr), ERR_EMPTY);
}

TEST(TraceNest, TakeRegionTracesRegionByRegion) {
  std::vector<std::pair<std::string, Trace_t*>> traces = Deep();
  traces.emplace_back("P", Square(40, 0, 5));
  Nest nest(traces);
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  TraceListHandle moved;
  ASSERT_EQ(TraceNestTakeRegionTraces(nest.ring, moved.addr()), ERR_OK);
  EXPECT_EQ(Names(nest, moved.l), (std::vector<std::string>{"O", "B", "A", "I", "J", "P"}));
  // Frees the nodes alone, since the boundaries already belong to the list, and clears the ring so
  // that the destructor has nothing left to do.
  ASSERT_EQ(TraceNestFree(&nest.ring), ERR_OK);
}

TEST(TraceNest, FlattenNodesInPreOrder) {
  Nest nest(Deep());
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  TraceNestNode_t* first = nest.ring;
  // Takes the node itself and not a handle, so it cannot report a new head. The first node must
  // therefore still be the head afterwards, which is checked below.
  ASSERT_EQ(TraceNestFlattenInPlace(first), ERR_OK);
  EXPECT_EQ(nest.Shape(), "O B A I J");
  EXPECT_EQ(nest.ring, first);

  Nest other(Deep());
  ASSERT_EQ(TraceNestBuild(&other.ring), ERR_OK);
  TraceNestNode_t* out = nullptr;
  TraceNestFlattenNodes(&other.ring, &out);
  EXPECT_EQ(other.ring, nullptr);
  // The nodes have moved to the new ring. Putting it back lets Shape read it and the destructor
  // free it.
  other.ring = out;
  EXPECT_EQ(other.Shape(), "O B A I J");
  EXPECT_EQ(TraceNestFlattenInPlace(nullptr), ERR_FAILED);
}

TEST(TraceNest, BoxesAndNearness) {
  Nest nest(Deep());
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  Box_t box;
  ASSERT_EQ(TraceNestNodeBox(nest.Find("A"), &box), ERR_OK);
  EXPECT_EQ(box.min[0], -9.0);
  EXPECT_EQ(box.max[0], -1.0);
  ASSERT_EQ(TraceNestBox(nest.ring, &box), ERR_OK);
  EXPECT_EQ(box.max[0], 10.0);

  const Vec3_t p{-9.5, 0, 0};
  // The point is 0.5 from O's left edge at x = -10 and 0.5 from A's at x = -9, so a reach of 0.6
  // finds a boundary and 0.4 does not.
  EXPECT_EQ(TraceNestIsNearPointXY(&p, 0.6, nest.ring), 1);
  EXPECT_EQ(TraceNestIsNearPointXY(&p, 0.4, nest.ring), 0);

  // Equally far from O (x = -10) and A (x = -9): the node wins.
  const Vec3_t q{-9.5, 0, 0};
  TraceNestNode_t* winner = nullptr;
  Vec3_t nearest{};
  double d = 0;
  TraceNestNodeNearestPoint(&q, nest.ring, nest.ring->children, &winner, &nearest, &d, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
  EXPECT_EQ(winner, nest.ring);
  EXPECT_NEAR(d, 0.5, 1e-12);
  // Now A's edge is 0.2 away and O's 1.2. The children stand as B, A, so the search has to go past
  // the first child to find the winner.
  const Vec3_t r{-8.8, 0, 0};
  TraceNestNodeNearestPoint(&r, nest.ring, nest.ring->children, &winner, &nearest, &d, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
  EXPECT_EQ(nest.Name(winner), "A");
}

TEST(TraceNest, MergeSameOrientation) {
  Nest nest({{"O", Square(0, 0, 10)}, {"A", Square(0, 0, 5)}, {"I", Square(0, 0, 2, true)}});
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  // A is merged away; its trace stays with its owner.
  Trace_t* a = nest.Find("A")->boundary;
  ASSERT_EQ(TraceNestMergeSameOrientation(nest.ring), ERR_OK);
  EXPECT_EQ(nest.Shape(), "O(I)");
  RingDestroy(&a);
}

TEST(TraceNest, FreeAllReleasesAttachments) {
  Nest nest(Deep());
  ASSERT_EQ(TraceNestBuild(&nest.ring), ERR_OK);
  // Hangs on one node each further thing it can own: a trace list, a group of lists and an inner
  // nest. Freeing the outer nest must release them too, so the test does not free them itself.
  TraceNestNode_t* a = nest.Find("A");
  ASSERT_EQ(TraceListAppend(Square(0, 0, 1), &a->traceList), ERR_OK);
  TraceListNode_t* group = nullptr;
  ASSERT_EQ(TraceListAppend(Square(0, 0, 1), &group), ERR_OK);
  ASSERT_EQ(TraceListGroupAppend(&group, &a->traceLists), ERR_OK);
  TraceListNode_t* innerList = nullptr;
  ASSERT_EQ(TraceListAppend(Square(0, 0, 1), &innerList), ERR_OK);
  ASSERT_EQ(TraceNestFromList(innerList, &a->innerNest), ERR_OK);
  BsListNode_t* h = innerList;
  BsListFreeAll(&h);
  ASSERT_EQ(TraceNestFreeAll(&nest.ring), ERR_OK);
  EXPECT_EQ(nest.ring, nullptr);
}

TEST(TraceNest, FreeLeavesBorrowedBoundaries) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(Square(0, 0, 2), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(Square(0, 0, 1), list.addr()), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(list.l, &ring), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&ring), ERR_OK);
  ASSERT_EQ(TraceNestFree(&ring), ERR_OK);
  EXPECT_EQ(ring, nullptr);
  // The list still owns its traces, so only the nodes may go. The square counts five vertices
  // because its first corner is repeated to close it.
  EXPECT_EQ(RingCount(list.l->trace), 5);
  EXPECT_EQ(TraceNestFromList(nullptr, &ring), ERR_EMPTY);
}


// ---- Against the containment of random polygons ------------------------------

struct Polygon {
  double cx, cy, r;  // circumcircle
  int corners;
  double turn;
  // Radius of the largest circle about the centre that fits in the polygon, however it is turned:
  // half of r for a triangle, about 0.71 r for a square.
  double Inradius() const { return r * std::cos(3.141592653589793 / corners); }
};

// Parent of each node's boundary in the nest (null at the top level).
void ParentsOf(const TraceNestNode_t* ring, const Trace_t* parent, std::map<const Trace_t*, const Trace_t*>* out) {
  if (ring == nullptr) return;
  const TraceNestNode_t* n = ring;
  do {
    (*out)[n->boundary] = parent;
    ParentsOf(n->children, n->boundary, out);
    n = TraceNestNext(n);
  } while (n != ring);
}

// Regular polygons placed apart from or well inside one another (many with
// overlapping boxes but apart, many nested several deep): every builder puts
// each polygon under the smallest polygon that holds it.
TEST(TraceNest, BuildersNestRandomPolygonsByContainment) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> centre(0.0, 20.0), radius(0.3, 6.0), turn(0.0, 6.283185307179586);
  constexpr double kMargin = 0.05;
  int nested = 0, deep = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    std::vector<Polygon> kept;
    for (int tries = 0; tries < 400 && kept.size() < 60; ++tries) {
      // Corners run from 3 to 8. Braced initialisation evaluates its values from left to right, so
      // the draws from the seeded generator come in a fixed order.
      const Polygon p{centre(rng), centre(rng), radius(rng), 3 + static_cast<int>(rng() % 6), turn(rng)};
      bool fits = true;
      for (const Polygon& q : kept) {
        const double d = std::hypot(p.cx - q.cx, p.cy - q.cy);
        // Circles stand in for the polygons, so a pair is kept only if it is clearly apart or
        // clearly nested. A polygon of radius 1 fits in a square of radius 4 when the centres are
        // less than 2.83 - 0.05 - 1 = 1.78 apart. Anything closer to call is dropped.
        const bool apart = d > p.r + q.r + kMargin;
        const bool pInQ = d + p.r < q.Inradius() - kMargin;
        const bool qInP = d + q.r < p.Inradius() - kMargin;
        if (!apart && !pInQ && !qInP) fits = false;
      }
      if (fits) kept.push_back(p);
    }
    // The expected parent: the smallest polygon whose inradius holds it.
    std::vector<int> parent(kept.size(), -1);
    for (size_t i = 0; i < kept.size(); ++i) {
      for (size_t j = 0; j < kept.size(); ++j) {
        const double d = std::hypot(kept[i].cx - kept[j].cx, kept[i].cy - kept[j].cy);
        if (i == j || d + kept[i].r >= kept[j].Inradius()) continue;
        // Two polygons that both hold a third cannot be apart, so one of them holds the other. The
        // one with the smallest radius is therefore the innermost, which is the direct parent.
        if (parent[i] < 0 || kept[j].r < kept[static_cast<size_t>(parent[i])].r) parent[i] = static_cast<int>(j);
      }
    }
    for (int p : parent) {
      nested += p >= 0 ? 1 : 0;
      // Counts polygons at least three levels deep, whose parent has a parent too.
      deep += p >= 0 && parent[static_cast<size_t>(p)] >= 0 ? 1 : 0;
    }
    for (int builder = 0; builder < 4; ++builder) {
      SCOPED_TRACE(builder);
      std::vector<Trace_t*> traces;
      TraceListNode_t* list = nullptr;
      for (const Polygon& p : kept) {
        std::vector<Vec3_t> pts;
        for (int k = 0; k < p.corners; ++k) {
          const double a = p.turn + 6.283185307179586 * k / p.corners;
          pts.push_back({p.cx + p.r * std::cos(a), p.cy + p.r * std::sin(a), 0});
        }
        traces.push_back(MakeClosedPolygon(pts));
        ASSERT_EQ(TraceListAppend(traces.back(), &list), ERR_OK);
      }
      TraceNestNode_t* ring = nullptr;
      if (builder == 3) {
        // One node at a time.
        TraceNestNode_t* all = nullptr;
        ASSERT_EQ(TraceNestFromList(list, &all), ERR_OK);
        // The pop takes a node off the front and leaves the handle null after the last one. Each
        // insert sees only the nodes placed so far, so a later, larger polygon has to take in
        // smaller ones already there.
        while (all != nullptr) {
          TraceNestNode_t* n = nullptr;
          ASSERT_EQ(BsListPopFirstTyped(&all, &n), ERR_OK);
          ASSERT_EQ(TraceNestInsert(&n, &ring), ERR_OK);
        }
      } else {
        ASSERT_EQ(TraceNestFromList(list, &ring), ERR_OK);
        const ErrorKind rc = builder == 0   ? TraceNestBuild(&ring)
                             : builder == 1 ? TraceNestBuildTouching(&ring)
                                            : TraceNestBuildMixed(&ring);
        ASSERT_EQ(rc, ERR_OK);
      }
      BsListNode_t* h = list;
      BsListFreeAll(&h);
      std::map<const Trace_t*, const Trace_t*> got;
      ParentsOf(ring, nullptr, &got);
      // Comes before the lookups because indexing the map with a missing trace would add a null
      // parent, which looks just like a top-level polygon.
      ASSERT_EQ(got.size(), kept.size());
      for (size_t i = 0; i < kept.size(); ++i) {
        const Trace_t* want = parent[i] < 0 ? nullptr : traces[static_cast<size_t>(parent[i])];
        EXPECT_EQ(got[traces[i]], want) << "polygon " << i;
      }
      TraceNestFreeWithTraces(&ring);
    }
  }
  // The draw gives islands and regions inside islands, not only loops apart.
  EXPECT_GT(nested, 100);
  EXPECT_GT(deep, 10);
}


// A square 10 wide whose top edge bulges up to y = 12 as an arc: points
// between that arc and its chord are inside, points on the arc (away from
// its vertices) on the boundary, also when the shape is an island.
TEST(TraceNest, PointsNearAnArcEdgeFollowTheArcNotItsChord) {
  // The arc's circle through (10, 10), (5, 12), (0, 10): centre (5, 4.75).
  const double cy = 4.75, radius = 7.25;
  // 4.75 + sqrt(52.5625 - 9) is about 11.35. The chord lies at y = 10, so at x = 8 the heights
  // 9.5, 10.5 and 11.36 fall below the chord, between chord and arc, and just past the arc.
  const double onArcY = cy + std::sqrt(radius * radius - 9.0);  // at x = 8
  // Makes a new trace at each call, because each of the two nests frees its own.
  auto bulged = [] {
    return MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 12, 0, TRACE_VF_ARC}, {0, 10, 0}, {0, 0, 0}});
  };
  struct Case {
    const char* name;
    Vec3_t p;
    int32_t alone;  // against the bulged square
    int32_t island;  // against a big square with the bulged one as island
  };
  const Case cases[] = {
      {"between chord and arc", {8, 10.5, 0}, TRACE_NEST_INSIDE, TRACE_NEST_OUTSIDE},
      {"between chord and arc, middle", {5, 11.5, 0}, TRACE_NEST_INSIDE, TRACE_NEST_OUTSIDE},
      {"on the arc", {8, onArcY, 0}, TRACE_NEST_ON_BOUNDARY, TRACE_NEST_ON_BOUNDARY},
      {"just beyond the arc", {8, onArcY + 0.01, 0}, TRACE_NEST_OUTSIDE, TRACE_NEST_INSIDE},
      {"below the chord", {8, 9.5, 0}, TRACE_NEST_INSIDE, TRACE_NEST_OUTSIDE},
  };
  Nest alone({{"B", bulged()}});
  ASSERT_EQ(TraceNestBuild(&alone.ring), ERR_OK);
  Nest withIsland({{"O", Square(5, 5, 20)}, {"B", bulged()}});
  ASSERT_EQ(TraceNestBuild(&withIsland.ring), ERR_OK);
  ASSERT_EQ(withIsland.Shape(), "O(B)");
  for (const Case& c : cases) {
    // A start value like this shows up in the comparison if the call leaves the state unset. The
    // classify call below reads its state, so that one has to begin at OUTSIDE.
    int32_t state = -7;
    ASSERT_EQ(TraceNestPointInNode(&c.p, alone.ring, alone.ring->children, &state), ERR_OK);
    EXPECT_EQ(state, c.alone) << c.name;
    state = TRACE_NEST_OUTSIDE;
    ASSERT_EQ(TraceNestClassifyPoint(&c.p, withIsland.ring, &state), ERR_OK);
    EXPECT_EQ(state, c.island) << c.name;
  }
}


// A chain of the given depth, each node the only child of the one above, the
// node records made as the nest makes them; with boundaries (empty traces)
// when asked.
TraceNestNode_t* DeepNestChain(int depth, bool boundaries) {
  TraceNestNode_t* root = nullptr;
  TraceNestNode_t* above = nullptr;
  for (int k = 0; k < depth; ++k) {
    // Zeroed memory leaves the boundary, the children and the attached lists null. Linking the
    // node to itself makes it a ring of one, the form that sibling walks expect.
    auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
    if (n == nullptr) return root;
    n->next = n;
    n->prev = n;
    if (above == nullptr) root = n;
    else above->children = n;
    above = n;
    if (boundaries) {
      EXPECT_EQ(TraceCreate(&n->boundary), ERR_OK);  // a trace of no vertices
    }
  }
  return root;
}

// Carries the arguments into the thread and the results back out. It lives on the test's stack, so
// the thread must be joined before it goes out of scope.
struct DeepFreeRun {
  ErrorKind (*free)(TraceNestNode_t**);
  TraceNestNode_t* nest;
  ErrorKind rc;
};

void* DeepFreeOnThread(void* arg) {
  auto* run = static_cast<DeepFreeRun*>(arg);
  run->rc = run->free(&run->nest);
  return nullptr;
}

TEST(TraceNestFree, AChainAHundredThousandDeepOnASmallStack) {
  // A quarter of a megabyte of stack: freeing that walked the nesting by
  // recursion would run out of it long before the bottom.
  const int depth = 100000;
  struct FreeKind {
    const char* name;
    ErrorKind (*free)(TraceNestNode_t**);
    bool boundaries;  // the boundaries are freed with the nodes
  };
  // TraceNestFree leaves boundaries alone, so its chain is made without them; otherwise nothing
  // would release them.
  const FreeKind kinds[] = {{"TraceNestFree", TraceNestFree, false},
                            {"TraceNestFreeWithTraces", TraceNestFreeWithTraces, true},
                            {"TraceNestFreeAll", TraceNestFreeAll, true}};
  for (const FreeKind& k : kinds) {
    // The result starts as ERR_EMPTY, so ERR_OK afterwards can only come from the free call.
    DeepFreeRun run{k.free, DeepNestChain(depth, k.boundaries), ERR_EMPTY};
    ASSERT_NE(run.nest, nullptr) << k.name;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 262144 bytes over 100000 levels is under 3 bytes a level, less than a single return address,
    // so no recursion by depth can fit.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, DeepFreeOnThread, &run), 0) << k.name;
    ASSERT_EQ(pthread_join(thread, nullptr), 0) << k.name;
    pthread_attr_destroy(&attr);
    EXPECT_EQ(run.rc, ERR_OK) << k.name;
    EXPECT_EQ(run.nest, nullptr) << k.name;
  }
  // A wide and deep tree: three roots, each over a chain whose every node
  // also holds two leaves beside the node below it.
  TraceNestNode_t* ring = nullptr;
  for (int r = 0; r < 3; ++r) {
    TraceNestNode_t* root = DeepNestChain(1000, true);
    std::vector<TraceNestNode_t*> chain;
    // The chain is collected before leaves are added. The last node has no child, so its first
    // leaf would become the next step of this walk, get leaves of its own, and the loop would
    // never end.
    for (TraceNestNode_t* n = root; n != nullptr; n = n->children) chain.push_back(n);
    for (TraceNestNode_t* n : chain)
      for (int leaf = 0; leaf < 2; ++leaf) BsListAppendListTyped(DeepNestChain(1, true), &n->children);
    BsListAppendListTyped(root, &ring);
  }
  // Each root stands over 1000 chain nodes, itself included, and 2000 leaves, so 9000 nodes are
  // released, with siblings and children both present at most levels.
  EXPECT_EQ(TraceNestFreeAll(&ring), ERR_OK);
  EXPECT_EQ(ring, nullptr);
}

}  // namespace
