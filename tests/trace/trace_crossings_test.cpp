/*
 * Checks how traces are intersected and cut: crossings of a trace with another trace, a list, a
 * region or a plane are gathered in an array, and the splits cut traces at such places. The early
 * tests pin small figures worked out by hand, down to parameters, nodes and the order of records.
 * The later ones draw seeded random traces and demand that the fast search and the list splits
 * equal a plain loop over pairs, coordinate for coordinate. List splits replace the lists they are
 * given, so those tests copy the lists first and build the reference from the copies.
 */
#include "trace/traceCrossings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "trace/traceSplit.h"
#include "trace/tracenest.h"
#include "trace_test_util.h"
#include "tests/support/judge_depth.h"

namespace {

// The bit that a cut leaves on the end vertices of its pieces; the square's pieces are tested for
// it below.
constexpr int32_t B = TRACE_VF_BREAK;

// Owns the record array of one test, so an ASSERT that leaves the test early still frees it. The
// intersect calls add to what the array already holds, which is why a test that counts records
// starts with a fresh one.
struct Crossings {
  Array_t* a = nullptr;
  // EXPECT, because a constructor cannot hold a fatal ASSERT, which returns from its function.
  Crossings() { EXPECT_EQ(TraceCrossingArrayCreate(10, 10, &a), ERR_OK); }
  ~Crossings() { ArrayFree(a); }
  int Count() const { return ArrayCount(a); }
  // There is no range check here, so the tests ASSERT the count before they index.
  const TraceCrossing_t& operator[](int i) const { return *static_cast<const TraceCrossing_t*>(ArrayAt(a, i)); }
};

TEST(TraceCrossings, TwoLinesCrossOnce) {
  TraceHandle a(MakeTrace({{0, 0, 0}, {2, 0, 0}}));
  TraceHandle b(MakeTrace({{1, -1, 0}, {1, 1, 0}}));
  Crossings c;
  // The lines meet at (1, 0): halfway along a, which runs from x = 0 to 2, and halfway along b,
  // which runs from y = -1 to 1. Hence both parameters are 0.5.
  ASSERT_EQ(TraceIntersect(a.get(), b.get(), c.a), ERR_OK);
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c[0].kind, 1);
  EXPECT_EQ(c[0].first.trace, a.get());
  EXPECT_NEAR(c[0].first.param, 0.5, 1e-14);
  EXPECT_EQ(c[0].first.index, 0);
  EXPECT_EQ(c[0].second.trace, b.get());
  EXPECT_NEAR(c[0].second.param, 0.5, 1e-14);
  EXPECT_NEAR(c[0].first.x, 1.0, 1e-14);
  // A null trace counts as one that crosses nothing: the call succeeds and the record found before
  // stays in the array.
  EXPECT_EQ(TraceIntersect(nullptr, b.get(), c.a), ERR_OK);
  EXPECT_EQ(c.Count(), 1);
}

TEST(TraceCrossings, RecordsComeBySegmentOfTheFirstTraceThenOfTheSecond) {
  // a: two horizontal segments; b: two vertical ones crossing both.
  TraceHandle a(MakeTrace({{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}}));
  TraceHandle b(MakeTrace({{1, -1, 0}, {1, 3, 0}, {3, 3, 0}, {3, -1, 0}}));
  Crossings c;
  ASSERT_EQ(TraceIntersect(a.get(), b.get(), c.a), ERR_OK);
  ASSERT_EQ(c.Count(), 4);
  // Index 1 appears in neither table: a's middle segment lies at x = 4, beyond b, and b's middle
  // segment lies at y = 3, above a.
  const int firstIndex[4] = {0, 0, 2, 2};
  const int secondIndex[4] = {0, 2, 0, 2};
  // Segment 2 of a runs from x = 4 back to 0, yet its record at x = 1 comes before the one at x =
  // 3. The order within a segment of a follows b's segments, not the direction of a.
  const double xs[4] = {1, 3, 1, 3};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c[i].first.index, firstIndex[i]);
    EXPECT_EQ(c[i].second.index, secondIndex[i]);
    EXPECT_NEAR(c[i].first.x, xs[i], 1e-14);
  }
}

