// Nesting chains across cut levels: closed chains of three levels nested
// under the chain of the level before that contains them (judged by a
// brute-force containment of the squares used), open chains related by
// their offset band, the copies of the previous level merged back, and bad
// input. Every chain handed in stands once in the trees and stays with its
// level.
#include "strategies/TAFScanChains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "tests/support/contact_chains.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "trace/tracenest.h"

namespace {

using chains::Point;

// A closed counter-clockwise square chain at the height.
Trace_t* Square(double x0, double y0, double side, double z) {
  const Vec3_t p[] = {{x0, y0, z}, {x0 + side, y0, z}, {x0 + side, y0 + side, z}, {x0, y0 + side, z}, {x0, y0, z}};
  std::vector<ContactPoint_t> v;
  for (const Vec3_t& q : p) v.push_back(Point(q, q, q));
  return chains::Make(v);
}

Trace_t* Segment(Vec3_t a, Vec3_t b) { return chains::Make({Point(a, a, a), Point(b, b, b)}); }

struct NestTreeOwner {
  TraceNestNode_t* tree = nullptr;
  ~NestTreeOwner() { TraceNestFree(&tree); }
};

// Levels owning their chain lists.
struct Levels {
  std::vector<TafScanLevel_t> records;
  TafScanLevel_t* head = nullptr;
  explicit Levels(size_t n) : records(n) {
    for (size_t k = 0; k < n; ++k) {
      records[k].height = -static_cast<double>(k);
      bslist_links::LinkSelf(&records[k]);
      BsListAppendTyped(&records[k], &head);
    }
  }
  ~Levels() {
    for (TafScanLevel_t& l : records) TraceFreeList(&l.chains);
  }
  Trace_t* Add(size_t level, Trace_t* chain) {
    EXPECT_EQ(TraceListAppend(chain, &records[level].chains), ERR_OK);
    return chain;
  }
  int Count() {
    int n = 0;
    for (TafScanLevel_t& l : records) n += l.chains == nullptr ? 0 : TraceListCount(l.chains);
    return n;
  }
};

// Parent (null at the top) of every chain in the tree; a chain standing
// twice fails the test.
void Parents(TraceNestNode_t* ring, Trace_t* parent, std::map<Trace_t*, Trace_t*>* out) {
  if (ring == nullptr) return;
  TraceNestNode_t* n = ring;
  do {
    EXPECT_EQ(out->count(n->boundary), 0u) << "a chain stands twice";
    (*out)[n->boundary] = parent;
    EXPECT_EQ(static_cast<TafScanNestNode_t*>(n)->parent == nullptr ? nullptr
                                                                    : static_cast<TafScanNestNode_t*>(n)->parent->boundary,
              parent);
    Parents(n->children, n->boundary, out);
    n = TraceNestNext(n);
  } while (n != ring);
}

struct Sq {
  double x0, y0, side;
  size_t level;
};

TEST(TafScanNestLevels, ThreeLevelsOfSquaresNestUnderTheSquareBeforeThatContainsThem) {
  const Sq squares[] = {{0, 0, 10, 0}, {20, 0, 10, 0}, {1, 1, 8, 1}, {21, 1, 8, 1}, {2, 2, 6, 2},
                        {40, 0, 5, 1}, {41, 1, 3, 2}};
  Levels levels(3);
  std::vector<Trace_t*> made;
  for (const Sq& s : squares) made.push_back(levels.Add(s.level, Square(s.x0, s.y0, s.side, -double(s.level))));
  levels.Add(1, Segment({0, 20, -1}, {10, 20, -1}));  // an open chain goes to the open tree
  const int before = levels.Count();
  NestTreeOwner closed, open;
  ASSERT_EQ(TafScanNestLevels(1.0, 0.01, 0.001, levels.head, &closed.tree, &open.tree), ERR_OK);
  EXPECT_EQ(levels.Count(), before);
  std::map<Trace_t*, Trace_t*> parent;
  Parents(closed.tree, nullptr, &parent);
  ASSERT_EQ(parent.size(), std::size(squares));
  // Brute force: the parent is the square of the level before containing it.
  for (size_t i = 0; i < std::size(squares); ++i) {
    Trace_t* expected = nullptr;
    for (size_t j = 0; j < std::size(squares); ++j) {
      const Sq &a = squares[i], &b = squares[j];
      if (b.level + 1 == a.level && a.x0 > b.x0 && a.y0 > b.y0 && a.x0 + a.side < b.x0 + b.side &&
          a.y0 + a.side < b.y0 + b.side)
        expected = made[j];
    }
    EXPECT_EQ(parent[made[i]], expected) << i;
  }
  std::map<Trace_t*, Trace_t*> openParents;
  Parents(open.tree, nullptr, &openParents);
  EXPECT_EQ(openParents.size(), 1u);
}

TEST(TafScanOffsetRelation, ApartCrossingAndWithinTheBand) {
  Trace_t* base = Segment({0, 0, 0}, {10, 0, 0});
  struct Case {
    Trace_t* other;
    int32_t relation;
  };
  const Case cases[] = {
      {Segment({0, 0.5, -1}, {10, 0.5, -1}), 2},  // inside the band of 1
      {Segment({5, -5, -1}, {5, 5, -1}), 1},      // across it
      {Segment({0, 50, -1}, {10, 50, -1}), 0},    // apart
  };
  TraceNestNode_t x{};
  bslist_links::LinkSelf(&x);
  x.boundary = base;
  for (const Case& c : cases) {
    TraceNestNode_t y{};
    bslist_links::LinkSelf(&y);
    y.boundary = c.other;
    int32_t relation = -1;
    ASSERT_EQ(TafScanOffsetRelation(1.0, 0.001, &x, &y, &relation), ERR_OK);
    EXPECT_EQ(relation, c.relation);
    Trace_t* other = c.other;
    RingDestroy(&other);
  }
  int32_t relation = -1;
  for (const double bad : {0.0, -1.0, std::nan("")})
    EXPECT_EQ(TafScanOffsetRelation(bad, 0.001, &x, &x, &relation), ERR_BAD_ARG);
  RingDestroy(&base);
}

TEST(TafScanNestLevels, OpenChainsFollowTheirOffsetsAcrossLevels) {
  Levels levels(3);
  Trace_t* l0 = levels.Add(0, Segment({0, 0, 0}, {10, 0, 0}));
  Trace_t* l1 = levels.Add(1, Segment({0, 0.5, -1}, {10, 0.5, -1}));
  Trace_t* far = levels.Add(1, Segment({0, 50, -1}, {10, 50, -1}));
  Trace_t* l2 = levels.Add(2, Segment({0, 1.0, -2}, {10, 1.0, -2}));
  // Two chains of level 2 related to far: the one nearer in length stays.
  Trace_t* near = levels.Add(2, Segment({0, 50.5, -2}, {9.5, 50.5, -2}));
  Trace_t* shortOne = levels.Add(2, Segment({0, 49.5, -2}, {4, 49.5, -2}));
  NestTreeOwner closed, open;
  ASSERT_EQ(TafScanNestLevels(1.0, 0.01, 0.001, levels.head, &closed.tree, &open.tree), ERR_OK);
  EXPECT_EQ(closed.tree, nullptr);
  std::map<Trace_t*, Trace_t*> parent;
  Parents(open.tree, nullptr, &parent);
  ASSERT_EQ(parent.size(), 6u);
  EXPECT_EQ(parent[l0], nullptr);
  EXPECT_EQ(parent[l1], l0);
  EXPECT_EQ(parent[l2], l1);
  EXPECT_EQ(parent[far], nullptr);
  EXPECT_EQ(parent[near], far);
  EXPECT_EQ(parent[shortOne], nullptr);
  EXPECT_EQ(levels.Count(), 6);
}

TEST(TafScanNestLevels, BadInputEmptyLevelsAndNoLevels) {
  NestTreeOwner closed, open;
  EXPECT_EQ(TafScanNestLevels(1.0, 0.01, 0.001, nullptr, &closed.tree, &open.tree), ERR_OK);
  EXPECT_EQ(closed.tree, nullptr);
  Levels levels(4);
  levels.Add(0, Square(0, 0, 10, 0));
  levels.Add(2, Square(1, 1, 8, -2));  // level 1 holds nothing
  levels.Add(3, Segment({0, 0, -3}, {1, 0, -3}));
  for (const double bad : {0.0, -1.0, std::nan("")})
    EXPECT_EQ(TafScanNestLevels(bad, 0.01, 0.001, levels.head, &closed.tree, &open.tree), ERR_BAD_ARG);
  EXPECT_EQ(TafScanNestLevels(1.0, 0.01, 0.001, levels.head, nullptr, &open.tree), ERR_BAD_ARG);
  ASSERT_EQ(TafScanNestLevels(1.0, 0.01, 0.001, levels.head, &closed.tree, &open.tree), ERR_OK);
  std::map<Trace_t*, Trace_t*> parent;
  Parents(closed.tree, nullptr, &parent);
  Parents(open.tree, nullptr, &parent);
  EXPECT_EQ(parent.size(), 3u);
  EXPECT_EQ(levels.Count(), 3);
  TraceNestNode_t* some = nullptr;
  EXPECT_EQ(TafScanRelateOpenChains(1.0, 0.0, 0.001, nullptr, &some), ERR_EMPTY);
  EXPECT_EQ(TafScanRelateOpenChains(1.0, 0.0, 0.001, &some, &some), ERR_OK);
}

TEST(TafScanNestOrder, ContainmentOrientationAndHeights) {
  Trace_t* outer = Square(0, 0, 10, 0);
  Trace_t* inner = Square(2, 2, 3, -1);
  Trace_t* apartHigh = Square(20, 0, 5, 0);
  Trace_t* apartLow = Square(40, 0, 5, -3);
  auto node = [](Trace_t* t) {
    TafScanNestNode_t n{};
    bslist_links::LinkSelf(&n);
    n.boundary = t;
    n.parent = nullptr;
    return n;
  };
  TafScanNestNode_t a = node(outer), b = node(inner), c = node(apartHigh), d = node(apartLow);
  // b lies inside a's root (a itself), both counter-clockwise.
  EXPECT_EQ(TafScanNestOrder(&a, &b), 1);
  // Apart: the lower start goes first.
  EXPECT_EQ(TafScanNestOrder(&d, &c), 1);
  EXPECT_EQ(TafScanNestOrder(&c, &d), 0);
  // Clockwise chains inside one another order the other way round.
  RingReverse(outer);
  RingReverse(inner);
  EXPECT_EQ(TafScanNestOrder(&a, &b), 0);
  EXPECT_EQ(TafScanNestOrder(&b, &a), 1);
  EXPECT_EQ(TafScanNestOrder(nullptr, &a), 0);
  for (Trace_t* t : {outer, inner, apartHigh, apartLow}) RingDestroy(&t);
}

}  // namespace
