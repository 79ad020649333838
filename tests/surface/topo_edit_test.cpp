// The topology records' operations: creation, the add family, vertex lookup
// and merging, detaching and freeing, a face's loop list, and registering a
// face with a shell.
#include "surface/TopoEdit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/topo_fixtures.h"

namespace {

using topotest::Items;
using topotest::Line;
using topotest::Plane;
using topotest::PointerRing;
using topotest::PolygonLoop;
using topotest::Push;
using topotest::SquareFace;
using TopoEditTest = topotest::TopoTest;

// Every reference held by a shell's records points at a record of the
// shell's own lists (or is null).
void ExpectClosedUnderReferences(const Shell_t* s) {
  // Null counts as valid here, so only a non-null pointer that is absent from the given list fails
  // the check.
  auto in = [](const void* p, const Ring_t* list) { return p == nullptr || RingFindPointer(p, list) != nullptr; };
  for (ShellFace_t* f : Items<ShellFace_t>(s->faces)) {
    EXPECT_EQ(f->shell, s);
    EXPECT_TRUE(in(f->surface, s->surfaces));
    for (ShellLoop_t* l : Items<ShellLoop_t>(f->loops)) EXPECT_TRUE(in(l, s->loops));
  }
  for (ShellLoop_t* l : Items<ShellLoop_t>(s->loops)) {
    EXPECT_TRUE(in(l->face, s->faces));
    for (ShellTrim_t* t : Items<ShellTrim_t>(l->trims)) {
      EXPECT_TRUE(in(t, s->trims));
      EXPECT_EQ(t->parentLoop, l);
    }
    for (ShellEdge_t* e : Items<ShellEdge_t>(l->edges)) EXPECT_TRUE(in(e, s->edges));
  }
  for (ShellEdge_t* e : Items<ShellEdge_t>(s->edges)) {
    EXPECT_TRUE(in(e->edgeCurve, s->edgeCurves));
    EXPECT_TRUE(in(e->vertex1, s->vertices));
    EXPECT_TRUE(in(e->vertex2, s->vertices));
    // Both ends are read through here, so this helper needs shells whose edges have both vertices
    // set. For a closed edge the two lines look in the same list.
    EXPECT_NE(RingFindPointer(e, e->vertex1->incidentEdges), nullptr);
    EXPECT_NE(RingFindPointer(e, e->vertex2->incidentEdges), nullptr);
    for (ShellTrim_t* t : Items<ShellTrim_t>(e->trims)) EXPECT_TRUE(in(t, s->trims));
  }
  for (ShellTrim_t* t : Items<ShellTrim_t>(s->trims)) {
    EXPECT_TRUE(in(t->parCurve, s->parCurves));
    EXPECT_TRUE(in(t->counterpartEdge, s->edges));
    EXPECT_TRUE(in(t->startVertex, s->vertices));
    EXPECT_TRUE(in(t->endVertex, s->vertices));
  }
}

TEST_F(TopoEditTest, CreationRefusesMissingArguments) {
  // The handle starts as a junk non-null address, so the null check below proves that a refused
  // create clears its output. Starting from null would pass even if the call never wrote to it.
  // The trim and edge handles below work the same way.
  ShellFace_t* f = reinterpret_cast<ShellFace_t*>(1);
  EXPECT_EQ(TopoFaceCreate(nullptr, &f), ERR_BAD_ARG);
  EXPECT_EQ(f, nullptr);
  ShellTrim_t* t = reinterpret_cast<ShellTrim_t*>(1);
  EXPECT_EQ(TopoTrimCreate(nullptr, &t), ERR_BAD_ARG);
  EXPECT_EQ(t, nullptr);
  ShellVertex_t* v = nullptr;
  const Vec3_t p{1, 2, 3};
  ASSERT_EQ(TopoVertexCreate(&p, nullptr, &v), ERR_OK);
  ShellEdge_t* e = reinterpret_cast<ShellEdge_t*>(1);
  NurbsCurve_t* c = Line({0, 0, 0}, {1, 0, 0});
  // One argument is missing per call. The third call does have a first vertex, so the zero
  // incident count below shows that a refusal links nothing to a vertex that was given.
  EXPECT_EQ(TopoEdgeCreate(nullptr, v, v, &e), ERR_BAD_ARG);
  EXPECT_EQ(TopoEdgeCreate(c, nullptr, v, &e), ERR_BAD_ARG);
  EXPECT_EQ(TopoEdgeCreate(c, v, nullptr, &e), ERR_BAD_ARG);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(RingCount(v->incidentEdges), 0);
  // A refused create does not take the curve, so the test still has to free it.
  NlibCurveFree(c);
  TopoVertexFree(&v);
  EXPECT_EQ(v, nullptr);
}

TEST_F(TopoEditTest, FaceStartsNaturalAndTurnsTrimmedAtItsFirstLoop) {
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(Plane(0, 0, 1, 1), &f), ERR_OK);
  EXPECT_EQ(f->natural, 1);
  EXPECT_EQ(f->shell, nullptr);
  EXPECT_EQ(f->mesh, nullptr);
  ShellLoop_t* loop = PolygonLoop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true);
  // The flag is set again just before the add, so the zero expected next can only come from adding
  // the loop.
  f->natural = 1;
  ASSERT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  EXPECT_EQ(f->natural, 0);
  EXPECT_EQ(loop->face, f);
  // Adding again changes nothing, even the natural flag once reset by hand.
  f->natural = 1;
  // The loop is already in the list, so this add returns ERR_OK without reaching the step that
  // clears the flag, and the count stays at one.
  ASSERT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  EXPECT_EQ(f->natural, 1);
  EXPECT_EQ(RingCount(f->loops), 1);
  // The surface pointer is saved first because the face record is gone after the free, and the
  // surface must still be released by hand.
  NurbsSurface_t* surface = f->surface;
  TopoFaceFree(&f);
  // A face outside a shell leaves its surface alone.
  NlibSurfaceFree(nullptr, surface);
}

