// Sewing faces into a shell: matching edges by box and end points, and the
// replacement of a new edge by the shell's edge.
#include <gtest/gtest.h>

#include <cmath>

#include "surface/NurbsCurve.h"
#include "surface/NurbsEval.h"
#include "surface/TopoEdit.h"
#include "tests/support/topo_fixtures.h"

namespace {

using topotest::Items;
using topotest::SquareFace;
using TopoSewTest = topotest::TopoTest;

ShellLoop_t* LoopOf(const ShellFace_t* f) { return static_cast<ShellLoop_t*>(TopoListAt(f->loops, 0)); }

TEST_F(TopoSewTest, TwoSquaresShareTheirCommonEdge) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared);
    Shell_t* s = nullptr;
    ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
    ShellFace_t* a = SquareFace(0, 0, 1, 1, shared);
    ShellFace_t* b = SquareFace(1, 0, 2, 1, shared);
    ASSERT_EQ(TopoShellSewFace(a, s, 1e-3), ERR_OK);
    ASSERT_EQ(TopoShellSewFace(b, s, 1e-3), ERR_OK);
    EXPECT_EQ(RingCount(s->edges), 7);
    EXPECT_EQ(RingCount(s->edgeCurves), 7);
    EXPECT_EQ(RingCount(s->vertices), 6);
    auto* common = static_cast<ShellEdge_t*>(TopoListAt(LoopOf(a)->edges, 1));
    EXPECT_EQ(TopoListAt(LoopOf(b)->edges, 3), common);
    ASSERT_EQ(RingCount(common->trims), 2);
    auto* first = static_cast<ShellTrim_t*>(TopoListAt(common->trims, 0));
    auto* second = static_cast<ShellTrim_t*>(TopoListAt(common->trims, 1));
    EXPECT_EQ(first->reversed3D, 0);
    EXPECT_EQ(first->startVertex, common->vertex1);
    EXPECT_EQ(second->reversed3D, 1);
    EXPECT_EQ(second->startVertex, common->vertex2);
    EXPECT_EQ(second->endVertex, common->vertex1);
    EXPECT_EQ(second->counterpartEdge, common);
    // No trim names a vertex outside the shell.
    for (ShellTrim_t* t : Items<ShellTrim_t>(s->trims)) {
      EXPECT_NE(RingFindPointer(t->startVertex, s->vertices), nullptr);
      EXPECT_NE(RingFindPointer(t->endVertex, s->vertices), nullptr);
      EXPECT_NE(RingFindPointer(t->counterpartEdge, s->edges), nullptr);
    }
    TopoShellFree(&s);
  }
}

TEST_F(TopoSewTest, EdgesApartByTwiceTheToleranceStaySeparate) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(SquareFace(0, 0, 1, 1), s, 1e-3), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(SquareFace(1 + 2e-3, 0, 2, 1), s, 1e-3), ERR_OK);
  EXPECT_EQ(RingCount(s->edges), 8);
  ShellEdge_t* m = nullptr;
  int32_t same = 7;
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(s->edges, 0));
  EXPECT_EQ(TopoShellFindMatchingEdge(e, s, &m, &same, 1e-3), 0);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(TopoShellFindMatchingEdge(nullptr, s, &m, &same, 1e-3), 0);
  ShellFace_t* refused = SquareFace(5, 5, 6, 6);
  EXPECT_EQ(TopoShellSewFace(refused, s, -1.0), ERR_BAD_ARG);
  EXPECT_EQ(TopoShellSewFace(refused, s, std::nan("")), ERR_BAD_ARG);
  EXPECT_EQ(refused->shell, nullptr);
  NurbsSurface_t* surface = refused->surface;
  TopoFaceFree(&refused);
  NlibSurfaceFree(nullptr, surface);
  TopoShellFree(&s);
}

TEST_F(TopoSewTest, DroppedEdgeVertexMergedLaterLeavesNoTrimOnAFreedVertex) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(SquareFace(0, 0, 1, 1), s, 1e-3), ERR_OK);
  // The second square's shared edge comes first in its loop, so its vertices
  // are dropped before the neighbouring edges merge them.
  ShellFace_t* b = SquareFace(1, 0, 2, 1);
  ShellLoop_t* loop = LoopOf(b);
  RingNode_t* last = RingLastNode(loop->edges);
  loop->edges->nodes = last;
  RingNode_t* lastTrim = RingLastNode(loop->trims);
  loop->trims->nodes = lastTrim;
  ASSERT_EQ(TopoShellSewFace(b, s, 1e-3), ERR_OK);
  EXPECT_EQ(RingCount(s->edges), 7);
  EXPECT_EQ(RingCount(s->vertices), 6);
  for (ShellTrim_t* t : Items<ShellTrim_t>(s->trims)) {
    EXPECT_NE(RingFindPointer(t->startVertex, s->vertices), nullptr);
    EXPECT_NE(RingFindPointer(t->endVertex, s->vertices), nullptr);
  }
  for (ShellEdge_t* e : Items<ShellEdge_t>(s->edges)) {
    EXPECT_NE(RingFindPointer(e->vertex1, s->vertices), nullptr);
    EXPECT_NE(RingFindPointer(e->vertex2, s->vertices), nullptr);
  }
  TopoShellFree(&s);
}

