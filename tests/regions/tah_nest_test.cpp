// Region trees of cut levels: the level's traces wrapped as a flat tree that
// shares them.
#include "regions/TAHNest.h"

#include <gtest/gtest.h>

#include <vector>

#include "trace/tracenest.h"

namespace {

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

TEST(TahNestWrapLevel, FlatTreeSharingTheLevelsTraces) {
  TahLevel_t level{};
  std::vector<Trace_t*> traces;
  // Nested squares too: wrapping does not nest.
  for (int i = 0; i < 5; ++i) {
    traces.push_back(i < 3 ? Square(20.0 * i, 10) : Square(1 + i, 2));
    ASSERT_EQ(TraceListAppend(traces.back(), &level.traces), ERR_OK);
  }
  ASSERT_EQ(TahNestWrapLevel(&level), ERR_OK);
  ASSERT_NE(level.regions, nullptr);
  int count = 0;
  TraceNestNode_t* n = level.regions;
  do {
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
  for (int i = 0; i < 5; ++i, l = TraceListNext(l)) EXPECT_EQ(RingCount(l->trace), 5);
  // An empty level wraps to nothing; no level is ERR_EMPTY.
  TahLevel_t empty{};
  EXPECT_EQ(TahNestWrapLevel(&empty), ERR_OK);
  EXPECT_EQ(empty.regions, nullptr);
  EXPECT_EQ(TahNestWrapLevel(nullptr), ERR_EMPTY);
  TraceFreeList(&level.traces);
}

}  // namespace
