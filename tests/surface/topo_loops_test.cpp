// Loops built from parameter curves and traces on surfaces.
#include "surface/TopoLoops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "surface/NurbsEval.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurfaceQuery.h"
#include "tests/support/nurbs_records.h"
#include "tests/support/topo_fixtures.h"

namespace {

using nurbstest::TraceOf;
using topotest::Items;
using topotest::Line;
using topotest::Plane;
using TopoLoopsTest = topotest::TopoTest;

// Owns a cylinder of radius 2 and height 4 and makes parameter curves that run once round it.
// Which parameter goes round is measured and not assumed, so the tests do not depend on how the
// library lays out the surface.
struct Cylinder {
  NurbsSurface_t* s = nullptr;
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  bool uTurns = false;
  Cylinder() {
    const Vec3_t o{0, 0, 0}, z{0, 0, 1}, x{1, 0, 0};
    EXPECT_EQ(NlibSurfaceCylinder(NlibDefaultContext(), &o, &z, &x, 2.0, 4.0, &s), ERR_OK);
    EXPECT_EQ(NlibSurfaceRange(s, &umin, &umax, &vmin, &vmax), ERR_OK);
    Vec3_t a{}, b{};
    NlibSurfaceEvaluate(s, umin, vmin, &a);
    NlibSurfaceEvaluate(s, umax, vmin, &b);
    // The points at both ends of the u range are compared at the same v. If they coincide, u is
    // the direction that goes round; otherwise v is taken to be.
    uTurns = std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 1e-9;
  }
  ~Cylinder() { NlibSurfaceFree(nullptr, s); }
  // The fraction f picks the height and the other parameter runs over its full range. With f =
  // 0.25 the circle lies at a quarter of the height 4, so at z = 1.
  NurbsCurve_t* Round(double f) const {
    if (uTurns) {
      const double v = vmin + f * (vmax - vmin);
      return Line({umin, v, 0}, {umax, v, 0});
    }
    const double u = umin + f * (umax - umin);
    return Line({u, vmin, 0}, {u, vmax, 0});
  }
};

TEST_F(TopoLoopsTest, FullCircleOnACylinderHasOneVertex) {
  Cylinder cyl;
  ShellLoop_t* loop = nullptr;
  ASSERT_EQ(TopoLoopFromParCurve(nullptr, cyl.Round(0.25), cyl.s, &loop), ERR_OK);
  ASSERT_EQ(RingCount(loop->edges), 1);
  ASSERT_EQ(RingCount(loop->trims), 1);
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(loop->edges, 0));
  auto* t = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 0));
  EXPECT_EQ(e->vertex1, e->vertex2);
  // Start and end of the circle meet in space, although the parameter curve's ends lie at opposite
  // sides of the range. That gives one vertex, which lists its edge once.
  EXPECT_EQ(RingCount(e->vertex1->incidentEdges), 1);
  EXPECT_EQ(t->counterpartEdge, e);
  EXPECT_EQ(t->startVertex, e->vertex1);
  EXPECT_EQ(t->reversed3D, 0);
  EXPECT_NEAR(std::hypot(e->vertex1->position.x, e->vertex1->position.y), 2.0, 1e-9);
  EXPECT_NEAR(e->vertex1->position.z, 1.0, 1e-9);
  // The loop is freed here and the surface later by the cylinder's destructor, since building a
  // loop does not take the surface over.
  TopoLoopFree(&loop);
}