TEST_F(TopoSewTest, SameDirectionMatch) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(SquareFace(0, 0, 1, 1), s, 1e-3), ERR_OK);
  ShellVertex_t* a = nullptr;
  ShellVertex_t* b = nullptr;
  const Vec3_t pa{0, 0, 0}, pb{1, 0, 0};
  ASSERT_EQ(TopoVertexCreate(&pa, nullptr, &a), ERR_OK);
  ASSERT_EQ(TopoVertexCreate(&pb, nullptr, &b), ERR_OK);
  ShellEdge_t* e = nullptr;
  ASSERT_EQ(TopoEdgeCreate(topotest::Line(pa, {1, 0, 5e-4}), a, b, &e), ERR_OK);
  ShellEdge_t* m = nullptr;
  int32_t same = 0;
  ASSERT_EQ(TopoShellFindMatchingEdge(e, s, &m, &same, 1e-3), 1);
  EXPECT_EQ(m, TopoListAt(s->edges, 0));
  EXPECT_EQ(same, 1);
  // The edge's curve is back in its own direction.
  Vec3_t p0{}, p1{};
  ASSERT_EQ(NlibCurveEndPoints(e->edgeCurve, &p0, &p1), ERR_OK);
  EXPECT_EQ(p0.x, 0.0);
  EXPECT_EQ(p1.x, 1.0);
  TopoEdgeDetach(e, nullptr);
  TopoEdgeFree(&e, nullptr);
  TopoVertexFree(&a);
  TopoVertexFree(&b);
  TopoShellFree(&s);
}

// A loop of one closed edge (vertex1 and vertex2 one record) from the point
// a around the triangle a, b, c.
ShellLoop_t* ClosedEdgeLoop(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : {a, b, c, a}) EXPECT_EQ(TraceAddPoint(&p, &t), ERR_OK);
  NurbsCurve_t* curve = nullptr;
  EXPECT_EQ(NlibCurveFromTrace(t, 1e-6, &curve), ERR_OK);
  RingDestroy(&t);
  ShellVertex_t* v = nullptr;
  EXPECT_EQ(TopoVertexCreate(&a, nullptr, &v), ERR_OK);
  ShellEdge_t* e = nullptr;
  EXPECT_EQ(TopoEdgeCreate(curve, v, v, &e), ERR_OK);
  ShellTrim_t* trim = nullptr;
  EXPECT_EQ(TopoTrimCreate(topotest::Line({0, 0, 0}, {1, 0, 0}), &trim), ERR_OK);
  Ring_t* edges = topotest::PointerRing();
  Ring_t* trims = topotest::PointerRing();
  topotest::Push(edges, e);
  topotest::Push(trims, trim);
  ShellLoop_t* loop = nullptr;
  EXPECT_EQ(TopoLoopCreate(edges, trims, &loop), ERR_OK);
  return loop;
}

TEST_F(TopoSewTest, ClosedEdgeMergingItsVertexFreesTheOldRecordOnce) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(SquareFace(0, 0, 1, 1), s, 1e-3), ERR_OK);
  ASSERT_EQ(RingCount(s->vertices), 4);
  auto* corner = static_cast<ShellVertex_t*>(TopoListAt(s->vertices, 0));
  // A closed edge starting at the square's corner (0, 0, 0), its single
  // vertex record merged into the shell's (freed once, under the sanitizers).
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(-1, -1, 0, 0), &f), ERR_OK);
  ShellLoop_t* loop = ClosedEdgeLoop({0, 0, 0}, {-1, 0, 0}, {-1, -1, 0});
  ASSERT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(f, s, 1e-3), ERR_OK);
  EXPECT_EQ(RingCount(s->vertices), 4);
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(loop->edges, 0));
  EXPECT_EQ(e->vertex1, corner);
  EXPECT_EQ(e->vertex2, corner);
  EXPECT_NE(RingFindPointer(e, corner->incidentEdges), nullptr);
  TopoShellFree(&s);
}

TEST_F(TopoSewTest, FailureInTheMiddleOfAFaceKeepsTheEarlierLoops) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 4, 4), &f), ERR_OK);
  ShellLoop_t* first = ClosedEdgeLoop({0, 0, 0}, {4, 0, 0}, {4, 4, 0});
  ShellLoop_t* second = ClosedEdgeLoop({1, 1, 0}, {2, 1, 0}, {2, 2, 0});
  // The second loop's trim list holds an empty slot: registering it fails.
  ShellTrim_t* gap = nullptr;
  topotest::Push(second->trims, gap);
  ASSERT_EQ(TopoFaceAddLoop(first, f), ERR_OK);
  ASSERT_EQ(TopoFaceAddLoop(second, f), ERR_OK);
  EXPECT_NE(TopoShellSewFace(f, s, 1e-3), ERR_OK);
  EXPECT_NE(RingFindPointer(first, s->loops), nullptr);
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(first->edges, 0));
  EXPECT_NE(RingFindPointer(e, s->edges), nullptr);
  auto* t = static_cast<ShellTrim_t*>(TopoListAt(first->trims, 0));
  EXPECT_NE(RingFindPointer(t, s->trims), nullptr);
  EXPECT_EQ(t->parentLoop, first);
  EXPECT_EQ(f->shell, s);
  TopoListRemove(gap, second->trims);
  TopoShellFree(&s);
}

}  // namespace