TEST_F(TopoEditTest, ClosedEdgeEntersItsVertexOnce) {
  ShellVertex_t* v = nullptr;
  const Vec3_t p{1, 0, 0};
  ASSERT_EQ(TopoVertexCreate(&p, nullptr, &v), ERR_OK);
  ShellEdge_t* e = nullptr;
  // The same record is passed for both ends. The edge stores it twice, as vertex1 and vertex2, but
  // the vertex lists the edge once, so the incident count is 1 and not 2.
  ASSERT_EQ(TopoEdgeCreate(Line(p, p), v, v, &e), ERR_OK);
  EXPECT_EQ(RingCount(v->incidentEdges), 1);
  EXPECT_EQ(e->vertex1, v);
  EXPECT_EQ(e->vertex2, v);
  // Detaching empties the vertex's incident list, so no pointer to the edge is left there once the
  // edge record is freed.
  ASSERT_EQ(TopoEdgeDetach(e, nullptr), ERR_OK);
  EXPECT_EQ(RingCount(v->incidentEdges), 0);
  TopoEdgeFree(&e, nullptr);
  TopoVertexFree(&v);
}

TEST_F(TopoEditTest, LoopCreateNeedsEqualNonEmptyLists) {
  struct Case {
    int edges;
    int trims;
    ErrorKind want;
  };
  // The first two cases have unequal counts in either direction. The third has equal counts but
  // nothing in the lists, so equality alone is not enough. Only 3 and 3 succeeds.
  const Case cases[] = {{3, 2, ERR_BAD_ARG}, {2, 3, ERR_BAD_ARG}, {0, 0, ERR_BAD_ARG}, {3, 3, ERR_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.edges << " edges, " << c.trims << " trims");
    Ring_t* edges = PointerRing();
    Ring_t* trims = PointerRing();
    std::vector<ShellVertex_t*> verts;
    for (int i = 0; i < c.edges; ++i) {
      ShellVertex_t* a = nullptr;
      ShellVertex_t* b = nullptr;
      // Neighbouring edges get separate vertex records at the same point: edge 0 ends at x = 1 and
      // edge 1 starts there with a record of its own. Three edges therefore make six records.
      const Vec3_t pa{double(i), 0, 0}, pb{double(i + 1), 0, 0};
      ASSERT_EQ(TopoVertexCreate(&pa, nullptr, &a), ERR_OK);
      ASSERT_EQ(TopoVertexCreate(&pb, nullptr, &b), ERR_OK);
      ShellEdge_t* e = nullptr;
      ASSERT_EQ(TopoEdgeCreate(Line(pa, pb), a, b, &e), ERR_OK);
      Push(edges, e);
      // The vertices are remembered for the refused cases, where the test must free them itself.
      // On success the loop frees them, and this vector is not used again.
      verts.push_back(a);
      verts.push_back(b);
    }
    for (int i = 0; i < c.trims; ++i) {
      ShellTrim_t* t = nullptr;
      ASSERT_EQ(TopoTrimCreate(Line({double(i), 0, 0}, {double(i + 1), 0, 0}), &t), ERR_OK);
      Push(trims, t);
    }
    ShellLoop_t* loop = nullptr;
    EXPECT_EQ(TopoLoopCreate(edges, trims, &loop), c.want);
    if (c.want == ERR_OK) {
      ASSERT_NE(loop, nullptr);
      // The loop adopts the two rings themselves rather than copying them, which is why this
      // branch never destroys them.
      EXPECT_EQ(loop->edges, edges);
      EXPECT_EQ(loop->trims, trims);
      for (int i = 0; i < c.trims; ++i) {
        // Pairing goes by position: trim i is linked to edge i in both directions and copies that
        // edge's start and end vertices. A caller must therefore build both lists in the same
        // order.
        auto* t = static_cast<ShellTrim_t*>(TopoListAt(trims, i));
        auto* e = static_cast<ShellEdge_t*>(TopoListAt(edges, i));
        EXPECT_EQ(t->counterpartEdge, e);
        EXPECT_EQ(t->parentLoop, loop);
        EXPECT_EQ(t->startVertex, e->vertex1);
        EXPECT_EQ(t->endVertex, e->vertex2);
        EXPECT_EQ(t->reversed3D, 0);
        EXPECT_EQ(TopoListAt(e->trims, 0), t);
      }
      // Outside a shell the loop takes its vertex records with it.
      TopoLoopFree(&loop);
      EXPECT_EQ(loop, nullptr);
    } else {
      EXPECT_EQ(loop, nullptr);
      // Nothing was linked: the caller still owns both lists.
      for (ShellTrim_t* t : Items<ShellTrim_t>(trims)) {
        EXPECT_EQ(t->parentLoop, nullptr);
        TopoTrimFree(&t, nullptr);
      }
      for (ShellEdge_t* e : Items<ShellEdge_t>(edges)) {
        EXPECT_EQ(RingCount(e->trims), 0);
        // Each edge is detached before it is freed, and the vertices are freed only after all the
        // edges, so no record is released while another still refers to it.
        TopoEdgeDetach(e, nullptr);
        TopoEdgeFree(&e, nullptr);
      }
      for (ShellVertex_t* v : verts) TopoVertexFree(&v);
      RingDestroy(&edges);
      RingDestroy(&trims);
    }
  }
}

