#include "trace/traceGraphChain.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "base/ring.h"
#include "trace_test_util.h"

namespace {

std::vector<std::vector<TraceVertex_t>> Chains(const TraceListNode_t* list) {
  std::vector<std::vector<TraceVertex_t>> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(Vertices(n->trace));
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

void Add(const std::vector<TestVertex>& vs, TraceListHandle* list) {
  ASSERT_EQ(TraceListAppend(MakeTrace(vs), list->addr()), ERR_OK);
}

struct TurnCase {
  const char* name;
  int32_t mode;
  double takenY;  // end of the trace chained after A
};

class TraceGraphChainTurnTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TraceGraphChainTurnTest, TakesTheLeftOrRightBranch) {
  const TurnCase& c = GetParam();
  TraceListHandle list;
  Add({{0, 0, 0}, {1, 0, 0}}, &list);
  Add({{1, 0, 0}, {1, 1, 0}}, &list);
  Add({{1, 0, 0}, {1, -1, 0}}, &list);
  ASSERT_EQ(TraceGraphChain(1e-6, c.mode, list.addr()), ERR_OK);
  const auto chains = Chains(list.l);
  ASSERT_EQ(chains.size(), 2u);
  // The joint of the T is one vertex of the chain.
  ASSERT_EQ(chains[0].size(), 3u);
  ExpectVertex(chains[0][0], 0, 0, 0, 0);
  ExpectVertex(chains[0][1], 1, 0, 0, 0);
  ExpectVertex(chains[0][2], 1, c.takenY, 0, 0);
  ASSERT_EQ(chains[1].size(), 2u);
  ExpectVertex(chains[1][1], 1, -c.takenY, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, TraceGraphChainTurnTest,
                         ::testing::Values(TurnCase{"Left", 1, 1.0}, TurnCase{"Right", 0, -1.0}),
                         [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

TEST(TraceGraphChain, ShuffledSquareBecomesOneLoop) {
  TraceListHandle list;
  Add({{1, 1, 0}, {0, 1, 0}}, &list);
  Add({{0, 0, 0}, {1, 0, 0}}, &list);
  Add({{0, 1, 0}, {0, 0, 0}}, &list);
  Add({{1, 0, 0}, {1, 1, 0}}, &list);
  ASSERT_EQ(TraceGraphChain(1e-6, 1, list.addr()), ERR_OK);
  const auto chains = Chains(list.l);
  ASSERT_EQ(chains.size(), 1u);
  // Every joint once: the four corners and the closing vertex.
  ASSERT_EQ(chains[0].size(), 5u);
  // Starts at the first node with an unvisited outgoing entry: (1, 1).
  ExpectVertex(chains[0][0], 1, 1, 0, 0);
  ExpectVertex(chains[0][1], 0, 1, 0, 0);
  ExpectVertex(chains[0][2], 0, 0, 0, 0);
  ExpectVertex(chains[0][3], 1, 0, 0, 0);
  ExpectVertex(chains[0][4], 1, 1, 0, 0);
}

TEST(TraceGraphChain, LooseEndsWithinTheToleranceJoinAndKeepBothPoints) {
  TraceListHandle list;
  Add({{1e-7, 0, 0}, {2, 0, 0}}, &list);
  Add({{-1, 0, 0}, {0, 0, 0}}, &list);
  ASSERT_EQ(TraceGraphChain(1e-6, 1, list.addr()), ERR_OK);
  const auto chains = Chains(list.l);
  ASSERT_EQ(chains.size(), 1u);
  ASSERT_EQ(chains[0].size(), 4u);
  ExpectVertex(chains[0][0], -1, 0, 0, 0);
  ExpectVertex(chains[0][1], 0, 0, 0, 0);
  ExpectVertex(chains[0][2], 1e-7, 0, 0, 0);
  ExpectVertex(chains[0][3], 2, 0, 0, 0);
}

TEST(TraceGraphChain, ATraceAgainstTheOthersIsNotReversed) {
  TraceListHandle list;
  Add({{0, 0, 0}, {1, 0, 0}}, &list);
  Add({{2, 0, 0}, {1, 0, 0}}, &list);
  ASSERT_EQ(TraceGraphChain(1e-6, 1, list.addr()), ERR_OK);
  const auto chains = Chains(list.l);
  ASSERT_EQ(chains.size(), 2u);
  ExpectVertex(chains[0][0], 0, 0, 0, 0);
  ExpectVertex(chains[1][0], 2, 0, 0, 0);
  ExpectVertex(chains[1][1], 1, 0, 0, 0);
}

TEST(TraceGraphChain, TieGoesToTheTraceRunningFurtherLeft) {
  for (int32_t mode : {1, 0}) {
    TraceListHandle list;
    Add({{-1, 0, 0}, {0, 0, 0}}, &list);
    // Both leave along +x; the second bends right, the third left.
    Add({{0, 0, 0}, {1, 0, 0}, {3, -1, 0}}, &list);
    Add({{0, 0, 0}, {1, 0, 0}, {3, 1, 0}}, &list);
    ASSERT_EQ(TraceGraphChain(1e-6, mode, list.addr()), ERR_OK);
    const auto chains = Chains(list.l);
    ASSERT_EQ(chains.size(), 2u) << mode;
    ASSERT_EQ(chains[0].size(), 4u) << mode;
    ExpectVertex(chains[0][3], 3, mode != 0 ? 1 : -1, 0, 0);
  }
}

TEST(TraceGraphChain, TracesRunningTogetherKeepTheFirstInListOrder) {
  TraceListHandle list;
  Add({{-1, 0, 0}, {0, 0, 0}}, &list);
  Add({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, &list);
  Add({{0, 0, 0}, {2, 0, 0}}, &list);
  ASSERT_EQ(TraceGraphChain(1e-6, 1, list.addr()), ERR_OK);
  const auto chains = Chains(list.l);
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0].size(), 4u);
  EXPECT_EQ(chains[1].size(), 2u);
}

TEST(TraceGraphChain, ClosedTraceAloneAndEmptyOrNullLists) {
  TraceListHandle list;
  Add({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, &list);
  ASSERT_EQ(TraceGraphChain(1e-6, 1, list.addr()), ERR_OK);
  const auto chains = Chains(list.l);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0].size(), 4u);
  TraceListHandle empty;
  EXPECT_EQ(TraceGraphChain(1e-6, 1, empty.addr()), ERR_OK);
  EXPECT_EQ(empty.l, nullptr);
  EXPECT_EQ(TraceGraphChain(1e-6, 1, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TraceGraphChainByFlags(1e-6, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TraceGraphChainByFlags(1e-6, empty.addr()), ERR_OK);
}

TEST(TraceGraphTurnAngle, FoldsIntoTheHalfOpenRange) {
  TraceListHandle list;
  Add({{0, 0, 0}, {1, 0, 0}}, &list);
  Add({{1, 0, 0}, {1, 1, 0}}, &list);
  Add({{1, 0, 0}, {1, -1, 0}}, &list);
  Add({{1, 0, 0}, {0, 0, 0}}, &list);
  Add({{1, 0, 0}, {2, 0, 0}}, &list);
  TraceGraphNode_t* g = nullptr;
  ASSERT_EQ(TraceGraphBuild(list.l, &g), ERR_OK);
  TraceGraphEdge_t* a = g->outgoing;
  std::vector<double> angles;
  for (TraceGraphNode_t* n = TraceGraphNodeNext(TraceGraphNodeNext(g)); n != g;
       n = TraceGraphNodeNext(TraceGraphNodeNext(n))) {
    angles.push_back(TraceGraphTurnAngle(a, n->outgoing));
  }
  TraceGraphFree(&g);
  ASSERT_EQ(angles.size(), 4u);
  EXPECT_NEAR(angles[0], 90.0, 1e-9);
  EXPECT_NEAR(angles[1], -90.0, 1e-9);
  EXPECT_NEAR(angles[2], 180.0, 1e-9);
  EXPECT_EQ(angles[3], 0.0);
}

TEST(TraceGraphChainByFlags, FollowsTracesThatShareNoFlagWithTheCurrentOne) {
  TraceListHandle list;
  Add({{0, 0, 0, TRACE_VF_MARK}, {1, 0, 0}}, &list);
  // Shares the mark bit with the first trace: not taken.
  Add({{1, 0, 0, TRACE_VF_MARK}, {1, 1, 0}}, &list);
  Add({{1, 0, 0}, {1, -1, 0}}, &list);
  ASSERT_EQ(TraceGraphChainByFlags(1e-6, list.addr()), ERR_OK);
  const auto chains = Chains(list.l);
  ASSERT_EQ(chains.size(), 2u);
  ASSERT_EQ(chains[0].size(), 3u);
  ExpectVertex(chains[0][2], 1, -1, 0, 0);
  ExpectVertex(chains[1][1], 1, 1, 0, 0);
}

TEST(TraceGraphChainByFlags, TracesWithTheNoStartBitStartNoChainAndAreLeftOut) {
  TraceListHandle list;
  Add({{5, 5, 0, TRACE_VF_KIND2}, {6, 6, 0}}, &list);
  Add({{0, 0, 0}, {1, 0, 0}}, &list);
  ASSERT_EQ(TraceGraphChainByFlags(1e-6, list.addr()), ERR_OK);
  const auto chains = Chains(list.l);
  ASSERT_EQ(chains.size(), 1u);
  ExpectVertex(chains[0][0], 0, 0, 0, 0);
}

}  // namespace

namespace {

TEST(TraceGraphChain, ALoopReachedFromATailClosesWithoutTheTail) {
  TraceListHandle list;
  Add({{0, -1, 0}, {0, 0, 0}}, &list);
  Add({{0, 0, 0}, {1, 0, 0}}, &list);
  Add({{1, 0, 0}, {1, 1, 0}}, &list);
  Add({{1, 1, 0}, {0, 1, 0}}, &list);
  Add({{0, 1, 0}, {0, 0, 0}}, &list);
  ASSERT_EQ(TraceGraphChain(1e-6, 1, list.addr()), ERR_OK);
  const auto chains = Chains(list.l);
  ASSERT_EQ(chains.size(), 2u);
  ASSERT_EQ(chains[0].size(), 5u);
  ExpectVertex(chains[0][0], 0, 0, 0, 0);
  ExpectVertex(chains[0][4], 0, 0, 0, 0);
  ASSERT_EQ(chains[1].size(), 2u);
  ExpectVertex(chains[1][0], 0, -1, 0, 0);
}

// A chain whose middle trace has a shorter vertex record cannot be joined
// (the records differ in size): the chaining fails, and every trace of the
// list is freed with it, the refused one and those of the chains after it
// too, so nothing is handed out half joined and nothing is lost.
TEST(TraceGraphChain, ARefusedJoinFreesEveryTraceOfTheList) {
  TraceListHandle list;
  Add({{0, 0, 0}, {1, 0, 0}}, &list);
  Trace_t* shortRecords = nullptr;
  ASSERT_EQ(RingCreate(static_cast<int>(offsetof(TraceVertex_t, auxDir0)), &shortRecords), ERR_OK);
  for (const TestVertex& v : std::vector<TestVertex>{{1, 0, 0}, {2, 0, 0}}) {
    TraceVertex_t tv{};
    tv.x = v.x, tv.y = v.y, tv.z = v.z;
    ASSERT_EQ(TraceAddVertex(shortRecords, &tv), ERR_OK);
  }
  ASSERT_EQ(TraceListAppend(shortRecords, list.addr()), ERR_OK);
  Add({{2, 0, 0}, {3, 0, 0}}, &list);
  // A chain of its own after the refused one.
  Add({{10, 10, 0}, {11, 10, 0}}, &list);
  Add({{11, 10, 0}, {12, 11, 0}}, &list);
  EXPECT_NE(TraceGraphChain(1e-6, 1, list.addr()), ERR_OK);
  EXPECT_EQ(list.l, nullptr);
}

}  // namespace

namespace {

// A long way along x with a small loop (three traces) hanging above every
// inner joint, as a raw offset has at every cusp, the traces in a shuffled
// order. Turning left-most, each loop is reached at the end of the way
// walked so far and closes on itself, handing the way back; the loops come
// out one by one in the order the way reaches them, then the way alone.
TEST(TraceGraphChain, LoopsAlongALongWayComeOutOneByOneThenTheWay) {
  constexpr int kJoints = 120;
  std::vector<std::vector<TestVertex>> traces;
  for (int k = 0; k < kJoints; ++k) traces.push_back({{k + 0.0, 0, 0}, {k + 1.0, 0, 0}});
  for (int k = 1; k < kJoints; ++k) {
    traces.push_back({{k + 0.0, 0, 0}, {k + 0.25, 0.5, 0}});
    traces.push_back({{k + 0.25, 0.5, 0}, {k - 0.25, 0.5, 0}});
    traces.push_back({{k - 0.25, 0.5, 0}, {k + 0.0, 0, 0}});
  }
  // A fixed shuffle (multiplicative steps through the list).
  const size_t count = traces.size();
  ASSERT_NE(count % 37, 0u);  // 37 is prime: the steps reach every trace once
  TraceListHandle list;
  for (size_t j = 0; j < count; ++j) Add(traces[(j * 37) % count], &list);
  ASSERT_EQ(TraceGraphChain(1e-6, 1, list.addr()), ERR_OK);
  const auto chains = Chains(list.l);
  ASSERT_EQ(chains.size(), static_cast<size_t>(kJoints));
  for (int k = 1; k < kJoints; ++k) {
    const auto& loop = chains[static_cast<size_t>(k - 1)];
    ASSERT_EQ(loop.size(), 4u) << "loop " << k;
    ExpectVertex(loop[0], k, 0, 0, 0);
    ExpectVertex(loop[1], k + 0.25, 0.5, 0, 0);
    ExpectVertex(loop[2], k - 0.25, 0.5, 0, 0);
    ExpectVertex(loop[3], k, 0, 0, 0);
  }
  const auto& way = chains.back();
  ASSERT_EQ(way.size(), static_cast<size_t>(kJoints + 1));
  for (int k = 0; k <= kJoints; ++k) ExpectVertex(way[static_cast<size_t>(k)], k, 0, 0, 0);
}

}  // namespace
