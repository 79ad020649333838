/*
 * Checks how loose traces are linked into longer ones by the distance between their ends, and how
 * the nearest or leftmost trace of a list is found. A test fills a list, runs one linking call
 * that changes the list in place, then looks at the number of traces left and often at the joined
 * vertices. The linking calls differ in what they allow: chaining may reverse a trace, joining may
 * not, and the closing variant joins just what ends up as a closed region. Most inputs put the
 * ends exactly at, or just off, the gap to pin down which side of it counts.
 */
#include "trace/traceChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/trace/trace_test_util.h"
#include "trace/traceMeasure.h"

namespace {

// Compares x and y only, so height and flags go unchecked. The size check comes first because the
// loop indexes both vectors, and a failure there leaves this helper, not the calling test.
void ExpectPoints(const Trace_t* t, const std::vector<TestVertex>& want) {
  const auto vs = Vertices(t);
  ASSERT_EQ(vs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(vs[i].x, want[i].x, 1e-12) << i;
    EXPECT_NEAR(vs[i].y, want[i].y, 1e-12) << i;
  }
}

// Adds the traces in the given order, which matters because several results depend on list order.
// It returns void since ASSERT_EQ needs that.
void Fill(TraceListHandle* list, const std::vector<std::vector<TestVertex>>& traces) {
  for (const auto& vs : traces) ASSERT_EQ(TraceListAppend(MakeTrace(vs), list->addr()), ERR_OK);
}

TEST(TraceNearestEnds, PairingsAndTies) {
  struct Case {
    std::vector<TestVertex> t, c;
    // 0 pairs T's end with C's start, 1 end with end, 2 start with start, and 3 T's start with C's
    // end.
    int pairing;
    double distance;
  };
  const Case cases[] = {
      {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {5, 0, 0}}, 0, 0},
      {{{0, 0, 0}, {1, 0, 0}}, {{5, 0, 0}, {1.5, 0, 0}}, 1, 0.5},
      {{{0, 0, 0}, {-1, 0, 0}}, {{0.25, 0, 0}, {5, 0, 0}}, 2, 0.25},
      {{{0, 0, 0}, {-1, 0, 0}}, {{5, 0, 0}, {0, 0.5, 0}}, 3, 0.5},
      // T's end and start both 1 from C's start: the first tested wins.
      {{{0, 1, 0}, {0, -1, 0}}, {{0, 0, 0}, {9, 9, 0}}, 0, 1},
  };
  for (const Case& c : cases) {
    TraceHandle t(MakeTrace(c.t)), o(MakeTrace(c.c));
    int32_t pairing = -1;
    double d = -1;
    ASSERT_EQ(TraceNearestEnds(t.get(), o.get(), &pairing, &d), ERR_OK);
    EXPECT_EQ(pairing, c.pairing);
    EXPECT_NEAR(d, c.distance, 1e-12);
  }
  int32_t pairing = -1;
  // Two null traces are not an error, and the distance may be null when it isn't wanted.
  ASSERT_EQ(TraceNearestEnds(nullptr, nullptr, &pairing, nullptr), ERR_OK);
  EXPECT_EQ(pairing, -1);
}

TEST(TraceListChain, ReversesAndAppends) {
  TraceListHandle list;
  // The second trace ends 0.005 from the first one's end, so it is turned round before being
  // appended. Both (1, 0) and (1, 0.005) stay, as they differ, while the shared (2, 0) is stored
  // once.
  Fill(&list, {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {1, 0.005, 0}}, {{2, 0, 0}, {3, 0, 0}}});
  ASSERT_EQ(TraceListChain(0.01, list.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 1);
  ExpectPoints(list.l->trace, {{0, 0, 0}, {1, 0, 0}, {1, 0.005, 0}, {2, 0, 0}, {3, 0, 0}});
}

