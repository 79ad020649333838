#include "trace/traceClosest.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "tests/trace/trace_test_util.h"

namespace {

struct Case {
  const char* name;
  std::vector<TestVertex> a, b;
  double distance, paramA, paramB;
};

TEST(TraceMinDistance, TrueShapes) {
  const Case cases[] = {
      // Crossing lines: measured by the ends, not 0.
      {"crossing", {{0, 0, 0}, {10, 0, 0}}, {{5, -1, 0}, {5, 3, 0}}, 1, 0.5, 0},
      {"line and arc", {{-10, 0, 0}, {10, 0, 0}}, {{-5, 10, 0}, {0, 5, 0, TRACE_VF_ARC}, {5, 10, 0}}, 5, 0.5, 0.5},
      {"arc and line", {{-5, 10, 0}, {0, 5, 0, TRACE_VF_ARC}, {5, 10, 0}}, {{-10, 0, 0}, {10, 0, 0}}, 5, 0.5, 0.5},
      // The circle's nearest point lies off the arc: the nearest ends count.
      {"arc turned away", {{-10, 0, 0}, {10, 0, 0}}, {{-5, 10, 0}, {0, 15, 0, TRACE_VF_ARC}, {5, 10, 0}},
       std::sqrt(125.0), 0, 0},
      {"two arcs", {{5, 0, 0}, {0, 5, 0, TRACE_VF_ARC}, {-5, 0, 0}}, {{-5, 20, 0}, {0, 15, 0, TRACE_VF_ARC}, {5, 20, 0}},
       10, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    TraceHandle a(MakeTrace(c.a)), b(MakeTrace(c.b));
    double d = 0;
    TraceClosestSide_t onA{}, onB{};
    TraceMinDistance(a.get(), b.get(), &d, &onA, &onB);
    EXPECT_NEAR(d, c.distance, 1e-9) << c.name;
    EXPECT_NEAR(onA.param, c.paramA, 1e-9) << c.name;
    EXPECT_NEAR(onB.param, c.paramB, 1e-9) << c.name;
    EXPECT_EQ(onA.nodes[0], a.get()->nodes) << c.name;
    EXPECT_EQ(onB.nodes[0], b.get()->nodes) << c.name;
    EXPECT_EQ(onA.vertices[1], TraceLastVertex(a.get())) << c.name;
  }
}

TEST(TraceMinDistance, NothingToMeasure) {
  TraceHandle one(MakeTrace({{0, 0, 0}})), line(MakeTrace({{1, 0, 0}, {2, 0, 0}}));
  TraceHandle tiny(MakeTrace({{5, 0, 0}, {5 + 1e-7, 0, 0}}));
  for (const Trace_t* t : {one.get(), tiny.get()}) {
    double d = 0;
    TraceClosestSide_t onA{}, onB{};
    TraceMinDistance(t, line.get(), &d, &onA, &onB);
    EXPECT_EQ(d, DBL_MAX);
    EXPECT_EQ(onA.param, DBL_MAX);
    EXPECT_EQ(onB.param, DBL_MAX);
  }
  double d = 0;
  TraceMinDistance(nullptr, line.get(), &d, nullptr, nullptr);
  EXPECT_EQ(d, DBL_MAX);
}

TEST(TraceMinDistance, TiesKeepTheFirstPair) {
  TraceHandle a(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  TraceHandle b(MakeTrace({{0, 2, 0}, {5, 2, 0}, {10, 2, 0}}));
  double d = 0;
  TraceClosestSide_t onB{};
  TraceMinDistance(a.get(), b.get(), &d, nullptr, &onB);
  EXPECT_NEAR(d, 2, 1e-12);
  EXPECT_EQ(onB.nodes[0], b.get()->nodes);
}

TEST(TraceMinDistanceLinear, ParallelSkewAndBeyondTheEnd) {
  {
    TraceHandle a(MakeTrace({{0, 0, 0}, {10, 0, 0}})), b(MakeTrace({{3, 1, 0}, {10, 1, 0}}));
    double d = 0;
    TraceClosestSide_t onA{}, onB{};
    ASSERT_EQ(TraceMinDistanceLinear(a.get(), b.get(), &d, &onA, &onB), ERR_OK);
    EXPECT_EQ(onA.param, 0);
    EXPECT_EQ(onB.param, 0);
    ExpectVec(onA.point, 0, 0, 0);
    ExpectVec(onB.point, 3, 1, 0);
    EXPECT_NEAR(d, std::sqrt(10.0), 1e-12);
  }
  {
    // Skew lines meeting above the middle of A.
    TraceHandle a(MakeTrace({{0, 0, 0}, {10, 0, 0}})), b(MakeTrace({{5, -5, 2}, {5, 5, 2}}));
    double d = 0;
    TraceClosestSide_t onA{}, onB{};
    ASSERT_EQ(TraceMinDistanceLinear(a.get(), b.get(), &d, &onA, &onB), ERR_OK);
    EXPECT_NEAR(d, 2, 1e-12);
    EXPECT_NEAR(onA.param, 0.5, 1e-12);
    EXPECT_NEAR(onB.param, 0.5, 1e-12);
  }
  {
    // The nearest place lies beyond A's end: dropped.
    TraceHandle a(MakeTrace({{0, 0, 0}, {1, 0, 0}})), b(MakeTrace({{5, -1, 1}, {5, 1, 1}}));
    double d = 0;
    ASSERT_EQ(TraceMinDistanceLinear(a.get(), b.get(), &d, nullptr, nullptr), ERR_OK);
    EXPECT_EQ(d, DBL_MAX);
  }
  double d = 0;
  EXPECT_EQ(TraceMinDistanceLinear(nullptr, nullptr, &d, nullptr, nullptr), ERR_FAILED);
}

TEST(TraceListNodeCompareStartDistance, ComparesWithTheReferencePoint) {
  TraceResetReferencePointForTests();
  TraceListHandle list;
  TraceListAppend(MakeTrace({{1, 0, 0}, {9, 9, 0}}), list.addr());
  TraceListAppend(MakeTrace({{5, 0, 0}, {9, 9, 0}}), list.addr());
  TraceListNode_t* first = list.l;
  TraceListNode_t* second = TraceListNext(list.l);
  EXPECT_EQ(TraceListNodeCompareStartDistance(&first, &second), -1);
  EXPECT_EQ(TraceListNodeCompareStartDistance(&second, &first), 1);
  EXPECT_EQ(TraceListNodeCompareStartDistance(&first, &first), 0);
  const Vec3_t far{6, 0, 0};
  TraceSetReferencePoint(&far);
  EXPECT_EQ(TraceListNodeCompareStartDistance(&first, &second), 1);
  TraceResetReferencePointForTests();
  ExpectVec(TraceReferencePoint(), 0, 0, 0);
}

}  // namespace