TEST(TraceCrossings, CrossingAtASharedVertexIsRecordedForBothSegments) {
  // b passes through a's middle vertex: parameter 1 of segment 0 moves to the
  // start of segment 1, and segment 1 reports parameter 0 itself.
  TraceHandle a(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  TraceHandle b(MakeTrace({{1, -1, 0}, {1, 1, 0}}));
  Crossings c;
  ASSERT_EQ(TraceIntersect(a.get(), b.get(), c.a), ERR_OK);
  // The two records describe the same place and both are kept; TraceIntersectList, tested further
  // down, reduces such a pair to one.
  ASSERT_EQ(c.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(c[i].first.index, 1);
    EXPECT_NEAR(c[i].first.param, 0.0, 1e-14);
    // The node after the first is the middle vertex, where segment 1 starts, so index, parameter
    // and node agree in both records.
    EXPECT_EQ(c[i].first.node, RingNodeNext(a.get()->nodes));
  }
}

TEST(TraceCrossings, ShortSegmentsAndFarBoxesAreSkipped) {
  struct Case {
    double length;  // of the short line of a
    int count;
  };
  // The short line is centred on b, so it does cross it at (1, 0) in both cases. At a length of
  // 1e-15 it is passed over as having no extent, while 2e-14 is already long enough to give a
  // record.
  for (const Case& k : {Case{1e-15, 0}, Case{2e-14, 1}}) {
    SCOPED_TRACE(k.length);
    TraceHandle a(MakeTrace({{1, -k.length / 2, 0}, {1, k.length / 2, 0}}));
    TraceHandle b(MakeTrace({{0, 0, 0}, {2, 0, 0}}));
    Crossings c;
    ASSERT_EQ(TraceIntersect(a.get(), b.get(), c.a), ERR_OK);
    EXPECT_EQ(c.Count(), k.count);
  }
  // Segments touching end to middle meet; 2e-6 apart their boxes are not
  // even compared.
  for (const auto& [gap, count] : {std::pair{0.0, 1}, std::pair{2e-6, 0}}) {
    SCOPED_TRACE(gap);
    TraceHandle a(MakeTrace({{0, 0, 0}, {1, 0, 0}}));
    // With a gap of 0 the end of a lies on the middle of b and one record results; with 2e-6 the
    // line b stands just beyond a's end.
    TraceHandle b(MakeTrace({{1 + gap, -1, 0}, {1 + gap, 1, 0}}));
    Crossings c;
    ASSERT_EQ(TraceIntersect(a.get(), b.get(), c.a), ERR_OK);
    EXPECT_EQ(c.Count(), count);
  }
}

TEST(TraceCrossings, SegmentLengthSquared) {
  // The first segment is a line with differences 1, 2 and 2, so its squared length is 1 + 4 + 4 =
  // 9. The arc flag on the third vertex makes the last three vertices one arc.
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 2, 2}, {3, 1, 2, TRACE_VF_ARC}, {5, 2, 2}}));
  // A null cursor starts the walk at the first segment; each call then moves it on to the next.
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  ASSERT_TRUE(TraceNextSegment(t.get(), &cursor, &s));
  double sq = -1;
  EXPECT_EQ(TraceSegmentLengthSq(&s, &sq), ERR_OK);
  EXPECT_EQ(sq, 9.0);
  ASSERT_TRUE(TraceNextSegment(t.get(), &cursor, &s));
  // An arc has no squared length here: the call fails and writes 0 over the 9 left by the line
  // before it.
  EXPECT_EQ(TraceSegmentLengthSq(&s, &sq), ERR_FAILED);
  EXPECT_EQ(sq, 0.0);
  // A null segment is not an error, unlike an arc.
  EXPECT_EQ(TraceSegmentLengthSq(nullptr, &sq), ERR_OK);
}