TEST_F(TopoLoopsTest, RectangleHasEightVertexRecords) {
  NurbsSurface_t* s = Plane(0, 0, 4, 2);
  // The curves use the plane's 0 to 1 parameters while the edges lie in space, so the parameter
  // corner (1, 1) becomes the point (4, 2).
  NurbsCurve_t* curves[4] = {Line({0, 0, 0}, {1, 0, 0}), Line({1, 0, 0}, {1, 1, 0}), Line({1, 1, 0}, {0, 1, 0}),
                             Line({0, 1, 0}, {0, 0, 0})};
  ShellLoop_t* loop = nullptr;
  ASSERT_EQ(TopoLoopFromParCurves(nullptr, curves, 4, s, &loop), ERR_OK);
  // On success the curves belong to the loop and the caller's array is cleared, which keeps them
  // from being freed a second time.
  for (NurbsCurve_t* c : curves) EXPECT_EQ(c, nullptr);
  ASSERT_EQ(RingCount(loop->edges), 4);
  std::set<ShellVertex_t*> records;
  const Vec3_t corners[4] = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}};
  int i = 0;
  for (ShellEdge_t* e : Items<ShellEdge_t>(loop->edges)) {
    records.insert(e->vertex1);
    records.insert(e->vertex2);
    EXPECT_NEAR(e->vertex1->position.x, corners[i].x, 1e-9);
    EXPECT_NEAR(e->vertex1->position.y, corners[i].y, 1e-9);
    // Edge i runs from corner i to the next one, and the remainder closes the ring: edge 3 ends at
    // corner 0.
    EXPECT_NEAR(e->vertex2->position.x, corners[(i + 1) % 4].x, 1e-9);
    EXPECT_NEAR(e->vertex2->position.y, corners[(i + 1) % 4].y, 1e-9);
    ++i;
  }
  // Each of the 4 edges makes its own 2 vertex records, and corners that coincide are not merged
  // at this stage.
  EXPECT_EQ(records.size(), 8u);
  TopoLoopFree(&loop);
  NurbsCurve_t* none[1] = {nullptr};
  EXPECT_EQ(TopoLoopFromParCurves(nullptr, none, 0, s, &loop), ERR_BAD_ARG);
  EXPECT_EQ(TopoLoopFromParCurves(nullptr, nullptr, 1, s, &loop), ERR_BAD_ARG);
  EXPECT_EQ(loop, nullptr);
  NlibSurfaceFree(nullptr, s);
}

TEST_F(TopoLoopsTest, RefusedCurvesStayWithTheCaller) {
  NurbsSurface_t* s = Plane(0, 0, 1, 1);
  NurbsCurve_t* c = Line({0, 0, 0}, {1, 0, 0});
  ShellLoop_t* loop = nullptr;
  EXPECT_EQ(TopoLoopFromParCurve(nullptr, c, nullptr, &loop), ERR_BAD_ARG);
  // This surface record exists but is empty inside, which must be refused just like a null
  // pointer.
  NurbsSurface_t bare{};
  EXPECT_EQ(TopoLoopFromParCurve(nullptr, c, &bare, &loop), ERR_BAD_ARG);
  EXPECT_EQ(loop, nullptr);
  // A refused call leaves the curve with the caller, so it is freed here exactly once.
  NlibCurveFree(c);
  NlibSurfaceFree(nullptr, s);
}

TEST_F(TopoLoopsTest, FiveVertexTraceGivesOneEdgeThroughTheSurfacePoints) {
  NurbsSurface_t* s = Plane(0, 0, 10, 10, 2.0);
  // The last point repeats the first, so the trace is closed and its edge starts and ends at one
  // vertex.
  const std::vector<Vec3_t> uv = {{0.1, 0.1, 0}, {0.9, 0.1, 0}, {0.9, 0.8, 0}, {0.1, 0.8, 0}, {0.1, 0.1, 0}};
  Trace_t* t = TraceOf(uv);
  ShellLoop_t* loop = nullptr;
  ASSERT_EQ(TopoLoopFromTrace(t, s, &loop), ERR_OK);
  ASSERT_EQ(RingCount(loop->edges), 1);
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(loop->edges, 0));
  EXPECT_EQ(e->vertex1, e->vertex2);  // a closed polyline
  auto* tr = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 0));
  for (int i = 0; i < 5; ++i) {
    Vec3_t p{}, q{};
    // Five points make four equal steps, so parameter i / 4 falls on trace point i. For i = 2 the
    // trim gives (0.9, 0.8) and the edge curve gives (9, 8, 2) on the plane 10 by 10 at height 2.
    ASSERT_EQ(NlibCurveEvaluate(e->edgeCurve, i / 4.0, &p), ERR_OK);
    ASSERT_EQ(NlibCurveEvaluate(tr->parCurve, i / 4.0, &q), ERR_OK);
    EXPECT_NEAR(p.x, 10 * uv[i].x, 1e-9);
    EXPECT_NEAR(p.y, 10 * uv[i].y, 1e-9);
    EXPECT_NEAR(p.z, 2.0, 1e-9);
    EXPECT_NEAR(q.x, uv[i].x, 1e-12);
    EXPECT_NEAR(q.y, uv[i].y, 1e-12);
  }
  TopoLoopFree(&loop);
  EXPECT_EQ(TopoLoopFromTrace(nullptr, s, &loop), ERR_BAD_ARG);
  // The loop was built from the trace without taking it over, so the trace is still released here.
  RingDestroy(&t);
  NlibSurfaceFree(nullptr, s);
}

