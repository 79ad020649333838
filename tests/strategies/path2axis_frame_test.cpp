// The shared frame of the 2-axis drivers: the wrap node over a level's
// contours, the step-count rule of the profile passes, and the extrusion
// part made from contours for link checks.
#include "strategies/Path2Axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "mesh/MeshMeasure.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

Trace_t* FrameSquare(double x, double y, double side, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  const double pts[5][2] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}};
  for (const auto& p : pts) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    v.z = z;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

TEST(Path2AxisWrapTraceList, OneGroupPerContourOrOneForAllAndTheTracesSurvive) {
  for (int32_t perTrace : {1, 0}) {
    std::vector<Trace_t*> traces{FrameSquare(0, 0, 1, 0), FrameSquare(5, 0, 2, 0), FrameSquare(10, 0, 3, 0)};
    TraceListNode_t* list = nullptr;
    for (Trace_t* t : traces) ASSERT_EQ(TraceListAppend(t, &list), ERR_OK);
    TraceNestNode_t* node = nullptr;
    ASSERT_EQ(Path2AxisWrapTraceList(perTrace, list, &node), ERR_OK);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->next, node);
    EXPECT_EQ(node->boundary, nullptr);
    ASSERT_NE(node->traceLists, nullptr);
    if (perTrace != 0) {
      EXPECT_EQ(BsListCount(node->traceLists), 3);
      TraceListListNode_t* g = node->traceLists;
      for (Trace_t* t : traces) {
        ASSERT_NE(g->traces, nullptr);
        EXPECT_EQ(g->traces->trace, t);
        EXPECT_EQ(BsListCount(g->traces), 1);
        g = static_cast<TraceListListNode_t*>(g->next);
      }
    } else {
      EXPECT_EQ(BsListCount(node->traceLists), 1);
      EXPECT_EQ(node->traceLists->traces, list);
    }
    Path2AxisFreeWrap(&node);
    EXPECT_EQ(node, nullptr);
    // The traces are still the caller's: readable and freed here.
    for (Trace_t* t : traces) EXPECT_EQ(RingCount(t), 5);
    if (perTrace != 0) {
      TraceFreeList(&list);
    } else {
      for (Trace_t*& t : traces) RingDestroy(&t);
    }
  }
  TraceNestNode_t* node = nullptr;
  EXPECT_EQ(Path2AxisWrapTraceList(1, nullptr, &node), ERR_EMPTY);
}

TEST(Path2AxisProfileStepCounts, SeparateAndCombinedRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    int32_t combine, last;
    double w, s, v, t;
    int32_t roughCount;
    double roughStep;
    int32_t finishCount;
    double finishStep;
  } cases[] = {
      {0, 0, 10, 3, 0, 0, 5, 2.5, 0, 0.0},          // 4 steps of 2.5: 5 passes
      {1, 0, 4, 2, 1, 0.5, 4, 5.0 / 3, 0, 0.0},     // combined: 3 steps of 5/3
      {1, 1, 4, 2, 1, 0.5, 3, 2.0, 3, 0.5},         // last level: separate rule
      {0, 0, 0, 3, 0, 0, 0, 0.0, 0, 0.0},           // nothing to step
      {1, 0, 4, 0, 1, 0.5, 0, 0.0, 0, 0.0},         // combined without a rough step
      {0, 0, 0, 3, 1, 0.25, 0, 0.0, 5, 0.25},       // finish set alone
  };
  for (const auto& c : cases) {
    int32_t rc = -1, fc = -1;
    double rs = -1, fs = -1;
    ASSERT_EQ(Path2AxisProfileStepCounts(c.combine, c.last, c.w, c.s, c.v, c.t, &rc, &rs, &fc, &fs), ERR_OK);
    EXPECT_EQ(rc, c.roughCount) << c.w << " " << c.s << " " << c.combine;
    EXPECT_NEAR(rs, c.roughStep, 1e-12);
    EXPECT_EQ(fc, c.finishCount);
    EXPECT_NEAR(fs, c.finishStep, 1e-12);
  }
  int32_t rc = 0, fc = 0;
  double rs = 0, fs = 0;
  EXPECT_EQ(Path2AxisProfileStepCounts(0, 0, nan, 3, 0, 0, &rc, &rs, &fc, &fs), ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisProfileStepCounts(0, 0, 10, 3, 0, 0, nullptr, &rs, &fc, &fs), ERR_BAD_ARG);
}

TEST(Path2AxisGeomFromCurves, OneExtrusionMeshPerContourOneDeep) {
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(FrameSquare(0, 0, 10, 5), &list), ERR_OK);
  ASSERT_EQ(TraceListAppend(FrameSquare(20, 0, 4, -2), &list), ERR_OK);
  Geom_t* geom = nullptr;
  ASSERT_EQ(Path2AxisGeomFromCurves(list, &geom), ERR_OK);
  ASSERT_NE(geom, nullptr);
  EXPECT_EQ(geom->sourceKind, kPath2AxisGeomSource);
  ASSERT_EQ(RingCount(geom->meshes), 2);
  const double tops[2] = {5, -2};
  int k = 0;
  RingNode_t* n = geom->meshes->nodes;
  do {
    const Mesh_t* mesh = *static_cast<Mesh_t* const*>(n->payload);
    Box_t box{};
    ASSERT_EQ(MeshGetBox(mesh, &box), ERR_OK);
    EXPECT_NEAR(box.max[2], tops[k], 1e-12);
    EXPECT_NEAR(box.max[2] - box.min[2], kPath2AxisExtrusionDepth, 1e-12);
    ++k;
    n = RingNodeNext(n);
  } while (n != geom->meshes->nodes);
  // A second call extends the same geometry.
  ASSERT_EQ(Path2AxisGeomFromCurves(list, &geom), ERR_OK);
  EXPECT_EQ(RingCount(geom->meshes), 4);
  GeomFree(&geom);
  TraceFreeList(&list);
  EXPECT_EQ(Path2AxisGeomFromCurves(nullptr, &geom), ERR_BAD_ARG);
}

TEST(Path2AxisRingSink, AddsTheItem) {
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(static_cast<int32_t>(sizeof(double)), &ring), ERR_OK);
  const double v = 2.5;
  ASSERT_EQ(Path2AxisRingSink(ring, &v), ERR_OK);
  ASSERT_EQ(RingCount(ring), 1);
  EXPECT_EQ(*static_cast<const double*>(ring->nodes->payload), 2.5);
  EXPECT_EQ(Path2AxisRingSink(nullptr, &v), ERR_BAD_ARG);
  RingDestroy(&ring);
}

}  // namespace