TEST(TraceCrossings, SquareSplitByAListOfLines) {
  TraceListHandle square, lines;
  ASSERT_EQ(TraceListAppend(MakeClosedPolygon({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}), square.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, -1, 0}, {1, 5, 0}}), lines.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{-1, 2, 0}, {5, 2, 0}}), lines.addr()), ERR_OK);
  // Both addresses are passed because both lists are cut and replaced by their pieces.
  ASSERT_EQ(TraceListSplitByList(square.addr(), lines.addr()), ERR_OK);
  // Four cuts on the square; its pieces across the start corner are joined.
  EXPECT_EQ(BsListCount(square.l), 4);
  // Each line is cut twice by the square.
  EXPECT_EQ(BsListCount(lines.l), 6);
  double total = 0;
  const TraceListNode_t* n = square.l;
  do {
    const auto vs = Vertices(n->trace);
    // Both ends of each piece carry the break bit, since a closed square has no end of its own
    // left after the join.
    EXPECT_EQ(vs.front().flags & B, B);
    EXPECT_EQ(vs.back().flags & B, B);
    // Summing the steps between vertices shows that no part was lost or doubled: the pieces must
    // add up to the perimeter, 4 * 4 = 16.
    for (size_t i = 1; i < vs.size(); ++i) total += std::hypot(vs[i].x - vs[i - 1].x, vs[i].y - vs[i - 1].y);
    n = TraceListNext(n);
  } while (n != square.l);
  EXPECT_NEAR(total, 16.0, 1e-12);
}

// Crossings that coincide (at corners, along shared sides, where many lines
// meet) cut once: every piece has a length, and the pieces add up to the
// traces they came from.
TEST(TraceCrossings, ListSplitAtCoincidentCrossingsMakesNoOneVertexPiece) {
  struct Case {
    const char* name;
    // A plain function pointer, so the traces of a case are made when its turn comes and go
    // straight into a list that owns them.
    std::vector<Trace_t*> (*make)();
    int pieces;  // -1: not fixed here
    double length;
  };
  const Case cases[] = {
      {"square and a diagonal through two corners",
       [] {
         // The diagonal runs through the corners (0, 0) and (10, 10), and at each of them it meets
         // two sides of the square. Those coinciding records must act as one cut, also at the
         // corner where the square starts.
         return std::vector<Trace_t*>{MakeClosedPolygon({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}),
                                      MakeTrace({{-1, -1, 0}, {11, 11, 0}})};
       },
       5, 40.0 + 12.0 * std::sqrt(2.0)},  // the square in two, the diagonal in three
      {"fifty lines through one point",
       [] {
         std::vector<Trace_t*> ts;
         // The angles stay below a half turn, so no two lines coincide. Each has length 2 and
         // meets the other 49 at the origin, but is cut once there: 50 * 2 = 100 pieces with a
         // total length of 100.
         for (int i = 0; i < 50; ++i) {
           const double a = M_PI * i / 50.0;
           ts.push_back(MakeTrace({{-std::cos(a), -std::sin(a), 0}, {std::cos(a), std::sin(a), 0}}));
         }
         return ts;
       },
       100, 100.0},
      {"two coincident squares",
       [] {
         // Each side lies on its twin. The number of pieces is left open, but the length must stay
         // 40 + 40 = 80.
         return std::vector<Trace_t*>{MakeClosedPolygon({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}),
                                      MakeClosedPolygon({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})};
       },
       -1, 80.0},
      {"a line along a side of a square",
       [] {
         // The line shares the square's first side and ends at two corners; the length must stay
         // 40 + 10 = 50.
         return std::vector<Trace_t*>{MakeClosedPolygon({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}),
                                      MakeTrace({{0, 0, 0}, {10, 0, 0}})};
       },
       -1, 50.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceListHandle list;
    for (Trace_t* t : c.make()) ASSERT_EQ(TraceListAppend(t, list.addr()), ERR_OK);
    ASSERT_EQ(TraceListSplitAtCrossings(list.addr()), ERR_OK);
    if (c.pieces >= 0) {
      EXPECT_EQ(BsListCount(list.l), c.pieces);
    }
    double total = 0;
    const TraceListNode_t* n = list.l;
    // The list is a ring, so the walk ends on coming back to its head and needs at least one node.
    do {
      const auto vs = Vertices(n->trace);
      EXPECT_GE(vs.size(), 2u);
      for (size_t i = 1; i < vs.size(); ++i) {
        const double d = std::hypot(vs[i].x - vs[i - 1].x, vs[i].y - vs[i - 1].y);
        // Holds for each step between neighbouring vertices, not just for a whole piece, so a cut
        // may not leave a tiny segment beside a corner either.
        EXPECT_GT(d, 1e-6);
        total += d;
      }
      n = TraceListNext(n);
    } while (n != list.l);
    EXPECT_NEAR(total, c.length, 1e-9);
  }
}

TEST(TraceCrossings, ListSplitLeavesSelfCrossingsAlone) {
  TraceListHandle list;
  // The first and third segments cross at (1, 1). A list with a single trace has no pair to
  // intersect, so the zigzag keeps its four vertices.
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListSplitAtCrossings(list.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(list.l), 1);
  EXPECT_EQ(RingCount(list.l->trace), 4);
  // The two records at (1, 1) lie on different segments of the zigzag and cut it twice, but they
  // fall on one place of the vertical line. That gives 3 + 2 = 5 pieces.
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, -1, 0}, {1, 3, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListSplitAtCrossings(list.addr()), ERR_OK);
  // The vertical line meets both diagonals of the zigzag at their common
  // point: three zigzag pieces, and the line cut once there.
  EXPECT_EQ(BsListCount(list.l), 5);
  TraceListNode_t* none = nullptr;
  // An empty list is refused rather than taken as nothing to do.
  EXPECT_EQ(TraceListSplitAtCrossings(&none), ERR_BAD_ARG);
}