TEST_F(TopoEditTest, AddFamilyIsIdempotentAndChecksArguments) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellVertex_t* v = nullptr;
  const Vec3_t p{0, 0, 0};
  // Passing a shell to the create call already registers the vertex, so the explicit add after it
  // is a repeat and the count stays at one.
  ASSERT_EQ(TopoVertexCreate(&p, s, &v), ERR_OK);
  EXPECT_EQ(RingCount(s->vertices), 1);
  EXPECT_EQ(TopoShellAddVertex(v, s), ERR_OK);
  EXPECT_EQ(RingCount(s->vertices), 1);
  // The two error codes tell the cases apart: a missing record gives ERR_EMPTY, a missing
  // container gives ERR_BAD_ARG. When both are missing, as in the TopoLoopAddTrim call below, the
  // record decides and the result is ERR_EMPTY.
  EXPECT_EQ(TopoShellAddVertex(nullptr, s), ERR_EMPTY);
  EXPECT_EQ(TopoShellAddVertex(v, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TopoShellAddSurface(nullptr, s), ERR_EMPTY);
  EXPECT_EQ(TopoLoopAddTrim(nullptr, nullptr), ERR_EMPTY);
  // Address 8 is only a non-null value and points at no loop. The call has to refuse the null face
  // before it reads anything through the loop.
  EXPECT_EQ(TopoFaceAddLoop(reinterpret_cast<ShellLoop_t*>(8), nullptr), ERR_BAD_ARG);
  EXPECT_EQ(s->surfaces, nullptr);  // lists are made on first use only
  TopoShellFree(&s);
  EXPECT_EQ(s, nullptr);
}

