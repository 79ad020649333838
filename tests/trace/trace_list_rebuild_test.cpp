#include "trace/traceListRebuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePredicates.h"

namespace {

// Vertices with their flags: TRACE_VF_ARC marks an arc's middle point.
Trace_t* Polyline(const std::vector<Vec3_t>& points, const std::vector<int32_t>& flags = {}) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (size_t i = 0; i < points.size(); ++i) {
    TraceVertex_t v{};
    v.flags = i < flags.size() ? flags[i] : 0;
    v.x = points[i].x, v.y = points[i].y, v.z = points[i].z;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

double Length(const Trace_t* t) {
  double sum = 0.0;
  EXPECT_EQ(TraceAddLength(t, &sum), ERR_OK);
  return sum;
}

std::vector<const Trace_t*> Traces(const TraceListNode_t* list) {
  std::vector<const Trace_t*> out;
  for (const TraceListNode_t* n = list; n != nullptr;) {
    out.push_back(n->trace);
    n = TraceListNext(n) == list ? nullptr : TraceListNext(n);
  }
  return out;
}

// A line, an arc bulging to +X and a line back: three segments.
Trace_t* LineArcLine() {
  return Polyline({{0, 0, 1}, {10, 0, 1}, {15, 5, 1}, {10, 10, 1}, {0, 10, 1}}, {0, 0, TRACE_VF_ARC, 0, 0});
}

TEST(TraceListSplitSegments, EverySegmentBecomesATraceWithTheNodesCodes) {
  TraceListOwner list;
  Trace_t* mixed = LineArcLine();
  ASSERT_EQ(TraceSegmentCount(mixed), 3);
  ASSERT_EQ(TraceArcSegmentCount(mixed), 1);
  const double mixedLength = Length(mixed);
  ASSERT_EQ(TraceListAppend(mixed, &list.list), ERR_OK);
  list.list->segmentCode = 107;
  list.list->regionFlags = REGION_AVOID;
  Trace_t* circle = nullptr;
  const Vec3_t centre{0, 0, 0}, xAxis{1, 0, 0}, normal{0, 0, 1};
  ASSERT_EQ(TraceCircleCreate(&centre, 2.0, &xAxis, &normal, &circle), ERR_OK);
  ASSERT_EQ(TraceListAppend(circle, &list.list), ERR_OK);
  ASSERT_EQ(TraceListAppend(Polyline({{5, 5, 0}}), &list.list), ERR_OK);

  ASSERT_EQ(TraceListSplitSegments(&list.list), ERR_OK);
  const auto singles = Traces(list.list);
  ASSERT_EQ(singles.size(), 5u);  // line, arc, line, the full circle, the point
  const int kinds[5][2] = {{1, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 0}};  // the point is one point segment
  double split = 0.0;
  for (size_t i = 0; i < singles.size(); ++i) {
    EXPECT_EQ(TraceSegmentCount(singles[i]), kinds[i][0]) << i;
    EXPECT_EQ(TraceArcSegmentCount(singles[i]), kinds[i][1]) << i;
    if (i < 3) split += Length(singles[i]);
  }
  EXPECT_NEAR(split, mixedLength, 1e-9);
  EXPECT_EQ(TraceIsCircle(singles[3]), 1);
  EXPECT_EQ(RingCount(singles[4]), 1);
  // The segment traces follow each other end to start, and keep the node's code.
  EXPECT_EQ(TraceVertexPos(TraceLastVertex(singles[0])).x, TraceVertexPos(TraceFirstVertex(singles[1])).x);
  EXPECT_EQ(TraceVertexPos(TraceLastVertex(singles[1])).y, TraceVertexPos(TraceFirstVertex(singles[2])).y);
  const TraceListNode_t* second = TraceListNext(list.list);
  EXPECT_EQ(list.list->segmentCode, 107);
  EXPECT_EQ(second->segmentCode, 107);
  // The region role goes with the pieces too: a split avoid region stays one.
  EXPECT_EQ(list.list->regionFlags, REGION_AVOID);
  EXPECT_EQ(second->regionFlags, REGION_AVOID);
  EXPECT_EQ(TraceListPrev(list.list)->regionFlags, 0);
}

TEST(TraceListSplitSegments, EmptyAndMissingLists) {
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(TraceListSplitSegments(&empty), ERR_OK);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(TraceListSplitSegments(nullptr), ERR_BAD_ARG);
}

// Regular polygons on one circle are rebuilt as that circle when their
// chords stay within the chord tolerance (24 sides on radius 3 bulge 0.026
// and are not a circle); open three-point arcs as arcs; lines and squares are
// left out; the input list keeps its traces.
TEST(TraceListRebuildCirclesArcs, CirclesAndArcsByOption) {
  const Vec3_t centre{1, 2, 0.5}, xAxis{1, 0, 0}, normal{0, 0, 1};
  for (int sides : {24, 72, 360}) {
    const int circle = sides == 24 ? 0 : 1;
    TraceListOwner list;
    Trace_t* polygon = nullptr;
    ASSERT_EQ(TracePolygonCreate(&centre, 3.0, &xAxis, &normal, sides, &polygon), ERR_OK);
    ASSERT_EQ(TraceListAppend(polygon, &list.list), ERR_OK);
    Trace_t* arc = nullptr;
    const Vec3_t a{0, 0, 0}, m{1, 1, 0}, b{2, 0, 0};
    ASSERT_EQ(TraceArcCreate(&a, &m, &b, &arc), ERR_OK);
    ASSERT_EQ(TraceListAppend(arc, &list.list), ERR_OK);
    ASSERT_EQ(TraceListAppend(Polyline({{0, 0, 0}, {4, 0, 0}}), &list.list), ERR_OK);
    ASSERT_EQ(TraceListAppend(Polyline({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}}), &list.list), ERR_OK);

    const struct {
      int32_t options;
      int circles, arcs;
    } cases[] = {{kTraceRebuildCircles | kTraceRebuildArcs, circle, 1},
                 {kTraceRebuildCircles, circle, 0},
                 {kTraceRebuildArcs, 0, 1},
                 {0, 0, 0}};
    for (const auto& c : cases) {
      TraceListOwner out;
      ASSERT_EQ(TraceListRebuildCirclesArcs(c.options, list.list, &out.list), ERR_OK);
      int circles = 0, arcs = 0;
      for (const Trace_t* t : Traces(out.list)) {
        double r = 0.0;
        Vec3_t at{};
        if (TraceIsCircle(t) != 0) {
          ++circles;
          ASSERT_EQ(TraceAsCircle(t, &r, &at), 1);
          EXPECT_NEAR(r, 3.0, 0.01) << sides;
          EXPECT_NEAR(at.x, 1.0, 1e-6);
          EXPECT_NEAR(at.y, 2.0, 1e-6);
          EXPECT_NEAR(at.z, 0.5, 1e-9);
        } else if (TraceIsArc(t) != 0) {
          ++arcs;
          ASSERT_EQ(TraceAsArc(t, &r, &at, nullptr, nullptr, nullptr), 1);
          EXPECT_NEAR(r, 1.0, 1e-9);
        }
      }
      EXPECT_EQ(circles, c.circles) << sides << " " << c.options;
      EXPECT_EQ(arcs, c.arcs) << sides << " " << c.options;
      EXPECT_EQ(static_cast<int>(Traces(out.list).size()), c.circles + c.arcs);
      EXPECT_EQ(Traces(list.list).size(), 4u);
    }
  }
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(TraceListRebuildCirclesArcs(3, nullptr, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(TraceListRebuildCirclesArcs(3, nullptr, nullptr), ERR_BAD_ARG);
}

}  // namespace