TEST(TraceCrossings, TaggedSplitKeepsTheBorrowedObject) {
  TraceListHandle a, b;
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, -1, 0}, {1, 1, 0}}), a.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {2, 0, 0}}), b.addr()), ERR_OK);
  int owner = 7;
  // The object is a local variable, so the trace may refer to it but must not free it.
  ASSERT_EQ(TraceAttachItem(b.l->trace, kRingItemBorrowed, &owner), ERR_OK);
  // The first list goes in by value and only serves to cut: it still has one trace afterwards,
  // while the line in b becomes two.
  ASSERT_EQ(TraceListSplitByListTagged(a.l, b.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(a.l), 1);
  ASSERT_EQ(BsListCount(b.l), 2);
  const TraceListNode_t* n = b.l;
  do {
    ASSERT_NE(n->trace->items, nullptr);
    // Compares addresses: both pieces must point at the very same object, not at a copy of it.
    EXPECT_EQ(n->trace->items->object, &owner);
    EXPECT_EQ(n->trace->items->kind, kRingItemBorrowed);
    n = TraceListNext(n);
  } while (n != b.l);
}

TEST(TraceCrossings, IntersectListSkipsTheTraceAndRepeatedPoints) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, -1, 0}, {1, 1, 0}}), list.addr()), ERR_OK);
  Crossings c;
  // The trace is itself a member of the list it is tested against. TraceIntersect alone would
  // report the crossing at its middle vertex twice, as shown further up.
  ASSERT_EQ(TraceIntersectList(list.l->trace, list.l, c.a), ERR_OK);
  // The two records at the shared vertex are one point.
  EXPECT_EQ(c.Count(), 1);
  EXPECT_EQ(TraceIntersectList(nullptr, list.l, c.a), ERR_BAD_ARG);
}