TEST_F(TopoEditTest, FindVertexMergesBelowOneMicron) {
  struct Case {
    double offset;
    bool found;
  };
  // The offsets move the query point along x on both sides of the 1e-6 limit: 0.9e-6 matches in
  // either direction, while 1.1e-6 is already too far.
  const Case cases[] = {{0.0, true}, {0.9e-6, true}, {1.1e-6, false}, {-0.9e-6, true}, {1.0, false}};
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellVertex_t* a = nullptr;
  ShellVertex_t* b = nullptr;
  // The second vertex lies 0.5e-6 from the first, so a query at the first point has both within
  // the limit. That makes the choice between several candidates visible.
  const Vec3_t pa{1, 2, 3}, pb{1, 2, 3 + 0.5e-6};
  ASSERT_EQ(TopoVertexCreate(&pa, s, &a), ERR_OK);
  ASSERT_EQ(TopoVertexCreate(&pb, s, &b), ERR_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const Vec3_t q{1 + c.offset, 2, 3};
    ShellVertex_t* found = nullptr;
    // Finding nothing is not an error. The call still returns ERR_OK, and only the null result
    // tells a miss from a hit.
    ASSERT_EQ(TopoShellFindVertex(&q, s, &found), ERR_OK);
    // The first vertex in list order wins.
    EXPECT_EQ(found, c.found ? a : nullptr);
  }
  EXPECT_EQ(TopoShellFindVertex(&pa, nullptr, &a), ERR_BAD_ARG);
  TopoShellFree(&s);
}

TEST_F(TopoEditTest, MergeVertexReturnsTheShellVertexOrAdds) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellVertex_t* a = nullptr;
  const Vec3_t pa{0, 0, 0};
  ASSERT_EQ(TopoVertexCreate(&pa, s, &a), ERR_OK);
  ShellVertex_t* b = nullptr;
  // This point is 1e-7 away from the first vertex, inside the merge limit, so the merge hands back
  // the shell's own record and leaves the list at one entry.
  const Vec3_t pb{0, 0, 1e-7};
  ASSERT_EQ(TopoVertexCreate(&pb, nullptr, &b), ERR_OK);
  ShellVertex_t* out = nullptr;
  ASSERT_EQ(TopoShellMergeVertex(b, s, &out), ERR_OK);
  EXPECT_EQ(out, a);
  EXPECT_EQ(RingCount(s->vertices), 1);
  // A vertex already present comes back with no merge, even at a's point.
  ASSERT_EQ(TopoShellMergeVertex(a, s, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  ShellVertex_t* c = nullptr;
  const Vec3_t pc{0, 0, 1};
  ASSERT_EQ(TopoVertexCreate(&pc, nullptr, &c), ERR_OK);
  // At distance 1 there is no match, so the vertex itself joins the shell. A null result therefore
  // means that the caller's record is the one in use, and a non-null result names the record to
  // use instead.
  ASSERT_EQ(TopoShellMergeVertex(c, s, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(RingCount(s->vertices), 2);
  // The merged-away vertex never entered the shell, so it still belongs to the test and
  // TopoShellFree would not reach it.
  TopoVertexFree(&b);
  EXPECT_EQ(TopoShellRemoveVertex(c, s), ERR_OK);
  EXPECT_EQ(RingCount(s->vertices), 1);
  EXPECT_EQ(TopoShellRemoveVertex(nullptr, s), ERR_EMPTY);
  EXPECT_EQ(TopoShellRemoveVertex(a, nullptr), ERR_BAD_ARG);
  TopoShellFree(&s);
}

TEST_F(TopoEditTest, CommonEdgeAndVertexReplace) {
  ShellFace_t* f = SquareFace(0, 0, 1, 1);
  auto* loop = static_cast<ShellLoop_t*>(TopoListAt(f->loops, 0));
  auto* e0 = static_cast<ShellEdge_t*>(TopoListAt(loop->edges, 0));
  auto* e1 = static_cast<ShellEdge_t*>(TopoListAt(loop->edges, 1));
  ShellEdge_t* common = nullptr;
  ASSERT_EQ(TopoVertexCommonEdge(e0->vertex1, e0->vertex2, &common), ERR_OK);
  EXPECT_EQ(common, e0);
  // The start of edge 0 and the end of edge 1 are opposite corners of the square. No edge joins
  // them, which is reported as ERR_OK with a null result and not as an error.
  ASSERT_EQ(TopoVertexCommonEdge(e0->vertex1, e1->vertex2, &common), ERR_OK);
  EXPECT_EQ(common, nullptr);
  EXPECT_EQ(TopoVertexCommonEdge(nullptr, e0->vertex2, &common), ERR_BAD_ARG);

  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellVertex_t* w = nullptr;
  const Vec3_t pw{5, 5, 5};
  ASSERT_EQ(TopoVertexCreate(&pw, nullptr, &w), ERR_OK);
  ShellVertex_t* old = e0->vertex2;  // shared by e0 (end) and e1 (start)
  EXPECT_EQ(TopoVertexReplace(old, nullptr, s), ERR_EMPTY);
  // The replacement starts from the old vertex's incident edges and also reaches their trims. Edge
  // 0 and trim 0 change at their end, edge 1 and trim 1 at their start, and both incident entries
  // move over, so the counts go from 2 and 0 to 0 and 2.
  ASSERT_EQ(TopoVertexReplace(old, w, s), ERR_OK);
  EXPECT_EQ(e0->vertex2, w);
  EXPECT_EQ(e1->vertex1, w);
  auto* t0 = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 0));
  auto* t1 = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 1));
  EXPECT_EQ(t0->endVertex, w);
  EXPECT_EQ(t1->startVertex, w);
  EXPECT_EQ(RingCount(old->incidentEdges), 0);
  EXPECT_EQ(RingCount(w->incidentEdges), 2);
  // Nothing refers to the old vertex any more, so it can be freed separately. The new one is now
  // part of the face's loop and goes with it.
  TopoVertexFree(&old);
  TopoShellFree(&s);
  NurbsSurface_t* surface = f->surface;
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, surface);
}