TEST_F(TopoLoopsTest, LoopsFromATraceListSkipEmptyNodes) {
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(Plane(0, 0, 1, 1), &f), ERR_OK);
  TraceListNode_t* list = nullptr;
  for (int i = 0; i < 3; ++i) {
    auto* node = static_cast<TraceListNode_t*>(std::calloc(1, sizeof(TraceListNode_t)));
    // The middle node keeps a null trace, so three nodes must yield two loops and no error.
    if (i != 1) node->trace = TraceOf({{0.1 * i, 0.1, 0}, {0.5, 0.1, 0}, {0.5, 0.5, 0}, {0.1 * i, 0.1, 0}});
    BsListAppendTyped(node, &list);
  }
  Ring_t* loops = nullptr;
  ASSERT_EQ(TopoLoopsFromTraces(list, f, &loops), ERR_OK);
  EXPECT_EQ(RingCount(loops), 2);
  TopoLoopListFree(&loops);
  EXPECT_EQ(TopoLoopsFromTraces(nullptr, f, &loops), ERR_BAD_ARG);
  TraceFreeList(&list);
  NurbsSurface_t* s = f->surface;
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, s);
}

TEST_F(TopoLoopsTest, BuildEdgesSkipsTrimsWithoutCurves) {
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(Plane(0, 0, 3, 3), &f), ERR_OK);
  // The loop is allocated directly because TopoLoopCreate refuses empty lists, and here the edges
  // are still to be built from the trims.
  auto* loop = static_cast<ShellLoop_t*>(std::calloc(1, sizeof(ShellLoop_t)));
  ShellTrim_t* trims[3] = {};
  ASSERT_EQ(TopoTrimCreate(Line({0, 0, 0}, {1, 0, 0}), &trims[0]), ERR_OK);
  // A zeroed trim has no parameter curve, so there is nothing to make an edge from.
  trims[1] = static_cast<ShellTrim_t*>(std::calloc(1, sizeof(ShellTrim_t)));
  ASSERT_EQ(TopoTrimCreate(Line({1, 0, 0}, {0, 0, 0}), &trims[2]), ERR_OK);
  for (ShellTrim_t* t : trims) ASSERT_EQ(TopoLoopAddTrim(t, loop), ERR_OK);
  ASSERT_EQ(TopoLoopBuildEdges(f, nullptr, loop), ERR_OK);
  // Three trims give two edges, so after a skip the two lists can no longer be matched by
  // position.
  ASSERT_EQ(RingCount(loop->edges), 2);
  auto* e0 = static_cast<ShellEdge_t*>(TopoListAt(loop->edges, 0));
  // The first trim runs over the whole u range of a plane 3 wide, so its edge ends at x = 3.
  EXPECT_NEAR(e0->vertex2->position.x, 3.0, 1e-9);
  // Trims are left for the caller to link.
  EXPECT_EQ(trims[0]->counterpartEdge, nullptr);
  EXPECT_EQ(RingCount(e0->trims), 0);
  EXPECT_EQ(TopoLoopBuildEdges(nullptr, nullptr, loop), ERR_EMPTY);
  TopoLoopFree(&loop);
  NurbsSurface_t* s = f->surface;
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, s);
}

TEST_F(TopoLoopsTest, TrimFromALibraryCurve) {
  NurbsCurve_t* c = Line({0, 0, 0}, {1, 1, 0});
  NlibCurve_t* lib = c->curve;
  // The inner curve is taken out of its wrapper before the wrapper is freed; otherwise the curve
  // would go with it.
  c->curve = nullptr;
  NlibCurveFree(c);
  ShellTrim_t* t = nullptr;
  ASSERT_EQ(NlibTrimFromCurve(lib, NlibDefaultContext(), &t), ERR_OK);
  ASSERT_NE(t, nullptr);
  // The trim holds the very same curve and not a copy, so freeing the trim is what releases it.
  EXPECT_EQ(t->parCurve->curve, lib);
  EXPECT_EQ(t->reserved[0], 0.0);
  EXPECT_EQ(t->reserved[1], 1.0);
  EXPECT_EQ(t->counterpartEdge, nullptr);
  TopoTrimFree(&t, nullptr);
  t = reinterpret_cast<ShellTrim_t*>(8);
  EXPECT_EQ(NlibTrimFromCurve(nullptr, NlibDefaultContext(), &t), ERR_BAD_ARG);
  EXPECT_EQ(t, nullptr);
  ShellTrim_t* again = nullptr;
  NurbsCurve_t* d = Line({0, 0, 0}, {1, 0, 0});
  ASSERT_EQ(NlibTrimFromCurve(d->curve, NlibDefaultContext(), &again), ERR_OK);
  // The trim owns the inner curve by now. Clearing the wrapper's pointer keeps the next two frees
  // from releasing the same curve twice.
  d->curve = nullptr;
  NlibCurveFree(d);
  TopoTrimFree(&again, nullptr);
}

}  // namespace