TEST(TraceCrossings, IntersectRegionCollectsBoundaryAndHoles) {
  TraceListHandle traces;
  ASSERT_EQ(TraceListAppend(MakeClosedPolygon({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}), traces.addr()),
            ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeClosedPolygon({{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}}), traces.addr()), ERR_OK);
  TraceNestNode_t* nest = nullptr;
  ASSERT_EQ(TraceNestFromList(traces.l, &nest), ERR_OK);
  // Needs the nodes made by TraceNestFromList. It arranges them by containment, so the inner
  // square becomes the child that is passed as the hole below.
  ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
  TraceListHandle line;
  ASSERT_EQ(TraceListAppend(MakeTrace({{-1, 5, 0}, {11, 5, 0}}), line.addr()), ERR_OK);
  Crossings c;
  // The line y = 5 meets the outer square at x = 0 and 10 and the inner one at x = 4 and 6, hence
  // four records.
  ASSERT_EQ(TraceIntersectRegion(line.l, nest, nest->children, c.a), ERR_OK);
  EXPECT_EQ(c.Count(), 4);
  EXPECT_EQ(TraceIntersectRegion(nullptr, nest, nullptr, c.a), ERR_BAD_ARG);
  TraceNestFree(&nest);
}

TEST(TraceCrossings, PlaneCrossingsAndSplit) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}));
  const Vec3_t q{2, 0, 0}, n{1, 0, 0};
  Crossings c;
  // The plane is x = 2. It halves the first segment, which runs from x = 0 to 4, and misses the
  // second, which stays at x = 4.
  ASSERT_EQ(TracePlaneCrossings(t.get(), &q, &n, c.a), ERR_OK);
  ASSERT_EQ(c.Count(), 1);
  EXPECT_NEAR(c[0].first.param, 0.5, 1e-14);
  // A plane has no trace to name, so the second position stays null.
  EXPECT_EQ(c[0].second.trace, nullptr);
  TraceListHandle pieces;
  ASSERT_EQ(TraceSplitAtPlane(t.get(), &q, &n, pieces.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(pieces.l), 2);
  TraceListHandle pieces3;
  ASSERT_EQ(TraceSplitByPlane3D(t.get(), &q, &n, pieces3.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(pieces3.l), 2);

  const double s = std::sqrt(3.0) / 2.0;
  // Three points a third of a turn apart describe the full unit circle, both arc points being
  // flagged.
  TraceHandle circle(MakeTrace({{1, 0, 0}, {-0.5, s, 0, TRACE_VF_ARC}, {-0.5, -s, 0, TRACE_VF_ARC}, {1, 0, 0}}));
  const Vec3_t o{0, 0, 0};
  Crossings none;
  // The plane x = 0 passes through the circle at (0, 1) and (0, -1), but this search reports no
  // crossings on arcs.
  ASSERT_EQ(TracePlaneCrossings(circle.get(), &o, &n, none.a), ERR_OK);
  EXPECT_EQ(none.Count(), 0);
}

TEST(TraceCrossings, CompareOrdersByIndexThenParameter) {
  TraceCrossing_t a{}, b{}, c{};
  a.first.index = 1;
  a.first.param = 0.2;
  b.first.index = 1;
  b.first.param = 0.7;
  c.first.index = 0;
  c.first.param = 0.9;
  EXPECT_EQ(TraceCrossingCompare(&a, &b), -1);
  EXPECT_EQ(TraceCrossingCompare(&b, &a), 1);
  // The index decides before the parameter: 0.9 on segment 0 comes before 0.2 on segment 1.
  EXPECT_EQ(TraceCrossingCompare(&c, &a), -1);
  // Equal places: the turn of the other traces' points decides.
  TraceCrossing_t d = a, e = a;
  d.second.x = 1;
  e.second.y = 1;
  // (1, 0), (0, 0), (0, 1) turn clockwise.
  EXPECT_EQ(TraceCrossingCompare(&d, &e), 1);
  EXPECT_EQ(TraceCrossingCompare(&e, &d), -1);
  // Swapping the arguments flips the sign and a record equals itself, as a consistent order
  // requires.
  EXPECT_EQ(TraceCrossingCompare(&a, &a), 0);
}

// ---- Against the quadratic reference ----------------------------------------

bool SamePosition(const TracePosition_t& x, const TracePosition_t& y) {
  return x.trace == y.trace && x.node == y.node && x.index == y.index && x.param == y.param && x.x == y.x &&
         x.y == y.y && x.z == y.z;
}

// A random walk of segments + 1 vertices that starts within the 10 by 10 square and moves by up to
// step in x and in y each time. The caller owns the trace.
Trace_t* RandomPolyline(std::mt19937* rng, int segments, double step) {
  std::uniform_real_distribution<double> u(0.0, 10.0), d(-step, step);
  std::vector<TestVertex> vs;
  double x = u(*rng), y = u(*rng);
  vs.push_back({x, y, 0});
  for (int i = 0; i < segments; ++i) {
    x += d(*rng);
    y += d(*rng);
    // Now and then an arc point, so that arcs meet lines and arcs too.
    const bool arc = i + 1 < segments && (*rng)() % 5 == 0;
    vs.push_back({x, y, 0, arc ? TRACE_VF_ARC : 0});
  }
  return MakeTrace(vs);
}

TEST(TraceCrossings, FastSearchMatchesTheQuadraticReference) {
  std::mt19937 rng(1234);
  for (int round = 0, rounds = testsupport::JudgeCases(40, 10); round < rounds; ++round) {
    SCOPED_TRACE(round);
    // From 1 to 60 segments, so that very short traces are searched as well as long ones.
    const int na = 1 + static_cast<int>(rng() % 60), nb = 1 + static_cast<int>(rng() % 60);
    TraceHandle a(RandomPolyline(&rng, na, 2.0));
    TraceHandle b(RandomPolyline(&rng, nb, 2.0));
    Crossings fast, slow;
    ASSERT_EQ(TraceIntersect(a.get(), b.get(), fast.a), ERR_OK);
    ASSERT_EQ(TraceIntersectAllPairs(a.get(), b.get(), slow.a), ERR_OK);
    // Must hold before the loop, which indexes both arrays by one count. The records are compared
    // place by place, so the order has to match too.
    ASSERT_EQ(fast.Count(), slow.Count());
    for (int i = 0; i < fast.Count(); ++i) {
      EXPECT_TRUE(SamePosition(fast[i].first, slow[i].first)) << i;
      EXPECT_TRUE(SamePosition(fast[i].second, slow[i].second)) << i;
    }
  }
}

TEST(TraceCrossings, ListSplitMatchesTheQuadraticReference) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(0.0, 10.0), d(-1.0, 1.0);
  for (int round = 0, rounds = testsupport::JudgeCases(10, 3); round < rounds; ++round) {
    SCOPED_TRACE(round);
    // A soup of short segments, a few of them longer polylines.
    TraceListHandle list;
    for (int i = 0; i < 150; ++i) {
      // Six of the 150 traces, at i = 0, 25, up to 125, are polylines of eight segments.
      if (i % 25 == 0) {
        ASSERT_EQ(TraceListAppend(RandomPolyline(&rng, 8, 1.5), list.addr()), ERR_OK);
        continue;
      }
      const double x = u(rng), y = u(rng);
      // Values in braces are evaluated from left to right, so the draws come in a fixed order.
      ASSERT_EQ(TraceListAppend(MakeTrace({{x, y, 0}, {x + d(rng), y + d(rng), 0}}), list.addr()), ERR_OK);
    }
    TraceListHandle copy;
    // Taken before the split, which replaces the list by its pieces; the reference needs the uncut
    // traces.
    ASSERT_EQ(TraceListCopy(list.l, copy.addr()), ERR_OK);

    // The reference: every pair i < j with the plain loop, then each trace cut.
    Crossings all;
    std::vector<Trace_t*> traces;
    const TraceListNode_t* n = copy.l;
    do {
      traces.push_back(n->trace);
      n = TraceListNext(n);
    } while (n != copy.l);
    for (size_t i = 0; i < traces.size(); ++i) {
      // Starting at i + 1 takes each pair once and never a trace with itself, in keeping with a
      // split that ignores self-crossings.
      for (size_t j = i + 1; j < traces.size(); ++j) {
        ASSERT_EQ(TraceIntersectAllPairs(traces[i], traces[j], all.a), ERR_OK);
      }
    }
    TraceListHandle expected;
    // Runs after the records of all pairs are in, so that each trace is cut once at all its
    // crossings. The pieces are appended in list order, which the comparison below relies on.
    for (Trace_t* t : traces) ASSERT_EQ(TraceSplitAtCrossings(all.a, t, expected.addr()), ERR_OK);

    ASSERT_EQ(TraceListSplitAtCrossings(list.addr()), ERR_OK);
    // The loop below stops on the first list alone, so equal counts are what keep the two walks in
    // step.
    ASSERT_EQ(BsListCount(list.l), BsListCount(expected.l));
    const TraceListNode_t* got = list.l;
    const TraceListNode_t* want = expected.l;
    do {
      const auto gv = Vertices(got->trace), wv = Vertices(want->trace);
      ASSERT_EQ(gv.size(), wv.size());
      for (size_t k = 0; k < gv.size(); ++k) {
        EXPECT_EQ(gv[k].x, wv[k].x);
        EXPECT_EQ(gv[k].y, wv[k].y);
        EXPECT_EQ(gv[k].flags, wv[k].flags);
      }
      got = TraceListNext(got);
      want = TraceListNext(want);
    } while (got != list.l);
  }
}