TEST_F(TopoEditTest, RegisteringTheSameSquareTwiceAddsNothing) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  // With sharing off, each of the four edges brings its own two vertex records, which gives
  // registration real merging to do.
  ShellFace_t* f = SquareFace(0, 0, 1, 1, /*shared=*/false);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  EXPECT_EQ(f->shell, s);
  // Eight vertex records at four corners merge into four.
  const int counts[8] = {RingCount(s->surfaces), RingCount(s->parCurves), RingCount(s->edgeCurves),
                         RingCount(s->trims),    RingCount(s->edges),     RingCount(s->vertices),
                         RingCount(s->loops),    RingCount(s->faces)};
  // The order matches the arrays above: surfaces, parameter curves, edge curves, trims, edges,
  // vertices, loops, faces.
  const int want[8] = {1, 4, 4, 4, 4, 4, 1, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(counts[i], want[i]) << "list " << i;
  ExpectClosedUnderReferences(s);
  // Each corner joins two sides, so a count of 2 shows that the incident entries of the
  // merged-away records were carried over to the surviving ones.
  for (ShellVertex_t* v : Items<ShellVertex_t>(s->vertices)) EXPECT_EQ(RingCount(v->incidentEdges), 2);
  // Both entry points are repeated, since each must recognise records that are already listed. A
  // duplicate entry in a shell list would be freed twice.
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  ASSERT_EQ(TopoShellRegisterFace(f, s), ERR_OK);
  const int again[8] = {RingCount(s->surfaces), RingCount(s->parCurves), RingCount(s->edgeCurves),
                        RingCount(s->trims),    RingCount(s->edges),     RingCount(s->vertices),
                        RingCount(s->loops),    RingCount(s->faces)};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(again[i], want[i]) << "list " << i;
  ExpectClosedUnderReferences(s);
  EXPECT_EQ(TopoShellRegisterFace(nullptr, s), ERR_EMPTY);
  // A null shell gives ERR_EMPTY here but ERR_BAD_ARG from TopoShellAddFace below, so callers
  // cannot treat the two codes as interchangeable.
  EXPECT_EQ(TopoShellRegisterFace(f, nullptr), ERR_EMPTY);
  EXPECT_EQ(TopoShellAddFace(nullptr, s), ERR_EMPTY);
  EXPECT_EQ(TopoShellAddFace(f, nullptr), ERR_BAD_ARG);
  TopoShellFree(&s);
}

