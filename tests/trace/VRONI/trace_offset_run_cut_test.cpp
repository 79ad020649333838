// The loop around an open trace and the run cut of the open offsets, the
// two steps the open offsets of the entry point and of the turning engine
// share.
#include <gtest/gtest.h>

#include <vector>

#include "trace/VRONI/traceOffset.h"
#include "trace/traceMaintain.h"

namespace trace_offset_run_cut_test {
namespace {

Trace_t* Build(const std::vector<std::pair<double, int32_t>>& xs) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const auto& [x, flags] : xs) {
    TraceVertex_t v{};
    v.x = x;
    v.y = x * x;
    v.flags = flags;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

std::vector<double> Xs(const Trace_t* t) {
  std::vector<double> out;
  const RingNode_t* n = t->nodes;
  do {
    out.push_back(TraceNodeVertex(n)->x);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

TEST(TraceOffsetLoopAround, ForwardThenReversedHalfFlagged) {
  Trace_t* open = Build({{0, TRACE_VF_FILL0}, {1, TRACE_VF_ARC}, {2, 0}});
  Trace_t* loop = nullptr;
  ASSERT_EQ(TraceOffsetLoopAround(open, &loop), ERR_OK);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(Xs(loop), (std::vector<double>{0, 1, 2, 2, 1, 0}));
  const RingNode_t* n = loop->nodes;
  for (int i = 0; i < 6; ++i, n = RingNodeNext(n)) {
    const int32_t f = TraceNodeVertex(n)->flags;
    EXPECT_EQ((f & TRACE_VF_REVERSED) != 0, i >= 3) << i;
    EXPECT_EQ(f & TRACE_VF_FILL0, 0) << i;
    EXPECT_EQ((f & TRACE_VF_ARC) != 0, i == 1 || i == 4) << i;
  }
  // The source is not changed.
  EXPECT_EQ(TraceNodeVertex(open->nodes)->flags, TRACE_VF_FILL0);
  RingDestroy(&loop);
  ASSERT_EQ(TraceOffsetLoopAround(nullptr, &loop), ERR_OK);
  EXPECT_EQ(loop, nullptr);
  EXPECT_EQ(TraceOffsetLoopAround(open, nullptr), ERR_BAD_ARG);
  RingDestroy(&open);
}

TEST(TraceOffsetCutRuns, RunsBetweenMarkedVertices) {
  constexpr int32_t F1 = TRACE_VF_FILL1, R = TRACE_VF_REVERSED, F0 = TRACE_VF_FILL0;
  // Runs: {0, 1}, {3, 4 (a corner fill of the profile's own), 5}, {7}
  // (one vertex: dropped), {9, 10}.
  Trace_t* loop = Build({{0, 0}, {1, 0}, {2, F1}, {3, TRACE_VF_ARC}, {4, F0}, {5, 0}, {6, R}, {7, 0},
                         {8, R | F1}, {9, 0}, {10, 0}});
  TraceListNode_t* pieces = nullptr;
  ASSERT_EQ(TraceOffsetCutRuns(loop, &pieces), ERR_OK);
  std::vector<std::vector<double>> got;
  const TraceListNode_t* n = pieces;
  do {
    got.push_back(Xs(n->trace));
    n = TraceListNext(n);
  } while (n != pieces);
  EXPECT_EQ(got, (std::vector<std::vector<double>>{{0, 1}, {3, 4, 5}, {9, 10}}));
  // A run never starts inside an arc.
  EXPECT_EQ(TraceNodeVertex(TraceListNext(pieces)->trace->nodes)->flags & TRACE_VF_ARC, 0);
  // Appended, not cleared.
  ASSERT_EQ(TraceOffsetCutRuns(loop, &pieces), ERR_OK);
  EXPECT_EQ(TraceListCount(pieces), 6);
  ASSERT_EQ(TraceOffsetCutRuns(nullptr, &pieces), ERR_OK);
  EXPECT_EQ(TraceListCount(pieces), 6);
  EXPECT_EQ(TraceOffsetCutRuns(loop, nullptr), ERR_BAD_ARG);
  TraceFreeList(&pieces);
  RingDestroy(&loop);
}

}  // namespace
}  // namespace trace_offset_run_cut_test