// A closed wavy loop of n segments about (5, 5), every seventh vertex an
// arc point.
Trace_t* WavyLoop(int n, double r) {
  std::vector<TestVertex> vs;
  // Runs to n inclusive, with i % n bringing the last vertex back to angle 0. It is computed from
  // the same values as the first, so the loop closes exactly.
  for (int i = 0; i <= n; ++i) {
    const double a = 2.0 * 3.141592653589793 * (i % n) / n;
    // Nine waves around the loop move the radius between r - 0.4 and r + 0.4.
    const double rr = r + 0.4 * std::sin(9.0 * a);
    const bool arc = i > 0 && i < n && i % 7 == 3;
    vs.push_back({5.0 + rr * std::cos(a), 5.0 + rr * std::sin(a), 0, arc ? TRACE_VF_ARC : 0});
  }
  return MakeTrace(vs);
}

// Compares two lists piece by piece with exact coordinates and flags, so order, start vertices and
// cuts must all agree. A failed ASSERT leaves this helper but not the test that called it.
void ExpectSameTraces(const TraceListNode_t* got, const TraceListNode_t* want) {
  // Either both lists are empty or neither is; the walk below reads the first node at once.
  ASSERT_EQ(got == nullptr, want == nullptr);
  if (got == nullptr) return;
  ASSERT_EQ(BsListCount(got), BsListCount(want));
  const TraceListNode_t* g = got;
  const TraceListNode_t* w = want;
  do {
    const auto gv = Vertices(g->trace), wv = Vertices(w->trace);
    ASSERT_EQ(gv.size(), wv.size());
    for (size_t k = 0; k < gv.size(); ++k) {
      EXPECT_EQ(gv[k].x, wv[k].x);
      EXPECT_EQ(gv[k].y, wv[k].y);
      EXPECT_EQ(gv[k].flags, wv[k].flags);
    }
    g = TraceListNext(g);
    w = TraceListNext(w);
  } while (g != got);
}