TEST_F(TopoEditTest, TwoSquaresWithoutSewingKeepTheirOwnEdges) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(SquareFace(0, 0, 1, 1), s), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(SquareFace(1, 0, 2, 1), s), ERR_OK);
  // Adding a face merges vertices but not edges: the side at x = 1 is there twice, so 4 + 4 edges
  // stay 8, while 4 + 4 corners less the two in common leave 6.
  EXPECT_EQ(RingCount(s->edges), 8);
  EXPECT_EQ(RingCount(s->vertices), 6);  // two corners shared by position
  ExpectClosedUnderReferences(s);
  TopoShellFree(&s);
}

TEST_F(TopoEditTest, ClosedEdgeWhoseVertexMergesIsFreedOnce) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellVertex_t* existing = nullptr;
  const Vec3_t p{1, 0, 0};
  // This vertex sits exactly where the loop's only corner will be, so adding the face has to merge
  // that corner into it.
  ASSERT_EQ(TopoVertexCreate(&p, s, &existing), ERR_OK);
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(Plane(0, 0, 1, 1), &f), ERR_OK);
  // A polygon of one point gives a single edge that starts and ends at the same vertex record.
  ShellLoop_t* loop = PolygonLoop({{1, 0, 0}}, {{0, 0, 0}}, true);
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(loop->edges, 0));
  ASSERT_EQ(e->vertex1, e->vertex2);
  ASSERT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  // The old vertex is met at both ends of the same edge. The merge must redirect both ends, and
  // both ends of the trim, yet release the old record once and list the edge once.
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  EXPECT_EQ(e->vertex1, existing);
  EXPECT_EQ(e->vertex2, existing);
  auto* t = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 0));
  EXPECT_EQ(t->startVertex, existing);
  EXPECT_EQ(t->endVertex, existing);
  EXPECT_EQ(RingCount(s->vertices), 1);
  EXPECT_EQ(RingCount(existing->incidentEdges), 1);
  TopoShellFree(&s);  // the sanitizer reports a second free of the old vertex
}

TEST_F(TopoEditTest, LoopFreeTakesASharedEdgeFromTheNeighbour) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellFace_t* a = SquareFace(0, 0, 1, 1);
  ShellFace_t* b = SquareFace(1, 0, 2, 1);
  ASSERT_EQ(TopoShellAddFace(a, s), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(b, s), ERR_OK);
  auto* la = static_cast<ShellLoop_t*>(TopoListAt(a->loops, 0));
  auto* lb = static_cast<ShellLoop_t*>(TopoListAt(b->loops, 0));
  // Share a's right edge with b by hand, as sewing would: b's left trim moves
  // onto it and b's own left edge goes.
  auto* shared = static_cast<ShellEdge_t*>(TopoListAt(la->edges, 1));
  auto* bLeft = static_cast<ShellEdge_t*>(TopoListAt(lb->edges, 3));
  auto* bTrim = static_cast<ShellTrim_t*>(TopoListAt(lb->trims, 3));
  // Given the loop, the free takes the edge out of the loop's list and the shell's lists, which
  // brings the shell from 8 edges to 7.
  TopoEdgeFree(&bLeft, lb);
  // Inserting after index 2 puts the shared edge back at index 3, so edges and trims of this loop
  // still correspond by position.
  RingNode_t* slot = RingNodeAt(lb->edges, 2);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(RingInsertAfter(slot, lb->edges, &shared), ERR_OK);
  // The link has two sides, the trim's pointer to the edge and the edge's list of trims. Both must
  // be set, because freeing the edge finds the trims to clear through that list.
  bTrim->counterpartEdge = shared;
  ASSERT_EQ(TopoEdgeAddTrim(bTrim, shared), ERR_OK);
  EXPECT_EQ(RingCount(s->edges), 7);

  // All four edges of the first loop go, the shared one included, so 7 edges become 3. Only that
  // loop's own trims go, so 8 become 4: the neighbour keeps its left trim, now without an edge,
  // and is left with 3 edges against 4 trims.
  TopoLoopFree(&la);
  EXPECT_EQ(RingCount(lb->edges), 3);
  EXPECT_EQ(RingFindPointer(shared, lb->edges), nullptr);
  EXPECT_EQ(bTrim->counterpartEdge, nullptr);
  EXPECT_EQ(RingCount(lb->trims), 4);
  EXPECT_EQ(RingCount(s->edges), 3);
  EXPECT_EQ(RingCount(s->edgeCurves), 3);
  EXPECT_EQ(RingCount(s->trims), 4);
  EXPECT_EQ(RingCount(s->parCurves), 4);
  EXPECT_EQ(RingCount(s->loops), 1);
  EXPECT_EQ(RingCount(a->loops), 0);
  TopoShellFree(&s);
}