TEST(TraceListChain, JoinsAtAStartAndRestarts) {
  TraceListHandle list;
  // The first trace can grow only at its start here. The third lies 1 away from it and comes
  // within reach once the second has been joined, so the search has to carry on after a join.
  Fill(&list, {{{1, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, {{-1, 0, 0}, {0, 0, 0}}});
  ASSERT_EQ(TraceListChain(0.01, list.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 1);
  ExpectPoints(list.l->trace, {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
}

TEST(TraceListChain, GapIsStrict) {
  TraceListHandle list;
  Fill(&list, {{{0, 0, 0}, {1, 0, 0}}, {{1.5, 0, 0}, {3, 0, 0}}});
  // The ends are exactly 0.5 apart, a value doubles hold exactly, so the gap itself is not enough
  // and anything joined must lie closer than it.
  ASSERT_EQ(TraceListChain(0.5, list.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(list.l), 2);
  ASSERT_EQ(TraceListChain(0.5000001, list.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(list.l), 1);
  TraceListNode_t* empty = nullptr;
  // An empty list is refused just as a missing list pointer is.
  EXPECT_EQ(TraceListChain(1, &empty), ERR_BAD_ARG);
  EXPECT_EQ(TraceListChain(1, nullptr), ERR_BAD_ARG);
}

TEST(TraceListChain, TracesWithinTheGapOfClosingStayAlone) {
  TraceListHandle list;
  // The first trace's ends are exactly the gap apart: it counts as closed.
  Fill(&list, {{{0, 0, 0}, {5, 5, 0}, {0.5, 0, 0}}, {{0.5, 0, 0}, {3, -3, 0}}});
  // The second trace starts right where the first ends, so distance alone would join them. Being
  // closed within the gap is what keeps the first one out, and unlike the joining test this one
  // includes a distance equal to the gap.
  ASSERT_EQ(TraceListChain(0.5, list.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(list.l), 2);
  // TraceListChainNearest only leaves exactly closed traces alone.
  ASSERT_EQ(TraceListChainNearest(0.5, list.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(list.l), 1);
}

// Shuffled pieces of one closed polygon chain back into one closed trace.
TEST(TraceListChain, ShuffledPiecesOfAContourBecomeOne) {
  std::mt19937 rng(113);
  for (int round = 0; round < 5; ++round) {
    std::vector<Vec3_t> pts;
    for (int i = 0; i < 40; ++i) pts.push_back({std::cos(kTwoPi * i / 40) * 10, std::sin(kTwoPi * i / 40) * 10, 0});
    std::vector<std::vector<TestVertex>> pieces;
    for (int i = 0; i < 40; i += 4) {
      std::vector<TestVertex> vs;
      // Five points per piece, so neighbours share an end. The index wraps so that the last piece
      // reuses point 0 itself and the contour closes without rounding error.
      for (int k = 0; k <= 4; ++k) vs.push_back({pts[(i + k) % 40].x, pts[(i + k) % 40].y, 0});
      if (rng() % 2) std::reverse(vs.begin(), vs.end());
      pieces.push_back(vs);
    }
    std::shuffle(pieces.begin(), pieces.end(), rng);
    TraceListHandle list;
    Fill(&list, pieces);
    ASSERT_EQ(TraceListChain(1e-6, list.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(list.l), 1);
    EXPECT_TRUE(TraceIsClosed(list.l->trace));
    // Ten pieces of four segments give 40, plus one vertex that repeats the start.
    EXPECT_EQ(RingCount(list.l->trace), 41);
  }
}

TEST(TraceListJoin, NeverReverses) {
  TraceListHandle list;
  Fill(&list, {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {1, 0, 0}}});
  // The two ends meet at (1, 0), but linking them would need a reversal. The pairings that keep
  // the direction are 1 apart, so a gap of 0.9 leaves both alone.
  ASSERT_EQ(TraceListJoin(0.9, list.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(list.l), 2);
  TraceListHandle fwd;
  // The middle trace goes before the first and the last goes after it, so joins happen at both
  // ends.
  Fill(&fwd, {{{1, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}});
  ASSERT_EQ(TraceListJoin(0.1, fwd.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(fwd.l), 1);
  ExpectPoints(fwd.l->trace, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
}

TEST(TraceListJoinClosing, JoinsOnlyWhatClosesARegion) {
  TraceListHandle list;
  Fill(&list, {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {{10, 10, 0}, {0, 10, 0}, {0, 0, 0}}});
  ASSERT_EQ(TraceListJoinClosing(0.1, list.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 1);
  double area = 0;
  ASSERT_EQ(TraceArea(list.l->trace, &area), ERR_OK);
  // The halves make a 10 by 10 square, so the area also shows that the vertices follow in the
  // right order.
  EXPECT_NEAR(area, 100, 1e-9);
  TraceListHandle open;
  Fill(&open, {{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {20, 0, 0}}});
  // These touch at (10, 0), but their outer ends are 20 apart, so joining would not close anything
  // and both stay.
  ASSERT_EQ(TraceListJoinClosing(0.1, open.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(open.l), 2);
}

TEST(TraceListAttachAtEnds, LooseTraceBridgesTwo) {
  TraceListHandle list;
  Fill(&list, {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}});
  TraceListNode_t* loose = nullptr;
  ASSERT_EQ(TraceListNodeCreate(MakeTrace({{1, 0, 0}, {2, 0, 0}}), &loose), ERR_OK);
  ASSERT_EQ(TraceListAttachAtEnds(0.01, &loose, list.addr()), ERR_OK);
  // The loose trace is now part of the list, so the caller's pointer is cleared and there is
  // nothing left to free.
  EXPECT_EQ(loose, nullptr);
  ASSERT_EQ(BsListCount(list.l), 1);
  ExpectPoints(list.l->trace, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  // Nothing near: the loose node keeps its trace.
  ASSERT_EQ(TraceListNodeCreate(MakeTrace({{7, 7, 0}, {8, 8, 0}}), &loose), ERR_OK);
  ASSERT_EQ(TraceListAttachAtEnds(0.01, &loose, list.addr()), ERR_OK);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(RingCount(loose->trace), 2);
  // An unattached node still belongs to the caller, who has to free it.
  TraceFreeList(&loose);
}

TEST(TraceListQueries, NearestEndLeftmostAndVertices) {
  TraceListHandle list;
  Fill(&list, {{{0, 0, 0}, {1, 0, 0}}, {{5, 5, 0}, {-2, 4, 0}}, {{-2, 9, 0}, {3, 3, 0}}});
  TraceListNode_t* node = nullptr;
  int32_t isStart = -1;
  const Vec3_t p{4.9, 5.2, 0};
  ASSERT_EQ(TraceListNearestEnd(&p, list.l, &node, &isStart), ERR_OK);
  EXPECT_EQ(node, TraceListNext(list.l));
  // The point is about 0.22 from (5, 5), which is the start of the second trace.
  EXPECT_EQ(isStart, 1);
  EXPECT_EQ(TraceListNearestEnd(&p, nullptr, &node, &isStart), ERR_EMPTY);

  Vec3_t end{};
  ASSERT_EQ(TraceListLeftmost(list.l, &node, &end), ERR_OK);
  EXPECT_EQ(node, TraceListNext(list.l));  // first of the equal minimum x
  ExpectVec(end, -2, 4, 0);
  // A null list is reported as a failure here, whereas the nearest-end query calls it empty.
  EXPECT_EQ(TraceListLeftmost(nullptr, &node, &end), ERR_FAILED);

  TraceListLeftmostVertex(list.l, &node);
  EXPECT_EQ(node, TraceListPrev(list.l));  // (-2, 9) has the greater y

  TraceHandle probe(MakeTrace({{1, 1, 0}, {2, 2, 0}}));
  const double d = TraceListNearestByVertices(probe.get(), list.l, &node);
  // From (1, 1) to (1, 0) is 1, less than the 1.41 from (2, 2) to (3, 3).
  EXPECT_NEAR(d, 1.0, 1e-12);
  EXPECT_EQ(node, list.l);
}

TEST(TraceListTwoNearest, TwoPlacesAtOneDistance) {
  TraceListHandle list;
  Fill(&list, {{{-5, 1, 0}, {5, 1, 0}}, {{-5, -1, 0}, {5, -1, 0}}});
  const Vec3_t p{0, 0, 0};
  TraceNearPlace_t first{}, second{};
  TraceListTwoNearest(0.01, &p, list.l, &first, &second);
  // Both lines are 1 away, and on this tie the later trace in the list comes out first.
  ExpectVec(first.point, 0, -1, 0);
  ExpectVec(second.point, 0, 1, 0);
  EXPECT_NEAR(first.distance, 1, 1e-12);
  EXPECT_NEAR(second.distance, 1, 1e-12);
  EXPECT_EQ(first.trace, TraceListNext(list.l)->trace);
  EXPECT_EQ(second.trace, list.l->trace);
  // Farther second place: dropped.
  const Vec3_t q{0, 0.5, 0};
  // The distances are now 0.5 and 1.5, which differ by far more than the 0.01 tolerance. The
  // outputs are reused, so the null trace shows that the old second place was cleared.
  TraceListTwoNearest(0.01, &q, list.l, &first, &second);
  ExpectVec(first.point, 0, 1, 0);
  EXPECT_EQ(second.trace, nullptr);
  TraceListTwoNearest(0.01, &q, nullptr, &first, &second);
  EXPECT_EQ(first.trace, nullptr);
}

}  // namespace