// Gathers the traces in list order without taking them over, so the list must outlive the result.
// It must not be empty, as its first node is read before any check.
std::vector<Trace_t*> TracesOf(const TraceListNode_t* list) {
  std::vector<Trace_t*> out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// Two lists where one long boundary meets most traces of the other, the
// boundary's list second (the split keeps that boundary's segments indexed
// over all its pairs) or first (its segments are found once for the run of
// its pairs): both lists cut as the plain loop over every pair cuts them.
TEST(TraceCrossings, SplitByListMatchesTheQuadraticReference) {
  for (const bool boundaryFirst : {false, true}) {
    SCOPED_TRACE(boundaryFirst ? "the boundary's list first" : "the boundary's list second");
    // Seeded anew for each order of the lists, so both orders cut the same drawn traces.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(0.0, 10.0);
    for (int round = 0, rounds = testsupport::JudgeCases(8, 2); round < rounds; ++round) {
      SCOPED_TRACE(round);
      TraceListHandle many, boundary;
      const int pieces = 20 + static_cast<int>(rng() % 60);
      for (int i = 0; i < pieces; ++i) {
        ASSERT_EQ(TraceListAppend(RandomPolyline(&rng, 2 + static_cast<int>(rng() % 12), 1.2), many.addr()), ERR_OK);
      }
      // The radius is drawn before the count, as the loops were first drawn.
      const double wavyRadius = 3.0 + u(rng) / 10.0;
      ASSERT_EQ(TraceListAppend(WavyLoop(150 + static_cast<int>(rng() % 300), wavyRadius), boundary.addr()), ERR_OK);
      // A small loop inside the wavy one: it reaches at most 1.9 from the centre, while the large
      // loop stays at least 2.6 away from it.
      ASSERT_EQ(TraceListAppend(WavyLoop(40, 1.5), boundary.addr()), ERR_OK);
      ASSERT_EQ(TraceListAppend(RandomPolyline(&rng, 5, 1.0), boundary.addr()), ERR_OK);
      // References to the handles, not copies, so many and boundary show the cut lists after the
      // split.
      TraceListHandle& a = boundaryFirst ? boundary : many;
      TraceListHandle& b = boundaryFirst ? many : boundary;
      TraceListHandle ca, cb;
      ASSERT_EQ(TraceListCopy(a.l, ca.addr()), ERR_OK);
      ASSERT_EQ(TraceListCopy(b.l, cb.addr()), ERR_OK);

      // The reference: every pair (i of a, j of b) with the plain loop, then
      // each trace cut, a's first.
      Crossings all;
      const std::vector<Trace_t*> ta = TracesOf(ca.l), tb = TracesOf(cb.l);
      for (Trace_t* x : ta) {
        // One array serves both lists: the traces of a are the first in each record and those of b
        // the second.
        for (Trace_t* y : tb) ASSERT_EQ(TraceIntersectAllPairs(x, y, all.a), ERR_OK);
      }
      TraceListHandle wantA, wantB;
      for (Trace_t* t : ta) ASSERT_EQ(TraceSplitAtCrossings(all.a, t, wantA.addr()), ERR_OK);
      for (Trace_t* t : tb) ASSERT_EQ(TraceSplitAtCrossings(all.a, t, wantB.addr()), ERR_OK);

      TraceListHandle tagged;
      ASSERT_EQ(TraceListCopy(b.l, tagged.addr()), ERR_OK);
      // Must run before the plain split below, while a is still whole; it cuts its own copy of b
      // and leaves a alone.
      ASSERT_EQ(TraceListSplitByListTagged(a.l, tagged.addr()), ERR_OK);
      ASSERT_EQ(TraceListSplitByList(a.addr(), b.addr()), ERR_OK);
      // The boundary is met by many of the other list's traces, so the cut
      // is not trivial.
      EXPECT_GT(BsListCount(boundary.l), 10);
      ExpectSameTraces(a.l, wantA.l);
      ExpectSameTraces(b.l, wantB.l);
      // The tagged split must cut the second list just as the plain one does.
      ExpectSameTraces(tagged.l, wantB.l);
    }
  }
}

}  // namespace