TEST_F(TopoEditTest, FaceFreeFreesTheSurfaceOnlyInsideAShell) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellFace_t* f = SquareFace(0, 0, 1, 1);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  ASSERT_EQ(RingCount(s->surfaces), 1);
  // The face leaves the shell's list before it is freed, so the final TopoShellFree does not come
  // across a pointer to a released record.
  TopoListRemove(f, s->faces);
  TopoFaceFree(&f);
  EXPECT_EQ(f, nullptr);
  // The face belonged to a shell, so its surface was freed and unlisted along with it. Freeing the
  // surface by hand, as for a face outside a shell, would release it twice.
  EXPECT_EQ(RingCount(s->surfaces), 0);
  TopoShellFree(&s);
}

TEST_F(TopoEditTest, DestroyKeepsTheContextFreeClosesIt) {
  NlibContext* ctx = nullptr;
  ASSERT_EQ(NlibContextCreate(&ctx), ERR_OK);
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  // The shell only borrows the context in this half of the test, because TopoShellDestroy releases
  // the shell's records and leaves the context open.
  s->context = ctx;
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(Plane(0, 0, 1, 1, 0, ctx), &f), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  ASSERT_EQ(TopoShellDestroy(&s), ERR_OK);
  EXPECT_EQ(s, nullptr);
  // Still usable: a curve is made in it and freed.
  NurbsCurve_t* c = Line({0, 0, 0}, {1, 1, 1}, ctx);
  ASSERT_NE(c, nullptr);
  NlibCurveFreeIn(ctx, c);
  Shell_t* empty = nullptr;
  // A valid handle that holds null is refused here, whereas TopoShellFree accepts the same thing
  // silently.
  EXPECT_EQ(TopoShellDestroy(&empty), ERR_BAD_ARG);
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  // The test never closes the context itself: TopoShellFree does so, and the context must not be
  // used afterwards.
  s->context = ctx;  // now the shell owns it
  TopoShellFree(&s);
}

TEST_F(TopoEditTest, SetOuterLoopDropsThePreviousOuter) {
  ShellFace_t* f = SquareFace(0, 0, 4, 4);
  auto* oldOuter = static_cast<ShellLoop_t*>(TopoListAt(f->loops, 0));
  ASSERT_EQ(oldOuter->type, SHELL_LOOP_OUTER);
  ShellLoop_t* hole = PolygonLoop({{1, 1, 0}, {1, 2, 0}, {2, 2, 0}}, {{.25, .25, 0}, {.25, .5, 0}, {.5, .5, 0}}, true,
                                  SHELL_LOOP_INNER);
  ASSERT_EQ(TopoFaceAddLoop(hole, f), ERR_OK);
  // The loop comes in with an unknown type, so the outer type checked below can only have been set
  // by TopoFaceSetOuterLoop.
  ShellLoop_t* outer = PolygonLoop({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true,
                                   SHELL_LOOP_UNKNOWN);
  // The new loop takes the front place and the old outer loop leaves the list, so 2 loops stay 2
  // and the hole keeps index 1.
  ASSERT_EQ(TopoFaceSetOuterLoop(outer, f), ERR_OK);
  ASSERT_EQ(RingCount(f->loops), 2);
  EXPECT_EQ(TopoListAt(f->loops, 0), outer);
  EXPECT_EQ(TopoListAt(f->loops, 1), hole);
  EXPECT_EQ(outer->type, SHELL_LOOP_OUTER);
  EXPECT_EQ(outer->face, f);
  EXPECT_EQ(TopoFaceSetOuterLoop(nullptr, f), ERR_BAD_ARG);

  // Replacing an unregistered loop frees its record only.
  ShellLoop_t* replacement = PolygonLoop({{1, 1, 0}, {2, 1, 0}, {2, 2, 0}}, {{.25, .25, 0}, {.5, .25, 0}, {.5, .5, 0}},
                                         true, SHELL_LOOP_INNER);
  // Both ring pointers are read before the replacement, since the loop record that holds them is
  // freed by it.
  Ring_t* holeEdges = hole->edges;
  Ring_t* holeTrims = hole->trims;
  ShellLoop_t* replaced = hole;
  // The replacement takes over the old loop's position in the list, and its type is reset: it
  // arrives as inner and ends as unknown, so a caller that needs a type has to set it afterwards.
  ASSERT_EQ(TopoFaceReplaceLoop(replacement, f, &replaced), ERR_OK);
  EXPECT_EQ(replaced, nullptr);
  EXPECT_EQ(TopoListAt(f->loops, 0), outer);
  EXPECT_EQ(TopoListAt(f->loops, 1), replacement);
  EXPECT_EQ(replacement->type, SHELL_LOOP_UNKNOWN);
  EXPECT_EQ(replacement->face, f);
  // The old loop's lists are the caller's: free them through a stand-in loop.
  ShellLoop_t* holder = nullptr;
  ASSERT_EQ(TopoLoopCreate(holeEdges, holeTrims, &holder), ERR_OK);
  TopoLoopFree(&holder);
  ShellLoop_t* nothing = nullptr;
  EXPECT_EQ(TopoFaceReplaceLoop(replacement, f, &nothing), ERR_BAD_ARG);

  NurbsSurface_t* surface = f->surface;
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, surface);
}

TEST_F(TopoEditTest, ReplaceLoopRefusesALoopRegisteredWithTheShell) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellFace_t* f = SquareFace(0, 0, 1, 1);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  ShellLoop_t* registered = static_cast<ShellLoop_t*>(TopoListAt(f->loops, 0));
  ShellLoop_t* replacement = PolygonLoop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true);
  // The call works through a handle that it may set to null, so a second variable keeps the
  // original address for comparison.
  ShellLoop_t* handle = registered;
  EXPECT_EQ(TopoFaceReplaceLoop(replacement, f, &handle), ERR_BAD_ARG);
  EXPECT_EQ(handle, registered);
  EXPECT_EQ(RingCount(f->loops), 1);
  EXPECT_EQ(TopoListAt(f->loops, 0), registered);
  // The refused replacement never joined the face, so it still belongs to the test. The registered
  // loop stays with the shell.
  TopoLoopFree(&replacement);
  TopoShellFree(&s);
}

TEST_F(TopoEditTest, TrimDetachLeavesEveryListOfTheShell) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellFace_t* f = SquareFace(0, 0, 1, 1);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  auto* loop = static_cast<ShellLoop_t*>(TopoListAt(f->loops, 0));
  auto* t = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 2));
  // The edge is read from the trim first, because the trim record no longer exists after the free.
  ShellEdge_t* e = t->counterpartEdge;
  // One call takes the trim out of the loop, the edge and the shell, and its parameter curve out
  // of the shell's list, so each count of 4 drops to 3. The edge itself stays, with an empty trim
  // list.
  TopoTrimFree(&t, loop);
  EXPECT_EQ(RingCount(loop->trims), 3);
  EXPECT_EQ(RingCount(e->trims), 0);
  EXPECT_EQ(RingCount(s->trims), 3);
  EXPECT_EQ(RingCount(s->parCurves), 3);
  TopoShellFree(&s);
}

TEST_F(TopoEditTest, FreeingNullHandlesDoesNothing) {
  TopoVertexFree(nullptr);
  TopoTrimFree(nullptr, nullptr);
  TopoEdgeFree(nullptr, nullptr);
  TopoLoopFree(nullptr);
  TopoLoopListFree(nullptr);
  TopoFaceFree(nullptr);
  TopoShellFree(nullptr);
  // This is the other null case: the handle is valid but the shell it holds is null.
  Shell_t* s = nullptr;
  TopoShellFree(&s);
  void* block = std::malloc(16);
  TopoFreeBlock(&block);
  EXPECT_EQ(block, nullptr);
  Ring_t* list = PointerRing();
  Push(list, PolygonLoop({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, false));
  Push(list, PolygonLoop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true));
  // Freeing the list releases the loops in it as well as the ring, and clears the handle.
  TopoLoopListFree(&list);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
